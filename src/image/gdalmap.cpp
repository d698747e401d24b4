// World maps of any size: the layout decided, a read at the size asked in each layout; plain PNG and JPEG
// maps through the map reader's own decoders, everything else through GDAL's module.
#include "gdalmap.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "atomicfile.h"
#include "equirectangular.h"
#include "gdalmodule.h"
#include "mapconvert.h"
#include "mapdecoders.h"
#include "mapsource.h"

namespace {

std::string fileName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

// The picture averaged down to out_w x out_h: each output pixel the mean of the source area under it,
// partly covered pixels weighted by their share, rounded.
void areaAverage(const SDL_Surface* src, int out_w, int out_h, std::vector<std::uint32_t>& out)
{
    const Spans xs = spans(src->w, out_w), ys = spans(src->h, out_h);
    out.assign(static_cast<std::size_t>(out_w) * out_h, 0);
    std::vector<double> acc(static_cast<std::size_t>(out_w) * 3);
    for (int y = 0; y < out_h; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0);
        for (int j = 0; j < ys.taps; ++j) {
            const double wy = ys.share[static_cast<std::size_t>(y) * ys.taps + j];
            if (wy == 0.0) continue;
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const unsigned char*>(src->pixels) +
                                                                     static_cast<std::size_t>(ys.first[y] + j) * src->pitch);
            for (int x = 0; x < out_w; ++x) {
                const std::uint32_t* p = row + xs.first[x];
                const double* share = xs.share.data() + static_cast<std::size_t>(x) * xs.taps;
                const int n = std::min(xs.taps, src->w - xs.first[x]);
                double r = 0, g = 0, b = 0;
                for (int i = 0; i < n; ++i) {
                    r += share[i] * ((p[i] >> 16) & 0xFF);
                    g += share[i] * ((p[i] >> 8) & 0xFF);
                    b += share[i] * (p[i] & 0xFF);
                }
                acc[3 * x] += wy * r;
                acc[3 * x + 1] += wy * g;
                acc[3 * x + 2] += wy * b;
            }
        }
        std::uint32_t* dst = out.data() + static_cast<std::size_t>(y) * out_w;
        auto channel = [](double v) { return static_cast<std::uint32_t>(std::min(255.0, std::max(0.0, v) + 0.5)); };
        for (int x = 0; x < out_w; ++x)
            dst[x] = (channel(acc[3 * x]) << 16) | (channel(acc[3 * x + 1]) << 8) | channel(acc[3 * x + 2]);
    }
}

// A plain PNG or JPEG map, decoded whole by the map reader when it is opened.
class DecodedMapSource : public MapSource {
public:
    bool open(const std::string& path_, const InputProjection& given, std::string& error) override
    {
        path = path_;
        MapReadResult read = readMapFile(path);
        if (read.surface == nullptr) {
            error = read.error;
            return false;
        }
        picture = std::move(read.surface);
        w = picture->w;
        h = picture->h;
        switch (given.layout) {
        case InputLayout::EqualArea:
        case InputLayout::Equirectangular:
        case InputLayout::Mercator:
            layout_ = given.layout;
            if (layout_ == InputLayout::Mercator) mercator_.cut_deg = MercatorLayout::cutForSize(w, h);
            why = "as --input-projection says";
            return true;
        default: return decideByShape(error);
        }
    }

protected:
    bool readShaped(int out_w, int out_h, std::vector<std::uint32_t>& pixels, std::string& error) override
    {
        if (picture == nullptr) {   // read before: decoded again rather than kept beside every raster
            MapReadResult again = readMapFile(path);
            if (again.surface == nullptr || again.surface->w != w || again.surface->h != h) {
                error = again.surface == nullptr ? again.error : "the file changed since it was opened";
                return false;
            }
            picture = std::move(again.surface);
        }
        if (out_w == w && out_h == h) {
            pixels.resize(static_cast<std::size_t>(w) * h);
            for (int y = 0; y < h; ++y)
                std::memcpy(pixels.data() + static_cast<std::size_t>(y) * w,
                            static_cast<const unsigned char*>(picture->pixels) + static_cast<std::size_t>(y) * picture->pitch,
                            static_cast<std::size_t>(w) * 4);
        } else {
            areaAverage(picture.get(), out_w, out_h, pixels);
        }
        picture.reset();   // not kept beside the raster: a map is mostly read once
        return true;
    }

private:
    SurfacePtr picture;
};

