// Snyder's equal-area faces: published constants and points, the constant area scale, round trips, seams.
#include <gtest/gtest.h>

#include <cmath>

#include "equalareafaces.h"
#include "face_checks.h"
#include "facecentre.h"

using namespace facechecks;

class EveryEqualAreaSolid : public ::testing::TestWithParam<const Solid*> {};

// Snyder (1992) Table 1 for the icosahedron, as carried by PROJ's isea: g = 37.37736814 degrees, G = 36
// degrees, R' = 0.91038328153090290025 R.
TEST(EqualAreaFaces, IcosahedronConstantsAreSnyders)
{
    const Solid& s = icosahedronShape();
    EXPECT_NEAR(centredFace(s, 0).corner_arc * 180 / M_PI, 37.37736814, 1e-8);
    EXPECT_NEAR(snyderPlaneRadius(s), 0.91038328153090290025, 5e-11);   // g's 8 decimals
    // The faces' whole area is the sphere's of radius 1 / sqrt(scale): 5 sqrt(3) edge^2 = 4 pi R^2.
    EXPECT_NEAR(equalAreaScale(s), 5 * std::sqrt(3.0) / (4 * M_PI), 1e-15);
}

// Points of PROJ 9.1's isea (+orient=pole +R=1) on its triangle 1 (centre at longitude -144, latitude
// 52.6226318593503 degrees; its vertex the north pole), as offsets from the triangle's centre in units of R,
// for points at an arc from the centre and a bearing from the vertex. Ours in edges, turned to the same
// vertex direction; the sense of turning is each frame's own, so bearings compare as they are. 1e-9 R.
TEST(EqualAreaFaces, MatchesProjIseaOnAFace)
{
    struct Case {
        double arc_deg, bearing_deg, dx, dy;
    };
    const Case cases[] = {
        {5, 10, 0.013999785610, 0.090277016376},      {20, 25, 0.136894517622, 0.320877524892},
        {15, 100, 0.259978528473, -0.054262403903},   {10, 170, 0.031599716575, -0.164762412768},
        {30, 0, 0.0, 0.561755835916},                 {18, 60, 0.259670681596, 0.149920937940},
        {25, -100, -0.431098551028, -0.089978367993}, {12, -150, -0.109641508735, -0.176271783516},
        {36, -1.5, -0.014908982654, 0.666520884572},
    };
    const Solid& s = icosahedronShape();
    const CentredFace c = centredFace(s, 0);
    const double edge_in_r = 1 / std::sqrt(equalAreaScale(s));
    for (const Case& k : cases) {
        // The direction at that arc and bearing, built from the face's centre and its corner-0 vertex.
        const Point3 v0 = s.vertices[s.faces[0].vertices[0]];
        const Point3 side = cross(c.centre, v0);
        const Point3 u = {v0.x - c.centre.x * dot(v0, c.centre), v0.y - c.centre.y * dot(v0, c.centre),
                          v0.z - c.centre.z * dot(v0, c.centre)};
        const double lu = norm(u), ls = norm(side) * (dot(side, s.vertices[s.faces[0].vertices[1]]) > 0 ? 1 : -1);
        const double a = k.arc_deg * M_PI / 180, b = k.bearing_deg * M_PI / 180;
        const Point3 dir = {std::cos(a) * c.centre.x + std::sin(a) * (std::cos(b) * u.x / lu + std::sin(b) * side.x / ls),
                            std::cos(a) * c.centre.y + std::sin(a) * (std::cos(b) * u.y / lu + std::sin(b) * side.y / ls),
                            std::cos(a) * c.centre.z + std::sin(a) * (std::cos(b) * u.z / lu + std::sin(b) * side.z / ls)};
        Point2 p;
        ASSERT_TRUE(equalArea().toFace(s, 0, dir, p));
        // PROJ's bearing runs clockwise from its vertex image (+y), ours counter-clockwise from corner 0.
        const double mx = 0.5, my = std::sqrt(3.0) / 6, c0 = std::atan2(-my, -mx);
        const double rho = std::hypot(p.x - mx, p.y - my) * edge_in_r, turn = std::atan2(p.y - my, p.x - mx) - c0;
        EXPECT_NEAR(rho * std::sin(turn), k.dx, 1e-9) << k.arc_deg << " " << k.bearing_deg;
        EXPECT_NEAR(rho * std::cos(turn), k.dy, 1e-9) << k.arc_deg << " " << k.bearing_deg;
    }
}

