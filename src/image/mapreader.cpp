// The map reader: sniff, limits, GDAL decoding into the engine's pixel format, the checks of the result.
#include "mapreader.h"
#include "mapdecoders.h"

#include <gdal.h>
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

bool startsWith(const unsigned char* head, std::size_t size, const char* magic, std::size_t offset = 0)
{
    const std::size_t n = std::strlen(magic);
    return size >= offset + n && std::memcmp(head + offset, magic, n) == 0;
}

std::uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const unsigned char* p) { return le16(p) | (le16(p + 2) << 16); }
std::uint32_t be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
std::uint32_t be32(const unsigned char* p) { return (be16(p) << 16) | be16(p + 2); }

// A TGA header has no magic: its fields must hold values the format allows.
bool looksLikeTga(const unsigned char* h, std::size_t size)
{
    if (size < 18) return false;
    const unsigned colour_map = h[1], type = h[2], depth = h[16];
    const bool type_ok = type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
    const bool map_ok = colour_map == 0 || (colour_map == 1 && (type == 1 || type == 9));
    const bool depth_ok = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    return type_ok && map_ok && depth_ok && le16(h + 12) > 0 && le16(h + 14) > 0 && (h[17] & 0xC0) == 0;
}

// The picture size a header states, for the formats whose header says it in fixed places; false when the
// header does not say (GDAL's header read then tells, still before any pixel is decoded).
bool statedSize(MapFormat f, const unsigned char* h, std::size_t size, std::int64_t& w, std::int64_t& ht)
{
    switch (f) {
    case MapFormat::Png:
        if (size < 24) return false;
        w = be32(h + 16);
        ht = be32(h + 20);
        return true;
    case MapFormat::Gif:
        if (size < 10) return false;
        w = le16(h + 6);
        ht = le16(h + 8);
        return true;
    case MapFormat::Bmp:
        if (size < 26) return false;
        if (le32(h + 14) == 12) {   // OS/2 header: 16-bit sizes
            w = le16(h + 18);
            ht = le16(h + 20);
        } else {
            w = static_cast<std::int32_t>(le32(h + 18));
            ht = static_cast<std::int32_t>(le32(h + 22));
            if (ht < 0) ht = -ht;   // rows stored top-down
        }
        return true;
    case MapFormat::Tga:
        w = le16(h + 12);
        ht = le16(h + 14);
        return true;
    case MapFormat::Webp:
        if (size >= 30 && startsWith(h, size, "VP8X", 12)) {
            w = 1 + (h[24] | (h[25] << 8) | (h[26] << 16));
            ht = 1 + (h[27] | (h[28] << 8) | (h[29] << 16));
            return true;
        }
        if (size >= 25 && startsWith(h, size, "VP8L", 12)) {
            const std::uint32_t bits = le32(h + 21);
            w = 1 + (bits & 0x3FFF);
            ht = 1 + ((bits >> 14) & 0x3FFF);
            return true;
        }
        if (size >= 30 && startsWith(h, size, "VP8 ", 12)) {
            w = le16(h + 26) & 0x3FFF;
            ht = le16(h + 28) & 0x3FFF;
            return true;
        }
        return false;
    default:
        return false;
    }
}

// A file shorter than its header says, where the header says it exactly: GDAL's TGA driver reads the
// missing part of an uncompressed TGA as black.
bool shorterThanStated(MapFormat f, const unsigned char* h, std::size_t size)
{
    if (f != MapFormat::Tga || h[2] > 3) return false;   // run-length TGAs: the decoder checks their runs
    const std::uint64_t id = h[0], map_entries = h[1] == 1 ? le16(h + 5) : 0, entry_bits = h[7];
    const std::uint64_t pixel_bytes = (h[16] + 7u) / 8u;
    const std::uint64_t need = 18 + id + map_entries * ((entry_bits + 7) / 8) +
                               static_cast<std::uint64_t>(le16(h + 12)) * le16(h + 14) * pixel_bytes;
    return size < need;
}

// The check of a stated size against the limits; empty when it passes.
std::string sizeProblem(MapFormat f, std::int64_t w, std::int64_t h, const MapLimits& limits)
{
    return mapSizeProblem(f, w, h, limits);
}

}  // namespace

