// The net's line drawer: SGE's integer line walk, with 32-bit coordinates and a full-width row pitch.
#include "netline.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

// Which sides of the clip rectangle a point lies beyond.
enum : int { LEFT = 1, RIGHT = 2, BELOW = 4, ABOVE = 8 };

int outcode(int x, int y, int left, int top, int right, int bottom)
{
    int code = x < left ? LEFT : (x > right ? RIGHT : 0);
    if (y < top) return code | ABOVE;
    return y > bottom ? code | BELOW : code;
}

// Cohen and Sutherland's clipping (Newman and Sproull, Principles of Interactive Computer Graphics, 1979),
// in SGE's form: the slope in single precision, each move along the line truncated towards zero. False when
// nothing of the line is left.
bool clipLine(const SDL_Rect& clip, int* x1, int* y1, int* x2, int* y2)
{
    const int left = clip.x, top = clip.y, right = clip.x + clip.w - 1, bottom = clip.y + clip.h - 1;
    // Each round puts one end onto an edge; a few rounds settle any line (SGE itself has no bound).
    for (int round = 0; round < 16; ++round) {
        int code1 = outcode(*x1, *y1, left, top, right, bottom);
        const int code2 = outcode(*x2, *y2, left, top, right, bottom);
        if ((code1 | code2) == 0) return true;
        if ((code1 & code2) != 0) return false;
        if (code1 == 0) {   // move the end that lies outside
            std::swap(*x1, *x2);
            std::swap(*y1, *y2);
            code1 = code2;
        }
        const float m = *x2 != *x1 ? static_cast<float>(*y2 - *y1) / static_cast<float>(*x2 - *x1) : 1.0f;
        if (code1 & LEFT) {
            *y1 += static_cast<int>(static_cast<float>(left - *x1) * m);
            *x1 = left;
        } else if (code1 & RIGHT) {
            *y1 += static_cast<int>(static_cast<float>(right - *x1) * m);
            *x1 = right;
        } else if (code1 & BELOW) {
            if (*x2 != *x1) *x1 += static_cast<int>(static_cast<float>(bottom - *y1) / m);
            *y1 = bottom;
        } else {
            if (*x2 != *x1) *x1 += static_cast<int>(static_cast<float>(top - *y1) / m);
            *y1 = top;
        }
    }
    return false;
}

}  // namespace

bool drawNetLine(SDL_Surface* surface, int x1, int y1, int x2, int y2, Uint32 colour)
{
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return false;
    if (surface->clip_rect.w == 0 || surface->clip_rect.h == 0) return true;
    if (!clipLine(surface->clip_rect, &x1, &y1, &x2, &y2)) return true;

    // Bresenham's walk (IBM Systems Journal 4(1), 1965) as SGE runs it: along the longer axis, the error
    // starting at 0 and both spans counted with their ends, a step across taken once it reaches the longer.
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
