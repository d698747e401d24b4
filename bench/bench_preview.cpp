// Timings of the folded-globe preview: one view at several output and face sizes.
//
// The preview's cost follows the output size, not the faces': a 600 x 600 view should stay far below 100 ms
// whatever SZ. Run: build/bench/bench_preview [--benchmark_filter=...].
#include <benchmark/benchmark.h>

#include <cstdint>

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

}  // namespace

BENCHMARK_MAIN();
