// velmora-cli: renders a map into a tetrahedron net, or converts a plate carree map, without a window.
#include <CLI/CLI.hpp>

#include <SDL/SDL_image.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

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

// The same checks, in the same order and words, as the window's go command.
int render(const RenderOptions& o)
{
    if (o.reso < 10 || o.size < o.reso) {
        std::cerr << "rezolution < 10 and size < resolution" << std::endl;
        return 1;
    }
    if (!checkBmpName(o.output)) return 1;
    std::string input = o.input, output = o.output;
    Velmora engine(&input);
    CliProgress progress;
    engine.setCallBack(&progress);
    if (engine.getMercatorSurface() == nullptr) return 1;   // the engine has said why
    std::cout << std::endl;   // ends the engine's resize note, which leaves its line open
    if (!engine.initVelmora(static_cast<unsigned>(o.reso), static_cast<unsigned>(o.size))) {
        std::cerr << "initialization failer" << std::endl;
        return 1;
    }
    if (!engine.isReady()) {
        std::cerr << "Velmora is not ready." << std::endl;
        return 1;
    }
    if (!engine.play()) return 1;
    std::cout << "Saving " << output << " ... " << std::flush;
    if (!engine.save(&output)) return 1;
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
    CLI::App* rc = app.add_subcommand("render", "Render the net of a cylindrical equal-area map and save it");
    rc->add_option("--reso", ro.reso, "Sampling resolution RZ: cells per face edge (at least 10)")->capture_default_str();
    rc->add_option("--size", ro.size, "Face edge SZ in pixels (at least RZ)")->capture_default_str();
    rc->add_option("INPUT", ro.input, "Map image (any format SDL_image reads)")->required();
    rc->add_option("OUTPUT", ro.output, "Net image to write (.bmp)")->required();

    std::string conv_in, conv_out;
    CLI::App* cc = app.add_subcommand("convert", "Turn an equirectangular (plate carree) map into the equal-area layout");
    cc->add_option("INPUT", conv_in, "Equirectangular map image")->required();
    cc->add_option("OUTPUT", conv_out, "Equal-area map to write (.bmp), height = width / pi")->required();

    CLI11_PARSE(app, argc, argv);
    if (rc->parsed()) return render(ro);
    return convert(conv_in, conv_out);
}
