// Renders the NASA sample map as the folded globe: a preview PNG, a turntable GIF and a .glb model.
//
// Usage: preview_sample OUT_DIR [SZ] [SIDE] [YAW PITCH]; writes OUT_DIR/preview.png, preview.gif, globe.glb. The map is
// the plate carree earth.jpg of the Debian package xplanet-images, filled exactly at face size SZ (300).
#include <SDL/SDL_image.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "globefiles.h"
#include "velmora.h"

namespace {

const char* const kNasa = "/usr/share/xplanet/images/earth.jpg";

struct Quiet : VelmoraCallBack {
    void reportBox(SDL_Rect, unsigned short) override {}
    void reportPercent(int) override {}
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: preview_sample OUT_DIR [SZ] [SIDE] [YAW PITCH]" << std::endl;
        return 2;
    }
    const std::string dir = argv[1];
    const unsigned sz = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 300;
    const int side = argc > 3 ? std::atoi(argv[3]) : 480;
    SDL_Surface* decoded = IMG_Load(kNasa);
    if (decoded == nullptr) {
        std::cerr << "preview_sample needs " << kNasa << " (Debian package xplanet-images)" << std::endl;
        return 1;
    }
    Velmora engine(decoded, false);
    Quiet quiet;
    engine.setCallBack(&quiet);
    ExactFillOptions opt;
    opt.layout = MapLayout::Equirectangular;
    if (!engine.initVelmora(10, sz) || !engine.playExact(opt)) return 1;
    FaceRaster faces[4];
    for (unsigned int f = 0; f < 4; ++f) faces[f] = faceRasterOfEngine(engine.getTrigSurface(f));

    std::string error;
    PreviewView view;
    if (argc > 5) {
        view.yaw_deg = std::atof(argv[4]);
        view.pitch_deg = std::atof(argv[5]);
    }
    if (!writePreviewPng(faces, view, side, side, dir + "/preview.png", error) ||
        !writeTurntableGif(faces, view, 24, 10, side / 2, side / 2, dir + "/preview.gif", error) ||
        !writeGlobeGlb(faces, dir + "/globe.glb", error)) {
        std::cerr << error << std::endl;
        return 1;
    }
    return 0;
}
