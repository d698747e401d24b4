// The Mercator world map: columns linear in longitude, rows linear in the Mercator ordinate, cut at a latitude.
// Its rows are the layout object's (mercatorLayout()); MercatorLayout holds where a map is cut and its caps' colour.
//
// Angles in radians unless a name says degrees. Plain values, no state; safe from any thread.
#pragma once

#include <cstdint>

#include "maplayout.h"

// The latitude at which a square world map is cut (its ordinate reaches pi, the half-width in radians).
constexpr double MERCATOR_SQUARE_CUT_DEG = 85.0511287798;
// What the caps beyond the cut show on the globe: they are not on the map.
constexpr std::uint32_t MERCATOR_CAPS_COLOUR = 0xFFFFFF;

struct MercatorLayout {
    double cut_deg = MERCATOR_SQUARE_CUT_DEG;        // the map spans latitudes -cut .. +cut
    std::uint32_t caps_colour = MERCATOR_CAPS_COLOUR;  // 0xRRGGBB, beyond the cut

    // The cut of a w x h map whose pixels are square at the equator (the usual world Mercator):
    // the half-height is pi * h / w in ordinate units. 0 when w or h is not positive.
    static double cutForSize(int w, int h);

    // The Mercator ordinate ln tan(pi/4 + lat/2) (Mercator, 1569; the integral of sec lat) and its inverse,
    // the Gudermannian 2 atan(exp(y)) - pi/2.
    static double ordinate(double lat);
    static double latitude(double ordinate);
};

// The Mercator layout object, its cut from each map's shape (MercatorLayout::cutForSize).
const MapProjection& mercatorLayout();
