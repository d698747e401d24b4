// velmora-cli: renders a map into a tetrahedron net, or converts a plate carree map, without a window.
#include <CLI/CLI.hpp>

#include <SDL/SDL_image.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

#include "mapconvert.h"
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
    std::string paper = "a4";
    double edge_mm = 0.0;   // 0: the largest that fits
    double dpi = 300.0;
    double bleed_mm = 1.0;
    std::string cut_file;
    std::string input;
    std::string output;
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

// Loads the map into an engine wired to the progress display; null when it cannot be loaded (said why).
std::unique_ptr<Velmora> loadMap(const std::string& name, CliProgress& progress)
{
    std::string input = name;
    auto engine = std::make_unique<Velmora>(&input);
    engine->setCallBack(&progress);
    if (engine->getMercatorSurface() == nullptr) return nullptr;   // the engine has said why
    std::cout << std::endl;   // ends the engine's resize note, which leaves its line open
    return engine;
}

// initVelmora and play, with the window's go command's words for a refused start.
bool runEngine(Velmora& engine, int reso, int size)
{
    if (!engine.initVelmora(static_cast<unsigned>(reso), static_cast<unsigned>(size))) {
        std::cerr << "initialization failer" << std::endl;
        return false;
    }
    if (!engine.isReady()) {
        std::cerr << "Velmora is not ready." << std::endl;
        return false;
    }
    return engine.play();
}

int renderPage(const RenderOptions& o, const CLI::App& cmd, PrintFormat format)
{
    // The block fill paints only inside the faces: there is no picture to run on past the cut edges.
    const double bleed_mm = 0.0;
    if (cmd.count("--bleed-mm") > 0 && o.bleed_mm > 0)
        std::cerr << "note: --bleed-mm needs the exact fill; the block fill prints no bleed" << std::endl;
    const PaperSize* paper = findPaper(o.paper);
    PageLayout layout;
    std::string error;
    if (paper == nullptr || !layoutPage(*paper, o.edge_mm, bleed_mm, layout, error)) {
        std::cerr << "Cannot lay out the page: " << (paper == nullptr ? "unknown paper \"" + o.paper + "\"" : error)
                  << std::endl;
        return 1;
    }
    if (!o.cut_file.empty() && (!endsWith(o.cut_file, ".svg") || o.cut_file == o.output)) {
        std::cerr << "--cut-file \"" << o.cut_file << "\" must be a .svg file other than the output" << std::endl;
        return 1;
    }
    const int face_px = px::round(layout.edge_mm / 25.4 * o.dpi);
    if (face_px < o.reso) {
        std::cerr << "--reso " << o.reso << " needs faces of at least " << o.reso << " pixels, but a " << layout.edge_mm
                  << " mm edge at " << o.dpi << " dpi has " << face_px << ": lower --reso or raise --dpi" << std::endl;
        return 1;
    }
    std::cout << "Page: " << layout.paper->name << (layout.landscape ? " landscape" : " portrait") << " ("
              << layout.page_w_mm << " x " << layout.page_h_mm << " mm), face edge " << layout.edge_mm
              << " mm, faces of " << face_px << " pixels at " << o.dpi << " dpi" << std::endl;

    CliProgress progress;
    std::unique_ptr<Velmora> engine = loadMap(o.input, progress);
    if (engine == nullptr) return 1;
    SDL_Surface* map = engine->getMercatorSurface();
    const ResolutionReport report =
        resolutionReport(map->w, map->h, MapLayout::EqualArea, nullptr, layout.edge_mm, o.dpi);
    std::cout << formatResolutionReport(report, map->w, map->h) << std::flush;

    if (!runEngine(*engine, o.reso, face_px)) return 1;
    FaceImage faces[4];
    for (unsigned int f = 0; f < 4; ++f) {
        SDL_Surface* face = engine->getTrigSurface(f);
        // The engine's faces are upright, base along the bottom row, apex at the top middle.
        faces[f].raster = face;
        faces[f].origin_x = 0;
        faces[f].origin_y = face->h;
        faces[f].edge = face->w;
        faces[f].height = face->w * std::sqrt(3.0) / 2.0;
    }
    std::cout << "Saving " << o.output << " ... " << std::flush;
    if (!o.cut_file.empty() && !writeCutFile(o.cut_file, layout, error)) {
        std::cerr << error << std::endl;
        return 1;
    }
    if (!writePrint(o.output, format, layout, faces, error)) {
        std::cerr << error << std::endl;
        if (!o.cut_file.empty()) std::remove(o.cut_file.c_str());   // no half of a result
        return 1;
    }
    std::cout << "saved" << std::endl;
    if (!o.cut_file.empty()) std::cout << "Cut lines: " << o.cut_file << std::endl;
    return 0;
}

// The same checks, in the same order and words, as the window's go command.
int render(const RenderOptions& o, const CLI::App& cmd)
{
    const OutputKind kind = outputKind(o.output);
    if (kind == OutputKind::Unknown) {
        std::cerr << "Output \"" << o.output << "\" must be a .bmp, .png, .pdf or .svg file" << std::endl;
        return 1;
    }
    const bool paged = kind == OutputKind::Pdf || kind == OutputKind::Svg;
    if (!checkOptionsFit(cmd, paged, o.output)) return 1;
    if (o.reso < 10 || (!paged && o.size < o.reso)) {
        std::cerr << "rezolution < 10 and size < resolution" << std::endl;
        return 1;
    }
    if (paged) return renderPage(o, cmd, kind == OutputKind::Pdf ? PrintFormat::Pdf : PrintFormat::Svg);

    CliProgress progress;
    std::unique_ptr<Velmora> engine = loadMap(o.input, progress);
    if (engine == nullptr) return 1;
    if (!runEngine(*engine, o.reso, o.size)) return 1;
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
    SDL_Surface* src = IMG_Load(input.c_str());
    if (src == nullptr) {
        std::cerr << "Failed to Load Bitmap File \"" << input << "\" : " << SDL_GetError() << std::endl;
        return 1;
    }
    SDL_Surface* out = equirectangularToEqualArea(src);
    SDL_FreeSurface(src);
    if (out == nullptr) {
        std::cerr << "Failed to convert \"" << input << "\" : " << SDL_GetError() << std::endl;
        return 1;
    }
    SDL_ClearError();   // the BMP writer judges success by SDL's error text
    const int rc = SDL_SaveBMP(out, output.c_str());
    const int w = out->w, h = out->h;
    SDL_FreeSurface(out);
    if (rc != 0) {
        std::cerr << "Failed to save \"" << output << "\" : " << SDL_GetError() << std::endl;
        std::remove(output.c_str());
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
        "Render the net of a cylindrical equal-area map and save it. The output's extension picks the format: .bmp or"
        " .png write the net image (face edge --size pixels); .pdf or .svg lay the net out on paper at true size"
        " with cut and fold lines, edge letters and a scale check, and print a resolution report");
    rc->add_option("--reso", ro.reso, "Sampling resolution RZ: cells per face edge (at least 10)")->capture_default_str();
    rc->add_option("--size", ro.size, "Face edge SZ in pixels (at least RZ); .bmp and .png only")->capture_default_str();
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
    if (rc->parsed()) return render(ro, *rc);
    return convert(conv_in, conv_out);
}
