// The net of the tetrahedron: four faces in a strip, which of their edges fold, which are cut and glued, and the tabs.
//
// Frame: x to the right and y downwards, in units of the face edge, origin at face 0's top-left corner.
// The strip's corners sit on a lattice of half edges across and face heights down, so the engine can place
// them in whole pixels and the page in millimetres from the same numbers. Everything here is constant data
// and pure functions: safe from any thread.
#pragma once

// A corner of the strip: `col` half edges to the right of face 0's top-left corner, `row` face heights down.
struct NetPoint {
    int col, row;
};

// Edge k of a face runs from its corner k to corner (k + 1) % 3; corner 0 and 1 are the images of the
// reference corners (0, 0) and (1, 0), corner 2 the apex.
enum class NetEdgeKind {
    Fold,      // an inner edge of the strip: the face beside it is its neighbour on the tetrahedron
    TabBase,   // an outer edge carrying a glue tab; folded, then glued under the cut edge with its letter
    Cut,       // an outer edge without a tab, cut along
};

struct NetEdgeRef {
    unsigned int face, edge;
};

struct NetEdge {
    NetEdgeKind kind;
    char letter;          // of the glued pair, 0 on a fold
    NetEdgeRef partner;   // the edge it meets on the solid: the neighbour across a fold, the glued edge
};

struct NetFace {
    int col;              // left end of its bounding box, in half edges (the box is one edge wide)
    double turn_deg;      // turn of the upright face image into the strip, clockwise on the page
    NetEdge edges[3];
};

// A glue pair: the edge with the tab and the cut edge it is glued under, marked with one letter.
struct NetGluePair {
    NetEdgeRef tab, cut;
    char letter;
};

extern const NetFace NET_FACES[4];
extern const NetGluePair NET_GLUE_PAIRS[3];

// The outer edges in order round the net, clockwise on the page from face 0's top-left corner; each is
// walked from its corner (edge + 1) % 3 back to its corner `edge`.
extern const NetEdgeRef NET_OUTLINE_WALK[6];

// Tabs: a trapezoid on the tab base, this fraction of the edge high (on screen the integer quotient
// edge / NET_TAB_DIVISOR pixels), with ends at 45 degrees to the base.
constexpr int NET_TAB_DIVISOR = 10;
constexpr double NET_TAB_HEIGHT = 1.0 / NET_TAB_DIVISOR;

// Corner k (0..2) of face f in the strip. Derived from the face's box and turn: upright (0), turned by
// +60 degrees (pointing down, corner 0 at the top-left) or -60 (pointing down, the apex at the top-left).
NetPoint netCorner(unsigned int face, unsigned int k);

// The window's net draws its tabs as this polyline of four points, each a corner of the strip moved by
// (dx, dy) tab heights; the last point is the end of the tab base, the first its start or, where a tab
// meets the one before it, a point on that tab's end line. The tab on face 0's left
// edge runs round face 0's top-left corner on the end line of the top tab, and ends level with the bottom
// corner, so that the three tabs read as one band.
struct NetScreenTabPoint {
    NetPoint at;
    double dx, dy;
};
struct NetScreenTab {
    NetEdgeRef base;
    NetScreenTabPoint points[4];
};
extern const NetScreenTab NET_SCREEN_TABS[3];
