// Map layout conversion: a world map re-laid from one cylindrical layout into another (plate carree to equal-area).
#pragma once

#include <SDL/SDL.h>

#include "maplayout.h"

// A new 32-bit image (engine packing, 0x00RRGGBB) of src's width and out_h rows, src laid out as `from`
// re-laid as `to`: each output row holds the source at that row's latitude, interpolated between the two
// nearest source rows. Cylindrical layouts only (null otherwise). The caller owns the result; null when
// src is null, empty or cannot be converted.
SDL_Surface* convertMapLayout(SDL_Surface* src, const MapProjection& from, const MapProjection& to, int out_h);

// A new 32-bit image (engine packing, 0x00RRGGBB) of the same width and height round(width / pi), whose
// row r holds the source at sine of latitude 1 - 2 (r + 0.5) / height, interpolated between the two
// nearest source rows. The caller owns the result; null when src is null, empty or cannot be converted.
SDL_Surface* equirectangularToEqualArea(SDL_Surface* src);

// src converted to the engine packing (a new image the caller owns), or null.
SDL_Surface* toEnginePixels(SDL_Surface* src);
