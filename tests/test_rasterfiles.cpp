// Tests of the encoders: the BMP writer byte for byte against SDL's, PNG and JPEG read back by other decoders.
#include "rasterfiles.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::TempDir;
using testutil::slurp;

// Every pixel different and the channels unlike each other, so a flip, a shift or a swapped channel shows.
std::uint32_t pattern(int x, int y) { return std::uint32_t((x * 37 + 11) & 0xFF) << 16 | std::uint32_t((y * 53 + 7) & 0xFF) << 8 | std::uint32_t((x * 5 + y * 17) & 0xFF); }

// The pattern in one of the pixel layouts a caller may hand over.
enum class Layout { Engine, EngineWithAlpha, EngineWithNoisyAlpha, Rgb24, Bgr32 };
SDL_Surface* patternImage(int w, int h, Layout layout)
{
    SDL_Surface* engine = testutil::makeImage(w, h, pattern);
    switch (layout) {
    case Layout::Engine:
        return engine;
    case Layout::EngineWithAlpha:
    case Layout::EngineWithNoisyAlpha: {
        // The engine's layout with an alpha mask, opaque or holding noise (which the engine ignores).
        SDL_Surface* s = SDL_CreateRGBSurface(0, w, h, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[x] =
                    pattern(x, y) | (layout == Layout::EngineWithAlpha ? 0xFFu : std::uint32_t((x * 91 + y * 13) & 0xFF)) << 24;
        SDL_FreeSurface(engine);
        return s;
    }
    case Layout::Rgb24:
    case Layout::Bgr32: {
        SDL_Surface* like = layout == Layout::Rgb24 ? SDL_CreateRGBSurface(0, 1, 1, 24, 0xFF0000, 0xFF00, 0xFF, 0)
                                                    : SDL_CreateRGBSurface(0, 1, 1, 32, 0xFF, 0xFF00, 0xFF0000, 0);
        SDL_Surface* s = SDL_ConvertSurface(engine, like->format, SDL_SWSURFACE);
        SDL_FreeSurface(like);
        SDL_FreeSurface(engine);
        return s;
    }
    }
    return engine;
}

// Every row padding (widths 1 to 5 and 8), one and several rows, each layout: the file is SDL's, byte for byte.
TEST(Bmp, SameBytesAsSdlsWriter)
{
    TempDir dir;
    struct Case {
        int w, h;
        Layout layout;
    } cases[] = {{1, 1, Layout::Engine},  {2, 3, Layout::Engine},          {3, 2, Layout::Engine},
                 {4, 5, Layout::Engine},  {5, 3, Layout::Engine},          {8, 1, Layout::Engine},
                 {7, 4, Layout::EngineWithAlpha}, {5, 2, Layout::Rgb24},   {6, 3, Layout::Bgr32},
                 {301, 97, Layout::Engine}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " layout " << int(c.layout));
        SDL_Surface* img = patternImage(c.w, c.h, c.layout);
        ASSERT_NE(img, nullptr);
        ASSERT_EQ(SDL_SaveBMP(img, dir.file("sdl.bmp").c_str()), 0);
        std::string error;
        ASSERT_TRUE(writeBmp(img, dir.file("ours.bmp"), error)) << error;
        const std::string sdl = slurp(dir.file("sdl.bmp")), ours = slurp(dir.file("ours.bmp"));
        EXPECT_EQ(ours.size(), sdl.size());
        EXPECT_TRUE(ours == sdl);
        SDL_FreeSurface(img);
    }
    // The top byte of the engine's format is not colour: noise there leaves the file as if it were opaque
    // (SDL's own writer would blend such pixels with black).
    SDL_Surface* noisy = patternImage(7, 4, Layout::EngineWithNoisyAlpha);
    SDL_Surface* plain = patternImage(7, 4, Layout::Engine);
    std::string why;
    ASSERT_TRUE(writeBmp(noisy, dir.file("noisy.bmp"), why)) << why;
    ASSERT_TRUE(writeBmp(plain, dir.file("plain.bmp"), why)) << why;
    EXPECT_TRUE(slurp(dir.file("noisy.bmp")) == slurp(dir.file("plain.bmp")));
    SDL_FreeSurface(noisy);
    SDL_FreeSurface(plain);
    std::string error;
    EXPECT_FALSE(writeBmp(nullptr, dir.file("none.bmp"), error));
    EXPECT_EQ(error, "Failed to save \"" + dir.file("none.bmp") + "\" : no image to write");
}

