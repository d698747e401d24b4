// A face of a solid in a raster: the one description of where a face's picture sits, for the fills, the
// preview, the globe's files and the page.
#pragma once

#include <SDL/SDL.h>

// In pixels; a raster pixel (c, r) covers [c, c+1) x [r, r+1). The face is drawn upright (its face frame's
// y up the raster): face-frame corner 0 at (origin_x, origin_y), corner 1 at (origin_x + edge, origin_y),
// the other corners above the base; then turned by turn_deg about corner 0, clockwise on the raster. The
// engine's face images: origin (0, H), edge W, for a W x H image. The raster is borrowed unless its maker
// says otherwise.
struct FaceRaster {
    SDL_Surface* raster = nullptr;
    double origin_x = 0.0;
    double origin_y = 0.0;
    double edge = 0.0;
    double bleed = 0.0;        // the picture also runs this far beyond each edge; 0: inside only
    double turn_deg = 0.0;     // a net's faces pointing down are turned by +-60
    double box_height = 0.0;   // > 0: a fill paints only within the upright face's box, edge wide and this
                               // high above the base (turned with the face), as a face image of that size holds it
    double height = 0.0;       // the face's height above its base, as the raster holds it (0: not said)
};

// One of the engine's W x H face images (sfc_trig_array) as a face raster.
FaceRaster faceRasterOfEngine(SDL_Surface* face);

// The same place and turn in another raster.
inline FaceRaster withRaster(FaceRaster where, SDL_Surface* raster)
{
    where.raster = raster;
    return where;
}
