// Print output: page layout of the net, drawing it with cairo as PDF or SVG, PNG writing and the resolution report.
#include "printout.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "atomicfile.h"
#include "mapconvert.h"
#include "maplayout.h"
#include "net.h"
#include "surface.h"
#include "projtool.h"
#include "velmora.h"

namespace {

const PaperSize PAPERS[] = {
    {"a4", 210.0, 297.0},
    {"a3", 297.0, 420.0},
    {"letter", 215.9, 279.4},
    {"legal", 215.9, 355.6},
};

constexpr double MM_PER_INCH = 25.4;
constexpr double PT_PER_MM = 72.0 / MM_PER_INCH;   // PDF user space is in points
constexpr double MAX_BLEED_MM = 5.0;
constexpr double INNER_OVERLAP_MM = 0.2;            // faces overlap this much under the fold lines: no hairline gap
constexpr double SCALE_BAR_MM = 50.0;
constexpr double CUT_WIDTH_MM = 0.25;
constexpr double FOLD_WIDTH_MM = 0.2;
const double DASH_MM[2] = {1.5, 1.0};

const double HALF_SQRT3 = std::sqrt(3.0) / 2.0;    // height of a triangle of unit edge

PointMM operator+(PointMM a, PointMM b) { return {a.x + b.x, a.y + b.y}; }
PointMM operator-(PointMM a, PointMM b) { return {a.x - b.x, a.y - b.y}; }
PointMM operator*(double k, PointMM a) { return {k * a.x, k * a.y}; }
double cross(PointMM a, PointMM b) { return a.x * b.y - a.y * b.x; }
double dot(PointMM a, PointMM b) { return a.x * b.x + a.y * b.y; }
PointMM unit(PointMM a)
{
    const double len = std::hypot(a.x, a.y);
    return {a.x / len, a.y / len};
}

// The unit normal of edge p-q that points away from the triangle's centroid c.
PointMM outwardNormal(PointMM p, PointMM q, PointMM c)
{
    const PointMM d = unit(q - p);
    PointMM n = {d.y, -d.x};
    if (dot(n, c - 0.5 * (p + q)) > 0) n = -1.0 * n;
    return n;
}

PointMM centroid(const PointMM c[3]) { return (1.0 / 3.0) * (c[0] + c[1] + c[2]); }

// The triangle with edge k moved outwards by grow[k]: each new corner is where two moved edges meet.
void grownTriangle(const PointMM c[3], const double grow[3], PointMM out[3])
{
    const PointMM g = centroid(c);
    PointMM base[3], dir[3];
    for (int k = 0; k < 3; ++k) {
        const PointMM p = c[k], q = c[(k + 1) % 3];
        base[k] = p + grow[k] * outwardNormal(p, q, g);
        dir[k] = q - p;
    }
    for (int k = 0; k < 3; ++k) {
        const int prev = (k + 2) % 3;   // the edge that ends at corner k
        const double s = cross(base[k] - base[prev], dir[k]) / cross(dir[prev], dir[k]);
        out[k] = base[prev] + s * dir[prev];
    }
}

// The three corners of a tab on edge p-q (walked in that order) of height t with 45-degree ends.
void tabCorners(PointMM p, PointMM q, PointMM n, double t, PointMM out[2])
{
    const PointMM d = unit(q - p);
    out[0] = p + t * d + t * n;
    out[1] = q - t * d + t * n;
}

std::string mm(double v)
{
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(1);
    s << v;
    std::string text = s.str();
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
}

struct Box {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    void add(PointMM p)
    {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
};

// Per edge of face f, how far its picture runs past the edge: the bleed past cut edges, a hair past
// the others (the neighbour or the tab covers it), all no more than the raster holds.
void faceGrowth(unsigned int f, double bleed_mm, double raster_bleed_mm, double grow[3])
{
    for (int k = 0; k < 3; ++k) {
        const double want = NET_FACES[f].edges[k].kind == NetEdgeKind::Cut ? bleed_mm : INNER_OVERLAP_MM;
        grow[k] = std::max(0.0, std::min(want, raster_bleed_mm));
    }
}

// Everything printed for the net (tabs, and the bleed past the cut edges), for a layout at origin 0.
Box netBox(double edge_mm, double bleed_mm)
{
    PageLayout l;
    l.edge_mm = edge_mm;
    l.tab_mm = edge_mm * NET_TAB_HEIGHT;
    l.bleed_mm = bleed_mm;
    Box box;
    for (const PointMM& p : netOutline(l)) box.add(p);
    for (unsigned int f = 0; f < 4; ++f) {
        PointMM c[3], g[3];
        double grow[3];
        faceCorners(l, f, c);
        faceGrowth(f, bleed_mm, bleed_mm, grow);
        grownTriangle(c, grow, g);
        for (const PointMM& p : g) box.add(p);
    }
    return box;
}

bool fits(double edge_mm, double bleed_mm, double page_w, double page_h)
{
    const Box b = netBox(edge_mm, bleed_mm);
    return b.x1 - b.x0 <= page_w - 2 * PRINT_MARGIN_MM &&
           b.y1 - b.y0 <= page_h - 2 * (PRINT_MARGIN_MM + PRINT_SCALE_BAND_MM);
}

// The largest edge that fits, to 0.1 mm, rounded down; 0 when none does.
double largestEdge(double bleed_mm, double page_w, double page_h)
{
    double lo = 0.0, hi = 10.0 * std::max(page_w, page_h);
    if (!fits(lo, bleed_mm, page_w, page_h)) return 0.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (fits(mid, bleed_mm, page_w, page_h) ? lo : hi) = mid;
    }
    return std::floor(lo * 10.0) / 10.0;
}

// ---- Files ----

cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length)
{
    return static_cast<AtomicFile*>(closure)->write(data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// A cairo copy of a surface: cairo's RGB24 is the engine's 0x00RRGGBB in native byte order.
cairo_surface_t* toCairo(SDL_Surface* image)
{
    if (image == nullptr || image->w <= 0 || image->h <= 0) return nullptr;
    SurfacePtr own;
    if (!isEngineFormat(image)) {
        own.reset(toEnginePixels(image));
        if (own == nullptr) return nullptr;
        image = own.get();
    }
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image->w, image->h);
    if (cairo_surface_status(out) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(out);
        unsigned char* dst = cairo_image_surface_get_data(out);
        const int stride = cairo_image_surface_get_stride(out);
        if (SDL_MUSTLOCK(image)) SDL_LockSurface(image);
        for (int y = 0; y < image->h; ++y)
            std::memcpy(dst + static_cast<size_t>(y) * stride,
                        static_cast<const unsigned char*>(image->pixels) + static_cast<size_t>(y) * image->pitch,
                        static_cast<size_t>(image->w) * 4);
        if (SDL_MUSTLOCK(image)) SDL_UnlockSurface(image);
        cairo_surface_mark_dirty(out);
    }
    return out;
}

// ---- Drawing, in millimetres ----

void polygon(cairo_t* cr, const PointMM* p, size_t n)
{
    cairo_move_to(cr, p[0].x, p[0].y);
    for (size_t i = 1; i < n; ++i) cairo_line_to(cr, p[i].x, p[i].y);
    cairo_close_path(cr);
}

// False when the face's picture cannot be copied for cairo (out of memory): the page would lack it.
bool drawFace(cairo_t* cr, const PageLayout& l, unsigned int f, const FaceImage& face)
{
    cairo_surface_t* img = toCairo(face.raster);
    if (img == nullptr || cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        if (img != nullptr) cairo_surface_destroy(img);
        return false;
    }
    PointMM c[3], clip[3];
    faceCorners(l, f, c);
    double grow[3];
    faceGrowth(f, l.bleed_mm, face.bleed * l.edge_mm / face.edge, grow);
    grownTriangle(c, grow, clip);

    // Raster to page: the base (edge pixels) onto the face's base, the apex (height pixels up) onto its apex.
    const PointMM a = (1.0 / face.edge) * (c[1] - c[0]);
    const PointMM b = (1.0 / face.height) * (0.5 * (c[0] + c[1]) - c[2]);
    cairo_matrix_t m;
    cairo_matrix_init(&m, a.x, a.y, b.x, b.y, c[0].x - a.x * face.origin_x - b.x * face.origin_y,
                      c[0].y - a.y * face.origin_x - b.y * face.origin_y);

    cairo_save(cr);
    polygon(cr, clip, 3);
    cairo_clip(cr);
    cairo_transform(cr, &m);
    cairo_set_source_surface(cr, img, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(img);
    return true;
}

void drawCutLines(cairo_t* cr, const PageLayout& l)
{
    const std::vector<PointMM> outline = netOutline(l);
    cairo_save(cr);
    polygon(cr, outline.data(), outline.size());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, CUT_WIDTH_MM);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Black dashes on slightly wider white ones: visible on a dark picture as on a light one.
void drawFoldLines(cairo_t* cr, const PageLayout& l)
{
    cairo_save(cr);
    cairo_set_dash(cr, DASH_MM, 2, 0.0);
    for (const auto& line : foldLines(l)) {
        cairo_move_to(cr, line.first.x, line.first.y);
        cairo_line_to(cr, line.second.x, line.second.y);
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2 * FOLD_WIDTH_MM);
    cairo_stroke_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, FOLD_WIDTH_MM);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void setFont(cairo_t* cr, double size_mm)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size_mm);
}

