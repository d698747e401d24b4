// Making, checking and converting surfaces in the engine's pixel format.
#include "surface.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "cpus.h"

SurfacePtr makeEngineSurface(int w, int h)
{
    if (w < 0 || h < 0) return nullptr;
    return SurfacePtr(SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, ENGINE_RMASK, ENGINE_GMASK, ENGINE_BMASK, 0));
}

SurfacePtr makeFilledEngineSurface(int w, int h, Uint32 colour)
{
    if (w < 0 || h < 0) return nullptr;
    if (w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE) {
        SDL_SetError("a side of %d x %d is above %d pixels", w, h, MAX_IMAGE_SIDE);
        return nullptr;
    }
    if (w == 0 || h == 0) return makeEngineSurface(w, h);
    const std::size_t pitch = static_cast<std::size_t>(w) * 4, bytes = pitch * static_cast<std::size_t>(h);
    // Huge pages make a large image's first touch a few page faults instead of thousands.
    constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
    void* pixels = nullptr;
    if (posix_memalign(&pixels, bytes >= HUGE_PAGE ? HUGE_PAGE : 64, bytes) != 0) {
        SDL_SetError("Out of memory");
        return nullptr;
    }
    if (bytes >= HUGE_PAGE) madvise(pixels, bytes - bytes % HUGE_PAGE, MADV_HUGEPAGE);
    auto fillRows = [=](int first, int last) {
        for (int y = first; y < last; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(pixels) + y * pitch);
            std::fill(row, row + w, colour);
        }
    };
    // Threads pay for themselves from a few megabytes on.
    constexpr std::size_t BYTES_PER_THREAD = std::size_t(4) << 20;
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(
        {allowedThreads(), 8, std::max<std::size_t>(1, bytes / BYTES_PER_THREAD)}));
    std::vector<std::thread> pool;
    try {
        for (unsigned t = 1; t < threads; ++t)
            pool.emplace_back(fillRows, static_cast<int>(h * std::uint64_t(t) / threads),
                              static_cast<int>(h * std::uint64_t(t + 1) / threads));
    } catch (const std::system_error&) {
        // Fewer threads: this one fills what no thread took.
    }
    const unsigned started = static_cast<unsigned>(pool.size()) + 1;
    fillRows(0, static_cast<int>(h / threads));
    if (started < threads) fillRows(static_cast<int>(h * std::uint64_t(started) / threads), h);
    for (auto& t : pool) t.join();
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, static_cast<int>(pitch), ENGINE_RMASK, ENGINE_GMASK,
                                              ENGINE_BMASK, 0);
    if (s == nullptr) {
        std::free(pixels);
        return nullptr;
    }
    // The surface owns its pixels like any other: SDL_FreeSurface frees them (SDL 1.2's SDL_free is free).
    s->flags &= ~SDL_PREALLOC;
    return SurfacePtr(s);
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
