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

// What marks the glued edges: `Tabs` a letter on each tab and one past its cut edge on the paper cut away
// (the globe stays clean; a diagram in the margin shows the net), `Inside` also a small letter just inside
// each cut edge and a piece number on each piece (pieces of a split net are told apart after cutting),
// `None` no letters on the pieces. `Auto`: tabs for whole nets, inside for split ones.
enum class EdgeLabels { Auto, Tabs, Inside, None };
// How glued edges close: a glue tab, a tab whose tongue goes into a slit cut along the cut edge (no glue),
// or no tab at all (for tape).
enum class TabStyle { Trapezoid, Slot, None };
// Print-and-cut conventions: `Silhouette` a filled square top-left and L-marks top-right and bottom-left,
// `Silhouette4` marks in all four corners, `Cricut` no marks (the machine prints its own) and the print
// inside its printable area.
enum class Cutter { None, Silhouette, Silhouette4, Cricut };

constexpr double PRINT_CLASS_TAB_MM = 6.0;       // a class set's tab depth: small hands fold and glue it
constexpr double PRINT_CLASS_LETTER_MM = 2.5;    // a class set's letters: at least this tall (a lower-case letter)
constexpr double PRINT_MAX_TAB_SHARE = 0.25;     // of the face edge: a deeper tab would run into the face's corners
constexpr double PRINT_SLOT_CLEARANCE_MM = 0.3;  // the slit is this much longer than the tongue at each end
constexpr double PRINT_CRICUT_W_MM = 9.25 * 25.4, PRINT_CRICUT_H_MM = 6.75 * 25.4;   // its largest print
constexpr double PRINT_CRICUT_MARGIN_MM = 14.0;  // kept clear round the print for the machine's own marks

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
    double tab_mm = 0.0;                       // tab height: a tenth of the edge as on screen, or as asked
    double letter_mm = 0.0;                    // font size of the letters; 0: from the tab (labelSize)
    TabStyle tabs = TabStyle::Trapezoid;
    EdgeLabels labels = EdgeLabels::Tabs;      // never Auto here
    Cutter cutter = Cutter::None;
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
    int number = 1;   // of the piece within its globe, from 1
};
struct SheetPage {
    std::vector<SheetPiece> pieces;
};

struct SheetOptions {
    int copies = 1;       // whole nets (or split globes) to lay out, 1..PRINT_MAX_COPIES
    bool marks = false;   // registration marks for a print-and-cut machine in the page's corners
    double tab_mm = 0.0;  // tab depth; 0: a tenth of the edge, for several copies at least PRINT_CLASS_TAB_MM
    TabStyle tabs = TabStyle::Trapezoid;
    EdgeLabels labels = EdgeLabels::Tabs;
    Cutter cutter = Cutter::None;   // a preset brings its own marks (marks is then not needed)
    bool head_to_tail = false;      // copies packed as close as their outlines allow, where that fits more or larger
};

// The sheets of a print. Each page has the layout's paper, orientation, edge, tab and bleed.
struct SheetLayout {
    PageLayout page;        // origin: of the first net when whole
    bool split = false;     // the net is cut into pieces on pages of their own
    bool marks = false;     // --marks or a Silhouette preset
    bool packed = false;    // copies head to tail rather than in a grid of their boxes
    int nets_per_page = 1;  // whole nets
    std::vector<SheetPage> pages;
    std::string note;       // a line of small print on every page under the scale check, off the faces; "" none
};

// The one net of a page layout as sheets.
SheetLayout singleSheet(const PageLayout& layout);

// Lays out `options.copies` globes. A net that fits the paper whole is kept whole: one net centred on the
// page as layoutPage does, or, for several, as many as fit in rows on each page over as many pages as
// needed (edge_mm 0: the largest edge at which all of them fit on one page). A net larger than the paper
// (edge_mm given) is split into connected groups of faces that fold together (up to half the net; pairs),
// or single faces, each on its own page, the split of fewest pages that fits, with a tab on every edge the
// split cuts and a mark for each glued pair. False with the reason when nothing fits.
bool layoutSheets(const PaperSize& paper, double edge_mm, double bleed_mm, const SheetOptions& options,
                  SheetLayout& out, std::string& error, const Solid& solid = tetrahedron());

