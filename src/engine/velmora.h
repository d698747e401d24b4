// The net rendering engine: owns the map and the working images, samples the four faces and lays out the net.
//
// Images are SDL 1.2 surfaces. Every working image is a 32-bit software surface in SDL's standard packing
// (red in bits 16-23, green 8-15, blue 0-7, no alpha) and is owned by the engine; accessors hand out
// borrowed pointers. Failures are a false result plus one line on the standard error of the engine's
// message sink (the default sink: std::cerr); progress notes go to the sink's standard output.
#pragma once

#include <SDL/SDL.h>

#include <atomic>
#include <string>

#include "exactfill.h"
#include "linedraw.h"
#include "mapreader.h"
#include "messages.h"
#include "projtool.h"
#include "surface.h"


// The net of faces of edge sz pixels, the one rule for its size: round(2.9 sz) x round(1.4 H), H the face
// height round(sz sqrt(3) / 2) (the strip is 2.9 edges wide and 1.4 face heights high, tabs included).
struct NetExtent {
    long long w, h;
};
NetExtent netExtent(long long sz);
// "" when faces of edge sz pixels give a net the engine can make, else the reason ("size N is too large: ...").
std::string netSizeProblem(long long sz);

// The engine's progress interface, implemented by each front end. Both calls arrive on the thread
// that runs play() or playExact().
class VelmoraCallBack {
public:
    // A block of the map has just been copied for face trig_index (0..3); rect is in map pixels.
    virtual void reportBox(SDL_Rect rect, unsigned short trig_index) = 0;
    // Whole percent done: rising values up to 99 while sampling, then 100 once the net is complete.
    virtual void reportPercent(int per) = 0;
    virtual ~VelmoraCallBack() {}
};

// Releases the image (if any) and nulls the pointer.
void freeSurface(SDL_Surface*& sfc);

// Makes newsfc (released first if set) a copy of original scaled by sz_w / width and sz_h / height,
// nearest neighbour. With exact set the result is at least sz_w x sz_h (it may be larger); without it,
// whatever the scaler gives. Writes the new extent into *prct_result. False leaves newsfc null.
// The give-up note (after 51 scalings) goes to sink's standard output.
bool transformSurfaceEx(SDL_Surface* original, SDL_Surface*& newsfc, int sz_w, int sz_h, SDL_Rect* prct_result,
                        bool exact, MessageSink& sink = defaultSink());

class Velmora {
public:
    // Loads the named image and brings it to width = pi x height (with normalise false: keeps it as it is,
    // for the exact fill, which samples any size, and for maps in another layout). A failure is reported on
    // standard error and leaves an engine without a map (getMercatorSurface() null, every initVelmora fails).
    // sink (not owned, must outlive the engine; null: the default sink) receives every text of the engine.
    explicit Velmora(std::string* pstr_filename2load, bool normalise = true, MessageSink* sink = nullptr);
    // Takes over an already decoded map (null allowed: no map), normalised as a loaded one unless told not to.
    explicit Velmora(SDL_Surface* map_in, bool normalise = true, MessageSink* sink = nullptr);
    ~Velmora();
    Velmora(const Velmora&) = delete;
    Velmora& operator=(const Velmora&) = delete;

    // Prepares a run: cells of edge 1/reso on the reference triangle, faces of edge sz pixels.
    // Needs a callback and a map; releases the previous run's images first.
    bool initVelmora(unsigned int reso, unsigned int sz);
    // Prepares an exact run only: the net image (white) and nothing else of its size; the exact fill paints
    // each face straight into the net. Same checks and messages as initVelmora. play() then refuses.
    bool initExactRun(unsigned int sz);
    // The block sampler run; true once the net is assembled (also after a stop or a geometry Error).
    // It reads the map as equal-area, whatever its size. Like playExact, it first hands this engine's run
    // settings to the geometry, so engines prepared one after another each draw their own net.
    bool play();
    // The exact fill run: every face pixel projected and sampled (options.layout says how the map is laid
    // out), on options.threads threads, callbacks on the calling thread only. Each face is painted at its
    // place and turn in the net; the face images too when initVelmora made them. Same results and states as
    // play(): false at once when not ready, false (engine still ready) for unusable options, with the
    // reason on standard error; true once the net is assembled, also after a stop. An exception thrown by
    // the callback reaches the caller after every fill thread has ended; the engine then stays ready.
    bool playExact(const ExactFillOptions& options);
    // Draws lines onto the finished run's faces (per face, in the face frame, as clipLinesToFaces gives them
    // for this engine's faces): into the face images, where the run has them, and into the net at each
    // face's place, antialiased, inside the faces only (the tabs stay clean).
    void drawLines(const std::vector<std::vector<FaceLine>>& faces, const LineStyle& style);
    // The same into images the caller owns, of this run's sizes: a net like the net image and face images
    // like the face images (either may be null, as may each face image); the run's own images stay as they are.
    void drawLinesInto(SDL_Surface* net, SDL_Surface* const face_images[4], const std::vector<std::vector<FaceLine>>& faces,
                       const LineStyle& style) const;
    // Writes the net image as a BMP file; false (with the reason on standard error) on any failure.
    bool save(std::string* pstr_filename_out);

