// The icosahedron as a shape: twelve vertices (the poles and two rings of five), twenty triangular faces.
#include <cmath>

#include "solidshapes.h"

namespace {

// A unit vector at latitude and longitude in degrees (longitude negative for y > 0).
Point3 at(double lat_deg, double lon_deg)
{
    const double la = lat_deg * M_PI / 180, lo = lon_deg * M_PI / 180;
    return {std::cos(la) * std::cos(lo), -std::cos(la) * std::sin(lo), std::sin(la)};
}

}  // namespace

const Solid& icosahedronShape()
{
    static const Solid s = [] {
        const double ring = std::atan(0.5) * 180 / M_PI;
        std::vector<Point3> v = {{0, 0, 1}};
        for (int k = 0; k < 5; ++k) v.push_back(at(ring, 72.0 * k));
        for (int k = 0; k < 5; ++k) v.push_back(at(-ring, 36.0 + 72.0 * k));
        v.push_back({0, 0, -1});
        return regularSolidShape("icosahedron", v);
    }();
    return s;
}
