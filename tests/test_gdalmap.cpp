// Tests of maps read through GDAL: layouts decided by coordinate system and shape, refusals, decimated
// reads, maps wider than SDL takes, and globes from every layout against their equal-area twins.
#include "gdalmap.h"

#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "exactfill.h"
#include "gdal_maps.h"
#include "mapreader.h"
#include "loopback.h"
#include "testutil.h"

namespace {

using testutil::Georef;
using testutil::world;
using testutil::writeMap;

std::uint32_t at(const MapRaster& r, int x, int y) { return r.pixels[static_cast<size_t>(y) * r.w + x]; }

int channelDiff(std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (int k = 0; k < 24; k += 8) d = std::max(d, std::abs(int((a >> k) & 0xFF) - int((b >> k) & 0xFF)));
    return d;
}

TEST(MapFileLayout, DecidedByCoordinateSystemShapeOrWord)
{
    testutil::TempDir dir;
    const struct {
        const char* name;
        const char* driver;
        int w, h;
        Georef geo;
        const char* given;
        InputLayout layout;
        const char* why;   // part of the line that says what was read
    } cases[] = {
        {"plate.png", "PNG", 200, 100, {}, "auto", InputLayout::Equirectangular, "plate carree, recognised by its 2:1 shape"},
        {"equal.png", "PNG", 314, 100, {}, "auto", InputLayout::EqualArea, "equal-area, recognised by its pi:1 shape"},
        {"merc.png", "PNG", 200, 200, {}, "auto", InputLayout::Mercator, "Mercator cut at 85.05 degrees, recognised by its 1:1 shape"},
        // Its coordinate system, not its 3:1 shape, says what it is.
        {"geo.tif", "GTiff", 300, 100, world("EPSG:4326", -180, 90, 180, -90, 300, 100), "auto",
         InputLayout::Equirectangular, "plate carree, by its coordinate system, WGS 84"},
        // Lambert's cylindrical equal-area on a unit sphere, whole: x = lon, y = sin lat.
        {"cea.tif", "GTiff", 300, 100, world("+proj=cea +lat_ts=0 +R=1", -M_PI, 1, M_PI, -1, 300, 100), "auto",
         InputLayout::EqualArea, "equal-area, by its coordinate system"},
        // EASE-Grid 2.0 is equal-area too, but stops at 86 degrees: warped onto the globe.
        {"ease.tif", "GTiff", 300, 100,
         world("EPSG:6933", -17367530.45, 7314540.83, 17367530.45, -7314540.83, 300, 100), "auto",
         InputLayout::Proj, "projected (WGS 84 / NSIDC EASE-Grid 2.0 Global), by its coordinate system;"},
        {"web.tif", "GTiff", 100, 100,
         world("EPSG:3857", -20037508.34, 20037508.34, 20037508.34, -20037508.34, 100, 100), "auto",
         InputLayout::Proj, "projected (WGS 84 / Pseudo-Mercator), by its coordinate system"},
        // Half the world in longitude and latitude: not sampled as it is, but warped onto the globe.
        {"part.tif", "GTiff", 200, 100, world("EPSG:4326", -90, 45, 90, -45, 200, 100), "auto", InputLayout::Proj,
         "projected (WGS 84)"},
        {"odd.png", "PNG", 150, 100, {}, "Plate-Carree", InputLayout::Equirectangular, "as --input-projection says"},
        {"odd2.png", "PNG", 150, 100, {}, "mercator", InputLayout::Mercator, "Mercator cut at 75.96"},
        {"sinu.png", "PNG", 200, 100, {}, "+proj=sinu +R=1", InputLayout::Proj, "as --input-projection says"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        writeMap(path, c.driver, c.w, c.h, [](int, int) { return 0x808080u; }, c.geo);
        InputProjection given;
        std::string error;
        ASSERT_TRUE(parseInputProjection(c.given, given, error)) << error;
        MapFile map;
        ASSERT_TRUE(map.open(path, given, error)) << c.name << ": " << error;
        EXPECT_EQ(map.layout(), c.layout) << c.name;
        EXPECT_EQ(map.width(), c.w);
        EXPECT_EQ(map.height(), c.h);
        const std::string line = map.describe(map.fullColumns());
        EXPECT_NE(line.find(c.why), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
}

TEST(MapFileLayout, Refusals)
{
    testutil::TempDir dir;
    writeMap(dir.file("wide.png"), "PNG", 150, 100, [](int, int) { return 0u; });
    writeMap(dir.file("heights.tif"), "GTiff", 200, 100, [](int x, int) { return std::uint32_t(x); },
             world("EPSG:4326", -180, 90, 180, -90, 200, 100), GDT_Float32);
    { std::ofstream(dir.file("notes.png")) << "not a picture at all\n"; }
    const struct {
        std::string path;
        const char* given;
        bool opens;
        const char* words;
    } cases[] = {
        {dir.file("wide.png"), "auto", false, "1.50:1"},
        {dir.file("wide.png"), "auto", false, "--input-projection"},
        {dir.file("wide.png"), "+proj=nonsense", false, "PROJ does not know the projection \"+proj=nonsense\""},
        {dir.file("wide.png"), "EPSG:999999", false, "PROJ does not know"},
        {dir.file("notes.png"), "auto", false, ""},
        {dir.file("missing.png"), "auto", false, ""},
        {dir.file("heights.tif"), "auto", true, "Float32"},   // opens, then refuses to read
    };
    for (const auto& c : cases) {
        InputProjection given;
        std::string error;
        ASSERT_TRUE(parseInputProjection(c.given, given, error));
        MapFile map;
        const bool opened = map.open(c.path, given, error);
        EXPECT_EQ(opened, c.opens) << c.path << " " << c.given;
        if (opened) {
            MapRaster r;
            EXPECT_FALSE(map.read(map.fullColumns(), r, error)) << c.path;
        }
        EXPECT_FALSE(error.empty()) << c.path;
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
    }
}

// Every open of the files watched, as the kernel saw it (inotify): an oracle outside GDAL and the reader.
class OpenWatch {
public:
    explicit OpenWatch(const std::vector<std::string>& paths) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const std::string& p : paths) EXPECT_GE(inotify_add_watch(fd, p.c_str(), IN_OPEN | IN_ACCESS), 0) << p;
    }
    ~OpenWatch() { close(fd); }
    int opens()
    {
        int n = 0;
        alignas(inotify_event) char buf[4096];
        for (ssize_t got; (got = read(fd, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + got; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len) ++n;
        return n;
    }

private:
    int fd;
};

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A VRT of w x h whose three bands come from `source` (a file or an address).
std::string vrtNaming(const std::string& source, int w, int h)
{
    std::string vrt = "<VRTDataset rasterXSize=\"" + std::to_string(w) + "\" rasterYSize=\"" + std::to_string(h) + "\">\n";
    for (int b = 1; b <= 3; ++b)
        vrt += "  <VRTRasterBand dataType=\"Byte\" band=\"" + std::to_string(b) + "\"><SimpleSource><SourceFilename "
               "relativeToVRT=\"0\">" + source + "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>\n";
    return vrt + "</VRTDataset>\n";
}

// What a map gives, whole through the map reader and at a quarter through MapFile (the read that would
// take overviews), with the line that says how its layout was decided.
struct MapOutcome {
    std::vector<std::uint32_t> whole, quarter;
    std::string line;
};

MapOutcome readEveryWay(const std::string& path)
{
    MapOutcome out;
    MapReadResult whole = readMapFile(path);
    EXPECT_NE(whole.surface, nullptr) << path << ": " << whole.error;
    if (whole.surface != nullptr)
        for (int y = 0; y < whole.surface->h; ++y)
            for (int x = 0; x < whole.surface->w; ++x) out.whole.push_back(testutil::rgbAt(whole.surface.get(), x, y));
    MapFile map;
    std::string error;
    EXPECT_TRUE(map.open(path, InputProjection{}, error)) << path << ": " << error;
    MapRaster r;
    EXPECT_TRUE(map.read(std::max(1, map.width() / 4), r, error)) << path << ": " << error;
    out.quarter = r.pixels;
    out.line = map.describe(std::max(1, map.width() / 4));
    return out;
}

// A map is the one file named: overviews, VRTs naming other files or addresses, and georeferencing files
// beside it change nothing, and neither they nor what they name are ever opened (the kernel's record of
// opens says so), nor is any connection made.
TEST(MapFileIsolation, FilesBesideAMapAreNeverRead)
{
    testutil::TempDir dir, clean;
    Listener listener;
    const std::string secret = dir.file("secret.png");
    writeMap(secret, "PNG", 64, 32, [](int, int) { return 0xFF0000u; });
    const std::string remote = "/vsicurl/http://127.0.0.1:" + std::to_string(listener.port) + "/map.tif";
    const int w = 256, h = 128;
    auto colour = [](int x, int y) { return std::uint32_t(x) << 16 | std::uint32_t(2 * y) << 8 | 0x40; };
    const struct {
        const char* map;
        const char* driver;
        const char* side;
        std::string content;   // empty: an all-black GeoTIFF of half the size
    } cases[] = {
        {"a.bmp", "BMP", "a.bmp.ovr", vrtNaming(secret, w / 2, h / 2)},
        {"b.bmp", "BMP", "b.bmp.ovr", ""},
        {"c.png", "PNG", "c.png.ovr", vrtNaming(remote, w / 2, h / 2)},
        {"d.bmp", "BMP", "d.bmp.ovr", vrtNaming(remote, w / 2, h / 2)},
        {"e.tif", "GTiff", "e.tif.ovr", ""},
        {"f.tif", "GTiff", "f.tab",
         "!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n  File \"f.tif\"\n  Type \"RASTER\"\n"
         "  (-20,60) (0,0) Label \"Pt 1\",\n  (40,60) (256,0) Label \"Pt 2\",\n  (40,30) (256,128) Label \"Pt 3\"\n"
         "  CoordSys Earth Projection 1, 104\n  Units \"degree\"\n"},
        {"g.bmp", "BMP", "g.wld", "0.5\n0\n0\n-0.5\n-20\n60\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        writeMap(dir.file(c.map), c.driver, w, h, colour);
        writeMap(clean.file(c.map), c.driver, w, h, colour);
        std::remove((dir.file(c.map) + ".aux.xml").c_str());
        std::remove((clean.file(c.map) + ".aux.xml").c_str());
        const std::string side = dir.file(c.side);
        if (c.content.empty()) writeMap(side, "GTiff", w / 2, h / 2, [](int, int) { return 0u; });
        else writeText(side, c.content);
        OpenWatch watch({side, secret});
        const MapOutcome beside = readEveryWay(dir.file(c.map)), alone = readEveryWay(clean.file(c.map));
        EXPECT_EQ(beside.whole, alone.whole);
        EXPECT_EQ(beside.quarter, alone.quarter);
        EXPECT_EQ(beside.line.substr(beside.line.find(':')), alone.line.substr(alone.line.find(':')));
        EXPECT_NE(beside.line.find("recognised by its 2:1 shape"), std::string::npos) << beside.line;
        EXPECT_EQ(watch.opens(), 0) << "a side file or the file it names was opened";
        EXPECT_EQ(listener.connections(), 0) << "a connection was made";
    }
    // Once GDAL's module is set up, no network file system of GDAL's reaches anything in this process.
    VSIStatBufL st;
    EXPECT_NE(VSIStatL(remote.c_str(), &st), 0);
    EXPECT_EQ(VSIFOpenL(remote.c_str(), "rb"), nullptr);
    EXPECT_EQ(listener.connections(), 0);
}

TEST(MapFileRead, FullAndDecimatedReadsKeepTheLayout)
{
    // 4 x 4 blocks of one colour each: read at a quarter, every pixel is its block's colour; read in full,
    // every pixel as written. Rows run top to bottom and red is red: a flip or a channel swap shows.
    testutil::TempDir dir;
    const int w = 256, h = 128;
    auto block = [](int x, int y) { return std::uint32_t((x / 4) * 4) << 16 | std::uint32_t((y / 4) * 8) << 8 | 0x11; };
    writeMap(dir.file("blocks.png"), "PNG", w, h, block);
    MapFile map;
    std::string error;
    ASSERT_TRUE(map.open(dir.file("blocks.png"), InputProjection{}, error)) << error;
    for (int columns : {w, w / 4}) {
        MapRaster r;
        ASSERT_TRUE(map.read(columns, r, error)) << error;
        ASSERT_EQ(r.w, columns);
        ASSERT_EQ(r.h, columns / 2);
        EXPECT_EQ(r.layout, InputLayout::Equirectangular);
        const int k = w / columns;
        int wrong = 0;
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x) wrong += at(r, x, y) != block(x * k, y * k);
        EXPECT_EQ(wrong, 0) << columns << " columns";
        EXPECT_EQ(map.describe(columns).find("read at") != std::string::npos, columns != w);
    }
    // A one-pixel checker averages to its mean when decimated.
    writeMap(dir.file("checker.png"), "PNG", 200, 100, [](int x, int y) { return (x + y) % 2 ? 0xFFFFFFu : 0u; });
    ASSERT_TRUE(map.open(dir.file("checker.png"), InputProjection{}, error));
    MapRaster r;
    ASSERT_TRUE(map.read(50, r, error)) << error;
    for (std::uint32_t p : r.pixels) ASSERT_LE(channelDiff(p, 0x808080), 1);
}

// Read at a size that is no whole fraction of the file's, each pixel is the mean of the area under it,
// partly covered source pixels by their share (the oracle sums the overlaps pixel by pixel); a PNG,
// read by the map reader's own decoder, and the same map as a TIFF, read through GDAL, agree.
TEST(MapFileRead, FractionalDecimationAveragesTheAreaUnderEachPixel)
{
    testutil::TempDir dir;
    const int w = 30, h = 15, columns = 13;
    auto colour = [](int x, int y) { return std::uint32_t((x * 37 + y * 11) % 256) << 16 | std::uint32_t(y * 17) << 8 | (x * 8); };
    writeMap(dir.file("odd.png"), "PNG", w, h, colour);
    writeMap(dir.file("odd.tif"), "GTiff", w, h, colour);
    std::vector<MapRaster> reads;
    for (const char* name : {"odd.png", "odd.tif"}) {
        MapFile map;
        std::string error;
        ASSERT_TRUE(map.open(dir.file(name), InputProjection{}, error)) << error;
        MapRaster r;
        ASSERT_TRUE(map.read(columns, r, error)) << error;
        reads.push_back(std::move(r));
    }
    const MapRaster& png = reads[0];
    ASSERT_EQ(png.w, columns);
    const double sx = double(w) / png.w, sy = double(h) / png.h;
    auto overlap = [](double a0, double a1, int k) { return std::max(0.0, std::min(a1, k + 1.0) - std::max(a0, double(k))); };
    int worst = 0, apart = 0;
    for (int y = 0; y < png.h; ++y)
        for (int x = 0; x < png.w; ++x) {
            double sum[3] = {0, 0, 0}, total = 0;
            for (int v = 0; v < h; ++v)
                for (int u = 0; u < w; ++u) {
                    const double a = overlap(x * sx, (x + 1) * sx, u) * overlap(y * sy, (y + 1) * sy, v);
                    total += a;
                    for (int c = 0; c < 3; ++c) sum[c] += a * ((colour(u, v) >> (16 - 8 * c)) & 0xFF);
                }
            std::uint32_t expected = 0;
            for (int c = 0; c < 3; ++c) expected |= std::uint32_t(std::lround(sum[c] / total)) << (16 - 8 * c);
            worst = std::max(worst, channelDiff(at(png, x, y), expected));
            apart = std::max(apart, channelDiff(at(png, x, y), at(reads[1], x, y)));
        }
    EXPECT_LE(worst, 1);
    EXPECT_LE(apart, 2);
}

TEST(MapFileRead, MercatorRowsBendIntoPlateCarree)
{
    // Bands of colour every 10 degrees of latitude on a square Mercator map, from the Mercator ordinate
    // asinh(tan lat); read back, each plate carree row must carry the band of its own latitude.
    testutil::TempDir dir;
    const int n = 360;
    auto band_at_lat = [](double lat_deg) { return std::uint32_t(std::floor((lat_deg + 90) / 10)) * 13 << 8 | 0x40; };
    writeMap(dir.file("m.png"), "PNG", n, n, [&](int, int y) {
        const double ord = M_PI - 2 * M_PI * (y + 0.5) / n;
        return band_at_lat(std::atan(std::sinh(ord)) * 180 / M_PI);
    });
    MapFile map;
    std::string error;
    ASSERT_TRUE(map.open(dir.file("m.png"), InputProjection{}, error)) << error;
    ASSERT_EQ(map.layout(), InputLayout::Mercator);
    MapRaster r;
    ASSERT_TRUE(map.read(n, r, error)) << error;
    ASSERT_EQ(r.h, n / 2);
    EXPECT_EQ(r.layout, InputLayout::Equirectangular);
    int checked = 0;
    for (int y = 0; y < r.h; ++y) {
        const double lat = 90.0 - (y + 0.5) * 180.0 / r.h;
        const double to_band = std::fabs(std::remainder(lat, 10.0));
        if (std::fabs(lat) > 85.06) {
            EXPECT_EQ(at(r, 7, y), MERCATOR_CAPS_COLOUR) << lat;   // the caps beyond the cut
        } else if (to_band > 1.5 && std::fabs(lat) < 84) {   // away from band edges
            EXPECT_EQ(at(r, 7, y), band_at_lat(lat)) << lat;
            ++checked;
        }
    }
    EXPECT_GT(checked, 80);
}

TEST(MapFileRead, WiderThanSdlTakes)
{
    // 16400 columns in stripes of 40, a GeoTIFF in longitude and latitude: read whole without any SDL
    // surface, and decimated to 410 columns, each a stripe's colour; the fill then samples it.
    testutil::TempDir dir;
    const int w = 16400, h = 4;
    auto stripe = [](int x, int) { return std::uint32_t((x / 40) % 256) << 16 | std::uint32_t((x / 40) / 256) << 8; };
    writeMap(dir.file("wide.tif"), "GTiff", w, h, stripe, world("EPSG:4326", -180, 90, 180, -90, w, h));
    MapFile map;
    std::string error;
    ASSERT_TRUE(map.open(dir.file("wide.tif"), InputProjection{}, error)) << error;
    ASSERT_EQ(map.layout(), InputLayout::Equirectangular);
    ASSERT_GT(map.fullColumns(), MAX_IMAGE_SIDE);
    MapRaster full, small;
    ASSERT_TRUE(map.read(map.fullColumns(), full, error)) << error;
    EXPECT_EQ(at(full, 16399, 3), stripe(16399, 3));
    EXPECT_EQ(at(full, 12345, 0), stripe(12345, 0));
    EXPECT_EQ(borrowedSurface(full), nullptr);   // too wide for SDL 1.2
    ASSERT_TRUE(map.read(410, small, error)) << error;
    for (int x = 0; x < 410; ++x) ASSERT_EQ(at(small, x, 0), stripe(x * 40, 0)) << x;

    // Face 1's centre looks at longitude +60 degrees on the equator: stripe 16400 * 240 / 360 / 40.
    const int W = 60;
    SDL_Surface* face = testutil::makeImage(W, 52, [](int, int) { return 0x123456u; });
    FaceRaster where{face, 0.0, 52.0, double(W), 0.0};
    ASSERT_TRUE(exactFillFaces(viewOf(full), fillLayoutOf(full.layout), {FaceFillJob{1, where}}, ExactFillOptions{}));
    const int centre_row = static_cast<int>(52 - W * std::sqrt(3.0) / 6);
    // That is stripe 273: red 17, green 1; a pixel there spans about two stripes.
    const std::uint32_t seen = testutil::rgbAt(face, W / 2, centre_row);
    EXPECT_EQ(stripe(static_cast<int>(w * 240.0 / 360.0), 0), 0x110100u);
    EXPECT_EQ(seen & 0xFF, 0u);
    EXPECT_EQ((seen >> 8) & 0xFF, 1u);
    EXPECT_NEAR(double(seen >> 16), 17.0, 3.0);
    SDL_FreeSurface(face);
}

// A colour for every direction: smooth, different on each side of every symmetry of the globe, fading to
// white from 78 to 84 degrees (Mercator is cut at 85). Degrees in, 0x00RRGGBB out.
std::uint32_t globeColour(double lon_deg, double lat_deg)
{
    const double lon = lon_deg * M_PI / 180, lat = lat_deg * M_PI / 180;
    const double t = std::min(1.0, std::max(0.0, (std::fabs(lat_deg) - 78) / 6)), white = t * t * (3 - 2 * t);
    const auto ch = [white](double v) {
        const double c = 127.5 + 127.5 * std::max(-1.0, std::min(1.0, v));
        return std::uint32_t(std::lround(c + (255 - c) * white));
    };
    return ch(std::sin(lon) * std::cos(lat)) << 16 | ch(std::sin(lat)) << 8 |
           ch(std::cos(lon) * std::cos(lat) * 0.8 + 0.2 * std::sin(3 * lat));
}

struct Twin {
    const char* name;
    const char* driver;
    int w, h;
    // (x, y) pixel centre -> longitude, latitude in degrees; false where the map shows nothing
    std::function<bool(double, double, double*, double*)> where;
    Georef geo;
    const char* given;
    int worst;   // the largest difference of a pixel allowed
};

void fillFaces(const MapRaster& r, std::vector<SDL_Surface*>& faces, int W, int H)
{
    std::vector<FaceFillJob> jobs;
    for (unsigned f = 0; f < 4; ++f) {
        faces.push_back(testutil::makeImage(W, H, [](int, int) { return 0x123456u; }));
        jobs.push_back(FaceFillJob{f, FaceRaster{faces.back(), 0.0, double(H), double(W), 0.0}});
    }
    ASSERT_TRUE(exactFillFaces(viewOf(r), fillLayoutOf(r.layout), jobs, ExactFillOptions{}));
}

TEST(MapFileGlobe, EveryLayoutGivesTheGlobeOfItsEqualAreaTwin)
{
    testutil::TempDir dir;
    const int n = 720;   // map columns
    const double R = 6378137.0, half = M_PI * R;
    auto linear = [](double v, double from, double to) { return from + (to - from) * v; };
    const Twin twins[] = {
        {"equal-area.png", "PNG", n, int(std::lround(n / M_PI)),
         [&](double x, double y, double* lon, double* lat) {
             *lon = linear(x / n, -180, 180);
             *lat = std::asin(1 - 2 * y / std::lround(n / M_PI)) * 180 / M_PI;
             return true;
         }, {}, "auto", 35},
        {"plate.png", "PNG", n, n / 2,
         [&](double x, double y, double* lon, double* lat) {
             *lon = linear(x / n, -180, 180);
             *lat = linear(y / (n / 2), 90, -90);
             return true;
         }, {}, "auto", 35},
        {"mercator.png", "PNG", n, n,
         [&](double x, double y, double* lon, double* lat) {
             *lon = linear(x / n, -180, 180);
             *lat = std::atan(std::sinh(M_PI - 2 * M_PI * y / n)) * 180 / M_PI;
             return true;
         }, {}, "auto", 35},
        {"geographic.tif", "GTiff", n, n / 2,
         [&](double x, double y, double* lon, double* lat) {
             *lon = linear(x / n, -180, 180);
             *lat = linear(y / (n / 2), 90, -90);
             return true;
         }, world("EPSG:4326", -180, 90, 180, -90, n, n / 2), "auto", 35},
        // Web Mercator, spherical on the WGS 84 radius: warped by GDAL, recognised by its EPSG code.
        {"web.tif", "GTiff", n, n,
         [&](double x, double y, double* lon, double* lat) {
             *lon = linear(x / n, -180, 180);
             *lat = std::atan(std::sinh(M_PI - 2 * M_PI * y / n)) * 180 / M_PI;
             return true;
         }, world("EPSG:3857", -half, half, half, -half, n, n), "auto", 35},
        // Sinusoidal on a unit sphere: x = lon cos lat, y = lat, a plain image named by a PROJ string. Near
        // the poles, where its outline pinches, the black around it blends into a few pixels.
        {"sinusoidal.png", "PNG", n, n / 2,
         [&](double x, double y, double* lon, double* lat) {
             const double phi = M_PI / 2 - M_PI * y / (n / 2);
             const double lam = (2 * M_PI * x / n - M_PI) / std::cos(phi);
             *lon = lam * 180 / M_PI;
             *lat = phi * 180 / M_PI;
             return std::fabs(lam) <= M_PI;
         }, {}, "+proj=sinu +R=1", 80},
    };
    const int W = 150, H = static_cast<int>(std::lround(W * std::sqrt(3.0) / 2));
    std::vector<SDL_Surface*> reference;
    for (const Twin& t : twins) {
        const std::string path = dir.file(t.name);
        writeMap(path, t.driver, t.w, t.h, [&](int x, int y) {
            double lon, lat;
            return t.where(x + 0.5, y + 0.5, &lon, &lat) ? globeColour(lon, lat) : 0x000000u;
        }, t.geo);
        InputProjection given;
        std::string error;
        ASSERT_TRUE(parseInputProjection(t.given, given, error));
        MapFile map;
        ASSERT_TRUE(map.open(path, given, error)) << t.name << ": " << error;
        MapRaster r;
        ASSERT_TRUE(map.read(map.fullColumns(), r, error)) << t.name << ": " << error;
        std::vector<SDL_Surface*> faces;
        fillFaces(r, faces, W, H);
        if (reference.empty()) {
            reference = faces;   // the equal-area twin, the engine's own layout
            continue;
        }
        // Inside each face (a pixel in from its edges), the same picture: on average within 1.5 levels
        // (measured: 0.8 to 1.0), and no pixel further off than the case allows (measured: 19 to 32 where
        // rows of different layouts are interpolated across the fade to white, 70 for the sinusoidal).
        for (int f = 0; f < 4; ++f) {
            long long sum = 0, count = 0;
            int worst = 0;
            for (int y = 1; y < H - 1; ++y)
                for (int x = 1; x < W - 1; ++x) {
                    const std::uint32_t a = testutil::rgbAt(reference[f], x, y), b = testutil::rgbAt(faces[f], x, y);
                    if (a == 0x123456u || b == 0x123456u || testutil::rgbAt(reference[f], x - 1, y) == 0x123456u ||
                        testutil::rgbAt(reference[f], x + 1, y) == 0x123456u)
                        continue;
                    const int d = channelDiff(a, b);
                    sum += d;
                    ++count;
                    worst = std::max(worst, d);
                }
            ASSERT_GT(count, W * H / 3);
            EXPECT_LT(double(sum) / count, 1.5) << t.name << " face " << f;
            EXPECT_LE(worst, t.worst) << t.name << " face " << f;
        }
        for (SDL_Surface* s : faces) SDL_FreeSurface(s);
    }
    for (SDL_Surface* s : reference) SDL_FreeSurface(s);
}

}  // namespace

namespace {

// GDAL's own words for damage reach the user whole (the decoder's name, its colon, its sentence), with the
// format named and the module's name for the file taken out.
TEST(MapFileIsolation, DamageSaidInGdalsWords)
{
    testutil::TempDir dir;
    const std::string whole = dir.file("wide.jpg"), cut = dir.file("cut.jpg");
    writeMap(whole, "JPEG", 16400, 1000, [](int x, int y) { return std::uint32_t(x * 7 + y) & 0xFFFFFFu; });
    const std::string bytes = testutil::slurp(whole);
    writeText(cut, bytes.substr(0, bytes.size() / 3));
    InputProjection given;
    std::string error;
    ASSERT_TRUE(parseInputProjection("equirectangular", given, error)) << error;
    MapFile map;
    MapRaster r;
    const bool read = map.open(cut, given, error) && map.read(400, r, error);
    EXPECT_FALSE(read);
    EXPECT_NE(error.find("damaged JPEG file: libjpeg: Premature end of JPEG file"), std::string::npos) << error;
    EXPECT_EQ(error.find("/vsi"), std::string::npos) << error;
}

}  // namespace
