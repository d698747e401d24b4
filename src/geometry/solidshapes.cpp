// Faces of a convex regular solid found from its vertices.
#include "solidshapes.h"

#include <algorithm>
#include <cmath>

namespace {

Point3 sub(Point3 a, Point3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(Point3 a, Point3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point3 cross(Point3 a, Point3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

}  // namespace

Solid regularSolidShape(const char* name, const std::vector<Point3>& vertices)
{
    Solid s;
    s.name = name;
    s.vertices = vertices;
    const int n = static_cast<int>(vertices.size());
    double edge = HUGE_VAL;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            const Point3 d = sub(vertices[static_cast<std::size_t>(a)], vertices[static_cast<std::size_t>(b)]);
            edge = std::min(edge, std::sqrt(dot(d, d)));
        }
    auto adjacent = [&](int a, int b) {
        const Point3 d = sub(vertices[static_cast<std::size_t>(a)], vertices[static_cast<std::size_t>(b)]);
        return a != b && std::sqrt(dot(d, d)) < edge * (1 + 1e-9);
    };
    // Walk each edge a -> b with the face on its left seen from outside: the next corner c is the neighbour of
    // b whose plane through a, b, c has every vertex behind it.
    std::vector<std::vector<int>> faces;
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            if (!adjacent(a, b)) continue;
            std::vector<int> loop = {a, b};
            while (loop.size() <= static_cast<std::size_t>(n)) {
                const int p = loop[loop.size() - 2], q = loop.back();
                int next = -1;
                for (int c = 0; c < n && next < 0; ++c) {
                    if (c == p || !adjacent(q, c)) continue;
                    const Point3& vp = vertices[static_cast<std::size_t>(p)];
                    const Point3 normal = cross(sub(vertices[static_cast<std::size_t>(q)], vp),
                                                sub(vertices[static_cast<std::size_t>(c)], vp));
                    bool outer = dot(normal, vp) > 0;
                    for (int x = 0; x < n && outer; ++x)
                        outer = dot(normal, sub(vertices[static_cast<std::size_t>(x)], vp)) < 1e-9;
                    if (outer) next = c;
                }
                if (next < 0 || next == loop[0]) break;
                loop.push_back(next);
            }
            // Each face is found once from each of its edges: keep the walk that starts at its lowest vertex.
            if (*std::min_element(loop.begin(), loop.end()) == a && loop[0] == a) {
                bool seen = false;
                for (const std::vector<int>& f : faces) seen = seen || f == loop;
                if (!seen) faces.push_back(loop);
            }
        }
    for (const std::vector<int>& f : faces) s.faces.push_back({f});
    return s;
}

Solid clockwiseFaces(const Solid& shape, const char* name)
{
    Solid s;
    s.name = name;
    s.vertices = shape.vertices;
    for (const SolidFace& f : shape.faces) {
        SolidFace r;
        r.vertices.push_back(f.vertices[0]);
        r.vertices.insert(r.vertices.end(), f.vertices.rbegin(), f.vertices.rend() - 1);
        s.faces.push_back(r);
    }
    return s;
}

Point3 unitAt(double lat_deg, double lon_deg)
{
    const double la = lat_deg * M_PI / 180, lo = lon_deg * M_PI / 180;
    return {std::cos(la) * std::cos(lo), -std::cos(la) * std::sin(lo), std::sin(la)};
}
