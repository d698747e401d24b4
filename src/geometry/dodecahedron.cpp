// The dodecahedron as a shape: twenty vertices at the icosahedron's face centres, twelve pentagonal faces.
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
