// Sheets: papers, the net on the page, copies of it in rows, the net split into pieces, outlines, letters and registration marks.
#include "sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "units.h"

namespace {

const PaperSize PAPERS[] = {
    {"a5", 148.0, 210.0},     {"a4", 210.0, 297.0},       {"a3", 297.0, 420.0},
    {"a2", 420.0, 594.0},     {"a1", 594.0, 841.0},       {"a0", 841.0, 1189.0},
    {"letter", 215.9, 279.4}, {"legal", 215.9, 355.6},    {"tabloid", 279.4, 431.8},
};

constexpr double MAX_BLEED_MM = 5.0;
constexpr double LABEL_GAP_MM = 0.6;   // between the bleed's end and a letter outside a cut edge


double cross(PointMM a, PointMM b) { return a.x * b.y - a.y * b.x; }
double dot(PointMM a, PointMM b) { return a.x * b.x + a.y * b.y; }
PointMM unit(PointMM a)
{
    const double len = std::hypot(a.x, a.y);
    return {a.x / len, a.y / len};
}

// The unit normal of edge p-q that points away from the face's centroid c.
PointMM outwardNormal(PointMM p, PointMM q, PointMM c)
{
    const PointMM d = unit(q - p);
    PointMM n = {d.y, -d.x};
    if (dot(n, c - 0.5 * (p + q)) > 0) n = -1.0 * n;
    return n;
}

PointMM centroid(const PointMM c[3]) { return (1.0 / 3.0) * (c[0] + c[1] + c[2]); }
// The mean of a face's corners (a triangle's as centroid() has it, to the bit).
PointMM centreOf(const SheetFace& f)
{
    if (f.count == 3) return centroid(f.corners);
    PointMM m{0, 0};
    for (int k = 0; k < f.count; ++k) m = m + f.corners[k];
    return (1.0 / f.count) * m;
}

// The three corners of a tab on edge p-q (walked in that order) of height t with 45-degree ends.
void tabCorners(PointMM p, PointMM q, PointMM n, double t, PointMM out[2])
{
    const PointMM d = unit(q - p);
    out[0] = p + t * d + t * n;
    out[1] = q - t * d + t * n;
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
    double w() const { return x1 - x0; }
    double h() const { return y1 - y0; }
};

// What the options make of the tabs and letters, before an edge is chosen.
struct Style {
    double tab_mm = 0.0;   // asked for; 0: the default
    TabStyle tabs = TabStyle::Trapezoid;
    EdgeLabels labels = EdgeLabels::Tabs;
    Cutter cutter = Cutter::None;
    bool class_set = false;
};

Style styleOf(const SheetOptions& o)
{
    Style st;
    st.tab_mm = o.tab_mm;
    st.tabs = o.tabs;
    st.labels = o.labels;
    st.cutter = o.cutter;
    st.class_set = o.copies > 1;
    return st;
}

// DejaVu Sans, the page's font: a lower-case letter without ascender is this share of the font size tall.
constexpr double X_HEIGHT_SHARE = 0.53;   // 0.546 em, less a margin for the round letters' overshoot

PageLayout unitLayout(const Solid& solid, double edge_mm, double bleed_mm, const Style& st = Style())
{
    PageLayout l;
    l.solid = &solid;
    l.edge_mm = edge_mm;
    l.tab_mm = edge_mm * solid.net.tab_height;
    if (st.tab_mm > 0.0)
        l.tab_mm = st.tab_mm;
    else if (st.class_set)   // deep enough for small hands, yet short of the face's corners
        l.tab_mm = std::min(std::max(l.tab_mm, PRINT_CLASS_TAB_MM), PRINT_MAX_TAB_SHARE * edge_mm);
    if (st.class_set)   // letters a child reads across the table, as large as the tab holds
        l.letter_mm = std::max(std::max(2.0, std::min(5.0, l.tab_mm * 0.45)),
                               std::min(PRINT_CLASS_LETTER_MM / X_HEIGHT_SHARE, l.tab_mm * 0.8));
    l.bleed_mm = bleed_mm;
    l.tabs = st.tabs;
    l.labels = st.labels == EdgeLabels::Auto ? EdgeLabels::Tabs : st.labels;
    l.cutter = st.cutter;
    return l;
}

bool tabFits(const PageLayout& l) { return l.tabs == TabStyle::None || l.tab_mm <= PRINT_MAX_TAB_SHARE * l.edge_mm + 1e-9; }

// The whole net as one piece, its edges as the net has them, face 0's top-left corner at origin.
SheetPiece wholeNet(const Solid& solid, double edge_mm, PointMM origin)
{
    SheetPiece piece;
    for (unsigned int f = 0; f < solid.faces.size(); ++f) {
        SheetFace sf;
        sf.face = f;
        sf.count = solid.corners();
        for (unsigned int k = 0; k < static_cast<unsigned int>(sf.count); ++k) {
            const Point2 p = netCorner(solid, static_cast<int>(f), static_cast<int>(k));
            sf.corners[k] = origin + edge_mm * PointMM{p.x, p.y};
            const NetEdge& e = solid.net.faces[f].edges[k];
            sf.kind[k] = e.kind;
            sf.letter[k] = e.letter;
            sf.partner[k] = e.partner.face;
        }
        piece.faces.push_back(sf);
    }
    return piece;
}

// The piece turned by angle (radians, clockwise on the page) about the origin, then moved by offset.
SheetPiece moved(const SheetPiece& piece, double angle, PointMM offset)
{
    const double c = std::cos(angle), s = std::sin(angle);
    SheetPiece out = piece;
    for (SheetFace& f : out.faces)
        for (int k = 0; k < f.count; ++k) {
            const PointMM p = f.corners[k];
            f.corners[k] = offset + PointMM{c * p.x - s * p.y, s * p.x + c * p.y};
        }
    return out;
}

// Per edge, how far the picture runs past it: the bleed past cut edges, a hair past the others (the
// neighbour or the tab covers it).
void sheetGrowth(const SheetFace& f, double bleed_mm, double* grow)
{
    for (int k = 0; k < f.count; ++k) grow[k] = f.kind[k] == NetEdgeKind::Cut ? bleed_mm : PRINT_INNER_OVERLAP_MM;
}

// Everything printed for a piece: outline, tabs, the picture past its edges, the letters.
Box pieceBox(const SheetPiece& piece, const PageLayout& l)
{
    Box box;
    for (const PointMM& p : pieceOutline(piece, l)) box.add(p);
    for (const SheetFace& f : piece.faces) {
        PointMM g[SHEET_MAX_CORNERS];
        double grow[SHEET_MAX_CORNERS];
        sheetGrowth(f, l.bleed_mm, grow);
        grownPolygon(f.corners, f.count, grow, g);
        for (int k = 0; k < f.count; ++k) box.add(g[k]);
    }
    const double half = 0.5 * labelSize(l);
    for (const EdgeLabel& label : pieceLabels(piece, l)) {
        box.add(label.at + PointMM{-half, -half});
        box.add(label.at + PointMM{half, half});
    }
    return box;
}

Box netBox(const Solid& solid, double edge_mm, double bleed_mm, const Style& st = Style())
{
    return pieceBox(wholeNet(solid, edge_mm, {0, 0}), unitLayout(solid, edge_mm, bleed_mm, st));
}

bool fits(const Solid& solid, double edge_mm, double bleed_mm, double page_w, double page_h, const Style& st = Style())
{
    if (!tabFits(unitLayout(solid, edge_mm, bleed_mm, st))) return false;
    const Box b = netBox(solid, edge_mm, bleed_mm, st);
    return b.w() <= page_w - 2 * PRINT_MARGIN_MM && b.h() <= page_h - 2 * (PRINT_MARGIN_MM + PRINT_SCALE_BAND_MM);
}

// The largest value in [0, hi] for which ok holds, to 0.1 mm, rounded down; 0 when not even 0 does.
template <class Ok>
double largestWith(double hi, Ok ok)
{
    double lo = 0.0;
    if (!ok(lo)) return 0.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        (ok(mid) ? lo : hi) = mid;
    }
    return std::floor(lo * 10.0 + 1e-9) / 10.0;
}

