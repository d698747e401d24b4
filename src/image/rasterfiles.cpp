// Image encoders on the one writer policy: BMP rows from the 32-bit image, PNG through libspng, JPEG through libjpeg-turbo.
#include "rasterfiles.h"

#include <jpeglib.h>
#include <spng.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "atomicfile.h"
#include "surface.h"

namespace {

constexpr int BMP_HEADER_BYTES = 14 + 40;
constexpr std::size_t CHUNK_BYTES = 1 << 20;   // rows gathered for one write
// Deflate level, strategy and filter of the PNG writer. On a net (a photograph beside flat white) level 1
// with run-length matches on Sub-filtered rows was the fastest measured and smaller than level 1's default
// matching: 4.9 against 5.8 MB at face edge 2000, in 0.87 of the time; Up or no filter were larger or slower.
constexpr int PNG_LEVEL = 1;
constexpr int PNG_STRATEGY = Z_RLE;

// The image in the engine's format: itself, or a converted copy held by `own`.
SDL_Surface* enginePixels(SDL_Surface* image, SurfacePtr& own)
{
    if (image == nullptr || image->w <= 0 || image->h <= 0) return nullptr;
    if (isEngineFormat(image)) return image;
    own.reset(toEnginePixels(image));
    return own.get();
}

// The surface locked for reading its pixels, unlocked again however the writer ends.
class Reading {
public:
    explicit Reading(SDL_Surface* s) : s(s) { ok = !SDL_MUSTLOCK(s) || SDL_LockSurface(s) == 0; }
    ~Reading()
    {
        if (ok && SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    bool ok;
    const std::uint32_t* row(int y) const
    {
        return reinterpret_cast<const std::uint32_t*>(static_cast<const Uint8*>(s->pixels) + static_cast<std::size_t>(y) * s->pitch);
    }

private:
    SDL_Surface* s;
};

void put16(unsigned char* p, unsigned v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v)
{
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// One row of 0x00RRGGBB words as bytes: blue, green, red (BMP) or red, green, blue (PNG).
void bgrRow(const std::uint32_t* src, int w, unsigned char* dst)
{
    for (int x = 0; x < w; ++x, dst += 3) {
        const std::uint32_t p = src[x];
        dst[0] = static_cast<unsigned char>(p);
        dst[1] = static_cast<unsigned char>(p >> 8);
        dst[2] = static_cast<unsigned char>(p >> 16);
    }
}
void rgbRow(const std::uint32_t* src, int w, unsigned char* dst)
{
    for (int x = 0; x < w; ++x, dst += 3) {
        const std::uint32_t p = src[x];
        dst[0] = static_cast<unsigned char>(p >> 16);
        dst[1] = static_cast<unsigned char>(p >> 8);
        dst[2] = static_cast<unsigned char>(p);
    }
}

int pngOut(spng_ctx*, void* user, void* data, std::size_t length)
{
    return static_cast<AtomicFile*>(user)->write(data, length) ? 0 : SPNG_IO_ERROR;
}

struct JpegFailure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegError(j_common_ptr cinfo)
{
    auto* f = reinterpret_cast<JpegFailure*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, f->message);
    std::longjmp(f->jump, 1);
}

}  // namespace

std::uint32_t pixelsPerMetre(double dpi) { return static_cast<std::uint32_t>(std::lround(dpi / MM_PER_INCH * 1000.0)); }

bool writeBmp(SDL_Surface* image, const std::string& path, std::string& error, double dpi)
{
    SurfacePtr own;
    SDL_Surface* img = enginePixels(image, own);
    if (img == nullptr) {
        error = saveFailure(path, image == nullptr ? "no image to write" : "the image cannot be converted to 24 bits");
        return false;
    }
    const Reading pixels(img);
    if (!pixels.ok) {
        error = saveFailure(path, std::string("the image cannot be locked: ") + SDL_GetError());
        return false;
    }
    const int w = img->w, h = img->h;
    const std::size_t row_bytes = (static_cast<std::size_t>(w) * 3 + 3) & ~static_cast<std::size_t>(3);
    const std::uint64_t file_bytes = BMP_HEADER_BYTES + row_bytes * static_cast<std::uint64_t>(h);
    if (file_bytes > 0xFFFFFFFFu) {
        error = saveFailure(path, "the image is too large for a BMP file");
        return false;
    }
    AtomicFile out;
    if (!out.open(path, error)) return false;

    unsigned char header[BMP_HEADER_BYTES] = {'B', 'M'};
    put32(header + 2, static_cast<std::uint32_t>(file_bytes));
    put32(header + 10, BMP_HEADER_BYTES);                      // where the rows start
    put32(header + 14, 40);                                    // the information header's size
    put32(header + 18, static_cast<std::uint32_t>(w));
    put32(header + 22, static_cast<std::uint32_t>(h));
    put16(header + 26, 1);                                     // planes
    put16(header + 28, 24);                                    // bits per pixel
    put32(header + 34, static_cast<std::uint32_t>(row_bytes * h));   // image bytes; compression and palette stay 0
    if (dpi > 0) {
        put32(header + 38, pixelsPerMetre(dpi));   // across
        put32(header + 42, pixelsPerMetre(dpi));   // down
    }
    out.write(header, sizeof header);

    // Bottom row first, a chunk of rows at a time; the padding bytes stay 0.
    const int rows_per_chunk = static_cast<int>(std::max<std::size_t>(1, CHUNK_BYTES / row_bytes));
    std::vector<unsigned char> chunk(row_bytes * rows_per_chunk, 0);
    for (int y = h - 1; y >= 0 && !out.failed();) {
        int n = 0;
        for (; n < rows_per_chunk && y >= 0; ++n, --y) bgrRow(pixels.row(y), w, chunk.data() + n * row_bytes);
        out.write(chunk.data(), n * row_bytes);
    }
    return out.commit(error);
}

namespace {

// The PNG of the engine-format image img, handed to `sink` as libspng makes it; 0 or libspng's error.
int encodePngRows(SDL_Surface* img, double dpi, spng_rw_fn* sink, void* user)
{
    const Reading pixels(img);
    if (!pixels.ok) return SPNG_EINTERNAL;
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (ctx == nullptr) return SPNG_EMEM;
    spng_ihdr ihdr = {};
    ihdr.width = static_cast<std::uint32_t>(img->w);
    ihdr.height = static_cast<std::uint32_t>(img->h);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    int rc = spng_set_png_stream(ctx, sink, user);
    if (rc == 0) rc = spng_set_ihdr(ctx, &ihdr);
    if (rc == 0 && dpi > 0) {
        spng_phys phys = {pixelsPerMetre(dpi), pixelsPerMetre(dpi), 1};   // unit: the metre
        rc = spng_set_phys(ctx, &phys);
    }
    if (rc == 0) rc = spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, PNG_LEVEL);
    if (rc == 0) rc = spng_set_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, PNG_STRATEGY);
    if (rc == 0) rc = spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
    if (rc == 0) rc = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    std::vector<unsigned char> row(static_cast<std::size_t>(img->w) * 3);
    for (int y = 0; rc == 0 && y < img->h; ++y) {
        rgbRow(pixels.row(y), img->w, row.data());
        rc = spng_encode_row(ctx, row.data(), row.size());
        if (rc == SPNG_EOI && y == img->h - 1) rc = 0;   // the last row ends the image
    }
    spng_ctx_free(ctx);
    return rc;
}

int pngToMemory(spng_ctx*, void* user, void* data, std::size_t length)
{
    auto* bytes = static_cast<std::vector<unsigned char>*>(user);
    const auto* p = static_cast<const unsigned char*>(data);
    bytes->insert(bytes->end(), p, p + length);
    return 0;
}

}  // namespace

