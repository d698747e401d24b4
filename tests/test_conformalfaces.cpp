// Lee's conformal tetrahedron: the Schwarz-Christoffel integral against quadrature, shapes kept, round trips,
// seams.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "conformalfaces.h"
#include "face_checks.h"

using namespace facechecks;
using Complex = std::complex<double>;

namespace {

// Composite Simpson's rule of a smooth complex integrand over [0, 1].
template <class F>
Complex simpson(F f, int n = 4000)
{
    Complex sum = f(0.0) + f(1.0);
    for (int i = 1; i < n; ++i) sum += (i % 2 ? 4.0 : 2.0) * f(static_cast<double>(i) / n);
    return sum / (3.0 * n);
}

// w(z) by quadrature of (1 - t^3)^(-1/2): along the segment 0 -> z, or, near the vertex 1, as w(1) minus the
// integral from z to 1 with t = 1 - s v^2 (s = 1 - z), which takes the vertex's square-root singularity out:
// w(1) - z-to-1 = w(1) - 2 sqrt(s) * integral over v of (3 - 3 s v^2 + s^2 v^4)^(-1/2).
Complex quadrature(Complex z)
{
    // w(1) with t = 1 - v^2: 2 * integral over v of (3 - 3 v^2 + v^4)^(-1/2).
    const Complex w1 = simpson([](double v) { return Complex(2 / std::sqrt(3 - 3 * v * v + v * v * v * v)); });
    if (std::abs(z) < 0.8) return simpson([&](double u) { return z / std::sqrt(1.0 - std::pow(u * z, 3)); });
    const Complex s = 1.0 - z;
    return w1 - 2.0 * std::sqrt(s) * simpson([&](double v) { return 1.0 / std::sqrt(3.0 - 3.0 * s * v * v + s * s * v * v * v * v); });
}

}  // namespace

// w(1) = Gamma(1/3) Gamma(1/2) / (3 Gamma(5/6)) = 1.40218210532545..., and w at points over a face's sector
// (centre, edges, near the vertex) against quadrature, 1e-11.
TEST(ConformalFaces, IntegralMatchesQuadrature)
{
    EXPECT_NEAR(leeCornerValue(), 1.4021821053254547, 1e-15);
    EXPECT_NEAR(std::abs(quadrature(1.0) - leeCornerValue()), 0.0, 1e-12);
    const Complex cases[] = {{0.1, 0.05}, {0.5, -0.3}, {0.7, 0.2}, {0.74, 0.1}, {0.76, -0.1}, {0.9, 0.05},
                             {0.99, 0.0}, {0.999, -0.001}, {0.3, 0.5}, {-0.36, 0.62}, {0.95, 0.2}};
    for (Complex z : cases) {
        const Complex w = leeIntegral(z);
        EXPECT_NEAR(std::abs(w - quadrature(z)), 0.0, 1e-11) << z;
        EXPECT_NEAR(std::abs(leeIntegralInverse(w) - z), 0.0, 1e-13) << z;
    }
}

TEST(ConformalFaces, TetrahedronOnly)
{
    const std::vector<const Solid*> all = allSolids();
    for (const Solid* s : all)
        EXPECT_EQ(conformal().supports(*s), std::string(s->name) == "tetrahedron") << s->name;
}

// The defining property: no angular deformation (Tissot from central differences of toSphere) anywhere but
// at the vertices, the stencil also straddling the edges into the neighbouring faces; and the area scale
// does change (it is not the equal-area projection in disguise).
TEST(ConformalFaces, ShapesAreKeptAwayFromTheVertices)
{
    // The chain's tetrahedron is regular to its recorded constants' 5e-10, which show across an edge: a
    // wider stencil there.
    for (const Solid* sp : {allSolids()[0], allSolids()[1]}) {
        const Solid& s = *sp;
        const double h = sp == &tetrahedron() ? 1e-4 : 1e-5;
        Lcg r;
        double worst = 0, amin = HUGE_VAL, amax = 0;
        for (int i = 0; i < 3000; ++i) {
            const int f = i % 4;
            Point2 p = randomFacePoint(3, r);
            if (i % 3 == 0) {   // on an edge, so that the stencil crosses it
                const int k = static_cast<int>(r.next() * 3) % 3;
                const Point2 a = faceFrameCorner(3, k), b = faceFrameCorner(3, k + 1);
                const double t = r.next();
                p = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            }
            bool near_vertex = false;
            for (int k = 0; k < 3; ++k)
                near_vertex = near_vertex || std::hypot(p.x - faceFrameCorner(3, k).x, p.y - faceFrameCorner(3, k).y) < 0.05;
            if (near_vertex) continue;
            const Indicatrix t = indicatrix(s, conformal(), f, p, h);
            worst = std::max(worst, t.angle);
            amin = std::min(amin, t.area);
            amax = std::max(amax, t.area);
        }
        EXPECT_LT(worst, 1e-4) << s.name;
        EXPECT_GT(amax / amin, 5.0) << s.name;
    }
}

