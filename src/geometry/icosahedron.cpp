// The icosahedron: its shape (twelve vertices: the poles and two rings of five) and, as a solid, its net, the
// strip of five northern faces on a band of ten round the equator with the five southern faces below.
#include <cmath>

#include "solidshapes.h"

const Solid& icosahedronShape()
{
    static const Solid s = [] {
        const double ring = std::atan(0.5) * 180 / M_PI;
        std::vector<Point3> v = {{0, 0, 1}};
        for (int k = 0; k < 5; ++k) v.push_back(unitAt(ring, 72.0 * k));
        for (int k = 0; k < 5; ++k) v.push_back(unitAt(-ring, 36.0 + 72.0 * k));
        v.push_back({0, 0, -1});
        return regularSolidShape("icosahedron", v);
    }();
    return s;
}

const Solid& icosahedron()
{
    static const Solid s = [] {
        Solid c = clockwiseFaces(icosahedronShape(), "icosahedron");
        // Face centres: the northern faces at latitude 52.6 and longitude 36 + 72 k, the southern at -52.6 and
        // 72 k; the band between them alternates from longitude 0 eastwards, every 36 degrees, between -10.8
        // (below a southern face) and 10.8 (below a northern one).
        const double cap = 52.62263186, band = 10.81231696;
        std::vector<NetEdgeRef> folds;
        int band_face[10];
        for (int k = 0; k < 10; ++k) band_face[k] = faceToward(c, unitAt(k % 2 == 0 ? -band : band, 36.0 * k));
        for (int k = 0; k + 1 < 10; ++k) folds.push_back(edgeToward(c, band_face[k], band_face[k + 1]));
        for (int k = 0; k < 5; ++k) {
            folds.push_back(edgeToward(c, faceToward(c, unitAt(cap, 36.0 + 72.0 * k)), band_face[2 * k + 1]));
            folds.push_back(edgeToward(c, faceToward(c, unitAt(-cap, 72.0 * k)), band_face[2 * k]));
        }
        // 5.5 edges by 3 face heights, north up the page.
        unfoldNetTurning(c, folds, band_face[0], uprightTurn(c, band_face[0], {0, 0, 1}));
        return c;
    }();
    return s;
}
