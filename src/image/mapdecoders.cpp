// PNG maps through libspng and JPEG maps through libjpeg-turbo, into the engine's pixel format.
#include "mapdecoders.h"

#include <jpeglib.h>
#include <jerror.h>
#include <spng.h>

#include <algorithm>
#include <csetjmp>
#include <memory>
#include <vector>

namespace {

// The most any one PNG chunk, and all its kept chunks together, may take: well above any real map's
// metadata, far below what a forged length or a compressed text bomb would make libspng allocate.
constexpr std::size_t PNG_CHUNK_LIMIT = 16u << 20;
constexpr std::size_t PNG_CACHE_LIMIT = 64u << 20;

struct SpngFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

std::string damaged(MapFormat f, const std::string& why) { return std::string("damaged ") + mapFormatName(f) + " file: " + why; }

// 16-bit samples to 8 bits, rounded: v 255 / 65535.
inline std::uint32_t eightBits(std::uint32_t v) { return (v * 255u + 32767u) / 65535u; }

inline std::uint32_t composed(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    if (a != 255) {
        r = overWhite(r, a);
        g = overWhite(g, a);
        b = overWhite(b, a);
    }
    return (r << 16) | (g << 8) | b;
}

// An indexed PNG's rows as libspng leaves them (indices packed at the bit depth, each row after its filter
// byte removed), looked up in the palette and its transparency.
bool pngIndexed(spng_ctx* ctx, const spng_ihdr& ihdr, SDL_Surface* out, MapReadResult& result)
{
    spng_plte plte = {};
    if (spng_get_plte(ctx, &plte) != 0 || plte.n_entries == 0) {
        result.error = "PNG image is not usable as a map: it is indexed but has no palette";
        return false;
    }
    std::uint32_t palette[256];
    for (std::uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u;   // opaque black beyond the palette
    spng_trns trns = {};
    const bool has_trns = spng_get_trns(ctx, &trns) == 0;
    for (std::uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
        const std::uint32_t a = has_trns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255u;
        palette[i] = (a << 24) | (plte.entries[i].red << 16) | (plte.entries[i].green << 8) | plte.entries[i].blue;
    }
    std::size_t row_bytes = 0;
    int rc = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &row_bytes);
    if (rc != 0) {
        result.error = damaged(MapFormat::Png, spng_strerror(rc));
        return false;
    }
    std::vector<unsigned char> raw(row_bytes);
    rc = spng_decode_image(ctx, raw.data(), raw.size(), SPNG_FMT_PNG, 0);
    if (rc != 0) {
        result.error = damaged(MapFormat::Png, spng_strerror(rc));
        return false;
    }
    const int w = static_cast<int>(ihdr.width), depth = ihdr.bit_depth;
    const std::size_t stride = (static_cast<std::size_t>(w) * depth + 7) / 8;
    bool beyond = false;
    for (int y = 0; y < out->h; ++y) {
        const unsigned char* src = raw.data() + stride * y;
        auto* dst = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(out->pixels) + y * out->pitch);
        for (int x = 0; x < w; ++x) {
            const unsigned bit = static_cast<unsigned>(x) * depth;
            const std::uint32_t index = (src[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1u);
            beyond = beyond || index >= plte.n_entries;
            const std::uint32_t c = palette[index];
            dst[x] = composed((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24);
        }
    }
    if (beyond)
        result.warnings.push_back("some pixels name colours beyond the palette of " + std::to_string(plte.n_entries) +
                                  " entries; they are black");
    return true;
}

// Grey, grey and alpha, RGB or RGBA rows through libspng's RGBA output; 16-bit samples are rounded to 8
// bits here, and a tRNS colour key is not applied (it marks no data, not paper).
bool pngDirect(spng_ctx* ctx, const spng_ihdr& ihdr, SDL_Surface* out, MapReadResult& result)
{
    const bool wide = ihdr.bit_depth == 16;
    const int fmt = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    std::size_t bytes = 0;
    int rc = spng_decoded_image_size(ctx, fmt, &bytes);
    if (rc == 0) rc = spng_decode_image(ctx, nullptr, 0, fmt, SPNG_DECODE_PROGRESSIVE);
    if (rc != 0) {
        result.error = damaged(MapFormat::Png, spng_strerror(rc));
        return false;
    }
    const std::size_t row_bytes = bytes / ihdr.height;
    std::vector<unsigned char> row(row_bytes);
    const int w = static_cast<int>(ihdr.width);
    for (int y = 0; y < out->h; ++y) {
        rc = spng_decode_row(ctx, row.data(), row.size());
        if (rc != 0 && !(rc == SPNG_EOI && y == out->h - 1)) {
            result.error = damaged(MapFormat::Png, spng_strerror(rc));
            return false;
        }
        auto* dst = reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(out->pixels) + y * out->pitch);
        if (wide) {
            const auto* s = reinterpret_cast<const std::uint16_t*>(row.data());
            for (int x = 0; x < w; ++x, s += 4)
                dst[x] = composed(eightBits(s[0]), eightBits(s[1]), eightBits(s[2]), eightBits(s[3]));
        } else {
            const unsigned char* s = row.data();
            for (int x = 0; x < w; ++x, s += 4) dst[x] = composed(s[0], s[1], s[2], s[3]);
        }
    }
    return true;
}

// libjpeg's failures end the decode through this jump; its warnings are kept, the first of each text.
struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool ended_early = false;
    std::vector<std::string> warnings;
};

