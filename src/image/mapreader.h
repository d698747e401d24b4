// The one map reader: a map file or buffer, recognised by its first bytes, checked against size limits before
// any pixel is decoded, decoded by GDAL's drivers into the engine's 32-bit pixel format.
//
// Accepted: BMP, PNG, JPEG, GIF, TIFF, WebP, XPM, binary PNM (PGM/PPM) and TGA, recognised by content whatever
// the file's name. Formats known but not decoded safely (PCX, IFF/LBM, XCF, XV thumbnails, ASCII PNM) are
// refused with their name. Transparent pixels are composited over white (the paper) here, once, so every
// fill sees the same opaque map. Safe to call from any thread; no console output (warnings are returned).
#pragma once

#include <SDL/SDL.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "surface.h"

// The largest side, in pixels, of any image the engine makes or accepts: SDL 1.2 keeps rectangle
// positions in 16 bits and the row pitch of a 32-bit image in 16 bits (4 bytes x 16383).
constexpr int MAX_IMAGE_SIDE = 16383;
// The most a decoded map may take (32 bits a pixel), and the largest map file read.
constexpr std::uint64_t MAP_DECODED_BUDGET = 1ull << 30;
constexpr std::uint64_t MAP_FILE_BUDGET = 1ull << 30;

struct MapLimits {
    int max_side = MAX_IMAGE_SIDE;
    std::uint64_t max_decoded_bytes = MAP_DECODED_BUDGET;
    std::uint64_t max_file_bytes = MAP_FILE_BUDGET;
};

enum class MapFormat { Unknown, Bmp, Png, Jpeg, Gif, Tiff, Webp, Xpm, Pnm, Tga, Pcx, Lbm, Xcf, Xv, PnmAscii };

// The format the first bytes of a file show (Unknown when none), and its name ("PNG").
MapFormat sniffMapFormat(const unsigned char* head, std::size_t size);
const char* mapFormatName(MapFormat format);

struct MapReadResult {
    SurfacePtr surface;                  // in the engine's format; null on failure
    MapFormat format = MapFormat::Unknown;
    std::string error;                   // why there is no surface (a phrase, no file name)
    std::vector<std::string> warnings;   // damage the decoder recovered from, one line each
};

// The lines a front end says for a failed read and for each warning of a read of the file `name`.
std::string mapLoadFailureLine(const std::string& name, const std::string& error);
std::string mapWarningLine(const std::string& name, const std::string& warning);

// Reads a map file. Anything but a regular file (a folder, a FIFO, a device) is refused at once, without
// blocking on it.
MapReadResult readMapFile(const std::string& path, const MapLimits& limits = MapLimits());
// The same for a file's bytes already in memory (borrowed for the call).
MapReadResult readMapMemory(const unsigned char* data, std::size_t size, const MapLimits& limits = MapLimits());

// The largest side a map file may have when it is read in parts (MapDataset), at a size its reader chooses.
constexpr int MAP_SOURCE_MAX_SIDE = 1 << 20;

// While one lives, GDAL's and PROJ's messages on this thread are kept instead of printed.
class GdalMessages {
public:
    GdalMessages();
    ~GdalMessages();
    GdalMessages(const GdalMessages&) = delete;
    GdalMessages& operator=(const GdalMessages&) = delete;
    // The first failure said since, or empty.
    std::string failure() const;
    std::vector<std::string> warnings() const;

private:
    struct Log;
    Log* log;
};

// A map file opened for decoding in parts, for maps read at a size of the caller's choosing and with their
// coordinate system: the checks of readMapFile before GDAL sees the file (a regular file, its format by its
// first bytes, only that format's driver, no side files), its header's size within MAP_SOURCE_MAX_SIDE; no
// pixel is decoded until decode(). One thread at a time.
class MapDataset {
public:
    MapDataset() = default;
    ~MapDataset();
    MapDataset(const MapDataset&) = delete;
    MapDataset& operator=(const MapDataset&) = delete;

    bool open(const std::string& path, std::string& error);
    void* handle() const { return ds; }   // the GDALDatasetH, owned here; null until open succeeds
    MapFormat format() const { return fmt; }

private:
    void* ds = nullptr;
    MapFormat fmt = MapFormat::Unknown;
};

// Decodes a GDAL dataset (a MapDataset's, or one GDAL made from it) at out_w x out_h into rows of `stride`
// words (0x00RRGGBB) from dst: at its own size pixel for pixel; smaller, each pixel the average of the
// source under it, from the file's overviews where it has them. Colours, palettes, grey, 16-bit samples and
// alpha over white as readMapFile. False with the reason (a phrase); warnings get what the decoder recovered from.
bool decodeMapDataset(void* dataset, int out_w, int out_h, std::uint32_t* dst, std::size_t stride, std::string& error,
                      std::vector<std::string>& warnings);