double largestEdge(const Solid& solid, double bleed_mm, double page_w, double page_h, const Style& st = Style())
{
    return largestWith(10.0 * std::max(page_w, page_h),
                       [&](double e) { return e == 0.0 || fits(solid, e, bleed_mm, page_w, page_h, st); });
}

// The area of a page that nets on sheets may take: the margins, the scale check's band at the bottom, and
// below the registration marks at the top. A Silhouette preset keeps its marks' corners and their clear
// zone free, top and bottom; Cricut's print is its printable area, centred, the band at its foot.
struct Area {
    double x0, y0, x1, y1;
};
Area cricutBox(double page_w, double page_h)
{
    const bool wide = page_w >= page_h;
    const double w = std::min(page_w - 2 * PRINT_CRICUT_MARGIN_MM, wide ? PRINT_CRICUT_W_MM : PRINT_CRICUT_H_MM);
    const double h = std::min(page_h - 2 * PRINT_CRICUT_MARGIN_MM, wide ? PRINT_CRICUT_H_MM : PRINT_CRICUT_W_MM);
    return {(page_w - w) / 2, (page_h - h) / 2, (page_w + w) / 2, (page_h + h) / 2};
}
Area sheetArea(double page_w, double page_h, bool marks, Cutter cutter = Cutter::None)
{
    if (cutter == Cutter::Cricut) {
        const Area c = cricutBox(page_w, page_h);
        return {c.x0, c.y0, c.x1, c.y1 - PRINT_SCALE_BAND_MM};
    }
    if (cutter == Cutter::Silhouette || cutter == Cutter::Silhouette4) {
        const double reach = PRINT_MARGIN_MM + PRINT_SILHOUETTE_ARM_MM + PRINT_MARK_KEEPOUT_MM;
        return {PRINT_MARGIN_MM, reach, page_w - PRINT_MARGIN_MM, page_h - reach};
    }
    const double top = PRINT_MARGIN_MM + (marks ? PRINT_MARK_MM + 2.0 : 0.0);
    return {PRINT_MARGIN_MM, top, page_w - PRINT_MARGIN_MM, page_h - PRINT_MARGIN_MM - PRINT_SCALE_BAND_MM};
}

// ---- Copies head to tail ----

// What a net puts on paper, as polygons: its outline, its faces grown by the bleed, its letters' squares.
struct Footprint {
    std::vector<std::vector<PointMM>> polys;
    Box box;
};
Footprint footprintOf(const SheetPiece& piece, const PageLayout& l)
{
    Footprint fp;
    fp.polys.push_back(pieceOutline(piece, l));
    for (const SheetFace& f : piece.faces) {
        PointMM g[SHEET_MAX_CORNERS];
        double grow[SHEET_MAX_CORNERS];
        sheetGrowth(f, l.bleed_mm, grow);
        grownPolygon(f.corners, f.count, grow, g);
        fp.polys.push_back(std::vector<PointMM>(g, g + f.count));
    }
    const double half = 0.5 * labelSize(l);
    for (const EdgeLabel& e : pieceLabels(piece, l))
        if (!e.on_tab && !e.inside)
            fp.polys.push_back({e.at + PointMM{-half, -half}, e.at + PointMM{half, -half}, e.at + PointMM{half, half},
                                e.at + PointMM{-half, half}});
    for (const auto& poly : fp.polys)
        for (const PointMM& p : poly) fp.box.add(p);
    return fp;
}

double segmentDistance(PointMM a, PointMM b, PointMM c, PointMM d)
{
    auto toSeg = [](PointMM p, PointMM s0, PointMM s1) {
        const PointMM v = s1 - s0;
        const double len2 = dot(v, v);
        const double t = len2 > 0 ? std::max(0.0, std::min(1.0, dot(p - s0, v) / len2)) : 0.0;
        const PointMM q = s0 + t * v;
        return std::hypot(p.x - q.x, p.y - q.y);
    };
    const double d1 = cross(b - a, c - a), d2 = cross(b - a, d - a), d3 = cross(d - c, a - c), d4 = cross(d - c, b - c);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return 0.0;
    return std::min({toSeg(a, c, d), toSeg(b, c, d), toSeg(c, a, b), toSeg(d, a, b)});
}

bool insidePolygon(PointMM p, const std::vector<PointMM>& poly)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
            p.x < (poly[j].x - poly[i].x) * (p.y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            in = !in;
    return in;
}

// Whether the footprint and its copy moved by `shift` keep `gap` apart.
bool keepApart(const Footprint& fp, PointMM shift, double gap)
{
    if (fp.box.x1 + gap <= fp.box.x0 + shift.x || fp.box.x1 + shift.x + gap <= fp.box.x0 ||
        fp.box.y1 + gap <= fp.box.y0 + shift.y || fp.box.y1 + shift.y + gap <= fp.box.y0)
        return true;
    for (const auto& a : fp.polys)
        for (const auto& b0 : fp.polys) {
            std::vector<PointMM> b = b0;
            for (PointMM& p : b) p = p + shift;
            if (insidePolygon(a[0], b) || insidePolygon(b[0], a)) return false;
            for (size_t i = 0; i < a.size(); ++i)
                for (size_t j = 0; j < b.size(); ++j)
                    if (segmentDistance(a[i], a[(i + 1) % a.size()], b[j], b[(j + 1) % b.size()]) < gap) return false;
        }
    return true;
}

// The smallest t in [0, hi] (to 0.05 mm) at which ok holds, taking ok to hold from there on; hi when only it does.
template <class Ok>
double smallestWith(double hi, Ok ok)
{
    double lo = 0.0;
    if (ok(lo)) return 0.0;
    while (hi - lo > 0.05) {
        const double mid = 0.5 * (lo + hi);
        (ok(mid) ? hi : lo) = mid;
    }
    return hi;
}