// PNGs read back by cairo (libpng): the same pixels in each layout; RGB, 8 bits; an unwritable place fails.
// Every chunk's CRC-32, and the image data inflated by zlib, which also checks the stream's Adler-32
// (PNG readers stop once they have the rows and never look at it).
TEST(Png, ChunksAndTheDeflateStreamCheckOut)
{
    TempDir dir;
    for (const int h : {3, 130, 700}) {
        SCOPED_TRACE(h);
        SDL_Surface* img = patternImage(31, h, Layout::Engine);
        const std::string name = dir.file("t.png");
        std::string error;
        ASSERT_TRUE(writePng(img, name, error, 300.0)) << error;
        SDL_FreeSurface(img);
        const std::string bytes = slurp(name);
        std::string idat, types;
        for (std::size_t at = 8; at + 12 <= bytes.size();) {
            std::uint32_t n = 0, crc = 0;
            for (int i = 0; i < 4; ++i) n = n << 8 | static_cast<unsigned char>(bytes[at + i]);
            ASSERT_LE(at + 12 + n, bytes.size());
            for (int i = 0; i < 4; ++i) crc = crc << 8 | static_cast<unsigned char>(bytes[at + 8 + n + i]);
            const std::string type = bytes.substr(at + 4, 4), data = bytes.substr(at + 8, n);
            const std::string checked = type + data;
            EXPECT_EQ(crc32(0L, reinterpret_cast<const Bytef*>(checked.data()), static_cast<uInt>(checked.size())), crc)
                << type;
            if (type == "IDAT") idat += data;
            if (types.empty() || types.substr(types.size() - 4) != type) types += type;
            at += 12 + n;
        }
        EXPECT_EQ(types, "IHDRpHYsIDATIEND");
        std::vector<unsigned char> raw(static_cast<std::size_t>(h) * (1 + 31 * 3) + 1);
        uLongf raw_len = raw.size();
        ASSERT_EQ(uncompress(raw.data(), &raw_len, reinterpret_cast<const Bytef*>(idat.data()), idat.size()), Z_OK);
        EXPECT_EQ(raw_len, static_cast<uLongf>(h) * (1 + 31 * 3));
    }
}

TEST(Png, ReadBackHoldsEveryPixel)
{
    TempDir dir;
    struct Case {
        int w, h;
        Layout layout;
    } cases[] = {{1, 1, Layout::Engine}, {5, 3, Layout::Engine}, {7, 4, Layout::EngineWithNoisyAlpha},
                 {6, 2, Layout::Rgb24},  {3, 5, Layout::Bgr32},  {257, 130, Layout::Engine}, {31, 700, Layout::Engine}};   // the tall ones in several bands
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " layout " << int(c.layout));
        SDL_Surface* img = patternImage(c.w, c.h, c.layout);
        const std::string name = dir.file("t.png");
        std::string error;
        ASSERT_TRUE(writePng(img, name, error)) << error;
        const std::string bytes = slurp(name);
        ASSERT_GT(bytes.size(), 26u);
        EXPECT_EQ(bytes.substr(12, 4), "IHDR");
        EXPECT_EQ(int(static_cast<unsigned char>(bytes[24])), 8);   // bit depth
        EXPECT_EQ(int(static_cast<unsigned char>(bytes[25])), 2);   // colour type: RGB
        cairo_surface_t* back = cairo_image_surface_create_from_png(name.c_str());
        ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(back), c.w);
        ASSERT_EQ(cairo_image_surface_get_height(back), c.h);
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const auto* row = cairo_image_surface_get_data(back) + y * cairo_image_surface_get_stride(back);
                if ((reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFF) != pattern(x, y)) ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        cairo_surface_destroy(back);
        SDL_FreeSurface(img);
    }
    SDL_Surface* img = patternImage(4, 4, Layout::Engine);
    std::string error;
    EXPECT_FALSE(writePng(img, dir.file("missing/t.png"), error));
    EXPECT_NE(error.find("missing/t.png"), std::string::npos) << error;
    EXPECT_FALSE(writePng(nullptr, dir.file("null.png"), error));
    SDL_FreeSurface(img);
}

// JPEG bytes decoded by libjpeg: four flat quadrants keep their colours and places; a higher quality is
// larger and closer; a missing image is refused.
TEST(Jpeg, DecodedQuadrantsKeepTheirColours)
{
    const std::uint32_t quadrant[4] = {0xD02010, 0x10C040, 0x2040E0, 0xF0E0A0};   // top-left, top-right, ...
    SDL_Surface* img = testutil::makeImage(64, 48, [&](int x, int y) { return quadrant[(y >= 24) * 2 + (x >= 32)]; });
    struct Decoded {
        int w = 0, h = 0;
        std::vector<unsigned char> rgb;
    };
    auto decode = [](const std::vector<unsigned char>& bytes) {
        Decoded d;
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_RGB;
        jpeg_start_decompress(&cinfo);
        d.w = static_cast<int>(cinfo.output_width);
        d.h = static_cast<int>(cinfo.output_height);
        d.rgb.resize(static_cast<std::size_t>(d.w) * d.h * 3);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = d.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * d.w * 3;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        return d;
    };
    std::vector<unsigned char> low, high;
    std::string error;
    ASSERT_TRUE(encodeJpeg(img, 30, &low, error)) << error;
    ASSERT_TRUE(encodeJpeg(img, 95, &high, error)) << error;
    EXPECT_LT(low.size(), high.size());
    for (const auto* bytes : {&low, &high}) {
        const Decoded d = decode(*bytes);
        ASSERT_EQ(d.w, 64);
        ASSERT_EQ(d.h, 48);
        const int tolerance = bytes == &high ? 4 : 12;
        for (int q = 0; q < 4; ++q) {
            const int x = (q % 2) * 32 + 16, y = (q / 2) * 24 + 12;
            const unsigned char* p = &d.rgb[(static_cast<std::size_t>(y) * d.w + x) * 3];
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(int(p[k]), int((quadrant[q] >> (16 - 8 * k)) & 0xFF), tolerance) << "quadrant " << q << " channel " << k;
        }
    }
    EXPECT_FALSE(encodeJpeg(nullptr, 90, &high, error));
    EXPECT_TRUE(high.empty());
    SDL_FreeSurface(img);
}

}  // namespace
