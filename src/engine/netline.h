// Straight lines on the 32-bit net, pixel for pixel as SGE's sge_Line draws them, at any net size.
//
// Coordinates are pixels (x right, y down) as int; the surface must have 4 bytes per pixel and is written
// in place, unlocked (the engine's surfaces are software surfaces). SGE keeps coordinates and the row pitch
// in 16 bits, so its lines go astray on nets 8192 or more pixels wide; this one indexes in size_t and draws
// the same pixels wherever SGE's limits hold. Pure pixel writes: one thread per surface.
#pragma once

#include <SDL/SDL.h>

// Draws the line from (x1, y1) to (x2, y2), both ends included, in colour, clipped to the surface's clip
// rectangle as SGE clips it. False (nothing drawn) for a null surface or one not of 4 bytes per pixel.
bool drawNetLine(SDL_Surface* surface, int x1, int y1, int x2, int y2, Uint32 colour);
