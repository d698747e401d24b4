// Resamples a map from one cylindrical layout into another, row by row: plate carree into the engine's equal-area.
#include "mapconvert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "matrix.h"

bool convertMapRows(const MapView& src, const MapProjection& from, const MapProjection& to, int out_h,
                    const std::uint32_t* caps, std::uint32_t* out, std::size_t out_stride)
{
    if (src.pixels == nullptr || src.w <= 0 || src.h <= 0 || out_h < 1 || out == nullptr) return false;
    // Between cylindrical layouts the columns stay and each row comes from one latitude of the source.
    if (!from.cylindrical() || !to.cylindrical()) return false;
    const int w = src.w, h_in = src.h;
    for (int r = 0; r < out_h; ++r) {
        auto* dst = out + r * out_stride;
        // Output row centre -> direction -> fractional source row.
        Vec dir;
        double src_row = 0.0;
        const bool on_out = to.inverse(0.0, r, w, out_h, dir);
        if (on_out) src_row = from.forward(dir, w, h_in).v;
        if (caps != nullptr && !(on_out && src_row >= -0.5 && src_row <= h_in - 0.5)) {
            std::fill(dst, dst + w, *caps);
            continue;
        }
        if (src_row < 0) src_row = 0;
        if (src_row > h_in - 1) src_row = h_in - 1;
        const int r0 = static_cast<int>(src_row);
        const int r1 = r0 + 1 < h_in ? r0 + 1 : r0;
        const double f = src_row - r0;
        const std::uint32_t* row0 = src.pixels + r0 * src.stride;
        const std::uint32_t* row1 = src.pixels + r1 * src.stride;
        for (int c = 0; c < w; ++c) {
            std::uint32_t p = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const double a = (row0[c] >> shift) & 0xFF, b = (row1[c] >> shift) & 0xFF;
                p |= static_cast<std::uint32_t>(a + (b - a) * f + 0.5) << shift;
            }
            dst[c] = p;
        }
    }
    return true;
}

SDL_Surface* convertMapLayout(SDL_Surface* src, const MapProjection& from, const MapProjection& to, int out_h)
{
    if (src == nullptr || src->w <= 0 || src->h <= 0 || out_h < 1) return nullptr;
    if (!from.cylindrical() || !to.cylindrical()) return nullptr;
    const SurfacePtr in(toEnginePixels(src));
    if (in == nullptr) return nullptr;
    SurfacePtr out = makeEngineSurface(in->w, out_h);
    if (out == nullptr) return nullptr;
    // Software surfaces made here: their pixels need no lock.
    const MapView view{static_cast<const std::uint32_t*>(in->pixels), in->w, in->h, static_cast<std::size_t>(in->pitch / 4)};
    convertMapRows(view, from, to, out_h, nullptr, static_cast<std::uint32_t*>(out->pixels),
                   static_cast<std::size_t>(out->pitch / 4));
    return out.release();
}

SDL_Surface* equirectangularToEqualArea(SDL_Surface* src)
{
    if (src == nullptr || src->w <= 0 || src->h <= 0) return nullptr;
    int h_out = px::round(src->w / PIval);
    if (h_out < 1) h_out = 1;
    return convertMapLayout(src, mapProjection(MapLayout::Equirectangular), mapProjection(MapLayout::EqualArea), h_out);
}
