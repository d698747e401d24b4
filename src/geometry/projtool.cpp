// Sample cells, the sampling grid on the reference triangle and the face-to-map projection chain.
#include "projtool.h"

#include <cmath>

#include "units.h"

double RESOLUTION = 0.0;
unsigned int HEIGHT_TRIANGLE = 0;

Square::Square(Vec vec1, Vec vec2, Vec vec3, Vec vec4) { assign(vec1, vec2, vec3, vec4); }

void Square::assign(Vec vec1, Vec vec2, Vec vec3, Vec vec4)
{
    vec[0] = vec1;
    vec[1] = vec2;
    vec[2] = vec3;
    vec[3] = vec4;
}

bool Square::iassign(unsigned int index, double newx, double newy, double newz)
{
    if (index > 3) return false;
    vec[index].assign(newx, newy, newz);
    return true;
}

bool Square::assign(unsigned int index, const Vec& vec_in)
{
    if (index > 3) return false;
    vec[index] = vec_in;
    return true;
}

Vec& Square::getVec(unsigned int index)
{
    if (index > 3) throw Error(OUT_OF_BOUNDARY);
    return vec[index];
}

const Vec& Square::getVec(unsigned int index) const
{
    if (index > 3) throw Error(OUT_OF_BOUNDARY);
    return vec[index];
}

Square Square::add(double in) const { return add(in, in, in); }

Square Square::add(double in_x, double in_y, double in_z) const
{
    const Vec offset(in_x, in_y, in_z);
    Square result;
    for (unsigned int i = 0; i < 4; ++i) result.vec[i] = vec[i].add(offset);
    return result;
}

Square Square::multiple(const Matrix& mat_in) const
{
    Square result;
    for (unsigned int i = 0; i < 4; ++i) result.vec[i].assign(mat_in.multiple(vec[i]));
    return result;
}

void initPlanet(unsigned int width_triangle, unsigned int& height_triangle, double resolution)
{
    RESOLUTION = resolution;
    HEIGHT_TRIANGLE = static_cast<unsigned int>(px::round(ROOT3 * width_triangle / 2.0));
    height_triangle = HEIGHT_TRIANGLE;
}

Corners toCorners(const Square& sq)
{
    Corners c;
    for (unsigned int i = 0; i < 4; ++i) c.p[i] = {sq.vec[i].x(), sq.vec[i].y(), sq.vec[i].z()};
    return c;
}

Square toSquare(const Corners& c)
{
    Square sq;
    for (unsigned int i = 0; i < 4; ++i) sq.vec[i].assign(c.p[i].x, c.p[i].y, c.p[i].z);
    return sq;
}

static Point3 toPoint(const Vec& v) { return {v.x(), v.y(), v.z()}; }
static Vec toVec(const Point3& p) { return Vec(p.x, p.y, p.z); }

bool getSquareOnTriangle(double x0, double y0, Corners& sq)
{
    if (x0 < 0) return false;
    if (x0 > 1 - ROOT3 * y0 / 3.0) return false;
    if (y0 < 0) return false;
    if (y0 > ROOT3 / 2.0) return false;
    const double r = RESOLUTION;
    sq.p[3] = {x0, y0, 0};
    sq.p[0] = {x0 + r, y0, 0};
    sq.p[1] = {x0 + r, y0 + r, 0};
    sq.p[2] = {x0, y0 + r, 0};
    return true;
}

bool getSquareOnTriangle(double x0, double y0, Square& sq)
{
    Corners c;
    if (!getSquareOnTriangle(x0, y0, c)) return false;
    sq = toSquare(c);
    return true;
}

double getLarger(double in_a, double in_b) { return in_a > in_b ? in_a : in_b; }
double getSmaller(double in_a, double in_b) { return in_a < in_b ? in_a : in_b; }

Corners getOuterSquare(const Corners& sq_in)
{
    double xmin = sq_in.p[0].x, xmax = xmin;
    double ymin = sq_in.p[0].y, ymax = ymin;
    for (unsigned int i = 1; i < 4; ++i) {
        const Point3& v = sq_in.p[i];
        if (xmin > v.x) xmin = v.x;
        if (xmax < v.x) xmax = v.x;
        if (ymin > v.y) ymin = v.y;
        if (ymax < v.y) ymax = v.y;
    }
    return Corners{{{xmin, ymax, 0}, {xmax, ymax, 0}, {xmax, ymin, 0}, {xmin, ymin, 0}}};
}

