// velmora-cli: renders a map into a tetrahedron net, or converts a plate carree map, without a window.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "atomicfile.h"
#include "mapconvert.h"
#include "mapreader.h"
#include "printout.h"
#include "velmora.h"

namespace {

// Progress on standard error: a redrawn bar on a terminal, plain percentage lines otherwise. While the bar
// is on screen, the engine's own lines on standard output first move to a fresh line.
class CliProgress : public VelmoraCallBack, private std::streambuf {
public:
    CliProgress() : tty(isatty(fileno(stderr)) != 0), out_buf(std::cout.rdbuf())
    {
        if (tty) std::cout.rdbuf(this);
    }
    ~CliProgress() override
    {
        if (tty) std::cout.rdbuf(out_buf);
    }

    void reportBox(SDL_Rect, unsigned short) override {}

    void reportPercent(int per) override
    {
        if (!tty) {
            std::cerr << per << "%" << std::endl;
            return;
        }
        constexpr int width = 40;
        const int filled = per * width / 100;
        std::cerr << "\r[" << std::string(filled, '#') << std::string(width - filled, '.') << "] " << per << "%"
                  << std::flush;
        bar_open = true;
        if (per >= 100) endBar();
    }

private:
    void endBar()
    {
        if (!bar_open) return;
        bar_open = false;
        std::cerr << std::endl;
    }
    int overflow(int c) override
    {
        endBar();
        return c == traits_type::eof() ? traits_type::not_eof(c) : out_buf->sputc(static_cast<char>(c));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        endBar();
        return out_buf->sputn(s, n);
    }
    int sync() override { return out_buf->pubsync(); }

