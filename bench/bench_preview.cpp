// Timings of the folded-globe preview: one view at several output and face sizes, and the turntable GIF.
//
// The preview's cost follows the output size, not the faces': a 600 x 600 view should stay far below 100 ms
// whatever SZ. BM_Turntable is the GIF that velmora-cli --preview NAME.gif writes (300 x 300 frames).
// Run: build/bench/bench_preview [--benchmark_filter=...].
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "globefiles.h"
#include "preview.h"

namespace {

// Four SZ-wide face images in the engine's packing, each with a pattern so the samples read real memory.
struct Faces {
    explicit Faces(int sz)
    {
        const int h = (sz * 866 + 500) / 1000;
        for (unsigned int f = 0; f < 4; ++f) {
            surface[f] = SDL_CreateRGBSurface(SDL_SWSURFACE, sz, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < sz; ++x)
                    reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(surface[f]->pixels) + y * surface[f]->pitch)[x] =
                        ((x * 7) & 0xFF) << 16 | ((y * 13) & 0xFF) << 8 | (f * 60);
            face[f] = faceRasterOfEngine(surface[f]);
        }
    }
    ~Faces()
    {
        for (auto* s : surface) SDL_FreeSurface(s);
    }
    SDL_Surface* surface[4] = {};
    FaceRaster face[4];
};

// Args: output side, face size SZ.
void BM_Preview(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    Faces faces(static_cast<int>(state.range(1)));
    SDL_Surface* out = SDL_CreateRGBSurface(SDL_SWSURFACE, side, side, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    PreviewView view;
    for (auto _ : state) {
        view.yaw_deg += 7;   // a different view each time, as when the globe is dragged
        if (!renderPreview(faces.face, view, out)) state.SkipWithError("preview refused");
    }
    SDL_FreeSurface(out);
}
BENCHMARK(BM_Preview)->Args({600, 300})->Args({600, 3000})->Args({600, 6000})->Args({1200, 3000})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Args: output side, face size SZ, threads (0: all cores).
void BM_PreviewThreads(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    Faces faces(static_cast<int>(state.range(1)));
    SDL_Surface* out = SDL_CreateRGBSurface(SDL_SWSURFACE, side, side, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    PreviewView view;
    for (auto _ : state) {
        view.yaw_deg += 7;
        if (!renderPreview(faces.face, view, out, static_cast<unsigned>(state.range(2)))) state.SkipWithError("preview refused");
    }
    SDL_FreeSurface(out);
}
BENCHMARK(BM_PreviewThreads)->Args({300, 300, 1})->Args({300, 300, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

// The turntable GIF in memory and on disk. Args: frames, frame side, face size SZ.
void BM_Turntable(benchmark::State& state)
{
    Faces faces(static_cast<int>(state.range(2)));
    const int side = static_cast<int>(state.range(1));
    const std::string path =
        (std::filesystem::temp_directory_path() / ("velmora-bench-" + std::to_string(::getpid()) + ".gif")).string();
    for (auto _ : state) {
        std::string error;
        if (!writeTurntableGif(faces.face, PreviewView(), static_cast<int>(state.range(0)), 5, side, side, path, error))
            state.SkipWithError(error.c_str());
    }
    std::error_code ec;
    state.counters["file_MB"] = std::filesystem::file_size(path, ec) / 1e6;
    std::remove(path.c_str());
}
BENCHMARK(BM_Turntable)->Args({72, 300, 300})->Args({24, 300, 300})->ArgNames({"frames", "side", "SZ"})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
