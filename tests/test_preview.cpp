// Tests of the folded-globe preview against hand geometry of the solid and tiny face images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "exactfill.h"
#include "globe_faces.h"
#include "preview.h"
#include "testutil.h"

namespace {

using namespace globefaces;

struct Surface {
    explicit Surface(SDL_Surface* s) : s(s) {}
    ~Surface() { SDL_FreeSurface(s); }
    SDL_Surface* s;
};

// The solid's circumscribed sphere spans 0.9 of the side, radius sqrt(6)/4 edges: pixels per edge.
double pixelsPerEdge(int side) { return 0.9 * side / (2 * std::sqrt(6.0) / 4); }


struct StraightOn {
    unsigned int face;
    double yaw, pitch;
};
// Each face seen straight on, its apex up: side faces from their centre longitude and a little above
// the equator; the bottom from below, looking up with the west vertex (its apex) up the image.
const StraightOn kStraightOn[] = {{0, -60, FACE_PITCH}, {1, 60, FACE_PITCH}, {2, 180, FACE_PITCH}, {3, -120, -90}};

// Seen straight on, a face is an upright equilateral triangle of side k around the image centre, the
// picture as printed (reference corner (0, 0) at the left): base sqrt(3)/6 k below the centre, apex
// sqrt(3)/3 k above it.
void expectedCorners(int side, double xy[3][2])
{
    const double k = pixelsPerEdge(side), c = side / 2.0;
    const double pts[3][2] = {{c - k / 2, c + SQRT3 / 6 * k}, {c + k / 2, c + SQRT3 / 6 * k}, {c, c - SQRT3 / 3 * k}};
    for (int i = 0; i < 3; ++i) {
        xy[i][0] = pts[i][0];
        xy[i][1] = pts[i][1];
    }
}

std::uint32_t at(SDL_Surface* s, double x, double y)
{
    return testutil::rgbAt(s, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

// Face layouts: the engine's (origin (0, H) in a W x H image) and a page-like one with room around the face.
// A face finer than the output is averaged over each output pixel, so its colours blend there.
struct Layout {
    const char* name;
    int edge;
    double ox, oy;
    int w, h;
    bool averaged;
};
const Layout kLayouts[] = {{"engine", 60, 0, 52, 60, 52, false},
                           {"page", 48, 6.5, 50, 62, 57, false},
                           {"large", 900, 0, 779, 900, 779, true}};

TEST(Preview, EachFaceStraightOnLandsWhereTheGeometrySays)
{
    const int side = 300;
    double corner[3][2];
    expectedCorners(side, corner);
    const double cx = side / 2.0, cy = side / 2.0;
    for (const Layout& l : kLayouts) {
        Faces faces(l.edge, l.ox, l.oy, l.w, l.h);
        for (const StraightOn& v : kStraightOn) {
            SCOPED_TRACE(std::string(l.name) + " face " + std::to_string(v.face));
            PreviewView view;
            view.yaw_deg = v.yaw;
            view.pitch_deg = v.pitch;
            Surface out(makePreview(faces.face, view, side, side));
            ASSERT_NE(out.s, nullptr);
            EXPECT_EQ(at(out.s, cx, cy), colourOf(v.face, CENTRE));
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE("corner " + std::to_string(i));
                const double dx = corner[i][0] - cx, dy = corner[i][1] - cy, d = std::hypot(dx, dy);
                // Three quarters of the way out: that corner's colour (seen straight on, fully lit).
                EXPECT_EQ(at(out.s, cx + 0.75 * dx, cy + 0.75 * dy), colourOf(v.face, CORNER0 + i));
                // The tip: the last pixel of the solid on the way out lies at the corner, within the
                // one-pixel soft edge of the silhouette.
                double last = 0;
                for (double t = 0; t <= d + 20; t += 0.25)
                    if (at(out.s, cx + dx / d * t, cy + dy / d * t) != BACKGROUND) last = t;
                EXPECT_NEAR(last, d, 2.5);
            }
            // Nothing of another face, nor of a raster's outside, shows (blends of this face's colours
            // could match another's by chance).
            std::set<std::uint32_t> others;
            for (unsigned int f = 0; f < 4; ++f)
                for (int r = 0; r < REGIONS; ++r)
                    if (f != v.face) others.insert(colourOf(f, r));
            for (int r = 0; r < REGIONS; ++r) others.erase(colourOf(v.face, r));
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const std::uint32_t c = testutil::rgbAt(out.s, x, y);
                    ASSERT_NE(c, OUTSIDE) << x << "," << y;
                    if (!l.averaged) {
                        ASSERT_EQ(others.count(c), 0u) << x << "," << y << " " << std::hex << c;
                    }
                }
        }
    }
}

// From straight above, meridian yaw + 180 up the image and east counter-clockwise, as on a real globe seen
// over the north pole: the three side faces meet at the centre, each face's centre (0.19245 edges from the
// axis, at its centre longitude) where that says.
TEST(Preview, FromAboveTheSideFacesSitAroundTheApex)
{
    const int side = 240;
    Faces faces(60, 0, 52, 60, 52);
    PreviewView view;
    view.yaw_deg = 0;
    view.pitch_deg = 90;
    view.shading = false;
    Surface out(makePreview(faces.face, view, side, side));
    ASSERT_NE(out.s, nullptr);
    const double k = pixelsPerEdge(side), r = 0.19245 * k, c = side / 2.0;
    // Longitude 0 points down the image, +90 to the right, 180 up.
    const double lon[3] = {-60, 60, 180};
    for (unsigned int f = 0; f < 3; ++f) {
        const double a = lon[f] * 3.141592653589793 / 180;
        EXPECT_EQ(at(out.s, c + r * std::sin(a), c + r * std::cos(a)), colourOf(f, CENTRE)) << "face " << f;
    }
}

// Turning the view about the polar axis turns the picture the other way: what was left of the centre
// (westwards, the smaller longitude) comes to the centre as the viewer moves west.
TEST(Preview, YawMovesTheViewAlongTheMeridians)
{
    Faces faces(60, 0, 52, 60, 52);
    PreviewView view;
    view.pitch_deg = FACE_PITCH;
    view.yaw_deg = -60;
    Surface a(makePreview(faces.face, view, 200, 200));
    view.yaw_deg = -60 - 120;   // a third of a turn west: face 2 (centre 180) faces the viewer
    Surface b(makePreview(faces.face, view, 200, 200));
    view.yaw_deg = -60 + 120;   // a third east: face 1
    Surface c(makePreview(faces.face, view, 200, 200));
    EXPECT_EQ(testutil::rgbAt(a.s, 100, 100), colourOf(0, CENTRE));
    EXPECT_EQ(testutil::rgbAt(b.s, 100, 100), colourOf(2, CENTRE));
    EXPECT_EQ(testutil::rgbAt(c.s, 100, 100), colourOf(1, CENTRE));
}

// Seen from between faces, both show, lit differently so the solid reads as one; fold lines darken the edge.
TEST(Preview, ShadingAndFoldLines)
{
    Faces faces(60, 0, 52, 60, 52);
    // All four faces a single colour: any variation comes from shading and lines.
    for (auto* s : faces.surface) SDL_FillRect(s, nullptr, 0x00C0C0C0);
    PreviewView view;
    view.yaw_deg = 0;   // looking at the edge from the top vertex down to the front vertex (faces 0 and 1)
    view.pitch_deg = 0;
    Surface lit(makePreview(faces.face, view, 200, 200));
    view.shading = false;
    view.fold_lines = false;
    Surface flat(makePreview(faces.face, view, 200, 200));
    // Left of the edge face 0, right of it face 1: both the faces' colour when flat.
    EXPECT_EQ(testutil::rgbAt(flat.s, 80, 110), 0x00C0C0C0u);
    EXPECT_EQ(testutil::rgbAt(flat.s, 120, 110), 0x00C0C0C0u);
    EXPECT_EQ(testutil::rgbAt(flat.s, 100, 110), 0x00C0C0C0u);
    // Lit: never brighter than the picture, and the two faces differ (the light comes from the upper left).
    const std::uint32_t left = testutil::rgbAt(lit.s, 80, 110), right = testutil::rgbAt(lit.s, 120, 110);
    EXPECT_NE(left, right);
    EXPECT_GT(left & 0xFF, right & 0xFF);
    EXPECT_LE(left & 0xFF, 0xC0u);
    // The fold between them is darker than either side.
    EXPECT_LT(testutil::rgbAt(lit.s, 100, 110) & 0xFF, right & 0xFF);
}

// The engine's own faces, filled exactly from a map that is smooth all over the sphere (the colour is the
// direction's x, y, z), fold into a solid with no seam: wherever two neighbouring pixels of the view both
// lie well inside the silhouette, their colours are close, across every fold and from every side.
TEST(Preview, EngineFacesFoldWithoutSeams)
{
    // Tall enough that the ring of pixels round each pole, where the map's last row stands for a whole
    // cap, changes by a few levels only.
    const int mw = 2000, mh = 1000;
    Surface map(testutil::makeImage(mw, mh, [](int c, int r) {
        const double lon = -3.141592654 + 2 * 3.141592654 * (c + 0.5) / mw, sinlat = 1 - 2.0 * (r + 0.5) / mh;
        const double coslat = std::sqrt(1 - sinlat * sinlat);
        auto level = [](double v) { return std::uint32_t(std::lround(128 + 100 * v)); };
        return level(coslat * std::cos(lon)) << 16 | level(coslat * std::sin(lon)) << 8 | level(sinlat);
    }));
    const int W = 150, H = 130;
    SDL_Surface* face[4];
    std::vector<FaceFillJob> jobs;
    for (unsigned int f = 0; f < 4; ++f) {
        face[f] = testutil::makeImage(W, H, [](int, int) { return 0x00FFFFFFu; });
        FaceRaster where;
        where.origin_y = H;
        where.edge = W;
        jobs.push_back(FaceFillJob{f, withRaster(where, face[f])});
    }
    ASSERT_TRUE(exactFillFaces(map.s, MapLayout::EqualArea, jobs, ExactFillOptions()));
    FaceRaster faces[4];
    for (unsigned int f = 0; f < 4; ++f) faces[f] = faceRasterOfEngine(face[f]);

    const int side = 200;
    for (double pitch : {-60.0, 0.0, 35.0, 80.0})
        for (double yaw = -180; yaw < 180; yaw += 45) {
            SCOPED_TRACE("yaw " + std::to_string(yaw) + " pitch " + std::to_string(pitch));
            PreviewView view;
            view.yaw_deg = yaw;
            view.pitch_deg = pitch;
            view.shading = false;
            view.fold_lines = false;
            Surface out(makePreview(faces, view, side, side));
            ASSERT_NE(out.s, nullptr);
            auto inside = [&](int x, int y) {   // no background within two pixels
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        if (testutil::rgbAt(out.s, x + dx, y + dy) == BACKGROUND) return false;
                return true;
            };
            // A face seen at a grazing angle changes fast from pixel to pixel, but evenly: a seam is a step
            // between two pixels well beyond the steps on either side of it.
            auto step = [&](int x, int y, int shift) {
                return std::abs(int((testutil::rgbAt(out.s, x + 1, y) >> shift) & 0xFF) -
                                int((testutil::rgbAt(out.s, x, y) >> shift) & 0xFF));
            };
            int pairs = 0, seams = 0;
            for (int y = 2; y < side - 2; ++y)
                for (int x = 3; x < side - 4; ++x) {
                    if (!inside(x - 1, y) || !inside(x + 2, y)) continue;
                    ++pairs;
                    for (int shift = 0; shift <= 16; shift += 8)
                        if (step(x, y, shift) > 12 + 2 * std::max(step(x - 1, y, shift), step(x + 1, y, shift))) {
                            ++seams;
                            ADD_FAILURE() << "a step at " << x << "," << y;
                        }
                    if (seams > 5) return;
                }
            EXPECT_GT(pairs, 5000);
        }
    for (auto* s : face) SDL_FreeSurface(s);
}

// A face finer than the output is averaged over each output pixel (no shimmering sample of one raster
// pixel in several); a coarser one shows its pixels as they are, block cells included.
TEST(Preview, FineFacesAreAveragedCoarseOnesShownAsTheyAre)
{
    struct Case {
        int edge, side;
        bool grey;
    };
    for (const Case& c : {Case{300, 150, true}, Case{30, 300, false}}) {
        SCOPED_TRACE(c.edge);
        const int h = static_cast<int>(std::lround(c.edge * SQRT3 / 2));
        SDL_Surface* checker[4];
        FaceRaster faces[4];
        for (unsigned int f = 0; f < 4; ++f) {
            checker[f] = testutil::makeImage(c.edge, h, [](int x, int y) { return (x + y) % 2 ? 0x00FFFFFFu : 0u; });
            faces[f] = faceRasterOfEngine(checker[f]);
        }
        PreviewView view;
        view.yaw_deg = -60;
        view.pitch_deg = FACE_PITCH;
        Surface out(makePreview(faces, view, c.side, c.side));
        ASSERT_NE(out.s, nullptr);
        int pure = 0, total = 0;
        for (int y = c.side / 2 - 10; y < c.side / 2 + 10; ++y)
            for (int x = c.side / 2 - 10; x < c.side / 2 + 10; ++x) {
                const std::uint32_t v = testutil::rgbAt(out.s, x, y);
                pure += v == 0 || v == 0x00FFFFFF;
                ++total;
            }
        if (c.grey)
            EXPECT_EQ(pure, 0);
        else
            EXPECT_EQ(pure, total);
        for (auto* s : checker) SDL_FreeSurface(s);
    }
}

TEST(Preview, RefusesUnusableArgumentsAndLeavesTheImageAlone)
{
    Faces faces(60, 0, 52, 60, 52);
    SDL_Surface* rgb24 = SDL_CreateRGBSurface(SDL_SWSURFACE, 60, 52, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_Surface* bgr = SDL_CreateRGBSurface(SDL_SWSURFACE, 60, 52, 32, 0xFF, 0xFF00, 0xFF0000, 0);
    struct Case {
        const char* name;
        unsigned int face;
        SDL_Surface* raster;
        double edge, yaw;
    };
    const Case cases[] = {
        {"no raster", 1, nullptr, 60, 0},     {"24 bits", 2, rgb24, 60, 0},    {"blue first", 3, bgr, 60, 0},
        {"zero edge", 0, faces.surface[0], 0, 0}, {"negative edge", 0, faces.surface[0], -5, 0},
        {"edge NaN", 0, faces.surface[0], NAN, 0}, {"yaw NaN", 0, faces.surface[0], 60, NAN},
        {"yaw infinite", 0, faces.surface[0], 60, INFINITY},
    };
    Surface out(testutil::makeImage(40, 30, [](int, int) { return 0x00123456u; }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaceRaster f[4] = {faces.face[0], faces.face[1], faces.face[2], faces.face[3]};
        f[c.face].raster = c.raster;
        f[c.face].edge = c.edge;
        PreviewView view;
        view.yaw_deg = c.yaw;
        EXPECT_FALSE(renderPreview(f, view, out.s));
        EXPECT_EQ(makePreview(f, view, 40, 30), nullptr);
        EXPECT_EQ(testutil::rgbAt(out.s, 20, 15), 0x00123456u);
    }
    EXPECT_FALSE(renderPreview(faces.face, PreviewView(), nullptr));
    EXPECT_FALSE(renderPreview(faces.face, PreviewView(), rgb24));
    EXPECT_FALSE(renderPreview(nullptr, PreviewView(), out.s));
    for (int s : {0, -1, 16384}) {
        EXPECT_EQ(makePreview(faces.face, PreviewView(), s, 10), nullptr) << s;
        EXPECT_EQ(makePreview(faces.face, PreviewView(), 10, s), nullptr) << s;
    }
    SDL_FreeSurface(rgb24);
    SDL_FreeSurface(bgr);
}

// Tiny and lopsided outputs still draw, the solid centred on the shorter side.
TEST(Preview, AnyOutputSize)
{
    Faces faces(60, 0, 52, 60, 52);
    PreviewView view;
    view.yaw_deg = -60;
    view.pitch_deg = FACE_PITCH;
    Surface one(makePreview(faces.face, view, 1, 1));   // the whole face in one pixel: a mean of it
    ASSERT_NE(one.s, nullptr);
    EXPECT_NE(testutil::rgbAt(one.s, 0, 0), BACKGROUND);
    Surface wide(makePreview(faces.face, view, 400, 100));
    ASSERT_NE(wide.s, nullptr);
    EXPECT_EQ(testutil::rgbAt(wide.s, 200, 50), colourOf(0, CENTRE));
    // Edge k = pixelsPerEdge(100): the base's ends at 200 -+ k / 2; outside them only background.
    const double k = pixelsPerEdge(100);
    EXPECT_EQ(testutil::rgbAt(wide.s, int(200 - k / 2 - 3), int(50 + SQRT3 / 6 * k - 1)), BACKGROUND);
    EXPECT_NE(testutil::rgbAt(wide.s, int(200 - k / 2 + 4), int(50 + SQRT3 / 6 * k - 1)), BACKGROUND);
    EXPECT_EQ(testutil::rgbAt(wide.s, 10, 50), BACKGROUND);
}

// The box of the pixels that are not background: x0, y0 inclusive, x1, y1 exclusive.
struct Box {
    int x0, y0, x1, y1;
};
Box drawnBox(SDL_Surface* s)
{
    Box b{s->w, s->h, 0, 0};
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            if (testutil::rgbAt(s, x, y) != BACKGROUND) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x + 1);
                b.y1 = std::max(b.y1, y + 1);
            }
    return b;
}

// Fitted to its outline, the solid fills 0.9 of the image's width or height, whichever it meets first,
// centred, from any side; unfitted, its size does not change with the view.
TEST(Preview, FittedOutlineFillsTheImage)
{
    Faces faces(60, 0, 52, 60, 52);
    PreviewView view;
    view.fit_outline = true;
    // Face 0 straight on: the outline is that face, an equilateral triangle (the far corner lies behind its
    // centre). In 400 x 100 its height meets 0.9 of 100: 90 pixels, an edge of 90 / (sqrt(3) / 2).
    view.yaw_deg = -60;
    view.pitch_deg = FACE_PITCH;
    {
        Surface wide(makePreview(faces.face, view, 400, 100));
        ASSERT_NE(wide.s, nullptr);
        const Box b = drawnBox(wide.s);
        const double edge = 90 / (SQRT3 / 2);
        EXPECT_NEAR(b.y0, 5, 1.5);
        EXPECT_NEAR(b.y1, 95, 1.5);
        EXPECT_NEAR(b.x0, 200 - edge / 2, 1.5);
        EXPECT_NEAR(b.x1, 200 + edge / 2, 1.5);
    }
    struct Case {
        int w, h;
        double yaw, pitch;
    };
    const Case cases[] = {{540, 202, -20, 25}, {540, 202, 100, -40}, {120, 300, 45, 80}, {300, 300, -150, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " from " + std::to_string(c.yaw) + ", " +
                     std::to_string(c.pitch));
        view.yaw_deg = c.yaw;
        view.pitch_deg = c.pitch;
        view.fit_outline = true;
        Surface fitted(makePreview(faces.face, view, c.w, c.h));
        ASSERT_NE(fitted.s, nullptr);
        const Box b = drawnBox(fitted.s);
        const double share = std::max(double(b.x1 - b.x0) / c.w, double(b.y1 - b.y0) / c.h);
        EXPECT_NEAR(share, 0.9, 4.0 / std::min(c.w, c.h));   // the fold lines' and edges' pixels
        EXPECT_NEAR((b.x0 + b.x1) / 2.0, c.w / 2.0, 1.5);
        EXPECT_NEAR((b.y0 + b.y1) / 2.0, c.h / 2.0, 1.5);
        // The sphere's rule leaves the solid smaller whenever the outline is not as wide as the sphere.
        view.fit_outline = false;
        Surface sphere(makePreview(faces.face, view, c.w, c.h));
        ASSERT_NE(sphere.s, nullptr);
        const Box s = drawnBox(sphere.s);
        EXPECT_LE(s.x1 - s.x0, b.x1 - b.x0 + 1);
        EXPECT_LE(s.y1 - s.y0, b.y1 - b.y0 + 1);
    }
}

// The engine's face images: origin (0, H), edge W.
TEST(Preview, EngineFaceImages)
{
    Surface face(testutil::makeImage(300, 260, [](int, int) { return 0u; }));
    const FaceRaster f = faceRasterOfEngine(face.s);
    EXPECT_EQ(f.raster, face.s);
    EXPECT_EQ(f.origin_x, 0.0);
    EXPECT_EQ(f.origin_y, 260.0);
    EXPECT_EQ(f.edge, 300.0);
    EXPECT_EQ(faceRasterOfEngine(nullptr).raster, nullptr);
}

}  // namespace
