// The mid-end both front ends call: one render description, its checks, the table of outputs, and the run.
//
// Nothing here prints: every text goes to the front end's message sink. Sizes are pixels, page sizes
// millimetres. run() and convertMap() run on the calling thread; the front end's report calls arrive on
// that thread too. Failures are a false result (or a non-empty message) after the reason has been said.
#pragma once

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "messages.h"
#include "velmora.h"

// The command line's exit statuses: done; a failure while running (a map that cannot be read, a file that
// cannot be written); a usage error (an unknown or mistyped option, a value out of range, options that do
// not go together), said in one line before anything is read or written.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// The name among `names` nearest to `typed` (fewest letters added, dropped or changed, at most a third
// of its length and at least one), for "did you mean"; "" when none is that near.
std::string closestName(const std::string& typed, const std::vector<std::string>& names);

// Every setting of a render. A default-constructed description holds the defaults of renderOptions().
struct RenderDescription {
    RenderDescription();

    std::string input;        // the map image
    std::string output;       // the file to write; empty: nothing is written (the window saves on request)
    int reso = 0;             // block fill: cells per face edge (RZ)
    int size = 0;             // raster face edge in pixels (SZ)
    std::string fill;         // "block" or "exact"
    int supersample = 0;      // exact fill: N x N samples per pixel
    std::string centre;       // exact fill: "LON,LAT" in degrees
    std::string rotate;       // exact fill: "YAW,PITCH,ROLL" in degrees
    std::string projection;   // layout of the input map: "auto", a layout's name, a PROJ string or an EPSG code
    std::string projection_centre;   // exact fill: "base-third" or "centroid", where the faces are seen from
    std::string solid;        // the solid folded: "tetrahedron" or another of solids()
    std::string paper;        // page output: paper name or "WxH" in millimetres
    int copies = 0;           // page output: globes to print
    bool marks = false;       // page output: registration marks for a print-and-cut machine
    double edge_mm = 0.0;     // page output: face edge; 0: the largest that fits
    double dpi = 0.0;         // page output: pixels per inch of the face pictures; raster: recorded when given
    double bleed_mm = 0.0;    // page output: picture past the outer cut edges (exact fill)
    std::string cut_file;     // page output: also the cut lines alone, as SVG or DXF; empty: none
    std::string edge_labels;  // page output: "tabs", "inside" or "none"; empty: tabs whole, inside split
    double tab_mm = 0.0;      // page output: tab depth; 0: the default (a tenth of the edge; 6 mm for copies)
    std::string tabs;         // page output: "trapezoid", "slot" or "none"
    std::string cutter;       // page output: "silhouette", "silhouette-4" or "cricut"; empty: none
    std::string image_quality;   // page output: the face pictures as JPEG of quality "1".."100", or "lossless"
    std::string preview;      // also the folded globe: a .png of one view or a .gif turntable; empty: none
    std::string view;         // preview: "YAW,PITCH", the longitude and latitude it is seen from, in degrees
    int frames = 0;           // .gif preview: frames of one turn

    std::set<std::string> given;   // the options the user set, by name ("--reso"); the rest hold defaults
    bool isGiven(const std::string& name) const { return given.count(name) > 0; }
};

// One option of a render: its name, meaning, default, range or choices, all in one row.
struct RenderOption {
    using Field = std::variant<int RenderDescription::*, double RenderDescription::*, std::string RenderDescription::*,
                               bool RenderDescription::*>;   // a bool is a flag: given or not
    const char* name;               // "--reso"; a name without dashes is a positional argument
    Field field;
    std::string help;
    const char* default_text;       // the default, as typed; "" for none (the field stays empty)
    bool show_default;              // --help shows it
    bool has_range;
    double min, max;                // inclusive, when has_range
    std::vector<std::string> choices;   // the allowed texts, in lower case (any case is taken); empty: any
    const char* excludes;           // an option that may not be given with this one, or null
    const char* misfit_note;        // said when the output does not take it; null: the output's name
};
const std::vector<RenderOption>& renderOptions();
const RenderOption* findRenderOption(const std::string& name);
// The other name an option goes by on the command line ("--center" for "--centre"), or null.
const char* optionAlias(const std::string& name);

