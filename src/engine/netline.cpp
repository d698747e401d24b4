// The net's line drawer: SGE's integer line walk, with 32-bit coordinates and a full-width row pitch.
#include "netline.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

bool drawNetLine(SDL_Surface* surface, int x1, int y1, int x2, int y2, Uint32 colour)
{
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return false;
    // SGE's clipping: a coarse rejection and each end clamped on its own axis, which keeps both ends
    // inside the clip rectangle (so the walk between them stays inside too).
    const SDL_Rect& clip = surface->clip_rect;
    const int left = clip.x, top = clip.y, right = clip.x + clip.w - 1, bottom = clip.y + clip.h - 1;
    if (clip.w == 0 || clip.h == 0) return true;   // SGE would still set a pixel here
    if (x2 < left || x1 > right || y2 < top || y1 > bottom) return true;
    if (x1 < left) x1 = left;
    if (x2 > right) x2 = right;
    if (y1 < top) y1 = top;
    if (y2 > bottom) y2 = bottom;

    // Bresenham's walk as SGE runs it: along the longer axis, the error starting at 0 and the spans
    // counted with both ends, so a step across is taken once err reaches the longer span.
    const int sdx = x2 < x1 ? -1 : 1, sdy = y2 < y1 ? -1 : 1;
    long long major = static_cast<long long>(sdx) * (x2 - x1) + 1;
    long long minor = static_cast<long long>(sdy) * (y2 - y1) + 1;
    const std::ptrdiff_t pitch_words = surface->pitch / 4;
    std::ptrdiff_t step_major = sdx, step_minor = sdy * pitch_words;
    if (major < minor) {
        std::swap(major, minor);
        std::swap(step_major, step_minor);
    }
    std::uint32_t* const pixels = static_cast<std::uint32_t*>(surface->pixels);
    std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y1) * pitch_words + x1;
    long long err = 0;
    for (long long k = 0; k < major; ++k) {
        pixels[at] = colour;
        err += minor;
        if (err >= major) {
            err -= major;
            at += step_minor;
        }
        at += step_major;
    }
    return true;
}