// Copies on a lattice: `dx` apart in a row, each row `dy` below the last and `sx` further right (taken
// modulo dx, so rows stay on the page).
struct Lattice {
    double dx = 0, sx = 0, dy = 0;
};
Lattice packLattice(const Footprint& fp)
{
    const double gap = PRINT_NET_GAP_MM;
    Lattice best;
    best.dx = smallestWith(fp.box.w() + gap, [&](double dx) { return keepApart(fp, {dx, 0}, gap); });
    best.dy = 1e300;
    const int shifts = 8;
    for (int i = 0; i < shifts; ++i) {
        const double sx = best.dx * i / shifts;
        const double dy = smallestWith(fp.box.h() + gap, [&](double dy) {
            for (int m = 1; m <= 2; ++m)
                for (int k = -3; k <= 3; ++k)
                    if (!keepApart(fp, {m * sx + k * best.dx, m * dy}, gap)) return false;
            return true;
        });
        if (dy < best.dy - 1e-9) {
            best.dy = dy;
            best.sx = sx;
        }
    }
    return best;
}

// The offsets of the lattice's copies that fit in a w x h area (the footprint's box at the offset inside),
// row by row.
std::vector<PointMM> latticePlaces(const Footprint& fp, const Lattice& lat, double w, double h)
{
    std::vector<PointMM> out;
    for (int r = 0; r * lat.dy + fp.box.h() <= h + 1e-9; ++r) {
        const double o = std::fmod(r * lat.sx, lat.dx);
        for (int c = 0; o + c * lat.dx + fp.box.w() <= w + 1e-9; ++c) out.push_back({o + c * lat.dx, r * lat.dy});
    }
    return out;
}

int packedPerPage(const Solid& solid, double edge_mm, double bleed_mm, const Area& a, const Style& st)
{
    const PageLayout l = unitLayout(solid, edge_mm, bleed_mm, st);
    if (!tabFits(l)) return 0;
    const Footprint fp = footprintOf(wholeNet(solid, edge_mm, {0, 0}), l);
    return static_cast<int>(latticePlaces(fp, packLattice(fp), a.x1 - a.x0, a.y1 - a.y0).size());
}

// Whole nets in rows and columns on one page of that size: how many fit.
int netsPerPage(const Solid& solid, double edge_mm, double bleed_mm, double page_w, double page_h, bool marks,
                int* cols = nullptr, const Style& st = Style())
{
    if (!tabFits(unitLayout(solid, edge_mm, bleed_mm, st))) return 0;
    const Box b = netBox(solid, edge_mm, bleed_mm, st);
    const Area a = sheetArea(page_w, page_h, marks, st.cutter);
    const int nx = static_cast<int>(std::floor((a.x1 - a.x0 + PRINT_NET_GAP_MM) / (b.w() + PRINT_NET_GAP_MM)));
    const int ny = static_cast<int>(std::floor((a.y1 - a.y0 + PRINT_NET_GAP_MM) / (b.h() + PRINT_NET_GAP_MM)));
    if (cols != nullptr) *cols = std::max(nx, 0);
    return std::max(nx, 0) * std::max(ny, 0);
}

PageLayout orientedPage(const Solid& solid, const PaperSize& paper, bool landscape, double edge_mm, double bleed_mm,
                        const Style& st = Style())
{
    PageLayout l = unitLayout(solid, edge_mm, bleed_mm, st);
    l.paper = paper;
    l.landscape = landscape;
    const double long_side = std::max(paper.width_mm, paper.height_mm);
    const double short_side = std::min(paper.width_mm, paper.height_mm);
    l.page_w_mm = landscape ? long_side : short_side;
    l.page_h_mm = landscape ? short_side : long_side;
    return l;
}

// Copies of the whole net in rows on each page, the block of them centred in the sheet area.
void layoutCopies(const PageLayout& l, int copies, bool marks, SheetLayout& out, const Style& st)
{
    int cols = 0;
    const Solid& solid = l.solidOrDefault();
    const int per_page = netsPerPage(solid, l.edge_mm, l.bleed_mm, l.page_w_mm, l.page_h_mm, marks, &cols, st);
    const Box b = netBox(solid, l.edge_mm, l.bleed_mm, st);
    const Area a = sheetArea(l.page_w_mm, l.page_h_mm, marks, st.cutter);
    out.nets_per_page = per_page;
    for (int first = 0; first < copies; first += per_page) {
        const int here = std::min(per_page, copies - first);
        const int used_cols = std::min(cols, here), rows = (here + cols - 1) / cols;
        const double block_w = used_cols * b.w() + (used_cols - 1) * PRINT_NET_GAP_MM;
        const double block_h = rows * b.h() + (rows - 1) * PRINT_NET_GAP_MM;
        const double x = 0.5 * (a.x0 + a.x1 - block_w), y = 0.5 * (a.y0 + a.y1 - block_h);
        SheetPage page;
        for (int i = 0; i < here; ++i) {
            const PointMM origin = {x + (i % cols) * (b.w() + PRINT_NET_GAP_MM) - b.x0,
                                    y + (i / cols) * (b.h() + PRINT_NET_GAP_MM) - b.y0};
            page.pieces.push_back(wholeNet(solid, l.edge_mm, origin));
        }
        out.pages.push_back(page);
    }
    out.page.origin_x_mm = out.pages[0].pieces[0].faces[0].corners[0].x;
    out.page.origin_y_mm = out.pages[0].pieces[0].faces[0].corners[0].y;
}

// Copies head to tail on the lattice, the block of each page centred in the sheet area; false when a
// check of the placed nets finds two closer than the gap (the grid is then used).
bool layoutPacked(const PageLayout& l, int copies, SheetLayout& out)
{
    const Solid& solid = l.solidOrDefault();
    const Footprint fp = footprintOf(wholeNet(solid, l.edge_mm, {0, 0}), l);
    const Lattice lat = packLattice(fp);
    const Area a = sheetArea(l.page_w_mm, l.page_h_mm, out.marks, l.cutter);
    const std::vector<PointMM> places = latticePlaces(fp, lat, a.x1 - a.x0, a.y1 - a.y0);
    if (places.empty()) return false;
    const int per_page = static_cast<int>(places.size());
    std::vector<SheetPage> pages;
    for (int first = 0; first < copies; first += per_page) {
        const int here = std::min(per_page, copies - first);
        Box block;
        for (int i = 0; i < here; ++i) {
            block.add(places[i] + PointMM{fp.box.x0, fp.box.y0});
            block.add(places[i] + PointMM{fp.box.x1, fp.box.y1});
        }
        const PointMM shift = {0.5 * (a.x0 + a.x1 - block.w()) - block.x0, 0.5 * (a.y0 + a.y1 - block.h()) - block.y0};
        SheetPage page;
        std::vector<Footprint> placed;
        for (int i = 0; i < here; ++i) {
            page.pieces.push_back(wholeNet(solid, l.edge_mm, places[i] + shift));
            placed.push_back(footprintOf(page.pieces.back(), l));
        }
        for (size_t i = 0; i < placed.size(); ++i)   // the lattice's promise, checked on the nets themselves
            for (size_t j = i + 1; j < placed.size(); ++j) {
                for (const auto& pa : placed[i].polys)
                    for (const auto& pb : placed[j].polys)
                        for (size_t u = 0; u < pa.size(); ++u)
                            for (size_t v = 0; v < pb.size(); ++v)
                                if (segmentDistance(pa[u], pa[(u + 1) % pa.size()], pb[v], pb[(v + 1) % pb.size()]) <
                                    PRINT_NET_GAP_MM - 0.1)
                                    return false;
            }
        pages.push_back(page);
    }
    out.pages = pages;
    out.nets_per_page = per_page;
    out.packed = true;
    out.page.origin_x_mm = out.pages[0].pieces[0].faces[0].corners[0].x;
    out.page.origin_y_mm = out.pages[0].pieces[0].faces[0].corners[0].y;
    return true;
}