    bool isReady() const { return ready2play; }
    // Ends the current (or the prepared) run early; safe from any thread while play() runs. The next
    // initVelmora or initExactRun clears it.
    void stopIt() { stop = true; }
    void setCallBack(VelmoraCallBack* pclient) { pcallback = pclient; }
    void setSink(MessageSink* sink) { psink = sink != nullptr ? sink : &defaultSink(); }
    MessageSink& sink() const { return *psink; }
    int getTrigIndex() const { return static_cast<int>(current_trig); }
    SDL_Surface* getResultSurface() const { return sfc_result; }
    SDL_Surface* getMercatorSurface() const { return sfc_mercator; }
    // The map in the engine's pixel format, as the exact fill reads it: the map itself when it is in that
    // format, else a copy converted on the first call and kept with the map. Null without a map or when
    // the copy cannot be made. Borrowed; not to be called while play() or playExact() runs on another thread.
    SDL_Surface* getMercatorEnginePixels();
    SDL_Surface* getTrigSurface(unsigned int index) const { return index < 4 ? sfc_trig_array[index] : nullptr; }

protected:
    bool createSurface(SDL_Surface*& sfc_in, unsigned int width, unsigned int height, bool flg_clear);
    bool load(std::string* pstr_filename_in);
    bool adoptMap(SDL_Surface* map_in);
    bool normalizeMercator();
    bool checkProgSfcSize();
    void nullEmAllButMercator();
    void freeEmAllButMercator();

    // The block steps take cells as Corners, which cost no allocation; the Square forms give the same.
    unsigned int getBoxOnMercator(Square& sq_in, Square* psq_array_ret);
    unsigned int getBoxOnMercator(const Corners& sq_in, Corners* psq_array_ret);
    bool blitSurface(SDL_Surface*& surface_in, double x0, double y0, double ext_width, double ext_height,
                     SDL_Surface*& surface_out, int destx, SDL_Rect* rect_copied);
    bool extractSurfaceFromMercator(const Corners& sq, SDL_Surface*& psurface_out, int destx_max, double destx,
                                    SDL_Rect* rect_copied);
    SDL_Rect drawProcessingBox(Square& sq_in);
    SDL_Rect drawProcessingBox(const Corners& sq_in);
    bool extractSurfaceFromProcessing(SDL_Rect& rect_in, Square& sq, unsigned int index_trig);
    bool extractSurfaceFromProcessing(SDL_Rect& rect_in, Corners& sq, unsigned int index_trig);

    // The pixel at (x, y) of sfc_progress as the noted boxes would have left it (0 outside it).
    Uint32 notedPixel(int x, int y) const;

    bool unfold();
    void drawTab();
    void drawLine4Tab(Square& sq);
    bool prepareRun(unsigned int reso, unsigned int sz, bool with_faces);
    // The end of every run: assemble the net from the face images (or only draw the tabs, when the faces
    // were painted into it), report 100, leave the ready state.
    bool finishRun(bool assemble);
    // A text for the sink's standard output / standard error, handed over when the statement ends.
    Say out() const { return Say(*psink, MessageStream::Out); }
    Say err() const { return Say(*psink, MessageStream::Err); }

    SDL_Surface* sfc_result = nullptr;         // the net: netExtent(W)
    SDL_Surface* sfc_mercator = nullptr;       // the map, as loaded, at the working ratio
    SurfacePtr sfc_mercator_pixels;            // its engine-format copy when it is in another format
    SDL_Surface* sfc_progress = nullptr;       // scratch for the map block of one cell
    SDL_Surface* sfc_temp_unfold = nullptr;    // scratch for turning a face, W x H
    SDL_Surface* sfc_trig_array[4] = {};       // the four faces, W x H each
    bool ready2play = false;
    std::atomic<bool> stop{false};
    unsigned int current_trig = 0;
    unsigned int WIDTH_TRIANGLE = 0;           // face edge in pixels
    unsigned int HEIGHT_TRIANGLE = 0;          // face height in pixels
    double FACTOR_H = 0.0;                     // map pixels per unit of sine of latitude
    double FACTOR_W = 0.0;                     // map pixels per radian of longitude
    double RESOLUTION = 0.0;                   // cell edge on the reference triangle
    int min_pix = 0;                           // smallest edge of a pasted block, in face pixels
    VelmoraCallBack* pcallback = nullptr;      // not owned
    MessageSink* psink;                        // not owned, never null
    bool normalise_map = true;                 // bring a loaded map to width = pi x height

    // While play() runs on a map whose words a blit into sfc_progress copies unchanged (or on its one copy in
    // the engine's format, when a blit would convert each pixel alone), the map boxes of a block are only
    // noted, not copied: the block is then scaled from that map, read as sfc_progress would hold it.
    struct NotedBox {
        SDL_Rect area;   // in map pixels
        int destx;       // its column in sfc_progress
    };
    SDL_Surface* sfc_direct = nullptr;         // that map during play(), else null; borrowed
    NotedBox noted[2] = {};
    unsigned int noted_count = 0;
};