// Text centred on a point; with a halo, a white rim keeps it readable on the picture.
void centredText(cairo_t* cr, const std::string& text, PointMM at, bool halo)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, at.x - e.x_bearing - e.width / 2, at.y - e.y_bearing - e.height / 2);
    cairo_text_path(cr, text.c_str());
    if (halo) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, e.height * 0.35);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke_preserve(cr);
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_fill(cr);
}

void drawEdgeLetters(cairo_t* cr, const PageLayout& l)
{
    const double size = std::max(2.0, std::min(5.0, l.tab_mm * 0.45));
    cairo_save(cr);
    setFont(cr, size);
    for (unsigned int f = 0; f < 4; ++f) {
        PointMM c[3];
        faceCorners(l, f, c);
        const PointMM g = centroid(c);
        for (int k = 0; k < 3; ++k) {
            const NetEdge& e = NET_FACES[f].edges[k];
            if (e.kind == NetEdgeKind::Fold) continue;
            const PointMM p = c[k], q = c[(k + 1) % 3];
            const PointMM mid = 0.5 * (p + q), n = outwardNormal(p, q, g);
            const std::string letter(1, e.letter);
            // On the tab, in its middle; on the face it is glued to, just inside the edge.
            if (e.kind == NetEdgeKind::TabBase)
                centredText(cr, letter, mid + (l.tab_mm / 2) * n, false);
            else
                centredText(cr, letter, mid - (1.1 * size) * n, true);
        }
    }
    cairo_restore(cr);
}