// The net cut into groups of faces: the folds between groups become a tab on one side (the face with
// fewer tabs so far, so that every face keeps an edge without one) and a cut edge on the other, lettered
// after the net's own glue pairs.
std::vector<SheetPiece> splitNet(const Solid& solid, double edge_mm, const std::vector<std::vector<unsigned int>>& groups)
{
    std::vector<int> group_of(solid.faces.size(), 0);
    for (size_t g = 0; g < groups.size(); ++g)
        for (unsigned int f : groups[g]) group_of[f] = static_cast<int>(g);
    SheetPiece net = wholeNet(solid, edge_mm, {0, 0});
    std::vector<int> tabs(solid.faces.size(), 0);
    for (const SheetFace& f : net.faces)
        for (int k = 0; k < f.count; ++k) tabs[f.face] += f.kind[k] == NetEdgeKind::TabBase;
    int next_letter = static_cast<int>('a' + solid.net.glue.size());
    for (unsigned int f = 0; f < solid.faces.size(); ++f)
        for (unsigned int k = 0; k < static_cast<unsigned int>(solid.corners()); ++k) {
            const NetEdge& e = solid.net.faces[f].edges[k];
            if (e.kind != NetEdgeKind::Fold || e.partner.face < f || group_of[f] == group_of[e.partner.face]) continue;
            const unsigned int g = e.partner.face, gk = e.partner.edge;
            const bool tab_here = tabs[f] <= tabs[g];
            SheetFace& here = net.faces[f];
            SheetFace& there = net.faces[g];
            here.kind[k] = tab_here ? NetEdgeKind::TabBase : NetEdgeKind::Cut;
            there.kind[gk] = tab_here ? NetEdgeKind::Cut : NetEdgeKind::TabBase;
            ++tabs[tab_here ? f : g];
            here.letter[k] = there.letter[gk] = static_cast<char>(static_cast<unsigned char>(next_letter++));
        }
    std::vector<SheetPiece> pieces(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        for (unsigned int f : groups[g]) pieces[g].faces.push_back(net.faces[f]);
        pieces[g].number = static_cast<int>(g + 1);
    }
    return pieces;
}

// Whether the box keeps MARK_CLEARANCE_MM clear of the registration marks at the top corners.
constexpr double MARK_CLEARANCE_MM = 2.0;
bool clearOfMarks(const Box& b, const PageLayout& l)
{
    if (l.cutter == Cutter::Silhouette || l.cutter == Cutter::Silhouette4) {
        const RegistrationMarks r = registrationMarks(l);
        std::vector<const PointMM*> marks = {r.square, r.top_right, r.bottom_left};
        if (r.has_bottom_right) marks.push_back(r.bottom_right);
        for (const PointMM* m : marks) {
            Box k;
            for (int i = 0; i < 3; ++i) k.add(m[i]);
            if (m == r.square) k.add(m[3]);
            const double c = PRINT_MARK_KEEPOUT_MM + 0.5 * r.line_mm;
            if (b.x0 < k.x1 + c && k.x0 - c < b.x1 && b.y0 < k.y1 + c && k.y0 - c < b.y1) return false;
        }
        return true;
    }
    const double reach = PRINT_MARGIN_MM + PRINT_MARK_MM + MARK_CLEARANCE_MM;
    const bool below = b.y0 >= reach;
    return below || (b.x0 >= reach && b.x1 <= l.page_w_mm - reach);
}

// A piece turned by a multiple of 60 degrees (triangles), 90 (squares) or 18 (pentagons, whose edges then
// lie level or upright), from its first face's base level but for triangles, and centred on a page of the
// paper in that orientation, the turn that needs the least height (then width) among those that fit;
// false when none does. A single
// piece may rise beside the top marks (a face's apex between them), so only its box is kept off them.
bool placePiece(const SheetPiece& piece, const PageLayout& l, bool marks, SheetPiece& out)
{
    bool found = false;
    double best_h = 0, best_w = 0;
    // Cricut's print area; the Silhouette marks' corners are kept clear below, piece by piece.
    const Area a = sheetArea(l.page_w_mm, l.page_h_mm, false, l.cutter == Cutter::Cricut ? Cutter::Cricut : Cutter::None);
    const int n = piece.faces.empty() ? 3 : piece.faces[0].count;
    // A pentagon has no edge square to another: a quarter of its turn more brings an edge upright.
    const int turns = n == 3 ? 6 : (n % 2 == 1 ? 4 * n : n);
    // Other faces than triangles (whose nets lie on the lattice) start from their first face's base level.
    double base = 0.0;
    if (n != 3) {
        const PointMM d = piece.faces[0].corners[1] - piece.faces[0].corners[0];
        base = -std::atan2(d.y, d.x);
    }
    for (int turn = 0; turn < turns; ++turn) {
        const SheetPiece turned = moved(piece, turns == 6 ? turn * M_PI / 3 : base + turn * 2 * M_PI / turns, {0, 0});
        const Box b = pieceBox(turned, l);
        if (b.w() > a.x1 - a.x0 || b.h() > a.y1 - a.y0) continue;
        if (found && (b.h() > best_h + 1e-9 || (b.h() > best_h - 1e-9 && b.w() >= best_w - 1e-9))) continue;
        const SheetPiece placed =
            moved(turned, 0, {0.5 * (a.x0 + a.x1 - b.w()) - b.x0, 0.5 * (a.y0 + a.y1 - b.h()) - b.y0});
        if (marks && !clearOfMarks(pieceBox(placed, l), l)) continue;
        found = true;
        best_h = b.h();
        best_w = b.w();
        out = placed;
    }
    return found;
}

// The net's faces in pairs that fold together, each face with the first neighbour across a fold that is
// still free, in face order (the tetrahedron's strip: {0, 1}, {2, 3}); a face left without one alone.
std::vector<std::vector<unsigned int>> foldedPairs(const Solid& solid)
{
    std::vector<std::vector<unsigned int>> groups;
    std::vector<bool> taken(solid.faces.size(), false);
    for (unsigned int f = 0; f < solid.faces.size(); ++f) {
        if (taken[f]) continue;
        taken[f] = true;
        groups.push_back({f});
        for (const NetEdge& e : solid.net.faces[f].edges)
            if (e.kind == NetEdgeKind::Fold && !taken[e.partner.face]) {
                taken[e.partner.face] = true;
                groups.back().push_back(e.partner.face);
                break;
            }
    }
    return groups;
}

