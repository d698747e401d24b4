// GDAL's side of the map reader: any format its drivers read, decoded into the engine's pixel format.
#include "gdalreader.h"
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



std::atomic<unsigned> memory_file_counter{0};

}  // namespace

void gdalReadMap(const unsigned char* data, std::size_t size, MapFormat f, const MapLimits& limits, MapReadResult& result)
{
    const char* driver = gdalDriverName(f);
    std::int64_t w = 0, h = 0;
    registerDrivers();
    ErrorCapture capture;
    const std::string name = "/vsimem/velmora-map-" + std::to_string(memory_file_counter++) + "." + extensionFor(f);
    capture.log.name = name;
    // The buffer is only read: GDAL neither frees nor writes a memory file it does not own.
    VSILFILE* mem = VSIFileFromMemBuffer(name.c_str(), const_cast<GByte*>(data), size, FALSE);
    if (mem == nullptr) {
        result.error = "no memory to read it";
        return;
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
        return;
    }
    w = GDALGetRasterXSize(ds.get());
    h = GDALGetRasterYSize(ds.get());
    result.error = mapSizeProblem(f, w, h, limits);
    if (!result.error.empty()) return;
    BandPlan plan;
    const std::string unusable = planBands(ds.get(), plan);
    if (!unusable.empty()) {
        result.error = std::string(mapFormatName(f)) + " image is not usable as a map: " + unusable;
        return;
    }
    std::string reason;
    SurfacePtr s = decode(ds.get(), plan, reason, result.warnings);
    ds.reset();
    if (s == nullptr || !capture.log.failure.empty()) {
        result.error = what + ": " + (capture.log.failure.empty() ? reason : capture.log.failure);
        result.warnings.clear();
        return;
    }
    if (!isWellFormed(s.get()) || !isEngineFormat(s.get()) || s->w != w || s->h != h) {
        result.error = "the decoded picture does not match its header";
        return;
    }
    for (const std::string& warning : capture.log.warnings)
        result.warnings.push_back(std::string(mapFormatName(f)) + " decoder: " + warning);
    result.surface = std::move(s);
    return;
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
    MapLimits limits;
    limits.max_side = MAP_SOURCE_MAX_SIDE;
    limits.max_decoded_bytes = UINT64_MAX;   // the reader's own output is what is budgeted
    if (!probeMapFile(path, limits, fmt, error)) return false;
    const char* driver = gdalDriverName(fmt);
    GdalMessages messages;
    const char* const drivers[] = {driver, nullptr};
    const char* const no_siblings[] = {nullptr};   // no side files: the map is the one file named
    ds = GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, no_siblings);
    if (ds == nullptr) {
        error = std::string("damaged ") + mapFormatName(fmt) + " file" +
                (messages.failure().empty() ? "" : ": " + messages.failure());
        return false;
    }
    error = mapSizeProblem(fmt, GDALGetRasterXSize(ds), GDALGetRasterYSize(ds), limits);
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


