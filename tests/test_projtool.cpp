// Tests of the tetrahedron geometry: cells, the grid region, and the vertex and face tables of the chain.
#include "projtool.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kTable = 1e-6;  // the tables are given to six decimals
constexpr double kTight = 1e-9;

const double kS3 = std::sqrt(3.0);
const Vec kRef[3] = {Vec(0, 0, 0), Vec(1, 0, 0), Vec(0.5, kS3 / 2, 0)};
const Vec kRefCentre(0.5, kS3 / 6, 0);

const Vec kTop(0, 0, 0.544331);
const Vec kWest(-0.288675, 0.5, -0.272166);
const Vec kFront(0.577350, 0, -0.272166);
const Vec kEast(-0.288675, -0.5, -0.272166);

Vec onFace(int face, const Vec& p) { return cnv2face(static_cast<unsigned>(face), p); }

Vec toMap(int face, const Vec& p) { return spherical2Mercator(cartesian2Spherical(onFace(face, p))); }

void expectNear(const Vec& a, const Vec& b, double tol, const char* what)
{
    EXPECT_NEAR(a.x(), b.x(), tol) << what;
    EXPECT_NEAR(a.y(), b.y(), tol) << what;
    EXPECT_NEAR(a.z(), b.z(), tol) << what;
}

Vec sub(const Vec& a, const Vec& b) { return Vec(a.x() - b.x(), a.y() - b.y(), a.z() - b.z()); }
Vec cross(const Vec& a, const Vec& b)
{
    return Vec(a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x());
}

TEST(Chain, FaceCornersLandOnTheNamedVertices)
{
    struct Case { int face; Vec corners[3]; } cases[] = {
        {0, {kWest, kFront, kTop}},
        {1, {kFront, kEast, kTop}},
        {2, {kEast, kWest, kTop}},
        {3, {kEast, kFront, kWest}},
    };
    for (const auto& c : cases)
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(testing::Message() << "face " << c.face << " corner " << i);
            expectNear(onFace(c.face, kRef[i]), c.corners[i], kTable, "vertex");
        }
}

TEST(Chain, VertexDistancesAndSideFaceCentres)
{
    for (const Vec& v : {cnv2p1(kRef[0]), cnv2p1(kRef[1]), cnv2p4(kRef[0])}) EXPECT_NEAR(vecLength(v), 0.638285, kTable);
    EXPECT_NEAR(vecLength(cnv2p1(kRef[2])), 0.544331, kTable);
    for (int face = 0; face < 3; ++face) {
        Vec c = onFace(face, kRefCentre);
        EXPECT_NEAR(vecLength(c), 0.192450, kTable) << face;
        EXPECT_NEAR(c.z(), 0.0, 1e-10) << face;
    }
}

// Seen from outside, each face's corners (0,0), (1,0), apex run clockwise: the normal of that order
// points into the solid, towards the origin.
TEST(Chain, ReferenceTriangleFacesInwards)
{
    for (int face = 0; face < 4; ++face) {
        Vec a = onFace(face, kRef[0]), b = onFace(face, kRef[1]), c = onFace(face, kRef[2]);
        Vec n = cross(sub(b, a), sub(c, a));
        EXPECT_LT(dotProduct(n, onFace(face, kRefCentre)), 0.0) << face;
    }
}

TEST(Chain, FaceCentresOnTheMap)
{
    const double third = PIval / 3;
    Vec m0 = toMap(0, kRefCentre), m1 = toMap(1, kRefCentre), m2 = toMap(2, kRefCentre), m3 = toMap(3, kRefCentre);
    EXPECT_NEAR(m0.x(), -third, 1e-8);
    EXPECT_NEAR(m0.y(), 4.1e-10, 1e-10);
    EXPECT_NEAR(m1.x(), third, 1e-8);
    EXPECT_NEAR(m1.y(), 0.0, 1e-9);
    EXPECT_NEAR(std::fabs(m2.x()), PIval, 1e-8);
    EXPECT_NEAR(m2.y(), 0.0, 1e-9);
    EXPECT_NEAR(m3.y(), -1.0, 1e-9);
    for (const Vec& m : {m0, m1, m2, m3}) EXPECT_EQ(m.z(), 0.0);
    // The shared vertices sit at latitude -25.24 degrees, longitudes -120, 0 and +120.
    EXPECT_NEAR(toMap(0, kRef[0]).x(), -PI2dev3, kTable);
    EXPECT_NEAR(toMap(0, kRef[1]).x(), 0.0, kTable);
    EXPECT_NEAR(toMap(1, kRef[1]).x(), PI2dev3, kTable);
    EXPECT_NEAR(toMap(3, kRef[1]).y(), -0.426401, kTable);
}

