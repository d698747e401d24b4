// Tests of the net's line drawer: SGE's very pixels where SGE's 16-bit limits hold, a true line beyond them.
#include "netline.h"

#include <gtest/gtest.h>

#include <SDL/sge.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "surface.h"

namespace {

constexpr Uint32 kInk = 0x00123456, kPaper = 0x00FFFFFF;

SurfacePtr paper(int w, int h) { return makeFilledEngineSurface(w, h, kPaper); }

bool samePixels(SDL_Surface* a, SDL_Surface* b)
{
    for (int y = 0; y < a->h; ++y)
        if (std::memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch, static_cast<Uint8*>(b->pixels) + y * b->pitch,
                        static_cast<std::size_t>(a->w) * 4) != 0)
            return false;
    return true;
}

Uint32 at(SDL_Surface* s, int x, int y)
{
    return reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + std::size_t(y) * s->pitch)[x];
}

struct Line {
    int x1, y1, x2, y2;
};

// Both drawers on two copies of the same paper, line after line: the pictures must stay the same.
void expectSameAsSge(int w, int h, const SDL_Rect* clip, const std::vector<Line>& lines)
{
    SurfacePtr mine = paper(w, h), sge = paper(w, h);
    SDL_SetClipRect(mine.get(), clip);
    SDL_SetClipRect(sge.get(), clip);
    for (const Line& l : lines) {
        ASSERT_TRUE(drawNetLine(mine.get(), l.x1, l.y1, l.x2, l.y2, kInk));
        sge_Line(sge.get(), Sint16(l.x1), Sint16(l.y1), Sint16(l.x2), Sint16(l.y2), kInk);
        ASSERT_TRUE(samePixels(mine.get(), sge.get()))
            << w << " x " << h << (clip ? " clipped" : "") << ": (" << l.x1 << "," << l.y1 << ")-(" << l.x2 << ","
            << l.y2 << ")";
    }
}

// Every direction from the middle to each pixel of a ring, and random lines with ends on, off and far off
// the surface (SGE's clipping included), on surfaces from one pixel up.
TEST(NetLine, SamePixelsAsSgeLine)
{
    sge_Update_OFF();
    std::mt19937 random(17);
    struct Case { int w, h; SDL_Rect clip; } cases[] = {
        {1, 1, {0, 0, 0, 0}}, {5, 3, {0, 0, 0, 0}}, {37, 23, {0, 0, 0, 0}}, {64, 64, {0, 0, 0, 0}},
        {200, 9, {0, 0, 0, 0}}, {41, 29, {5, 3, 20, 17}}, {64, 64, {10, 20, 1, 30}},
    };
    for (const Case& c : cases) {
        const SDL_Rect* clip = c.clip.w > 0 ? &c.clip : nullptr;
        std::vector<Line> lines;
        const int cx = c.w / 2, cy = c.h / 2;
        for (int x = -3; x <= c.w + 2; ++x) {
            lines.push_back({cx, cy, x, -3});
            lines.push_back({x, c.h + 2, cx, cy});
        }
        for (int y = -3; y <= c.h + 2; ++y) {
            lines.push_back({cx, cy, -3, y});
            lines.push_back({c.w + 2, y, cx, cy});
        }
        std::uniform_int_distribution<int> xs(-c.w - 5, 2 * c.w + 5), ys(-c.h - 5, 2 * c.h + 5);
        for (int i = 0; i < 3000; ++i) lines.push_back({xs(random), ys(random), xs(random), ys(random)});
        // Each line on fresh paper, so that a stray pixel is not hidden by a later line.
        for (const Line& l : lines) expectSameAsSge(c.w, c.h, clip, {l});
        // And all on one, as the tabs are drawn.
        expectSameAsSge(c.w, c.h, clip, lines);
    }
}

// The widest surface SGE still handles (its row pitch, 4 x 8191 bytes, fits 16 bits): the same pixels, far
// down the surface too.
TEST(NetLine, SamePixelsAsSgeAt8191Wide)
{
    sge_Update_OFF();
    const int w = 8191, h = 700;
    expectSameAsSge(w, h, nullptr,
                    {{0, 0, w - 1, h - 1}, {w - 1, 0, 0, h - 1}, {10, h - 1, 12, 0}, {w - 3, 5, w - 1, h - 2},
                     {1638, 40, 819, 680}, {6553, 40, 7372, 680}, {100, 600, 8000, 600}, {4000, 0, 4000, h - 1}});
}

// Beyond SGE's limits (its pitch turns negative from 8192 pixels across) the walk is checked against the line
// itself: one pixel per step along the longer axis, each less than a pixel from the true line, both ends
// drawn, and not one pixel more.
TEST(NetLine, TrueLinesOnWideSurfaces)
{
    struct Case { int w, h; Line line; } cases[] = {
        {8192, 600, {0, 0, 8191, 599}},      {8192, 600, {8191, 0, 0, 599}},    {8192, 600, {4096, 599, 4100, 0}},
        {8192, 600, {8191, 3, 8191, 598}},   {16383, 1200, {3276, 40, 1638, 1150}},
        {16383, 1200, {14745, 40, 16382, 1150}}, {16383, 1200, {16382, 1199, 0, 0}},
        {16383, 1200, {0, 1100, 16382, 1100}},
    };
    for (const Case& c : cases) {
        SurfacePtr s = paper(c.w, c.h);
        const Line& l = c.line;
        ASSERT_TRUE(drawNetLine(s.get(), l.x1, l.y1, l.x2, l.y2, kInk));
        const bool x_major = std::abs(l.x2 - l.x1) >= std::abs(l.y2 - l.y1);
        const int span = x_major ? std::abs(l.x2 - l.x1) : std::abs(l.y2 - l.y1);
        const int step = (x_major ? l.x2 - l.x1 : l.y2 - l.y1) < 0 ? -1 : 1;
        long long inked = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) inked += at(s.get(), x, y) == kInk;
        EXPECT_EQ(inked, span + 1) << c.w << " wide: (" << l.x1 << "," << l.y1 << ")-(" << l.x2 << "," << l.y2 << ")";
        EXPECT_EQ(at(s.get(), l.x1, l.y1), kInk);
        EXPECT_EQ(at(s.get(), l.x2, l.y2), kInk);
        int bad = 0;
        for (int k = 0; k <= span; ++k) {
            const int major = (x_major ? l.x1 : l.y1) + step * k;
            const double t = span == 0 ? 0.0 : static_cast<double>(k) / span;
            const double ideal = x_major ? l.y1 + t * (l.y2 - l.y1) : l.x1 + t * (l.x2 - l.x1);
            int found = 0;
            for (int m = static_cast<int>(ideal) - 1; m <= static_cast<int>(ideal) + 1; ++m) {
                const int x = x_major ? major : m, y = x_major ? m : major;
                if (x < 0 || y < 0 || x >= c.w || y >= c.h || at(s.get(), x, y) != kInk) continue;
                if (std::abs(m - ideal) < 1.0) ++found;
            }
            if (found != 1 && bad++ < 3) ADD_FAILURE() << "step " << k << ": " << found << " pixels near the line";
        }
    }
}

TEST(NetLine, RefusesSurfacesOfOtherDepths)
{
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 8, 8, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(drawNetLine(s, 0, 0, 7, 7, 0));
    EXPECT_FALSE(drawNetLine(nullptr, 0, 0, 7, 7, 0));
    SDL_FreeSurface(s);
}

}  // namespace
