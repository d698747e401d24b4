// The map reader's own decoders: PNG (libspng), JPEG (libjpeg-turbo, scaled), GIF (giflib), BMP and TGA,
// row by row into the engine's pixel format at the size asked, averaging rows as they come.
#include "mapdecoders.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <jerror.h>
#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <thread>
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

// One axis of an area average: for each output pixel, the first source pixel under it and the share of
// each source pixel from there (shares summing to 1), at most `taps` of them, zeros after the last.
struct Spans {
    int taps = 0;
    std::vector<int> first;
    std::vector<double> share;   // taps per output pixel
};

Spans spans(int src, int out)
{
    Spans s;
    const double step = static_cast<double>(src) / out;
    s.taps = static_cast<int>(std::ceil(step)) + 1;
    s.first.resize(static_cast<std::size_t>(out));
    s.share.assign(static_cast<std::size_t>(out) * s.taps, 0.0);
    for (int i = 0; i < out; ++i) {
        const double a = i * step, b = std::min(static_cast<double>(src), (i + 1) * step);
        s.first[i] = std::min(src - 1, static_cast<int>(std::floor(a)));
        for (int k = s.first[i], t = 0; k < b && k < src && t < s.taps; ++k, ++t)
            s.share[static_cast<std::size_t>(i) * s.taps + t] = (std::min<double>(b, k + 1) - std::max<double>(a, k)) / (b - a);
    }
    return s;
}

// The source rows in order, each into the output: copied when the sizes agree, else averaged over the
// area under each output pixel (partly covered pixels weighted by their share, rounded), an output row
// written as soon as its last source row has come. A batch of source rows at a time is summed on several
// threads, each its own columns, every row in order: the result does not depend on the threads.
class MapRowSink {
public:
    MapRowSink(int src_w, int src_h, const MapTarget& out)
        : sw(src_w), sh(src_h), target(out), same(src_w == out.w && src_h == out.h)
    {
        if (same) return;
        xs = spans(sw, out.w);
        ys = spans(sh, out.h);
        last.resize(static_cast<std::size_t>(out.h));
        for (int y = 0; y < out.h; ++y) {
            last[y] = ys.first[y];
            for (int t = 0; t < ys.taps; ++t)
                if (ys.share[static_cast<std::size_t>(y) * ys.taps + t] != 0.0) last[y] = ys.first[y] + t;
        }
        ring = out.h / std::max(1, sh) + 3;
        acc.assign(static_cast<std::size_t>(ring) * out.w * 3, 0.0);
        const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        // Enough rows a batch to be worth the threads, few enough to stay small beside the raster.
        batch_rows = std::max(1, std::min(sh, static_cast<int>(cores) * 8));
        threads = static_cast<int>(cores);
        if (static_cast<std::uint64_t>(sw) * batch_rows < (1u << 16)) threads = 1;
        batch.resize(static_cast<std::size_t>(sw) * batch_rows);
    }
    // Where source row y may be decoded straight into, when the sizes agree; else null.
    std::uint32_t* direct(int y) const { return same ? target.pixels + static_cast<std::size_t>(y) * target.stride : nullptr; }
    // The next source row (sw words), unless it was decoded into direct().
    void push(const std::uint32_t* row)
    {
        const int k = next++;
        if (same) {
            if (row != direct(k)) std::memcpy(direct(k), row, static_cast<std::size_t>(sw) * 4);
            return;
        }
        std::memcpy(batch.data() + static_cast<std::size_t>(held) * sw, row, static_cast<std::size_t>(sw) * 4);
        if (++held == batch_rows || next == sh) flush();
    }

private:
    // What source row k adds to which output rows (y, weight), and which rows it completes.
    struct Step {
        int k;
        std::vector<std::pair<int, double>> adds;
        int done_from, done_to;
    };

