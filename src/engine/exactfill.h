// The exact face fill: every face pixel carried through the projection chain and sampled bilinearly from the map.
//
// Rasters are 32-bit surfaces in the engine's packing (0x00RRGGBB; an alpha mask 0xFF000000 is allowed and
// written opaque). A face is drawn upright as in the engine: base along the bottom, apex up, reference
// corner (0, 0) at the left end of the base; its placement may turn it (a net's faces pointing down). Maps
// must be in the same packing (toEnginePixels converts one, once, before the fills that read it); they are
// read only.
#pragma once

#include <SDL/SDL.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "faceraster.h"
#include "faceprojection.h"
#include "maplayout.h"
#include "mapraster.h"
#include "matrix.h"
#include "projtool.h"

// Face pixels a face image is painted beyond each face edge, as the block fill's cells reach over them: an
// edge drawn exactly would leave white dots along the folds where a net's lattice rounds, or a model's
// texture is filtered.
constexpr double EXACT_FACE_BLEED = 1.5;

// The supersampling the fill takes: N x N samples per pixel, N in this range.
constexpr int SUPERSAMPLE_MIN = 1, SUPERSAMPLE_MAX = 8;

struct ExactFillOptions {
    int supersample = 1;                  // N x N samples per pixel, SUPERSAMPLE_MIN..SUPERSAMPLE_MAX
    bool white_outside = true;            // supersampling: samples outside count as white (smooth cut edges);
                                          // false: an edge pixel takes the mean of its inside samples only
    Matrix orientation = identity3();     // turns the globe: applied to each face point before it is mapped
    ProjectionCentre centre = ProjectionCentre::BaseThird;   // where gnomonic faces are seen from
    const Solid* solid = nullptr;                 // whose faces are filled; null: the tetrahedron
    const FaceProjection* projection = nullptr;   // how a face shows the sphere; null: gnomonic from centre
    MapLayout layout = MapLayout::EqualArea;   // how the map is laid out
    unsigned int threads = 0;             // 0: one per CPU this process may use (allowedThreads)

    static Matrix identity3();
    const Solid& solidOrDefault() const { return solid != nullptr ? *solid : tetrahedron(); }
    const FaceProjection& projectionOrDefault() const { return projection != nullptr ? *projection : gnomonic(centre); }
};

// Fills face face_index of the options' solid into raster (placement.raster is not read): pixels inside
// the face polygon (grown by placement.bleed) get the map colour; all others are left as they are. With
// supersampling a pixel gets the mean of its samples, those outside the face counting as white (see white_outside). stop, read between rows, ends the fill early.
// percent gets rising whole percentages (1..99) of the rows done, always on the calling thread, ending
// with 99 once every row is filled (the caller says 100 when its whole job is done).
// False, with the raster untouched and the reason in *error (when given), only for unusable arguments (no
// map or raster, a map or raster not in the engine's packing, face_index not a face of the solid, edge not
// positive, supersample outside 1..8, orientation not 3 x 3, a projection that does not support the solid)
// or a surface SDL cannot lock. An exception thrown by percent ends the fill and reaches the caller once every fill thread has ended; the rows done stay.
bool exactFillFace(SDL_Surface* map, MapLayout layout, unsigned int face_index, SDL_Surface* raster,
                   const FaceRaster& placement, const ExactFillOptions& options,
                   const std::atomic<bool>* stop = nullptr, const std::function<void(int)>& percent = {},
                   std::string* error = nullptr);

// One face of a fill of several: which face, into which raster (not owned), where in it, and the part of
// the raster it may paint (a net's face keeps to its own box there); an empty area is the whole raster.
struct FaceFillJob {
    unsigned int face_index = 0;
    FaceRaster face;                 // its raster (not owned) and the face's place and turn there
    SDL_Rect area = {0, 0, 0, 0};
};

// exactFillFace for several faces with one read of the map and one rising percentage for them all; faces
// in different rasters are filled together. Faces that share a raster are filled in job order, so where
// they overlap the later one wins. False, with every raster untouched and the reason in *error, if any
// job is unusable (the reason names the job by its index).
bool exactFillFaces(SDL_Surface* map, MapLayout layout, const std::vector<FaceFillJob>& jobs,
                    const ExactFillOptions& options, const std::atomic<bool>* stop = nullptr,
                    const std::function<void(int)>& percent = {}, std::string* error = nullptr);
// The same from map pixels that are no SDL surface (a map of any width); also false for an empty view
// or one of more than 2^31 words.
bool exactFillFaces(const MapView& map, MapLayout layout, const std::vector<FaceFillJob>& jobs,
                    const ExactFillOptions& options, const std::atomic<bool>* stop = nullptr,
                    const std::function<void(int)>& percent = {}, std::string* error = nullptr);

// The fill's layout of a map raster.
MapLayout fillLayoutOf(InputLayout layout);

// Globe orientations, rotation matrices for ExactFillOptions::orientation.
// orientationCentre puts the place (lon, lat), in degrees, at the centre of face 0 as seen from centre,
// north kept up the face.
// orientationYawPitchRoll: every face point first has yaw added to its longitude (about the polar axis),
// is then tilted by pitch about the axis through longitude +-90 (longitude 0 on the equator rises to
// latitude pitch), then turned by roll about the axis through longitude 0, latitude 0; all in degrees.
Matrix orientationCentre(double lon_deg, double lat_deg, ProjectionCentre centre = ProjectionCentre::BaseThird);
// The same for face 0 of any solid, as that projection shows it.
Matrix orientationCentre(double lon_deg, double lat_deg, const Solid& solid, const FaceProjection& projection);
Matrix orientationYawPitchRoll(double yaw_deg, double pitch_deg, double roll_deg);
