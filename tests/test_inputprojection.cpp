// Tests of the input projection names, the shape rules for plain images and the Mercator layout's maths.
#include "inputprojection.h"
#include "mercatorlayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kDeg = M_PI / 180.0;

TEST(InputProjectionNames, NamesInAnyCaseCodesAndProjStrings)
{
    const struct {
        const char* text;
        InputLayout layout;
        const char* proj;
    } cases[] = {
        {"auto", InputLayout::Auto, ""},
        {"AUTO", InputLayout::Auto, ""},
        {"equal-area", InputLayout::EqualArea, ""},
        {"Equal-Area", InputLayout::EqualArea, ""},
        {"equirectangular", InputLayout::Equirectangular, ""},
        {"plate-carree", InputLayout::Equirectangular, ""},
        {"Plate-Carree", InputLayout::Equirectangular, ""},
        {"MERCATOR", InputLayout::Mercator, ""},
        {"EPSG:3857", InputLayout::Proj, "EPSG:3857"},
        {"epsg:4326", InputLayout::Proj, "epsg:4326"},
        {"ESRI:54030", InputLayout::Proj, "ESRI:54030"},
        {"+proj=robin +datum=WGS84", InputLayout::Proj, "+proj=robin +datum=WGS84"},
        {"+PROJ=sinu", InputLayout::Proj, "+PROJ=sinu"},
        {"3857", InputLayout::Proj, "EPSG:3857"},
    };
    for (const auto& c : cases) {
        InputProjection p;
        std::string error;
        ASSERT_TRUE(parseInputProjection(c.text, p, error)) << c.text << ": " << error;
        EXPECT_EQ(p.layout, c.layout) << c.text;
        EXPECT_EQ(p.proj, c.proj) << c.text;
    }
    EXPECT_EQ(std::string(INPUT_PROJECTION_DEFAULT), "auto");
}

TEST(InputProjectionNames, MistakesAreRefusedWithTheNamesThatWork)
{
    for (const char* text : {"", "mercatr", "plate carree", "EPSG:", ":3857", "EPSG:38 57", "proj=robin", "1234567", "-3857"}) {
        InputProjection p;
        std::string error;
        EXPECT_FALSE(parseInputProjection(text, p, error)) << text;
        EXPECT_NE(error.find("--input-projection"), std::string::npos) << error;
        EXPECT_NE(error.find("equirectangular"), std::string::npos) << error;
    }
}

TEST(ShapeRules, WorldMapShapesAndTheirNeighbours)
{
    const struct {
        int w, h;
        bool recognised;
        InputLayout layout;
    } cases[] = {
        {2048, 1024, true, InputLayout::Equirectangular},
        {21600, 10800, true, InputLayout::Equirectangular},
        {2000, 1001, true, InputLayout::Equirectangular},   // off by a row
        {2, 1, true, InputLayout::Equirectangular},
        {2080, 1000, false, InputLayout::Auto},             // 2.08: 4 % off
        {314, 100, true, InputLayout::EqualArea},
        {1000, 318, true, InputLayout::EqualArea},
        {2048, 2048, true, InputLayout::Mercator},
        {2048, 1900, true, InputLayout::Mercator},           // cut a little further north
        {1000, 1100, true, InputLayout::Mercator},
        {1000, 1200, false, InputLayout::Auto},
        {1500, 1000, false, InputLayout::Auto},              // 3:2
        {1000, 400, false, InputLayout::Auto},               // 2.5:1
        {4000, 1000, false, InputLayout::Auto},              // 4:1
    };
    for (const auto& c : cases) {
        InputLayout layout = InputLayout::Auto;
        std::string error;
        EXPECT_EQ(recogniseByShape(c.w, c.h, layout, error), c.recognised) << c.w << " x " << c.h;
        if (c.recognised)
            EXPECT_EQ(layout, c.layout) << c.w << " x " << c.h;
        else
            EXPECT_NE(error.find("--input-projection"), std::string::npos) << error;
    }
    InputLayout layout;
    std::string error;
    EXPECT_FALSE(recogniseByShape(0, 10, layout, error));
    EXPECT_FALSE(recogniseByShape(10, 0, layout, error));
}

TEST(Mercator, OrdinateAtKnownLatitudes)
{
    // ln tan(pi/4 + lat/2) = asinh(tan lat): an independent form of the same ordinate.
    for (double deg : {-85.0, -60.0, -10.0, 0.0, 1e-6, 30.0, 45.0, 80.0}) {
        const double lat = deg * kDeg;
        EXPECT_NEAR(MercatorLayout::ordinate(lat), std::asinh(std::tan(lat)), 1e-8) << deg;
        EXPECT_NEAR(MercatorLayout::latitude(std::asinh(std::tan(lat))), lat, 1e-8) << deg;
    }
    EXPECT_NEAR(MercatorLayout::ordinate(45 * kDeg), 0.881373587, 1e-8);
}

TEST(Mercator, CutFollowsTheShape)
{
    // A square map reaches an ordinate of pi: the 85.0511 degrees of web maps.
    EXPECT_NEAR(MercatorLayout::cutForSize(2048, 2048), 85.0511287798, 1e-6);
    EXPECT_NEAR(MERCATOR_SQUARE_CUT_DEG, std::atan(std::sinh(M_PI)) / kDeg, 1e-6);
    // Half as high: ordinate pi / 2.
    EXPECT_NEAR(MercatorLayout::cutForSize(2000, 1000), std::atan(std::sinh(M_PI / 2)) / kDeg, 1e-6);
    EXPECT_EQ(MercatorLayout::cutForSize(0, 10), 0.0);
    EXPECT_EQ(MercatorLayout().caps_colour, 0xFFFFFFu);   // the caps beyond the cut: the paper's white
    // The layout's rows, inverse and scale: test_maplayout.cpp, against PROJ's points.
}

}  // namespace
