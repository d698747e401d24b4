// velmora-cli: renders a map into a tetrahedron net, or converts a plate carree map, without a window.
#include <CLI/CLI.hpp>

#include <SDL/SDL_image.h>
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

#include "mapconvert.h"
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

// The map for the block fill, which samples the equal-area layout only: a plate carree map is converted
// first. Null (with the reason said) on failure.
SDL_Surface* loadForBlockFill(const std::string& input)
{
    SDL_Surface* src = IMG_Load(input.c_str());
    if (src == nullptr) {
        std::cerr << "Failed to Load Bitmap File \"" << input << "\" : " << SDL_GetError() << std::endl;
        return nullptr;
    }
    SDL_Surface* out = equirectangularToEqualArea(src);
    SDL_FreeSurface(src);
    if (out == nullptr) std::cerr << "Failed to convert \"" << input << "\" : " << SDL_GetError() << std::endl;
    return out;
}

// The same checks, in the same order and words, as the window's go command, then those of the exact fill's
// options; nothing is loaded or written before they all pass.
int render(const RenderOptions& o)
{
    const bool exact = o.fill == "exact";
    const bool plate = o.projection == "equirectangular";
    ExactFillOptions fill_options;
    if (exact) {
        // The exact fill has no cells; its face edge still needs the window's smallest, 10 pixels.
        if (o.reso_given) {
            std::cerr << "--reso sets the cells of the block fill; the exact fill has none" << std::endl;
            return 1;
        }
        if (o.size < 10) {
            std::cerr << "size must be at least 10 pixels" << std::endl;
            return 1;
        }
        fill_options.supersample = o.supersample;
        fill_options.layout = plate ? MapLayout::Equirectangular : MapLayout::EqualArea;
        if (!orientationFrom(o, fill_options.orientation)) return 1;
    } else {
        if (o.reso < 10 || o.size < o.reso) {
            std::cerr << "rezolution < 10 and size < resolution" << std::endl;
            return 1;
        }
        if (o.supersample_given || !o.centre.empty() || !o.rotate.empty()) {
            std::cerr << "--supersample, --centre and --rotate are options of the exact fill: add --fill exact"
                      << std::endl;
            return 1;
        }
    }
    if (!checkBmpName(o.output)) return 1;
    std::string input = o.input, output = o.output;
    // The exact fill samples a map of any size in its own layout, so it takes the map as it is.
    std::unique_ptr<Velmora> engine;
    if (exact) {
        engine = std::make_unique<Velmora>(&input, false);
    } else if (plate) {
        SDL_Surface* map = loadForBlockFill(input);
        if (map == nullptr) return 1;
        engine = std::make_unique<Velmora>(map);
    } else {
        engine = std::make_unique<Velmora>(&input);
    }
    CliProgress progress;
    engine->setCallBack(&progress);
    if (engine->getMercatorSurface() == nullptr) return 1;   // the engine has said why
    std::cout << std::endl;   // ends the engine's resize note, which leaves its line open
    const unsigned reso = exact ? 10u : static_cast<unsigned>(o.reso);
    if (!engine->initVelmora(reso, static_cast<unsigned>(o.size))) {
        std::cerr << "initialization failer" << std::endl;
        return 1;
    }
    if (!engine->isReady()) {
        std::cerr << "Velmora is not ready." << std::endl;
        return 1;
    }
    if (!(exact ? engine->playExact(fill_options) : engine->play())) return 1;
    std::cout << "Saving " << output << " ... " << std::flush;
    if (!engine->save(&output)) return 1;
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
    CLI::App* rc = app.add_subcommand("render", "Render the net of a world map and save it");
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
    rc->add_option("INPUT", ro.input, "Map image (any format SDL_image reads)")->required();
    rc->add_option("OUTPUT", ro.output, "Net image to write (.bmp)")->required();

    std::string conv_in, conv_out;
    CLI::App* cc = app.add_subcommand("convert", "Turn an equirectangular (plate carree) map into the equal-area layout");
    cc->add_option("INPUT", conv_in, "Equirectangular map image")->required();
    cc->add_option("OUTPUT", conv_out, "Equal-area map to write (.bmp), height = width / pi")->required();

    CLI11_PARSE(app, argc, argv);
    if (rc->parsed()) {
        ro.reso_given = reso_opt->count() > 0;
        ro.supersample_given = ss_opt->count() > 0;
        return render(ro);
    }
    return convert(conv_in, conv_out);
}