Square getOuterSquare(const Square& sq_in) { return toSquare(getOuterSquare(toCorners(sq_in))); }

unsigned int fixPos(unsigned int i_in, unsigned int width) { return i_in < width ? i_in : width - 1; }

namespace {

// A 3 x 3 matrix's elements, row by row, taken once from the Matrix that rotateMatrix_* builds.
struct Rot3 {
    double m[9];
    explicit Rot3(const Matrix& mat)
    {
        for (unsigned int i = 0; i < 9; ++i) m[i] = mat.getVal(i / 3, i % 3);
    }
};

// Matrix times column vector in Matrix::multiple's order: each element summed from 0.0, column by column.
Point3 turn(const Rot3& r, const Point3& p)
{
    const double* m = r.m;
    return {((0.0 + m[0] * p.x) + m[1] * p.y) + m[2] * p.z, ((0.0 + m[3] * p.x) + m[4] * p.y) + m[5] * p.z,
            ((0.0 + m[6] * p.x) + m[7] * p.y) + m[8] * p.z};
}

// Vec::add's sum, offset first.
Point3 shifted(const Point3& p, double ox, double oy, double oz) { return {ox + p.x, oy + p.y, oz + p.z}; }

}  // namespace

// Face 0: the reference triangle tipped up about the x axis by acos(1/3) + pi (the dihedral angle of
// the tetrahedron, flipped so that +z of the triangle faces inwards), turned by pi/6 about z, then
// moved so that its centroid sits in the plane z = 0 and its base one third of the height
// sqrt(6)/3 below.
Point3 cnv2p1(const Point3& p)
{
    static const double cosPIov6 = std::cos(PIov6);
    static const double factor_l = 1 / (cosPIov6 + cosPIov6);             // circumradius of the base
    static const double negFactor_lxSinPIov6 = std::sin(PIov6) * (-factor_l);
    static const double factor_lxCosPIov6 = factor_l * cosPIov6;
    static const double negSqrt6ov3ov3 = -std::sqrt(6.0) / 3 / 3;         // -H / 3, H = sqrt(6) / 3
    static const Rot3 mat_X(rotateMatrix_X(std::acos(1.0 / 3) + PIval));
    static const Rot3 mat_Z(rotateMatrix_Z(PIov6));

    Point3 t = turn(mat_Z, turn(mat_X, p));
    t = shifted(t, negFactor_lxSinPIov6, factor_lxCosPIov6, 0);
    return shifted(t, 0, 0, negSqrt6ov3ov3);
}

// Faces 1 and 2 are face 0 turned a third of a turn either way about the polar axis.
Point3 cnv2p2fromp1(const Point3& p1)
{
    static const Rot3 mat_rotation(rotateMatrix_Z(2 * PIval / 3));
    return turn(mat_rotation, p1);
}

Point3 cnv2p3fromp1(const Point3& p1)
{
    static const Rot3 mat_rotation(rotateMatrix_Z(-2 * PIval / 3));
    return turn(mat_rotation, p1);
}

// Face 3, the bottom: the reference triangle turned by pi/6 counter-clockwise, centred on the axis
// and lowered to z = -H / 3.
Point3 cnv2p4(const Point3& p)
{
    static const Rot3 mat_Z(rotateMatrix_Z(-PIov6));
    static const double negSqrt3ov6 = -ROOT3 / 6;                // -inradius of the base
    static const double neg1ov2 = -1.0 / 2;
    static const double negSqrt6ov3ov3 = -std::sqrt(6.0) / 3 / 3;

    const Point3 t = shifted(turn(mat_Z, p), negSqrt3ov6, neg1ov2, 0);
    return shifted(t, 0, 0, negSqrt6ov3ov3);
}

Vec cnv2p1(const Vec& vec_in) { return toVec(cnv2p1(toPoint(vec_in))); }
Vec cnv2p2fromp1(const Vec& vec_p1) { return toVec(cnv2p2fromp1(toPoint(vec_p1))); }
Vec cnv2p3fromp1(const Vec& vec_p1) { return toVec(cnv2p3fromp1(toPoint(vec_p1))); }
Vec cnv2p4(const Vec& vec_in) { return toVec(cnv2p4(toPoint(vec_in))); }