// Round the vertex the three faces show the sphere's full turn in half a turn: a small circle round a vertex
// comes out on the faces as a half circle whose radius goes as the square root of the circle's.
TEST(ConformalFaces, AVertexHalvesTheTurn)
{
    const Solid& s = tetrahedron();
    const Point3 v = s.vertices[s.faces[0].vertices[0]];
    double radius[2];
    for (int i = 0; i < 2; ++i) {
        const double arc = i == 0 ? 1e-4 : 1e-6;
        // A direction at that arc from the vertex, towards the face's centre.
        Point3 c{0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const Point3 w = s.vertices[s.faces[0].vertices[k]];
            c = {c.x + w.x, c.y + w.y, c.z + w.z};
        }
        const Point3 t = cross(cross(v, c), v);
        const double lt = norm(t);
        const Point3 d = {std::cos(arc) * v.x + std::sin(arc) * t.x / lt, std::cos(arc) * v.y + std::sin(arc) * t.y / lt,
                          std::cos(arc) * v.z + std::sin(arc) * t.z / lt};
        Point2 p;
        ASSERT_TRUE(conformal().toFace(s, 0, d, p));
        radius[i] = std::hypot(p.x, p.y);   // corner 0 is the origin
    }
    EXPECT_NEAR(radius[0] / radius[1], 10.0, 1e-3);
}

TEST(ConformalFaces, ToFaceUndoesToSphere)
{
    const Solid& s = tetrahedron();
    Lcg r;
    for (int f = 0; f < 4; ++f)
        for (int i = 0; i < 200; ++i) {
            // Inside the face, and beyond its edges on the neighbours unfolded across them (the face and
            // those three make the whole sphere, a triangle of edge 2).
            Point2 p = randomFacePoint(3, r);
            if (i % 2) {
                const int k = i % 3;
                const Point2 a = faceFrameCorner(3, k), b = faceFrameCorner(3, k + 1);
                const double ex = b.x - a.x, ey = b.y - a.y, t = (p.x - a.x) * ex + (p.y - a.y) * ey;
                p = {2 * (a.x + t * ex) - p.x, 2 * (a.y + t * ey) - p.y};
            }
            Point2 q;
            ASSERT_TRUE(conformal().toFace(s, f, conformal().toSphere(s, f, p), q));
            EXPECT_NEAR(q.x, p.x, 1e-9) << f << " " << p.x << ", " << p.y;
            EXPECT_NEAR(q.y, p.y, 1e-9) << f << " " << p.x << ", " << p.y;
        }
}

TEST(ConformalFaces, SeamFreeAcrossEveryEdge)
{
    for (const Solid* sp : allSolids()) {
        const Solid& s = *sp;
        if (!conformal().supports(s)) continue;
        for (const EdgePoint& e : edgePoints(s, 10)) {
            const Point3 a = conformal().toSphere(s, e.f, e.in_f), b = conformal().toSphere(s, e.g, e.in_g);
            // Right at a vertex the map has a square-root point: the solid's last digits show as their root.
            const bool at_vertex = e.in_f.x == faceFrameCorner(3, 0).x || std::hypot(e.in_f.x - 1, e.in_f.y) < 1e-12 ||
                                   std::hypot(e.in_f.x - 0.5, e.in_f.y - std::sqrt(3.0) / 2) < 1e-12;
            EXPECT_LT(angleBetween(a, b), at_vertex ? 1e-8 : solidTolerance(s)) << s.name << " " << e.f << ", " << e.g;
        }
    }
}
