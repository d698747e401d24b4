// Print output: the net laid out on paper at true size (PDF, SVG, a cut-line SVG), PNG writing, and the resolution report.
//
// Page coordinates are millimetres from the page's top-left corner, y downwards. Rasters handed in are
// 32-bit SDL surfaces in the engine's packing (0x00RRGGBB), borrowed for the call. Every writer goes
// through AtomicFile (a temporary beside the target, renamed at the end): a false result (reason in
// *error) leaves no new file and an existing one untouched.
#pragma once

#include <SDL/SDL.h>

#include <string>
#include <vector>

#include "exactfill.h"
#include "matrix.h"

struct PaperSize {
    const char* name;     // "a4", "a3", "letter", "legal"
    double width_mm;      // portrait
    double height_mm;
};

// The paper of that name, or null.
const PaperSize* findPaper(const std::string& name);
std::vector<std::string> paperNames();

constexpr double PRINT_MARGIN_MM = 10.0;        // kept clear on every side of the page
constexpr double PRINT_SCALE_BAND_MM = 8.0;     // above the bottom margin, for the scale check
constexpr double PRINT_MIN_EDGE_MM = 10.0;

// Where the net sits on the page. The net: faces 0 and 2 point down, 1 and 3 up, in a strip whose top
// line runs from face 0's top-left corner (origin) to the right; tabs on face 0's top and left edges and
// face 1's bottom edge.
struct PageLayout {
    const PaperSize* paper = nullptr;
    bool landscape = false;
    double page_w_mm = 0.0, page_h_mm = 0.0;   // as oriented
    double edge_mm = 0.0;                      // face edge
    double tab_mm = 0.0;                       // tab height, a tenth of the edge as on screen
    double bleed_mm = 0.0;                     // picture beyond the outer cut edges
    double origin_x_mm = 0.0, origin_y_mm = 0.0;
};

// Lays the net out on the paper: edge_mm 0 takes the largest edge that fits (rounded down to 0.1 mm) in the
// better orientation; otherwise that edge in the orientation with more room. False, with the reason, when
// it does not fit or an argument is out of range.
bool layoutPage(const PaperSize& paper, double edge_mm, double bleed_mm, PageLayout& out, std::string& error);

struct PointMM {
    double x, y;
};

// Face f's corners on the page: [0] and [1] the ends of its base (the images of reference corners (0, 0)
// and (1, 0)), [2] its apex.
void faceCorners(const PageLayout& layout, unsigned int face, PointMM corners[3]);
// The outline of the net (faces and tabs), a closed polygon, the cut line.
std::vector<PointMM> netOutline(const PageLayout& layout);
// The six fold lines: the three inner edges of the strip, then the three tab bases.
std::vector<std::pair<PointMM, PointMM>> foldLines(const PageLayout& layout);

// A face as an upright triangle in a raster, in pixels: the base from (origin_x, origin_y) to
// (origin_x + edge, origin_y), the apex height above its middle; picture painted bleed beyond each edge.
struct FaceImage {
    SDL_Surface* raster = nullptr;
    double origin_x = 0.0, origin_y = 0.0;
    double edge = 0.0, height = 0.0;
    double bleed = 0.0;
};

// White rasters for the four faces of the layout at dpi, each face upright with room around it for all
// that the page shows past its edges (the bleed, and a hair under the fold lines), placement filled in.
// The caller releases them with freeFaceRasters. False (nothing held) when a raster cannot be made.
bool makeFaceRasters(const PageLayout& layout, double dpi, FaceImage faces[4]);
void freeFaceRasters(FaceImage faces[4]);

enum class PrintFormat { Pdf, Svg };

// The page: the four faces (each clipped to its triangle, running on by the layout's bleed past the outer
// cut edges where its raster has the picture there), solid cut lines, dashed fold lines, a letter on
// both edges of each glued pair, and the scale check in the bottom-left corner. With cut_path, the
// cut-line SVG too (writeCutFile): both files are replaced or neither; cut_path must not be the page's file.
bool writePrint(const std::string& path, PrintFormat format, const PageLayout& layout, const FaceImage faces[4],
                std::string& error, const std::string& cut_path = "");
// An SVG of the same page holding only the cut lines, for cutting machines.
bool writeCutFile(const std::string& path, const PageLayout& layout, std::string& error);
// The image as a PNG (RGB, 8 bits per channel).
bool writePng(SDL_Surface* image, const std::string& path, std::string& error);
// The same PNG into memory (appended to out), for formats that embed one; false with the reason in *error.
bool encodePng(SDL_Surface* image, std::vector<unsigned char>& out, std::string& error);
// Bytes written to path as every writer here writes: through a temporary file beside it, renamed at the end.
bool writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error);

// Map pixels per printed millimetre at a face's centre and its three corners, along the direction in
// which the map is coarser there (a map's pixels are not square on the sphere, nor is the projection).
struct FaceResolution {
    double centre = 0.0;
    double corner_min = 0.0, corner_max = 0.0;
};
struct ResolutionReport {
    FaceResolution face[4];
    double print_px_per_mm = 0.0;   // the dpi in pixels per millimetre
    double centre_min = 0.0;        // the lowest of the four centres
    bool too_coarse = false;        // the map has fewer pixels than the print even at some face centre
};
// orientation: the globe turn of the exact fill (applied to a face point before it is mapped), or null.
ResolutionReport resolutionReport(int map_w, int map_h, MapLayout map_layout, const Matrix* orientation,
                                  double edge_mm, double dpi);
// How much finer than the print a map is read at the face centres (the report's measure of enough): twice,
// so that bilinear look-ups between map pixels still carry the print's detail there.
constexpr double MAP_READ_MARGIN = 2.0;
// The columns to read a map of full_columns at (its report made at that size): fewer when the map is finer
// than the print needs by more than MAP_READ_MARGIN at every face centre, else full_columns. Towards a
// face's corners the projection stretches the map several times over; matching the print there would need
// a map as many times finer, and is left to maps that are that fine when read.
int mapReadColumns(const ResolutionReport& report, int full_columns);
// The report as printed by the command-line tool: a few lines, ending with a warning line when too coarse.
std::string formatResolutionReport(const ResolutionReport& report, int map_w, int map_h);
