// The model runner: the folded globe as a .glb, textured with the engine's faces.
#include "globefiles.h"
#include "runners.h"

// A model has no pixels per inch of its own: dpi is not used.
bool writeGlbModel(Velmora& engine, const std::string& path, double, std::string& error)
{
    FaceRaster faces[4];
    engineFaces(engine, faces);
    return writeGlobeGlb(faces, path, error);
}
