// The dodecahedron: its shape (twenty vertices at the icosahedron's face centres, twelve pentagonal faces) and,
// as a solid, its net, two flowers (each pole's face with its five neighbours) joined at one edge.
#include <cmath>

#include "solidshapes.h"

const Solid& dodecahedronShape()
{
    static const Solid s = [] {
        const Solid& ico = icosahedronShape();
        std::vector<Point3> v;
        for (const SolidFace& f : ico.faces) {
            Point3 c{0, 0, 0};
            for (int i : f.vertices) {
                const Point3& p = ico.vertices[static_cast<std::size_t>(i)];
                c = {c.x + p.x, c.y + p.y, c.z + p.z};
            }
            const double n = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
            v.push_back({c.x / n, c.y / n, c.z / n});
        }
        return regularSolidShape("dodecahedron", v);
    }();
    return s;
}

const Solid& dodecahedron()
{
    static const Solid s = [] {
        Solid c = clockwiseFaces(dodecahedronShape(), "dodecahedron");
        // Face centres: the poles, and rings at latitude +-26.6 (the icosahedron's vertices), the northern
        // at longitude 72 k, the southern at 36 + 72 k.
        const double ring = std::atan(0.5) * 180 / M_PI;
        const int north = faceToward(c, {0, 0, 1}), south = faceToward(c, {0, 0, -1});
        std::vector<NetEdgeRef> folds;
        for (int k = 0; k < 5; ++k) {
            folds.push_back(edgeToward(c, north, faceToward(c, unitAt(ring, 72.0 * k))));
            folds.push_back(edgeToward(c, south, faceToward(c, unitAt(-ring, 36.0 + 72.0 * k))));
        }
        folds.push_back(edgeToward(c, faceToward(c, unitAt(ring, 0.0)), faceToward(c, unitAt(-ring, 36.0))));
        // Turned so that the flowers lie side by side across a landscape page: of every whole degree, the
        // turn that gives A4 the largest edge (35.2 mm, against 33.9 with the northern flower upright).
        unfoldNetTurning(c, folds, north, 94.0);
        return c;
    }();
    return s;
}
