// Making, checking and converting surfaces in the engine's pixel format.
#include "surface.h"

SurfacePtr makeEngineSurface(int w, int h)
{
    if (w < 0 || h < 0) return nullptr;
    return SurfacePtr(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, ENGINE_RMASK, ENGINE_GMASK, ENGINE_BMASK, 0));
}

bool isEngineFormat(const SDL_PixelFormat* f)
{
    return f != nullptr && f->BytesPerPixel == 4 && f->Rmask == ENGINE_RMASK && f->Gmask == ENGINE_GMASK &&
           f->Bmask == ENGINE_BMASK && (f->Amask == 0 || f->Amask == 0xFF000000);
}

bool isEngineFormat(const SDL_Surface* surface) { return surface != nullptr && isEngineFormat(surface->format); }

SDL_Surface* toEnginePixels(SDL_Surface* src)
{
    if (src == nullptr) return nullptr;
    // A 1 x 1 image lends its fully set-up pixel format to the conversion.
    const SurfacePtr like = makeEngineSurface(1, 1);
    if (like == nullptr) return nullptr;
    return SDL_ConvertSurface(src, like->format, SDL_SWSURFACE);
}
