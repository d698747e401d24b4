// Maps written through GDAL for the tests: any size, plain or with a coordinate system and georeferencing.
#pragma once

#include <gdal.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testutil {

using Colour = std::function<std::uint32_t(int, int)>;

struct Georef {
    const char* srs = nullptr;   // user input for OSRSetFromUserInput; null: a plain image
    double gt[6] = {0, 1, 0, 0, 0, -1};
};

// Writes a w x h map through GDAL (driver "PNG" or "GTiff"), pixel (x, y) = colour(x, y), with the
// georeferencing given. type GDT_Float32 writes one band of floats.
inline void writeMap(const std::string& path, const char* driver, int w, int h, const Colour& colour, const Georef& geo = {},
              GDALDataType type = GDT_Byte)
{
    GDALAllRegister();
    const int bands = type == GDT_Byte ? 3 : 1;
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", w, h, bands, type, nullptr);
    ASSERT_NE(mem, nullptr);
    std::vector<std::uint8_t> row(w);
    std::vector<float> frow(w);
    for (int b = 0; b < bands; ++b)
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                row[x] = static_cast<std::uint8_t>(colour(x, y) >> (16 - 8 * b));
                frow[x] = static_cast<float>(colour(x, y));
            }
            ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(mem, b + 1), GF_Write, 0, y, w, 1,
                                   type == GDT_Byte ? static_cast<void*>(row.data()) : frow.data(), w, 1, type, 0, 0),
                      CE_None);
        }
    if (geo.srs != nullptr) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        ASSERT_EQ(OSRSetFromUserInput(srs, geo.srs), OGRERR_NONE);
        GDALSetSpatialRef(mem, srs);
        OSRDestroySpatialReference(srs);
        GDALSetGeoTransform(mem, const_cast<double*>(geo.gt));
    }
    char** opts = std::string(driver) == "GTiff" ? CSLSetNameValue(nullptr, "COMPRESS", "DEFLATE") : nullptr;
    GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), mem, FALSE, opts, nullptr, nullptr);
    CSLDestroy(opts);
    ASSERT_NE(out, nullptr);
    GDALClose(out);
    GDALClose(mem);
}

inline Georef world(const char* srs, double west, double north, double east, double south, int w, int h)
{
    Georef g;
    g.srs = srs;
    const double gt[6] = {west, (east - west) / w, 0, north, 0, (south - north) / h};
    std::copy(gt, gt + 6, g.gt);
    return g;
}

}  // namespace testutil