void drawScaleCheck(cairo_t* cr, const PageLayout& l)
{
    const double x = PRINT_MARGIN_MM, bottom = l.page_h_mm - PRINT_MARGIN_MM;
    const double bar_h = 1.2, text = 2.5;
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, x, bottom - bar_h, SCALE_BAR_MM, bar_h);
    cairo_fill(cr);
    setFont(cr, text);
    const std::string label = mm(SCALE_BAR_MM) + " mm      face edge " + mm(l.edge_mm) + " mm";
    cairo_move_to(cr, x + SCALE_BAR_MM + 2.0, bottom);
    cairo_show_text(cr, label.c_str());
    cairo_restore(cr);
}

// Opens a page of the layout's size drawn in millimetres; null with the reason on failure.
cairo_t* openPage(PrintFormat format, const PageLayout& l, AtomicFile* file, std::string& error)
{
    cairo_surface_t* surface = nullptr;
    if (format == PrintFormat::Pdf) {
        surface = cairo_pdf_surface_create_for_stream(writeToFile, file, l.page_w_mm * PT_PER_MM,
                                                      l.page_h_mm * PT_PER_MM);
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, "Tetrahedron globe");
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Velmora");
    } else {
        surface = cairo_svg_surface_create_for_stream(writeToFile, file, l.page_w_mm, l.page_h_mm);
        cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_MM);
    }
    cairo_t* cr = cairo_create(surface);
    cairo_surface_destroy(surface);   // cr holds it
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(cairo_status(cr));
        cairo_destroy(cr);
        return nullptr;
    }
    if (format == PrintFormat::Pdf) cairo_scale(cr, PT_PER_MM, PT_PER_MM);
    return cr;
}

