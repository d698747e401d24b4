// Tiny face images for the globe's tests: a colour per face and per region (centre, each corner, the rest).
#pragma once

#include <SDL/SDL.h>

#include <cmath>
#include <cstdint>

#include "preview.h"
#include "testutil.h"

namespace globefaces {

inline const double SQRT3 = std::sqrt(3.0);
inline const std::uint32_t BACKGROUND = 0x00E8E8E8;   // PreviewView's default
inline const std::uint32_t OUTSIDE = 0x00FF00FF;      // face rasters outside their triangle: never to be seen

// The latitude of a side face's outward normal, 19.47 degrees: a view from there at the face's centre
// longitude looks straight onto it.
inline const double FACE_PITCH = std::asin(1.0 / 3.0) * 180 / 3.141592653589793;

enum Region { CENTRE, CORNER0, CORNER1, APEX, BODY, REGIONS };

// A colour per face and region, all far apart.
inline std::uint32_t colourOf(unsigned int face, int region)
{
    static const std::uint32_t table[4][REGIONS] = {
        {0x00C00000, 0x00002000, 0x00000090, 0x00E0E000, 0x00602020},
        {0x0000C000, 0x00400040, 0x0000E0E0, 0x00804000, 0x00206020},
        {0x000000C0, 0x00E08000, 0x008070A0, 0x00004080, 0x00202060},
        {0x00FFFFFF, 0x00A00060, 0x00006000, 0x00A0A0FF, 0x00000000},
    };
    return table[face][region];
}

// A face raster as the engine paints one: pixel (c, r) shows the reference point
// ((c + 0.5 - ox) / edge, (oy - r - 0.5) / edge), base along row oy, apex up.
inline SDL_Surface* makeFace(unsigned int face, int edge, double ox, double oy, int w, int h)
{
    return testutil::makeImage(w, h, [=](int c, int r) {
        const double x = (c + 0.5 - ox) / edge, y = (oy - r - 0.5) / edge;
        if (y < 0 || x < y / SQRT3 || x > 1 - y / SQRT3) return OUTSIDE;
        const double corner[4][2] = {{0.5, SQRT3 / 6}, {0, 0}, {1, 0}, {0.5, SQRT3 / 2}};
        if (std::hypot(x - corner[0][0], y - corner[0][1]) < 0.15) return colourOf(face, CENTRE);
        for (int k = 1; k < 4; ++k)
            if (std::hypot(x - corner[k][0], y - corner[k][1]) < 0.45) return colourOf(face, k);
        return colourOf(face, BODY);
    });
}

// Four face images with the triangle at (ox, oy) of edge `edge` in w x h rasters.
struct Faces {
    Faces(int edge, double ox, double oy, int w, int h)
    {
        for (unsigned int f = 0; f < 4; ++f) {
            surface[f] = makeFace(f, edge, ox, oy, w, h);
            face[f] = FaceRaster{surface[f], ox, oy, double(edge)};
        }
    }
    ~Faces()
    {
        for (auto* s : surface) SDL_FreeSurface(s);
    }
    SDL_Surface* surface[4] = {};
    FaceRaster face[4];
};

}  // namespace globefaces