// Round trip: the map coordinate of any face point, turned back into a direction, is that point's
// direction from the centre.
TEST(Chain, MapCoordinatesRoundTripToDirections)
{
    for (int face = 0; face < 4; ++face)
        for (double u : {0.1, 0.37, 0.6, 0.85})
            for (double v : {0.05, 0.2, 0.4}) {
                if (v > kS3 * std::min(u, 1 - u)) continue;
                Vec p = onFace(face, Vec(u, v, 0));
                Vec m = toMap(face, Vec(u, v, 0));
                const double lat = std::asin(m.y()), lon = m.x();
                Vec dir(std::cos(lat) * std::cos(lon), -std::cos(lat) * std::sin(lon), std::sin(lat));
                const double len = vecLength(p);
                expectNear(Vec(p.x() / len, p.y() / len, p.z() / len), dir, 1e-8, "direction");
            }
}

TEST(Chain, SphericalAngles)
{
    struct Case { Vec in, out; } cases[] = {
        {Vec(0, 1, 0), Vec(-PIval / 2, PIval / 2, 1)},
        {Vec(0, -1, 0), Vec(PIval / 2, PIval / 2, 1)},
        {Vec(-1, 0, 0), Vec(PIval, PIval / 2, 1)},
        {Vec(1, 0, 1), Vec(0, PIval / 4, 1)},
        {Vec(0, 0, 2), Vec(0, 0, 1)},       // on the polar axis: a finite longitude, 0
        {Vec(0, 0, -0.5), Vec(0, PIval, 1)},
    };
    for (const auto& c : cases) expectNear(cartesian2Spherical(c.in), c.out, 1e-8, "spherical");
    expectNear(spherical2Mercator(Vec(0.3, 0, 7)), Vec(0.3, 1, 0), kTight, "north");
    expectNear(spherical2Mercator(Vec(0.3, PIval, 7)), Vec(0.3, -1, 0), kTight, "south");
}

TEST(Chain, SquareFormsKeepCornerOrder)
{
    RESOLUTION = 0.1;
    Square sq;
    ASSERT_TRUE(getSquareOnTriangle(0.3, 0.2, sq));
    Square m = sqspherical2Mercator(sqcartesian2Spherical(sqcnv2p3fromp1(sqcnv2p1(sq))));
    Square f3 = sqcnv2p4(sq);
    Square f1 = sqcnv2p2fromp1(sqcnv2p1(sq));
    for (unsigned i = 0; i < 4; ++i) {
        expectNear(m.getVec(i), toMap(2, sq.getVec(i)), kTight, "face 2");
        expectNear(f3.getVec(i), cnv2p4(sq.getVec(i)), kTight, "face 3");
        expectNear(f1.getVec(i), onFace(1, sq.getVec(i)), kTight, "face 1");
    }
}

// The solid angle seen from the origin of the triangle a, b, c (Van Oosterom and Strackee, 1983).
double solidAngle(const Vec& a, const Vec& b, const Vec& c)
{
    const double la = vecLength(a), lb = vecLength(b), lc = vecLength(c);
    const double triple = std::fabs(dotProduct(a, cross(b, c)));
    const double denom = la * lb * lc + dotProduct(a, b) * lc + dotProduct(a, c) * lb + dotProduct(b, c) * la;
    return 2.0 * std::atan2(triple, denom);
}

