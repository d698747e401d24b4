// Tests of the engine: loading and normalisation, run preparation, block extraction, the sampler and the net.
#include "velmora.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fstream>

#include <SDL/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "conformalfaces.h"
#include "equalareafaces.h"
#include "exactfill.h"
#include "mapconvert.h"
#include "net.h"
#include "surface.h"
#include "testutil.h"

namespace {

using testutil::Capture;
using testutil::makeImage;
using testutil::rgbAt;
using testutil::TempDir;

constexpr std::uint32_t kWhite = 0xFFFFFF;

// Opens the engine's inner steps to the tests.
class TestVelmora : public Velmora {
public:
    using Velmora::Velmora;
    using Velmora::blitSurface;
    using Velmora::drawProcessingBox;
    using Velmora::extractSurfaceFromProcessing;
    using Velmora::getBoxOnMercator;
    using Velmora::unfold;
    SDL_Surface* progress() const { return sfc_progress; }
    SDL_Surface* tempUnfold() const { return sfc_temp_unfold; }
    int minPix() const { return min_pix; }
    double resolution() const { return RESOLUTION; }
    unsigned height() const { return HEIGHT_TRIANGLE; }
    double factorW() const { return FACTOR_W; }
    double factorH() const { return FACTOR_H; }
    void setTrig(unsigned t) { current_trig = t; }
    // Has the block steps note map boxes and read them from map, as a run does, instead of copying them.
    void readMapDirectly(SDL_Surface* map) { sfc_direct = map; }
};

struct Recorder : VelmoraCallBack {
    std::vector<SDL_Rect> boxes;
    std::vector<unsigned short> box_faces;
    std::vector<int> percents;
    int throw_at_box = -1;   // throws the geometry's Error at this box report
    void reportBox(SDL_Rect rect, unsigned short trig_index) override
    {
        if (static_cast<int>(boxes.size()) == throw_at_box) throw Error("test");
        boxes.push_back(rect);
        box_faces.push_back(trig_index);
    }
    void reportPercent(int per) override { percents.push_back(per); }
};

// A map whose colour tells the longitude sector (six of 60 degrees, centred on -120, -60, 0, 60, 120,
// 180) and the latitude band (north of sine 0.3, south of -0.3, between): a wrong face, a mirror or a
// seam fault shows as a wrong colour.
std::uint32_t sectorColour(double lon, double sinlat)
{
    int sector = static_cast<int>(std::floor((lon + PIval + PIval / 6) / (PIval / 3))) % 6;
    const int band = sinlat > 0.3 ? 0 : (sinlat < -0.3 ? 2 : 1);
    return (std::uint32_t(30 + 40 * sector) << 16) | (std::uint32_t(60 + 80 * band) << 8) | 100;
}

SDL_Surface* sectorMap(int w, int h)
{
    return makeImage(w, h, [=](int x, int y) {
        return sectorColour((x + 0.5) / w * PIx2 - PIval, 1 - (y + 0.5) * 2 / h);
    });
}

// Whether the map coordinate lies safely inside one sector and band.
bool clearOfBoundaries(double lon, double sinlat)
{
    const double sector_pos = std::fmod(lon + PIval + PIval / 6 + 4 * PIval, PIval / 3);
    const bool lon_clear = sinlat < -0.95 || (sector_pos > 0.12 && sector_pos < PIval / 3 - 0.12);
    return lon_clear && std::fabs(sinlat - 0.3) > 0.08 && std::fabs(sinlat + 0.3) > 0.08;
}

// Net positions of each face's reference corners (0,0), (1,0), apex for face edge W: the strip of four
// triangles, down, up, down, up, with face 3 one pixel to the left.
struct NetCorners {
    double p[3][2];
};
NetCorners netCorners(int face, int W, int H)
{
    const double s = W / 5;
    switch (face) {
    case 0: return {{{s, s}, {s + W / 2, s + H}, {s + W, s}}};
    case 1: return {{{s + W / 2, s + H}, {s + (3 * W) / 2, s + H}, {s + W, s}}};
    case 2: return {{{s + (3 * W) / 2, s + H}, {s + 2 * W, s}, {s + W, s}}};
    default: return {{{s + (3 * W) / 2 - 1, s + H}, {s + (5 * W) / 2 - 1, s + H}, {s + 2 * W - 1, s}}};
    }
}

Vec faceMapCoordinate(int face, const Vec& p)
{
    Vec f = cnv2face(static_cast<unsigned>(face), p);
    return spherical2Mercator(cartesian2Spherical(f));
}

const double kBary[][3] = {{1.0 / 3, 1.0 / 3, 1.0 / 3}, {0.7, 0.15, 0.15}, {0.15, 0.7, 0.15}, {0.15, 0.15, 0.7},
                           {0.45, 0.45, 0.1}, {0.1, 0.45, 0.45}, {0.45, 0.1, 0.45}};

// Runs a whole block fill of map at (reso, sz) and returns the engine, finished.
std::unique_ptr<TestVelmora> runEngine(SDL_Surface* map, unsigned reso, unsigned sz, Recorder& rec)
{
    Capture quiet;
    auto v = std::make_unique<TestVelmora>(map);
    v->setCallBack(&rec);
    EXPECT_TRUE(v->initVelmora(reso, sz));
    EXPECT_TRUE(v->play());
    return v;
}

// ---- Loading and normalisation ----

TEST(Load, NormalisationTargets)
{
    struct Case { int w, h, ew, eh; const char* msg; } cases[] = {
        {1000, 500, 1000, 318, "Image is resized from ( 1000, 500) to ( 1000, 318)"},
        {2000, 400, 1257, 400, "Image is resized from ( 2000, 400) to ( 1257, 400)"},
        {314, 100, 314, 100, ""},
        // Tiny and thin maps: a side that would round to zero keeps one pixel.
        {1, 1, 3, 1, "Image is resized from ( 1, 1) to ( 3, 1)"},
        {2, 1, 2, 1, ""},
        {3, 1, 3, 1, ""},
        {1, 7, 1, 1, "Image is resized from ( 1, 7) to ( 1, 1)"},
        {5000, 1, 5, 1, "Image is resized from ( 5000, 1) to ( 5, 1)"},   // the scaler shrinks at most 1000 times
    };
    for (const auto& c : cases) {
        Capture cap;
        TestVelmora v(makeImage(c.w, c.h, [](int x, int y) { return std::uint32_t(x * 3 + y); }));
        ASSERT_NE(v.getMercatorSurface(), nullptr);
        EXPECT_EQ(v.getMercatorSurface()->w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(v.getMercatorSurface()->h, c.eh) << c.w << "x" << c.h;
        EXPECT_EQ(cap.outText(), c.msg);   // no line end: the next output follows on the same line
        EXPECT_EQ(cap.errText(), "");
        EXPECT_DOUBLE_EQ(v.factorW(), c.ew / 6.283185308);
        EXPECT_DOUBLE_EQ(v.factorH(), c.eh / 2.0);
    }
}

TEST(Load, TinyMapsRunWithoutFaults)
{
    for (auto [w, h] : {std::pair{1, 1}, {2, 1}, {1, 7}, {3, 1}}) {
        Recorder rec;
        auto v = runEngine(makeImage(w, h, [](int x, int) { return x ? 0x102030u : 0x405060u; }), 10, 20, rec);
        ASSERT_FALSE(rec.percents.empty()) << w << "x" << h;
        EXPECT_EQ(rec.percents.back(), 100) << w << "x" << h;
    }
}

TEST(Load, MissingFileAndOversizedMap)
{
    {
        Capture cap;
        std::string name = "/nonexistent/map.bmp";
        Velmora v(&name);
        EXPECT_EQ(v.getMercatorSurface(), nullptr);
        EXPECT_EQ(cap.errText().rfind("Failed to Load Bitmap File \"/nonexistent/map.bmp\" : ", 0), 0u) << cap.errText();
        EXPECT_NE(cap.errText().find("\nloading file failed\n"), std::string::npos);
    }
    {
        // Taller than 16-bit rectangle positions allow: refused, not drawn at wrapped positions.
        Capture cap;
        Velmora v(SDL_CreateRGBSurface(0, 2, 40000, 8, 0, 0, 0, 0));
        EXPECT_EQ(v.getMercatorSurface(), nullptr);
        EXPECT_NE(cap.errText().find("2 x 40000 pixels is not usable"), std::string::npos) << cap.errText();
        Recorder rec;
        v.setCallBack(&rec);
        EXPECT_FALSE(v.initVelmora(10, 10));
    }
}

TEST(Load, ReadsFilesInAnyLayout)
{
    TempDir dir;
    SDL_Surface* img = makeImage(314, 100, [](int x, int y) { return std::uint32_t(x << 16 | y); });
    ASSERT_EQ(SDL_SaveBMP(img, dir.file("m.bmp").c_str()), 0);
    std::string name = dir.file("m.bmp");
    Capture cap;
    Velmora v(&name);
    ASSERT_NE(v.getMercatorSurface(), nullptr);
    EXPECT_EQ(rgbAt(v.getMercatorSurface(), 313, 99), rgbAt(img, 313, 99));
    EXPECT_EQ(rgbAt(v.getMercatorSurface(), 0, 0), rgbAt(img, 0, 0));
    SDL_FreeSurface(img);
}

namespace {

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A TGA of w x h pixels, all of one colour and alpha (32 bits, 8 of them alpha, rows top-down).
std::vector<unsigned char> uniformTga(int w, int h, std::uint32_t rgb, unsigned char alpha)
{
    std::vector<unsigned char> b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, Uint8(w), Uint8(w >> 8), Uint8(h), Uint8(h >> 8), 32, 0x28};
    for (int i = 0; i < w * h; ++i) b.insert(b.end(), {Uint8(rgb), Uint8(rgb >> 8), Uint8(rgb >> 16), alpha});
    return b;
}

// A BMP header of the 24-bit kind with its bit count field as given, and w x h pixels of zeros.
std::vector<unsigned char> bmpWithBitCount(std::uint16_t bits)
{
    std::vector<unsigned char> b(54 + 16 * 4, 0);
    b[0] = 'B', b[1] = 'M', b[10] = 54, b[14] = 40, b[18] = 4, b[22] = 4, b[26] = 1;
    b[28] = Uint8(bits), b[29] = Uint8(bits >> 8);
    return b;
}

}  // namespace

// Files that once crashed the loader or came out as a black map with success: refused with the reason.
TEST(Load, HostileFilesAreRefusedWithAReason)
{
    TempDir dir;
    writeBytes(dir.file("highbits.bmp"), bmpWithBitCount(0x0118));
    writeBytes(dir.file("cut.bmp"), {'B', 'M', 0x36, 0, 0, 0, 0, 0});
    std::vector<unsigned char> tga = uniformTga(314, 100, 0x336699, 255);
    tga.resize(tga.size() / 2);
    writeBytes(dir.file("half.tga"), tga);
    struct Case {
        const char* name;
        const char* says;
    };
    for (const Case& c : {Case{"highbits.bmp", "damaged BMP file"}, Case{"cut.bmp", "damaged BMP file"},
                          Case{"half.tga", "truncated TGA file"}}) {
        Capture cap;
        std::string name = dir.file(c.name);
        Velmora v(&name);
        EXPECT_EQ(v.getMercatorSurface(), nullptr) << c.name;
        EXPECT_EQ(cap.errText().rfind("Failed to Load Bitmap File \"" + name + "\" : " + c.says, 0), 0u) << cap.errText();
        EXPECT_NE(cap.errText().find("\nloading file failed\n"), std::string::npos);
    }
    // A surface whose indexed pixels have no palette is refused, not handed to SDL's blitter.
    SDL_Surface* indexed = SDL_CreateRGBSurface(0, 314, 100, 8, 0, 0, 0, 0);
    SDL_Palette* palette = indexed->format->palette;
    indexed->format->palette = nullptr;
    EXPECT_EQ(toEnginePixels(indexed), nullptr);
    {
        Capture cap;
        Velmora v(indexed);
        EXPECT_EQ(v.getMercatorSurface(), nullptr);
        EXPECT_NE(cap.errText().find("Map image is damaged"), std::string::npos) << cap.errText();
    }
    std::free(palette->colors);
    std::free(palette);
}

// A map with transparent parts shows them over white paper, the same in both fills.
TEST(Load, TransparencyIsTheSameInBothFills)
{
    TempDir dir;
    writeBytes(dir.file("glass.tga"), uniformTga(314, 100, 0xC80040, 128));
    // c a + 255 (1 - a) with a = 128 / 255: red 200 -> 227, green 0 -> 127, blue 64 -> 159.
    const std::uint32_t expected = 0xE37F9F;
    std::string name = dir.file("glass.tga");
    Capture cap;
    for (bool exact : {false, true}) {
        Velmora v(&name, !exact);
        Recorder rec;
        v.setCallBack(&rec);
        ASSERT_TRUE(v.initVelmora(10, 40));
        ASSERT_TRUE(exact ? v.playExact(ExactFillOptions()) : v.play());
        for (unsigned f = 0; f < 4; ++f) {
            SDL_Surface* face = v.getTrigSurface(f);
            EXPECT_EQ(rgbAt(face, face->w / 2, face->h * 2 / 3), expected) << (exact ? "exact" : "block") << " face " << f;
        }
    }
}

// Damage the decoder recovered from is said in a warning line, and the map is used.
TEST(Load, RecoveredDamageIsAWarningLine)
{
    TempDir dir;
    // An 8-bit BMP with a palette of 2 colours whose third pixel names colour 5.
    std::vector<unsigned char> b = {'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, 40, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0,
                                    1, 0, 8, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 255, 0, 0, 255, 0, 0, 0, 1, 5, 1};
    writeBytes(dir.file("palette.bmp"), b);
    std::string name = dir.file("palette.bmp");
    Capture cap;
    Velmora v(&name, false);
    ASSERT_NE(v.getMercatorSurface(), nullptr) << cap.errText();
    EXPECT_EQ(cap.errText(), "warning: \"" + name +
                                 "\": some pixels name colours beyond the palette of 2 entries; they are black\n");
    EXPECT_EQ(rgbAt(v.getMercatorSurface(), 0, 0), 0xFF0000u);
    EXPECT_EQ(rgbAt(v.getMercatorSurface(), 1, 0), 0x00FF00u);
    EXPECT_EQ(rgbAt(v.getMercatorSurface(), 2, 0), 0x000000u);
}

// ---- Scaling ----

TEST(Transform, ExactReachesTheSizeAndReleasesTheOldSurface)
{
    SDL_Surface* src = makeImage(7, 3, [](int x, int y) { return std::uint32_t(x * 10 + y); });
    SDL_Surface* out = SDL_CreateRGBSurface(0, 1, 1, 32, 0, 0, 0, 0);   // released by the call (ASan would tell)
    SDL_Rect r;
    for (auto [w, h] : {std::pair{10, 10}, {1, 1}, {23, 5}, {3, 97}}) {
        ASSERT_TRUE(transformSurfaceEx(src, out, w, h, &r, true));
        EXPECT_GE(out->w, w);
        EXPECT_GE(out->h, h);
        EXPECT_EQ(r.w, out->w);
        EXPECT_EQ(r.h, out->h);
    }
    ASSERT_TRUE(transformSurfaceEx(src, out, 14, 6, &r, false));
    EXPECT_EQ(out->w, 14);
    EXPECT_EQ(rgbAt(out, 13, 5), rgbAt(src, 6, 2));   // nearest neighbour, no mirror
    EXPECT_EQ(rgbAt(out, 0, 0), rgbAt(src, 0, 0));
    freeSurface(out);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(transformSurfaceEx(nullptr, out, 5, 5, &r, true));
    SDL_FreeSurface(src);
}

// ---- Run preparation ----

TEST(Init, WorkingImageSizesAndColours)
{
    struct Case { int mw, mh; unsigned reso, sz, face_h, net_w, net_h; int min_pix, prog_w, prog_h; } cases[] = {
        {1000, 318, 30, 300, 260, 870, 364, 10, 1000, 100},
        {2000, 637, 30, 300, 260, 870, 364, 10, 2000, 400},
        {314, 100, 91, 273, 236, 792, 330, 4, 314, 100},   // 273 * (1/91) is a hair above 3
        {63, 20, 10, 10, 9, 29, 13, 1, 100, 100},
    };
    for (const auto& c : cases) {
        Capture quiet;
        Recorder rec;
        TestVelmora v(makeImage(c.mw, c.mh, [](int, int) { return 0x123456u; }));
        v.setCallBack(&rec);
        ASSERT_TRUE(v.initVelmora(c.reso, c.sz));
        EXPECT_TRUE(v.isReady());
        EXPECT_EQ(v.height(), c.face_h);
        EXPECT_EQ(v.minPix(), c.min_pix);
        EXPECT_DOUBLE_EQ(v.resolution(), 1.0 / c.reso);
        for (unsigned i = 0; i < 4; ++i) {
            SDL_Surface* f = v.getTrigSurface(i);
            EXPECT_EQ(f->w, int(c.sz));
            EXPECT_EQ(f->h, int(c.face_h));
            EXPECT_EQ(rgbAt(f, f->w - 1, f->h - 1), kWhite);
            EXPECT_EQ(f->format->BitsPerPixel, 32);
            EXPECT_EQ(f->format->Rmask, 0x00FF0000u);
        }
        EXPECT_EQ(v.getResultSurface()->w, int(c.net_w));
        EXPECT_EQ(v.getResultSurface()->h, int(c.net_h));
        EXPECT_EQ(rgbAt(v.getResultSurface(), 0, 0), kWhite);
        EXPECT_EQ(v.progress()->w, c.prog_w);
        EXPECT_EQ(v.progress()->h, c.prog_h);
        EXPECT_EQ(rgbAt(v.progress(), 0, 0), 0u);
        EXPECT_EQ(rgbAt(v.tempUnfold(), 0, 0), kWhite);
    }
}

TEST(Init, FailuresInOrder)
{
    Recorder rec;
    {
        Capture cap;
        TestVelmora v(makeImage(314, 100, [](int, int) { return 0u; }));
        EXPECT_FALSE(v.initVelmora(10, 100));   // the callback test comes before the map test
        EXPECT_EQ(cap.errText(), "call back is not initialized\n");
        EXPECT_FALSE(v.isReady());
    }
    {
        Capture cap;
        TestVelmora v(static_cast<SDL_Surface*>(nullptr));
        v.setCallBack(&rec);
        EXPECT_FALSE(v.initVelmora(10, 100));
        EXPECT_EQ(cap.errText(), "loading file failed\nFile is not loaded\n");
    }
    {
        Capture cap;
        TestVelmora v(makeImage(314, 100, [](int, int) { return 0u; }));
        v.setCallBack(&rec);
        ASSERT_TRUE(v.initVelmora(10, 100));
        ASSERT_NE(v.getResultSurface(), nullptr);
        for (unsigned f = 0; f < 4; ++f) ASSERT_NE(v.getTrigSurface(f), nullptr);
        EXPECT_FALSE(v.initVelmora(10, 6000));   // a net wider than 16383 pixels
        EXPECT_NE(cap.errText().find("size 6000 is too large: the net would be 17400 x 7274 pixels"), std::string::npos)
            << cap.errText();
        EXPECT_FALSE(v.isReady());
        // The earlier run's images are gone, as after any failed start: no stale net to save or show.
        EXPECT_EQ(v.getResultSurface(), nullptr);
        for (unsigned f = 0; f < 4; ++f) EXPECT_EQ(v.getTrigSurface(f), nullptr) << "face " << f;
        EXPECT_EQ(v.progress(), nullptr);
        EXPECT_EQ(v.tempUnfold(), nullptr);
        std::string name = "unused.bmp";
        EXPECT_FALSE(v.save(&name));
        EXPECT_NE(cap.errText().find("File is not treated yet"), std::string::npos);
        EXPECT_FALSE(v.initVelmora(1, 100));
        EXPECT_NE(cap.errText().find("resolution must be at least 2"), std::string::npos);
        ASSERT_TRUE(v.initVelmora(12, 100));   // and a good one after them works
        EXPECT_EQ(v.getResultSurface()->w, 290);
    }
}

TEST(Save, WhiteNetAfterInitAndClearFailures)
{
    TempDir dir;
    Recorder rec;
    Capture cap;
    TestVelmora v(makeImage(314, 100, [](int, int) { return 0x0000FFu; }));
    std::string out = dir.file("net.bmp");
    EXPECT_FALSE(v.save(&out));
    EXPECT_EQ(cap.errText(), "File is not treated yet\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    v.setCallBack(&rec);
    ASSERT_TRUE(v.initVelmora(30, 300));
    // A stale SDL error must not make a good write look failed.
    SDL_SetError("an earlier failure");
    ASSERT_TRUE(v.save(&out));
    SDL_Surface* back = SDL_LoadBMP(out.c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->w, 870);
    EXPECT_EQ(back->h, 364);
    for (auto [x, y] : {std::pair{0, 0}, {869, 363}, {400, 200}}) EXPECT_EQ(rgbAt(back, x, y), kWhite);
    SDL_FreeSurface(back);

    std::string bad = dir.file("no/such/dir/net.bmp");
    EXPECT_FALSE(v.save(&bad));
    EXPECT_NE(cap.errText().find("Failed to save \"" + bad + "\" : "), std::string::npos) << cap.errText();
    EXPECT_GT(cap.errText().size(), cap.errText().find(" : ") + 4);   // with SDL's reason after it
}

// ---- Map block extraction ----

Square lonCell(double a, double b, double c, double d, double y0 = 0.1, double y1 = 0.12)
{
    return Square(Vec(a, y0, 0), Vec(b, y1, 0), Vec(c, y1, 0), Vec(d, y0, 0));
}

TEST(Blocks, BoxesOnTheMapAndAcrossTheSeam)
{
    Capture quiet;
    TestVelmora v(makeImage(314, 100, [](int, int) { return 0u; }));
    Square boxes[2];

    Square one = lonCell(0.10, 0.12, 0.11, 0.10);
    ASSERT_EQ(v.getBoxOnMercator(one, boxes), 1u);
    EXPECT_DOUBLE_EQ(boxes[0].getVec(0).x(), 0.10);
    EXPECT_DOUBLE_EQ(boxes[0].getVec(2).x(), 0.12);
    EXPECT_DOUBLE_EQ(boxes[0].getVec(0).y(), 0.12);   // left-top first

    Square both = lonCell(3.10, 3.13, -3.12, -3.10);
    ASSERT_EQ(v.getBoxOnMercator(both, boxes), 2u);
    EXPECT_DOUBLE_EQ(boxes[0].getVec(0).x(), 3.13);     // east box [3.13, pi]
    EXPECT_DOUBLE_EQ(boxes[0].getVec(1).x(), PIval);
    EXPECT_DOUBLE_EQ(boxes[1].getVec(0).x(), -PIval);   // west box [-pi, -3.12]
    EXPECT_DOUBLE_EQ(boxes[1].getVec(2).x(), -3.12);

    Square east_only = lonCell(3.10, 3.12, -3.13, -3.10);
    ASSERT_EQ(v.getBoxOnMercator(east_only, boxes), 1u);
    EXPECT_DOUBLE_EQ(boxes[0].getVec(0).x(), 3.12);

    Square polar = lonCell(-0.75, 0.75, 0.2, -0.1, -0.99, -0.98);   // spread 1.5 rad: one wide box
    ASSERT_EQ(v.getBoxOnMercator(polar, boxes), 1u);
    EXPECT_DOUBLE_EQ(boxes[0].getVec(1).x() - boxes[0].getVec(0).x(), 1.5);
}

TEST(Blocks, SeamBlockIsWestThenEastAndReportedTwice)
{
    Capture quiet;
    // Left half of the map red-ish, right half green-ish, so the two boxes show where they landed.
    TestVelmora v(makeImage(628, 200, [](int x, int) { return x < 314 ? 0xC00000u : 0x00C000u; }));
    Recorder rec;
    v.setCallBack(&rec);
    ASSERT_TRUE(v.initVelmora(10, 100));
    v.setTrig(2);
    Square both = lonCell(3.05, 3.13, -3.00, -3.05, 0.1, 0.3);
    SDL_Rect block = v.drawProcessingBox(both);
    ASSERT_EQ(rec.boxes.size(), 2u);
    EXPECT_EQ(rec.box_faces, (std::vector<unsigned short>{2, 2}));
    EXPECT_EQ(rec.boxes[0].x, 0);     // west box from the left edge of the map
    EXPECT_EQ(rec.boxes[1].x + rec.boxes[1].w, 628);   // east box to the right edge
    EXPECT_EQ(block.x, 0);
    EXPECT_EQ(block.y, 0);
    EXPECT_EQ(block.w, rec.boxes[0].w + rec.boxes[1].w);
    EXPECT_EQ(rgbAt(v.progress(), 0, 0), 0xC00000u);
    EXPECT_EQ(rgbAt(v.progress(), block.w - 1, 0), 0x00C000u);
}

TEST(Blocks, BlitClampsToTheMap)
{
    Capture quiet;
    TestVelmora v(makeImage(314, 100, [](int x, int y) { return std::uint32_t(x << 8 | y); }));
    Recorder rec;
    v.setCallBack(&rec);
    ASSERT_TRUE(v.initVelmora(10, 100));
    SDL_Surface* map = v.getMercatorSurface();
    SDL_Surface* prog = v.progress();
    SDL_Rect copied;
    struct Case { double x0, y0, w, h; int ex, ey, ew, eh; } cases[] = {
        {10.2, 5.0, 0.3, 0.4, 10, 5, 0, 0},     // rounds to a zero-width box
        {300.0, 90.0, 40.0, 30.0, 300, 90, 14, 10},   // cut at the right and bottom edges
        {400.0, 120.0, 5.0, 5.0, 313, 99, 1, 1},  // starts beyond the edge: last column and row
        {-3.0, 2.0, 5.0, 5.0, 313, 2, 1, 5},      // a negative start wraps to the last column
    };
    for (const auto& c : cases) {
        rec.boxes.clear();
        ASSERT_TRUE(v.blitSurface(map, c.x0, c.y0, c.w, c.h, prog, 7, &copied));
        ASSERT_EQ(rec.boxes.size(), 1u);
        EXPECT_EQ(rec.boxes[0].x, c.ex);
        EXPECT_EQ(rec.boxes[0].y, c.ey);
        EXPECT_EQ(rec.boxes[0].w, c.ew);
        EXPECT_EQ(rec.boxes[0].h, c.eh);
        EXPECT_EQ(copied.x, 7);
        EXPECT_EQ(copied.w, c.ew);
    }
    // A box narrower than a pixel is copied one pixel wide through the block path.
    rec.boxes.clear();
    Square thin = lonCell(0.001, 0.002, 0.0015, 0.001, 0.5, 0.5001);
    SDL_Rect block = v.drawProcessingBox(thin);
    EXPECT_EQ(block.w, 1);
    EXPECT_EQ(block.h, 1);
}

TEST(Blocks, PastedBlockSizeAndPlace)
{
    Capture quiet;
    TestVelmora v(makeImage(314, 100, [](int, int) { return 0x336699u; }));
    Recorder rec;
    v.setCallBack(&rec);
    ASSERT_TRUE(v.initVelmora(45, 100));   // cells of 2.2 pixels, raised to min_pix 3
    ASSERT_EQ(v.minPix(), 3);
    const int H = static_cast<int>(v.height());
    SDL_FillRect(v.progress(), nullptr, 0x336699);
    SDL_Rect block = {0, 0, 5, 5};
    Square sq;
    ASSERT_TRUE(getSquareOnTriangle(0.5, 0.0, sq));
    ASSERT_TRUE(v.extractSurfaceFromProcessing(block, sq, 1));
    SDL_Surface* f = v.getTrigSurface(1);
    for (int x : {50, 51, 52}) EXPECT_EQ(rgbAt(f, x, H - 1), 0x336699u) << x;
    EXPECT_EQ(rgbAt(f, 53, H - 1), kWhite);
    EXPECT_EQ(rgbAt(f, 50, H - 3), kWhite);
    EXPECT_EQ(rgbAt(v.getTrigSurface(0), 50, H - 1), kWhite);   // only the named face changes
    EXPECT_DOUBLE_EQ(sq.getVec(0).y(), 1.0 / 45);              // the caller's cell became its bounding cell
    EXPECT_DOUBLE_EQ(sq.getVec(0).x(), 0.5);

    // A cell reaching above the face's top row is pasted from row 0.
    SDL_FillRect(v.progress(), nullptr, 0x336699);
    ASSERT_TRUE(getSquareOnTriangle(0.49, 0.866, sq));
    SDL_Rect block2 = {0, 0, 5, 5};
    ASSERT_TRUE(v.extractSurfaceFromProcessing(block2, sq, 3));
    EXPECT_EQ(rgbAt(v.getTrigSurface(3), 49, 0), 0x336699u);
    EXPECT_EQ(rgbAt(v.getTrigSurface(3), 49, 3), kWhite);
}

// Noting a block's boxes and scaling straight from the map gives the face, the reports and the block
// rectangle that copying the boxes into the progress surface and scaling from there gives.
TEST(Blocks, NotedBoxesPasteWhatCopiedBoxesPaste)
{
    const double pi = PIval;
    struct Case { double a, b, c, d, y0, y1; } cases[] = {
        {0.10, 0.12, 0.11, 0.10, 0.1, 0.12},              // one small box
        {3.05, 3.13, -3.00, -3.05, 0.1, 0.3},             // across the seam: west box then east box
        {pi - 0.001, pi - 0.0015, -pi + 0.003, -pi + 0.0035, -0.2, -0.1},   // a west box under a pixel: the
                                                          // east box is moved onto it and copied over it
        {-0.75, 0.75, 0.2, -0.1, -0.99, -0.9},            // near a pole, one wide box
        {2.9, 3.0, 3.1, 3.14159, 0.95, 0.9999},           // reaching the map's right and top edges
        {-1.0, -0.9, -0.95, -1.0, -0.9, 0.9},             // taller than the progress surface
    };
    SDL_Surface* map = makeImage(628, 200, [](int x, int y) { return std::uint32_t(0x3C000000u | x << 10 | y); });
    for (const auto& c : cases) {
        Capture quiet;
        Recorder rec_copied, rec_noted;
        TestVelmora copied(SDL_ConvertSurface(map, map->format, SDL_SWSURFACE)),
            noted(SDL_ConvertSurface(map, map->format, SDL_SWSURFACE));
        copied.setCallBack(&rec_copied);
        noted.setCallBack(&rec_noted);
        ASSERT_TRUE(copied.initVelmora(20, 400));
        ASSERT_TRUE(noted.initVelmora(20, 400));
        noted.readMapDirectly(noted.getMercatorSurface());
        for (auto* v : {&copied, &noted}) {
            v->setTrig(1);
            Square cell = lonCell(c.a, c.b, c.c, c.d, c.y0, c.y1);
            SDL_Rect block = v->drawProcessingBox(cell);
            Square ref;
            ASSERT_TRUE(getSquareOnTriangle(0.3, 0.2, ref));
            ASSERT_TRUE(v->extractSurfaceFromProcessing(block, ref, 1));
        }
        noted.readMapDirectly(nullptr);
        const std::string where = std::to_string(c.a) + " " + std::to_string(c.y0);
        ASSERT_EQ(rec_noted.boxes.size(), rec_copied.boxes.size()) << where;
        for (std::size_t i = 0; i < rec_noted.boxes.size(); ++i) {
            EXPECT_EQ(rec_noted.boxes[i].x, rec_copied.boxes[i].x) << where;
            EXPECT_EQ(rec_noted.boxes[i].w, rec_copied.boxes[i].w) << where;
            EXPECT_EQ(rec_noted.boxes[i].h, rec_copied.boxes[i].h) << where;
        }
        SDL_Surface* face = noted.getTrigSurface(1);
        SDL_Surface* expect = copied.getTrigSurface(1);
        for (int y = 0; y < face->h; ++y)   // whole words: the top byte is copied too
            ASSERT_EQ(std::memcmp(static_cast<Uint8*>(face->pixels) + y * face->pitch,
                                  static_cast<Uint8*>(expect->pixels) + y * expect->pitch, 4 * face->w), 0)
                << where << " row " << y;
        int changed = 0;
        for (int y = 0; y < face->h; ++y)
            for (int x = 0; x < face->w; ++x) changed += rgbAt(face, x, y) != kWhite;
        EXPECT_GT(changed, 0) << where;
    }
    SDL_FreeSurface(map);
}

// ---- The sampler ----

TEST(Play, PercentSequences)
{
    for (unsigned reso : {10u, 16u}) {
        Recorder rec;
        auto v = runEngine(sectorMap(314, 100), reso, reso * 2, rec);
        ASSERT_FALSE(rec.percents.empty());
        EXPECT_EQ(rec.percents.back(), 100);
        std::vector<int> during(rec.percents.begin(), rec.percents.end() - 1);
        for (size_t i = 1; i < during.size(); ++i) EXPECT_GT(during[i], during[i - 1]);
        if (reso == 10) {
            EXPECT_EQ(during.front(), 2);
            EXPECT_EQ(during.back(), 97);
            for (size_t i = 1; i < during.size(); ++i) EXPECT_LE(during[i] - during[i - 1], 3);
            EXPECT_EQ(rec.boxes.size() >= 53 * 4, true);   // 53 cells visited, at least one box per face
        } else {
            ASSERT_EQ(during.size(), 99u);
            for (int i = 0; i < 99; ++i) EXPECT_EQ(during[i], i + 1);
        }
        EXPECT_FALSE(v->isReady());
    }
}

TEST(Play, ConsoleTextsOfARun)
{
    Recorder rec;
    Capture cap;
    TestVelmora v(sectorMap(314, 100));
    v.setCallBack(&rec);
    EXPECT_FALSE(v.play());   // not ready: nothing said, nothing reported
    EXPECT_EQ(cap.outText(), "");
    EXPECT_TRUE(rec.percents.empty());
    ASSERT_TRUE(v.initVelmora(30, 60));
    ASSERT_TRUE(v.play());
    EXPECT_EQ(cap.outText(), "RESOLUTION = 0.0333333\nunfolding...\ndone\n");
    EXPECT_EQ(cap.errText(), "");
}

// A run stopped before its first cell, at RZ 10 and face edge sz.
std::unique_ptr<TestVelmora> stoppedRun(unsigned sz, Recorder& rec)
{
    auto v = std::make_unique<TestVelmora>(sectorMap(314, 100));
    v->setCallBack(&rec);
    EXPECT_TRUE(v->initVelmora(10, sz));
    v->stopIt();
    EXPECT_TRUE(v->play());
    return v;
}

TEST(Play, StopBeforePlayLeavesOnlyTheTabs)
{
    Recorder rec;
    Capture cap;
    auto v = stoppedRun(300, rec);
    EXPECT_EQ(cap.outText(), "RESOLUTION = 0.1\nunfolding...\ndone\n");
    EXPECT_EQ(rec.percents, std::vector<int>{100});
    EXPECT_TRUE(rec.boxes.empty());
    SDL_Surface* net = v->getResultSurface();
    int black = 0;
    for (int y = 0; y < net->h; ++y)
        for (int x = 0; x < net->w; ++x) {
            const std::uint32_t c = rgbAt(net, x, y);
            ASSERT_TRUE(c == kWhite || c == 0u) << x << "," << y;
            black += c == 0u;
        }
    EXPECT_GT(black, 900);
    // The corners of the three tabs for a face edge of 300.
    for (auto [x, y] : {std::pair{60, 60}, {90, 30}, {330, 30}, {360, 60}, {30, 90}, {168, 320}, {210, 320},
                        {240, 350}, {480, 350}, {510, 320}, {200, 30}, {360, 350}})
        EXPECT_EQ(rgbAt(net, x, y), 0u) << x << "," << y;
    for (auto [x, y] : {std::pair{167, 321}, {60, 30}, {30, 60}, {100, 100}, {510, 350}})
        EXPECT_EQ(rgbAt(net, x, y), kWhite) << x << "," << y;
}

// A stop ends that run only: the next run of the same engine, prepared again, fills every face, by either fill.
TEST(Play, AStopDoesNotOutliveItsRun)
{
    Recorder rec;
    Capture quiet;
    auto v = stoppedRun(60, rec);
    auto coloured = [&](unsigned face) {
        SDL_Surface* f = v->getTrigSurface(face);
        int n = 0;
        for (int y = 0; y < f->h; ++y)
            for (int x = 0; x < f->w; ++x) n += rgbAt(f, x, y) != kWhite;
        return n;
    };
    for (unsigned face = 0; face < 4; ++face) EXPECT_EQ(coloured(face), 0) << face;   // stopped: white
    ASSERT_TRUE(v->initVelmora(10, 60));
    ASSERT_TRUE(v->play());
    // A face of edge 60 is about 1560 pixels: most of each is painted.
    for (unsigned face = 0; face < 4; ++face) EXPECT_GT(coloured(face), 1000) << "block fill, face " << face;
    v->stopIt();
    ASSERT_TRUE(v->initVelmora(10, 60));
    ASSERT_TRUE(v->playExact(ExactFillOptions()));
    for (unsigned face = 0; face < 4; ++face) EXPECT_GT(coloured(face), 1000) << "exact fill, face " << face;
}

TEST(Play, TabsSitOnePixelOffWhenTheEdgeIsNotAMultipleOfTen)
{
    Recorder rec;
    Capture quiet;
    auto v = stoppedRun(305, rec);
    EXPECT_EQ(rgbAt(v->getResultSurface(), 60, 60), 0u);   // tab ends at (60, 60), face corner at (61, 61)
    EXPECT_EQ(rgbAt(v->getResultSurface(), 61, 61), kWhite);
}

TEST(Play, ErrorOnTheFirstCellStillAssemblesTheNet)
{
    Recorder rec;
    rec.throw_at_box = 0;
    Capture cap;
    TestVelmora v(sectorMap(314, 100));
    v.setCallBack(&rec);
    ASSERT_TRUE(v.initVelmora(10, 50));
    EXPECT_TRUE(v.play());
    EXPECT_EQ(cap.errText(), "Error in Engine");   // no line end
    EXPECT_EQ(cap.outText(), "RESOLUTION = 0.1\nunfolding...\ndone\n");
    EXPECT_EQ(rec.percents, std::vector<int>{100});
    EXPECT_EQ(v.getTrigIndex(), 0);
    EXPECT_FALSE(v.isReady());
}

// A run that an Error ends just after a map box was noted leaves nothing noted: the block steps called
// afterwards read the progress surface again.
TEST(Play, ARunEndedByAnErrorLeavesNoBoxNoted)
{
    Recorder rec;
    rec.throw_at_box = 0;
    Capture quiet;
    TestVelmora v(sectorMap(314, 100));
    v.setCallBack(&rec);
    ASSERT_TRUE(v.initVelmora(45, 100));
    EXPECT_TRUE(v.play());
    ASSERT_TRUE(v.initVelmora(45, 100));
    SDL_FillRect(v.progress(), nullptr, 0x336699);
    SDL_Rect block = {0, 0, 5, 5};
    Square sq;
    ASSERT_TRUE(getSquareOnTriangle(0.5, 0.0, sq));
    ASSERT_TRUE(v.extractSurfaceFromProcessing(block, sq, 1));
    EXPECT_EQ(rgbAt(v.getTrigSurface(1), 50, static_cast<int>(v.height()) - 1), 0x336699u);
}

// ---- The net ----

// Every face of the net shows the map where the projection says: checked at its centre and near each
// corner, so a wrong face, a mirror or a wrong turn shows as a wrong colour.
TEST(Net, FacesShowTheMapWhereTheProjectionSays)
{
    Recorder rec;
    const int W = 120;
    auto v = runEngine(sectorMap(1256, 400), 60, W, rec);
    SDL_Surface* net = v->getResultSurface();
    const int H = static_cast<int>(v->height());
    int checked = 0;
    for (int face = 0; face < 4; ++face) {
        const NetCorners nc = netCorners(face, W, H);
        for (const auto& b : kBary) {
            const Vec ref(b[1] + b[2] * 0.5, b[2] * std::sqrt(3.0) / 2, 0);
            const Vec m = faceMapCoordinate(face, ref);
            if (!clearOfBoundaries(m.x(), m.y())) continue;
            const int x = static_cast<int>(b[0] * nc.p[0][0] + b[1] * nc.p[1][0] + b[2] * nc.p[2][0]);
            const int y = static_cast<int>(b[0] * nc.p[0][1] + b[1] * nc.p[1][1] + b[2] * nc.p[2][1]);
            // Near a pole every longitude meets: only the latitude band is certain there.
            const std::uint32_t mask = m.y() < -0.95 ? 0x00FF00 : 0xFFFFFF;
            EXPECT_EQ(rgbAt(net, x, y) & mask, sectorColour(m.x(), m.y()) & mask)
                << "face " << face << " at " << x << "," << y;
            ++checked;
        }
    }
    EXPECT_GE(checked, 16);
}

// Corner-coded faces put through the layout alone: each reference corner of each face lands where the net
// expects it, with the turns of faces 0 and 2 in the right sense.
TEST(Net, UnfoldPlacesAndTurnsEachFace)
{
    Recorder rec;
    Capture quiet;
    TestVelmora v(sectorMap(314, 100));
    v.setCallBack(&rec);
    const int W = 100;
    ASSERT_TRUE(v.initVelmora(10, W));
    const int H = static_cast<int>(v.height());
    auto code = [](int face, int corner) { return std::uint32_t((40 + 50 * face) << 16 | (60 + 60 * corner) << 8); };
    for (int face = 0; face < 4; ++face) {
        SDL_Surface* f = v.getTrigSurface(face);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // Inside the upright triangle: the code of the nearest corner, first (0, H), second (W, H),
                // apex (W/2, 0); outside it white, as the fill leaves it.
                const bool inside = 2.0 * H * std::fabs(x + 0.5 - W / 2.0) <= W * (y + 0.5);
                const double d0 = std::hypot(x, H - y), d1 = std::hypot(W - x, H - y), d2 = std::hypot(W / 2.0 - x, y);
                const int corner = d0 <= d1 && d0 <= d2 ? 0 : (d1 <= d2 ? 1 : 2);
                reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(f->pixels) + y * f->pitch)[x] = inside ? code(face, corner) : kWhite;
            }
    }
    ASSERT_TRUE(v.unfold());
    SDL_Surface* net = v.getResultSurface();
    for (int face = 0; face < 4; ++face) {
        const NetCorners nc = netCorners(face, W, H);
        for (int corner = 0; corner < 3; ++corner) {
            const double b[3] = {corner == 0 ? 0.8 : 0.1, corner == 1 ? 0.8 : 0.1, corner == 2 ? 0.8 : 0.1};
            const int x = static_cast<int>(b[0] * nc.p[0][0] + b[1] * nc.p[1][0] + b[2] * nc.p[2][0]);
            const int y = static_cast<int>(b[0] * nc.p[0][1] + b[1] * nc.p[1][1] + b[2] * nc.p[2][1]);
            EXPECT_EQ(rgbAt(net, x, y), code(face, corner)) << "face " << face << " corner " << corner;
        }
    }
}

