// Files of the folded globe: a PNG of one preview view, a turntable GIF, and a glTF 2.0 binary (.glb) model.
//
// Faces are described as for the preview (preview.h): 32-bit rasters in the engine's packing, borrowed for
// the call. Every writer builds the whole file in memory, then writes it through a temporary file beside
// the target and renames it: a false result (reason in error, "Failed to save "<path>" : <reason>") leaves
// no new file and an existing one untouched. Calls may run on any thread, one at a time per set of faces.
#pragma once

#include <string>

#include "preview.h"
#include "printout.h"

// The four faces of a page (makeFaceRasters) as preview faces.
void previewFacesOf(const FaceImage faces[4], PreviewFace out[4]);

// One view, w x h pixels, as a PNG.
bool writePreviewPng(const PreviewFace faces[4], const PreviewView& view, int w, int h, const std::string& path,
                     std::string& error);

constexpr int TURNTABLE_MAX_FRAMES = 720;
constexpr int TURNTABLE_MAX_SIDE = 4096;

// An endlessly looping GIF of frames views, w x h each, delay_cs hundredths of a second apiece. The globe
// turns once about its polar axis as the Earth does (the longitude at the centre falls), from view.yaw_deg
// at view.pitch_deg. One 256-colour palette serves every frame (a colour has the same index in each: no
// flicker), made from frames sampled over the turn; the frames are drawn on all cores. frames 1 ..
// TURNTABLE_MAX_FRAMES, sides 1 .. TURNTABLE_MAX_SIDE, delay_cs 1 .. 65535.
bool writeTurntableGif(const PreviewFace faces[4], const PreviewView& view, int frames, int delay_cs, int w, int h,
                       const std::string& path, std::string& error);

// The folded tetrahedron as a glTF 2.0 binary: one mesh of four triangles (one per face, front sides out)
// textured with an atlas of the four face rasters (2 x 2 cells: face f in column f % 2, row f / 2), embedded
// as a PNG. Units: one edge = 1 metre, the solid's centroid at the origin, +Y north; seen from outside it
// shows the faces as the folded paper does.
bool writeGlobeGlb(const PreviewFace faces[4], const std::string& path, std::string& error);