// Whether there is room for what cairo takes to make the page: a copy of every picture while drawing,
// and at the end each one again, converted and compressed. Its finishing code does not survive running
// out of memory (nor does destroying an unfinished page, which finishes it), so the room is tried for
// before anything is drawn.
bool roomForPage(const FaceImage* faces, std::string& error)
{
    std::size_t bytes = 64u << 20;
    if (faces != nullptr)
        for (unsigned int f = 0; f < 4; ++f)
            if (faces[f].raster != nullptr)
                bytes += static_cast<std::size_t>(faces[f].raster->pitch) * faces[f].raster->h * 3 / 2;
    void* room = std::malloc(bytes);
    if (room == nullptr) {
        error = "not enough memory to make the page (" + std::to_string(bytes >> 20) + " MiB needed)";
        return false;
    }
    std::free(room);
    return true;
}

// Finishes the document; false with cairo's reason.
bool closePage(cairo_t* cr, std::string& error)
{
    cairo_surface_t* surface = cairo_get_target(cr);
    cairo_status_t status = cairo_status(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS) error = cairo_status_to_string(status);
    return status == CAIRO_STATUS_SUCCESS;
}

// Draws the page into out, which the caller commits; false with the reason (the file's own when writing
// failed), out then holding nothing.
bool drawPage(AtomicFile& out, PrintFormat format, const PageLayout& l, const FaceImage* faces, std::string& error)
{
    const std::string& path = out.target();
    if (l.paper == nullptr || l.edge_mm <= 0) {
        error = "Failed to save \"" + path + "\" : no page layout";
        return false;
    }
    std::string reason;
    if (!roomForPage(faces, reason)) {
        error = "Failed to save \"" + path + "\" : " + reason;
        return false;
    }
    cairo_t* cr = openPage(format, l, &out, reason);
    if (cr == nullptr) {
        error = "Failed to save \"" + path + "\" : " + reason;
        return false;
    }
    if (faces != nullptr) {
        for (unsigned int f = 0; f < 4; ++f)
            if (faces[f].raster != nullptr && faces[f].edge > 0 && faces[f].height > 0 && !drawFace(cr, l, f, faces[f])) {
                cairo_destroy(cr);
                error = "Failed to save \"" + path + "\" : no memory for the picture of face " + std::to_string(f);
                return false;
            }
        drawFoldLines(cr, l);
    }
    drawCutLines(cr, l);
    if (faces != nullptr) {
        drawEdgeLetters(cr, l);
        drawScaleCheck(cr, l);
    }
    if (!closePage(cr, reason)) {
        if (out.failed()) return out.commit(error);   // says what the file system said
        error = "Failed to save \"" + path + "\" : " + reason;
        return false;
    }
    return true;
}

bool writePage(const std::string& path, PrintFormat format, const PageLayout& l, const FaceImage* faces,
               std::string& error)
{
    AtomicFile out;
    return out.open(path, error) && drawPage(out, format, l, faces, error) && out.commit(error);
}

// ---- Resolution ----


}  // namespace

const PaperSize* findPaper(const std::string& name)
{
    for (const PaperSize& p : PAPERS)
        if (name == p.name) return &p;
    return nullptr;
}

std::vector<std::string> paperNames()
{
    std::vector<std::string> names;
    for (const PaperSize& p : PAPERS) names.emplace_back(p.name);
    return names;
}

bool layoutPage(const PaperSize& paper, double edge_mm, double bleed_mm, PageLayout& out, std::string& error)
{
    if (!(bleed_mm >= 0.0 && bleed_mm <= MAX_BLEED_MM)) {
        error = "bleed must be 0 to " + mm(MAX_BLEED_MM) + " mm";
        return false;
    }
    if (!(edge_mm == 0.0 || (edge_mm >= PRINT_MIN_EDGE_MM && std::isfinite(edge_mm)))) {
        error = "the face edge must be at least " + mm(PRINT_MIN_EDGE_MM) + " mm";
        return false;
    }
    const double long_side = std::max(paper.width_mm, paper.height_mm);
    const double short_side = std::min(paper.width_mm, paper.height_mm);
    // The strip is wide: landscape first, so that it wins a tie.
    const double best_land = largestEdge(bleed_mm, long_side, short_side);
    const double best_port = largestEdge(bleed_mm, short_side, long_side);
    const bool landscape = best_land >= best_port;
    const double best = std::max(best_land, best_port);
    if (best < PRINT_MIN_EDGE_MM) {
        error = std::string("the net does not fit on ") + paper.name + " paper";
        return false;
    }
    if (edge_mm > 0.0 && !fits(edge_mm, bleed_mm, landscape ? long_side : short_side, landscape ? short_side : long_side)) {
        error = "a face edge of " + mm(edge_mm) + " mm does not fit on " + paper.name + " paper (" + mm(paper.width_mm) +
                " x " + mm(paper.height_mm) + " mm, " + mm(PRINT_MARGIN_MM) + " mm margins): at most " + mm(best) +
                " mm";
        return false;
    }
    out = PageLayout();
    out.paper = &paper;
    out.landscape = landscape;
    out.page_w_mm = landscape ? long_side : short_side;
    out.page_h_mm = landscape ? short_side : long_side;
    out.edge_mm = edge_mm > 0.0 ? edge_mm : best;
    out.tab_mm = out.edge_mm * NET_TAB_HEIGHT;
    out.bleed_mm = bleed_mm;
    const Box b = netBox(out.edge_mm, bleed_mm);
    out.origin_x_mm = out.page_w_mm / 2 - (b.x0 + b.x1) / 2;
    out.origin_y_mm = out.page_h_mm / 2 - (b.y0 + b.y1) / 2;
    return true;
}