// A map whose colour is the direction it shows: smooth over the whole sphere, seam and poles included,
// and different everywhere, so the pictures either side of an edge agree only where the edge is joined right.
SDL_Surface* directionMap(int w, int h)
{
    return makeImage(w, h, [=](int x, int y) {
        const double lon = (x + 0.5) / w * PIx2 - PIval, sinlat = 1 - (y + 0.5) * 2 / h;
        const double c = std::sqrt(1 - sinlat * sinlat);
        const double d[3] = {c * std::cos(lon), -c * std::sin(lon), sinlat};
        std::uint32_t rgb = 0;
        for (int i = 0; i < 3; ++i) rgb = rgb << 8 | std::uint32_t(std::lround(128 + 120 * d[i]));
        return rgb;
    });
}

int colourDistance(std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
}

// The largest colour difference between the net's picture along edge k of face f and along edge m of face g,
// each sampled `inset` pixels inside its face. Edge k runs from corner k to k + 1, and is compared with edge m
// walked the other way, as two faces that both face outwards meet.
int edgeMismatch(SDL_Surface* net, int W, int H, unsigned f, unsigned k, unsigned g, unsigned m, double inset)
{
    auto sample = [&](unsigned face, unsigned from, unsigned to, double t) {
        const NetCorners nc = netCorners(static_cast<int>(face), W, H);
        const double cx = (nc.p[0][0] + nc.p[1][0] + nc.p[2][0]) / 3, cy = (nc.p[0][1] + nc.p[1][1] + nc.p[2][1]) / 3;
        const double* a = nc.p[from % 3];
        const double* b = nc.p[to % 3];
        const double x = a[0] + (b[0] - a[0]) * t, y = a[1] + (b[1] - a[1]) * t;
        const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
        double nx = -(b[1] - a[1]) / len, ny = (b[0] - a[0]) / len;   // towards the centroid
        if (nx * (cx - x) + ny * (cy - y) < 0) nx = -nx, ny = -ny;
        return rgbAt(net, static_cast<int>(x + inset * nx), static_cast<int>(y + inset * ny));
    };
    int worst = 0;
    for (int i = 0; i <= 16; ++i) {
        const double t = 0.1 + 0.8 * i / 16;
        worst = std::max(worst, colourDistance(sample(f, k, k + 1, t), sample(g, m + 1, m, t)));
    }
    return worst;
}