    void flush()
    {
        const int n = held;
        std::vector<Step> steps(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            Step& st = steps[i];
            st.k = next - n + i;
            for (int y = done; y < target.h && ys.first[y] <= st.k; ++y) {
                const int t = st.k - ys.first[y];
                if (t >= ys.taps) continue;
                const double wy = ys.share[static_cast<std::size_t>(y) * ys.taps + t];
                if (wy != 0.0) st.adds.emplace_back(y, wy);
            }
            st.done_from = done;
            while (done < target.h && last[done] <= st.k) ++done;
            st.done_to = done;
        }
        // Each thread its own columns, every row of the batch in order.
        const int parts = std::max(1, std::min(threads, target.w / 64));
        auto columns = [this, &steps, n, parts](int part) {
            const int x0 = static_cast<int>(static_cast<std::int64_t>(target.w) * part / parts);
            const int x1 = static_cast<int>(static_cast<std::int64_t>(target.w) * (part + 1) / parts);
            std::vector<double> row_sums(static_cast<std::size_t>(x1 - x0) * 3);
            auto channel = [](double v) { return static_cast<std::uint32_t>(std::min(255.0, std::max(0.0, v) + 0.5)); };
            const std::size_t ow3 = static_cast<std::size_t>(target.w) * 3;
            for (int i = 0; i < n; ++i) {
                const std::uint32_t* row = batch.data() + static_cast<std::size_t>(i) * sw;
                for (int x = x0; x < x1; ++x) {
                    const std::uint32_t* p = row + xs.first[x];
                    const double* share = xs.share.data() + static_cast<std::size_t>(x) * xs.taps;
                    const int m = std::min(xs.taps, sw - xs.first[x]);
                    double r = 0, g = 0, b = 0;
                    for (int j = 0; j < m; ++j) {
                        r += share[j] * ((p[j] >> 16) & 0xFF);
                        g += share[j] * ((p[j] >> 8) & 0xFF);
                        b += share[j] * (p[j] & 0xFF);
                    }
                    double* o = row_sums.data() + 3 * (x - x0);
                    o[0] = r;
                    o[1] = g;
                    o[2] = b;
                }
                const Step& st = steps[i];
                for (const auto& add : st.adds) {
                    double* acc_row = acc.data() + static_cast<std::size_t>(add.first % ring) * ow3 + 3 * x0;
                    for (int c = 0; c < (x1 - x0) * 3; ++c) acc_row[c] += add.second * row_sums[c];
                }
                for (int y = st.done_from; y < st.done_to; ++y) {
                    double* acc_row = acc.data() + static_cast<std::size_t>(y % ring) * ow3;
                    std::uint32_t* dst = target.pixels + static_cast<std::size_t>(y) * target.stride;
                    for (int x = x0; x < x1; ++x)
                        dst[x] = (channel(acc_row[3 * x]) << 16) | (channel(acc_row[3 * x + 1]) << 8) | channel(acc_row[3 * x + 2]);
                    std::fill(acc_row + 3 * x0, acc_row + 3 * x1, 0.0);
                }
            }
        };
        if (parts == 1) {
            columns(0);
        } else {
            std::vector<std::thread> pool;
            for (int t = 1; t < parts; ++t) pool.emplace_back(columns, t);
            columns(0);
            for (std::thread& th : pool) th.join();
        }
        held = 0;
    }

    int sw, sh;
    MapTarget target;
    bool same;
    Spans xs, ys;
    std::vector<int> last;   // per output row, its last source row of a non-zero share
    int ring = 0;            // output rows being summed at once, at most
    std::vector<double> acc;
    std::vector<std::uint32_t> batch;   // source rows waiting for their sums
    int batch_rows = 1, held = 0, threads = 1;
    int next = 0, done = 0;
};