// The net's tree of folds (from face 0) cut into connected groups of at most `most` faces: from the leaves
// up, each face takes its children's groups, the smallest first, while they fit; the others stay groups of
// their own.
std::vector<std::vector<unsigned int>> treeGroups(const Solid& solid, int most)
{
    const std::size_t n = solid.faces.size();
    std::vector<int> parent(n, -1);
    std::vector<unsigned int> order = {0};
    std::vector<bool> seen(n, false);
    seen[0] = true;
    for (std::size_t i = 0; i < order.size(); ++i)
        for (const NetEdge& e : solid.net.faces[order[i]].edges)
            if (e.kind == NetEdgeKind::Fold && !seen[e.partner.face]) {
                seen[e.partner.face] = true;
                parent[e.partner.face] = static_cast<int>(order[i]);
                order.push_back(e.partner.face);
            }
    std::vector<std::vector<unsigned int>> open(n), groups;
    std::vector<std::vector<unsigned int>> children(n);
    for (unsigned int f : order)
        if (parent[f] >= 0) children[static_cast<std::size_t>(parent[f])].push_back(f);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const unsigned int f = *it;
        std::vector<unsigned int>& mine = open[f];
        mine.push_back(f);
        std::vector<unsigned int> kids = children[f];
        std::stable_sort(kids.begin(), kids.end(),
                         [&](unsigned int a, unsigned int b) { return open[a].size() < open[b].size(); });
        for (unsigned int c : kids) {
            if (mine.size() + open[c].size() <= static_cast<std::size_t>(most))
                mine.insert(mine.end(), open[c].begin(), open[c].end());
            else
                groups.push_back(open[c]);
        }
    }
    if (order.size() == n) groups.push_back(open[0]);
    else groups = {};   // no tree of folds: no groups of it
    std::sort(groups.begin(), groups.end(), [](const std::vector<unsigned int>& a, const std::vector<unsigned int>& b) {
        return *std::min_element(a.begin(), a.end()) < *std::min_element(b.begin(), b.end());
    });
    for (auto& g : groups) std::sort(g.begin(), g.end());
    return groups;
}

std::vector<std::vector<unsigned int>> singleFaces(const Solid& solid)
{
    std::vector<std::vector<unsigned int>> groups;
    for (unsigned int f = 0; f < solid.faces.size(); ++f) groups.push_back({f});
    return groups;
}

bool checkArguments(double edge_mm, double bleed_mm, std::string& error, double tab_mm = 0.0)
{
    if (!(tab_mm >= 0.0 && std::isfinite(tab_mm))) {
        error = "the tab depth must be a positive number of millimetres";
        return false;
    }
    if (!(bleed_mm >= 0.0 && bleed_mm <= MAX_BLEED_MM)) {
        error = "bleed must be 0 to " + mmText(MAX_BLEED_MM) + " mm";
        return false;
    }
    if (!(edge_mm == 0.0 || (edge_mm >= PRINT_MIN_EDGE_MM && std::isfinite(edge_mm)))) {
        error = "the face edge must be at least " + mmText(PRINT_MIN_EDGE_MM) + " mm";
        return false;
    }
    return true;
}

}  // namespace

std::string mmText(double v)
{
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(1);
    s << v;
    std::string text = s.str();
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
}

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

bool paperFrom(const std::string& text, PaperSize& out, std::string& error)
{
    if (const PaperSize* p = findPaper(text)) {
        out = *p;
        return true;
    }
    const size_t x = text.find_first_of("xX");
    double side[2] = {0, 0};
    bool ok = x != std::string::npos && x > 0 && x + 1 < text.size();
    for (int i = 0; ok && i < 2; ++i) {
        const std::string part = i == 0 ? text.substr(0, x) : text.substr(x + 1);
        char* end = nullptr;
        side[i] = std::strtod(part.c_str(), &end);
        ok = !part.empty() && (std::isdigit(static_cast<unsigned char>(part[0])) != 0) && *end == '\0' &&
             std::isfinite(side[i]);
    }
    if (!ok) {
        std::string names;
        for (const std::string& n : paperNames()) names += (names.empty() ? "" : ", ") + n;
        error = "unknown paper \"" + text + "\": give one of " + names + ", or WxH in millimetres (for example 300x400)";
        return false;
    }
    for (double s : side)
        if (s < PRINT_MIN_PAPER_MM || s > PRINT_MAX_PAPER_MM) {
            error = "paper \"" + text + "\": each side must be " + mmText(PRINT_MIN_PAPER_MM) + " to " +
                    mmText(PRINT_MAX_PAPER_MM) + " mm";
            return false;
        }
    out = PaperSize{"custom", side[0], side[1]};
    return true;
}

namespace {

// "a4 paper (210 x 297 mm", for messages; the caller closes the bracket, perhaps after more.
std::string paperText(const PaperSize& paper)
{
    return std::string(paper.name) + " paper (" + mmText(paper.width_mm) + " x " + mmText(paper.height_mm) + " mm";
}

}  // namespace

namespace {

bool layoutPageStyled(const PaperSize& paper, double edge_mm, double bleed_mm, const Style& st, PageLayout& out,
                      std::string& error, const Solid& solid)
{
    if (!checkArguments(edge_mm, bleed_mm, error, st.tab_mm)) return false;
    if (solid.corners() < 3 || solid.corners() > SHEET_MAX_CORNERS) {
        error = std::string("pages hold nets of faces of 3 to ") + std::to_string(SHEET_MAX_CORNERS) + " corners; the " +
                solid.name + "'s faces have " + std::to_string(solid.corners());
        return false;
    }
    const double long_side = std::max(paper.width_mm, paper.height_mm);
    const double short_side = std::min(paper.width_mm, paper.height_mm);
    // The strip is wide: landscape first, so that it wins a tie.
    const double best_land = largestEdge(solid, bleed_mm, long_side, short_side, st);
    const double best_port = largestEdge(solid, bleed_mm, short_side, long_side, st);
    const bool landscape = best_land >= best_port;
    const double best = std::max(best_land, best_port);
    if (best < PRINT_MIN_EDGE_MM) {
        error = "the net does not fit on " + paperText(paper) + ", " + mmText(PRINT_MARGIN_MM) + " mm margins)";
        return false;
    }
    if (edge_mm > 0.0 &&
        !fits(solid, edge_mm, bleed_mm, landscape ? long_side : short_side, landscape ? short_side : long_side, st)) {
        error = "a face edge of " + mmText(edge_mm) + " mm does not fit on " + paperText(paper) + ", " +
                mmText(PRINT_MARGIN_MM) + " mm margins): at most " + mmText(best) + " mm";
        return false;
    }
    out = orientedPage(solid, paper, landscape, edge_mm > 0.0 ? edge_mm : best, bleed_mm, st);
    const Box b = netBox(solid, out.edge_mm, bleed_mm, st);
    out.origin_x_mm = out.page_w_mm / 2 - (b.x0 + b.x1) / 2;
    out.origin_y_mm = out.page_h_mm / 2 - (b.y0 + b.y1) / 2;
    return true;
}

std::string tabProblem(const PageLayout& l)
{
    return "a tab of " + mmText(l.tab_mm) + " mm is too deep for a face edge of " + mmText(l.edge_mm) + " mm: at most " +
           mmText(std::floor(PRINT_MAX_TAB_SHARE * l.edge_mm * 10.0) / 10.0) + " mm";
}

}  // namespace