// The picture runs on across every fold and every glued pair of the net, in both fills: compared a few
// pixels inside either side, it differs no more than the map does over that distance, while an edge
// compared with any other outer edge than its partner differs plainly.
TEST(Net, PictureRunsOnAcrossFoldsAndGluedEdges)
{
    const int W = 150;
    Recorder rec;
    auto block = runEngine(directionMap(942, 300), 75, W, rec);
    Capture quiet;
    TestVelmora exact(directionMap(942, 300), false);
    exact.setCallBack(&rec);
    ASSERT_TRUE(exact.initVelmora(10, W));
    ASSERT_TRUE(exact.playExact(ExactFillOptions()));
    const int H = static_cast<int>(exact.height());
    // The face projections from the solid's centre, through the same net.
    std::unique_ptr<TestVelmora> centred[2];
    const FaceProjection* projections[2] = {&equalArea(), &conformal()};
    for (int i = 0; i < 2; ++i) {
        centred[i] = std::make_unique<TestVelmora>(directionMap(942, 300), false);
        centred[i]->setCallBack(&rec);
        ASSERT_TRUE(centred[i]->initVelmora(10, W));
        ExactFillOptions options;
        options.projection = projections[i];
        ASSERT_TRUE(centred[i]->playExact(options));
    }
    // Samples 8 pixels apart differ by up to 14 levels of this map when joined right, by 150 and more when not.
    // The equal-area faces stretch the sphere across their edges (Snyder's scale across an edge is the
    // largest): compared 4 pixels apart.
    const int tolerance = 20;
    struct Fill {
        const char* name;
        SDL_Surface* net;
        double inset;
    } fills[] = {{"block", block->getResultSurface(), 4},
                 {"exact", exact.getResultSurface(), 4},
                 {"exact equal-area", centred[0]->getResultSurface(), 2},
                 {"exact conformal", centred[1]->getResultSurface(), 4}};
    for (const Fill& fill : fills)
        for (unsigned f = 0; f < 4; ++f)
            for (unsigned k = 0; k < 3; ++k) {
                const NetEdge& e = NET_FACES[f].edges[k];
                const int joined = edgeMismatch(fill.net, W, H, f, k, e.partner.face, e.partner.edge, fill.inset);
                EXPECT_LE(joined, tolerance) << fill.name << " fill, face " << f << " edge " << k;
                if (e.kind == NetEdgeKind::Fold) continue;
                for (unsigned g = 0; g < 4; ++g)
                    for (unsigned m = 0; m < 3; ++m) {
                        if (NET_FACES[g].edges[m].kind == NetEdgeKind::Fold || (g == f && m == k)) continue;
                        if (g == e.partner.face && m == e.partner.edge) continue;
                        EXPECT_GT(edgeMismatch(fill.net, W, H, f, k, g, m, fill.inset), 3 * tolerance)
                            << fill.name << " fill, face " << f << " edge " << k << " against face " << g << " edge " << m;
                    }
            }
}