void faceCorners(const PageLayout& l, unsigned int face, PointMM corners[3])
{
    const PointMM origin = {l.origin_x_mm, l.origin_y_mm};
    for (unsigned int k = 0; k < 3; ++k) {
        const NetPoint p = netCorner(face, k);
        corners[k] = origin + l.edge_mm * PointMM{0.5 * p.col, HALF_SQRT3 * p.row};
    }
}

std::vector<PointMM> netOutline(const PageLayout& l)
{
    std::vector<PointMM> outline;
    for (const NetEdgeRef& step : NET_OUTLINE_WALK) {
        const unsigned int f = step.face, k = step.edge;
        PointMM c[3];
        faceCorners(l, f, c);
        const PointMM p = c[(k + 1) % 3], q = c[k];
        outline.push_back(p);
        if (NET_FACES[f].edges[k].kind == NetEdgeKind::TabBase) {
            PointMM tab[2];
            tabCorners(p, q, outwardNormal(p, q, centroid(c)), l.tab_mm, tab);
            outline.push_back(tab[0]);
            outline.push_back(tab[1]);
        }
    }
    return outline;
}

std::vector<std::pair<PointMM, PointMM>> foldLines(const PageLayout& l)
{
    std::vector<std::pair<PointMM, PointMM>> lines;
    PointMM c[3];
    // Each fold once, from the face of the lower number; then the tab bases.
    for (unsigned int f = 0; f < 4; ++f) {
        faceCorners(l, f, c);
        for (unsigned int k = 0; k < 3; ++k) {
            const NetEdge& e = NET_FACES[f].edges[k];
            if (e.kind == NetEdgeKind::Fold && e.partner.face > f) lines.emplace_back(c[k], c[(k + 1) % 3]);
        }
    }
    for (unsigned int f = 0; f < 4; ++f) {
        faceCorners(l, f, c);
        for (unsigned int k = 0; k < 3; ++k)
            if (NET_FACES[f].edges[k].kind == NetEdgeKind::TabBase) lines.emplace_back(c[k], c[(k + 1) % 3]);
    }
    return lines;
}

bool makeFaceRasters(const PageLayout& layout, double dpi, FaceImage faces[4])
{
    const double px_per_mm = dpi / MM_PER_INCH;
    const double edge = layout.edge_mm * px_per_mm, height = edge * HALF_SQRT3;
    // A pixel more than the page shows, so that the antialiased rim of the clip has picture under it.
    const double bleed = std::max(layout.bleed_mm, INNER_OVERLAP_MM) * px_per_mm + 1.0;
    // A corner of 60 degrees moves 2 x bleed along its bisector: sideways sqrt(3) x bleed at the base
    // corners, up 2 x bleed at the apex, down 1 x bleed below the base.
    const double side = std::ceil(2 * bleed), top = std::ceil(2 * bleed);
    const int w = static_cast<int>(std::ceil(edge + 2 * side));
    const int h = static_cast<int>(std::ceil(top + height + bleed) + 1);
    for (unsigned int f = 0; f < 4; ++f) {
        faces[f] = FaceImage();
        if (w > MAX_IMAGE_SIDE || h > MAX_IMAGE_SIDE) continue;
        faces[f].raster = makeEngineSurface(w, h).release();
        if (faces[f].raster == nullptr) continue;
        SDL_FillRect(faces[f].raster, nullptr, ENGINE_WHITE);
        faces[f].origin_x = side;
        faces[f].origin_y = top + height;
        faces[f].edge = edge;
        faces[f].height = height;
        faces[f].bleed = bleed;
    }
    for (unsigned int f = 0; f < 4; ++f)
        if (faces[f].raster == nullptr) {
            freeFaceRasters(faces);
            return false;
        }
    return true;
}

