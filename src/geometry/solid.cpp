// The list of solids, and the face-frame and net geometry every solid shares.
#include "solid.h"

#include <algorithm>
#include <cmath>

const std::vector<const Solid*>& solids()
{
    static const std::vector<const Solid*> list = {&tetrahedron()};
    return list;
}

const Solid* findSolid(const std::string& name)
{
    for (const Solid* s : solids())
        if (name == s->name) return s;
    return nullptr;
}

std::string solidNames()
{
    std::string names;
    for (const Solid* s : solids()) names += (names.empty() ? "" : ", ") + std::string(s->name);
    return names;
}

Point2 faceFrameCorner(int corners, int k)
{
    k %= corners;
    if (corners == 3) {
        const Point2 c[3] = {{0, 0}, {1, 0}, {0.5, std::sqrt(3.0) / 2}};
        return c[k];
    }
    if (corners == 4) {
        const Point2 c[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        return c[k];
    }
    // A regular polygon walked edge by edge, each edge turned by the exterior angle 2 pi / n.
    Point2 p{0, 0};
    for (int j = 0; j < k; ++j) {
        const double a = 2 * M_PI * j / corners;
        p.x += std::cos(a);
        p.y += std::sin(a);
    }
    return p;
}

bool inFacePolygon(int corners, Point2 p, double grow)
{
    // Inside every edge's half-plane (the polygon is convex and counter-clockwise), each moved out by grow.
    for (int k = 0; k < corners; ++k) {
        const Point2 a = faceFrameCorner(corners, k), b = faceFrameCorner(corners, k + 1);
        const double ex = b.x - a.x, ey = b.y - a.y;   // unit length
        if (ex * (p.y - a.y) - ey * (p.x - a.x) < -grow) return false;
    }
    return true;
}

namespace {

// cos and sin of a turn in degrees, exact at multiples of 30 degrees so that nets on the triangle lattice
// keep their corners exactly on it.
void cosSin(double deg, double* c, double* s)
{
    const double r = std::fmod(deg, 360.0) + (deg < 0 ? 360.0 : 0.0);
    const double k = r / 30.0;
    if (k == std::floor(k)) {
        const double h = std::sqrt(3.0) / 2;
        const double cs[12] = {1, h, 0.5, 0, -0.5, -h, -1, -h, -0.5, 0, 0.5, h};
        const int i = static_cast<int>(k) % 12;
        *c = cs[i];
        *s = cs[(i + 9) % 12];
        return;
    }
    *c = std::cos(deg * M_PI / 180.0);
    *s = std::sin(deg * M_PI / 180.0);
}

}  // namespace

Point2 netPoint(const Solid& s, int f, Point2 p)
{
    const SolidNetFace& nf = s.net.faces[static_cast<std::size_t>(f)];
    double c, sn;
    cosSin(nf.turn_deg, &c, &sn);
    const double u = p.x, v = -p.y;   // upright on the page, relative to corner 0
    return {nf.place.x + u * c - v * sn, nf.place.y + u * sn + v * c};
}

Point2 netCorner(const Solid& s, int f, int k) { return netPoint(s, f, faceFrameCorner(s.corners(), k)); }

std::pair<int, int> solidEdge(const Solid& s, int f, int k)
{
    const std::vector<int>& v = s.faces[static_cast<std::size_t>(f)].vertices;
    const int a = v[static_cast<std::size_t>(k) % v.size()], b = v[(static_cast<std::size_t>(k) + 1) % v.size()];
    return {std::min(a, b), std::max(a, b)};
}