Vec cnv2face(unsigned int face, const Vec& vec_in)
{
    switch (face) {
    case 0: return cnv2p1(vec_in);
    case 1: return cnv2p2fromp1(cnv2p1(vec_in));
    case 2: return cnv2p3fromp1(cnv2p1(vec_in));
    default: return cnv2p4(vec_in);
    }
}

Vec cnv2face(unsigned int face, const Vec& vec_in, ProjectionCentre centre)
{
    // The centroid of a tetrahedron is a quarter of its height H = sqrt(6) / 3 above the base; the chain's
    // origin is a third above it, so the centroid lies H / 12 below the origin.
    static const double sqrt6ov3ov12 = std::sqrt(6.0) / 3 / 12;
    const Vec p = cnv2face(face, vec_in);
    return centre == ProjectionCentre::Centroid ? p.add(Vec(0, 0, sqrt6ov3ov12)) : p;
}

// Lengths and the dot product in vecLength's and dotProduct's orders.
Point3 cartesian2Spherical(const Point3& p)
{
    const double len_projxy = std::sqrt(p.y * p.y + p.x * p.x + 0.0 * 0.0);
    // On the polar axis the longitude is undefined; 0 keeps the map column finite.
    double alpha = 0.0;
    if (len_projxy > 0.0) {
        double cosalpha = ((1.0 * p.x + 0.0 * p.y) + 0.0 * 0.0) / (len_projxy * 1.0);
        if (cosalpha > 1.0) cosalpha = 1.0;
        if (cosalpha < -1.0) cosalpha = -1.0;
        alpha = std::acos(cosalpha);
    }
    const double sign = p.y > 0 ? -1.0 : 1.0;
    const double rad = std::sqrt(p.y * p.y + p.x * p.x + p.z * p.z);
    const double beta = rad > 0.0 ? std::acos(p.z / rad) : 0.0;
    return {alpha * sign, beta, 1.0};
}

Vec cartesian2Spherical(const Vec& vec_in) { return toVec(cartesian2Spherical(toPoint(vec_in))); }

// Lambert's cylindrical equal-area layout: longitude across, sine of latitude up.
Point3 spherical2Mercator(const Point3& p) { return {p.x, std::sin(PIov2 - p.y), 0.0}; }

Vec spherical2Mercator(const Vec& vec_in) { return toVec(spherical2Mercator(toPoint(vec_in))); }

static Square eachCorner(const Square& sq_in, Vec (*f)(const Vec&))
{
    Square result;
    for (unsigned int i = 0; i < 4; ++i) result.vec[i] = f(sq_in.getVec(i));
    return result;
}

static Corners eachCorner(const Corners& sq_in, Point3 (*f)(const Point3&))
{
    Corners result;
    for (unsigned int i = 0; i < 4; ++i) result.p[i] = f(sq_in.p[i]);
    return result;
}

Square sqcnv2p1(const Square& sq_in) { return eachCorner(sq_in, cnv2p1); }
Square sqcnv2p2fromp1(const Square& sq_in) { return eachCorner(sq_in, cnv2p2fromp1); }
Square sqcnv2p3fromp1(const Square& sq_in) { return eachCorner(sq_in, cnv2p3fromp1); }
Square sqcnv2p4(const Square& sq_in) { return eachCorner(sq_in, cnv2p4); }
Square sqcartesian2Spherical(const Square& sq_in) { return eachCorner(sq_in, cartesian2Spherical); }
Square sqspherical2Mercator(const Square& sq_in) { return eachCorner(sq_in, spherical2Mercator); }
Corners sqcnv2p1(const Corners& sq_in) { return eachCorner(sq_in, cnv2p1); }
Corners sqcnv2p2fromp1(const Corners& sq_in) { return eachCorner(sq_in, cnv2p2fromp1); }
Corners sqcnv2p3fromp1(const Corners& sq_in) { return eachCorner(sq_in, cnv2p3fromp1); }
Corners sqcnv2p4(const Corners& sq_in) { return eachCorner(sq_in, cnv2p4); }
Corners sqcartesian2Spherical(const Corners& sq_in) { return eachCorner(sq_in, cartesian2Spherical); }
Corners sqspherical2Mercator(const Corners& sq_in) { return eachCorner(sq_in, spherical2Mercator); }
