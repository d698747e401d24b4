// Small helpers shared by the tests: synthetic images, pixel access, captured console streams, temp files.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "surface.h"

namespace testutil {

// A w x h 32-bit image (0x00RRGGBB) whose pixel (x, y) is f(x, y). The caller owns it.
inline SDL_Surface* makeImage(int w, int h, const std::function<std::uint32_t(int, int)>& f)
{
    SDL_Surface* s = makeEngineSurface(w, h).release();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[x] = f(x, y);
    return s;
}

// The colour of a pixel as 0xRRGGBB, whatever the image's format.
inline std::uint32_t rgbAt(SDL_Surface* s, int x, int y)
{
    const Uint8* p = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    Uint32 v = 0;
    switch (s->format->BytesPerPixel) {
    case 1: v = *p; break;
    case 2: v = *reinterpret_cast<const Uint16*>(p); break;
    case 3: v = p[0] | (p[1] << 8) | (p[2] << 16); break;
    default: v = *reinterpret_cast<const Uint32*>(p); break;
    }
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | b;
}

// FNV-1a over the colours of every pixel, row by row: a fingerprint of what an image shows.
inline std::uint64_t imageHash(SDL_Surface* s)
{
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            const std::uint32_t c = rgbAt(s, x, y);
            for (int k = 0; k < 3; ++k) {
                h ^= (c >> (8 * k)) & 0xFF;
                h *= 1099511628211ull;
            }
        }
    return h;
}

// Captures std::cout and std::cerr for its lifetime.
class Capture {
public:
    Capture() : old_out(std::cout.rdbuf(out.rdbuf())), old_err(std::cerr.rdbuf(err.rdbuf())) {}
    ~Capture()
    {
        std::cout.rdbuf(old_out);
        std::cerr.rdbuf(old_err);
    }
    std::string outText() const { return out.str(); }
    std::string errText() const { return err.str(); }

private:
    std::ostringstream out, err;
    std::streambuf* old_out;
    std::streambuf* old_err;
};

// The whole file as bytes; empty when it cannot be read.
inline std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A fresh directory under the system temp folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string file(const std::string& name) const { return (std::filesystem::path(path_) / name).string(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace testutil
