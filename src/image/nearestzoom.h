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

// Scales the src_rect.w x src_rect.h image found at (src_rect.x, src_rect.y) of src by (zoomx, zoomy) and
// puts it with its top-left corner at (dst_x, dst_y) of dst, clipped to dst's clip rectangle. Pixels of
// that image outside src read as 0, as if it had first been copied into a new cleared image of its size.
// The pixels are exactly zoomSurface(that image, zoomx, zoomy, SMOOTHING_OFF)'s, pasted as an opaque blit
// would paste them; the scaled size (nearestZoomSize) goes to *scaled when given. False, with dst
// untouched, when an image is not 32-bit, a factor is not positive, src_rect is empty or a lock fails.
bool nearestZoomInto(SDL_Surface* src, const SDL_Rect& src_rect, double zoomx, double zoomy, SDL_Surface* dst,
                     int dst_x, int dst_y, SDL_Rect* scaled = nullptr);