// Whether a file is a PNG or JPEG the map reader decodes whole: those formats, within the sides of a
// whole-picture read. Anything else (larger maps, other formats, files it cannot judge) goes to GDAL.
bool decodedWhole(const std::string& path, MapFormat& f)
{
    f = MapFormat::Unknown;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return true;   // the reader says why it cannot be opened
    std::vector<unsigned char> head(256 << 10);   // past a JPEG's EXIF and ICC segments
    const ssize_t got = ::read(fd, head.data(), head.size());
    close(fd);
    if (got <= 0) return true;
    head.resize(static_cast<std::size_t>(got));
    f = sniffMapFormat(head.data(), head.size());
    std::int64_t w = 0, h = 0;
    if (f != MapFormat::Png && f != MapFormat::Jpeg) return f == MapFormat::Unknown;
    if (!mapStatedSize(f, head.data(), head.size(), w, h)) return true;   // a damaged header: the reader says so
    MapLimits whole;
    whole.max_decoded_bytes = MAP_WHOLE_READ_BYTES;
    return mapSizeProblem(f, w, h, whole).empty() || w <= 0 || h <= 0;
}

}  // namespace

InputLayout MapSource::sampledLayout() const
{
    return layout_ == InputLayout::EqualArea ? InputLayout::EqualArea : InputLayout::Equirectangular;
}

int MapSource::rowsFor(int columns) const
{
    // Direct layouts keep the file's shape; resampled ones become plate carree, twice as wide as high.
    const bool direct = layout_ == InputLayout::EqualArea || layout_ == InputLayout::Equirectangular;
    const double rows = direct ? static_cast<double>(h) * columns / w : columns / 2.0;
    return std::max(1, static_cast<int>(std::lround(rows)));
}

int MapSource::maxColumns() const
{
    // The raster is columns x k columns words; a Mercator read holds its source rows besides, and the
    // warper its own copy in bytes.
    const double k = static_cast<double>(rowsFor(w)) / w;
    const double extra = layout_ == InputLayout::Mercator ? static_cast<double>(h) / w / k
                         : layout_ == InputLayout::Proj  ? 1.0
                                                         : 0.0;
    const double c = std::sqrt(static_cast<double>(MAP_RASTER_BUDGET) / (4.0 * k * (1.0 + extra)));
    return std::max(1, std::min(w, static_cast<int>(c)));
}

bool MapSource::decideByShape(std::string& error)
{
    if (!recogniseByShape(w, h, layout_, error)) return false;
    if (layout_ == InputLayout::Mercator) mercator_.cut_deg = MercatorLayout::cutForSize(w, h);
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, "recognised by its %.3g:1 shape", static_cast<double>(w) / h);
    why = layout_ == InputLayout::EqualArea ? std::string("recognised by its pi:1 shape") : std::string(ratio);
    return true;
}

std::string MapSource::describe(int columns) const
{
    std::string line = "Map \"" + fileName(path) + "\": " + std::to_string(w) + " x " + std::to_string(h) + " pixels, ";
    switch (layout_) {
    case InputLayout::Mercator: {
        char cut[32];
        std::snprintf(cut, sizeof cut, "%.2f", mercator_.cut_deg);
        line += std::string("Mercator cut at ") + cut + " degrees";
        break;
    }
    case InputLayout::Proj: line += "projected (" + crs_name + ")"; break;
    default: line += layoutWords(layout_); break;
    }
    line += ", " + why;
    const int rows = rowsFor(columns);
    if (layout_ == InputLayout::Mercator || layout_ == InputLayout::Proj)
        line += "; resampled to plate carree at " + std::to_string(columns) + " x " + std::to_string(rows);
    else if (columns != w)
        line += "; read at " + std::to_string(columns) + " x " + std::to_string(rows);
    return line;
}

bool MapSource::readWarped(int, int, std::vector<std::uint32_t>&, std::string& error)
{
    error = "it cannot be reprojected";
    return false;
}

