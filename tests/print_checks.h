// Test helpers for print output: running the readers (poppler, rsvg) and reading PNG back with cairo.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "printout.h"

namespace printcheck {

// Runs a shell command, its standard output into *out; the exit status.
inline int run(const std::string& command, std::string* out = nullptr)
{
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int status = pclose(p);
    if (out != nullptr) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A PNG read back by cairo's reader; pixels as 0xRRGGBB.
class Png {
public:
    explicit Png(const std::string& name) : img(cairo_image_surface_create_from_png(name.c_str())) {}
    ~Png() { cairo_surface_destroy(img); }
    Png(const Png&) = delete;
    Png& operator=(const Png&) = delete;

    bool ok() const { return cairo_surface_status(img) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(img); }
    int height() const { return cairo_image_surface_get_height(img); }
    uint32_t at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width() || y >= height()) return 0xFFFFFFFF;
        const unsigned char* row = cairo_image_surface_get_data(img) + static_cast<size_t>(y) *
                                                                         cairo_image_surface_get_stride(img);
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    }

private:
    cairo_surface_t* img;
};

// A PDF's first page, or an SVG, rendered to the PNG png at dpi by poppler or rsvg, on white.
inline bool pdfToPng(const std::string& pdf, const std::string& png, int dpi)
{
    const std::string base = png.substr(0, png.size() - 4);   // pdftoppm adds the .png itself
    return run("pdftoppm -r " + std::to_string(dpi) + " -png -singlefile '" + pdf + "' '" + base + "'") == 0;
}
inline bool svgToPng(const std::string& svg, const std::string& png, int dpi)
{
    const std::string d = std::to_string(dpi);
    return run("rsvg-convert -b white -d " + d + " -p " + d + " -o '" + png + "' '" + svg + "'") == 0;
}

// The width and height of every image in a PDF, as pdfimages lists them; empty when it cannot read the file.
inline std::vector<std::pair<int, int>> pdfImageSizes(const std::string& pdf)
{
    std::vector<std::pair<int, int>> sizes;
    std::string listing;
    if (run("pdfimages -list '" + pdf + "'", &listing) != 0) return sizes;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        int page, num, w, h;
        std::string type;
        if (f >> page >> num >> type >> w >> h && type == "image") sizes.emplace_back(w, h);
    }
    return sizes;
}

inline int channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The largest difference of one channel.
inline int colourDistance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(channel(a, shift) - channel(b, shift)));
    return d;
}

inline bool isDark(uint32_t c) { return channel(c, 16) < 80 && channel(c, 8) < 80 && channel(c, 0) < 80; }

inline PointMM lerp(PointMM a, PointMM b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
inline PointMM centroidOf(const PointMM c[3])
{
    return {(c[0].x + c[1].x + c[2].x) / 3, (c[0].y + c[1].y + c[2].y) / 3};
}

// A page rendered back to pixels, addressed in page millimetres.
struct PageImage {
    PageImage(const std::string& png, double dpi_in) : img(png), dpi(dpi_in) {}
    uint32_t at(PointMM p) const { return img.at(px(p.x), px(p.y)); }
    int px(double v) const { return static_cast<int>(std::floor(v * dpi / 25.4)); }
    // The darkest pixel within r pixels of p.
    uint32_t darkestNear(PointMM p, int r) const
    {
        uint32_t best = 0xFFFFFF;
        int best_sum = 1 << 30;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) {
                const uint32_t c = img.at(px(p.x) + dx, px(p.y) + dy);
                const int sum = channel(c, 0) + channel(c, 8) + channel(c, 16);
                if (sum < best_sum) best_sum = sum, best = c;
            }
        return best;
    }
    // The share of samples along a-b (ends left out) that have a dark pixel near them, and how often that changes.
    void darkAlong(PointMM a, PointMM b, double& share, int& changes) const
    {
        const int n = 400;
        int dark = 0;
        changes = 0;
        bool last = false;
        for (int i = 0; i < n; ++i) {
            const bool d = isDark(darkestNear(lerp(a, b, 0.1 + 0.8 * i / (n - 1)), 2));
            dark += d;
            if (i > 0 && d != last) ++changes;
            last = d;
        }
        share = static_cast<double>(dark) / n;
    }
    Png img;
    double dpi;
};

}  // namespace printcheck
