// Tests of the image layer: the engine's pixel format as made, recognised and converted.
#include "surface.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Pixel (x, y) of a surface as the raw word or bytes the format stores, read without SDL's help.
std::uint32_t word(SDL_Surface* s, int x, int y)
{
    return reinterpret_cast<const std::uint32_t*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch)[x];
}

TEST(Surface, MadeInTheEnginePackingAndBlack)
{
    const SurfacePtr s = makeEngineSurface(3, 2);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->w, 3);
    EXPECT_EQ(s->h, 2);
    EXPECT_EQ(s->format->BitsPerPixel, 32);
    EXPECT_EQ(s->format->Rmask, 0x00FF0000u);
    EXPECT_EQ(s->format->Gmask, 0x0000FF00u);
    EXPECT_EQ(s->format->Bmask, 0x000000FFu);
    EXPECT_EQ(s->format->Amask, 0u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(word(s.get(), x, y), 0u);
    // SDL's own packing of a colour agrees with the masks: red 16-23, green 8-15, blue 0-7.
    EXPECT_EQ(SDL_MapRGB(s->format, 0x12, 0x34, 0x56), 0x123456u);
    EXPECT_EQ(makeEngineSurface(-1, 4), nullptr);
}

// Filled surfaces: every pixel the colour, in the engine's packing, at sizes on one thread and on several
// (an odd height that the threads' shares do not divide); SDL draws on them, copies them and frees them.
TEST(Surface, FilledInTheEnginePackingEverywhere)
{
    struct Case {
        int w, h;
        Uint32 colour;
    } cases[] = {{1, 1, 0xFFFFFF}, {3, 2, 0x123456}, {2100, 1101, 0xFFFFFF}, {16383, 3, 0xABCDEF}, {5, 16383, 0x010203}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        SurfacePtr s = makeFilledEngineSurface(c.w, c.h, c.colour);
        ASSERT_NE(s, nullptr) << SDL_GetError();
        EXPECT_TRUE(isEngineFormat(s.get()));
        EXPECT_EQ(s->w, c.w);
        EXPECT_EQ(s->h, c.h);
        EXPECT_EQ(s->pitch, 4 * c.w);
        long long wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) wrong += word(s.get(), x, y) != c.colour;
        EXPECT_EQ(wrong, 0);
        SDL_Rect r = {0, 0, 1, 1};
        ASSERT_EQ(SDL_FillRect(s.get(), &r, 0x0A0B0C), 0);
        const SurfacePtr copy = makeEngineSurface(c.w, c.h);
        ASSERT_EQ(SDL_BlitSurface(s.get(), nullptr, copy.get(), nullptr), 0);
        EXPECT_EQ(word(copy.get(), 0, 0), 0x0A0B0Cu);
        EXPECT_EQ(word(copy.get(), c.w - 1, c.h - 1), c.w * c.h > 1 ? c.colour : 0x0A0B0Cu);
    }
    EXPECT_EQ(makeFilledEngineSurface(-1, 4, 0), nullptr);
    EXPECT_EQ(makeFilledEngineSurface(16384, 1, 0), nullptr);   // its pitch would not fit SDL's 16 bits
    const SurfacePtr empty = makeFilledEngineSurface(0, 5, 0xFFFFFF);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->w, 0);
}

TEST(Surface, EngineFormatIsRecognisedOnlyWhereItIsOne)
{
    struct Case {
        int bits;
        Uint32 r, g, b, a;
        bool engine;
    } cases[] = {
        {32, 0xFF0000, 0x00FF00, 0x0000FF, 0, true},
        {32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000, true},   // the top byte as alpha
        {32, 0x0000FF, 0x00FF00, 0xFF0000, 0, false},           // red and blue swapped
        {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, false},        // RGBA, alpha in the low byte
        {24, 0xFF0000, 0x00FF00, 0x0000FF, 0, false},
        {16, 0xF800, 0x07E0, 0x001F, 0, false},
        {8, 0, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        const SurfacePtr s(SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 2, c.bits, c.r, c.g, c.b, c.a));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(isEngineFormat(s.get()), c.engine) << c.bits << " bits, red mask " << std::hex << c.r;
        EXPECT_EQ(isEngineFormat(s->format), c.engine);
    }
    EXPECT_FALSE(isEngineFormat(static_cast<const SDL_Surface*>(nullptr)));
    EXPECT_FALSE(isEngineFormat(static_cast<const SDL_PixelFormat*>(nullptr)));
}

// A 2 x 1 image in blue-first byte order with alpha: both pixels come out with their colours, the
// transparent one too (the alpha is dropped, not blended), and left stays left.
TEST(Surface, ConversionKeepsColoursAndDropsAlpha)
{
    const SurfacePtr bgra(SDL_CreateRGBSurface(SDL_SWSURFACE, 2, 1, 32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF));
    ASSERT_NE(bgra, nullptr);
    auto* p = static_cast<std::uint32_t*>(bgra->pixels);
    p[0] = 0x302010FF;   // opaque (R, G, B) = (0x10, 0x20, 0x30)
    p[1] = 0x0A0B0C00;   // fully transparent (0x0C, 0x0B, 0x0A)
    const SurfacePtr out(toEnginePixels(bgra.get()));
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(isEngineFormat(out.get()));
    EXPECT_EQ(word(out.get(), 0, 0) & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(word(out.get(), 1, 0) & 0xFFFFFF, 0x0C0B0Au);
    EXPECT_EQ(toEnginePixels(nullptr), nullptr);
}

}  // namespace
