// Map layout conversion: an equirectangular (plate carree) world map to the engine's cylindrical equal-area layout.
#pragma once

#include <SDL/SDL.h>

#include "surface.h"

// A new 32-bit image (engine packing, 0x00RRGGBB) of the same width and height round(width / pi), whose
// row r holds the source at sine of latitude 1 - 2 (r + 0.5) / height, interpolated between the two
// nearest source rows. The caller owns the result; null when src is null, empty or cannot be converted.
SDL_Surface* equirectangularToEqualArea(SDL_Surface* src);