bool layoutPage(const PaperSize& paper, double edge_mm, double bleed_mm, PageLayout& out, std::string& error,
                const Solid& solid)
{
    return layoutPageStyled(paper, edge_mm, bleed_mm, Style(), out, error, solid);
}

SheetLayout singleSheet(const PageLayout& l)
{
    SheetLayout sheets;
    sheets.page = l;
    if (l.paper.name != nullptr && l.edge_mm > 0)
        sheets.pages.push_back(SheetPage{{wholeNet(l.solidOrDefault(), l.edge_mm, {l.origin_x_mm, l.origin_y_mm})}});
    return sheets;
}

bool layoutSheets(const PaperSize& paper, double edge_mm, double bleed_mm, const SheetOptions& options,
                  SheetLayout& out, std::string& error, const Solid& solid)
{
    if (!checkArguments(edge_mm, bleed_mm, error, options.tab_mm)) return false;
    if (options.copies < 1 || options.copies > PRINT_MAX_COPIES) {
        error = "copies must be 1 to " + std::to_string(PRINT_MAX_COPIES);
        return false;
    }
    Style st = styleOf(options);
    const bool silhouette = options.cutter == Cutter::Silhouette || options.cutter == Cutter::Silhouette4;
    const bool preset = options.cutter != Cutter::None;
    SheetLayout result;
    result.marks = options.marks || silhouette;
    const bool marks = result.marks;
    if (edge_mm > 0.0 && !tabFits(unitLayout(solid, edge_mm, bleed_mm, st))) {
        error = tabProblem(unitLayout(solid, edge_mm, bleed_mm, st));
        return false;
    }
    PageLayout single;
    std::string single_error;
    const bool whole = layoutPageStyled(paper, edge_mm, bleed_mm, st, single, single_error, solid);
    if (solid.corners() < 3 || solid.corners() > SHEET_MAX_CORNERS) {
        error = single_error;
        return false;
    }
    if (static_cast<std::size_t>(solid.faceCount() * solid.corners() / 2) > static_cast<std::size_t>(GLUE_MARKS)) {
        error = std::string("the ") + solid.name + " has more edges than there are glue marks (" +
                std::to_string(GLUE_MARKS) + ")";
        return false;
    }
    if (whole && options.copies == 1 && !preset) {
        // One net: centred as ever, between the scale bands, which also keeps it clear of the marks.
        result = singleSheet(single);
        result.marks = marks;
        out = result;
        return true;
    }
    bool split_it = false;
    if ((options.copies > 1 && (whole || edge_mm == 0.0)) || preset) {
        // Whole nets in rows, or head to tail where that fits more or larger: the orientation that takes
        // more per page (landscape on a tie); with no edge given, the largest edge at which all copies share
        // one page. A preset's single net is laid out the same way, in its area.
        double edge[2] = {edge_mm, edge_mm};
        int per[2] = {0, 0};
        bool pack[2] = {false, false};
        for (int land = 0; land < 2; ++land) {
            const PageLayout l = orientedPage(solid, paper, land != 0, 1.0, bleed_mm, st);
            const Area a = sheetArea(l.page_w_mm, l.page_h_mm, marks, st.cutter);
            auto grid = [&](double e) { return netsPerPage(solid, e, bleed_mm, l.page_w_mm, l.page_h_mm, marks, nullptr, st); };
            auto packed = [&](double e) { return packedPerPage(solid, e, bleed_mm, a, st); };
            const bool try_pack = options.head_to_tail && options.copies > 1;
            if (edge_mm == 0.0) {
                const double hi = 10.0 * std::max(l.page_w_mm, l.page_h_mm);
                const double e_grid = largestWith(hi, [&](double e) { return e == 0.0 || grid(e) >= options.copies; });
                const double e_pack =
                    try_pack ? largestWith(hi, [&](double e) { return e == 0.0 || packed(e) >= options.copies; }) : 0.0;
                pack[land] = e_pack > e_grid;
                edge[land] = std::max(e_grid, e_pack);
            }
            if (edge[land] >= PRINT_MIN_EDGE_MM) {
                const int g = grid(edge[land]);
                const int p = try_pack ? packed(edge[land]) : 0;
                if (edge_mm > 0.0) pack[land] = p > g;
                per[land] = pack[land] ? p : g;
            }
        }
        const int land = edge_mm == 0.0 ? (edge[1] >= edge[0] ? 1 : 0) : (per[1] >= per[0] ? 1 : 0);
        split_it = per[land] < 1 && silhouette && edge_mm > 0.0 && !(options.copies > 1 && whole);
        if (per[land] < 1 && !split_it) {
            const std::string where = st.cutter == Cutter::Cricut
                                          ? " paper inside the Cricut's print area (at most " + mmText(PRINT_CRICUT_W_MM) +
                                                " x " + mmText(PRINT_CRICUT_H_MM) + " mm, " +
                                                mmText(PRINT_CRICUT_MARGIN_MM) + " mm from the edges)"
                                          : " paper beside the registration marks";
            error = edge_mm == 0.0 ? std::to_string(options.copies) + (options.copies == 1 ? " net" : " nets") +
                                         " of at least " + mmText(PRINT_MIN_EDGE_MM) + " mm do not fit on one " +
                                         paper.name + " page" + (st.cutter == Cutter::Cricut ? where : ": give --edge-mm")
                                   : "a net with a face edge of " + mmText(edge_mm) + " mm does not fit on " + paper.name +
                                         where;
            return false;
        }
        if (!split_it) {
            result.page = orientedPage(solid, paper, land != 0, edge[land], bleed_mm, st);
            if (!(pack[land] && layoutPacked(result.page, options.copies, result)))
                layoutCopies(result.page, options.copies, marks, result, st);
            out = result;
            return true;
        }
    }
    if (edge_mm == 0.0) {   // one net, no edge given, and it does not fit: the paper is too small
        error = single_error;
        return false;
    }
    // Larger than the paper: the largest connected groups of faces (beyond pairs, for solids of more than
    // four faces) that fold together and fit, else pairs, else single faces, a page each. Their pieces are
    // separate: lettered inside unless asked otherwise.
    if (st.labels == EdgeLabels::Auto) st.labels = EdgeLabels::Inside;
    std::vector<std::vector<std::vector<unsigned int>>> splits;
    for (int most = solid.faceCount() / 2; most > 2; --most) splits.push_back(treeGroups(solid, most));
    splits.push_back(foldedPairs(solid));
    splits.push_back(singleFaces(solid));
    // Of the splits that fit, the one of fewest pages (the first of them: the largest groups).
    bool found = false;
    std::vector<SheetPage> best;
    PageLayout best_layout;
    for (const auto& groups : splits) {
        if (groups.empty() || (found && groups.size() >= best.size())) continue;
        const std::vector<SheetPiece> pieces = splitNet(solid, edge_mm, groups);
        // All pages of a print in one orientation, landscape when both serve.
        for (int land = 1; land >= 0; --land) {
            const PageLayout l = orientedPage(solid, paper, land != 0, edge_mm, bleed_mm, st);
            std::vector<SheetPage> pages;
            for (const SheetPiece& piece : pieces) {
                SheetPiece placed;
                if (!placePiece(piece, l, marks, placed)) break;
                pages.push_back(SheetPage{{placed}});
            }
            if (pages.size() < pieces.size()) continue;
            found = true;
            best = pages;
            best_layout = l;
            break;
        }
    }
    if (found) {
        result.page = best_layout;
        result.split = true;
        result.nets_per_page = 0;
        for (int c = 0; c < options.copies; ++c)
            for (const SheetPage& p : best) result.pages.push_back(p);
        out = result;
        return true;
    }
    error = "a face edge of " + mmText(edge_mm) + " mm does not fit on " + paperText(paper) + ") even one face to a page";
    return false;
}

