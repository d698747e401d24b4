// Fuzz target: the whole render path, from the map's bytes to a saved net: the map read, normalised or kept,
// both fills, the net and its BMP; on tiny outputs as a rule, now and then on one of any allowed size.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>

#include "mapreader.h"
#include "velmora.h"

namespace {

// Says nothing; on a large output it stops the fill at its first progress report, so that the run stays
// short and still makes the whole net: its faces' images, their assembly, the tabs and the BMP.
struct Quiet : VelmoraCallBack {
    Velmora* stop_early = nullptr;
    void reportBox(SDL_Rect, unsigned short) override {}
    void reportPercent(int) override
    {
        if (stop_early != nullptr) stop_early->stopIt();
    }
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

// The largest face edge the engine takes: its net is the widest allowed.
unsigned int largestEdge()
{
    static const unsigned int largest = [] {
        unsigned int sz = 10;
        while (netSizeProblem(sz + 1).empty()) ++sz;
        return sz;
    }();
    return largest;
}

// The face edges of one input, block fill then exact fill: tiny ones as a rule, so that runs stay fast; one
// input in 256 (by a hash of its bytes) draws one edge for both from the whole allowed range instead, so
// that nets wider than 8192 pixels (and the widest) come up too, their fills stopped early.
struct Edges {
    unsigned int block, exact;
    bool large;
};
Edges edgesOf(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t h = 1469598103934665603ull;   // FNV-1a
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    if (h % 256 != 0) return {20, 16, false};
    const unsigned int sz = 10 + static_cast<unsigned int>((h >> 8) % (largestEdge() - 9));
    return {sz, sz, true};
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
    const Edges edges = edgesOf(data, size);
    Quiet quiet;
    {
        Velmora block(read.surface.release());   // takes the surface
        quiet.stop_early = edges.large ? &block : nullptr;
        block.setCallBack(&quiet);
        if (block.initVelmora(10, edges.block)) block.play();
        static const std::string out = "/tmp/velmora-fuzz-" + std::to_string(getpid()) + ".bmp";
        std::string name = out;
        block.save(&name);
        unlink(out.c_str());
    }
    if (copy != nullptr) {
        Velmora exact(copy, false);
        quiet.stop_early = edges.large ? &exact : nullptr;
        exact.setCallBack(&quiet);
        ExactFillOptions options;
        options.threads = 1;
        options.supersample = edges.large ? 1 : 1 + static_cast<int>(size % 3);
        options.layout = size % 2 != 0 ? MapLayout::Equirectangular : MapLayout::EqualArea;
        if (exact.initVelmora(10, edges.exact)) exact.playExact(options);
    }
    return 0;
}
