// --orient auto: the globe turned so that the map's detail keeps away from where the faces are worst.
//
// The map's detail is its local contrast, measured on a downscaled copy (a 384 x 192 grid of point samples);
// each place is weighed by how near the folded solid puts it to a vertex or a cut edge of its net, and by
// how far the face projection bends it there. A coarse search over yaw, pitch and roll (15 degrees apart)
// and a finer one about the best find the turn of least weighed detail. Pure: reads the map, allocates
// only its own tables; safe from any thread; about a second at most.
#pragma once

#include "exactfill.h"
#include "mapraster.h"

struct AutoOrientation {
    double yaw_deg = 0, pitch_deg = 0, roll_deg = 0;   // as orientationYawPitchRoll takes them (--rotate)
    double score = 0;            // the map's detail weighed by the badness where it falls, turned so
    double unturned_score = 0;   // the same without a turn
};

// The projection must support the solid; map is in the layout given.
AutoOrientation chooseOrientation(const MapView& map, MapLayout layout, const Solid& solid,
                                  const FaceProjection& projection);

// The weight of badness at a direction of the unturned solid (the chain frame): 0 where the face is at its
// best and far from vertices and cut edges, rising to about 3 on a vertex. For the tests and the search.
class OrientationWeights {
public:
    OrientationWeights(const Solid& solid, const FaceProjection& projection);
    double at(double x, double y, double z) const;   // a unit direction; looked up in a cube-map table
    double exact(double x, double y, double z) const;   // worked out afresh

private:
    static constexpr int N = 48;   // cells along a side of each of the cube map's 6 faces
    const Solid& solid_;
    const FaceProjection& projection_;
    std::vector<Point3> vertices_, cut_points_;
    double vertex_sigma_ = 0, cut_sigma_ = 0, least_area_ = 1;
    std::vector<float> table_;
    bool tissot(double x, double y, double z, double* area, double* omega) const;
};
