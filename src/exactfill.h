// The exact face fill: every face pixel carried through the projection chain and sampled bilinearly from the map.
//
// Rasters are 32-bit surfaces in the engine's packing (0x00RRGGBB). A face is drawn upright as in the
// engine: base along the bottom, apex up, reference corner (0, 0) at the left end of the base.
#pragma once

#include <SDL/SDL.h>

#include <atomic>
#include <functional>

#include "matrix.h"

// How the map's rows relate to latitude.
enum class MapLayout {
    EqualArea,         // rows linear in sine of latitude, the engine's own layout
    Equirectangular,   // rows linear in latitude (plate carree)
};

// Where a face sits in a raster, in pixels. Pixel (c, r) covers [c, c+1) x [r, r+1).
struct FacePlacement {
    double origin_x = 0.0;   // x of reference corner (0, 0), the left end of the base
    double origin_y = 0.0;   // y of the base line
    double edge = 0.0;       // edge length
    double bleed = 0.0;      // also paint this far beyond each edge, by the same projection; 0: inside only
};

struct ExactFillOptions {
    int supersample = 1;                  // N x N samples per pixel, 1..8
    Matrix orientation = identity3();     // turns the globe: applied to each face point before it is mapped
    MapLayout layout = MapLayout::EqualArea;
    unsigned int threads = 0;             // 0: one per core

    static Matrix identity3();
};

// Fills face face_index (0..3) into raster: pixels inside the triangle (grown by placement.bleed) get the
// map colour; all others are left as they are. stop, read between rows, ends the fill early.
// percent gets rising whole percentages (0..99) of the rows done. False only for unusable arguments.
bool exactFillFace(SDL_Surface* map, MapLayout layout, unsigned int face_index, SDL_Surface* raster,
                   const FacePlacement& placement, const ExactFillOptions& options,
                   const std::atomic<bool>* stop = nullptr, const std::function<void(int)>& percent = {});

// Globe orientations. orientationCentre puts the place (lon, lat), in degrees, at the centre of face 0.
// orientationYawPitchRoll turns the globe by yaw about the polar axis, then pitch and roll, in degrees.
Matrix orientationCentre(double lon_deg, double lat_deg);
Matrix orientationYawPitchRoll(double yaw_deg, double pitch_deg, double roll_deg);