void faceCorners(const PageLayout& l, unsigned int face, PointMM* corners)
{
    const SheetPiece net = wholeNet(l.solidOrDefault(), l.edge_mm, {l.origin_x_mm, l.origin_y_mm});
    const SheetFace& f = net.faces[face % net.faces.size()];
    for (int k = 0; k < f.count; ++k) corners[k] = f.corners[k];
}

std::vector<PointMM> netOutline(const PageLayout& l)
{
    return pieceOutline(wholeNet(l.solidOrDefault(), l.edge_mm, {l.origin_x_mm, l.origin_y_mm}), l.tab_mm);
}

std::vector<std::pair<PointMM, PointMM>> foldLines(const PageLayout& l)
{
    return pieceFoldLines(wholeNet(l.solidOrDefault(), l.edge_mm, {l.origin_x_mm, l.origin_y_mm}));
}

namespace {

// The outline with each tab base's walk from p to q (outward normal n) drawn by `tab` (the points after p).
template <class TabPoints>
std::vector<PointMM> outlineWith(const SheetPiece& piece, bool tabs, TabPoints tab)
{
    // Every outer edge walked against its face's corner order (which is anticlockwise on the page for every
    // face), so that the walks join end to start into one loop, clockwise on the page.
    struct Walk {
        PointMM from, to;
        std::vector<PointMM> points;   // from, then the tab's corners
    };
    std::vector<Walk> walks;
    for (const SheetFace& f : piece.faces)
        for (int k = 0; k < f.count; ++k) {
            if (f.kind[k] == NetEdgeKind::Fold) continue;
            const PointMM p = f.corners[(k + 1) % f.count], q = f.corners[k];
            Walk w{p, q, {p}};
            if (tabs && f.kind[k] == NetEdgeKind::TabBase) tab(p, q, outwardNormal(p, q, centreOf(f)), w.points);
            walks.push_back(w);
        }
    std::vector<PointMM> outline;
    if (walks.empty()) return outline;
    // Start at the top-most, then left-most, corner.
    size_t at = 0;
    for (size_t i = 1; i < walks.size(); ++i) {
        const PointMM a = walks[i].from, b = walks[at].from;
        if (a.y < b.y - 1e-9 || (a.y < b.y + 1e-9 && a.x < b.x)) at = i;
    }
    std::vector<bool> used(walks.size(), false);
    const double tol = 1e-6 * (1.0 + std::fabs(walks[0].from.x) + std::fabs(walks[0].from.y));
    for (size_t n = 0; n < walks.size(); ++n) {
        used[at] = true;
        outline.insert(outline.end(), walks[at].points.begin(), walks[at].points.end());
        const PointMM end = walks[at].to;
        size_t next = walks.size();
        for (size_t i = 0; i < walks.size(); ++i)
            if (!used[i] && std::hypot(walks[i].from.x - end.x, walks[i].from.y - end.y) <= tol) next = i;
        if (next == walks.size()) break;
        at = next;
    }
    return outline;
}

bool hasTabs(const PageLayout& l) { return l.tabs != TabStyle::None; }

// A tab base lettered and cut as a plain cut edge when there are no tabs.
NetEdgeKind kindOn(const SheetFace& f, unsigned int k, const PageLayout& l)
{
    return f.kind[k] == NetEdgeKind::TabBase && !hasTabs(l) ? NetEdgeKind::Cut : f.kind[k];
}

}  // namespace

std::vector<PointMM> pieceOutline(const SheetPiece& piece, double tab_mm)
{
    return outlineWith(piece, true, [tab_mm](PointMM p, PointMM q, PointMM n, std::vector<PointMM>& out) {
        PointMM tab[2];
        tabCorners(p, q, n, tab_mm, tab);
        out.push_back(tab[0]);
        out.push_back(tab[1]);
    });
}

SlotSize slotSize(const PageLayout& l)
{
    SlotSize s;
    const double t = l.tab_mm, e = l.edge_mm;
    s.inset_mm = std::max(1.5, 0.3 * t);
    // Wide enough to hold, and once through the slit short of the receiving face's other edges at the
    // tab's full depth (a 60-degree corner narrows the face by 2 sqrt(3) per unit inwards).
    s.tongue_mm = std::max(2.0, std::min(0.4 * e, e - 2.0 * std::sqrt(3.0) * t - 1.0));
    s.slit_mm = s.tongue_mm + 2.0 * PRINT_SLOT_CLEARANCE_MM;
    return s;
}

std::vector<PointMM> pieceOutline(const SheetPiece& piece, const PageLayout& l)
{
    if (l.tabs == TabStyle::Trapezoid) return pieceOutline(piece, l.tab_mm);
    const SlotSize slot = slotSize(l);
    const double t = l.tab_mm;
    return outlineWith(piece, hasTabs(l), [&](PointMM p, PointMM q, PointMM n, std::vector<PointMM>& out) {
        // Shoulders at the slit's inset, then the tongue to the tab's depth, its tip's corners cut off.
        const double e = std::hypot(q.x - p.x, q.y - p.y), i = slot.inset_mm, c = e / 2, w = slot.tongue_mm;
        const double ch = std::min(1.0, 0.3 * (t - i));
        const PointMM d = unit(q - p);
        auto at = [&](double u, double v) { return p + u * d + v * n; };
        for (const PointMM& x : {at(i, i), at(c - w / 2, i), at(c - w / 2, t - ch), at(c - w / 2 + ch, t),
                                 at(c + w / 2 - ch, t), at(c + w / 2, t - ch), at(c + w / 2, i), at(e - i, i)})
            out.push_back(x);
    });
}