// A map whose three channels are the unit vector of the direction it shows, at the full 8-bit range, and its
// decoding from a pixel of a net: the oracle below reads the globe from the pixels alone.
SDL_Surface* unitVectorMap(int w, int h)
{
    return makeImage(w, h, [=](int x, int y) {
        const double lon = (x + 0.5) / w * PIx2 - PIval, lat = PIval / 2 - (y + 0.5) * PIval / h;
        const double d[3] = {std::cos(lat) * std::cos(lon), -std::cos(lat) * std::sin(lon), std::sin(lat)};
        std::uint32_t rgb = 0;
        for (int i = 0; i < 3; ++i) rgb = rgb << 8 | std::uint32_t(std::lround(127.5 + 127 * d[i]));
        return rgb;
    });
}

struct Dir {
    double x, y, z;
};
double dot(Dir a, Dir b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Dir cross(Dir a, Dir b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

Dir decoded(SDL_Surface* net, int x, int y)
{
    const std::uint32_t c = rgbAt(net, x, y);
    const Dir d{((c >> 16 & 0xFF) - 127.5) / 127, ((c >> 8 & 0xFF) - 127.5) / 127, ((c & 0xFF) - 127.5) / 127};
    const double n = std::sqrt(dot(d, d));
    return {d.x / n, d.y / n, d.z / n};
}

// The mean decoded direction over the 9 x 9 pixels about (x, y), made unit: a channel's rounding is 1/127
// of the vector; the mean of a smooth field is its value at the centre to second order.
Dir smoothed(SDL_Surface* net, int x, int y)
{
    Dir m{0, 0, 0};
    for (int j = -4; j <= 4; ++j)
        for (int i = -4; i <= 4; ++i) {
            const Dir d = decoded(net, x + i, y + j);
            m = {m.x + d.x, m.y + d.y, m.z + d.z};
        }
    const double n = std::sqrt(dot(m, m));
    return {m.x / n, m.y / n, m.z / n};
}

// The area on the sphere of the net's square of pixels of side 2r about (x, y), in steradians: its rim's
// directions (smoothed) fanned from the centre's, each triangle's signed area by Van Oosterom and Strackee's
// formula (IEEE Trans. Biomed. Eng. 30(2), 1983). Kinks of the projection inside the square do not matter.
double sphereAreaOfSquare(SDL_Surface* net, int x, int y, int r)
{
    std::vector<Dir> rim;
    for (int i = -r; i < r; ++i) rim.push_back(smoothed(net, x + i, y - r));
    for (int i = -r; i < r; ++i) rim.push_back(smoothed(net, x + r, y + i));
    for (int i = r; i > -r; --i) rim.push_back(smoothed(net, x + i, y + r));
    for (int i = r; i > -r; --i) rim.push_back(smoothed(net, x - r, y + i));
    const Dir c = decoded(net, x, y);
    double area = 0;
    for (std::size_t i = 0; i < rim.size(); ++i) {
        const Dir a = rim[i], b = rim[(i + 1) % rim.size()];
        area += 2 * std::atan2(dot(c, cross(a, b)), 1 + dot(c, a) + dot(a, b) + dot(b, c));
    }
    return std::fabs(area);
}

// Tissot's angular deformation 2 omega, in degrees, at net pixel (x, y): the decoded directions' derivatives
// along x and y by least squares over the (2r+1)^2 pixels about it, put in the tangent plane, and the ratio of
// their singular values.
double angularDeformationAt(SDL_Surface* net, int x, int y, int r)
{
    Dir gx{0, 0, 0}, gy{0, 0, 0};
    double sxx = 0;
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i) {
            const Dir d = decoded(net, x + i, y + j);
            gx = {gx.x + i * d.x, gx.y + i * d.y, gx.z + i * d.z};
            gy = {gy.x + j * d.x, gy.y + j * d.y, gy.z + j * d.z};
            sxx += i * i;
        }
    const Dir c = decoded(net, x, y);
    auto tangent = [&](Dir g) {
        const double k = dot(g, c);
        return Dir{(g.x - k * c.x) / sxx, (g.y - k * c.y) / sxx, (g.z - k * c.z) / sxx};
    };
    const Dir u = tangent(gx), v = tangent(gy);
    // Singular values of the 3 x 2 matrix [u v]: from its Gram matrix.
    const double e = dot(u, u), f = dot(u, v), g = dot(v, v);
    const double mean = (e + g) / 2, half = std::sqrt((e - g) * (e - g) / 4 + f * f);
    const double a = std::sqrt(mean + half), b = std::sqrt(std::max(0.0, mean - half));
    return 2 * std::asin((a - b) / (a + b)) * 180 / PIval;
}

// Where the oracle measures: lattice points of each net face, the window of r pixels about each inside the
// face by two pixels, and (for vertex_gap > 0) at least vertex_gap edges from the face's corners.
std::vector<std::pair<int, int>> measuredPoints(int W, int H, int r, double step, double vertex_gap)
{
    std::vector<std::pair<int, int>> points;
    const double reach = std::sqrt(2.0) * (r + 4) + 2;   // the smoothing's pixels too
    for (int f = 0; f < 4; ++f) {
        const NetCorners nc = netCorners(f, W, H);
        for (double y = 0; y < 2 * H + W; y += step)
            for (double x = 0; x < 4 * W; x += step) {
                bool in = true;
                for (int k = 0; k < 3 && in; ++k) {
                    const double* a = nc.p[k];
                    const double* b = nc.p[(k + 1) % 3];
                    const double* o = nc.p[(k + 2) % 3];
                    const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
                    auto side = [&](double px, double py) { return ((b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0])) / len; };
                    const double dist = side(x, y) * (side(o[0], o[1]) > 0 ? 1 : -1);
                    in = dist >= reach && std::hypot(x - a[0], y - a[1]) >= vertex_gap * W;
                }
                if (in) points.emplace_back(static_cast<int>(x), static_cast<int>(y));
            }
    }
    return points;
}

