// The regular solids' shapes: counts, unit vertices, equal edges, planar faces counter-clockwise from outside,
// every edge shared by two faces.
#include <gtest/gtest.h>

#include <map>

#include "face_checks.h"

using namespace facechecks;

TEST(SolidShapes, EveryShapeIsRegularAndClosed)
{
    struct Case {
        const Solid* s;
        int vertices, faces, corners;
    };
    const std::vector<const Solid*> all = allSolids();
    const Case cases[] = {{all[1], 4, 4, 3}, {all[2], 6, 8, 3}, {&cubeShape(), 8, 6, 4},
                          {&icosahedronShape(), 12, 20, 3}, {&dodecahedronShape(), 20, 12, 5}};
    for (const Case& c : cases) {
        const Solid& s = *c.s;
        EXPECT_EQ(static_cast<int>(s.vertices.size()), c.vertices) << s.name;
        EXPECT_EQ(s.faceCount(), c.faces) << s.name;
        EXPECT_EQ(s.corners(), c.corners) << s.name;
        EXPECT_EQ(s.inSpace, nullptr);
        for (const Point3& v : s.vertices) EXPECT_NEAR(norm(v), 1.0, 1e-15) << s.name;
        const double edge = norm(sub(s.vertices[s.faces[0].vertices[0]], s.vertices[s.faces[0].vertices[1]]));
        std::map<std::pair<int, int>, int> uses;
        for (int f = 0; f < s.faceCount(); ++f) {
            Point3 centre{0, 0, 0};
            for (int k = 0; k < s.corners(); ++k) {
                const Point3 v = s.vertices[s.faces[f].vertices[k]];
                centre = {centre.x + v.x, centre.y + v.y, centre.z + v.z};
            }
            for (int k = 0; k < s.corners(); ++k) {
                const Point3 a = s.vertices[s.faces[f].vertices[k]], b = s.vertices[s.faces[f].vertices[(k + 1) % s.corners()]];
                const Point3 n = s.vertices[s.faces[f].vertices[(k + 2) % s.corners()]];
                EXPECT_NEAR(norm(sub(a, b)), edge, 1e-12) << s.name;
                // Counter-clockwise seen from outside: the turn a -> b -> next points away from the centre.
                EXPECT_GT(dot(cross(sub(b, a), sub(n, b)), centre), 0) << s.name << " face " << f;
                // Planar: every corner at the same height along the centre.
                EXPECT_NEAR(dot(a, centre) / norm(centre), dot(s.vertices[s.faces[f].vertices[0]], centre) / norm(centre), 1e-12);
                ++uses[solidEdge(s, f, k)];
            }
        }
        for (const auto& u : uses) EXPECT_EQ(u.second, 2) << s.name;
        EXPECT_EQ(static_cast<int>(s.vertices.size()) - static_cast<int>(uses.size()) + s.faceCount(), 2) << s.name;   // Euler
    }
}
