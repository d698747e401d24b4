// The tetrahedron: the projection chain's solid and the strip net of net.h, as a Solid.
#include <cmath>

#include "solid.h"
#include "units.h"

namespace {

// The chain itself (cnv2face), so that every face point lands exactly where the block fill puts it.
Point3 chainPoint(unsigned int face, Point2 p, ProjectionCentre centre)
{
    const Vec v = cnv2face(face, Vec(p.x, p.y, 0), centre);
    return {v.x(), v.y(), v.z()};
}

Point3 unit(Point3 p)
{
    const double n = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return {p.x / n, p.y / n, p.z / n};
}

Solid make()
{
    Solid s;
    s.name = "tetrahedron";
    s.inSpace = chainPoint;
    // Vertices 0 top, 1 west, 2 front, 3 east; each face's corners as the chain places them.
    s.faces = {{{1, 2, 0}}, {{2, 3, 0}}, {{3, 1, 0}}, {{3, 2, 1}}};
    s.vertices.assign(4, Point3{0, 0, 0});
    for (unsigned int f = 0; f < 4; ++f)
        for (int k = 0; k < 3; ++k)
            s.vertices[static_cast<std::size_t>(s.faces[f].vertices[static_cast<std::size_t>(k)])] =
                unit(chainPoint(f, faceFrameCorner(3, k), ProjectionCentre::Centroid));
    // The strip of net.h: corners on the lattice of half edges across and face heights down.
    const double h = FACE_HEIGHT_PER_EDGE;
    for (unsigned int f = 0; f < 4; ++f) {
        const NetPoint c0 = ::netCorner(f, 0);
        SolidNetFace nf{{c0.col / 2.0, c0.row * h}, NET_FACES[f].turn_deg, {}, {}};
        nf.edges.assign(std::begin(NET_FACES[f].edges), std::end(NET_FACES[f].edges));
        for (unsigned int k = 0; k < 3; ++k) {
            const NetPoint c = ::netCorner(f, k);
            nf.corners.push_back({0.5 * c.col, h * c.row});
        }
        s.net.faces.push_back(nf);
    }
    s.net.glue.assign(std::begin(NET_GLUE_PAIRS), std::end(NET_GLUE_PAIRS));
    s.net.outline.assign(std::begin(NET_OUTLINE_WALK), std::end(NET_OUTLINE_WALK));
    s.net.tab_height = NET_TAB_HEIGHT;
    return s;
}

}  // namespace

const Solid& tetrahedron()
{
    static const Solid s = make();
    return s;
}
