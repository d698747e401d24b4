// Map layout conversion: a world map re-laid from one cylindrical layout into another (plate carree to equal-area).
#pragma once

#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>

#include "maplayout.h"
#include "mapraster.h"
#include "surface.h"

// The rows of src (laid out as `from`) re-laid as `to`, out_h rows of src's width, into out (row r at
// out + r * out_stride words): each output row holds the source at that row's latitude, interpolated
// between the two nearest source rows. A row whose latitude the source does not show (past a Mercator
// cut) takes *caps, or with caps null the nearest edge row. Cylindrical layouts only; false otherwise.
bool convertMapRows(const MapView& src, const MapProjection& from, const MapProjection& to, int out_h,
                    const std::uint32_t* caps, std::uint32_t* out, std::size_t out_stride);

// A new 32-bit image (engine packing, 0x00RRGGBB) of src's width and out_h rows, src laid out as `from`
// re-laid as `to`: each output row holds the source at that row's latitude, interpolated between the two
// nearest source rows. Cylindrical layouts only (null otherwise). The caller owns the result; null when
// src is null, empty or cannot be converted.
SDL_Surface* convertMapLayout(SDL_Surface* src, const MapProjection& from, const MapProjection& to, int out_h);

// A new 32-bit image (engine packing, 0x00RRGGBB) of the same width and height round(width / pi), whose
// row r holds the source at sine of latitude 1 - 2 (r + 0.5) / height, interpolated between the two
// nearest source rows. The caller owns the result; null when src is null, empty or cannot be converted.
SDL_Surface* equirectangularToEqualArea(SDL_Surface* src);
