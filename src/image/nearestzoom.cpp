// Nearest-neighbour scaling into existing images, pixel for pixel as SDL_gfx's zoomSurface without smoothing.
#include "nearestzoom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double ZOOM_LIMIT = 0.001;   // zoomSurface's smallest factor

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
    if (src == nullptr || src->format->BytesPerPixel != 4) return false;
    Locked lock_src(src);
    if (!lock_src.ok) return false;
    const auto* spx = static_cast<const std::uint8_t*>(src->pixels);
    const int pitch = src->pitch, w = src->w, h = src->h;
    return nearestZoomWith(src_rect.w, src_rect.h, zoomx, zoomy, dst, dst_x, dst_y, scaled, [&](int i, int j) {
        const int sx = src_rect.x + i, sy = src_rect.y + j;
        if (sx < 0 || sy < 0 || sx >= w || sy >= h) return std::uint32_t(0);
        return reinterpret_cast<const std::uint32_t*>(spx + static_cast<std::ptrdiff_t>(sy) * pitch)[sx];
    });
}
