// The list of map layouts, and what they share.
#include "maplayout.h"

#include <cmath>

#include "equalarea.h"
#include "equirectangular.h"
#include "mercatorlayout.h"

namespace {

// Each layout once, in the order of MapLayout.
const MapProjection* const LAYOUTS[] = {&equalAreaLayout(), &equirectangularLayout(), &mercatorLayout()};

}  // namespace

const MapProjection& mapProjection(MapLayout layout)
{
    for (const MapProjection* p : LAYOUTS)
        if (p->layout() == layout) return *p;
    return *LAYOUTS[0];
}

Vec directionAt(double lon, double sinlat)
{
    const double coslat = std::sqrt(std::max(0.0, 1.0 - sinlat * sinlat));
    return Vec(coslat * std::cos(lon), -coslat * std::sin(lon), sinlat);
}