// The share of the sphere that face f covers, summed over an n x n split of the face into small triangles,
// each corner carried through the chain: a central projection takes straight lines to great circles, so
// the sum is the face's own solid angle.
double sphereShare(int face, ProjectionCentre centre, int n)
{
    auto at = [&](double i, double j) {
        return cnv2face(static_cast<unsigned>(face), Vec((i + j / 2) / n, j * kS3 / 2 / n, 0), centre);
    };
    double sum = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i + j < n; ++i) {
            sum += solidAngle(at(i, j), at(i + 1, j), at(i, j + 1));
            if (i + j + 1 < n) sum += solidAngle(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return sum / (4 * M_PI);
}

// Seen from the solid's centre the chain is the regular tetrahedron's own: with the top vertex at the north
// pole the three others lie at latitude asin(-1/3) (the angle between two vertex directions is acos(-1/3)),
// 120 degrees apart; all four at the circumradius sqrt(6) / 4, each face centre at the inradius sqrt(6) / 12
// straight out from the centre, and each face a quarter of the sphere.
TEST(Chain, CentroidProjectionIsTheRegularTetrahedron)
{
    const double circum = std::sqrt(6.0) / 4, in = std::sqrt(6.0) / 12;
    const double low_lat = std::asin(-1.0 / 3);
    // Vertices by face and reference corner, as the vertex table names them: west, front, east, top.
    const double lon_of[3] = {-2 * M_PI / 3, 0, 2 * M_PI / 3};
    const int vertex_of[4][3] = {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {2, 1, 0}};
    for (int f = 0; f < 4; ++f) {
        for (int k = 0; k < 3; ++k) {
            const Vec p = cnv2face(static_cast<unsigned>(f), kRef[k], ProjectionCentre::Centroid);
            const int v = vertex_of[f][k];
            EXPECT_NEAR(vecLength(p), circum, kTable) << "face " << f << " corner " << k;
            const double lat = std::asin(p.z() / vecLength(p));
            if (v == 3) {
                EXPECT_NEAR(lat, M_PI / 2, kTable);
                continue;
            }
            EXPECT_NEAR(lat, low_lat, kTable) << "face " << f << " corner " << k;
            EXPECT_NEAR(-std::atan2(p.y(), p.x()), lon_of[v], kTable) << "face " << f << " corner " << k;
        }
        const Vec c = cnv2face(static_cast<unsigned>(f), kRefCentre, ProjectionCentre::Centroid);
        EXPECT_NEAR(vecLength(c), in, kTable) << "face " << f;
        // The face centre is the foot of the perpendicular: the centre direction is the face's normal.
        const Vec n = cross(sub(cnv2face(f, kRef[1], ProjectionCentre::Centroid), cnv2face(f, kRef[0], ProjectionCentre::Centroid)),
                            sub(cnv2face(f, kRef[2], ProjectionCentre::Centroid), cnv2face(f, kRef[0], ProjectionCentre::Centroid)));
        EXPECT_NEAR(std::fabs(dotProduct(n, c)) / (vecLength(n) * vecLength(c)), 1.0, kTight) << "face " << f;
        EXPECT_NEAR(std::asin(c.z() / in), f == 3 ? -M_PI / 2 : std::asin(1.0 / 3), kTable) << "face " << f;
    }
    // The chain's own origin is untouched by the default.
    expectNear(cnv2face(1, kRef[2], ProjectionCentre::BaseThird), kTop, kTable, "base-third top");
}

TEST(Chain, FaceSharesOfTheSphereByProjectionCentre)
{
    struct Case {
        ProjectionCentre centre;
        double side, bottom;   // shares of the sphere
    };
    // From a third of the height the side faces are nearer and larger; the solid's centre shares it evenly.
    const Case cases[] = {{ProjectionCentre::Centroid, 0.25, 0.25}, {ProjectionCentre::BaseThird, 0.268, 0.196}};
    for (const Case& c : cases) {
        double total = 0;
        for (int f = 0; f < 4; ++f) {
            const double share = sphereShare(f, c.centre, 24);
            EXPECT_NEAR(share, f == 3 ? c.bottom : c.side, c.centre == ProjectionCentre::Centroid ? 1e-9 : 1e-3)
                << "face " << f;
            EXPECT_NEAR(share, sphereShare(f, c.centre, 1), 1e-9) << "face " << f;   // great circles: any split
            total += share;
        }
        EXPECT_NEAR(total, 1.0, 1e-9);   // the faces cover the sphere once
    }
}

TEST(Cells, InitPlanetHeights)
{
    struct Case { unsigned w, h; } cases[] = {{300, 260}, {100, 87}, {10, 9}, {1000, 866}};
    for (const auto& c : cases) {
        unsigned h = 0;
        initPlanet(c.w, h, 0.01);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(HEIGHT_TRIANGLE, c.h);
        EXPECT_EQ(RESOLUTION, 0.01);
    }
}

TEST(Cells, GridCellCornersAndAcceptedRegion)
{
    unsigned h;
    initPlanet(100, h, 0.1);
    Square sq;
    ASSERT_TRUE(getSquareOnTriangle(0, 0, sq));
    const Vec want[4] = {Vec(0.1, 0, 0), Vec(0.1, 0.1, 0), Vec(0, 0.1, 0), Vec(0, 0, 0)};
    for (unsigned i = 0; i < 4; ++i) expectNear(sq.getVec(i), want[i], kTight, "corner");

    struct Case { double x, y; bool ok; } cases[] = {
        {0.9, 0.1, true}, {0.95, 0.1, false}, {0.0, 0.8, true}, {0.0, 0.87, false},
        {-1e-12, 0.1, false}, {0.1, -1e-12, false}, {1.0, 0.0, true}, {0.5, kS3 / 2, true},
    };
    for (const auto& c : cases) {
        Square s(Vec(9, 9, 9), Vec(9, 9, 9), Vec(9, 9, 9), Vec(9, 9, 9));
        EXPECT_EQ(getSquareOnTriangle(c.x, c.y, s), c.ok) << c.x << "," << c.y;
        if (!c.ok) expectNear(s.getVec(0), Vec(9, 9, 9), 0, "untouched");
    }
}

TEST(Cells, OuterSquareAndScalars)
{
    RESOLUTION = 0.25;
    Square sq;
    ASSERT_TRUE(getSquareOnTriangle(0.2, 0.1, sq));
    for (auto& v : sq.vec) v.z(1.0);
    Square o = getOuterSquare(sq);
    const Vec want[4] = {Vec(0.2, 0.35, 0), Vec(0.45, 0.35, 0), Vec(0.45, 0.1, 0), Vec(0.2, 0.1, 0)};
    for (unsigned i = 0; i < 4; ++i) expectNear(o.getVec(i), want[i], kTight, "outer");

    EXPECT_EQ(getLarger(1, 2), 2);
    EXPECT_EQ(getSmaller(1, 2), 1);
    EXPECT_TRUE(std::signbit(getLarger(0.0, -0.0)));  // a tie gives the second argument
    EXPECT_TRUE(std::signbit(getSmaller(0.0, -0.0)));

    struct Case { unsigned in, w, out; } cases[] = {{4, 5, 4}, {5, 5, 4}, {0, 5, 0}, {static_cast<unsigned>(-1), 5, 4}};
    for (const auto& c : cases) EXPECT_EQ(fixPos(c.in, c.w), c.out);
}

TEST(Cells, CornerIndexBounds)
{
    Square sq;
    EXPECT_FALSE(sq.iassign(4, 1, 1, 1));
    Vec v(1, 2, 3);
    EXPECT_FALSE(sq.assign(4, v));
    EXPECT_TRUE(sq.assign(3, v));
    EXPECT_EQ(sq.getVec(3).z(), 3.0);
    try {
        sq.getVec(4);
        FAIL() << "no throw";
    } catch (const Error& e) {
        EXPECT_EQ(e.error_message, "Out of Boundary");
    }
    Square moved = sq.add(1.0).multiple(rotateMatrix_Z(PIval));
    expectNear(moved.getVec(3), Vec(-2, -3, 4), 1e-8, "add then turn");
    expectNear(sq.getVec(3), v, 0, "unchanged");
}

}  // namespace
