// Tests of the map layouts (equal-area, plate carree, Mercator): forward, inverse, scale and the batch
// forward, against points computed by PROJ's command line tools, in the manner of PROJ's gie files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "maplayout.h"
#include "surface.h"

namespace {

constexpr double kDeg = M_PI / 180.0;

// One point of an operation: longitude and latitude in degrees; PROJ's x, y on the unit sphere; PROJ's
// meridian and parallel scale factors h and k (proj -S), to its six printed digits.
struct Point {
    double lon, lat;
    double x, y;
    double h, k;
};

// An operation as gie states it: the PROJ string the expected values were computed with
// (`proj -S -f %.12f +proj=... +R=1`), the map's pixel grid over PROJ's plane, the tolerances, the points.
struct Operation {
    MapLayout layout;
    const char* proj;
    int w, h;
    // The map's rows over PROJ's y (the grid's own rule: the top edge at row -0.5); its columns are shared,
    // longitude -pi at the left edge, +pi at the right.
    double (*row)(double y, int w, int h);
    double tolerance_px;     // forward
    double tolerance_rad;    // inverse, on the sphere
    std::vector<Point> points;
};

double column(double x, int w) { return (x + M_PI) / (2 * M_PI) * w - 0.5; }

const std::vector<Operation>& operations()
{
    static const std::vector<Operation> table = {
        {MapLayout::EqualArea, "+proj=cea +R=1", 1000, 318,
         [](double y, int, int h) { return (1 - y) / 2 * h - 0.5; }, 1e-6, 1e-8,
         {{0, 0, 0.000000000000, 0.000000000000, 1, 1},
          {10, 20, 0.174532925199, 0.342020143326, 0.939693, 1.06418},
          {-45.5, -30.25, -0.794124809657, -0.503773977046, 0.863836, 1.15763},
          {120, 60, 2.094395102393, 0.866025403784, 0.5, 2},
          {179, -75, 3.124139361070, -0.965925826289, 0.258819, 3.8637},
          {-170, 85, -2.967059728390, 0.996194698092, 0.0871557, 11.4737}}},
        {MapLayout::Equirectangular, "+proj=eqc +R=1", 1000, 500,
         [](double y, int, int h) { return (M_PI / 2 - y) / M_PI * h - 0.5; }, 1e-6, 1e-8,
         {{0, 0, 0.000000000000, 0.000000000000, 1, 1},
          {10, 20, 0.174532925199, 0.349065850399, 1, 1.06418},
          {-45.5, -30.25, -0.794124809657, -0.527962098728, 1, 1.15763},
          {120, 60, 2.094395102393, 1.047197551197, 1, 2},
          {179, -75, 3.124139361070, -1.308996938996, 1, 3.8637},
          {-170, 85, -2.967059728390, 1.483529864195, 1, 11.4737}}},
        // A square world Mercator: the top edge at ordinate pi h / w.
        {MapLayout::Mercator, "+proj=merc +R=1", 1000, 1000,
         [](double y, int w, int h) {
             const double top = M_PI * h / w;
             return (top - y) / (2 * top) * h - 0.5;
         },
         1e-6, 1e-8,
         {{0, 0, 0.000000000000, 0.000000000000, 1, 1},
          {10, 20, 0.174532925199, 0.356378504724, 1.06418, 1.06418},
          {-45.5, -30.25, -0.794124809657, -0.554350848814, 1.15763, 1.15763},
          {120, 60, 2.094395102393, 1.316957896925, 2, 2},
          {179, -75, 3.124139361070, -2.027589421800, 3.8637, 3.8637},
          {-170, 85, -2.967059728390, 3.131301331472, 11.4737, 11.4737}}},
    };
    return table;
}

// The direction of a place in the layouts' frame: longitude 0 along +x, negative for y > 0, +z north.
Vec directionOf(double lon_deg, double lat_deg)
{
    const double lon = lon_deg * kDeg, lat = lat_deg * kDeg;
    return Vec(std::cos(lat) * std::cos(lon), -std::cos(lat) * std::sin(lon), std::sin(lat));
}

// The angle between two directions, in radians.
double angleBetween(const Vec& a, const Vec& b)
{
    const double dot = a.x() * b.x() + a.y() * b.y() + a.z() * b.z();
    const double cx = a.y() * b.z() - a.z() * b.y(), cy = a.z() * b.x() - a.x() * b.z(),
                 cz = a.x() * b.y() - a.y() * b.x();
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), dot);
}

TEST(MapLayouts, ForwardGivesProjsPoints)
{
    for (const Operation& op : operations()) {
        const MapProjection& layout = mapProjection(op.layout);
        ASSERT_EQ(layout.layout(), op.layout) << op.proj;
        for (const Point& p : op.points) {
            SCOPED_TRACE(std::string(op.proj) + " at " + std::to_string(p.lon) + ", " + std::to_string(p.lat));
            // Directions of any length are taken.
            const Vec d = directionOf(p.lon, p.lat);
            const MapPoint at = layout.forward(Vec(3 * d.x(), 3 * d.y(), 3 * d.z()), op.w, op.h);
            EXPECT_NEAR(at.u, column(p.x, op.w), op.tolerance_px);
            EXPECT_NEAR(at.v, op.row(p.y, op.w, op.h), op.tolerance_px);
        }
    }
}

