// Sheets: the net's faces placed on paper (one net, copies of it, or the net split over pages) with their cut outlines, fold lines, glue letters and registration marks.
//
// Page coordinates are millimetres from the page's top-left corner, y downwards. Everything here is plain
// geometry on values: no files, no drawing, safe from any thread. Layout functions return false with the
// reason in `error` and leave their output alone.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "net.h"
#include "solid.h"

struct PaperSize {
    const char* name = nullptr;   // "a4", "a3", "letter", ... or "custom" (a literal); null: no paper
    double width_mm = 0.0;        // portrait
    double height_mm = 0.0;
};

// The paper of that name, or null.
const PaperSize* findPaper(const std::string& name);
std::vector<std::string> paperNames();
// A paper by name or as "WxH" in millimetres (each side PRINT_MIN_PAPER_MM to PRINT_MAX_PAPER_MM), named
// "custom"; false with the reason.
bool paperFrom(const std::string& text, PaperSize& out, std::string& error);

constexpr double PRINT_MARGIN_MM = 10.0;        // kept clear on every side of the page
constexpr double PRINT_SCALE_BAND_MM = 8.0;     // above the bottom margin, for the scale check
constexpr double PRINT_MIN_EDGE_MM = 10.0;
constexpr double PRINT_MIN_PAPER_MM = 50.0;
constexpr double PRINT_MAX_PAPER_MM = 5000.0;
constexpr double PRINT_NET_GAP_MM = 4.0;        // between two nets on a sheet: room for the scissors
constexpr int PRINT_MAX_COPIES = 1000;
constexpr double PRINT_INNER_OVERLAP_MM = 0.2;  // faces overlap this much under folds and tab bases: no hairline gap

// Where the net sits on the page: the solid's net (solid.h), face 0's corner 0 at the origin. The
// tetrahedron's: faces 0 and 2 point down, 1 and 3 up, in a strip whose top line runs from face 0's top-left
// corner (origin) to the right; tabs on face 0's top and left edges and face 1's bottom edge. Pages hold
// solids of faces of up to SHEET_MAX_CORNERS corners.
constexpr int SHEET_MAX_CORNERS = 5;
struct PageLayout {
    PaperSize paper;                           // its own copy
    const Solid* solid = nullptr;              // whose net; null: the tetrahedron
    bool landscape = false;
    double page_w_mm = 0.0, page_h_mm = 0.0;   // as oriented
    double edge_mm = 0.0;                      // face edge
    double tab_mm = 0.0;                       // tab height, a tenth of the edge as on screen
    double bleed_mm = 0.0;                     // picture beyond the outer cut edges
    double origin_x_mm = 0.0, origin_y_mm = 0.0;

    const Solid& solidOrDefault() const { return solid != nullptr ? *solid : tetrahedron(); }
};

// Lays the net out on the paper: edge_mm 0 takes the largest edge that fits (rounded down to 0.1 mm) in the
// better orientation; otherwise that edge in the orientation with more room. False, with the reason, when
// it does not fit, an argument is out of range or the solid's faces have more than SHEET_MAX_CORNERS corners.
bool layoutPage(const PaperSize& paper, double edge_mm, double bleed_mm, PageLayout& out, std::string& error,
                const Solid& solid = tetrahedron());

struct PointMM {
    double x, y;
};
inline PointMM operator+(PointMM a, PointMM b) { return {a.x + b.x, a.y + b.y}; }
inline PointMM operator-(PointMM a, PointMM b) { return {a.x - b.x, a.y - b.y}; }
inline PointMM operator*(double k, PointMM a) { return {k * a.x, k * a.y}; }

// Face f's corners on the page, as many as the solid's faces have (room for SHEET_MAX_CORNERS), in face-frame
// order: [0] and [1] the ends of its base (the images of face-frame corners (0, 0) and (1, 0)); a
// triangle's [2] is its apex.
void faceCorners(const PageLayout& layout, unsigned int face, PointMM* corners);
// The outline of the net (faces and tabs), a closed polygon, the cut line.
std::vector<PointMM> netOutline(const PageLayout& layout);
// The fold lines: the inner edges of the net (the tetrahedron's strip: three), then the tab bases.
std::vector<std::pair<PointMM, PointMM>> foldLines(const PageLayout& layout);

// ---- Sheets ----