// An indexed PNG's rows as libspng leaves them (indices packed at the bit depth, each row after its filter
// byte removed), looked up in the palette and its transparency.
bool pngIndexed(spng_ctx* ctx, const spng_ihdr& ihdr, MapRowSink& sink, std::string& error,
                std::vector<std::string>& warnings)
{
    spng_plte plte = {};
    if (spng_get_plte(ctx, &plte) != 0 || plte.n_entries == 0) {
        error = "PNG image is not usable as a map: it is indexed but has no palette";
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
        error = damaged(MapFormat::Png, spng_strerror(rc));
        return false;
    }
    std::vector<unsigned char> raw(row_bytes);
    rc = spng_decode_image(ctx, raw.data(), raw.size(), SPNG_FMT_PNG, 0);
    if (rc != 0) {
        error = damaged(MapFormat::Png, spng_strerror(rc));
        return false;
    }
    const int w = static_cast<int>(ihdr.width), depth = ihdr.bit_depth;
    const std::size_t stride = (static_cast<std::size_t>(w) * depth + 7) / 8;
    bool beyond = false;
    std::vector<std::uint32_t> words(static_cast<std::size_t>(w));
    for (int y = 0; y < static_cast<int>(ihdr.height); ++y) {
        const unsigned char* src = raw.data() + stride * y;
        std::uint32_t* dst = sink.direct(y) != nullptr ? sink.direct(y) : words.data();
        for (int x = 0; x < w; ++x) {
            const unsigned bit = static_cast<unsigned>(x) * depth;
            const std::uint32_t index = (src[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1u);
            beyond = beyond || index >= plte.n_entries;
            const std::uint32_t c = palette[index];
            dst[x] = composed((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, c >> 24);
        }
        sink.push(dst);
    }
    if (beyond)
        warnings.push_back("some pixels name colours beyond the palette of " + std::to_string(plte.n_entries) +
                           " entries; they are black");
    return true;
}

// One row of RGBA samples (8 or 16 bits) into engine words.
void pngWords(const unsigned char* row, bool wide, int w, std::uint32_t* dst)
{
    if (wide) {
        const auto* s = reinterpret_cast<const std::uint16_t*>(row);
        for (int x = 0; x < w; ++x, s += 4)
            dst[x] = composed(eightBits(s[0]), eightBits(s[1]), eightBits(s[2]), eightBits(s[3]));
    } else {
        const unsigned char* s = row;
        for (int x = 0; x < w; ++x, s += 4) dst[x] = composed(s[0], s[1], s[2], s[3]);
    }
}

// Grey, grey and alpha, RGB or RGBA rows through libspng's RGBA output; 16-bit samples are rounded to 8
// bits here, and a tRNS colour key is not applied (it marks no data, not paper). Rows are taken as they
// are decoded; an interlaced picture is decoded whole first (its rows come in passes).
bool pngDirect(spng_ctx* ctx, const spng_ihdr& ihdr, MapRowSink& sink, std::string& error)
{
    const bool wide = ihdr.bit_depth == 16;
    const int fmt = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    const int w = static_cast<int>(ihdr.width), h = static_cast<int>(ihdr.height);
    std::size_t bytes = 0;
    int rc = spng_decoded_image_size(ctx, fmt, &bytes);
    std::vector<std::uint32_t> words(static_cast<std::size_t>(w));
    if (rc == 0 && ihdr.interlace_method != 0) {
        std::vector<unsigned char> whole(bytes);
        rc = spng_decode_image(ctx, whole.data(), whole.size(), fmt, 0);
        if (rc != 0) {
            error = damaged(MapFormat::Png, spng_strerror(rc));
            return false;
        }
        for (int y = 0; y < h; ++y) {
            std::uint32_t* dst = sink.direct(y) != nullptr ? sink.direct(y) : words.data();
            pngWords(whole.data() + bytes / h * y, wide, w, dst);
            sink.push(dst);
        }
        return true;
    }
    if (rc == 0) rc = spng_decode_image(ctx, nullptr, 0, fmt, SPNG_DECODE_PROGRESSIVE);
    if (rc != 0) {
        error = damaged(MapFormat::Png, spng_strerror(rc));
        return false;
    }
    std::vector<unsigned char> row(bytes / h);
    for (int y = 0; y < h; ++y) {
        rc = spng_decode_row(ctx, row.data(), row.size());
        if (rc != 0 && !(rc == SPNG_EOI && y == h - 1)) {
            error = damaged(MapFormat::Png, spng_strerror(rc));
            return false;
        }
        std::uint32_t* dst = sink.direct(y) != nullptr ? sink.direct(y) : words.data();
        pngWords(row.data(), wide, w, dst);
        sink.push(dst);
    }
    return true;
}

// libspng drops an ancillary chunk (text, times, colour hints) whose checksum is wrong without a word; the
// critical ones it refuses. The chunks are walked here (length, type, data, CRC-32 of type and data, as the
// PNG standard (ISO/IEC 15948) lays them out) and each dropped one named.
void pngSkippedDamage(const unsigned char* data, std::size_t size, std::vector<std::string>& warnings)
{
    auto be32 = [data](std::size_t at) {
        return (std::uint32_t(data[at]) << 24) | (std::uint32_t(data[at + 1]) << 16) | (std::uint32_t(data[at + 2]) << 8) |
               data[at + 3];
    };
    int named = 0;
    for (std::size_t at = 8; at + 12 <= size && named < 4;) {
        const std::uint64_t length = be32(at);
        if (length > size - at - 12) break;   // cut short: libspng says so
        const unsigned char* type = data + at + 4;
        const bool ancillary = (type[0] & 0x20) != 0;
        if (ancillary) {
            const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(4 + length));
            if (crc != be32(at + 8 + static_cast<std::size_t>(length))) {
                const std::string name(reinterpret_cast<const char*>(type), 4);
                const bool printable = std::all_of(name.begin(), name.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
                warnings.push_back("PNG decoder: a damaged " + (printable ? name + " " : std::string()) +
                                   "chunk (its checksum is wrong) was left out; the picture is whole");
                ++named;
            }
        }
        if (std::memcmp(type, "IEND", 4) == 0) break;
        at += 12 + static_cast<std::size_t>(length);
    }
}

MapDecode decodePng(const unsigned char* data, std::size_t size, const MapLimits& limits, const MapShape& shape,
                    std::string& error, std::vector<std::string>& warnings)
{
    std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
    if (ctx == nullptr) {
        error = "no memory to read it";
        return MapDecode::Refused;
    }
    const std::uint32_t side = static_cast<std::uint32_t>(std::max(1, limits.max_side));
    int rc = spng_set_png_buffer(ctx.get(), data, size);
    if (rc == 0) rc = spng_set_image_limits(ctx.get(), side, side);
    if (rc == 0) rc = spng_set_chunk_limits(ctx.get(), PNG_CHUNK_LIMIT, PNG_CACHE_LIMIT);
    spng_ihdr ihdr = {};
    if (rc == 0) rc = spng_get_ihdr(ctx.get(), &ihdr);
    if (rc != 0) {
        error = damaged(MapFormat::Png, spng_strerror(rc));
        return MapDecode::Refused;
    }
    error = mapSizeProblem(MapFormat::Png, ihdr.width, ihdr.height, limits, size);
    if (!error.empty()) return MapDecode::Refused;
    MapTarget out;
    if (!shape(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), out, error)) return MapDecode::Refused;
    MapRowSink sink(static_cast<int>(ihdr.width), static_cast<int>(ihdr.height), out);
    const bool ok = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED ? pngIndexed(ctx.get(), ihdr, sink, error, warnings)
                                                                : pngDirect(ctx.get(), ihdr, sink, error);
    if (!ok) return MapDecode::Refused;
    pngSkippedDamage(data, size, warnings);
    // The chunks after the picture are read too: the picture is whole, but a file whose end is damaged or
    // missing is not the file that was written.
    rc = spng_decode_chunks(ctx.get());
    if (rc != 0)
        warnings.push_back(std::string("PNG decoder: the file is damaged after its picture (") + spng_strerror(rc) +
                           "); the picture is whole");
    return MapDecode::Decoded;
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

// The decode between setjmp and its jump, in two steps (the header and the scale; the rows) so that the
// buffers live outside it: no objects with destructors are made here.
enum class JpegOutcome { Decoded, Refused, General };

JpegOutcome jpegFailure(jpeg_decompress_struct& cinfo, JpegErrors& errors, std::string& error)
{
    const int code = errors.mgr.msg_code;
    if (!errors.ended_early && (code == JERR_BAD_PRECISION || code == JERR_CONVERSION_NOTIMPL))
        return JpegOutcome::General;
    error = damaged(MapFormat::Jpeg, errors.ended_early ? "libjpeg: Premature end of JPEG file"
                                                        : jpegText(reinterpret_cast<j_common_ptr>(&cinfo)));
    return JpegOutcome::Refused;
}

// The header read and the scale chosen: the smallest of 1/8, 1/4, 1/2 and 1 whose picture is at least
// want_w x want_h (0 x 0: the whole size).
JpegOutcome jpegStart(jpeg_decompress_struct& cinfo, JpegErrors& errors, const unsigned char* data, std::size_t size,
                      const MapLimits& limits, std::string& error)
{
    if (setjmp(errors.jump) != 0) return jpegFailure(cinfo, errors, error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK || cinfo.data_precision != 8)
        return JpegOutcome::General;
    error = mapSizeProblem(MapFormat::Jpeg, cinfo.image_width, cinfo.image_height, limits, size);
    if (!error.empty()) return JpegOutcome::Refused;
    // Straight into the engine's words: 0x00RRGGBB in native order.
    cinfo.out_color_space = SDL_BYTEORDER == SDL_LIL_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    return JpegOutcome::Decoded;
}

JpegOutcome jpegScale(jpeg_decompress_struct& cinfo, JpegErrors& errors, int want_w, int want_h, std::string& error)
{
    if (setjmp(errors.jump) != 0) return jpegFailure(cinfo, errors, error);
    cinfo.scale_denom = 8;
    for (unsigned num : {1u, 2u, 4u, 8u}) {
        cinfo.scale_num = num;
        jpeg_calc_output_dimensions(&cinfo);
        if (static_cast<int>(cinfo.output_width) >= want_w && static_cast<int>(cinfo.output_height) >= want_h) break;
    }
    jpeg_start_decompress(&cinfo);
    return JpegOutcome::Decoded;
}

JpegOutcome jpegRows(jpeg_decompress_struct& cinfo, JpegErrors& errors, MapRowSink& sink, std::uint32_t* rows,
                     std::string& error)
{
    if (setjmp(errors.jump) != 0) return jpegFailure(cinfo, errors, error);
    const int w = static_cast<int>(cinfo.output_width);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y0 = static_cast<int>(cinfo.output_scanline);
        const int n = std::min(8, static_cast<int>(cinfo.output_height) - y0);
        JSAMPROW at[8];
        for (int i = 0; i < 8; ++i) {
            const int y = y0 + std::min(i, n - 1);
            std::uint32_t* d = sink.direct(y);
            at[i] = reinterpret_cast<JSAMPROW>(d != nullptr ? d : rows + static_cast<std::size_t>(std::min(i, n - 1)) * w);
        }
        const int got = static_cast<int>(jpeg_read_scanlines(&cinfo, at, static_cast<JDIMENSION>(n)));
        for (int i = 0; i < got; ++i) {
            auto* row = reinterpret_cast<std::uint32_t*>(at[i]);
            // The unused byte, which libjpeg sets, is 0 as everywhere in the engine.
            for (int x = 0; x < w; ++x) row[x] &= 0x00FFFFFFu;
            sink.push(row);
        }
    }
    jpeg_finish_decompress(&cinfo);
    return JpegOutcome::Decoded;
}

MapDecode decodeJpeg(const unsigned char* data, std::size_t size, const MapLimits& limits, const MapShape& shape,
                     std::string& error, std::vector<std::string>& warnings)
{
    jpeg_decompress_struct cinfo = {};
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpegFail;
    errors.mgr.emit_message = jpegMessage;
    struct Destroy {
        jpeg_decompress_struct& c;
        ~Destroy() { jpeg_destroy_decompress(&c); }
    } destroy{cinfo};
    JpegOutcome outcome = jpegStart(cinfo, errors, data, size, limits, error);
    MapTarget out;
    if (outcome == JpegOutcome::Decoded &&
        !shape(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), out, error))
        outcome = JpegOutcome::Refused;
    if (outcome == JpegOutcome::Decoded) outcome = jpegScale(cinfo, errors, out.w, out.h, error);
    std::unique_ptr<MapRowSink> sink;
    std::vector<std::uint32_t> rows;
    if (outcome == JpegOutcome::Decoded) {
        sink = std::make_unique<MapRowSink>(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), out);
        if (sink->direct(0) == nullptr) rows.resize(static_cast<std::size_t>(cinfo.output_width) * 8);
        outcome = jpegRows(cinfo, errors, *sink, rows.data(), error);
    }
    if (outcome == JpegOutcome::General) return MapDecode::Elsewhere;
    if (outcome == JpegOutcome::Refused) return MapDecode::Refused;
    for (const std::string& w : errors.warnings) warnings.push_back(std::string("JPEG decoder: ") + w);
    return MapDecode::Decoded;
}

