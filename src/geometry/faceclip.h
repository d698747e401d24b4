// Lines on the faces: each line on the sphere carried through a face projection onto every face and clipped to the face polygon.
//
// Face frame: edge units, the face's corner 0 at (0, 0), corner 1 at (1, 0), the others counter-clockwise
// (y up); for a triangle (0, 0), (1, 0), (1/2, sqrt(3)/2). Lines come in as densified unit directions
// (spherelines.h), so each step is drawn straight on the face. A line leaves a face exactly where its
// projection reaches the face's edge, so on the neighbour across a fold it goes on from the same place.
// Pure functions on values, safe from any thread.
#pragma once

#include <vector>

#include "matrix.h"
#include "projtool.h"
#include "spherelines.h"

struct FacePoint {
    double x, y;
};
using FaceLine = std::vector<FacePoint>;   // a polyline in one face's frame

// What the clipper needs of a solid and its face projection.
class LineFaces {
public:
    virtual ~LineFaces() = default;
    virtual int faceCount() const = 0;
    // The face polygon in its frame, counter-clockwise.
    virtual std::vector<FacePoint> polygon(int face) const = 0;
    // The face-frame point of face `face` showing the direction (any length, not zero); false when the
    // face cannot show it. The point may lie outside the polygon.
    virtual bool toFace(int face, const Point3& dir, FacePoint& p) const = 0;
};

// Every line on every face: [face][piece], each piece a polyline of two or more points inside the polygon.
std::vector<std::vector<FaceLine>> clipLinesToFaces(const std::vector<SphereLine>& lines, const LineFaces& faces);

// The tetrahedron's faces seen from `centre` by a gnomonic projection, the face points turned by
// `orientation` (3 x 3, as ExactFillOptions::orientation: a face point p shows the direction orientation p),
// through the block fill's own chain (cnv2face).
class TetrahedronGnomonic : public LineFaces {
public:
    explicit TetrahedronGnomonic(ProjectionCentre centre = ProjectionCentre::BaseThird, const Matrix* orientation = nullptr);
    int faceCount() const override { return 4; }
    std::vector<FacePoint> polygon(int face) const override;
    bool toFace(int face, const Point3& dir, FacePoint& p) const override;
    // The direction face point p of face `face` shows (after the turn); for tests and callers that draw.
    Point3 toSphere(int face, FacePoint p) const;

private:
    Point3 corner_[4][3];    // each face's corners in space, relative to the centre
    double turn_[3][3];      // orientation
};
