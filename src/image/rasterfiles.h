// Image encoders: the net and maps as BMP or PNG files, and pictures as JPEG bytes for pages.
//
// Images are read in the engine's format (surface.h); any other is converted to it first, at the cost of a
// copy. Rows are encoded straight from the image, a few at a time: no second image of the whole size.
// Files go through AtomicFile; failures are a false result with "Failed to save \"NAME\" : WHY".
// Safe on any thread for an image no other thread writes.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

// Pixels per inch as pixels per metre, the unit in which BMP and PNG files record their size.
std::uint32_t pixelsPerMetre(double dpi);

// A Windows BMP byte for byte as SDL 1.2's writer makes it from a 32-bit image: 14-byte file header,
// 40-byte information header, 24 bits per pixel in blue, green, red order, rows bottom-up, each padded
// with zero bytes to a multiple of 4. dpi above 0 is recorded in the header's resolution fields, so that
// it prints at that size (SDL leaves them 0).
bool writeBmp(SDL_Surface* image, const std::string& path, std::string& error, double dpi = 0.0);

// An 8-bit RGB PNG, deflated at level 1 with run-length matches, the Sub filter on every row, in bands of
// rows on all cores (one zlib stream); dpi above 0 is recorded as its pixels per metre (a pHYs chunk).
// Threads: starts its own and joins them before it returns.
bool writePng(SDL_Surface* image, const std::string& path, std::string& error, double dpi = 0.0);
// The same PNG into memory (appended to out), for formats that embed one; false with the reason in error.
bool encodePng(SDL_Surface* image, std::vector<unsigned char>& out, std::string& error);
// The same rows as one zlib stream, without the PNG around them: each row the Sub filter's byte (1), then
// red, green, blue. It is what a PNG's IDAT chunks hold, and a PDF image's FlateDecode stream with the PNG
// predictors (/Predictor 15 /Colors 3 /Columns width). Into *out (cleared first); false with the reason.
bool deflatePngRows(SDL_Surface* image, std::vector<unsigned char>* out, std::string& error);
// Those rows (any of the PNG filters) back into a new w x h image in the engine's format, owned by the
// caller; null when the stream is damaged, holds other than w x h pixels, or there is no memory.
SDL_Surface* inflatePngRows(const std::vector<unsigned char>& stream, int w, int h);
// Bytes made elsewhere written to path through the writer policy.
bool writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error);

// Baseline JPEG bytes (colour subsampled 2 x 2) of an image at quality 1..100, into *out (cleared first);
// false with the reason in error when the image cannot be encoded.
bool encodeJpeg(SDL_Surface* image, int quality, std::vector<unsigned char>* out, std::string& error);