TEST(MapLayouts, InverseGivesProjsPlaces)
{
    for (const Operation& op : operations()) {
        const MapProjection& layout = mapProjection(op.layout);
        for (const Point& p : op.points) {
            SCOPED_TRACE(std::string(op.proj) + " at " + std::to_string(p.lon) + ", " + std::to_string(p.lat));
            Vec dir(0, 0, 0);
            ASSERT_TRUE(layout.inverse(column(p.x, op.w), op.row(p.y, op.w, op.h), op.w, op.h, dir));
            EXPECT_NEAR(std::sqrt(dir.x() * dir.x() + dir.y() * dir.y() + dir.z() * dir.z()), 1.0, 1e-12);
            EXPECT_LT(angleBetween(dir, directionOf(p.lon, p.lat)), op.tolerance_rad);
        }
    }
}

TEST(MapLayouts, ScaleIsProjsScaleFactorsOnThePixelGrid)
{
    for (const Operation& op : operations()) {
        const MapProjection& layout = mapProjection(op.layout);
        // Pixels per unit of PROJ's plane: the grid's column and row steps.
        const double per_x = op.w / (2 * M_PI);
        const double per_y = std::fabs(op.row(0.0, op.w, op.h) - op.row(1.0, op.w, op.h));
        for (const Point& p : op.points) {
            SCOPED_TRACE(std::string(op.proj) + " at " + std::to_string(p.lon) + ", " + std::to_string(p.lat));
            const MapScale s = layout.scale(directionOf(p.lon, p.lat), op.w, op.h);
            EXPECT_NEAR(s.east / (per_x * p.k), 1.0, 1e-5);
            EXPECT_NEAR(s.north / (per_y * p.h), 1.0, 1e-5);
        }
    }
}

TEST(MapLayouts, RoundTripsOverTheWholeMap)
{
    for (const Operation& op : operations()) {
        const MapProjection& layout = mapProjection(op.layout);
        SCOPED_TRACE(op.proj);
        for (double v = -0.5; v <= op.h - 0.5; v += op.h / 37.0)
            for (double u = -0.5; u < op.w - 0.5; u += op.w / 41.0) {
                Vec dir(0, 0, 0);
                ASSERT_TRUE(layout.inverse(u, v, op.w, op.h, dir)) << u << ", " << v;
                const MapPoint back = layout.forward(dir, op.w, op.h);
                // At a pole every column is the same place: only the row comes back. The left and right
                // edges are one line.
                if (std::hypot(dir.x(), dir.y()) > 1e-6) {
                    EXPECT_NEAR(std::remainder(back.u - u, static_cast<double>(op.w)), 0.0, 1e-6) << u << ", " << v;
                }
                EXPECT_NEAR(back.v, v, 1e-6) << u << ", " << v;
            }
    }
}

TEST(MapLayouts, InverseRefusesPositionsOffTheRows)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Operation& op : operations()) {
        const MapProjection& layout = mapProjection(op.layout);
        SCOPED_TRACE(op.proj);
        for (double v : {-0.6, op.h - 0.4, -1e9, nan}) {
            Vec dir(7, 7, 7);
            EXPECT_FALSE(layout.inverse(10.0, v, op.w, op.h, dir)) << v;
            EXPECT_EQ(dir.x(), 7);   // untouched
        }
        // Columns wrap round: a whole map width further is the same place.
        Vec a(0, 0, 0), b(0, 0, 0);
        ASSERT_TRUE(layout.inverse(10.0, op.h / 3.0, op.w, op.h, a));
        ASSERT_TRUE(layout.inverse(10.0 + op.w, op.h / 3.0, op.w, op.h, b));
        EXPECT_LT(angleBetween(a, b), 1e-9);
    }
    // Past a Mercator map's cut (85.05 degrees on a square one), forward lands off the rows.
    const MapPoint cap = mapProjection(MapLayout::Mercator).forward(directionOf(0, 86), 1000, 1000);
    EXPECT_LT(cap.v, -0.5);
}

TEST(MapLayouts, ForwardManyIsForwardWithinTheHeadersBound)
{
    // Directions over the whole sphere, of varied lengths, in a count no vector width divides.
    std::vector<double> x, y, z;
    for (int i = 0; i < 1001; ++i) {
        const double lat = std::asin(-1.0 + 2.0 * (i + 0.5) / 1001), lon = i * 2.399963;   // a golden-angle spiral
        const double r = 0.5 + (i % 7);
        x.push_back(r * std::cos(lat) * std::cos(lon));
        y.push_back(-r * std::cos(lat) * std::sin(lon));
        z.push_back(r * std::sin(lat));
    }
    const int n = static_cast<int>(x.size());
    for (const Operation& op : operations())
        for (int w : {op.w, MAX_IMAGE_SIDE}) {
            const int h = op.h * w / op.w;
            SCOPED_TRACE(std::string(op.proj) + " " + std::to_string(w) + " x " + std::to_string(h));
            const MapProjection& layout = mapProjection(op.layout);
            const double tolerance = FORWARD_MANY_TOLERANCE_RAD * w / (2 * M_PI);
            std::vector<double> u(n), v(n);
            layout.forwardMany(x.data(), y.data(), z.data(), n, w, h, u.data(), v.data());
            for (int k = 0; k < n; ++k) {
                const MapPoint p = layout.forward(Vec(x[k], y[k], z[k]), w, h);
                // Columns wrap: the left and right edges are one line.
                const double du = std::remainder(u[k] - p.u, static_cast<double>(w));
                EXPECT_LE(std::fabs(du), tolerance) << k;
                EXPECT_LE(std::fabs(v[k] - p.v), tolerance) << k;
            }
        }
}

}  // namespace
