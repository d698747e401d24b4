// The units every layer shares: millimetres per inch, degrees and radians, the height of a face of unit edge.
//
// Plain constants; the angles are in terms of the program's own pi (PIval, matrix.h), which every recorded
// net was made with, so each conversion gives the same bits wherever it is written.
#pragma once

#include "matrix.h"

constexpr double MM_PER_INCH = 25.4;
constexpr double RAD_PER_DEG = PIval / 180.0;   // degrees to radians
constexpr double DEG_PER_RAD = 180.0 / PIval;   // radians to degrees
// sqrt(3) and the height of an equilateral triangle of unit edge, sqrt(3) / 2, as std::sqrt gives them
// (correctly rounded; halving is exact).
constexpr double ROOT3 = 1.7320508075688772;
constexpr double FACE_HEIGHT_PER_EDGE = ROOT3 / 2.0;
