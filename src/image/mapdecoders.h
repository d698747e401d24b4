// The map reader's own decoders for the common formats, PNG (libspng) and JPEG (libjpeg-turbo), and the
// pieces they share with the reader. Internal to the image layer.
//
// Each decodes a whole file already in memory into a new engine-format surface, with the reader's checks:
// the header's size against the limits before any pixel is decoded, damage refused, alpha over white.
// Thread-safe: no state outside the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "mapreader.h"

// Why a picture of w x h pixels in format f, in a file of file_bytes (0: not known), is beyond the limits,
// or empty when it is within them.
std::string mapSizeProblem(MapFormat f, std::int64_t w, std::int64_t h, const MapLimits& limits, std::uint64_t file_bytes = 0);

// Alpha compositing over white paper: c a + 255 (1 - a), rounded, for 8-bit c and a.
inline std::uint32_t overWhite(std::uint32_t c, std::uint32_t a) { return (c * a + 255u * (255u - a) + 127u) / 255u; }

// A PNG decoded into result (the surface, or the error; warnings for recovered damage).
void decodePngMap(const unsigned char* data, std::size_t size, const MapLimits& limits, MapReadResult& result);

// A JPEG decoded the same way. False, with result untouched, for the JPEGs left to the general decoder
// (CMYK and YCCK colours, 12-bit samples).
bool decodeJpegMap(const unsigned char* data, std::size_t size, const MapLimits& limits, MapReadResult& result);

// The name of GDAL's driver for a format it decodes safely, or null.
const char* gdalDriverName(MapFormat f);

// The checks before a map file is opened for reading in parts: a regular file (refused at once, without
// blocking, otherwise), its format by its first bytes and decoded safely, the header's size within limits,
// the file not shorter than its header says. False with the reason (a phrase).
bool probeMapFile(const std::string& path, const MapLimits& limits, MapFormat& format, std::string& error);
// The same checks on an open descriptor (read from its start with pread), with the file's size.
bool probeMapDescriptor(int fd, const MapLimits& limits, MapFormat& format, std::uint64_t& size, std::string& error);

// The picture size a header states in its first bytes (PNG, GIF, BMP, TGA, WebP, JPEG's first frame);
// false when these bytes do not say.
bool mapStatedSize(MapFormat f, const unsigned char* head, std::size_t size, std::int64_t& w, std::int64_t& h);
