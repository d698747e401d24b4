// Tests of the plate carree to equal-area conversion: size, row mapping by sine of latitude, no mirror.
#include "mapconvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "matrix.h"
#include "testutil.h"

namespace {

using testutil::makeImage;
using testutil::rgbAt;

TEST(MapConvert, RowsFollowTheSineOfLatitude)
{
    // Green rises linearly from the south pole (0) to the north pole (250); red counts columns.
    const int w = 200, h = 100;
    SDL_Surface* plate = makeImage(w, h, [=](int x, int y) {
        const double lat_frac = 1.0 - (y + 0.5) / h;   // 0 at the south edge, 1 at the north edge
        return std::uint32_t(x) << 16 | std::uint32_t(std::lround(lat_frac * 250)) << 8 | 7;
    });
    SDL_Surface* out = equirectangularToEqualArea(plate);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->w, w);
    EXPECT_EQ(out->h, 64);   // round(200 / pi)
    EXPECT_EQ(out->format->BitsPerPixel, 32);
    for (int r = 0; r < out->h; ++r) {
        const double lat = std::asin(1.0 - 2.0 * (r + 0.5) / out->h);
        const double src_row = std::clamp((PIov2 - lat) / PIval * h - 0.5, 0.0, h - 1.0);
        const double want = (1.0 - (src_row + 0.5) / h) * 250;
        EXPECT_NEAR(double((rgbAt(out, 17, r) >> 8) & 0xFF), want, 1.01) << "row " << r;
    }
    EXPECT_EQ(rgbAt(out, 0, 10) >> 16, 0u);
    EXPECT_EQ(rgbAt(out, 199, 10) >> 16, 199u);
    EXPECT_EQ(rgbAt(out, 5, 5) & 0xFF, 7u);
    SDL_FreeSurface(out);
    SDL_FreeSurface(plate);
}

TEST(MapConvert, TinyAndMissingInput)
{
    EXPECT_EQ(equirectangularToEqualArea(nullptr), nullptr);
    for (auto [w, h] : {std::pair{1, 1}, {3, 1}, {1, 9}}) {
        SDL_Surface* in = makeImage(w, h, [](int, int) { return 0x445566u; });
        SDL_Surface* out = equirectangularToEqualArea(in);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->w, w);
        EXPECT_EQ(out->h, 1);
        EXPECT_EQ(rgbAt(out, 0, 0), 0x445566u);
        SDL_FreeSurface(out);
        SDL_FreeSurface(in);
    }
}

TEST(MapConvert, AnyPixelFormatToEnginePixels)
{
    SDL_Surface* rgb24 = SDL_CreateRGBSurface(0, 3, 2, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
    Uint8* p = static_cast<Uint8*>(rgb24->pixels);
    p[0] = 10; p[1] = 20; p[2] = 30;   // R, G, B of pixel (0, 0) in this byte order
    SDL_Surface* out = toEnginePixels(rgb24);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format->Rmask, 0x00FF0000u);
    EXPECT_EQ(*static_cast<Uint32*>(out->pixels), 0x0A141Eu);
    SDL_FreeSurface(out);
    SDL_FreeSurface(rgb24);
}

}  // namespace
