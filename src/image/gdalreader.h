// GDAL's side of the map reader, in the module that holds every call into GDAL (gdalmodule.h): the formats
// the reader leaves to GDAL's drivers, maps opened for decoding in parts, GDAL's messages kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mapreader.h"

// A file's bytes of format f (sniffed and within limits by the caller) decoded by GDAL's driver for f
// into result, as readMapMemory says.
void gdalReadMap(const unsigned char* data, std::size_t size, MapFormat f, const MapLimits& limits, MapReadResult& result);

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