std::string mapSizeProblem(MapFormat f, std::int64_t w, std::int64_t h, const MapLimits& limits)
{
    const std::string what = std::string(mapFormatName(f)) + " image of " + std::to_string(w) + " x " +
                             std::to_string(h) + " pixels";
    if (w <= 0 || h <= 0) return what + " has no pixels";
    if (w > limits.max_side || h > limits.max_side)
        return what + " is too large: each side must be at most " + std::to_string(limits.max_side) + " pixels";
    const std::uint64_t bytes = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4u;
    if (bytes > limits.max_decoded_bytes)
        return what + " is too large: it would take " + std::to_string(bytes >> 20) + " MiB, more than the " +
               std::to_string(limits.max_decoded_bytes >> 20) + " MiB a map may use";
    return "";
}

namespace {

const char* gdalDriver(MapFormat f)
{
    switch (f) {
    case MapFormat::Bmp: return "BMP";
    case MapFormat::Png: return "PNG";
    case MapFormat::Jpeg: return "JPEG";
    case MapFormat::Gif: return "GIF";
    case MapFormat::Tiff: return "GTiff";
    case MapFormat::Webp: return "WEBP";
    case MapFormat::Xpm: return "XPM";
    case MapFormat::Pnm: return "PNM";
    case MapFormat::Tga: return "TGA";
    default: return nullptr;
    }
}

// Drivers that look at the name as well as the content find the name they expect.
const char* extensionFor(MapFormat f)
{
    switch (f) {
    case MapFormat::Bmp: return "bmp";
    case MapFormat::Png: return "png";
    case MapFormat::Jpeg: return "jpg";
    case MapFormat::Gif: return "gif";
    case MapFormat::Tiff: return "tif";
    case MapFormat::Webp: return "webp";
    case MapFormat::Xpm: return "xpm";
    case MapFormat::Pnm: return "pnm";
    case MapFormat::Tga: return "tga";
    default: return "dat";
    }
}

void registerDrivers()
{
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

// GDAL's messages during one read, kept instead of printed.
struct ErrorLog {
    std::string name;   // the memory file's name, which means nothing to the user
    std::string failure;
    std::vector<std::string> warnings;
};

void eraseAll(std::string& text, const std::string& part)
{
    if (part.empty()) return;
    for (std::size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
}

void CPL_STDCALL collectError(CPLErr level, CPLErrorNum, const char* message)
{
    auto* log = static_cast<ErrorLog*>(CPLGetErrorHandlerUserData());
    std::string text = message != nullptr ? message : "";
    eraseAll(text, log->name + ": ");
    eraseAll(text, " for " + log->name);
    eraseAll(text, log->name);
    const std::size_t hint = text.find(" (this warning can be turned");
    if (hint != std::string::npos) text.erase(hint);
    // A JPEG that ends early decodes its missing rows as flat grey: that is no map.
    if (text.find("Premature end of JPEG file") != std::string::npos) level = CE_Failure;
    if (level >= CE_Failure) {
        if (log->failure.empty()) log->failure = text;
    } else if (level == CE_Warning && log->warnings.size() < 8 &&
               std::find(log->warnings.begin(), log->warnings.end(), text) == log->warnings.end()) {
        log->warnings.push_back(text);
    }
}

class ErrorCapture {
public:
    ErrorCapture() { CPLPushErrorHandlerEx(collectError, &log); }
    ~ErrorCapture() { CPLPopErrorHandler(); }
    ErrorLog log;
};

struct DatasetCloser {
    void operator()(void* ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// How the bands of a dataset make a colour picture.
struct BandPlan {
    enum Kind { Palette, Grey, GreyAlpha, Rgb, Rgba } kind = Grey;
    int bands = 1;               // bands read, in order
    bool wide = false;           // 16-bit samples
    std::uint32_t max_value = 255;
    std::vector<std::uint32_t> palette;   // 0xAARRGGBB per index, for Palette
};

std::uint32_t nbitsOf(GDALRasterBandH band)
{
    const char* nbits = GDALGetMetadataItem(band, "NBITS", "IMAGE_STRUCTURE");
    return nbits != nullptr ? static_cast<std::uint32_t>(std::atoi(nbits)) : 0;
}

// The plan for the dataset, or the reason it is not a picture this reader can use.
std::string planBands(GDALDatasetH ds, BandPlan& plan)
{
    const int count = GDALGetRasterCount(ds);
    if (count < 1) return "it holds no picture";
    GDALRasterBandH first = GDALGetRasterBand(ds, 1);
    const GDALDataType type = GDALGetRasterDataType(first);
    if (type != GDT_Byte && type != GDT_UInt16)
        return std::string("its samples are ") + GDALGetDataTypeName(type) + ", not 8 or 16-bit colour";
    for (int b = 2; b <= count; ++b)
        if (GDALGetRasterDataType(GDALGetRasterBand(ds, b)) != type) return "its bands differ in sample type";
    plan.wide = type == GDT_UInt16;
    const std::uint32_t nbits = nbitsOf(first);
    plan.max_value = plan.wide ? 65535u : 255u;
    if (nbits >= 1 && nbits < (plan.wide ? 16u : 8u)) plan.max_value = (1u << nbits) - 1u;

    auto interp = [&](int b) { return GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, b)); };
    GDALColorTableH table = GDALGetRasterColorTable(first);
    if (interp(1) == GCI_PaletteIndex || table != nullptr) {
        if (table == nullptr) return "it is indexed but has no palette";
        if (plan.wide) return "its palette indices are 16-bit";
        const GDALPaletteInterp pi = GDALGetPaletteInterpretation(table);
        if (pi != GPI_RGB && pi != GPI_Gray) return "its palette is not RGB or grey";
        const int n = GDALGetColorEntryCount(table);
        if (n < 1) return "its palette is empty";
        for (int i = 0; i < n && i < 256; ++i) {
            GDALColorEntry e;
            GDALGetColorEntryAsRGB(table, i, &e);
            auto c = [](short v) { return static_cast<std::uint32_t>(std::clamp<int>(v, 0, 255)); };
            plan.palette.push_back((c(e.c4) << 24) | (c(e.c1) << 16) | (c(e.c2) << 8) | c(e.c3));
        }
        plan.kind = BandPlan::Palette;
        plan.bands = 1;
        return "";
    }
    const GDALColorInterp c1 = interp(1);
    if (c1 == GCI_CyanBand || c1 == GCI_YCbCr_YBand || c1 == GCI_HueBand || c1 == GCI_MagentaBand)
        return std::string("its colours are ") + GDALGetColorInterpretationName(c1) + " bands, not RGB or grey";
    if (count >= 3) {
        plan.bands = count >= 4 && interp(4) == GCI_AlphaBand ? 4 : 3;
        plan.kind = plan.bands == 4 ? BandPlan::Rgba : BandPlan::Rgb;
    } else if (count == 2 && interp(2) == GCI_AlphaBand) {
        plan.kind = BandPlan::GreyAlpha;
        plan.bands = 2;
    } else {
        plan.kind = BandPlan::Grey;
        plan.bands = 1;
    }
    return "";
}


// Decodes the dataset at out_w x out_h into rows of `stride` words from dst, a band of rows at a time: at
// its own size pixel for pixel; smaller, each pixel the average of the source under it (an index of a
// palette: the nearest), GDAL reading the file's overviews where it has them. False with the reason.
bool decodeRows(GDALDatasetH ds, const BandPlan& plan, int out_w, int out_h, std::uint32_t* dst_pixels,
                std::size_t stride, std::string& error, std::vector<std::string>& warnings)
{
    const int src_w = GDALGetRasterXSize(ds), src_h = GDALGetRasterYSize(ds);
    const int w = out_w, h = out_h;
    const bool same_size = w == src_w && h == src_h;
    const int sample = plan.wide ? 2 : 1;
    const int rows = std::max(1, std::min(h, static_cast<int>((8u << 20) / (static_cast<unsigned>(w) * plan.bands * sample))));
    std::vector<unsigned char> buf(static_cast<std::size_t>(w) * rows * plan.bands * sample);
    int band_map[4] = {1, 2, 3, 4};
    const std::uint32_t maxv = plan.max_value;
    auto sampleAt = [&](std::size_t i) -> std::uint32_t {
        const std::uint32_t v = plan.wide ? reinterpret_cast<const std::uint16_t*>(buf.data())[i] : buf[i];
        if (plan.kind == BandPlan::Palette) return v;
        if (maxv == 255) return v;
        return (std::min(v, maxv) * 255u + maxv / 2) / maxv;
    };
    bool index_beyond_palette = false;
    for (int y0 = 0; y0 < h; y0 += rows) {
        const int n = std::min(rows, h - y0);
        const GDALDataType type = plan.wide ? GDT_UInt16 : GDT_Byte;
        const GSpacing pixel = plan.bands * sample, line = static_cast<GSpacing>(w) * plan.bands * sample;
        CPLErr read;
        if (same_size) {
            read = GDALDatasetRasterIO(ds, GF_Read, 0, y0, w, n, buf.data(), w, n, type, plan.bands, band_map, pixel,
                                       line, sample);
        } else {
            // The source rows under these output rows, as a fractional window.
            GDALRasterIOExtraArg extra;
            INIT_RASTERIO_EXTRA_ARG(extra);
            extra.eResampleAlg = plan.kind == BandPlan::Palette ? GRIORA_NearestNeighbour : GRIORA_Average;
            extra.bFloatingPointWindowValidity = TRUE;
            extra.dfXOff = 0.0;
            extra.dfXSize = src_w;
            extra.dfYOff = static_cast<double>(src_h) * y0 / h;
            extra.dfYSize = static_cast<double>(src_h) * n / h;
            const int iy0 = static_cast<int>(std::floor(extra.dfYOff));
            const int iy1 = std::min(src_h, static_cast<int>(std::ceil(extra.dfYOff + extra.dfYSize)));
            read = GDALDatasetRasterIOEx(ds, GF_Read, 0, iy0, src_w, iy1 - iy0, buf.data(), w, n, type, plan.bands,
                                         band_map, pixel, line, sample, &extra);
        }
        if (read != CE_None) {
            error = "its pixels could not be decoded";
            return false;
        }
        for (int r = 0; r < n; ++r) {
            auto* dst = dst_pixels + static_cast<std::size_t>(y0 + r) * stride;
            const std::size_t base = static_cast<std::size_t>(r) * w * plan.bands;
            for (int x = 0; x < w; ++x) {
                const std::size_t i = base + static_cast<std::size_t>(x) * plan.bands;
                std::uint32_t red, green, blue, alpha = 255;
                switch (plan.kind) {
                case BandPlan::Palette: {
                    const std::uint32_t index = sampleAt(i);
                    std::uint32_t argb = 0xFF000000u;
                    if (index < plan.palette.size()) argb = plan.palette[index];
                    else index_beyond_palette = true;
                    red = (argb >> 16) & 0xFF;
                    green = (argb >> 8) & 0xFF;
                    blue = argb & 0xFF;
                    alpha = argb >> 24;
                    break;
                }
                case BandPlan::Grey:
                case BandPlan::GreyAlpha:
                    red = green = blue = sampleAt(i);
                    if (plan.kind == BandPlan::GreyAlpha) alpha = sampleAt(i + 1);
                    break;
                default:
                    red = sampleAt(i);
                    green = sampleAt(i + 1);
                    blue = sampleAt(i + 2);
                    if (plan.kind == BandPlan::Rgba) alpha = sampleAt(i + 3);
                    break;
                }
                if (alpha != 255) {
                    red = overWhite(red, alpha);
                    green = overWhite(green, alpha);
                    blue = overWhite(blue, alpha);
                }
                dst[x] = (red << 16) | (green << 8) | blue;
            }
        }
    }
    if (index_beyond_palette)
        warnings.push_back("some pixels name colours beyond the palette of " + std::to_string(plan.palette.size()) +
                           " entries; they are black");
    return true;
}

// Decodes the dataset into a new engine-format surface at its own size; null with the reason.
SurfacePtr decode(GDALDatasetH ds, const BandPlan& plan, std::string& error, std::vector<std::string>& warnings)
{
    const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    SurfacePtr out = makeEngineSurface(w, h);
    if (out == nullptr) {
        error = "no memory for a map of " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
        return nullptr;
    }
    if (!decodeRows(ds, plan, w, h, static_cast<std::uint32_t*>(out->pixels), static_cast<std::size_t>(out->pitch / 4),
                    error, warnings))
        return nullptr;
    return out;
}


// The engine's format, checked on what came out, whatever made it.
bool isEngineSurface(const SDL_Surface* s, int w, int h)
{
    return isWellFormed(s) && isEngineFormat(s) && s->w == w && s->h == h;
}

// A decoded picture handed on only when it is what its header said.
MapReadResult checkedResult(MapReadResult result)
{
    if (result.surface != nullptr && !isEngineSurface(result.surface.get(), result.surface->w, result.surface->h)) {
        result.surface.reset();
        result.warnings.clear();
        result.error = "the decoded picture does not match its header";
    }
    return result;
}

// The refusals that both the file and the buffer readers give, in their one wording.
constexpr const char* EMPTY_FILE = "the file is empty";
constexpr const char* NOT_A_MAP_FORMAT =
    "not an image format this program reads (BMP, PNG, JPEG, GIF, TIFF, WebP, XPM, PNM or TGA)";

std::atomic<unsigned> memory_file_counter{0};

MapReadResult readBytes(const unsigned char* data, std::size_t size, const MapLimits& limits)
{
    MapReadResult result;
    if (size == 0) {
        result.error = EMPTY_FILE;
        return result;
    }
    result.format = sniffMapFormat(data, size);
    const MapFormat f = result.format;
    if (f == MapFormat::Unknown) {
        result.error = NOT_A_MAP_FORMAT;
        return result;
    }
    const char* driver = gdalDriver(f);
    if (driver == nullptr) {
        result.error = std::string(mapFormatName(f)) +
                       " images cannot be read safely; save the map as PNG, JPEG or TIFF and load that";
        return result;
    }
    std::int64_t w = 0, h = 0;
    if (statedSize(f, data, size, w, h)) {
        result.error = sizeProblem(f, w, h, limits);
        if (!result.error.empty()) return result;
    }
    if (shorterThanStated(f, data, size)) {
        result.error = std::string("truncated ") + mapFormatName(f) + " file: it is shorter than its header says";
        return result;
    }
    // The common formats through their own libraries; the rest, and the JPEGs these leave, through GDAL.
    if (f == MapFormat::Png) {
        decodePngMap(data, size, limits, result);
        return checkedResult(std::move(result));
    }
    if (f == MapFormat::Jpeg && decodeJpegMap(data, size, limits, result)) return checkedResult(std::move(result));

    registerDrivers();
    ErrorCapture capture;
    const std::string name = "/vsimem/velmora-map-" + std::to_string(memory_file_counter++) + "." + extensionFor(f);
    capture.log.name = name;
    // The buffer is only read: GDAL neither frees nor writes a memory file it does not own.
    VSILFILE* mem = VSIFileFromMemBuffer(name.c_str(), const_cast<GByte*>(data), size, FALSE);
    if (mem == nullptr) {
        result.error = "no memory to read it";
        return result;
    }
    VSIFCloseL(mem);
    struct Unlink {
        const std::string& n;
        ~Unlink() { VSIUnlink(n.c_str()); }
    } unlink_name{name};

    const char* const drivers[] = {driver, nullptr};
    const char* const no_siblings[] = {nullptr};   // no side files: the map is the one file named
    Dataset ds(GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, no_siblings));
    const std::string what = std::string("damaged ") + mapFormatName(f) + " file";
    if (!ds) {
        result.error = what + (capture.log.failure.empty() ? "" : ": " + capture.log.failure);
        return result;
    }
    w = GDALGetRasterXSize(ds.get());
    h = GDALGetRasterYSize(ds.get());
    result.error = sizeProblem(f, w, h, limits);
    if (!result.error.empty()) return result;
    BandPlan plan;
    const std::string unusable = planBands(ds.get(), plan);
    if (!unusable.empty()) {
        result.error = std::string(mapFormatName(f)) + " image is not usable as a map: " + unusable;
        return result;
    }
    std::string reason;
    SurfacePtr s = decode(ds.get(), plan, reason, result.warnings);
    ds.reset();
    if (s == nullptr || !capture.log.failure.empty()) {
        result.error = what + ": " + (capture.log.failure.empty() ? reason : capture.log.failure);
        result.warnings.clear();
        return result;
    }
    if (!isEngineSurface(s.get(), static_cast<int>(w), static_cast<int>(h))) {
        result.error = "the decoded picture does not match its header";
        return result;
    }
    for (const std::string& warning : capture.log.warnings)
        result.warnings.push_back(std::string(mapFormatName(f)) + " decoder: " + warning);
    result.surface = std::move(s);
    return result;
}

std::string fileKind(mode_t mode)
{
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

MapFormat sniffMapFormat(const unsigned char* h, std::size_t size)
{
    if (startsWith(h, size, "\x89PNG\r\n\x1a\n")) return MapFormat::Png;
    if (startsWith(h, size, "\xFF\xD8\xFF")) return MapFormat::Jpeg;
    if (startsWith(h, size, "GIF87a") || startsWith(h, size, "GIF89a")) return MapFormat::Gif;
    if (startsWith(h, size, "II*") || startsWith(h, size, "MM") || startsWith(h, size, "II+")) {
        if (size >= 4 && ((h[0] == 'I' && h[3] == 0 && (h[2] == 42 || h[2] == 43)) ||
                          (h[0] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43))))
            return MapFormat::Tiff;
    }
    if (startsWith(h, size, "RIFF") && startsWith(h, size, "WEBP", 8)) return MapFormat::Webp;
    if (startsWith(h, size, "BM")) return MapFormat::Bmp;
    if (startsWith(h, size, "/* XPM */")) return MapFormat::Xpm;
    if (startsWith(h, size, "P7 332")) return MapFormat::Xv;
    if (size >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6' && std::strchr(" \t\r\n#", h[2]) != nullptr && h[2] != 0)
        return h[1] == '5' || h[1] == '6' ? MapFormat::Pnm : MapFormat::PnmAscii;
    if (startsWith(h, size, "gimp xcf")) return MapFormat::Xcf;
    if (startsWith(h, size, "FORM") && (startsWith(h, size, "ILBM", 8) || startsWith(h, size, "PBM ", 8)))
        return MapFormat::Lbm;
    if (size >= 4 && h[0] == 0x0A && h[1] <= 5 && h[2] == 1 && (h[3] == 1 || h[3] == 2 || h[3] == 4 || h[3] == 8))
        return MapFormat::Pcx;
    if (looksLikeTga(h, size)) return MapFormat::Tga;
    return MapFormat::Unknown;
}

const char* mapFormatName(MapFormat f)
{
    switch (f) {
    case MapFormat::Bmp: return "BMP";
    case MapFormat::Png: return "PNG";
    case MapFormat::Jpeg: return "JPEG";
    case MapFormat::Gif: return "GIF";
    case MapFormat::Tiff: return "TIFF";
    case MapFormat::Webp: return "WebP";
    case MapFormat::Xpm: return "XPM";
    case MapFormat::Pnm: return "PNM";
    case MapFormat::Tga: return "TGA";
    case MapFormat::Pcx: return "PCX";
    case MapFormat::Lbm: return "IFF/LBM";
    case MapFormat::Xcf: return "XCF";
    case MapFormat::Xv: return "XV thumbnail";
    case MapFormat::PnmAscii: return "ASCII PNM";
    case MapFormat::Unknown: break;
    }
    return "unknown";
}

std::string mapLoadFailureLine(const std::string& name, const std::string& error)
{
    return "Failed to Load Bitmap File \"" + name + "\" : " + error;
}

std::string mapWarningLine(const std::string& name, const std::string& warning)
{
    return "warning: \"" + name + "\": " + warning;
}

MapReadResult readMapMemory(const unsigned char* data, std::size_t size, const MapLimits& limits)
{
    return readBytes(data, size, limits);
}

MapReadResult readMapFile(const std::string& path, const MapLimits& limits)
{
    MapReadResult result;
    // Non-blocking, so that opening a FIFO returns at once; a regular file reads as usual.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.error = std::strerror(errno);
        return result;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = "it is " + fileKind(st.st_mode) + ", not a map file";
        return result;
    }
    if (static_cast<std::uint64_t>(st.st_size) > limits.max_file_bytes) {
        result.error = "the file of " + std::to_string(st.st_size >> 20) + " MiB is larger than the " +
                       std::to_string(limits.max_file_bytes >> 20) + " MiB a map file may have";
        return result;
    }
    // The whole file in memory: the decoder then reads exactly the bytes that were sniffed and checked.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.error = std::strerror(errno);
            return result;
        }
        if (n == 0) break;   // the file shrank while being read
        got += static_cast<std::size_t>(n);
    }
    return readBytes(bytes.data(), got, limits);
}