std::string jpegText(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX] = {};
    cinfo->err->format_message(cinfo, text);
    return text;
}

[[noreturn]] void jpegFail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

void jpegMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0) return;   // trace messages
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    // A JPEG that ends early decodes its missing rows as flat grey: that is no map.
    if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
        errors->ended_early = true;
        jpegFail(cinfo);
    }
    const std::string text = "libjpeg: " + jpegText(cinfo);
    if (errors->warnings.size() < 8 && std::find(errors->warnings.begin(), errors->warnings.end(), text) == errors->warnings.end())
        errors->warnings.push_back(text);
}

// The decode between setjmp and its jump: no objects with destructors live here.
enum class JpegOutcome { Decoded, Refused, General };

JpegOutcome jpegDecode(jpeg_decompress_struct& cinfo, JpegErrors& errors, const unsigned char* data, std::size_t size,
                       const MapLimits& limits, SurfacePtr& out, std::string& error)
{
    if (setjmp(errors.jump) != 0) {
        const int code = errors.mgr.msg_code;
        if (!errors.ended_early && (code == JERR_BAD_PRECISION || code == JERR_CONVERSION_NOTIMPL))
            return JpegOutcome::General;
        error = damaged(MapFormat::Jpeg, errors.ended_early ? "libjpeg: Premature end of JPEG file" : jpegText(
                                                                 reinterpret_cast<j_common_ptr>(&cinfo)));
        return JpegOutcome::Refused;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK || cinfo.data_precision != 8)
        return JpegOutcome::General;
    error = mapSizeProblem(MapFormat::Jpeg, cinfo.image_width, cinfo.image_height, limits, size);
    if (!error.empty()) return JpegOutcome::Refused;
    // Straight into the engine's words: 0x00RRGGBB in native order.
    cinfo.out_color_space = SDL_BYTEORDER == SDL_LIL_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_start_decompress(&cinfo);
    out = makeEngineSurface(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
    if (out == nullptr) {
        error = "no memory for a map of " + std::to_string(cinfo.output_width) + " x " + std::to_string(cinfo.output_height) +
                " pixels";
        return JpegOutcome::Refused;
    }
    auto* pixels = static_cast<unsigned char*>(out->pixels);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[8];
        for (int i = 0; i < 8; ++i)
            rows[i] = pixels + static_cast<std::size_t>(std::min(cinfo.output_scanline + i, cinfo.output_height - 1)) * out->pitch;
        jpeg_read_scanlines(&cinfo, rows, 8);
    }
    jpeg_finish_decompress(&cinfo);
    // The unused byte, which libjpeg sets, is 0 as everywhere in the engine.
    for (int y = 0; y < out->h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::size_t>(y) * out->pitch);
        for (int x = 0; x < out->w; ++x) row[x] &= 0x00FFFFFFu;
    }
    return JpegOutcome::Decoded;
}

}  // namespace

void decodePngMap(const unsigned char* data, std::size_t size, const MapLimits& limits, MapReadResult& result)
{
    std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
    if (ctx == nullptr) {
        result.error = "no memory to read it";
        return;
    }
    const std::uint32_t side = static_cast<std::uint32_t>(std::max(1, limits.max_side));
    int rc = spng_set_png_buffer(ctx.get(), data, size);
    if (rc == 0) rc = spng_set_image_limits(ctx.get(), side, side);
    if (rc == 0) rc = spng_set_chunk_limits(ctx.get(), PNG_CHUNK_LIMIT, PNG_CACHE_LIMIT);
    spng_ihdr ihdr = {};
    if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
    if (rc != 0) {
        result.error = damaged(MapFormat::Png, spng_strerror(rc));
        return;
    }
    result.error = mapSizeProblem(MapFormat::Png, ihdr.width, ihdr.height, limits, size);
    if (!result.error.empty()) return;
    SurfacePtr out = makeEngineSurface(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height));
    if (out == nullptr) {
        result.error = "no memory for a map of " + std::to_string(ihdr.width) + " x " + std::to_string(ihdr.height) + " pixels";
        return;
    }
    const bool ok = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED ? pngIndexed(ctx.get(), ihdr, out.get(), result)
                                                                : pngDirect(ctx.get(), ihdr, out.get(), result);
    if (!ok) {
        result.warnings.clear();
        return;
    }
    result.surface = std::move(out);
}

bool decodeJpegMap(const unsigned char* data, std::size_t size, const MapLimits& limits, MapReadResult& result)
{
    jpeg_decompress_struct cinfo = {};
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpegFail;
    errors.mgr.emit_message = jpegMessage;
    SurfacePtr out;
    std::string error;
    const JpegOutcome outcome = jpegDecode(cinfo, errors, data, size, limits, out, error);
    jpeg_destroy_decompress(&cinfo);
    if (outcome == JpegOutcome::General) return false;
    if (outcome == JpegOutcome::Refused) {
        result.error = error;
        return true;
    }
    for (const std::string& w : errors.warnings) result.warnings.push_back(std::string("JPEG decoder: ") + w);
    result.surface = std::move(out);
    return true;
}
