// The cube: its shape (eight vertices, six square faces centred on the poles and the equator) and, as a solid,
// its net, the cross of the four equatorial faces with the polar faces above and below the one at longitude 0.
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

const Solid& cube()
{
    static const Solid s = [] {
        Solid c = clockwiseFaces(cubeShape(), "cube");
        // Longitude 0 is +x and east is -y: the equator's faces west to east, then the poles.
        const int w = faceToward(c, {0, 1, 0}), m = faceToward(c, {1, 0, 0}), e = faceToward(c, {0, -1, 0}),
                  b = faceToward(c, {-1, 0, 0}), n = faceToward(c, {0, 0, 1}), so = faceToward(c, {0, 0, -1});
        // 4 edges by 3, north up the page (east then runs to the right).
        unfoldNetTurning(c,
                         {edgeToward(c, w, m), edgeToward(c, m, e), edgeToward(c, e, b), edgeToward(c, m, n),
                          edgeToward(c, m, so)},
                         m, uprightTurn(c, m, {0, 0, 1}));
        return c;
    }();
    return s;
}
