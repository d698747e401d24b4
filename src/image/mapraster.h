// A world map held as plain pixels, of any size: what the exact fill samples and the map reader fills.
//
// Pixels are 32-bit words in the engine's packing, 0x00RRGGBB, row after row with no padding. The raster
// owns them; a MapView borrows them (or an SDL surface's) for a call. No SDL surface is involved, so
// neither side is bound by SDL 1.2's 16383-pixel limit.
#pragma once

#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "inputprojection.h"
#include "mapreader.h"

struct MapRaster {
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    InputLayout layout = InputLayout::EqualArea;   // EqualArea or Equirectangular
};

// Borrowed map pixels: row r starts at pixels + r * stride (stride in words, at least w).
struct MapView {
    const std::uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    std::size_t stride = 0;
};

inline MapView viewOf(const MapRaster& r) { return MapView{r.pixels.data(), r.w, r.h, static_cast<std::size_t>(r.w)}; }

// The raster as a surface that borrows its pixels (free it with SDL_FreeSurface; the raster must outlive
// it), for the engine's SDL paths. Null when it is wider than SDL takes or cannot be made.
SDL_Surface* borrowedSurface(MapRaster& r);