// The defining property: the area scale (central differences of toSphere, away from the 2n pieces' seams)
// is the same everywhere, and is the faces' area over the sphere's.
TEST_P(EveryEqualAreaSolid, AreaScaleIsConstant)
{
    const Solid& s = *GetParam();
    const double k = equalAreaScale(s);
    Lcg r;
    int measured = 0;
    for (int i = 0; i < 4000; ++i) {
        const int f = static_cast<int>(r.next() * s.faceCount()) % s.faceCount();
        const Point2 p = randomFacePoint(s.corners(), r);
        if (distanceToSpokes(s.corners(), p) < 1e-3 || !inFacePolygon(s.corners(), p, -1e-3)) continue;
        const Indicatrix t = indicatrix(s, equalArea(), f, p);
        ASSERT_NEAR(t.area / k, 1.0, 1e-6) << s.name << " face " << f << " at " << p.x << ", " << p.y;
        ++measured;
    }
    EXPECT_GT(measured, 3000);
}

// Each face shows its share of the sphere, measured without derivatives: the sphere areas of the images of
// a fine triangulation of the face (seams inside) add up to 4 pi / F.
TEST_P(EveryEqualAreaSolid, EachFaceShowsItsShare)
{
    const Solid& s = *GetParam();
    const int n = s.corners(), steps = 200;
    double total = 0;
    Point2 m{0, 0};
    for (int i = 0; i < n; ++i) m = {m.x + faceFrameCorner(n, i).x / n, m.y + faceFrameCorner(n, i).y / n};
    const int f = s.faceCount() - 1;
    for (int k = 0; k < n; ++k) {
        const Point2 a = faceFrameCorner(n, k), b = faceFrameCorner(n, k + 1);
        auto at = [&](int i, int j) {
            const double u = static_cast<double>(i) / steps, v = static_cast<double>(j) / steps;
            return equalArea().toSphere(s, f, {m.x + u * (a.x - m.x) + v * (b.x - m.x), m.y + u * (a.y - m.y) + v * (b.y - m.y)});
        };
        auto area = [](Point3 p, Point3 q, Point3 w) {   // Van Oosterom and Strackee
            return 2 * std::atan2(std::abs(dot(p, cross(sub(q, p), sub(w, p)))), 1 + dot(p, q) + dot(q, w) + dot(w, p));
        };
        for (int i = 0; i < steps; ++i)
            for (int j = 0; i + j < steps; ++j) {
                total += area(at(i, j), at(i + 1, j), at(i, j + 1));
                if (i + j + 1 < steps) total += area(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
            }
    }
    EXPECT_NEAR(total, 4 * M_PI / s.faceCount(), 1e-4 * 4 * M_PI / s.faceCount()) << s.name;
}

TEST_P(EveryEqualAreaSolid, ToFaceUndoesToSphere)
{
    const Solid& s = *GetParam();
    ASSERT_TRUE(equalArea().supports(s));
    Lcg r;
    for (int f = 0; f < s.faceCount(); ++f) {
        std::vector<Point2> points;
        for (int k = 0; k < s.corners(); ++k) points.push_back(faceFrameCorner(s.corners(), k));
        for (int i = 0; i < 50; ++i) points.push_back(randomFacePoint(s.corners(), r));
        for (Point2 p : points) {
            Point2 q;
            ASSERT_TRUE(equalArea().toFace(s, f, equalArea().toSphere(s, f, p), q)) << s.name << " face " << f;
            EXPECT_NEAR(q.x, p.x, solidTolerance(s)) << s.name << " face " << f;
            EXPECT_NEAR(q.y, p.y, solidTolerance(s)) << s.name << " face " << f;
        }
    }
}

// A point of a shared edge shows the same direction from both faces; and just across the edge, the
// neighbour's point comes back from face f unfolded, continuing the face.
TEST_P(EveryEqualAreaSolid, SeamFreeAcrossEveryEdge)
{
    const Solid& s = *GetParam();
    for (const EdgePoint& e : edgePoints(s, 8)) {
        const Point3 a = equalArea().toSphere(s, e.f, e.in_f), b = equalArea().toSphere(s, e.g, e.in_g);
        ASSERT_LT(angleBetween(a, b), solidTolerance(s)) << s.name << " faces " << e.f << ", " << e.g;
        Point2 p;
        ASSERT_TRUE(equalArea().toFace(s, e.f, b, p));
        EXPECT_NEAR(p.x, e.in_f.x, solidTolerance(s));
        EXPECT_NEAR(p.y, e.in_f.y, solidTolerance(s));
    }
}

INSTANTIATE_TEST_SUITE_P(Solids, EveryEqualAreaSolid, ::testing::ValuesIn(allSolids()),
                         [](const ::testing::TestParamInfo<const Solid*>& i) {
                             return std::string(i.param->name) + std::to_string(i.index);
                         });