void freeFaceRasters(FaceImage faces[4])
{
    for (unsigned int f = 0; f < 4; ++f) {
        if (faces[f].raster != nullptr) SDL_FreeSurface(faces[f].raster);
        faces[f].raster = nullptr;
    }
}

bool writePrint(const std::string& path, PrintFormat format, const PageLayout& layout, const FaceImage faces[4],
                std::string& error, const std::string& cut_path)
{
    if (cut_path.empty()) return writePage(path, format, layout, faces, error);
    if (sameFile(path, cut_path)) {
        error = "Failed to save \"" + cut_path + "\" : it is the page's own file";
        return false;
    }
    // Both drawn in full before either replaces a file, so a failure leaves both earlier files as they were.
    AtomicFile page, cut;
    if (!page.open(path, error) || !cut.open(cut_path, error)) return false;
    if (!drawPage(page, format, layout, faces, error) || !drawPage(cut, PrintFormat::Svg, layout, nullptr, error))
        return false;
    return page.commit(error) && cut.commit(error);
}

bool writeCutFile(const std::string& path, const PageLayout& layout, std::string& error)
{
    return writePage(path, PrintFormat::Svg, layout, nullptr, error);
}

bool writePng(SDL_Surface* image, const std::string& path, std::string& error)
{
    cairo_surface_t* img = toCairo(image);
    if (img == nullptr || cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        if (img != nullptr) cairo_surface_destroy(img);
        error = "Failed to save \"" + path + "\" : no image to write";
        return false;
    }
    AtomicFile out;
    if (!out.open(path, error)) {
        cairo_surface_destroy(img);
        return false;
    }
    const cairo_status_t status = cairo_surface_write_to_png_stream(img, writeToFile, &out);
    cairo_surface_destroy(img);
    if (out.failed()) return out.commit(error);   // says what the file system said
    if (status != CAIRO_STATUS_SUCCESS) {
        error = "Failed to save \"" + path + "\" : " + cairo_status_to_string(status);
        return false;
    }
    return out.commit(error);
}

bool encodePng(SDL_Surface* image, std::vector<unsigned char>& out, std::string& error)
{
    cairo_surface_t* img = toCairo(image);
    if (img == nullptr || cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
        if (img != nullptr) cairo_surface_destroy(img);
        error = "no image to write";
        return false;
    }
    auto append = [](void* closure, const unsigned char* data, unsigned int length) {
        auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
        bytes->insert(bytes->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
    };
    const cairo_status_t status = cairo_surface_write_to_png_stream(img, append, &out);
    cairo_surface_destroy(img);
    if (status != CAIRO_STATUS_SUCCESS) {
        error = cairo_status_to_string(status);
        return false;
    }
    return true;
}

bool writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error)
{
    AtomicFile out;
    if (!out.open(path, error)) return false;
    out.write(bytes.data(), bytes.size());
    return out.commit(error);   // says why when the write failed
}