std::vector<std::pair<PointMM, PointMM>> pieceSlits(const SheetPiece& piece, const PageLayout& l)
{
    std::vector<std::pair<PointMM, PointMM>> slits;
    if (l.tabs != TabStyle::Slot) return slits;
    const SlotSize slot = slotSize(l);
    for (const SheetFace& f : piece.faces)
        for (int k = 0; k < f.count; ++k) {
            if (f.kind[k] != NetEdgeKind::Cut) continue;
            const PointMM p = f.corners[k], q = f.corners[(k + 1) % f.count];
            const PointMM d = unit(q - p), in = -1.0 * outwardNormal(p, q, centreOf(f));
            const PointMM mid = 0.5 * (p + q) + slot.inset_mm * in;
            slits.emplace_back(mid - (0.5 * slot.slit_mm) * d, mid + (0.5 * slot.slit_mm) * d);
        }
    return slits;
}

std::vector<std::pair<PointMM, PointMM>> pieceFoldLines(const SheetPiece& piece)
{
    std::vector<std::pair<PointMM, PointMM>> lines;
    // Each fold once, from the face of the lower number; then the tab bases.
    for (const SheetFace& f : piece.faces)
        for (int k = 0; k < f.count; ++k)
            if (f.kind[k] == NetEdgeKind::Fold && f.partner[k] > f.face)
                lines.emplace_back(f.corners[k], f.corners[(k + 1) % f.count]);
    for (const SheetFace& f : piece.faces)
        for (int k = 0; k < f.count; ++k)
            if (f.kind[k] == NetEdgeKind::TabBase) lines.emplace_back(f.corners[k], f.corners[(k + 1) % f.count]);
    return lines;
}

std::vector<std::pair<PointMM, PointMM>> pieceFoldLines(const SheetPiece& piece, const PageLayout& l)
{
    if (hasTabs(l)) return pieceFoldLines(piece);
    std::vector<std::pair<PointMM, PointMM>> lines;
    for (const SheetFace& f : piece.faces)
        for (int k = 0; k < f.count; ++k)
            if (f.kind[k] == NetEdgeKind::Fold && f.partner[k] > f.face)
                lines.emplace_back(f.corners[k], f.corners[(k + 1) % f.count]);
    return lines;
}

double labelSize(const PageLayout& l)
{
    return l.letter_mm > 0.0 ? l.letter_mm : std::max(2.0, std::min(5.0, l.tab_mm * 0.45));
}

std::string glueText(char letter)
{
    const int i = static_cast<unsigned char>(letter) - 'a';
    if (i < 0) return "";
    if (i < 26) return std::string(1, static_cast<char>('a' + i));
    return {static_cast<char>('a' + (i - 26) / 26 % 26), static_cast<char>('a' + (i - 26) % 26)};
}

std::vector<EdgeLabel> pieceLabels(const SheetPiece& piece, const PageLayout& l)
{
    const double size = labelSize(l);
    std::vector<EdgeLabel> labels;
    if (l.labels == EdgeLabels::None) return labels;
    const double slot_inset = l.tabs == TabStyle::Slot ? slotSize(l).inset_mm : 0.0;
    for (const SheetFace& f : piece.faces) {
        const PointMM g = centreOf(f);
        for (unsigned int k = 0; k < static_cast<unsigned int>(f.count); ++k) {
            const NetEdgeKind kind = kindOn(f, k, l);
            if (kind == NetEdgeKind::Fold) continue;
            const PointMM p = f.corners[k], q = f.corners[(k + 1) % f.count];
            const PointMM mid = 0.5 * (p + q), n = outwardNormal(p, q, g);
            const bool on_tab = kind == NetEdgeKind::TabBase;
            // In the tab's middle (a tongue's middle); past a cut edge, beyond its bleed, on the paper that
            // is cut away.
            const double off = on_tab ? (l.tabs == TabStyle::Slot ? (slot_inset + l.tab_mm) / 2 : l.tab_mm / 2)
                                      : l.bleed_mm + LABEL_GAP_MM + size / 2;
            labels.push_back(EdgeLabel{mid + off * n, f.letter[k], on_tab, f.face, k});
            // Inside: the same letter on the face, just inside the edge (past its slit), so that the
            // piece still says it after cutting.
            if (!on_tab && l.labels == EdgeLabels::Inside)
                labels.push_back(
                    EdgeLabel{mid - (slot_inset + LABEL_GAP_MM + 0.6 * size) * n, f.letter[k], false, f.face, k, true});
        }
    }
    return labels;
}

PointMM pieceNumberAt(const SheetPiece& piece) { return centreOf(piece.faces.front()); }
double pieceNumberSize(const PageLayout& l) { return 1.6 * labelSize(l); }

RegistrationMarks registrationMarks(const PageLayout& l)
{
    const bool silhouette = l.cutter == Cutter::Silhouette || l.cutter == Cutter::Silhouette4;
    const double m = PRINT_MARGIN_MM, s = PRINT_MARK_MM, w = l.page_w_mm, h = l.page_h_mm;
    const double a = silhouette ? PRINT_SILHOUETTE_ARM_MM : PRINT_MARK_MM;
    RegistrationMarks r;
    r.line_mm = silhouette ? PRINT_SILHOUETTE_LINE_MM : PRINT_MARK_LINE_MM;
    r.arm_mm = a;
    r.square[0] = {m, m};
    r.square[1] = {m + s, m};
    r.square[2] = {m + s, m + s};
    r.square[3] = {m, m + s};
    r.top_right[0] = {w - m - a, m};
    r.top_right[1] = {w - m, m};
    r.top_right[2] = {w - m, m + a};
    r.bottom_left[0] = {m, h - m - a};
    r.bottom_left[1] = {m, h - m};
    r.bottom_left[2] = {m + a, h - m};
    r.has_bottom_right = l.cutter == Cutter::Silhouette4;
    r.bottom_right[0] = {w - m - a, h - m};
    r.bottom_right[1] = {w - m, h - m};
    r.bottom_right[2] = {w - m, h - m - a};
    return r;
}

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

void grownPolygon(const PointMM* c, int n, const double* grow, PointMM* out)
{
    if (n == 3) return grownTriangle(c, grow, out);
    PointMM g{0, 0};
    for (int k = 0; k < n; ++k) g = g + c[k];
    g = (1.0 / n) * g;
    PointMM base[SHEET_MAX_CORNERS], dir[SHEET_MAX_CORNERS];
    for (int k = 0; k < n; ++k) {
        const PointMM p = c[k], q = c[(k + 1) % n];
        base[k] = p + grow[k] * outwardNormal(p, q, g);
        dir[k] = q - p;
    }
    for (int k = 0; k < n; ++k) {
        const int prev = (k + n - 1) % n;   // the edge that ends at corner k
        const double s = cross(base[k] - base[prev], dir[k]) / cross(dir[prev], dir[k]);
        out[k] = base[prev] + s * dir[prev];
    }
}