// Little-endian fields of the simple formats.
std::uint32_t le16at(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32at(const unsigned char* p) { return le16at(p) | (le16at(p + 2) << 16); }

// BMP: Windows headers of 40 bytes and more (and OS/2's of 12), uncompressed rows of 1, 4 or 8-bit
// palette indices or 24 and 32-bit colours (the fourth byte unused), bottom-up or top-down. Run-length
// and bit-field layouts are left to the general decoder.
MapDecode decodeBmp(const unsigned char* d, std::size_t size, const MapLimits& limits, const MapShape& shape,
                    std::string& error, std::vector<std::string>& warnings)
{
    if (size < 26) {
        error = damaged(MapFormat::Bmp, "its header is cut short");
        return MapDecode::Refused;
    }
    const std::uint32_t info = le32at(d + 14);
    const bool os2 = info == 12;
    if (!os2 && info < 40) {
        error = damaged(MapFormat::Bmp, "its header size " + std::to_string(info) + " is not one of BMP's");
        return MapDecode::Refused;
    }
    if (size < 14u + (os2 ? 12u : 40u)) {
        error = damaged(MapFormat::Bmp, "its header is cut short");
        return MapDecode::Refused;
    }
    const std::int64_t w = os2 ? le16at(d + 18) : static_cast<std::int32_t>(le32at(d + 18));
    std::int64_t h = os2 ? le16at(d + 20) : static_cast<std::int32_t>(le32at(d + 22));
    const bool top_down = h < 0;
    if (top_down) h = -h;
    const unsigned bits = le16at(d + (os2 ? 24 : 28));
    const std::uint32_t compression = os2 ? 0 : le32at(d + 30);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32 && bits != 16) {
        error = damaged(MapFormat::Bmp, std::to_string(bits) + " bits a pixel is not one of BMP's depths");
        return MapDecode::Refused;
    }
    if (compression != 0 || bits == 16) return MapDecode::Elsewhere;
    error = mapSizeProblem(MapFormat::Bmp, w, h, limits, size);
    if (!error.empty()) return MapDecode::Refused;
    const std::uint64_t offset = le32at(d + 10);
    std::uint32_t palette[256] = {};
    std::uint32_t colours = 0;
    if (bits <= 8) {
        const std::uint64_t entry = os2 ? 3 : 4, at = 14 + static_cast<std::uint64_t>(info);
        const std::uint32_t used = os2 ? 0 : le32at(d + 46);
        colours = used == 0 || used > (1u << bits) ? 1u << bits : used;
        // The palette lies between the headers and the rows, whole.
        if (at + colours * entry > offset || at + colours * entry > size) {
            error = damaged(MapFormat::Bmp, "its palette of " + std::to_string(colours) + " colours does not fit before its rows");
            return MapDecode::Refused;
        }
        for (std::uint32_t i = 0; i < colours; ++i) {
            const unsigned char* p = d + at + i * entry;
            palette[i] = (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
        }
    }
    const std::uint64_t stride = (static_cast<std::uint64_t>(w) * bits + 31) / 32 * 4;
    if (offset < 14u + info || offset + stride * static_cast<std::uint64_t>(h) > size) {
        error = std::string("truncated ") + mapFormatName(MapFormat::Bmp) + " file: it is shorter than its header says";
        return MapDecode::Refused;
    }
    MapTarget out;
    if (!shape(static_cast<int>(w), static_cast<int>(h), out, error)) return MapDecode::Refused;
    MapRowSink sink(static_cast<int>(w), static_cast<int>(h), out);
    std::vector<std::uint32_t> words(static_cast<std::size_t>(w));
    bool beyond = false;
    for (std::int64_t y = 0; y < h; ++y) {
        const unsigned char* src = d + offset + stride * static_cast<std::uint64_t>(top_down ? y : h - 1 - y);
        std::uint32_t* dst = sink.direct(static_cast<int>(y)) != nullptr ? sink.direct(static_cast<int>(y)) : words.data();
        if (bits >= 24) {
            const unsigned step = bits / 8;
            for (std::int64_t x = 0; x < w; ++x, src += step)
                dst[x] = (static_cast<std::uint32_t>(src[2]) << 16) | (src[1] << 8) | src[0];
        } else {
            for (std::int64_t x = 0; x < w; ++x) {
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
                const std::uint32_t index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1u);
                beyond = beyond || index >= colours;
                dst[x] = index < colours ? palette[index] : 0u;
            }
        }
        sink.push(dst);
    }
    if (beyond)
        warnings.push_back("some pixels name colours beyond the palette of " + std::to_string(colours) +
                           " entries; they are black");
    return MapDecode::Decoded;
}

