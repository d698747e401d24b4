// The cube as a shape: eight vertices, six square faces.
#include <cmath>

#include "solidshapes.h"

const Solid& cubeShape()
{
    static const Solid s = [] {
        std::vector<Point3> v;
        const double k = 1 / std::sqrt(3.0);
        for (int i = 0; i < 8; ++i) v.push_back({(i & 1 ? k : -k), (i & 2 ? k : -k), (i & 4 ? k : -k)});
        return regularSolidShape("cube", v);
    }();
    return s;
}