bool writePng(SDL_Surface* image, const std::string& path, std::string& error, double dpi)
{
    SurfacePtr own;
    SDL_Surface* img = enginePixels(image, own);
    if (img == nullptr) {
        error = saveFailure(path, "no image to write");
        return false;
    }
    AtomicFile out;
    if (!out.open(path, error)) return false;
    const int rc = encodePngRows(img, dpi, pngOut, &out);
    if (out.failed()) return out.commit(error);   // says what the file system said
    if (rc != 0) {
        error = saveFailure(path, std::string("PNG encoder: ") + spng_strerror(rc));
        return false;
    }
    return out.commit(error);
}

bool encodePng(SDL_Surface* image, std::vector<unsigned char>& out, std::string& error)
{
    SurfacePtr own;
    SDL_Surface* img = enginePixels(image, own);
    if (img == nullptr) {
        error = "no image to write";
        return false;
    }
    const int rc = encodePngRows(img, 0.0, pngToMemory, &out);
    if (rc != 0) {
        error = std::string("PNG encoder: ") + spng_strerror(rc);
        return false;
    }
    return true;
}

bool writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error)
{
    AtomicFile out;
    if (!out.open(path, error)) return false;
    if (!bytes.empty()) out.write(bytes.data(), bytes.size());
    return out.commit(error);
}

namespace {

// The libjpeg compression of the locked rows, in the pattern libjpeg's errors need: they jump back here.
// *buffer, which libjpeg grows, belongs to the caller, who frees it whatever the result.
bool compressJpeg(const Reading& pixels, int w, int h, int quality, unsigned char** buffer, unsigned long* size,
                  std::string& error)
{
    jpeg_compress_struct cinfo;
    JpegFailure failed;
    cinfo.err = jpeg_std_error(&failed.mgr);
    failed.mgr.error_exit = jpegError;
    if (setjmp(failed.jump)) {
        jpeg_destroy_compress(&cinfo);
        error = std::string("JPEG encoder: ") + failed.message;
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    // 0x00RRGGBB words lie in memory as blue, green, red and a spare byte on a little-endian machine.
    cinfo.input_components = 4;
    cinfo.in_color_space = SDL_BYTEORDER == SDL_LIL_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality < 1 ? 1 : (quality > 100 ? 100 : quality), TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto* row = reinterpret_cast<const JSAMPLE*>(pixels.row(static_cast<int>(cinfo.next_scanline)));
        JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};   // libjpeg only reads it
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool encodeJpeg(SDL_Surface* image, int quality, std::vector<unsigned char>* out, std::string& error)
{
    out->clear();
    SurfacePtr own;
    SDL_Surface* img = enginePixels(image, own);
    if (img == nullptr) {
        error = "no image to encode";
        return false;
    }
    const Reading pixels(img);
    if (!pixels.ok) {
        error = std::string("the image cannot be locked: ") + SDL_GetError();
        return false;
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = compressJpeg(pixels, img->w, img->h, quality, &buffer, &size, error);
    if (ok) out->assign(buffer, buffer + size);
    std::free(buffer);
    return ok;
}
