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

// The latitude below which lies the share `frac` of the sphere's area north of the equator's mirror, from
// the area itself: the band between latitudes a and b has area proportional to the integral of cos over
// [a, b], summed here by Simpson's rule and inverted by bisection. No sine or arcsine is involved.
double latitudeOfAreaShare(double frac)
{
    auto area_north_of = [](double lat) {   // share of the whole sphere north of lat
        const int n = 200;
        const double a = lat, b = 3.141592653589793 / 2, step = (b - a) / n;
        double sum = std::cos(a) + std::cos(b);
        for (int i = 1; i < n; ++i) sum += (i % 2 ? 4 : 2) * std::cos(a + i * step);
        return sum * step / 3 / 2;
    };
    double lo = -3.141592653589793 / 2, hi = 3.141592653589793 / 2;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (area_north_of(mid) > frac ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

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
    // An equal-area map gives every row the same share of the globe: row r's centre has (r + 0.5) / h of
    // the sphere's area north of it. Green then tells that latitude, to the source's half-row steps.
    for (int r = 0; r < out->h; ++r) {
        const double lat = latitudeOfAreaShare((r + 0.5) / out->h);
        const double lat_frac = std::clamp(lat / 3.141592653589793 + 0.5, 0.5 / h, 1 - 0.5 / h);
        EXPECT_NEAR(double((rgbAt(out, 17, r) >> 8) & 0xFF), lat_frac * 250, 1.5) << "row " << r;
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