// TGA: colour-mapped (8-bit indices into 24 or 32-bit entries), true-colour (24 and 32 bits) and grey
// (8 bits), plain or run-length, in any of the four row and column orders; 32-bit pixels with 8 bits of
// attribute are composited over white. Other depths are left to the general decoder.
MapDecode decodeTga(const unsigned char* d, std::size_t size, const MapLimits& limits, const MapShape& shape,
                    std::string& error, std::vector<std::string>& warnings)
{
    if (size < 18) {
        error = damaged(MapFormat::Tga, "its header is cut short");
        return MapDecode::Refused;
    }
    const unsigned type = d[2], depth = d[16], alpha_bits = d[17] & 0x0Fu;
    const bool rle = type >= 9, mapped = (type & 7u) == 1, grey = (type & 7u) == 3;
    const unsigned entry_bits = d[7];
    const std::uint64_t map_first = le16at(d + 3), map_len = d[1] == 1 ? le16at(d + 5) : 0;
    const int w = static_cast<int>(le16at(d + 12)), h = static_cast<int>(le16at(d + 14));
    const bool ok_depth = mapped ? depth == 8 && (entry_bits == 24 || entry_bits == 32)
                                 : grey ? depth == 8 : depth == 24 || depth == 32;
    if (!ok_depth) return MapDecode::Elsewhere;
    error = mapSizeProblem(MapFormat::Tga, w, h, limits, size);
    if (!error.empty()) return MapDecode::Refused;
    std::uint64_t at = 18 + static_cast<std::uint64_t>(d[0]);
    std::vector<std::uint32_t> palette;   // 0xAARRGGBB
    if (d[1] == 1) {
        const std::uint64_t entry = (entry_bits + 7) / 8;
        if (at + map_len * entry > size) {
            error = std::string("truncated ") + mapFormatName(MapFormat::Tga) + " file: it is shorter than its header says";
            return MapDecode::Refused;
        }
        for (std::uint64_t i = 0; i < map_len; ++i) {
            const unsigned char* p = d + at + i * entry;
            const std::uint32_t a = entry == 4 ? p[3] : 255u;
            palette.push_back((a << 24) | (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0]);
        }
        at += map_len * entry;
    }
    if (mapped && palette.empty()) {
        error = damaged(MapFormat::Tga, "it is colour-mapped but has no colour map");
        return MapDecode::Refused;
    }
    const unsigned bytes = depth / 8;
    const bool use_alpha = depth == 32 && alpha_bits == 8;
    bool beyond = false;
    auto word = [&](const unsigned char* p) -> std::uint32_t {
        std::uint32_t r, g, b, a = 255;
        if (mapped) {
            const std::uint64_t i = p[0];
            const bool inside = i >= map_first && i - map_first < palette.size();
            beyond = beyond || !inside;
            const std::uint32_t c = inside ? palette[i - map_first] : 0xFF000000u;
            r = (c >> 16) & 0xFF;
            g = (c >> 8) & 0xFF;
            b = c & 0xFF;
            if (entry_bits == 32 && alpha_bits == 8) a = c >> 24;
        } else if (grey) {
            r = g = b = p[0];
        } else {
            b = p[0];
            g = p[1];
            r = p[2];
            if (use_alpha) a = p[3];
        }
        return composed(r, g, b, a);
    };
    // The pixels in file order, then placed: rows bottom-up unless bit 5 says top-down, columns
    // right-to-left when bit 4 says so. The whole picture is held (the row order may be either way).
    const std::uint64_t count = static_cast<std::uint64_t>(w) * h;
    std::vector<std::uint32_t> pixels(count);
    std::uint64_t done = 0;
    const std::string cut = std::string("truncated ") + mapFormatName(MapFormat::Tga) + " file: it is shorter than its header says";
    while (done < count) {
        if (!rle) {
            if (at + (count - done) * bytes > size) {
                error = cut;
                return MapDecode::Refused;
            }
            for (; done < count; ++done, at += bytes) pixels[done] = word(d + at);
            break;
        }
        if (at >= size) {
            error = cut;
            return MapDecode::Refused;
        }
        const unsigned c = d[at++];
        const std::uint64_t n = std::min<std::uint64_t>((c & 0x7Fu) + 1u, count - done);
        const std::uint64_t need = c & 0x80u ? bytes : ((c & 0x7Fu) + 1u) * static_cast<std::uint64_t>(bytes);
        if (at + need > size) {
            error = cut;
            return MapDecode::Refused;
        }
        if (c & 0x80u) {
            const std::uint32_t v = word(d + at);
            for (std::uint64_t i = 0; i < n; ++i) pixels[done + i] = v;
        } else {
            for (std::uint64_t i = 0; i < n; ++i) pixels[done + i] = word(d + at + i * bytes);
        }
        at += need;
        done += n;
    }
    MapTarget out;
    if (!shape(w, h, out, error)) return MapDecode::Refused;
    MapRowSink sink(w, h, out);
    const bool top_down = (d[17] & 0x20u) != 0, right_to_left = (d[17] & 0x10u) != 0;
    std::vector<std::uint32_t> words(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        const std::uint32_t* src = pixels.data() + static_cast<std::size_t>(top_down ? y : h - 1 - y) * w;
        if (!right_to_left) {
            sink.push(src);
            continue;
        }
        for (int x = 0; x < w; ++x) words[x] = src[w - 1 - x];
        sink.push(words.data());
    }
    if (beyond)
        warnings.push_back("some pixels name colours beyond the colour map of " + std::to_string(palette.size()) +
                           " entries; they are black");
    return MapDecode::Decoded;
}