// A file format the render writes, chosen by the output's extension. A raster is written from the engine's
// net (the net image, or the folded globe's model textured with its faces); a page lays the net out on paper.
// writeRaster / writePage (the one that fits the kind) write the file (a page with its cut file, both
// replaced together or neither) and give false with the reason in error (empty when the writer has said it
// on the sink already).
enum class OutputKind { Raster, Page };
struct FaceRaster;
struct SheetLayout;
struct OutputFormat {
    const char* extension;   // lower case, with the dot
    OutputKind kind;
    // dpi above 0: recorded in the file as its pixels per metre.
    bool (*writeRaster)(Velmora& engine, const std::string& path, double dpi, std::string& error);
    // Every page of the sheets; a format of one page to a file writes name-1, name-2, ... (pageFileNames).
    // cut_path: also the cut files (empty: none); all files are replaced or none.
    // image_quality: the face pictures' JPEG quality 1..100, or PRINT_LOSSLESS.
    bool (*writePage)(const std::string& path, const std::string& cut_path, const SheetLayout& sheets,
                      const FaceRaster faces[4], int image_quality, std::string& error);
    bool one_file;   // all pages in one file
    std::vector<std::string> options;   // the options that only some formats take, those this one takes
    bool reads_faces = false;   // a raster writer that reads the engine's face images, not only the net
};
const std::vector<OutputFormat>& outputFormats();
// The format of that file name (extension in any case), or null.
const OutputFormat* findOutput(const std::string& path);
// ".bmp, .png, .pdf, .svg or .glb": the extensions of every format, or of those of one kind.
std::string outputExtensions();
std::string outputExtensions(OutputKind kind);

// The description's checks, in this order: the window's go-command check of RZ and SZ (block fill),
// the output's format and the options it takes, the exact fill's options, every number finite and in its
// range, the net's size, then the page's layout. The first failure's message, or "" when all pass.
// Nothing is loaded or written.
std::string validate(const RenderDescription& description);

// What a front end sees of a run: boxes and percentages (VelmoraCallBack) and every text (MessageSink).
// By default no boxes, and the texts on the standard streams as the default sink writes them.
class RunFrontEnd : public VelmoraCallBack, public MessageSink {
public:
    void reportBox(SDL_Rect, unsigned short) override {}
    void message(MessageStream stream, const std::string& text) override { defaultSink().message(stream, text); }
};

// The go command's checks that need the engine, in its words: "File is not loaded" without an engine,
// "initialization failer" when initVelmora(reso, size) fails, "Velmora is not ready." when it is not ready.
// "" when the engine is ready for the run. With faces false the run is prepared for the exact fill alone
// (initExactRun: the net image only, which the exact fill paints straight into).
std::string prepareEngine(Velmora* engine, unsigned int reso, unsigned int size, bool faces = true);

// The whole render of a valid description: load the map (converted first where the fill needs it),
// fill the faces (block or exact), assemble, write the output (raster, or page and cut file) and report.
// With engine (not owned) the map is the one it holds and, when it is ready already, its preparation too.
// An empty output writes nothing, and is refused without an engine (the net would be lost). False after
// the reason has been said.
bool run(const RenderDescription& description, RunFrontEnd& front_end, Velmora* engine = nullptr);

// The side, in pixels, of a preview picture (a turntable frame is half as wide and high).
constexpr int PREVIEW_SIDE = 600;

// A world map written in the equal-area layout, as a BMP, a PNG or a GeoTIFF (which says its equal-area
// coordinate system) by the output's extension. The input's layout is decided as for a render
// (projection: the --input-projection text); a map that already looks equal-area is said so in a warning.
// False after the reason has been said.
bool convertMap(const std::string& input, const std::string& output, const std::string& projection, MessageSink& sink);