// A face as placed on a sheet, and what each of its edges is there: a fold to a face of the same piece,
// the base of a glue tab, or a cut edge; tabs and cut edges carry the letter of their glued pair. Edge k
// runs from corner k to corner (k + 1) % count; entries from count on are unused.
struct SheetFace {
    unsigned int face = 0;
    int count = 3;                            // corners (and edges)
    PointMM corners[SHEET_MAX_CORNERS] = {};  // as faceCorners: base ends first
    NetEdgeKind kind[SHEET_MAX_CORNERS] = {NetEdgeKind::Fold, NetEdgeKind::Fold, NetEdgeKind::Fold, NetEdgeKind::Fold,
                                           NetEdgeKind::Fold};
    char letter[SHEET_MAX_CORNERS] = {};      // the glue mark: 'a' + the pair's number (glueText)
    unsigned int partner[SHEET_MAX_CORNERS] = {};   // the face each edge meets on the solid
};
// Faces cut out as one part.
struct SheetPiece {
    std::vector<SheetFace> faces;
};
struct SheetPage {
    std::vector<SheetPiece> pieces;
};

struct SheetOptions {
    int copies = 1;       // whole nets (or split globes) to lay out, 1..PRINT_MAX_COPIES
    bool marks = false;   // registration marks for a print-and-cut machine in the page's corners
};

// The sheets of a print. Each page has the layout's paper, orientation, edge, tab and bleed.
struct SheetLayout {
    PageLayout page;        // origin: of the first net when whole
    bool split = false;     // the net is cut into pieces on pages of their own
    bool marks = false;
    int nets_per_page = 1;  // whole nets
    std::vector<SheetPage> pages;
};

// The one net of a page layout as sheets.
SheetLayout singleSheet(const PageLayout& layout);

// Lays out `options.copies` globes. A net that fits the paper whole is kept whole: one net centred on the
// page as layoutPage does, or, for several, as many as fit in rows on each page over as many pages as
// needed (edge_mm 0: the largest edge at which all of them fit on one page). A net larger than the paper
// (edge_mm given) is split into pairs of faces that fold together, or single faces, each on its own page,
// with a tab on every edge the split cuts and a mark for each glued pair. False with the reason when
// nothing fits.
bool layoutSheets(const PaperSize& paper, double edge_mm, double bleed_mm, const SheetOptions& options,
                  SheetLayout& out, std::string& error, const Solid& solid = tetrahedron());

// The closed cut path round a piece, tabs included: clockwise on the page.
std::vector<PointMM> pieceOutline(const SheetPiece& piece, double tab_mm);
// Each fold between two faces of the piece once, then the tab bases.
std::vector<std::pair<PointMM, PointMM>> pieceFoldLines(const SheetPiece& piece);

// A glue letter: on its tab, or just outside its cut edge on the paper that is cut away.
struct EdgeLabel {
    PointMM at;           // centre of the letter
    char letter;
    bool on_tab;
    unsigned int face, edge;
};
double labelSize(const PageLayout& layout);   // font size of the letters, in mm
// The text of a glue mark: pairs 0..25 are a..z, then aa, ab, ... (up to GLUE_MARKS pairs).
constexpr int GLUE_MARKS = 256 - 'a';
std::string glueText(char letter);
std::vector<EdgeLabel> pieceLabels(const SheetPiece& piece, const PageLayout& layout);

// Registration marks of the common print-and-cut style, inside the page's margins: a filled square at the
// top-left corner and an L-shaped bracket at the top-right and bottom-left corners. The same on the page
// and in the cut file, so the machine finds the print where the file says.
struct RegistrationMarks {
    PointMM square[4];              // filled, clockwise
    PointMM top_right[3], bottom_left[3];   // open polylines through the bracket's corner
};
constexpr double PRINT_MARK_MM = 5.0;        // side of the square, arm of a bracket
constexpr double PRINT_MARK_LINE_MM = 0.5;   // bracket line width
RegistrationMarks registrationMarks(const PageLayout& layout);

// A length in millimetres as the page and its messages write it: one decimal, none when whole ("108.5", "50").
std::string mmText(double v);

// The triangle c with edge k moved outwards by grow[k] (negative: inwards); corners where the moved edges meet.
void grownTriangle(const PointMM c[3], const double grow[3], PointMM out[3]);
// The same for a convex polygon of n corners (out holds n).
void grownPolygon(const PointMM* c, int n, const double* grow, PointMM* out);