// GIF through giflib: the first picture, which must cover the screen it says (a smaller one is left to the
// general decoder), its colours from its own table or the global one, the transparent index of its
// graphic control block over white.
struct GifMemory {
    const unsigned char* data;
    std::size_t size, at;
};

int gifRead(GifFileType* gif, GifByteType* buf, int n)
{
    auto* m = static_cast<GifMemory*>(gif->UserData);
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), m->size - m->at);
    std::memcpy(buf, m->data + m->at, k);
    m->at += k;
    return static_cast<int>(k);
}

struct GifClose {
    void operator()(GifFileType* g) const
    {
        int unused = 0;
        DGifCloseFile(g, &unused);
    }
};

MapDecode decodeGif(const unsigned char* data, std::size_t size, const MapLimits& limits, const MapShape& shape,
                    std::string& error, std::vector<std::string>& warnings)
{
    GifMemory memory{data, size, 0};
    int code = 0;
    std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&memory, gifRead, &code));
    auto failed = [&](int c) {
        const char* text = GifErrorString(c);
        error = damaged(MapFormat::Gif, text != nullptr ? std::string("giflib: ") + text : "giflib could not read it");
        return MapDecode::Refused;
    };
    if (gif == nullptr) return failed(code);
    const int w = gif->SWidth, h = gif->SHeight;
    error = mapSizeProblem(MapFormat::Gif, w, h, limits, size);
    if (!error.empty()) return MapDecode::Refused;
    int transparent = -1;
    GifRecordType record;
    for (;;) {
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return failed(gif->Error);
        if (record == IMAGE_DESC_RECORD_TYPE) break;
        if (record == TERMINATE_RECORD_TYPE) {
            error = damaged(MapFormat::Gif, "it holds no picture");
            return MapDecode::Refused;
        }
        if (record != EXTENSION_RECORD_TYPE) continue;
        int kind = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif.get(), &kind, &ext) == GIF_ERROR) return failed(gif->Error);
        if (kind == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
            GraphicsControlBlock gcb;
            DGifExtensionToGCB(ext[0], ext + 1, &gcb);
            transparent = gcb.TransparentColor;
        }
        while (ext != nullptr)
            if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return failed(gif->Error);
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return failed(gif->Error);
    const GifImageDesc& desc = gif->Image;
    if (desc.Left < 0 || desc.Top < 0 || desc.Width <= 0 || desc.Height <= 0 || desc.Left + desc.Width > w ||
        desc.Top + desc.Height > h) {
        error = damaged(MapFormat::Gif, "its first picture lies outside its screen");
        return MapDecode::Refused;
    }
    if (desc.Left != 0 || desc.Top != 0 || desc.Width != w || desc.Height != h) return MapDecode::Elsewhere;
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (map == nullptr || map->ColorCount < 1) {
        error = damaged(MapFormat::Gif, "it has no colour table");
        return MapDecode::Refused;
    }
    std::uint32_t palette[256];
    for (int i = 0; i < 256; ++i) {
        const bool inside = i < map->ColorCount;
        const GifColorType c = inside ? map->Colors[i] : GifColorType{0, 0, 0};
        palette[i] = i == transparent ? ENGINE_WHITE : (static_cast<std::uint32_t>(c.Red) << 16) | (c.Green << 8) | c.Blue;
    }
    // Interlaced rows come in four passes: the indices are held whole, then placed.
    std::vector<GifPixelType> indices(static_cast<std::size_t>(w) * (desc.Interlace ? h : 1));
    if (desc.Interlace) {
        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < h; y += step[pass])
                if (DGifGetLine(gif.get(), indices.data() + static_cast<std::size_t>(y) * w, w) == GIF_ERROR)
                    return failed(gif->Error);
    }
    MapTarget out;
    if (!shape(w, h, out, error)) return MapDecode::Refused;
    MapRowSink sink(w, h, out);
    std::vector<std::uint32_t> words(static_cast<std::size_t>(w));
    bool beyond = false;
    for (int y = 0; y < h; ++y) {
        const GifPixelType* src = desc.Interlace ? indices.data() + static_cast<std::size_t>(y) * w : indices.data();
        if (!desc.Interlace && DGifGetLine(gif.get(), indices.data(), w) == GIF_ERROR) return failed(gif->Error);
        std::uint32_t* dst = sink.direct(y) != nullptr ? sink.direct(y) : words.data();
        for (int x = 0; x < w; ++x) {
            beyond = beyond || src[x] >= map->ColorCount;
            dst[x] = palette[src[x]];
        }
        sink.push(dst);
    }
    if (beyond)
        warnings.push_back("some pixels name colours beyond the palette of " + std::to_string(map->ColorCount) +
                           " entries; they are black");
    return MapDecode::Decoded;
}

}  // namespace

