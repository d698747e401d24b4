// Tests of the folded-globe preview against hand geometry of the solid and tiny face images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "preview.h"
#include "testutil.h"

namespace {

const double SQRT3 = std::sqrt(3.0);
const std::uint32_t BACKGROUND = 0x00E8E8E8;   // PreviewView's default
const std::uint32_t OUTSIDE = 0x00FF00FF;      // face rasters outside their triangle: never to be seen

enum Region { CENTRE, CORNER0, CORNER1, APEX, BODY, REGIONS };

// A colour per face and region, all far apart.
std::uint32_t colourOf(unsigned int face, int region)
{
    static const std::uint32_t table[4][REGIONS] = {
        {0x00C00000, 0x00002000, 0x00000090, 0x00E0E000, 0x00602020},
        {0x0000C000, 0x00400040, 0x0000E0E0, 0x00804000, 0x00206020},
        {0x000000C0, 0x00E08000, 0x00808080, 0x00004080, 0x00202060},
        {0x00FFFFFF, 0x00A00060, 0x00006000, 0x00A0A0FF, 0x00000000},
    };
    return table[face][region];
}

// A face raster as the engine paints one: pixel (c, r) shows the reference point
// ((c + 0.5 - ox) / edge, (oy - r - 0.5) / edge), base along row oy, apex up.
SDL_Surface* makeFace(unsigned int face, int edge, double ox, double oy, int w, int h)
{
    return testutil::makeImage(w, h, [=](int c, int r) {
        const double x = (c + 0.5 - ox) / edge, y = (oy - r - 0.5) / edge;
        if (y < 0 || x < y / SQRT3 || x > 1 - y / SQRT3) return OUTSIDE;
        const double corner[4][2] = {{0.5, SQRT3 / 6}, {0, 0}, {1, 0}, {0.5, SQRT3 / 2}};
        if (std::hypot(x - corner[0][0], y - corner[0][1]) < 0.15) return colourOf(face, CENTRE);
        for (int k = 1; k < 4; ++k)
            if (std::hypot(x - corner[k][0], y - corner[k][1]) < 0.45) return colourOf(face, k);
        return colourOf(face, BODY);
    });
}

// Four face images with the triangle at (ox, oy) of edge `edge` in w x h rasters.
struct Faces {
    Faces(int edge, double ox, double oy, int w, int h)
    {
        for (unsigned int f = 0; f < 4; ++f) {
            surface[f] = makeFace(f, edge, ox, oy, w, h);
            face[f] = PreviewFace{surface[f], ox, oy, double(edge)};
        }
    }
    ~Faces()
    {
        for (auto* s : surface) SDL_FreeSurface(s);
    }
    SDL_Surface* surface[4] = {};
    PreviewFace face[4];
};

struct Surface {
    explicit Surface(SDL_Surface* s) : s(s) {}
    ~Surface() { SDL_FreeSurface(s); }
    SDL_Surface* s;
};

// The solid's circumscribed sphere spans 0.9 of the side, radius sqrt(6)/4 edges: pixels per edge.
double pixelsPerEdge(int side) { return 0.9 * side / (2 * std::sqrt(6.0) / 4); }

const double FACE_PITCH = std::asin(1.0 / 3.0) * 180 / 3.141592653589793;   // a side face's normal, 19.47 deg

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
struct Layout {
    const char* name;
    int edge;
    double ox, oy;
    int w, h;
};
const Layout kLayouts[] = {{"engine", 60, 0, 52, 60, 52}, {"page", 48, 6.5, 50, 62, 57}, {"large", 900, 0, 779, 900, 779}};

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
            // Nothing of another face, nor of a raster's outside, shows.
            std::set<std::uint32_t> others;
            for (unsigned int f = 0; f < 4; ++f)
                for (int r = 0; r < REGIONS; ++r)
                    if (f != v.face) others.insert(colourOf(f, r));
            for (int r = 0; r < REGIONS; ++r) others.erase(colourOf(v.face, r));
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x) {
                    const std::uint32_t c = testutil::rgbAt(out.s, x, y);
                    ASSERT_NE(c, OUTSIDE) << x << "," << y;
                    ASSERT_EQ(others.count(c), 0u) << x << "," << y;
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
        PreviewFace f[4] = {faces.face[0], faces.face[1], faces.face[2], faces.face[3]};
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
    view.fold_lines = false;   // at one pixel the whole face lies within a line's width of its edges
    Surface one(makePreview(faces.face, view, 1, 1));
    ASSERT_NE(one.s, nullptr);
    EXPECT_EQ(testutil::rgbAt(one.s, 0, 0), colourOf(0, CENTRE));
    Surface wide(makePreview(faces.face, view, 400, 100));
    ASSERT_NE(wide.s, nullptr);
    EXPECT_EQ(testutil::rgbAt(wide.s, 200, 50), colourOf(0, CENTRE));
    // Edge k = pixelsPerEdge(100): the base's ends at 200 -+ k / 2; outside them only background.
    const double k = pixelsPerEdge(100);
    EXPECT_EQ(testutil::rgbAt(wide.s, int(200 - k / 2 - 3), int(50 + SQRT3 / 6 * k - 1)), BACKGROUND);
    EXPECT_NE(testutil::rgbAt(wide.s, int(200 - k / 2 + 4), int(50 + SQRT3 / 6 * k - 1)), BACKGROUND);
    EXPECT_EQ(testutil::rgbAt(wide.s, 10, 50), BACKGROUND);
}

// The engine's face images: origin (0, H), edge W.
TEST(Preview, EngineFaceImages)
{
    Surface face(testutil::makeImage(300, 260, [](int, int) { return 0u; }));
    const PreviewFace f = previewFaceOfEngine(face.s);
    EXPECT_EQ(f.raster, face.s);
    EXPECT_EQ(f.origin_x, 0.0);
    EXPECT_EQ(f.origin_y, 260.0);
    EXPECT_EQ(f.edge, 300.0);
    EXPECT_EQ(previewFaceOfEngine(nullptr).raster, nullptr);
}

}  // namespace
