// Tests of the allocation-free nearest-neighbour scaler against SDL_gfx's zoomSurface, byte for byte.
#include "nearestzoom.h"

#include <gtest/gtest.h>

#include <SDL/SDL_rotozoom.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "testutil.h"

namespace {

using testutil::makeImage;

// Every pixel a different word, the top byte included, so a wrong column, row or byte shows.
SDL_Surface* distinct(int w, int h)
{
    return makeImage(w, h, [](int x, int y) { return std::uint32_t(0x5A000000u | (x * 977u + y * 131071u) % 0xFFFFFFu); });
}

SDL_Surface* blank(int w, int h, std::uint32_t fill)
{
    SDL_Surface* s = SDL_CreateRGBSurface(0, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    SDL_FillRect(s, nullptr, fill);
    return s;
}

bool sameWords(SDL_Surface* a, SDL_Surface* b)
{
    if (a->w != b->w || a->h != b->h) return false;
    for (int y = 0; y < a->h; ++y)
        if (std::memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch, static_cast<Uint8*>(b->pixels) + y * b->pitch,
                        4 * a->w) != 0)
            return false;
    return true;
}

// The way the block sampler did it before: the area copied into a new cleared image of its size, that image
// zoomed by zoomSurface, the result blitted onto dst.
void reference(SDL_Surface* src, SDL_Rect area, double zx, double zy, SDL_Surface* dst, int x, int y, SDL_Rect* size)
{
    SDL_Surface* copy = blank(area.w, area.h, 0);
    SDL_UpperBlit(src, &area, copy, nullptr);
    SDL_Surface* zoomed = zoomSurface(copy, zx, zy, SMOOTHING_OFF);
    ASSERT_NE(zoomed, nullptr);
    *size = SDL_Rect{0, 0, static_cast<Uint16>(zoomed->w), static_cast<Uint16>(zoomed->h)};
    SDL_Rect at = {static_cast<Sint16>(x), static_cast<Sint16>(y), 0, 0};
    SDL_UpperBlit(zoomed, nullptr, dst, &at);
    SDL_FreeSurface(zoomed);
    SDL_FreeSurface(copy);
}

TEST(NearestZoom, SameWordsAsZoomSurfaceOverSizesAndFactors)
{
    const int sizes[][2] = {{1, 1}, {1, 9}, {7, 3}, {5, 5}, {13, 11}, {100, 37}, {301, 2}, {64, 64}, {2048, 3}};
    const double factors[] = {0.0004, 0.001, 0.05, 0.3, 0.5, 0.9999, 1.0, 1.37, 2.0, 7.0 / 3, 2.5, 3.3333, 10.0, 31.7};
    int compared = 0;
    for (const auto& s : sizes) {
        SDL_Surface* src = distinct(s[0], s[1]);
        for (double fx : factors)
            for (double fy : {0.3, 1.0, 2.5, fx}) {
                int w, h;
                nearestZoomSize(s[0], s[1], fx, fy, &w, &h);
                // SDL 1.2 keeps the pitch in 16 bits: zoomSurface cannot make wider images.
                if (static_cast<long long>(w) * h > 4000000 || w > 16383) continue;
                SDL_Surface* zoomed = zoomSurface(src, fx, fy, SMOOTHING_OFF);
                ASSERT_NE(zoomed, nullptr);
                ASSERT_EQ(zoomed->w, w) << s[0] << "x" << s[1] << " by " << fx << ", " << fy;
                ASSERT_EQ(zoomed->h, h) << s[0] << "x" << s[1] << " by " << fx << ", " << fy;
                SDL_Surface* mine = blank(w, h, 0x77777777u);
                SDL_Rect size;
                ASSERT_TRUE(nearestZoomInto(src, SDL_Rect{0, 0, Uint16(s[0]), Uint16(s[1])}, fx, fy, mine, 0, 0, &size));
                EXPECT_EQ(size.w, w);
                EXPECT_EQ(size.h, h);
                EXPECT_TRUE(sameWords(zoomed, mine)) << s[0] << "x" << s[1] << " by " << fx << ", " << fy;
                SDL_FreeSurface(mine);
                SDL_FreeSurface(zoomed);
                ++compared;
            }
        SDL_FreeSurface(src);
    }
    EXPECT_GT(compared, 400);
}

// The factors the engine's exact scaling uses: wanted size over source size, for blocks up and down.
TEST(NearestZoom, SameWordsForTheEnginesBlockFactors)
{
    for (int sw : {1, 2, 3, 6, 7, 19, 40})
        for (int sh : {1, 2, 5, 11})
            for (int tw : {1, 2, 3, 4, 10, 29})
                for (int th : {1, 3, 4, 10}) {
                    SDL_Surface* src = distinct(sw, sh);
                    const double fx = static_cast<double>(tw) / sw, fy = static_cast<double>(th) / sh;
                    SDL_Surface* zoomed = zoomSurface(src, fx, fy, SMOOTHING_OFF);
                    SDL_Surface* mine = blank(zoomed->w, zoomed->h, 0x77777777u);
                    ASSERT_TRUE(nearestZoomInto(src, SDL_Rect{0, 0, Uint16(sw), Uint16(sh)}, fx, fy, mine, 0, 0));
                    EXPECT_TRUE(sameWords(zoomed, mine)) << sw << "x" << sh << " to " << tw << "x" << th;
                    SDL_FreeSurface(mine);
                    SDL_FreeSurface(zoomed);
                    SDL_FreeSurface(src);
                }
}

// An area of a larger image, partly outside it, pasted partly outside the destination: as copy, zoom, blit.
TEST(NearestZoom, AreaBeyondTheSourceAndPasteClippedLikeABlit)
{
    SDL_Surface* src = distinct(23, 17);
    struct Case { SDL_Rect area; double fx, fy; int x, y; } cases[] = {
        {{0, 0, 23, 17}, 1.0, 1.0, 0, 0},
        {{4, 3, 6, 5}, 2.5, 1.5, 7, 2},       // inside both
        {{18, 12, 9, 8}, 1.0, 2.0, 1, 1},     // reaches past the source's right and bottom edges: black there
        {{-3, -2, 8, 6}, 1.7, 0.6, 0, 0},     // starts before the source
        {{30, 2, 4, 4}, 2.0, 2.0, 3, 3},      // wholly outside the source: all black
        {{2, 2, 10, 10}, 3.0, 3.0, 25, 20},   // pasted over the destination's right and bottom edges
        {{2, 2, 10, 10}, 1.3, 0.7, -6, -4},   // and over its left and top edges
        {{2, 2, 5, 5}, 1.0, 1.0, 40, 0},      // wholly outside the destination: nothing changes
    };
    for (const auto& c : cases) {
        SDL_Surface* expect = blank(36, 28, 0x01020304u);
        SDL_Surface* got = blank(36, 28, 0x01020304u);
        SDL_Rect size_expect, size_got;
        reference(src, c.area, c.fx, c.fy, expect, c.x, c.y, &size_expect);
        ASSERT_TRUE(nearestZoomInto(src, c.area, c.fx, c.fy, got, c.x, c.y, &size_got));
        EXPECT_TRUE(sameWords(expect, got)) << c.area.x << "," << c.area.y << " at " << c.x << "," << c.y;
        EXPECT_EQ(size_got.w, size_expect.w);
        EXPECT_EQ(size_got.h, size_expect.h);
        SDL_FreeSurface(expect);
        SDL_FreeSurface(got);
    }
    // The destination's clip rectangle bounds the paste as it bounds a blit.
    SDL_Surface* expect = blank(36, 28, 0x01020304u);
    SDL_Surface* got = blank(36, 28, 0x01020304u);
    const SDL_Rect clip = {5, 4, 10, 9};
    SDL_SetClipRect(expect, &clip);
    SDL_SetClipRect(got, &clip);
    SDL_Rect size;
    reference(src, SDL_Rect{0, 0, 23, 17}, 1.2, 1.1, expect, 2, 1, &size);
    ASSERT_TRUE(nearestZoomInto(src, SDL_Rect{0, 0, 23, 17}, 1.2, 1.1, got, 2, 1));
    EXPECT_TRUE(sameWords(expect, got));
    SDL_FreeSurface(expect);
    SDL_FreeSurface(got);
    SDL_FreeSurface(src);
}

TEST(NearestZoom, RefusesWhatItCannotScale)
{
    SDL_Surface* src = distinct(4, 4);
    SDL_Surface* dst = blank(8, 8, 0x01020304u);
    SDL_Surface* low = SDL_CreateRGBSurface(0, 4, 4, 16, 0xF800, 0x07E0, 0x001F, 0);
    const SDL_Rect all = {0, 0, 4, 4};
    EXPECT_FALSE(nearestZoomInto(src, SDL_Rect{0, 0, 0, 4}, 1.0, 1.0, dst, 0, 0));
    EXPECT_FALSE(nearestZoomInto(src, all, 0.0, 1.0, dst, 0, 0));
    EXPECT_FALSE(nearestZoomInto(src, all, 1.0, -2.0, dst, 0, 0));
    EXPECT_FALSE(nearestZoomInto(low, all, 1.0, 1.0, dst, 0, 0));
    EXPECT_FALSE(nearestZoomInto(src, all, 1.0, 1.0, low, 0, 0));
    EXPECT_FALSE(nearestZoomInto(nullptr, all, 1.0, 1.0, dst, 0, 0));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(testutil::rgbAt(dst, x, y), 0x020304u);
    SDL_FreeSurface(low);
    SDL_FreeSurface(dst);
    SDL_FreeSurface(src);
}

}  // namespace
