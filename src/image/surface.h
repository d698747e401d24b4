// Surfaces with one owner, and the engine's pixel format: made, checked and converted here only.
//
// The engine's format is a 32-bit software surface holding 0x00RRGGBB in a native word: red in bits
// 16-23, green 8-15, blue 0-7, the top byte unused (a surface may call it alpha, 0xFF000000; it is then
// written opaque and ignored when read). All functions are safe on any thread for surfaces that thread owns.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>
#include <memory>

// The largest side, in pixels, of any image the engine makes or accepts: SDL 1.2 keeps rectangle
// positions in 16 bits and the row pitch of a 32-bit image in 16 bits (4 bytes x 16383).
constexpr int MAX_IMAGE_SIDE = 16383;

constexpr Uint32 ENGINE_RMASK = 0x00FF0000;
constexpr Uint32 ENGINE_GMASK = 0x0000FF00;
constexpr Uint32 ENGINE_BMASK = 0x000000FF;
constexpr Uint32 ENGINE_WHITE = 0x00FFFFFF;   // all 24 colour bits set

// Releases a surface with SDL_FreeSurface; null is allowed.
struct SurfaceRelease {
    void operator()(SDL_Surface* s) const
    {
        if (s != nullptr) SDL_FreeSurface(s);
    }
};
// The owner of one surface. release() hands the surface to an owner that frees it itself.
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceRelease>;

// A new w x h surface in the engine's format, every pixel 0 (black); null when SDL cannot make it
// (SDL's error text says why) or a side is negative.
SurfacePtr makeEngineSurface(int w, int h);

// A new w x h surface in the engine's format with every pixel `colour`, written once (not cleared to black
// first); a large one is filled by several threads, in pages the system may back with huge pages. Null as
// makeEngineSurface, and for a side above MAX_IMAGE_SIDE.
SurfacePtr makeFilledEngineSurface(int w, int h, Uint32 colour);

// Whether a surface, or a pixel format, is in the engine's format (either top-byte variant).
bool isEngineFormat(const SDL_PixelFormat* format);
bool isEngineFormat(const SDL_Surface* surface);

// Whether SDL can read the surface's pixels as its header says: a known depth, a palette for indexed
// pixels, rows at least as long as the width, pixels present. Decoders that go wrong make such surfaces.
bool isWellFormed(const SDL_Surface* surface);

// A copy of src in the engine's format (any alpha dropped, colours kept), which the caller owns and
// releases with SDL_FreeSurface (or hands to a SurfacePtr); null when src is null or not well formed, or
// SDL cannot convert.
SDL_Surface* toEnginePixels(SDL_Surface* src);
