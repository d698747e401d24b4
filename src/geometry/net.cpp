// The net's one description: faces, turns, folds, cut edges, glue pairs with their letters, and the tabs.
#include "net.h"

#include <cmath>

namespace {

constexpr NetEdge fold(unsigned int face, unsigned int edge) { return {NetEdgeKind::Fold, 0, {face, edge}}; }
constexpr NetEdge tab(char letter, unsigned int face, unsigned int edge)
{
    return {NetEdgeKind::TabBase, letter, {face, edge}};
}
constexpr NetEdge cut(char letter, unsigned int face, unsigned int edge)
{
    return {NetEdgeKind::Cut, letter, {face, edge}};
}

}  // namespace

// Faces 0 and 2 point down, 1 and 3 up; with the corners the projection chain gives the faces, each inner
// edge of the strip joins the two faces that share it on the solid.
const NetFace NET_FACES[4] = {
    {0, 60.0, {tab('b', 3, 1), fold(1, 2), tab('a', 2, 1)}},    // left, 0-1, top
    {1, 0.0, {tab('c', 3, 0), fold(2, 2), fold(0, 1)}},         // bottom, 1-2, 0-1
    {2, -60.0, {fold(3, 2), cut('a', 0, 2), fold(1, 1)}},       // 2-3, top, 1-2
    {3, 0.0, {cut('c', 1, 0), cut('b', 0, 0), fold(2, 0)}},     // bottom, right, 2-3
};

const NetGluePair NET_GLUE_PAIRS[3] = {
    {{0, 2}, {2, 1}, 'a'},   // face 0's top edge under face 2's top edge
    {{0, 0}, {3, 1}, 'b'},   // face 0's left edge under face 3's right edge
    {{1, 0}, {3, 0}, 'c'},   // face 1's bottom edge under face 3's bottom edge
};

const NetEdgeRef NET_OUTLINE_WALK[6] = {{0, 2}, {2, 1}, {3, 1}, {3, 0}, {1, 0}, {0, 0}};

NetPoint netCorner(unsigned int face, unsigned int k)
{
    const NetFace& f = NET_FACES[face & 3];
    const int c = f.col;
    NetPoint corners[3];
    if (f.turn_deg > 0) {          // 60 degrees clockwise about the centroid: corner 0 top-left, apex top-right
        corners[0] = {c, 0};
        corners[1] = {c + 1, 1};
        corners[2] = {c + 2, 0};
    } else if (f.turn_deg < 0) {   // 60 degrees anticlockwise: apex top-left, corner 1 top-right
        corners[0] = {c + 1, 1};
        corners[1] = {c + 2, 0};
        corners[2] = {c, 0};
    } else {                       // upright, as the face images are drawn
        corners[0] = {c, 1};
        corners[1] = {c + 2, 1};
        corners[2] = {c + 1, 0};
    }
    return corners[k % 3];
}

const NetScreenTab NET_SCREEN_TABS[3] = {
    {{0, 2}, {{{0, 0}, 0, 0}, {{0, 0}, 1, -1}, {{2, 0}, -1, -1}, {{2, 0}, 0, 0}}},
    {{0, 0}, {{{0, 0}, 1, -1}, {{0, 0}, -1, 1}, {{1, 1}, -M_SQRT2, 0}, {{1, 1}, 0, 0}}},
    {{1, 0}, {{{1, 1}, 0, 0}, {{1, 1}, 1, 1}, {{3, 1}, -1, 1}, {{3, 1}, 0, 0}}},
};
