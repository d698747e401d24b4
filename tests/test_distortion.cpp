// The distortion measured from the face projections: exact values of the gnomonic faces, Snyder's published
// figures for the icosahedron, the equal-area and conformal properties, and the table for the README.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "conformalfaces.h"
#include "distortion.h"
#include "equalareafaces.h"
#include "face_checks.h"

using namespace facechecks;

// From the centre, a face's corner at arc g from its centre: area scale 1 / cos^3 g over the centre's, angular
// deformation 2 asin(tan^2(g / 2)): 27 and 60 degrees for the tetrahedron (cos g = 1/3), 3 sqrt(3) and
// 31.08 degrees for the cube (cos g = 1 / sqrt(3)).
TEST(Distortion, GnomonicFromTheCentreIsExact)
{
    struct Case {
        const Solid* s;
        double cos_g;
    };
    const std::vector<const Solid*> all = allSolids();
    for (const Case& c : {Case{all[0], 1.0 / 3}, Case{all[1], 1.0 / 3}, Case{&cubeShape(), 1 / std::sqrt(3.0)}}) {
        const Distortion d = measureDistortion(*c.s, gnomonic(ProjectionCentre::Centroid));
        const double g = std::acos(c.cos_g);
        EXPECT_NEAR(d.area_ratio, 1 / std::pow(c.cos_g, 3), 1e-4 * d.area_ratio) << c.s->name;
        EXPECT_NEAR(d.max_angle_deg, 2 * std::asin(std::pow(std::tan(g / 2), 2)) * 180 / M_PI, 1e-6) << c.s->name;
        EXPECT_FALSE(d.singular_vertices);
    }
}

// Snyder (1992), Table 1, icosahedron: equal-area, largest angular deformation 17.27 degrees, scale factors
// 1.163 and 0.860; gnomonic 13.14 degrees, scale from 1.0 to 1.584. To their last digit, with the lattice's
// own shortfall (the maximum lies between its points, about 0.006 degrees below at 48 steps).
TEST(Distortion, IcosahedronMatchesSnydersTable)
{
    const Distortion ea = measureDistortion(icosahedronShape(), equalArea());
    EXPECT_NEAR(ea.max_angle_deg, 17.27, 0.012);
    EXPECT_NEAR(ea.max_scale, 1.163, 0.0005);
    EXPECT_NEAR(ea.min_scale, 0.860, 0.0005);
    EXPECT_NEAR(ea.area_ratio, 1.0, 1e-6);
    const Distortion gn = measureDistortion(icosahedronShape(), gnomonic(ProjectionCentre::Centroid));
    EXPECT_NEAR(gn.max_angle_deg, 13.14, 0.005);
    EXPECT_NEAR(gn.max_scale / gn.min_scale, 1.584, 0.0005);
}

TEST(Distortion, EqualAreaKeepsAreaAndConformalKeepsShapes)
{
    for (const Solid* s : allSolids()) {
        const Distortion d = measureDistortion(*s, equalArea(), 24);
        EXPECT_NEAR(d.area_ratio, 1.0, 1e-6) << s->name;
        EXPECT_FALSE(d.singular_vertices) << s->name;
    }
    const Distortion c = measureDistortion(tetrahedron(), conformal(), 24);
    EXPECT_TRUE(c.singular_vertices);
    EXPECT_TRUE(std::isinf(c.area_ratio));
    EXPECT_LT(c.max_angle_deg, 0.01);
}

// The base-third centre: the side faces are seen obliquely; the spread over the net is about 43.5.
TEST(Distortion, BaseThirdSpreadsMoreThanTheCentroid)
{
    const Distortion b = measureDistortion(tetrahedron(), gnomonic(ProjectionCentre::BaseThird), 96);
    EXPECT_NEAR(b.area_ratio, 43.5, 0.1);
    EXPECT_GT(b.max_angle_deg, 60.0);
}

// The README's table: every solid with every face projection it supports (and both gnomonic centres).
TEST(Distortion, TableForEveryCombination)
{
    struct Row {
        const char* label;
        const FaceProjection* fp;
    };
    const Row rows[] = {{"gnomonic (centroid)", &gnomonic(ProjectionCentre::Centroid)},
                        {"gnomonic (base-third)", &gnomonic(ProjectionCentre::BaseThird)},
                        {"equal-area", &equalArea()},
                        {"conformal", &conformal()}};
    std::printf("| solid | face projection | area scale max/min | largest angular deformation |\n|---|---|---|---|\n");
    const std::vector<const Solid*> all = allSolids();
    for (const Solid* s : all) {
        if (s == all[1]) continue;   // the same tetrahedron as a plain shape
        for (const Row& r : rows) {
            if (!r.fp->supports(*s)) continue;
            const Distortion d = measureDistortion(*s, *r.fp);
            EXPECT_GE(d.area_ratio, 1.0);
            if (std::isinf(d.area_ratio))
                std::printf("| %s | %s | unbounded at the vertices | %.2f deg (away from the vertices) |\n", s->name, r.label,
                            d.max_angle_deg);
            else
                std::printf("| %s | %s | %.3f | %.2f deg |\n", s->name, r.label, d.area_ratio, d.max_angle_deg);
        }
    }
}