ResolutionReport resolutionReport(int map_w, int map_h, MapLayout map_layout, const Matrix* orientation,
                                  double edge_mm, double dpi)
{
    ResolutionReport r;
    r.print_px_per_mm = dpi / MM_PER_INCH;
    const MapProjection& layout = mapProjection(map_layout);
    const Vec ref[4] = {Vec(0.5, HALF_SQRT3 / 3.0, 0), Vec(0, 0, 0), Vec(1, 0, 0), Vec(0.5, HALF_SQRT3, 0)};
    auto turned = [orientation](const Vec& v) {
        if (orientation == nullptr) return v;
        Vec t;
        t.assign(orientation->multiple(v));
        return t;
    };
    auto sub = [](const Vec& a, const Vec& b) { return Vec(a.x() - b.x(), a.y() - b.y(), a.z() - b.z()); };
    auto scaled = [](const Vec& a, double k) { return Vec(a.x() * k, a.y() * k, a.z() * k); };
    auto dot3 = [](const Vec& a, const Vec& b) { return a.x() * b.x() + a.y() * b.y() + a.z() * b.z(); };
    auto cross3 = [](const Vec& a, const Vec& b) {
        return Vec(a.y() * b.z() - a.z() * b.y(), a.z() * b.x() - a.x() * b.z(), a.x() * b.y() - a.y() * b.x());
    };
    r.centre_min = 1e300;
    for (unsigned int f = 0; f < 4; ++f) {
        Vec p[4];
        for (int i = 0; i < 4; ++i) p[i] = turned(cnv2face(f, ref[i]));
        // Two orthonormal directions in the face's plane; a unit of the face is edge_mm millimetres.
        const Vec u1 = scaled(sub(p[2], p[1]), 1.0 / vecLength(sub(p[2], p[1])));
        Vec n = cross3(u1, sub(p[3], p[1]));
        n = scaled(n, 1.0 / vecLength(n));
        const Vec u2 = cross3(n, u1);
        double value[4];
        for (int i = 0; i < 4; ++i) {
            const double dist = vecLength(p[i]);
            const Vec s = scaled(p[i], 1.0 / dist);
            // The central projection: a step v on the face turns the direction s by (v - s (s.v)) / |p|.
            Vec ds[2];
            for (int k = 0; k < 2; ++k) {
                const Vec& u = k == 0 ? u1 : u2;
                ds[k] = scaled(sub(u, scaled(s, dot3(s, u))), 1.0 / (dist * edge_mm));
            }
            // Map pixels per radian eastwards and northwards at s; on a pole every direction runs north.
            const Vec north_raw = sub(Vec(0, 0, 1), scaled(s, s.z()));
            const double cos_lat = vecLength(north_raw);
            const MapScale px_per_rad = layout.scale(s, map_w, map_h);
            double east_px = px_per_rad.east, north_px = px_per_rad.north;
            Vec north, east;
            if (cos_lat < 1e-9) {
                east_px = north_px = std::min(east_px, north_px);
                north = scaled(ds[0], 1.0 / vecLength(ds[0]));
            } else {
                north = scaled(north_raw, 1.0 / cos_lat);
            }
            east = cross3(north, s);
            // Map pixels per printed mm: the 2 x 2 Jacobian from the face to the map, and its smaller
            // singular value, the coarser direction, which is what the print can show.
            const double j00 = east_px * dot3(east, ds[0]), j01 = east_px * dot3(east, ds[1]);
            const double j10 = north_px * dot3(north, ds[0]), j11 = north_px * dot3(north, ds[1]);
            const double a = j00 * j00 + j10 * j10, b = j00 * j01 + j10 * j11, d = j01 * j01 + j11 * j11;
            const double lambda_min = (a + d) / 2 - std::sqrt((a - d) * (a - d) / 4 + b * b);
            value[i] = std::sqrt(std::max(0.0, lambda_min));
        }
        r.face[f].centre = value[0];
        r.face[f].corner_min = std::min({value[1], value[2], value[3]});
        r.face[f].corner_max = std::max({value[1], value[2], value[3]});
        r.centre_min = std::min(r.centre_min, value[0]);
    }
    r.too_coarse = r.centre_min < r.print_px_per_mm;
    return r;
}

int mapReadColumns(const ResolutionReport& r, int full_columns)
{
    // Every figure of the report scales with the map's size, so the map may shrink by this ratio.
    const double shrink = r.centre_min / (r.print_px_per_mm * MAP_READ_MARGIN);
    if (!(shrink > 1.0)) return full_columns;
    return std::max(1, static_cast<int>(std::ceil(full_columns / shrink)));
}

std::string formatResolutionReport(const ResolutionReport& r, int map_w, int map_h)
{
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(2);
    s << "Resolution: the print has " << r.print_px_per_mm << " pixels per mm; the map (" << map_w << " x " << map_h
      << ") gives, in map pixels per printed mm along the coarser direction:\n";
    for (unsigned int f = 0; f < 4; ++f)
        s << "  face " << f << ": " << r.face[f].centre << " at the centre, " << r.face[f].corner_min << " to "
          << r.face[f].corner_max << " at the corners\n";
    if (r.too_coarse)
        s << "warning: the map is too coarse for this size and dpi: " << r.centre_min << " map pixels per mm at a face"
          << " centre, where the print has " << r.print_px_per_mm
          << "; it will show the map's pixels enlarged (a larger map or a smaller edge gives a sharper print)\n";
    return s.str();
}