MapDecode decodeMapShaped(const unsigned char* data, std::size_t size, MapFormat f, const MapLimits& limits,
                          const MapShape& shape, std::string& error, std::vector<std::string>& warnings)
{
    switch (f) {
    case MapFormat::Png: return decodePng(data, size, limits, shape, error, warnings);
    case MapFormat::Jpeg: return decodeJpeg(data, size, limits, shape, error, warnings);
    case MapFormat::Bmp: return decodeBmp(data, size, limits, shape, error, warnings);
    case MapFormat::Tga: return decodeTga(data, size, limits, shape, error, warnings);
    case MapFormat::Gif: return decodeGif(data, size, limits, shape, error, warnings);
    default: return MapDecode::Elsewhere;
    }
}

bool decodeMapWhole(const unsigned char* data, std::size_t size, MapFormat f, const MapLimits& limits,
                    MapReadResult& result)
{
    SurfacePtr picture;
    const MapShape whole = [&picture](int w, int h, MapTarget& out, std::string& error) {
        picture = makeEngineSurface(w, h);
        if (picture == nullptr) {
            error = "no memory for a map of " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
            return false;
        }
        out = MapTarget{static_cast<std::uint32_t*>(picture->pixels), static_cast<std::size_t>(picture->pitch / 4), w, h};
        return true;
    };
    std::vector<std::string> warnings;
    std::string error;
    const MapDecode outcome = decodeMapShaped(data, size, f, limits, whole, error, warnings);
    if (outcome == MapDecode::Elsewhere) return false;
    if (outcome == MapDecode::Refused) {
        result.error = error;
        return true;
    }
    result.surface = std::move(picture);
    result.warnings = std::move(warnings);
    return true;
}