// The done-when check of the face projections, measured from the net's pixels of a unit-vector map by an
// oracle that knows nothing of the projections: on the tetrahedron the equal-area faces keep the area scale
// within 2 % of the Earth's share per face everywhere, the conformal faces bend angles by less than 2 degrees
// away from the vertices; the same oracle sees the gnomonic faces' spread (27-fold in area, up to 60 degrees
// at the corners) plainly.
TEST(Net, EqualAreaAndConformalFacesMeasuredFromTheNetPixels)
{
    const int W = 900;
    Recorder rec;
    Capture quiet;
    struct Case {
        const FaceProjection* projection;
        bool equal_area, conformal;
    } cases[] = {{&equalArea(), true, false}, {&conformal(), false, true}, {&gnomonic(ProjectionCentre::Centroid), false, false}};
    // Pixels per steradian when each face shows a quarter of the sphere at one scale.
    const double expected = std::sqrt(3.0) / 4 * W * W / PIval;
    for (const Case& c : cases) {
        TestVelmora v(unitVectorMap(2048, 1024), false);
        v.setCallBack(&rec);
        ASSERT_TRUE(v.initExactRun(W));
        ExactFillOptions options;
        options.projection = c.projection;
        options.layout = MapLayout::Equirectangular;
        ASSERT_TRUE(v.playExact(options));
        SDL_Surface* net = v.getResultSurface();
        const int H = static_cast<int>(v.height());
        double lo = 1e300, hi = 0;
        const int r = 32;
        for (const auto& p : measuredPoints(W, H, r, 40, 0)) {
            const double scale = 4.0 * r * r / sphereAreaOfSquare(net, p.first, p.second, r) / expected;
            lo = std::min(lo, scale);
            hi = std::max(hi, scale);
        }
        double worst_angle = 0;
        int measured = 0;
        for (const auto& p : measuredPoints(W, H, 24, 40, 0.2)) {
            worst_angle = std::max(worst_angle, angularDeformationAt(net, p.first, p.second, 24));
            ++measured;
        }
        EXPECT_GT(measured, 200) << c.projection->name();
        if (c.equal_area) {
            EXPECT_GT(lo, 0.98) << "equal-area";
            EXPECT_LT(hi, 1.02) << "equal-area";
        } else {
            EXPECT_GT(hi / lo, 1.5) << c.projection->name();
        }
        if (c.conformal) {
            EXPECT_LT(worst_angle, 2.0) << "conformal";
        } else {
            EXPECT_GT(worst_angle, 10.0) << c.projection->name();
        }
        std::printf("%s: area scale %.4f to %.4f of the share, angular deformation up to %.2f degrees\n",
                    c.projection->name(), lo, hi, worst_angle);
    }
}