// The closed cut path round a piece, tabs included: clockwise on the page. The first form draws glue tabs
// of that depth; the second the layout's tabs (glue tabs, tongues, or none).
std::vector<PointMM> pieceOutline(const SheetPiece& piece, double tab_mm);
std::vector<PointMM> pieceOutline(const SheetPiece& piece, const PageLayout& layout);
// Each fold between two faces of the piece once, then the tab bases (the second form: none without tabs).
std::vector<std::pair<PointMM, PointMM>> pieceFoldLines(const SheetPiece& piece);
std::vector<std::pair<PointMM, PointMM>> pieceFoldLines(const SheetPiece& piece, const PageLayout& layout);
// The slot closing: a tab's tongue, as wide as `tongue_mm`, starts `inset` from the tab base (its shoulders
// there) and runs to the tab's full depth; its slit is cut in the receiving face, `inset` inside the cut
// edge and parallel to it, centred on the edge, PRINT_SLOT_CLEARANCE_MM longer at each end.
struct SlotSize {
    double inset_mm, tongue_mm, slit_mm;
};
SlotSize slotSize(const PageLayout& layout);
// The slits of a piece (slot closing only): one per cut edge, its ends.
std::vector<std::pair<PointMM, PointMM>> pieceSlits(const SheetPiece& piece, const PageLayout& layout);

// A glue letter: on its tab, just outside its cut edge on the paper that is cut away, or (inside) just
// inside the cut edge on the face.
struct EdgeLabel {
    PointMM at;           // centre of the letter
    char letter;
    bool on_tab;
    unsigned int face, edge;
    bool inside = false;
};
double labelSize(const PageLayout& layout);   // font size of the letters, in mm
// The text of a glue mark: pairs 0..25 are a..z, then aa, ab, ... (up to GLUE_MARKS pairs).
constexpr int GLUE_MARKS = 256 - 'a';
std::string glueText(char letter);
// The letters the layout's labels ask for: with Tabs, on the tabs and past the cut edges; with Inside, also
// inside the cut edges; with None, none. Without tabs a tab base is lettered as a cut edge.
std::vector<EdgeLabel> pieceLabels(const SheetPiece& piece, const PageLayout& layout);
// Where a piece's number goes (Inside labels): the centre of its first face, and the font size.
PointMM pieceNumberAt(const SheetPiece& piece);
double pieceNumberSize(const PageLayout& layout);

// Registration marks of the common print-and-cut style, inside the page's margins: a filled square at the
// top-left corner and an L-shaped bracket at the top-right and bottom-left corners (and bottom-right for
// the four-mark style). The same on the page and in the cut file, so the machine finds the print where
// the file says. --marks: 5 mm brackets of 0.5 mm lines; the Silhouette presets: 20 mm brackets of 0.3 mm.
struct RegistrationMarks {
    PointMM square[4];              // filled, clockwise
    PointMM top_right[3], bottom_left[3], bottom_right[3];   // open polylines through the bracket's corner
    bool has_bottom_right = false;
    double line_mm = 0.0, arm_mm = 0.0;
};
constexpr double PRINT_MARK_MM = 5.0;        // side of the square, arm of a bracket
constexpr double PRINT_MARK_LINE_MM = 0.5;   // bracket line width
constexpr double PRINT_SILHOUETTE_ARM_MM = 20.0;
constexpr double PRINT_SILHOUETTE_LINE_MM = 0.3;
constexpr double PRINT_MARK_KEEPOUT_MM = 3.0;   // kept clear round each mark, so the machine's sensor reads it alone
RegistrationMarks registrationMarks(const PageLayout& layout);

// A length in millimetres as the page and its messages write it: one decimal, none when whole ("108.5", "50").
std::string mmText(double v);

// The triangle c with edge k moved outwards by grow[k] (negative: inwards); corners where the moved edges meet.
void grownTriangle(const PointMM c[3], const double grow[3], PointMM out[3]);
// The same for a convex polygon of n corners (out holds n).
void grownPolygon(const PointMM* c, int n, const double* grow, PointMM* out);
