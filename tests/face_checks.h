// Oracles for the face projections' tests, none calling the projections' own inner code: small vector sums,
// sphere areas, Tissot's indicatrix from central differences of toSphere, the solids under test.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "faceprojection.h"
#include "solidshapes.h"

namespace facechecks {

inline double dot(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Point3 sub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Point3 cross(Point3 a, Point3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double norm(Point3 a) { return std::sqrt(dot(a, a)); }
inline double angleBetween(Point3 a, Point3 b) { return std::atan2(norm(cross(a, b)), dot(a, b)); }

// Every regular solid: the list's (the chain's tetrahedron first), the shapes, an octahedron made here.
inline std::vector<const Solid*> allSolids()
{
    static const Solid octahedron =
        regularSolidShape("octahedron", {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}});
    static const Solid tetrahedron_shape = regularSolidShape(
        "tetrahedron", {{0, 0, 1}, {std::sqrt(8.0) / 3, 0, -1.0 / 3}, {-std::sqrt(2.0) / 3, std::sqrt(6.0) / 3, -1.0 / 3},
                        {-std::sqrt(2.0) / 3, -std::sqrt(6.0) / 3, -1.0 / 3}});
    return {&tetrahedron(), &tetrahedron_shape, &octahedron, &cubeShape(), &icosahedronShape(), &dodecahedronShape()};
}

// The chain's tetrahedron carries its recorded constants, regular to about 5e-10; the others to rounding.
inline double solidTolerance(const Solid& s) { return &s == &tetrahedron() ? 2e-9 : 1e-12; }

// A reproducible stream of numbers in [0, 1).
struct Lcg {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    double next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / 9007199254740992.0;
    }
};

// A point of the face polygon: a random point of one of its n triangles centre / corner k / corner k + 1.
inline Point2 randomFacePoint(int corners, Lcg& r)
{
    const int k = static_cast<int>(r.next() * corners) % corners;
    double a = r.next(), b = r.next();
    if (a + b > 1) {
        a = 1 - a;
        b = 1 - b;
    }
    Point2 m{0, 0};
    for (int i = 0; i < corners; ++i) {
        const Point2 c = faceFrameCorner(corners, i);
        m = {m.x + c.x / corners, m.y + c.y / corners};
    }
    const Point2 p = faceFrameCorner(corners, k), q = faceFrameCorner(corners, k + 1);
    return {m.x + a * (p.x - m.x) + b * (q.x - m.x), m.y + a * (p.y - m.y) + b * (q.y - m.y)};
}

// Distance from p to the lines from the polygon's middle through its corners and edge middles.
inline double distanceToSpokes(int corners, Point2 p)
{
    Point2 m{0, 0};
    for (int i = 0; i < corners; ++i) {
        const Point2 c = faceFrameCorner(corners, i);
        m = {m.x + c.x / corners, m.y + c.y / corners};
    }
    double best = HUGE_VAL;
    for (int i = 0; i < corners; ++i) {
        const Point2 c = faceFrameCorner(corners, i), e = faceFrameCorner(corners, i + 1);
        for (Point2 t : {c, Point2{(c.x + e.x) / 2, (c.y + e.y) / 2}}) {
            const double dx = t.x - m.x, dy = t.y - m.y, l = std::hypot(dx, dy);
            best = std::min(best, std::abs(dx * (p.y - m.y) - dy * (p.x - m.x)) / l);
        }
    }
    return best;
}

struct Indicatrix {
    double area;    // face area per sphere area
    double angle;   // Tissot's 2 omega, radians
};

// Tissot's indicatrix from central differences of toSphere with step h (the stencil must not cross a kink).
inline Indicatrix indicatrix(const Solid& s, const FaceProjection& fp, int f, Point2 p, double h = 1e-5)
{
    const Point3 xp = fp.toSphere(s, f, {p.x + h, p.y}), xm = fp.toSphere(s, f, {p.x - h, p.y});
    const Point3 yp = fp.toSphere(s, f, {p.x, p.y + h}), ym = fp.toSphere(s, f, {p.x, p.y - h});
    const Point3 dx = sub(xp, xm), dy = sub(yp, ym);
    const double k = 1 / (2 * h);
    const Point3 jx{dx.x * k, dx.y * k, dx.z * k}, jy{dy.x * k, dy.y * k, dy.z * k};
    const double a = dot(jx, jx), b = dot(jx, jy), c = dot(jy, jy);
    const double mean = (a + c) / 2, diff = std::sqrt((a - c) * (a - c) / 4 + b * b);
    const double s1 = std::sqrt(mean + diff), s2 = std::sqrt(mean - diff);   // sphere length per face length
    return {1 / (s1 * s2), 2 * std::asin((s1 - s2) / (s1 + s2))};
}

// Where two faces share an edge: the point at t along face f's edge k, in f's frame and in g's (from g's own
// corners for the same two vertices).
struct EdgePoint {
    int f, g;
    Point2 in_f, in_g;
};
inline std::vector<EdgePoint> edgePoints(const Solid& s, int per_edge)
{
    std::vector<EdgePoint> out;
    const int n = s.corners();
    for (int f = 0; f < s.faceCount(); ++f)
        for (int k = 0; k < n; ++k) {
            const int a = s.faces[f].vertices[k], b = s.faces[f].vertices[(k + 1) % n];
            for (int g = 0; g < s.faceCount(); ++g) {
                if (g == f) continue;
                int ja = -1, jb = -1;
                for (int j = 0; j < n; ++j) {
                    if (s.faces[g].vertices[j] == a) ja = j;
                    if (s.faces[g].vertices[j] == b) jb = j;
                }
                if (ja < 0 || jb < 0) continue;
                for (int i = 0; i <= per_edge; ++i) {
                    const double t = static_cast<double>(i) / per_edge;
                    const Point2 fa = faceFrameCorner(n, k), fb = faceFrameCorner(n, k + 1);
                    const Point2 ga = faceFrameCorner(n, ja), gb = faceFrameCorner(n, jb);
                    out.push_back({f, g, {fa.x + t * (fb.x - fa.x), fa.y + t * (fb.y - fa.y)},
                                   {ga.x + t * (gb.x - ga.x), ga.y + t * (gb.y - ga.y)}});
                }
            }
        }
    return out;
}

}  // namespace facechecks