// The exact fill paints its faces a little past their edges: no pixel along a fold of the net is left
// white, as it would be where the turned faces miss the pixels next to their neighbours.
TEST(Net, NoWhiteAlongTheFoldsOfTheExactNet)
{
    Recorder rec;
    Capture quiet;
    for (int W : {150, 97, 301}) {
        TestVelmora v(directionMap(942, 300), false);
        v.setCallBack(&rec);
        ASSERT_TRUE(v.initVelmora(10, static_cast<unsigned>(W)));
        ASSERT_TRUE(v.playExact(ExactFillOptions()));
        SDL_Surface* net = v.getResultSurface();
        const int H = static_cast<int>(v.height());
        int white = 0, seen = 0;
        for (unsigned f = 0; f < 4; ++f)
            for (unsigned k = 0; k < 3; ++k) {
                if (NET_FACES[f].edges[k].kind != NetEdgeKind::Fold || NET_FACES[f].edges[k].partner.face < f) continue;
                const NetCorners nc = netCorners(static_cast<int>(f), W, H);
                const double* a = nc.p[k];
                const double* b = nc.p[(k + 1) % 3];
                // Every pixel whose centre is within a pixel of the fold, away from the corners.
                for (int y = static_cast<int>(std::min(a[1], b[1])) + 3; y < std::max(a[1], b[1]) - 3; ++y)
                    for (int x = 0; x < net->w; ++x) {
                        const double len = std::hypot(b[0] - a[0], b[1] - a[1]);
                        const double dist = std::fabs((b[0] - a[0]) * (y + 0.5 - a[1]) - (b[1] - a[1]) * (x + 0.5 - a[0])) / len;
                        if (dist > 1.0) continue;
                        ++seen;
                        if (rgbAt(net, x, y) == kWhite) {
                            if (white++ < 5) ADD_FAILURE() << "white at " << x << "," << y << " on the fold of face " << f << " edge " << k << ", W " << W;
                        }
                    }
            }
        EXPECT_EQ(white, 0) << "W " << W;
        EXPECT_GT(seen, 3 * 2 * H) << "W " << W;
    }
}

