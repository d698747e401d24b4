// Nearest-neighbour scaling into existing images, pixel for pixel as SDL_gfx's zoomSurface without smoothing.
#include "nearestzoom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double ZOOM_LIMIT = 0.001;   // zoomSurface's smallest factor

// zoomSurface's source position of destination column (or row) i, as a whole pixel: a 16.16 fixed-point
// step of (int)(65536 * source / destination), accumulated and held at the last source pixel.
struct Steps {
    std::int64_t step, last;
    Steps(int source, int scaled)
        : step(static_cast<int>(65536.0 * static_cast<float>(source) / static_cast<float>(scaled))),
          last((static_cast<std::int64_t>(source) << 16) - 1)
    {
    }
    int at(int i) const { return static_cast<int>(std::min(step * i, last) >> 16); }
};

class Locked {
public:
    explicit Locked(SDL_Surface* s) : sfc(s), ok(!SDL_MUSTLOCK(s) || SDL_LockSurface(s) == 0) {}
    ~Locked()
    {
        if (ok && SDL_MUSTLOCK(sfc)) SDL_UnlockSurface(sfc);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    SDL_Surface* sfc;
    const bool ok;
};

}  // namespace

void nearestZoomSize(int w, int h, double zoomx, double zoomy, int* dst_w, int* dst_h)
{
    zoomx = std::max(std::fabs(zoomx), ZOOM_LIMIT);
    zoomy = std::max(std::fabs(zoomy), ZOOM_LIMIT);
    *dst_w = std::max(1, static_cast<int>(std::floor(w * zoomx + 0.5)));
    *dst_h = std::max(1, static_cast<int>(std::floor(h * zoomy + 0.5)));
}

bool nearestZoomInto(SDL_Surface* src, const SDL_Rect& src_rect, double zoomx, double zoomy, SDL_Surface* dst,
                     int dst_x, int dst_y, SDL_Rect* scaled)
{
    if (src == nullptr || dst == nullptr || src->format->BytesPerPixel != 4 || dst->format->BytesPerPixel != 4)
        return false;
    if (!(zoomx > 0.0) || !(zoomy > 0.0) || src_rect.w == 0 || src_rect.h == 0) return false;
    const int sw = src_rect.w, sh = src_rect.h;
    int zw, zh;
    nearestZoomSize(sw, sh, zoomx, zoomy, &zw, &zh);
    if (scaled != nullptr) *scaled = SDL_Rect{0, 0, static_cast<Uint16>(zw), static_cast<Uint16>(zh)};

    // The part of the scaled image that lands inside dst's clip rectangle.
    const SDL_Rect& clip = dst->clip_rect;
    const int x0 = std::max(0, clip.x - dst_x), x1 = std::min(zw, clip.x + clip.w - dst_x);
    const int y0 = std::max(0, clip.y - dst_y), y1 = std::min(zh, clip.y + clip.h - dst_y);
    if (x0 >= x1 || y0 >= y1) return true;

    Locked lock_src(src), lock_dst(dst);
    if (!lock_src.ok || !lock_dst.ok) return false;
    const Steps across(sw, zw), down(sh, zh);
    const auto* spx = static_cast<const std::uint8_t*>(src->pixels);
    auto* dpx = static_cast<std::uint8_t*>(dst->pixels);
    for (int y = y0; y < y1; ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(dpx + static_cast<std::ptrdiff_t>(dst_y + y) * dst->pitch) + dst_x;
        const int sy = src_rect.y + down.at(y);
        if (sy < 0 || sy >= src->h) {
            std::fill(out + x0, out + x1, 0u);
            continue;
        }
        const auto* row = reinterpret_cast<const std::uint32_t*>(spx + static_cast<std::ptrdiff_t>(sy) * src->pitch);
        for (int x = x0; x < x1; ++x) {
            const int sx = src_rect.x + across.at(x);
            out[x] = sx >= 0 && sx < src->w ? row[sx] : 0u;
        }
    }
    return true;
}
