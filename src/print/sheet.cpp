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

PageLayout unitLayout(const Solid& solid, double edge_mm, double bleed_mm)
{
    PageLayout l;
    l.solid = &solid;
    l.edge_mm = edge_mm;
    l.tab_mm = edge_mm * solid.net.tab_height;
    l.bleed_mm = bleed_mm;
    return l;
}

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
    for (const PointMM& p : pieceOutline(piece, l.tab_mm)) box.add(p);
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

Box netBox(const Solid& solid, double edge_mm, double bleed_mm)
{
    return pieceBox(wholeNet(solid, edge_mm, {0, 0}), unitLayout(solid, edge_mm, bleed_mm));
}

bool fits(const Solid& solid, double edge_mm, double bleed_mm, double page_w, double page_h)
{
    const Box b = netBox(solid, edge_mm, bleed_mm);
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

double largestEdge(const Solid& solid, double bleed_mm, double page_w, double page_h)
{
    return largestWith(10.0 * std::max(page_w, page_h),
                       [&](double e) { return fits(solid, e, bleed_mm, page_w, page_h); });
}

// The area of a page that nets on sheets may take: the margins, the scale check's band at the bottom, and
// below the registration marks at the top.
struct Area {
    double x0, y0, x1, y1;
};
Area sheetArea(double page_w, double page_h, bool marks)
{
    const double top = PRINT_MARGIN_MM + (marks ? PRINT_MARK_MM + 2.0 : 0.0);
    return {PRINT_MARGIN_MM, top, page_w - PRINT_MARGIN_MM, page_h - PRINT_MARGIN_MM - PRINT_SCALE_BAND_MM};
}

// Whole nets in rows and columns on one page of that size: how many fit.
int netsPerPage(const Solid& solid, double edge_mm, double bleed_mm, double page_w, double page_h, bool marks,
                int* cols = nullptr)
{
    const Box b = netBox(solid, edge_mm, bleed_mm);
    const Area a = sheetArea(page_w, page_h, marks);
    const int nx = static_cast<int>(std::floor((a.x1 - a.x0 + PRINT_NET_GAP_MM) / (b.w() + PRINT_NET_GAP_MM)));
    const int ny = static_cast<int>(std::floor((a.y1 - a.y0 + PRINT_NET_GAP_MM) / (b.h() + PRINT_NET_GAP_MM)));
    if (cols != nullptr) *cols = std::max(nx, 0);
    return std::max(nx, 0) * std::max(ny, 0);
}

PageLayout orientedPage(const Solid& solid, const PaperSize& paper, bool landscape, double edge_mm, double bleed_mm)
{
    PageLayout l = unitLayout(solid, edge_mm, bleed_mm);
    l.paper = paper;
    l.landscape = landscape;
    const double long_side = std::max(paper.width_mm, paper.height_mm);
    const double short_side = std::min(paper.width_mm, paper.height_mm);
    l.page_w_mm = landscape ? long_side : short_side;
    l.page_h_mm = landscape ? short_side : long_side;
    return l;
}

// Copies of the whole net in rows on each page, the block of them centred in the sheet area.
void layoutCopies(const PageLayout& l, int copies, bool marks, SheetLayout& out)
{
    int cols = 0;
    const Solid& solid = l.solidOrDefault();
    const int per_page = netsPerPage(solid, l.edge_mm, l.bleed_mm, l.page_w_mm, l.page_h_mm, marks, &cols);
    const Box b = netBox(solid, l.edge_mm, l.bleed_mm);
    const Area a = sheetArea(l.page_w_mm, l.page_h_mm, marks);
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
    for (size_t g = 0; g < groups.size(); ++g)
        for (unsigned int f : groups[g]) pieces[g].faces.push_back(net.faces[f]);
    return pieces;
}

// Whether the box keeps MARK_CLEARANCE_MM clear of the registration marks at the top corners.
constexpr double MARK_CLEARANCE_MM = 2.0;
bool clearOfMarks(const Box& b, const PageLayout& l)
{
    const double reach = PRINT_MARGIN_MM + PRINT_MARK_MM + MARK_CLEARANCE_MM;
    const bool below = b.y0 >= reach;
    return below || (b.x0 >= reach && b.x1 <= l.page_w_mm - reach);
}

// A piece turned by a multiple of the turn that maps a face onto itself or its mirror (60 degrees for
// triangles, 90 for squares, 36 for pentagons) and centred on a page of the paper in that orientation, the
// turn that needs the least height (then width) among those that fit; false when none does. A single
// piece may rise beside the top marks (a face's apex between them), so only its box is kept off them.
bool placePiece(const SheetPiece& piece, const PageLayout& l, bool marks, SheetPiece& out)
{
    bool found = false;
    double best_h = 0, best_w = 0;
    const Area a = sheetArea(l.page_w_mm, l.page_h_mm, false);
    const int n = piece.faces.empty() ? 3 : piece.faces[0].count;
    const int turns = n % 2 == 1 ? 2 * n : n;
    for (int turn = 0; turn < turns; ++turn) {
        const SheetPiece turned = moved(piece, turns == 6 ? turn * M_PI / 3 : turn * 2 * M_PI / turns, {0, 0});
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

std::vector<std::vector<unsigned int>> singleFaces(const Solid& solid)
{
    std::vector<std::vector<unsigned int>> groups;
    for (unsigned int f = 0; f < solid.faces.size(); ++f) groups.push_back({f});
    return groups;
}

bool checkArguments(double edge_mm, double bleed_mm, std::string& error)
{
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

bool layoutPage(const PaperSize& paper, double edge_mm, double bleed_mm, PageLayout& out, std::string& error,
                const Solid& solid)
{
    if (!checkArguments(edge_mm, bleed_mm, error)) return false;
    if (solid.corners() < 3 || solid.corners() > SHEET_MAX_CORNERS) {
        error = std::string("pages hold nets of faces of 3 to ") + std::to_string(SHEET_MAX_CORNERS) + " corners; the " +
                solid.name + "'s faces have " + std::to_string(solid.corners());
        return false;
    }
    const double long_side = std::max(paper.width_mm, paper.height_mm);
    const double short_side = std::min(paper.width_mm, paper.height_mm);
    // The strip is wide: landscape first, so that it wins a tie.
    const double best_land = largestEdge(solid, bleed_mm, long_side, short_side);
    const double best_port = largestEdge(solid, bleed_mm, short_side, long_side);
    const bool landscape = best_land >= best_port;
    const double best = std::max(best_land, best_port);
    if (best < PRINT_MIN_EDGE_MM) {
        error = "the net does not fit on " + paperText(paper) + ", " + mmText(PRINT_MARGIN_MM) + " mm margins)";
        return false;
    }
    if (edge_mm > 0.0 &&
        !fits(solid, edge_mm, bleed_mm, landscape ? long_side : short_side, landscape ? short_side : long_side)) {
        error = "a face edge of " + mmText(edge_mm) + " mm does not fit on " + paperText(paper) + ", " +
                mmText(PRINT_MARGIN_MM) + " mm margins): at most " + mmText(best) + " mm";
        return false;
    }
    out = orientedPage(solid, paper, landscape, edge_mm > 0.0 ? edge_mm : best, bleed_mm);
    const Box b = netBox(solid, out.edge_mm, bleed_mm);
    out.origin_x_mm = out.page_w_mm / 2 - (b.x0 + b.x1) / 2;
    out.origin_y_mm = out.page_h_mm / 2 - (b.y0 + b.y1) / 2;
    return true;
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
    if (!checkArguments(edge_mm, bleed_mm, error)) return false;
    if (options.copies < 1 || options.copies > PRINT_MAX_COPIES) {
        error = "copies must be 1 to " + std::to_string(PRINT_MAX_COPIES);
        return false;
    }
    SheetLayout result;
    result.marks = options.marks;
    PageLayout single;
    std::string single_error;
    const bool whole = layoutPage(paper, edge_mm, bleed_mm, single, single_error, solid);
    if (solid.corners() < 3 || solid.corners() > SHEET_MAX_CORNERS) {
        error = single_error;
        return false;
    }
    if (static_cast<std::size_t>(solid.faceCount() * solid.corners() / 2) > static_cast<std::size_t>(GLUE_MARKS)) {
        error = std::string("the ") + solid.name + " has more edges than there are glue marks (" +
                std::to_string(GLUE_MARKS) + ")";
        return false;
    }
    if (whole && options.copies == 1) {
        // One net: centred as ever, between the scale bands, which also keeps it clear of the marks.
        result = singleSheet(single);
        result.marks = options.marks;
        out = result;
        return true;
    }
    const bool marks = options.marks;
    if (options.copies > 1 && (whole || edge_mm == 0.0)) {
        // Whole nets in rows: the orientation that takes more per page (landscape on a tie); with no edge
        // given, the largest edge at which all copies share one page.
        double edge[2] = {edge_mm, edge_mm};
        int per[2] = {0, 0};
        for (int land = 0; land < 2; ++land) {
            const PageLayout l = orientedPage(solid, paper, land != 0, 1.0, bleed_mm);
            if (edge_mm == 0.0)
                edge[land] = largestWith(10.0 * std::max(l.page_w_mm, l.page_h_mm), [&](double e) {
                    return e == 0.0 ||
                           netsPerPage(solid, e, bleed_mm, l.page_w_mm, l.page_h_mm, marks) >= options.copies;
                });
            per[land] = edge[land] >= PRINT_MIN_EDGE_MM
                            ? netsPerPage(solid, edge[land], bleed_mm, l.page_w_mm, l.page_h_mm, marks)
                            : 0;
        }
        const int land = edge_mm == 0.0 ? (edge[1] >= edge[0] ? 1 : 0) : (per[1] >= per[0] ? 1 : 0);
        if (per[land] < 1) {
            error = edge_mm == 0.0 ? std::to_string(options.copies) + " nets of at least " + mmText(PRINT_MIN_EDGE_MM) +
                                         " mm do not fit on one " + paper.name + " page: give --edge-mm"
                                   : "a net with a face edge of " + mmText(edge_mm) + " mm does not fit on " + paper.name +
                                         " paper beside the registration marks";
            return false;
        }
        result.page = orientedPage(solid, paper, land != 0, edge[land], bleed_mm);
        layoutCopies(result.page, options.copies, marks, result);
        out = result;
        return true;
    }
    if (edge_mm == 0.0) {   // one net, no edge given, and it does not fit: the paper is too small
        error = single_error;
        return false;
    }
    // Larger than the paper: pairs of faces that fold together, else single faces, a page each.
    for (const auto& groups : {foldedPairs(solid), singleFaces(solid)}) {
        const std::vector<SheetPiece> pieces = splitNet(solid, edge_mm, groups);
        // All pages of a print in one orientation, landscape when both serve.
        for (int land = 1; land >= 0; --land) {
            const PageLayout l = orientedPage(solid, paper, land != 0, edge_mm, bleed_mm);
            std::vector<SheetPage> pages;
            for (const SheetPiece& piece : pieces) {
                SheetPiece placed;
                if (!placePiece(piece, l, marks, placed)) break;
                pages.push_back(SheetPage{{placed}});
            }
            if (pages.size() < pieces.size()) continue;
            result.page = l;
            result.split = true;
            result.nets_per_page = 0;
            for (int c = 0; c < options.copies; ++c)
                for (const SheetPage& p : pages) result.pages.push_back(p);
            out = result;
            return true;
        }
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

std::vector<PointMM> pieceOutline(const SheetPiece& piece, double tab_mm)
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
            if (f.kind[k] == NetEdgeKind::TabBase) {
                PointMM tab[2];
                tabCorners(p, q, outwardNormal(p, q, centreOf(f)), tab_mm, tab);
                w.points.push_back(tab[0]);
                w.points.push_back(tab[1]);
            }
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

double labelSize(const PageLayout& l) { return std::max(2.0, std::min(5.0, l.tab_mm * 0.45)); }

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
    for (const SheetFace& f : piece.faces) {
        const PointMM g = centreOf(f);
        for (unsigned int k = 0; k < static_cast<unsigned int>(f.count); ++k) {
            if (f.kind[k] == NetEdgeKind::Fold) continue;
            const PointMM p = f.corners[k], q = f.corners[(k + 1) % f.count];
            const PointMM mid = 0.5 * (p + q), n = outwardNormal(p, q, g);
            const bool on_tab = f.kind[k] == NetEdgeKind::TabBase;
            // In the tab's middle; past a cut edge, beyond its bleed, on the paper that is cut away.
            const double off = on_tab ? l.tab_mm / 2 : l.bleed_mm + LABEL_GAP_MM + size / 2;
            labels.push_back(EdgeLabel{mid + off * n, f.letter[k], on_tab, f.face, k});
        }
    }
    return labels;
}

RegistrationMarks registrationMarks(const PageLayout& l)
{
    const double m = PRINT_MARGIN_MM, s = PRINT_MARK_MM, w = l.page_w_mm, h = l.page_h_mm;
    RegistrationMarks r;
    r.square[0] = {m, m};
    r.square[1] = {m + s, m};
    r.square[2] = {m + s, m + s};
    r.square[3] = {m, m + s};
    r.top_right[0] = {w - m - s, m};
    r.top_right[1] = {w - m, m};
    r.top_right[2] = {w - m, m + s};
    r.bottom_left[0] = {m, h - m - s};
    r.bottom_left[1] = {m, h - m};
    r.bottom_left[2] = {m + s, h - m};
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
