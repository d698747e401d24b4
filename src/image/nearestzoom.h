// Nearest-neighbour scaling with the arithmetic of SDL_gfx's zoomSurface(..., SMOOTHING_OFF), into images that exist.
//
// 32-bit images only; pixels are copied as whole words (whatever the masks say), as zoomSurface and an
// opaque SDL blit between equal formats copy them. Nothing is allocated, so a loop can scale into the
// same image again and again. Not thread-safe on the same images.
#pragma once

#include <SDL/SDL.h>

// The size zoomSurface gives a w x h image for positive factors: round(w * zoomx) by round(h * zoomy),
// halves up, factors below 0.001 taken as 0.001, at least 1 x 1.
void nearestZoomSize(int w, int h, double zoomx, double zoomy, int* dst_w, int* dst_h);

// zoomSurface's source position of destination column (or row) i, as a whole pixel: a 16.16 fixed-point
// step of (int)(65536 * source / scaled), accumulated and held at the last source pixel.
class ZoomSteps {
public:
    ZoomSteps(int source, int scaled)
        : step(static_cast<int>(65536.0 * static_cast<float>(source) / static_cast<float>(scaled))),
          last((static_cast<long long>(source) << 16) - 1)
    {
    }
    int at(int i) const { return static_cast<int>((step * i < last ? step * i : last) >> 16); }

private:
    long long step, last;
};

// The scaling of nearestZoomInto with the unscaled image given as pixel(sx, sy), a 32-bit word for
// 0 <= sx < src_w, 0 <= sy < src_h: only the pixels that land inside dst's clip rectangle are asked for.
// False, with dst untouched, when dst is not 32-bit, a factor is not positive, the size is empty or a
// lock fails.
template <class Pixel>
bool nearestZoomWith(int src_w, int src_h, double zoomx, double zoomy, SDL_Surface* dst, int dst_x, int dst_y,
                     SDL_Rect* scaled, Pixel pixel)
{
    if (dst == nullptr || dst->format->BytesPerPixel != 4) return false;
    if (!(zoomx > 0.0) || !(zoomy > 0.0) || src_w <= 0 || src_h <= 0) return false;
    int zw, zh;
    nearestZoomSize(src_w, src_h, zoomx, zoomy, &zw, &zh);
    if (scaled != nullptr) *scaled = SDL_Rect{0, 0, static_cast<Uint16>(zw), static_cast<Uint16>(zh)};

    // The part of the scaled image that lands inside dst's clip rectangle, pasted as an opaque blit would.
    const SDL_Rect& clip = dst->clip_rect;
    const int x0 = dst_x < clip.x ? clip.x - dst_x : 0, y0 = dst_y < clip.y ? clip.y - dst_y : 0;
    int x1 = clip.x + clip.w - dst_x, y1 = clip.y + clip.h - dst_y;
    if (x1 > zw) x1 = zw;
    if (y1 > zh) y1 = zh;
    if (x0 >= x1 || y0 >= y1) return true;
    if (SDL_MUSTLOCK(dst) && SDL_LockSurface(dst) != 0) return false;
    const ZoomSteps across(src_w, zw), down(src_h, zh);
    for (int y = y0; y < y1; ++y) {
        Uint32* out = reinterpret_cast<Uint32*>(static_cast<Uint8*>(dst->pixels) + (dst_y + y) * dst->pitch) + dst_x;
        const int sy = down.at(y);
        for (int x = x0; x < x1; ++x) out[x] = pixel(across.at(x), sy);
    }
    if (SDL_MUSTLOCK(dst)) SDL_UnlockSurface(dst);
    return true;
}

// Scales the src_rect.w x src_rect.h image found at (src_rect.x, src_rect.y) of src by (zoomx, zoomy) and
// puts it with its top-left corner at (dst_x, dst_y) of dst, clipped to dst's clip rectangle. Pixels of
// that image outside src read as 0, as if it had first been copied into a new cleared image of its size.
// The pixels are exactly zoomSurface(that image, zoomx, zoomy, SMOOTHING_OFF)'s, pasted as an opaque blit
// would paste them; the scaled size (nearestZoomSize) goes to *scaled when given. False, with dst
// untouched, when an image is not 32-bit, a factor is not positive, src_rect is empty or a lock fails.
bool nearestZoomInto(SDL_Surface* src, const SDL_Rect& src_rect, double zoomx, double zoomy, SDL_Surface* dst,
                     int dst_x, int dst_y, SDL_Rect* scaled = nullptr);
