// velmora-cli: renders a map into a tetrahedron net, or converts a plate carree map, without a window.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <type_traits>
#include <variant>

#include "session.h"

namespace {

// Progress on standard error: a redrawn bar on a terminal, plain percentage lines otherwise. While the bar
// is on screen, any other text first moves to a fresh line.
class CliProgress : public RunFrontEnd {
public:
    CliProgress() : tty(isatty(fileno(stderr)) != 0) {}
    ~CliProgress() override { endBar(); }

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

    void message(MessageStream stream, const std::string& text) override
    {
        endBar();
        RunFrontEnd::message(stream, text);
    }

private:
    void endBar()
    {
        if (!bar_open) return;
        bar_open = false;
        std::cerr << std::endl;
    }

    bool tty;
    bool bar_open = false;
};

// The render options, made from the description's table: names, help, defaults, ranges and choices.
void addRenderOptions(CLI::App& cmd, RenderDescription& d)
{
    for (const RenderOption& o : renderOptions()) {
        CLI::Option* opt = std::visit(
            [&](auto member) {
                if constexpr (std::is_same_v<decltype(member), bool RenderDescription::*>)
                    return cmd.add_flag(o.name, d.*member, o.help);   // a flag takes no value
                else
                    return cmd.add_option(o.name, d.*member, o.help);
            },
            o.field);
        if (o.show_default) opt->capture_default_str();
        if (o.has_range && std::holds_alternative<int RenderDescription::*>(o.field))
            opt->check(CLI::Range(static_cast<int>(o.min), static_cast<int>(o.max)));
        else if (o.has_range)
            opt->check(CLI::Range(o.min, o.max));
        if (!o.choices.empty()) opt->check(CLI::IsMember(o.choices));
        if (o.excludes != nullptr) opt->excludes(o.excludes);
        if (std::string(o.name).rfind("--", 0) != 0) opt->required();
    }
    cmd.get_option("OUTPUT")->description(std::string("File to write: ") + outputExtensions());
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Velmora: turns a world map into a printable tetrahedron net."};
    app.require_subcommand(1, 1);

    RenderDescription description;
    CLI::App* rc = app.add_subcommand(
        "render",
        "Render the net of a world map and save it. The output's extension picks the format: " +
            outputExtensions(OutputKind::Raster) +
            " write the net from faces of --size pixels (.glb as the folded globe's 3D model, the net its texture); " +
            outputExtensions(OutputKind::Page) +
            " lay the net out on paper at true size with cut and fold lines, edge letters and a scale check, and"
            " print a resolution report. --preview also writes the folded globe as it will look");
    addRenderOptions(*rc, description);

    std::string conv_in, conv_out;
    CLI::App* cc =
        app.add_subcommand("convert", "Turn an equirectangular (plate carree) map into the equal-area layout");
    cc->add_option("INPUT", conv_in, "Equirectangular map image")->required();
    cc->add_option("OUTPUT", conv_out, "Equal-area map to write (.bmp), height = width / pi")->required();

    CLI11_PARSE(app, argc, argv);
    CliProgress front_end;
    if (rc->parsed()) {
        for (const RenderOption& o : renderOptions())
            if (rc->count(o.name) > 0) description.given.insert(o.name);
        const std::string problem = validate(description);
        if (!problem.empty()) {
            std::cerr << problem << std::endl;
            return 1;
        }
        return run(description, front_end) ? 0 : 1;
    }
    return convertMap(conv_in, conv_out, front_end) ? 0 : 1;
}
