// Test helpers for print output: running the readers (poppler, rsvg) and reading PNG back with cairo.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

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

inline int channel(uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// The largest difference of one channel.
inline int colourDistance(uint32_t a, uint32_t b)
{
    int d = 0;
    for (int shift : {0, 8, 16}) d = std::max(d, std::abs(channel(a, shift) - channel(b, shift)));
    return d;
}

inline bool isDark(uint32_t c) { return channel(c, 16) < 80 && channel(c, 8) < 80 && channel(c, 0) < 80; }

}  // namespace printcheck