bool MapSource::read(int columns, MapRaster& out, std::string& error)
{
    if (w <= 0 || columns < 1 || columns > maxColumns()) {
        error = "no map is open, or " + std::to_string(columns) + " columns is outside 1.." + std::to_string(maxColumns());
        return false;
    }
    const int rows = rowsFor(columns);
    out.w = columns;
    out.h = rows;
    out.layout = sampledLayout();
    switch (layout_) {
    case InputLayout::EqualArea:
    case InputLayout::Equirectangular: return readShaped(columns, rows, out.pixels, error);
    case InputLayout::Mercator: {
        // Read at the width wanted and the file's shape, then bend the rows into plate carree.
        const int src_rows = std::max(1, static_cast<int>(std::lround(static_cast<double>(h) * columns / w)));
        std::vector<std::uint32_t> src;
        if (!readShaped(columns, src_rows, src, error)) return false;
        out.pixels.assign(static_cast<size_t>(columns) * rows, 0);
        const MapView view{src.data(), columns, src_rows, static_cast<size_t>(columns)};
        convertMapRows(view, mercatorLayout(), equirectangularLayout(), rows, &mercator_.caps_colour, out.pixels.data(),
                       static_cast<size_t>(columns));
        return true;
    }
    case InputLayout::Proj: return readWarped(columns, rows, out.pixels, error);
    case InputLayout::Auto: break;
    }
    error = "no layout decided";
    return false;
}

struct MapFile::State {
    std::unique_ptr<MapSource> source;
};

MapFile::MapFile() : s(new State) {}
MapFile::~MapFile() = default;

bool MapFile::open(const std::string& path, const InputProjection& given, std::string& error)
{
    s->source.reset();
    MapFormat format = MapFormat::Unknown;
    const bool whole = decodedWhole(path, format);
    if (given.layout != InputLayout::Proj && whole) {
        s->source = std::make_unique<DecodedMapSource>();
    } else {
        const GdalModule* gdal = gdalModule(error);
        if (gdal == nullptr) {
            const std::string what = std::string(mapFormatName(format)) + " maps" +
                                     (given.layout == InputLayout::Proj ? " in another projection" : "");
            error = what + " are read through GDAL, which could not be loaded: " + error;
            return false;
        }
        s->source.reset(gdal->newMapSource());
    }
    if (s->source->open(path, given, error)) return true;
    s->source.reset();
    return false;
}

namespace {
const MercatorLayout kNoMercator;
}

int MapFile::width() const { return s->source ? s->source->width() : 0; }
int MapFile::height() const { return s->source ? s->source->height() : 0; }
InputLayout MapFile::layout() const { return s->source ? s->source->layout() : InputLayout::EqualArea; }
InputLayout MapFile::sampledLayout() const { return s->source ? s->source->sampledLayout() : InputLayout::EqualArea; }
const MercatorLayout& MapFile::mercator() const { return s->source ? s->source->mercator() : kNoMercator; }
int MapFile::fullColumns() const { return width(); }
int MapFile::rowsFor(int columns) const { return s->source ? s->source->rowsFor(columns) : 1; }
int MapFile::maxColumns() const { return s->source ? s->source->maxColumns() : 1; }
std::string MapFile::describe(int columns) const { return s->source ? s->source->describe(columns) : std::string(); }

bool MapFile::read(int columns, MapRaster& out, std::string& error)
{
    if (s->source == nullptr) {
        error = "no map is open";
        return false;
    }
    return s->source->read(columns, out, error);
}

SDL_Surface* borrowedSurface(MapRaster& r)
{
    if (r.w <= 0 || r.h <= 0 || r.w > MAX_IMAGE_SIDE || r.h > MAX_IMAGE_SIDE) return nullptr;
    return SDL_CreateRGBSurfaceFrom(r.pixels.data(), r.w, r.h, 32, r.w * 4, ENGINE_RMASK, ENGINE_GMASK, ENGINE_BMASK, 0);
}

bool writeEqualAreaGeoTiff(const MapRaster& r, const std::string& path, std::string& error)
{
    const GdalModule* gdal = gdalModule(error);
    if (gdal == nullptr) {
        error = saveFailure(path, "a GeoTIFF is written through GDAL, which could not be loaded: " + error);
        return false;
    }
    return gdal->writeEqualAreaGeoTiff(&r, &path, &error);
}

bool cutDrawingDxf(const std::vector<CutDrawingLine>& lines, std::string& bytes, std::string& error)
{
    const GdalModule* gdal = gdalModule(error);
    if (gdal == nullptr) {
        error = "a DXF is written through GDAL, which could not be loaded: " + error;
        return false;
    }
    return gdal->cutDrawingDxf(&lines, &bytes, &error);
}
