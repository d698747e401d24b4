// Mercator ordinate, its inverse and the rows of a world Mercator map cut at a latitude.
#include "mercatorlayout.h"

#include <cmath>

#include "matrix.h"

namespace {
constexpr double RADperDEG = PIval / 180.0;
}

double MercatorLayout::cutForSize(int w, int h)
{
    if (w <= 0 || h <= 0) return 0.0;
    return latitude(PIval * h / w) / RADperDEG;
}

double MercatorLayout::ordinate(double lat) { return std::log(std::tan(PIval / 4.0 + lat / 2.0)); }

double MercatorLayout::latitude(double y) { return 2.0 * std::atan(std::exp(y)) - PIov2; }

double MercatorLayout::rowOf(double lat, int h) const
{
    const double top = ordinate(cut_deg * RADperDEG);
    return (top - ordinate(lat)) / (2.0 * top) * h;
}

double MercatorLayout::latitudeOfRow(double row, int h) const
{
    const double top = ordinate(cut_deg * RADperDEG);
    return latitude(top - row / h * 2.0 * top);
}

bool MercatorLayout::onMap(double lat) const { return std::fabs(lat) <= cut_deg * RADperDEG; }

double MercatorLayout::rowsPerRadian(double lat, int h) const
{
    const double top = ordinate(cut_deg * RADperDEG);
    return h / (2.0 * top) / std::cos(lat);
}