struct GdalMessages::Log : ErrorLog {};

GdalMessages::GdalMessages() : log(new Log)
{
    registerDrivers();
    CPLPushErrorHandlerEx(collectError, static_cast<ErrorLog*>(log));
}

GdalMessages::~GdalMessages()
{
    CPLPopErrorHandler();
    delete log;
}

std::string GdalMessages::failure() const { return log->failure; }
std::vector<std::string> GdalMessages::warnings() const { return log->warnings; }

MapDataset::~MapDataset()
{
    if (ds != nullptr) GDALClose(ds);
}

bool MapDataset::open(const std::string& path, std::string& error)
{
    if (ds != nullptr) GDALClose(ds);
    ds = nullptr;
    // Non-blocking, so that opening a FIFO returns at once; a regular file reads as usual.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    unsigned char head[64] = {};
    ssize_t got = -1;
    const bool stat_ok = fstat(fd, &st) == 0;
    if (stat_ok && S_ISREG(st.st_mode)) got = read(fd, head, sizeof head);
    close(fd);
    if (!stat_ok) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "it is " + fileKind(st.st_mode) + ", not a map file";
        return false;
    }
    if (got <= 0) {
        error = EMPTY_FILE;
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(got);
    fmt = sniffMapFormat(head, size);
    if (fmt == MapFormat::Unknown) {
        error = NOT_A_MAP_FORMAT;
        return false;
    }
    const char* driver = gdalDriver(fmt);
    if (driver == nullptr) {
        error = std::string(mapFormatName(fmt)) + " images cannot be read safely; save the map as PNG, JPEG or TIFF and load that";
        return false;
    }
    MapLimits limits;
    limits.max_side = MAP_SOURCE_MAX_SIDE;
    limits.max_decoded_bytes = UINT64_MAX;   // the reader's own output is what is budgeted
    std::int64_t w = 0, h = 0;
    if (statedSize(fmt, head, size, w, h)) {
        error = sizeProblem(fmt, w, h, limits);
        if (!error.empty()) return false;
    }
    if (shorterThanStated(fmt, head, static_cast<std::size_t>(st.st_size))) {
        error = std::string("truncated ") + mapFormatName(fmt) + " file: it is shorter than its header says";
        return false;
    }
    GdalMessages messages;
    const char* const drivers[] = {driver, nullptr};
    const char* const no_siblings[] = {nullptr};   // no side files: the map is the one file named
    ds = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, no_siblings);
    if (ds == nullptr) {
        error = std::string("damaged ") + mapFormatName(fmt) + " file" +
                (messages.failure().empty() ? "" : ": " + messages.failure());
        return false;
    }
    error = sizeProblem(fmt, GDALGetRasterXSize(ds), GDALGetRasterYSize(ds), limits);
    if (!error.empty()) {
        GDALClose(ds);
        ds = nullptr;
        return false;
    }
    return true;
}

bool decodeMapDataset(void* dataset, int out_w, int out_h, std::uint32_t* dst, std::size_t stride, std::string& error,
                      std::vector<std::string>& warnings)
{
    if (dataset == nullptr || out_w < 1 || out_h < 1 || dst == nullptr || stride < static_cast<std::size_t>(out_w)) {
        error = "nothing to decode";
        return false;
    }
    GdalMessages messages;
    BandPlan plan;
    const std::string unusable = planBands(dataset, plan);
    if (!unusable.empty()) {
        error = "the image is not usable as a map: " + unusable;
        return false;
    }
    std::string reason;
    const bool ok = decodeRows(dataset, plan, out_w, out_h, dst, stride, reason, warnings);
    if (!ok || !messages.failure().empty()) {
        error = "damaged file: " + (messages.failure().empty() ? reason : messages.failure());
        return false;
    }
    for (const std::string& w : messages.warnings()) warnings.push_back("decoder: " + w);
    return true;
}

