// The folded-globe preview: the assembled solid drawn from its face images, seen from a direction.
//
// The view is orthographic. The centroid of the solid sits at the image centre and its circumscribed
// sphere spans PREVIEW_FILL of the shorter image side. The viewer looks from
// longitude yaw and latitude pitch (degrees, the map's own longitudes: yaw -60, pitch asin(1/3) looks
// straight onto face 0) with north up the image; the solid is shown as the folded paper shows it, picture
// side out. Images are 32-bit surfaces in the engine's packing (0x00RRGGBB; an alpha mask is allowed and
// written opaque), borrowed for the call; the work is split by rows over all cores. Face pixels are
// taken as they are (nearest), or, where a face raster is finer than the output, as the mean of up to
// 3 x 3 of them per output pixel; the cost follows the output size, not the faces'.
#pragma once

#include <SDL/SDL.h>

#include <cstdint>

#include <vector>

#include "faceraster.h"
#include "solid.h"

// A solid in the projection chain's frame as it is drawn: corner i of face f is where the solid places
// face-frame corner i in space (the tetrahedron: cnv2face(f, .) of reference corner (0, 0), (1, 0),
// (1/2, sqrt(3)/2)), otherwise its vertex. The chain's longitudes run clockwise seen from the north, so the
// folded paper, picture side out, is this solid's mirror image.
struct SolidPoint {
    double x, y, z;
};
std::vector<std::vector<SolidPoint>> solidCorners(const Solid& solid);
SolidPoint solidCentroid(const Solid& solid);
void solidCorners(SolidPoint corner[4][3]);   // the tetrahedron's
SolidPoint solidCentroid();

constexpr double PREVIEW_FILL = 0.9;   // the circumscribed sphere's share of the shorter image side

struct PreviewView {
    double yaw_deg = -20.0;                  // longitude the viewer looks from
    double pitch_deg = 25.0;                 // latitude the viewer looks from, -90 .. 90
    std::uint32_t background = 0x00E8E8E8;   // 0xRRGGBB behind the solid
    bool shading = true;                     // faces lit from the viewer's upper left; false: flat colours
    bool fold_lines = true;                  // a thin dark line along every edge of the solid
    // true: the solid's outline as seen from here spans PREVIEW_FILL of the image's width or height,
    // whichever it meets first, centred on the outline's box (as large as the image allows this view);
    // false: the circumscribed sphere spans PREVIEW_FILL of the shorter side, the same size from every side.
    bool fit_outline = false;
};

// Whether the faces can be drawn: one per face of the solid, each raster present, 32 bits in the engine
// packing, a positive edge and a finite origin. The forms with four faces are the tetrahedron's.
bool previewFacesUsable(const Solid& solid, const std::vector<FaceRaster>& faces);
bool previewFacesUsable(const FaceRaster faces[4]);

// Draws the solid into out (any size, engine packing): every pixel is written. False, with out untouched,
// when out or a face raster is missing or not in the engine packing, an edge is not positive, or the
// view's angles are not finite. threads: how many draw its rows (0: one per CPU this process may use; 1:
// only the caller's).
bool renderPreview(const Solid& solid, const std::vector<FaceRaster>& faces, const PreviewView& view, SDL_Surface* out,
                   unsigned int threads = 0);
bool renderPreview(const FaceRaster faces[4], const PreviewView& view, SDL_Surface* out, unsigned int threads = 0);
// The same into a new w x h image the caller owns (SDL_FreeSurface); null on a failure or a size
// outside 1 .. 16383.
SDL_Surface* makePreview(const Solid& solid, const std::vector<FaceRaster>& faces, const PreviewView& view, int w, int h,
                         unsigned int threads = 0);
SDL_Surface* makePreview(const FaceRaster faces[4], const PreviewView& view, int w, int h, unsigned int threads = 0);
