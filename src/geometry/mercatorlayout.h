// The Mercator world map: columns linear in longitude, rows linear in the Mercator ordinate, cut at a latitude.
//
// Angles in radians unless a name says degrees. Rows are fractional map rows: 0 the top edge, h the
// bottom edge, so a pixel r covers [r, r + 1). Plain values, no state; safe from any thread.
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

    // Fractional row of latitude lat on a map h rows high; below 0 or beyond h when lat is past the cut.
    double rowOf(double lat, int h) const;
    // Latitude at fractional row `row`.
    double latitudeOfRow(double row, int h) const;
    // Whether lat lies on the map (within the cut).
    bool onMap(double lat) const;
    // Map rows per radian northwards at latitude lat: the ordinate grows by sec lat per radian.
    double rowsPerRadian(double lat, int h) const;
};

// The Mercator layout object, its cut from each map's shape (MercatorLayout::cutForSize).
const MapProjection& mercatorLayout();