bool mapLayoutDecodedHere(MapFormat f, const unsigned char* h, std::size_t size, bool fits_whole)
{
    switch (f) {
    case MapFormat::Png:
        // Rows of colour are decoded one at a time; palette indices and interlaced passes are held whole.
        return size < 29 || (h[25] != 3 && h[28] == 0) || fits_whole;
    case MapFormat::Jpeg: {
        // The first frame's precision and components, past the segments before it (as mapStatedSize).
        std::size_t at = 2;
        while (at + 4 <= size) {
            if (h[at] != 0xFF) return true;
            const unsigned marker = h[at + 1];
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                at += 2;
                continue;
            }
            const std::size_t length = (static_cast<std::size_t>(h[at + 2]) << 8) | h[at + 3];
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                return at + 10 > size || (h[at + 4] == 8 && (h[at + 9] == 1 || h[at + 9] == 3));
            if (marker == 0xD9 || marker == 0xDA || length < 2) return true;
            at += 2 + length;
        }
        return true;   // the decoder says what is wrong
    }
    case MapFormat::Bmp: {
        if (size < 34) return true;
        const std::uint32_t info = le32at(h + 14);
        if (info == 12) return true;
        const unsigned bits = le16at(h + 28);
        return le32at(h + 30) == 0 && bits != 16;
    }
    case MapFormat::Tga: {
        if (size < 18 || !fits_whole) return false;
        const unsigned type = h[2] & 7u, depth = h[16];
        return type == 1 ? depth == 8 && (h[7] == 24 || h[7] == 32) : type == 3 ? depth == 8 : depth == 24 || depth == 32;
    }
    case MapFormat::Gif: {
        if (!fits_whole || size < 13) return fits_whole;
        // The blocks before the first picture: the global colour table, extensions of sub-blocks.
        std::size_t at = 13 + ((h[10] & 0x80u) ? 3u << ((h[10] & 7u) + 1) : 0u);
        while (at < size) {
            if (h[at] == 0x2C) {
                if (at + 9 > size) return true;
                return le16at(h + at + 1) == 0 && le16at(h + at + 3) == 0 && le16at(h + at + 5) == le16at(h + 6) &&
                       le16at(h + at + 7) == le16at(h + 8);
            }
            if (h[at] != 0x21 || at + 2 >= size) return true;   // the decoder says what is wrong
            at += 2;
            while (at < size && h[at] != 0) at += 1u + h[at];
            ++at;
        }
        return true;
    }
    default: return false;
    }
}
