// Tetrahedron geometry: sample cells on the reference triangle and the face-to-sphere-to-map chain.
//
// Frames: the reference triangle has corners (0, 0), (1, 0), (1/2, sqrt(3)/2) in z = 0. Faces 0..3 are
// the faces of a unit-edge tetrahedron around the origin (+z north). Map coordinates are
// (longitude in radians in [-pi, pi], sine of latitude in [-1, 1], 0). Everything but the two module
// values below works on values and is safe from any thread; those two are the whole process's, so two
// block-fill runs may alternate but must not overlap.
#pragma once

#include "matrix.h"

// Set by initPlanet before a run, read by the sampling: the cell edge in triangle units and the
// face height in pixels. Zero until the first initPlanet.
extern double RESOLUTION;
extern unsigned int HEIGHT_TRIANGLE;

// A sample cell: four corners that travel together through the chain, in an order that each stage
// keeps. getVec(4 or more) throws Error("Out of Boundary"); iassign/assign report it as false.
class Square {
public:
    Square() = default;
    Square(Vec vec1, Vec vec2, Vec vec3, Vec vec4);

    void assign(Vec vec1, Vec vec2, Vec vec3, Vec vec4);
    bool iassign(unsigned int index, double newx, double newy, double newz);
    bool assign(unsigned int index, const Vec& vec_in);
    Vec& getVec(unsigned int index);
    const Vec& getVec(unsigned int index) const;

    Square add(double in) const;
    Square add(double in_x, double in_y, double in_z) const;
    Square multiple(const Matrix& mat_in) const;   // mat_in times each corner

    Vec vec[4];
};

// A point and a cell as plain numbers: the geometry below on these makes no Matrix and allocates
// nothing, for loops run per cell (the block sampler). Each plain form gives, bit for bit, what the
// Vec or Square form gives; those are built on it.
struct Point3 {
    double x, y, z;
};
struct Corners {
    Point3 p[4];   // the corners of a Square, in its order
};
Corners toCorners(const Square& sq);
Square toSquare(const Corners& c);

// Grid set-up: RESOLUTION = resolution, height = round(sqrt(3) * width / 2), handed back too.
void initPlanet(unsigned int width_triangle, unsigned int& height_triangle, double resolution);

// The cell of edge RESOLUTION with lower-left corner (x0, y0), corners from the lower right
// counter-clockwise. Only (x0, y0) is tested, against x >= 0, y >= 0, the right edge and the apex
// height (the left edge is the caller's); false leaves sq untouched.
bool getSquareOnTriangle(double x0, double y0, Square& sq);
bool getSquareOnTriangle(double x0, double y0, Corners& sq);

// Axis-aligned bounding cell: left-top, right-top, right-bottom, left-bottom (top = larger y), z = 0.
Square getOuterSquare(const Square& sq_in);
Corners getOuterSquare(const Corners& sq_in);

double getLarger(double in_a, double in_b);    // ties give in_b
double getSmaller(double in_a, double in_b);   // ties give in_b

// Clamp of a pixel index into [0, width): anything at or beyond width (negatives included, as they
// arrive unsigned) gives width - 1. Needs width >= 1.
unsigned int fixPos(unsigned int i_in, unsigned int width);

// Reference point to a point on a face, in space. Face 1 and 2 are turned from face 0's point.
Vec cnv2p1(const Vec& vec_in);
Vec cnv2p2fromp1(const Vec& vec_p1);
Vec cnv2p3fromp1(const Vec& vec_p1);
Vec cnv2p4(const Vec& vec_in);
Point3 cnv2p1(const Point3& p);
Point3 cnv2p2fromp1(const Point3& p1);
Point3 cnv2p3fromp1(const Point3& p1);
Point3 cnv2p4(const Point3& p);
// Reference point to a point on face 0..3 by that face's chain (face 3 for any index above 2).
Vec cnv2face(unsigned int face, const Vec& vec_in);

// Where the faces are seen from. BaseThird: the chain's own origin, a third of the height above the base
// (the block fill's design: the side faces cover 26.8 % of the sphere each, the base 19.6 %). Centroid:
// the centre of the solid, a twelfth of the height below it, where each face covers a quarter.
enum class ProjectionCentre { BaseThird, Centroid };
// The same point relative to that centre (for BaseThird, cnv2face itself).
Vec cnv2face(unsigned int face, const Vec& vec_in, ProjectionCentre centre);

// A point in space to (longitude, polar angle from +z, 1.0); longitude is negative for y > 0 and
// 0 on the polar axis, where it is undefined.
Vec cartesian2Spherical(const Vec& vec_in);
Point3 cartesian2Spherical(const Point3& p);
// (longitude, polar angle, any) to map coordinates (longitude, sine of latitude, 0.0).
Vec spherical2Mercator(const Vec& vec_in);
Point3 spherical2Mercator(const Point3& p);

// The same conversions applied to each corner of a cell, corner order kept.
Square sqcnv2p1(const Square& sq_in);
Square sqcnv2p2fromp1(const Square& sq_in);
Square sqcnv2p3fromp1(const Square& sq_in);
Square sqcnv2p4(const Square& sq_in);
Square sqcartesian2Spherical(const Square& sq_in);
Square sqspherical2Mercator(const Square& sq_in);
Corners sqcnv2p1(const Corners& sq_in);
Corners sqcnv2p2fromp1(const Corners& sq_in);
Corners sqcnv2p3fromp1(const Corners& sq_in);
Corners sqcnv2p4(const Corners& sq_in);
Corners sqcartesian2Spherical(const Corners& sq_in);
Corners sqspherical2Mercator(const Corners& sq_in);