    bool tty;
    bool bar_open = false;
    std::streambuf* out_buf;
};

struct RenderOptions {
    int reso = 300;
    int size = 300;
    std::string input;
    std::string output;
    std::string fill = "block";
    int supersample = 1;
    std::string centre;   // "LON,LAT", empty when not given
    std::string rotate;   // "YAW,PITCH,ROLL", empty when not given
    std::string projection = "equal-area";
    bool reso_given = false, supersample_given = false;
    std::string paper = "a4";
    double edge_mm = 0.0;   // 0: the largest that fits
    double dpi = 300.0;
    double bleed_mm = 1.0;
    std::string cut_file;
};

bool endsWith(const std::string& s, const std::string& tail)
{
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

bool checkBmpName(const std::string& name)
{
    if (endsWith(name, ".bmp")) return true;
    std::cerr << "Output \"" << name << "\" must be a .bmp file" << std::endl;
    return false;
}

// Exactly `count` finite decimal numbers separated by commas, or false.
bool parseNumbers(const std::string& text, size_t count, std::vector<double>& out)
{
    out.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        if (part.empty() || std::isspace(static_cast<unsigned char>(part[0])) || *end != '\0' || !std::isfinite(v))
            return false;
        out.push_back(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out.size() == count;
}

// The globe orientation of the exact fill from --centre or --rotate; false (with the reason said) when
// the text is not usable.
bool orientationFrom(const RenderOptions& o, Matrix& orientation)
{
    std::vector<double> v;
    if (!o.centre.empty()) {
        if (!parseNumbers(o.centre, 2, v)) {
            std::cerr << "--centre needs LON,LAT in degrees (for example --centre 10.5,45), not \"" << o.centre << "\""
                      << std::endl;
            return false;
        }
        if (v[0] < -180 || v[0] > 180) {
            std::cerr << "--centre: longitude " << v[0] << " is outside -180..180 degrees" << std::endl;
            return false;
        }
        if (v[1] < -90 || v[1] > 90) {
            std::cerr << "--centre: latitude " << v[1] << " is beyond 90 degrees" << std::endl;
            return false;
        }
        orientation = orientationCentre(v[0], v[1]);
    } else if (!o.rotate.empty()) {
        if (!parseNumbers(o.rotate, 3, v)) {
            std::cerr << "--rotate needs YAW,PITCH,ROLL in degrees (for example --rotate 30,0,0), not \"" << o.rotate
                      << "\"" << std::endl;
            return false;
        }
        orientation = orientationYawPitchRoll(v[0], v[1], v[2]);
    }
    return true;
}

// A plate carree map file read and converted to the equal-area layout (the block fill samples only that).
// Null (with the reason said) on failure.
SDL_Surface* loadAsEqualArea(const std::string& input)
{
    MapReadResult read = readMapFile(input);
    if (read.surface == nullptr) {
        std::cerr << "Failed to Load Bitmap File \"" << input << "\" : " << read.error << std::endl;
        return nullptr;
    }
    for (const std::string& warning : read.warnings) std::cerr << "warning: \"" << input << "\": " << warning << std::endl;
    SDL_Surface* src = read.surface;
    SDL_Surface* out = equirectangularToEqualArea(src);
    SDL_FreeSurface(src);
    if (out == nullptr) std::cerr << "Failed to convert \"" << input << "\" : " << SDL_GetError() << std::endl;
    return out;
}

enum class OutputKind { Bmp, Png, Pdf, Svg, Unknown };

OutputKind outputKind(const std::string& name)
{
    if (endsWith(name, ".bmp")) return OutputKind::Bmp;
    if (endsWith(name, ".png")) return OutputKind::Png;
    if (endsWith(name, ".pdf")) return OutputKind::Pdf;
    if (endsWith(name, ".svg")) return OutputKind::Svg;
    return OutputKind::Unknown;
}

// The options that only a page (PDF, SVG) or only a raster net (BMP, PNG) takes; false after saying which.
bool checkOptionsFit(const CLI::App& cmd, bool paged, const std::string& output)
{
    static const char* const page_only[] = {"--paper", "--edge-mm", "--dpi", "--bleed-mm", "--cut-file"};
    for (const char* name : page_only)
        if (!paged && cmd.count(name) > 0) {
            std::cerr << name << " applies to .pdf and .svg output only, not to \"" << output << "\"" << std::endl;
            return false;
        }
    if (paged && cmd.count("--size") > 0) {
        std::cerr << "--size applies to .bmp and .png output only: on a page the face edge follows from --paper or"
                  << " --edge-mm, and its pixels from --dpi" << std::endl;
        return false;
    }
    return true;
}

// Loads the map for the chosen fill into an engine wired to the progress display; null when it cannot be
// loaded (said why). The exact fill samples a map of any size in its own layout, so it takes the map as it
// is; the block fill samples the equal-area layout only, so a plate carree map is converted first.
std::unique_ptr<Velmora> loadEngine(const RenderOptions& o, bool exact, CliProgress& progress)
{
    std::string input = o.input;
    std::unique_ptr<Velmora> engine;
    if (exact) {
        engine = std::make_unique<Velmora>(&input, false);
    } else if (o.projection == "equirectangular") {
        SDL_Surface* map = loadAsEqualArea(input);
        if (map == nullptr) return nullptr;
        engine = std::make_unique<Velmora>(map);
    } else {
        engine = std::make_unique<Velmora>(&input);
    }
    engine->setCallBack(&progress);
    if (engine->getMercatorSurface() == nullptr) return nullptr;   // the engine has said why
    std::cout << std::endl;   // ends the engine's resize note, which leaves its line open
    return engine;
}

// initVelmora and a run of the chosen fill, with the window's go command's words for a refused start.
bool runEngine(Velmora& engine, unsigned int reso, int size, const ExactFillOptions* exact)
{
    if (!engine.initVelmora(reso, static_cast<unsigned>(size))) {
        std::cerr << "initialization failer" << std::endl;
        return false;
    }
    if (!engine.isReady()) {
        std::cerr << "Velmora is not ready." << std::endl;
        return false;
    }
    return exact != nullptr ? engine.playExact(*exact) : engine.play();
}

// A PDF or SVG page: laid out before anything is loaded, so that a net too large for the paper costs
// nothing; then the faces, rendered for the page's pixel size, and the files.
int renderPage(const RenderOptions& o, const CLI::App& cmd, PrintFormat format, const ExactFillOptions* exact)
{
    // The block fill paints only inside the faces: there is no picture to run on past the cut edges.
    const double bleed_mm = exact != nullptr ? o.bleed_mm : 0.0;
    if (exact == nullptr && cmd.count("--bleed-mm") > 0 && o.bleed_mm > 0)
        std::cerr << "note: --bleed-mm needs --fill exact; the block fill prints no bleed" << std::endl;
    const PaperSize* paper = findPaper(o.paper);
    PageLayout layout;
    std::string error;
    if (paper == nullptr || !layoutPage(*paper, o.edge_mm, bleed_mm, layout, error)) {
        std::cerr << "Cannot lay out the page: " << (paper == nullptr ? "unknown paper \"" + o.paper + "\"" : error)
                  << std::endl;
        return 1;
    }
    if (!o.cut_file.empty() && (!endsWith(o.cut_file, ".svg") || sameFile(o.cut_file, o.output))) {
        std::cerr << "--cut-file \"" << o.cut_file << "\" must be a .svg file other than the output" << std::endl;
        return 1;
    }
    const double face_px = layout.edge_mm / 25.4 * o.dpi;
    const int min_px = exact != nullptr ? 10 : o.reso;
    if (face_px < min_px) {
        std::cerr << (exact != nullptr ? std::string("the exact fill") : "--reso " + std::to_string(o.reso))
                  << " needs faces of at least " << min_px << " pixels, but a " << layout.edge_mm << " mm edge at "
                  << o.dpi << " dpi has " << px::round(face_px) << ": " << (exact != nullptr ? "" : "lower --reso or ")
                  << "raise --dpi" << std::endl;
        return 1;
    }
    std::cout << "Page: " << layout.paper->name << (layout.landscape ? " landscape" : " portrait") << " ("
              << layout.page_w_mm << " x " << layout.page_h_mm << " mm), face edge " << layout.edge_mm
              << " mm, faces of " << px::round(face_px) << " pixels at " << o.dpi << " dpi";
    if (exact != nullptr) std::cout << ", bleed " << layout.bleed_mm << " mm";
    std::cout << std::endl;

    CliProgress progress;
    std::unique_ptr<Velmora> engine = loadEngine(o, exact != nullptr, progress);
    if (engine == nullptr) return 1;
    SDL_Surface* map = engine->getMercatorSurface();
    const MapLayout map_layout =
        exact != nullptr ? exact->layout : MapLayout::EqualArea;   // the block fill's map is equal-area by now
    const ResolutionReport report = resolutionReport(map->w, map->h, map_layout,
                                                     exact != nullptr ? &exact->orientation : nullptr,
                                                     layout.edge_mm, o.dpi);
    std::cout << formatResolutionReport(report, map->w, map->h) << std::flush;

    FaceImage faces[4];
    bool own_faces = false;
    if (exact != nullptr) {
        // Each face in a raster of its own, painted past its edges as far as the page shows.
        if (!makeFaceRasters(layout, o.dpi, faces)) {
            std::cerr << "Unable to create the face images of " << px::round(face_px) << " pixels" << std::endl;
            return 1;
        }
        own_faces = true;
        std::vector<FaceFillJob> jobs(4);
        for (unsigned int f = 0; f < 4; ++f) {
            jobs[f].face_index = f;
            jobs[f].raster = faces[f].raster;
            jobs[f].placement = FacePlacement{faces[f].origin_x, faces[f].origin_y, faces[f].edge, faces[f].bleed};
        }
        SDL_Surface* pixels = engine->getMercatorEnginePixels();
        std::string why = "the map could not be converted to 32 bits";
        const bool filled = pixels != nullptr &&
                            exactFillFaces(pixels, exact->layout, jobs, *exact, nullptr,
                                           [&progress](int per) { progress.reportPercent(per); }, &why);
        if (!filled) {
            std::cerr << "The exact fill could not run: " << why << std::endl;
            freeFaceRasters(faces);
            return 1;
        }
        progress.reportPercent(100);
    } else {
        if (!runEngine(*engine, static_cast<unsigned>(o.reso), px::round(face_px), nullptr)) return 1;
        for (unsigned int f = 0; f < 4; ++f) {
            SDL_Surface* face = engine->getTrigSurface(f);
            // The engine's faces: upright, the base along the bottom row, the apex at the top middle.
            faces[f].raster = face;
            faces[f].origin_x = 0;
            faces[f].origin_y = face->h;
            faces[f].edge = face->w;
            faces[f].height = face->w * std::sqrt(3.0) / 2.0;
        }
    }
    std::cout << "Saving " << o.output << " ... " << std::flush;
    const bool saved = writePrint(o.output, format, layout, faces, error, o.cut_file);
    if (own_faces) freeFaceRasters(faces);
    if (!saved) {
        std::cerr << error << std::endl;
        return 1;
    }
    std::cout << "saved" << std::endl;
    if (!o.cut_file.empty()) std::cout << "Cut lines: " << o.cut_file << std::endl;
    return 0;
}

// The same checks, in the same order and words, as the window's go command, then those of the exact fill's
// and the page's options; nothing is loaded or written before they all pass.
int render(const RenderOptions& o, const CLI::App& cmd)
{
    const OutputKind kind = outputKind(o.output);
    if (kind == OutputKind::Unknown) {
        std::cerr << "Output \"" << o.output << "\" must be a .bmp, .png, .pdf or .svg file" << std::endl;
        return 1;
    }
    const bool paged = kind == OutputKind::Pdf || kind == OutputKind::Svg;
    if (!checkOptionsFit(cmd, paged, o.output)) return 1;
    const bool exact = o.fill == "exact";
    ExactFillOptions fill_options;
    if (exact) {
        // The exact fill has no cells; its face edge still needs the window's smallest, 10 pixels.
        if (o.reso_given) {
            std::cerr << "--reso sets the cells of the block fill; the exact fill has none" << std::endl;
            return 1;
        }
        if (!paged && o.size < 10) {
            std::cerr << "size must be at least 10 pixels" << std::endl;
            return 1;
        }
        fill_options.supersample = o.supersample;
        fill_options.layout = o.projection == "equirectangular" ? MapLayout::Equirectangular : MapLayout::EqualArea;
        if (!orientationFrom(o, fill_options.orientation)) return 1;
    } else {
        if (o.reso < 10 || (!paged && o.size < o.reso)) {
            std::cerr << "rezolution < 10 and size < resolution" << std::endl;
            return 1;
        }
        if (o.supersample_given || !o.centre.empty() || !o.rotate.empty()) {
            std::cerr << "--supersample, --centre and --rotate are options of the exact fill: add --fill exact"
                      << std::endl;
            return 1;
        }
    }
    const ExactFillOptions* exact_options = exact ? &fill_options : nullptr;
    if (paged) return renderPage(o, cmd, kind == OutputKind::Pdf ? PrintFormat::Pdf : PrintFormat::Svg, exact_options);

    CliProgress progress;
    std::unique_ptr<Velmora> engine = loadEngine(o, exact, progress);
    if (engine == nullptr) return 1;
    if (!runEngine(*engine, exact ? 10u : static_cast<unsigned>(o.reso), o.size, exact_options)) return 1;
    std::cout << "Saving " << o.output << " ... " << std::flush;
    if (kind == OutputKind::Bmp) {
        std::string output = o.output;
        if (!engine->save(&output)) return 1;
    } else {
        std::string error;
        if (!writePng(engine->getResultSurface(), o.output, error)) {
            std::cerr << error << std::endl;
            return 1;
        }
    }
    std::cout << "saved" << std::endl;
    return 0;
}

int convert(const std::string& input, const std::string& output)
{
    if (!checkBmpName(output)) return 1;
    SDL_Surface* out = loadAsEqualArea(input);
    if (out == nullptr) return 1;
    std::string error;
    const bool saved = writeBmp(out, output, error);
    const int w = out->w, h = out->h;
    SDL_FreeSurface(out);
    if (!saved) {
        std::cerr << error << std::endl;
        return 1;
    }
    std::cout << "Converted \"" << input << "\" to \"" << output << "\" (" << w << " x " << h << ")" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Velmora: turns a world map into a printable tetrahedron net."};
    app.require_subcommand(1, 1);

    RenderOptions ro;
    CLI::App* rc = app.add_subcommand(
        "render",
        "Render the net of a world map and save it. The output's extension picks the format: .bmp or .png write"
        " the net image (face edge --size pixels); .pdf or .svg lay the net out on paper at true size with cut and"
        " fold lines, edge letters and a scale check, and print a resolution report");
    CLI::Option* reso_opt = rc->add_option("--reso", ro.reso, "Sampling resolution RZ of the block fill: cells per face edge (at least 10)")
                                ->capture_default_str();
    rc->add_option("--size", ro.size, "Face edge SZ in pixels (at least RZ; at least 10 for the exact fill)")
        ->capture_default_str();
    rc->add_option("--fill", ro.fill,
                   "How the faces are filled: block (map blocks stretched over cells of the face) or exact "
                   "(every pixel projected and sampled bilinearly, on all cores)")
        ->check(CLI::IsMember({"block", "exact"}))
        ->capture_default_str();
    CLI::Option* ss_opt = rc->add_option("--supersample", ro.supersample,
                                         "Exact fill: N x N samples per pixel (1..8), for smoother pictures and edges")
                              ->check(CLI::Range(1, 8))
                              ->capture_default_str();
    CLI::Option* centre_opt =
        rc->add_option("--centre", ro.centre, "Exact fill: turn the globe so that LON,LAT (degrees) is at the centre of the first face");
    rc->add_option("--rotate", ro.rotate,
                   "Exact fill: turn the globe by YAW,PITCH,ROLL degrees (yaw about the polar axis, then pitch, then roll)")
        ->excludes(centre_opt);
    rc->add_option("--input-projection", ro.projection,
                   "Layout of the input map: equal-area (rows linear in sine of latitude) or equirectangular "
                   "(plate carree, rows linear in latitude)")
        ->check(CLI::IsMember({"equal-area", "equirectangular"}))
        ->capture_default_str();
    rc->add_option("--paper", ro.paper, "Paper for .pdf and .svg; the orientation that fits best is taken")
        ->check(CLI::IsMember(paperNames()))
        ->capture_default_str();
    rc->add_option("--edge-mm", ro.edge_mm,
                   "Face edge in millimetres on the page (default: the largest that fits the paper); an error when"
                   " it does not fit")
        ->check(CLI::Range(PRINT_MIN_EDGE_MM, 10000.0));
    rc->add_option("--dpi", ro.dpi, "Pixels per inch of the face pictures on the page (the faces are rendered for it)")
        ->check(CLI::Range(10.0, 2400.0))
        ->capture_default_str();
    rc->add_option("--bleed-mm", ro.bleed_mm,
                   "How far the picture runs on past the outer cut edges, in millimetres (needs --fill exact)")
        ->check(CLI::Range(0.0, 5.0))
        ->capture_default_str();
    rc->add_option("--cut-file", ro.cut_file,
                   "Also write an SVG holding only the cut lines, at the same scale and position, for a cutting machine");
    rc->add_option("INPUT", ro.input, "Map image (any format SDL_image reads)")->required();
    rc->add_option("OUTPUT", ro.output, "File to write: .bmp, .png, .pdf or .svg")->required();

    std::string conv_in, conv_out;
    CLI::App* cc = app.add_subcommand("convert", "Turn an equirectangular (plate carree) map into the equal-area layout");
    cc->add_option("INPUT", conv_in, "Equirectangular map image")->required();
    cc->add_option("OUTPUT", conv_out, "Equal-area map to write (.bmp), height = width / pi")->required();

    CLI11_PARSE(app, argc, argv);
    if (rc->parsed()) {
        ro.reso_given = reso_opt->count() > 0;
        ro.supersample_given = ss_opt->count() > 0;
        return render(ro, *rc);
    }
    return convert(conv_in, conv_out);
}