// Which face of the net a pixel lies in (its centre inside the triangle), or -1 for the tabs and margins.
int faceAt(int x, int y, int W, int H)
{
    for (int f = 0; f < 4; ++f) {
        const NetCorners nc = netCorners(f, W, H);
        int sign = 0;
        bool in = true;
        for (int k = 0; k < 3 && in; ++k) {
            const double* a = nc.p[k];
            const double* b = nc.p[(k + 1) % 3];
            const double cr = (b[0] - a[0]) * (y + 0.5 - a[1]) - (b[1] - a[1]) * (x + 0.5 - a[0]);
            const int s = cr > 0 ? 1 : (cr < 0 ? -1 : 0);
            if (s != 0 && sign != 0 && s != sign) in = false;
            if (s != 0) sign = s;
        }
        if (in) return f;
    }
    return -1;
}

// Where net differs from the reference: per face (and "tabs and margins") the count of differing pixels and
// their bounding box; the difference image (differences red on the reference dimmed) is written to diff_name.
std::string describeDifference(SDL_Surface* net, SDL_Surface* reference, int W, int H, const std::string& diff_name)
{
    if (net->w != reference->w || net->h != reference->h)
        return "the net is " + std::to_string(net->w) + " x " + std::to_string(net->h) + ", the recorded one " +
               std::to_string(reference->w) + " x " + std::to_string(reference->h);
    struct Area {
        int count = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    } area[5];
    SDL_Surface* diff = makeImage(net->w, net->h, [&](int x, int y) {
        const std::uint32_t r = rgbAt(reference, x, y);
        if (rgbAt(net, x, y) == r) return ((r >> 2) & 0x3F3F3F) + 0x808080;
        Area& a = area[faceAt(x, y, W, H) + 1];
        ++a.count;
        a.x0 = std::min(a.x0, x), a.y0 = std::min(a.y0, y), a.x1 = std::max(a.x1, x), a.y1 = std::max(a.y1, y);
        return 0xFF0000u;
    });
    SDL_SaveBMP(diff, diff_name.c_str());
    SDL_FreeSurface(diff);
    std::string text;
    for (int i = 0; i < 5; ++i) {
        const Area& a = area[i];
        if (a.count == 0) continue;
        text += (i == 0 ? std::string("tabs and margins") : "face " + std::to_string(i - 1)) + ": " +
                std::to_string(a.count) + " pixels in x " + std::to_string(a.x0) + ".." + std::to_string(a.x1) + ", y " +
                std::to_string(a.y0) + ".." + std::to_string(a.y1) + "; ";
    }
    return text + "difference image: " + (std::filesystem::current_path() / diff_name).string();
}

// The map and the recorded net fingerprints of two fixed runs of the block fill. They were recorded with the
// first complete engine, whose runs then passed this file's tests of placement (faces, turns, tabs at the
// worked example's positions) and projection; the nets recorded are kept beside the tests, so that a
// mismatch says which face changed, and where, and leaves the difference image in the test folder.
SDL_Surface* checksumPattern(int w, int h)
{
    return makeImage(w, h, [](int x, int y) {
        return std::uint32_t(((x * 37) & 0xFF) << 16 | ((y * 11) & 0xFF) << 8 | ((x ^ y) & 0xFF));
    });
}
struct ChecksumCase {
    unsigned reso, sz;
    std::uint64_t hash;
    const char* recorded;   // the net itself, in the tests' data folder
};
const ChecksumCase kChecksumCases[] = {
    {10, 50, 0x7c3584115c6ce302ull, "net-rz10-sz50.bmp"},
    {30, 120, 0xbb83967e0e842da6ull, "net-rz30-sz120.bmp"},
};

// Fingerprints of two fixed runs: any change to what the block fill draws shows here.
TEST(Net, ChecksumsOfFixedRuns)
{
    for (const auto& c : kChecksumCases) {
        Recorder rec;
        auto v = runEngine(checksumPattern(314, 100), c.reso, c.sz, rec);
        SDL_Surface* net = v->getResultSurface();
        SDL_Surface* reference = SDL_LoadBMP((std::string(VELMORA_TEST_DATA) + "/" + c.recorded).c_str());
        ASSERT_NE(reference, nullptr) << c.recorded;
        EXPECT_EQ(testutil::imageHash(reference), c.hash) << c.recorded << " is not the net recorded";
        const std::uint64_t hash = testutil::imageHash(net);
        EXPECT_EQ(hash, c.hash) << std::hex << "RZ " << std::dec << c.reso << " SZ " << c.sz;
        if (hash != c.hash)
            ADD_FAILURE() << describeDifference(net, reference, static_cast<int>(c.sz), static_cast<int>(v->height()),
                                                "ChecksumsOfFixedRuns-rz" + std::to_string(c.reso) + "-sz" +
                                                    std::to_string(c.sz) + "-diff.bmp");
        SDL_FreeSurface(reference);
    }
}

// Fingerprints of what a run leaves and tells, recorded from the sampler as first built: the four faces, the
// net, every reportBox in order and the console texts. A faster sampler must leave all of them as they were.
struct RunPrint {
    std::uint64_t faces, net, boxes;
    std::size_t box_count;
    std::string out;
};

std::uint64_t boxSequenceHash(const Recorder& rec)
{
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            h ^= (v >> (8 * k)) & 0xFF;
            h *= 1099511628211ull;
        }
    };
    for (std::size_t i = 0; i < rec.boxes.size(); ++i) {
        const SDL_Rect& r = rec.boxes[i];
        mix(static_cast<std::uint16_t>(r.x));
        mix(static_cast<std::uint16_t>(r.y));
        mix(r.w);
        mix(r.h);
        mix(rec.box_faces[i]);
    }
    return h;
}

RunPrint printOfRun(SDL_Surface* map, unsigned reso, unsigned sz)
{
    Recorder rec;
    Capture cap;
    TestVelmora v(map);
    v.setCallBack(&rec);
    EXPECT_TRUE(v.initVelmora(reso, sz));
    EXPECT_TRUE(v.play());
    std::uint64_t faces = 0;
    for (unsigned f = 0; f < 4; ++f) faces = faces * 31 + testutil::imageHash(v.getTrigSurface(f));
    return {faces, testutil::imageHash(v.getResultSurface()), boxSequenceHash(rec), rec.boxes.size(), cap.outText()};
}

// The pattern in another pixel layout: 24 bits, or 32 with the channels in other places and an alpha
// channel (SDL blends such a map as it copies it, whatever the engine makes of that).
SDL_Surface* patternIn(int bits, Uint32 rmask, Uint32 gmask, Uint32 bmask, Uint32 amask, int w, int h)
{
    SDL_Surface* engine = checksumPattern(w, h);
    SDL_Surface* like = SDL_CreateRGBSurface(0, 1, 1, bits, rmask, gmask, bmask, amask);
    SDL_Surface* out = SDL_ConvertSurface(engine, like->format, SDL_SWSURFACE);
    if (amask != 0) {
        // Alpha from 255 down to 155 across the map.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Uint32& px = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) + y * out->pitch)[x];
                px = (px & ~amask) | (SDL_MapRGBA(out->format, 0, 0, 0, static_cast<Uint8>(255 - 100 * x / w)) & amask);
            }
        SDL_SetAlpha(out, SDL_SRCALPHA, 255);
    }
    SDL_FreeSurface(like);
    SDL_FreeSurface(engine);
    return out;
}

SDL_Surface* nasaEqualArea()
{
    SDL_Surface* plate = IMG_Load("/usr/share/xplanet/images/earth.jpg");
    if (plate == nullptr) return nullptr;
    SDL_Surface* map = equirectangularToEqualArea(plate);
    SDL_FreeSurface(plate);
    return map;
}

TEST(Net, GoldenRunsFacesNetAndBoxOrder)
{
    struct Case { const char* map; unsigned reso, sz; RunPrint expect; } cases[] = {
        {"pattern", 10, 50, {0x747fc2b859ff8110ull, 0x7c3584115c6ce302ull, 0xbfdb71fe4b081f0eull, 222, "RESOLUTION = 0.1\nunfolding...\ndone\n"}},
        {"pattern", 30, 120, {0xcebf9cec696a8b4ull, 0xbb83967e0e842da6ull, 0x88079d18bea10581ull, 1692, "RESOLUTION = 0.0333333\nunfolding...\ndone\n"}},
        {"rgb24", 30, 120, {0xcebf9cec696a8b4ull, 0xbb83967e0e842da6ull, 0x88079d18bea10581ull, 1692, "RESOLUTION = 0.0333333\nunfolding...\ndone\n"}},
        {"rgb24 resized", 30, 120, {0xfc6244d1151e3546ull, 0x3104985446a48557ull, 0x39b9e4c0228a27a0ull, 1692, "Image is resized from ( 300, 100) to ( 300, 95)RESOLUTION = 0.0333333\nunfolding...\ndone\n"}},
        {"bgra", 30, 120, {0xa44946435a43a96ull, 0x13470b1995bfee89ull, 0x88079d18bea10581ull, 1692, "RESOLUTION = 0.0333333\nunfolding...\ndone\n"}},
        {"nasa", 300, 300, {0x339b895832134a86ull, 0xe3545c1e18ba079ull, 0x85fcb8597692949aull, 157197, "RESOLUTION = 0.00333333\nunfolding...\ndone\n"}},
    };
    for (const auto& c : cases) {
        const std::string name = c.map;
        SDL_Surface* map = name == "nasa"            ? nasaEqualArea()
                           : name == "rgb24"         ? patternIn(24, 0xFF0000, 0x00FF00, 0x0000FF, 0, 314, 100)
                           : name == "rgb24 resized" ? patternIn(24, 0xFF0000, 0x00FF00, 0x0000FF, 0, 300, 100)
                           : name == "bgra" ? patternIn(32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF, 314, 100)
                                            : checksumPattern(314, 100);
        ASSERT_NE(map, nullptr) << "install the xplanet-images package";
        const RunPrint got = printOfRun(map, c.reso, c.sz);
        const std::string where = name + " RZ " + std::to_string(c.reso) + " SZ " + std::to_string(c.sz);
        EXPECT_EQ(got.faces, c.expect.faces) << where << std::hex << " faces 0x" << got.faces;
        EXPECT_EQ(got.net, c.expect.net) << where << std::hex << " net 0x" << got.net;
        EXPECT_EQ(got.boxes, c.expect.boxes) << where << std::hex << " boxes 0x" << got.boxes;
        EXPECT_EQ(got.box_count, c.expect.box_count) << where;
        EXPECT_EQ(got.out, c.expect.out) << where;
    }
}

