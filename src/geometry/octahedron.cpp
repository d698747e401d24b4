// The octahedron: a vertex at each pole and four on the equator, its net four faces round the north pole with
// a southern face on each.
#include "solid.h"

namespace {

Solid make()
{
    Solid s;
    s.name = "octahedron";
    // 0 north, 1 south; 2..5 on the equator at longitude 0, +90, 180, -90 (the chain's longitudes are
    // negative for y > 0).
    s.vertices = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 1, 0}};
    // Northern faces 0..3 centred at longitude 45, 135, -135, -45; southern faces 4..7 below them. Corners
    // 0, 1, 2 run clockwise seen from outside, as the tetrahedron's do.
    for (int k = 0; k < 4; ++k) s.faces.push_back({{2 + k, 2 + (k + 1) % 4, 0}});
    for (int k = 0; k < 4; ++k) s.faces.push_back({{2 + (k + 1) % 4, 2 + k, 1}});
    // The northern faces round the pole, each with its southern face on its equator edge: 3.5 edges by 2.
    unfoldNet(s, {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 0}, {3, 0}}, 30.0);
    return s;
}

}  // namespace

const Solid& octahedron()
{
    static const Solid s = make();
    return s;
}
