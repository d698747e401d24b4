// Lines on the faces: each line on the sphere carried through a face projection onto every face and clipped to the face polygon.
//
// Face frame: edge units, the face's corner 0 at (0, 0), corner 1 at (1, 0), the others counter-clockwise
// (y up); for a triangle (0, 0), (1, 0), (1/2, sqrt(3)/2). Lines come in as densified unit directions
// (spherelines.h), so each step is drawn straight on the face. A line leaves a face exactly where its
// projection reaches the face's edge, so on the neighbour across a fold it goes on from the same place.
// Pure functions on values, safe from any thread.
#pragma once

#include <vector>

#include "faceprojection.h"
#include "matrix.h"
#include "solid.h"
#include "spherelines.h"

using FaceLine = std::vector<Point2>;   // a polyline in one face's frame

// What the clipper needs of a solid and its face projection.
class LineFaces {
public:
    virtual ~LineFaces() = default;
    virtual int faceCount() const = 0;
    // The face polygon in its frame, counter-clockwise.
    virtual std::vector<Point2> polygon(int face) const = 0;
    // The face-frame point of face `face` showing the direction (any length, not zero); false when the
    // face cannot show it. The point may lie outside the polygon.
    virtual bool toFace(int face, const Point3& dir, Point2& p) const = 0;
};

// Every line on every face: [face][piece], each piece a polyline of two or more points inside the polygon.
std::vector<std::vector<FaceLine>> clipLinesToFaces(const std::vector<SphereLine>& lines, const LineFaces& faces);

// The faces of a solid as a face projection shows them, the face points turned by `orientation` (3 x 3, as
// ExactFillOptions::orientation: a face point p shows the direction orientation p). Borrows the solid and
// the projection, which must outlive it.
class ProjectedFaces : public LineFaces {
public:
    ProjectedFaces(const Solid& solid, const FaceProjection& projection, const Matrix* orientation = nullptr);
    int faceCount() const override { return solid_.faceCount(); }
    std::vector<Point2> polygon(int face) const override;
    bool toFace(int face, const Point3& dir, Point2& p) const override;
    // The direction face point p of face `face` shows, after the turn.
    Point3 toSphere(int face, Point2 p) const;

private:
    const Solid& solid_;
    const FaceProjection& projection_;
    double turn_[3][3];   // orientation
};
