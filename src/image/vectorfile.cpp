// Vector files through GDAL's module, and a map file's own credit (PNG text chunks read here, GeoTIFF tags through GDAL).
#include "vectorfile.h"

#include <cstdio>
#include <cstring>

#include "atomicfile.h"
#include "gdalmodule.h"

const char* const VECTOR_DRIVERS[] = {"GeoJSON", "TopoJSON", "ESRI Shapefile", "GPKG", "KML", nullptr};

namespace {

// The NASA sample and the credit its Debian package (xplanet-images) states for it.
constexpr const char* NASA_SAMPLE = "/usr/share/xplanet/images/earth.jpg";
constexpr const char* NASA_SAMPLE_CREDIT = "NASA Visible Earth, visibleearth.nasa.gov";

// The first PNG tEXt chunk among the keywords, in their order of preference; "" for none.
std::string pngText(std::FILE* f)
{
    static const char* const keys[] = {"Copyright", "Source", "Author"};
    std::string found[3];
    unsigned char head[8];
    if (std::fread(head, 1, 8, f) != 8 || std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) != 0) return "";
    for (int chunks = 0; chunks < 10000; ++chunks) {
        unsigned char h[8];
        if (std::fread(h, 1, 8, f) != 8) break;
        const unsigned long len = (static_cast<unsigned long>(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3];
        const std::string type(reinterpret_cast<char*>(h + 4), 4);
        if (type == "IDAT" || type == "IEND" || len > (1u << 20)) break;   // text after the pixels is not looked for
        std::string body(len, '\0');
        if (std::fread(&body[0], 1, len, f) != len || std::fseek(f, 4, SEEK_CUR) != 0) break;
        if (type != "tEXt") continue;
        const std::size_t nul = body.find('\0');
        if (nul == std::string::npos) continue;
        for (int k = 0; k < 3; ++k)
            if (body.compare(0, nul, keys[k]) == 0 && found[k].empty()) found[k] = body.substr(nul + 1);
    }
    for (const std::string& s : found)
        if (!s.empty()) return s;
    return "";
}

}  // namespace

bool readVectorLines(const std::string& path, const std::string& where, VectorLines& out, std::string& error)
{
    const GdalModule* gdal = gdalModule(error);
    if (gdal == nullptr) {
        error = "vector files are read through GDAL, which could not be loaded: " + error;
        return false;
    }
    return gdal->readVectorLines(&path, &where, &out, &error);
}

std::string mapSourceCredit(const std::string& path)
{
    if (sameFile(path, NASA_SAMPLE)) return NASA_SAMPLE_CREDIT;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "";
    unsigned char magic[4] = {0, 0, 0, 0};
    const bool got = std::fread(magic, 1, 4, f) == 4;
    std::rewind(f);
    std::string credit;
    if (got && magic[0] == 0x89 && magic[1] == 'P') credit = pngText(f);
    std::fclose(f);
    const bool tiff = got && ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42) ||
                              (magic[0] == 'M' && magic[1] == 'M' && magic[3] == 42));
    if (tiff) {
        std::string unused;
        const GdalModule* gdal = gdalModule(unused);
        if (gdal != nullptr) credit = gdal->mapCredit(&path);
    }
    // One line on the page: no line breaks from the file.
    for (char& c : credit)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return credit.size() > 200 ? credit.substr(0, 200) : credit;
}
