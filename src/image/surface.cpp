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

bool isWellFormed(const SDL_Surface* s)
{
    if (s == nullptr || s->format == nullptr || s->w <= 0 || s->h <= 0 || s->pixels == nullptr) return false;
    const SDL_PixelFormat* f = s->format;
    const unsigned bits = f->BitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
    if (f->BytesPerPixel != (bits + 7) / 8 && !(bits < 8 && f->BytesPerPixel == 1)) return false;
    if (bits <= 8 && (f->palette == nullptr || f->palette->ncolors <= 0 || f->palette->colors == nullptr)) return false;
    const long row_bits = static_cast<long>(s->w) * bits;
    return s->pitch > 0 && static_cast<long>(s->pitch) * 8 >= row_bits;
}

SDL_Surface* toEnginePixels(SDL_Surface* src)
{
    if (!isWellFormed(src)) return nullptr;
    // A 1 x 1 image lends its fully set-up pixel format to the conversion.
    const SurfacePtr like = makeEngineSurface(1, 1);
    if (like == nullptr) return nullptr;
    return SDL_ConvertSurface(src, like->format, SDL_SWSURFACE);
}
