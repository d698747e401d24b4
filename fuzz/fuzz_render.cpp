// Fuzz target: the whole render path on tiny outputs, from the map's bytes to a saved net: the map read,
// normalised or kept, both fills, the net and its BMP.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>

#include "mapreader.h"
#include "velmora.h"

namespace {

struct Quiet : VelmoraCallBack {
    void reportBox(SDL_Rect, unsigned short) override {}
    void reportPercent(int) override {}
};

struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
};

void silence()
{
    // Never destroyed: the standard streams flush through it at exit.
    static NullBuffer* const null_buffer = new NullBuffer;
    static const bool once = [] {
        std::cout.rdbuf(null_buffer);
        std::cerr.rdbuf(null_buffer);
        return true;
    }();
    (void)once;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    silence();
    MapLimits limits;
    limits.max_side = 512;
    limits.max_decoded_bytes = 1u << 20;
    MapReadResult read = readMapMemory(data, size, limits);
    if (read.surface == nullptr) return 0;
    SDL_Surface* copy = SDL_ConvertSurface(read.surface.get(), read.surface->format, SDL_SWSURFACE);
    Quiet quiet;
    {
        Velmora block(read.surface.release());   // takes the surface
        block.setCallBack(&quiet);
        if (block.initVelmora(10, 20)) block.play();
        static const std::string out = "/tmp/velmora-fuzz-" + std::to_string(getpid()) + ".bmp";
        std::string name = out;
        block.save(&name);
        unlink(out.c_str());
    }
    if (copy != nullptr) {
        Velmora exact(copy, false);
        exact.setCallBack(&quiet);
        ExactFillOptions options;
        options.threads = 1;
        options.supersample = 1 + (size % 3);
        options.layout = size % 2 != 0 ? MapLayout::Equirectangular : MapLayout::EqualArea;
        if (exact.initVelmora(10, 16)) exact.playExact(options);
    }
    return 0;
}