// Two engines in one process, each prepared before either runs, in both orders of running: each draws
// the net that it draws alone (the recorded fingerprints), though the geometry's cell edge and face
// height are values of the module that the later preparation set.
TEST(Net, InterleavedEnginesEachDrawTheirOwnNet)
{
    for (const bool first_runs_first : {true, false}) {
        Capture quiet;
        Recorder rec_a, rec_b;
        TestVelmora a(checksumPattern(314, 100)), b(checksumPattern(314, 100));
        a.setCallBack(&rec_a);
        b.setCallBack(&rec_b);
        ASSERT_TRUE(a.initVelmora(kChecksumCases[0].reso, kChecksumCases[0].sz));
        ASSERT_TRUE(b.initVelmora(kChecksumCases[1].reso, kChecksumCases[1].sz));
        TestVelmora* order[2] = {&a, &b};
        if (!first_runs_first) std::swap(order[0], order[1]);
        for (TestVelmora* v : order) ASSERT_TRUE(v->play());
        EXPECT_EQ(testutil::imageHash(a.getResultSurface()), kChecksumCases[0].hash) << "a first: " << first_runs_first;
        EXPECT_EQ(testutil::imageHash(b.getResultSurface()), kChecksumCases[1].hash) << "a first: " << first_runs_first;
        EXPECT_EQ(HEIGHT_TRIANGLE, order[1]->height());   // the module values are those of the last run
    }
}

// The tabs of a W x H net as the net's description lays them out: each polyline point a strip corner moved by
// (dx, dy) tab heights of W / 10 whole pixels, the strip two tab heights in from the net's corner.
struct TabSegment {
    double x1, y1, x2, y2;
};
std::vector<TabSegment> tabSegments(int W, int H)
{
    const double t = W / NET_TAB_DIVISOR;
    std::vector<TabSegment> segments;
    for (const NetScreenTab& tab : NET_SCREEN_TABS) {
        double x[4], y[4];
        for (int i = 0; i < 4; ++i) {
            const NetScreenTabPoint& p = tab.points[i];
            x[i] = 2 * t + p.at.col * (W / 2.0) + p.dx * t;
            y[i] = 2 * t + p.at.row * H + p.dy * t;
        }
        for (int i = 0; i < 3; ++i) segments.push_back({x[i], y[i], x[i + 1], y[i + 1]});
    }
    return segments;
}

double distanceToSegment(const TabSegment& s, double x, double y)
{
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1, len2 = dx * dx + dy * dy;
    const double u = len2 == 0 ? 0 : std::clamp(((x - s.x1) * dx + (y - s.y1) * dy) / len2, 0.0, 1.0);
    return std::hypot(x - (s.x1 + u * dx), y - (s.y1 + u * dy));
}

// On a net whose map has no black, the black pixels are the tabs: every one of them lies on a tab line
// (within the rounding of its ends and the walk's step), and every stretch of every tab line is drawn.
void expectTabsOfTheNet(SDL_Surface* net, int W, int H, const std::string& what)
{
    const std::vector<TabSegment> segments = tabSegments(W, H);
    long long black = 0, stray = 0;
    for (int y = 0; y < net->h; ++y) {
        const std::uint32_t* row = reinterpret_cast<const std::uint32_t*>(static_cast<const Uint8*>(net->pixels) +
                                                                          std::size_t(y) * net->pitch);
        for (int x = 0; x < net->w; ++x) {
            if ((row[x] & 0xFFFFFF) != 0) continue;
            ++black;
            double nearest = 1e300;
            for (const TabSegment& s : segments) nearest = std::min(nearest, distanceToSegment(s, x, y));
            if (nearest > 1.5 && stray++ < 5) ADD_FAILURE() << what << ": black at " << x << "," << y << " off the tabs";
        }
    }
    EXPECT_EQ(stray, 0) << what;
    long long missing = 0, length = 0;
    for (const TabSegment& s : segments) {
        const double len = std::hypot(s.x2 - s.x1, s.y2 - s.y1);
        length += static_cast<long long>(len);
        for (double d = 0; d <= len; d += 0.5) {
            const int cx = static_cast<int>(std::lround(s.x1 + (s.x2 - s.x1) * d / len));
            const int cy = static_cast<int>(std::lround(s.y1 + (s.y2 - s.y1) * d / len));
            bool found = false;
            for (int y = cy - 1; y <= cy + 1 && !found; ++y)
                for (int x = cx - 1; x <= cx + 1 && !found; ++x)
                    found = x >= 0 && y >= 0 && x < net->w && y < net->h && rgbAt(net, x, y) == 0u;
            if (!found && missing++ < 5) ADD_FAILURE() << what << ": no tab near " << cx << "," << cy;
        }
    }
    EXPECT_EQ(missing, 0) << what;
    EXPECT_GE(black, length * 7 / 10) << what;   // diagonal steps: at least length / sqrt(2) pixels
}

// The nets on either side of 8192 pixels across (SGE's row pitch limit), and the widest one allowed, in
// both fills: sizes, tabs where the net's description puts them, and (under AddressSanitizer) no write
// outside the images.
TEST(Net, TabsOnTheWidestNets)
{
    Capture quiet;
    Recorder rec;
    int largest = 1;
    while (netSizeProblem(largest + 1).empty()) ++largest;
    EXPECT_EQ(largest, 5649);
    for (const int W : {2824, 2825, largest})
        for (const bool exact : {false, true}) {
            const std::string what = std::string(exact ? "exact" : "block") + " fill, W " + std::to_string(W);
            TestVelmora v(sectorMap(314, 100), !exact);
            v.setCallBack(&rec);
            ASSERT_TRUE(v.initVelmora(10, static_cast<unsigned>(W))) << what;
            ASSERT_TRUE(exact ? v.playExact(ExactFillOptions()) : v.play()) << what;
            SDL_Surface* net = v.getResultSurface();
            const int H = static_cast<int>(v.height());
            EXPECT_EQ(net->w, static_cast<int>(std::lround(W * 2.9))) << what;
            EXPECT_EQ(net->h, static_cast<int>(std::lround(H * 1.4))) << what;
            expectTabsOfTheNet(net, W, H, what);
            // The faces are there too: each face's centre shows the map.
            for (int f = 0; f < 4; ++f) {
                const NetCorners nc = netCorners(f, W, H);
                const int cx = static_cast<int>((nc.p[0][0] + nc.p[1][0] + nc.p[2][0]) / 3);
                const int cy = static_cast<int>((nc.p[0][1] + nc.p[1][1] + nc.p[2][1]) / 3);
                EXPECT_EQ(rgbAt(net, cx, cy) & 0xFF, 100u) << what << ", face " << f;
            }
        }
}

// The NASA map, end to end: the sample goes through the converter and a default run; each face centre
// shows the map's colour at that centre's longitude and latitude.
TEST(EndToEnd, NasaSampleFaceCentres)
{
    const char* nasa = "/usr/share/xplanet/images/earth.jpg";
    ASSERT_TRUE(std::filesystem::exists(nasa)) << "install the xplanet-images package";
    SDL_Surface* plate = IMG_Load(nasa);
    ASSERT_NE(plate, nullptr);
    SDL_Surface* map = equirectangularToEqualArea(plate);
    SDL_FreeSurface(plate);
    ASSERT_NE(map, nullptr);
    SDL_Surface* reference = toEnginePixels(map);

    Recorder rec;
    auto v = runEngine(map, 300, 300, rec);
    SDL_Surface* net = v->getResultSurface();
    EXPECT_EQ(net->w, 870);
    EXPECT_EQ(net->h, 364);
    const Vec centre(0.5, std::sqrt(3.0) / 6, 0);
    for (int face = 0; face < 4; ++face) {
        const NetCorners nc = netCorners(face, 300, 260);
        const int x = static_cast<int>((nc.p[0][0] + nc.p[1][0] + nc.p[2][0]) / 3);
        const int y = static_cast<int>((nc.p[0][1] + nc.p[1][1] + nc.p[2][1]) / 3);
        const Vec m = faceMapCoordinate(face, centre);
        const int mx = std::min(reference->w - 1, static_cast<int>(reference->w / 2.0 + reference->w / PIx2 * m.x()));
        const int my = std::min(reference->h - 1, static_cast<int>((1 - m.y()) * reference->h / 2.0));
        // The net pixel must be one of the map pixels next to that place (the block fill copies pixels);
        // at the south pole, the centre of face 3, every longitude is next to it.
        const int reach = face == 3 ? reference->w / 2 : 2;
        bool found = false;
        for (int dy = -2; dy <= 2 && !found; ++dy)
            for (int dx = -reach; dx <= reach && !found; ++dx) {
                const int sx = (mx + dx + reference->w) % reference->w;
                const int sy = std::clamp(my + dy, 0, reference->h - 1);
                found = rgbAt(reference, sx, sy) == rgbAt(net, x, y);
            }
        EXPECT_TRUE(found) << "face " << face << " net " << x << "," << y << " map " << mx << "," << my;
    }
    SDL_FreeSurface(reference);
}

}  // namespace
