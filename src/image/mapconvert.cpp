// Resamples a plate carree map into the cylindrical equal-area layout the engine samples from.
#include "mapconvert.h"

#include <cmath>
#include <cstdint>

#include "matrix.h"

SDL_Surface* equirectangularToEqualArea(SDL_Surface* src)
{
    if (src == nullptr || src->w <= 0 || src->h <= 0) return nullptr;
    const SurfacePtr in(toEnginePixels(src));
    if (in == nullptr) return nullptr;
    const int w = in->w, h_in = in->h;
    int h_out = px::round(w / PIval);
    if (h_out < 1) h_out = 1;
    SurfacePtr out = makeEngineSurface(w, h_out);
    if (out == nullptr) return nullptr;
    // Software surfaces made here: their pixels need no lock.
    for (int r = 0; r < h_out; ++r) {
        // Output row centre -> sine of latitude -> latitude -> fractional source row (pixel centres at +0.5).
        const double sinlat = 1.0 - 2.0 * (r + 0.5) / h_out;
        const double lat = std::asin(sinlat);
        double src_row = (PIov2 - lat) / PIval * h_in - 0.5;
        if (src_row < 0) src_row = 0;
        if (src_row > h_in - 1) src_row = h_in - 1;
        const int r0 = static_cast<int>(src_row);
        const int r1 = r0 + 1 < h_in ? r0 + 1 : r0;
        const double f = src_row - r0;
        const auto* row0 = reinterpret_cast<const std::uint32_t*>(static_cast<const Uint8*>(in->pixels) + r0 * in->pitch);
        const auto* row1 = reinterpret_cast<const std::uint32_t*>(static_cast<const Uint8*>(in->pixels) + r1 * in->pitch);
        auto* dst = reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(out->pixels) + r * out->pitch);
        for (int c = 0; c < w; ++c) {
            std::uint32_t p = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                const double a = (row0[c] >> shift) & 0xFF, b = (row1[c] >> shift) & 0xFF;
                p |= static_cast<std::uint32_t>(a + (b - a) * f + 0.5) << shift;
            }
            dst[c] = p;
        }
    }
    return out.release();
}
