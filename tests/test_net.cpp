// Tests of the net's description against the solid: folds and glued pairs join the edges the projection chain shares.
#include "net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "projtool.h"

namespace {

const double kHalfSqrt3 = std::sqrt(3.0) / 2.0;

// The solid's vertex under corner k of face f, from the chain itself: the image of reference corner k.
Vec vertex(unsigned int f, unsigned int k)
{
    const Vec ref[3] = {Vec(0, 0, 0), Vec(1, 0, 0), Vec(0.5, kHalfSqrt3, 0)};
    return cnv2face(f, ref[k % 3]);
}

bool same(const Vec& a, const Vec& b)
{
    return std::fabs(a.x() - b.x()) < 1e-6 && std::fabs(a.y() - b.y()) < 1e-6 && std::fabs(a.z() - b.z()) < 1e-6;
}

// The four vertices of the solid, numbered in order of first appearance, so that an edge is a pair of numbers.
int vertexNumber(const Vec& v)
{
    static std::vector<Vec> seen;
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (same(seen[i], v)) return static_cast<int>(i);
    seen.push_back(v);
    return static_cast<int>(seen.size()) - 1;
}

std::pair<int, int> solidEdge(unsigned int f, unsigned int k)
{
    const int a = vertexNumber(vertex(f, k)), b = vertexNumber(vertex(f, k + 1));
    return {std::min(a, b), std::max(a, b)};
}

std::string where(unsigned int f, unsigned int k) { return "face " + std::to_string(f) + " edge " + std::to_string(k); }

// Every edge meets its partner on the solid: the same two vertices, walked the other way (the faces all
// face outwards alike), the partner pointing back; folds meet folds at the same place in the strip, a tab
// meets a cut edge with the same letter; and the six edges of the solid are each met once.
TEST(NetDescription, EveryEdgeMeetsItsPartnerOnTheSolid)
{
    std::set<std::pair<int, int>> solid_edges;
    std::set<char> letters;
    int folds = 0;
    for (unsigned int f = 0; f < 4; ++f)
        for (unsigned int k = 0; k < 3; ++k) {
            const NetEdge& e = NET_FACES[f].edges[k];
            const unsigned int g = e.partner.face, m = e.partner.edge;
            ASSERT_LT(g, 4u) << where(f, k);
            ASSERT_LT(m, 3u) << where(f, k);
            ASSERT_NE(g, f) << where(f, k);
            const NetEdge& p = NET_FACES[g].edges[m];
            EXPECT_EQ(p.partner.face, f) << where(f, k);
            EXPECT_EQ(p.partner.edge, k) << where(f, k);
            EXPECT_TRUE(same(vertex(f, k), vertex(g, m + 1))) << where(f, k) << " and " << where(g, m);
            EXPECT_TRUE(same(vertex(f, k + 1), vertex(g, m))) << where(f, k) << " and " << where(g, m);
            EXPECT_EQ(e.letter, p.letter) << where(f, k) << " and " << where(g, m);
            if (f < g) solid_edges.insert(solidEdge(f, k));
            if (e.kind == NetEdgeKind::Fold) {
                ++folds;
                EXPECT_EQ(p.kind, NetEdgeKind::Fold) << where(f, k);
                EXPECT_EQ(e.letter, 0) << where(f, k);
                const NetPoint a = netCorner(f, k), b = netCorner(f, k + 1);
                const NetPoint pa = netCorner(g, m + 1), pb = netCorner(g, m);
                EXPECT_TRUE(a.col == pa.col && a.row == pa.row && b.col == pb.col && b.row == pb.row)
                    << "a fold of " << where(f, k) << " is not the strip's common edge with " << where(g, m);
            } else {
                EXPECT_EQ(p.kind, e.kind == NetEdgeKind::TabBase ? NetEdgeKind::Cut : NetEdgeKind::TabBase) << where(f, k);
                EXPECT_NE(e.letter, 0) << where(f, k);
                letters.insert(e.letter);
            }
        }
    EXPECT_EQ(folds, 6);   // three inner edges, seen from both sides
    EXPECT_EQ(solid_edges.size(), 6u);
    EXPECT_EQ(letters.size(), 3u);
}

// The glue pairs list the faces' own tab and cut edges with their letters, each letter once.
TEST(NetDescription, GluePairsAreTheFacesTabAndCutEdges)
{
    std::set<char> letters;
    for (const NetGluePair& pair : NET_GLUE_PAIRS) {
        const NetEdge& tab = NET_FACES[pair.tab.face].edges[pair.tab.edge];
        const NetEdge& cut = NET_FACES[pair.cut.face].edges[pair.cut.edge];
        EXPECT_EQ(tab.kind, NetEdgeKind::TabBase) << pair.letter;
        EXPECT_EQ(cut.kind, NetEdgeKind::Cut) << pair.letter;
        EXPECT_EQ(tab.letter, pair.letter);
        EXPECT_EQ(cut.letter, pair.letter);
        EXPECT_EQ(tab.partner.face, pair.cut.face);
        EXPECT_EQ(tab.partner.edge, pair.cut.edge);
        EXPECT_EQ(solidEdge(pair.tab.face, pair.tab.edge), solidEdge(pair.cut.face, pair.cut.edge)) << pair.letter;
        letters.insert(pair.letter);
    }
    EXPECT_EQ(letters, (std::set<char>{'a', 'b', 'c'}));
}

// Each face's corners are the upright face image (corner 0 bottom-left, corner 1 bottom-right, apex on
// top) turned by its turn, clockwise on the page, about its centroid, into its box: the centroid of a
// turned face is a third of the height from the top, that of an upright one two thirds.
TEST(NetDescription, CornersAreTheUprightFaceTurnedIntoItsBox)
{
    const double up[3][2] = {{0, kHalfSqrt3}, {1, kHalfSqrt3}, {0.5, 0}};
    for (unsigned int f = 0; f < 4; ++f) {
        const NetFace& face = NET_FACES[f];
        const double a = face.turn_deg * std::acos(-1.0) / 180.0;
        const double cx = 0.5, cy_from = 2 * kHalfSqrt3 / 3, cy_to = face.turn_deg == 0 ? cy_from : kHalfSqrt3 / 3;
        for (unsigned int k = 0; k < 3; ++k) {
            const double dx = up[k][0] - cx, dy = up[k][1] - cy_from;
            const double x = face.col * 0.5 + cx + std::cos(a) * dx - std::sin(a) * dy;
            const double y = cy_to + std::sin(a) * dx + std::cos(a) * dy;
            const NetPoint p = netCorner(f, k);
            EXPECT_NEAR(0.5 * p.col, x, 1e-9) << "face " << f << " corner " << k;
            EXPECT_NEAR(kHalfSqrt3 * p.row, y, 1e-9) << "face " << f << " corner " << k;
        }
    }
    // The strip: down, up, down, up, side by side.
    EXPECT_EQ(NET_FACES[0].turn_deg, 60.0);
    EXPECT_EQ(NET_FACES[2].turn_deg, -60.0);
}

// The outline walks every outer edge once, each starting where the one before ended; the window's tabs
// stand on the tab edges, each ending at the end of its base.
TEST(NetDescription, OutlineAndScreenTabsFollowTheEdges)
{
    std::set<std::pair<unsigned, unsigned>> outer;
    for (unsigned int i = 0; i < 6; ++i) {
        const NetEdgeRef& e = NET_OUTLINE_WALK[i];
        const NetEdgeRef& next = NET_OUTLINE_WALK[(i + 1) % 6];
        EXPECT_NE(NET_FACES[e.face].edges[e.edge].kind, NetEdgeKind::Fold) << where(e.face, e.edge);
        outer.insert({e.face, e.edge});
        const NetPoint end = netCorner(e.face, e.edge), start = netCorner(next.face, next.edge + 1);
        EXPECT_TRUE(end.col == start.col && end.row == start.row) << "after " << where(e.face, e.edge);
    }
    EXPECT_EQ(outer.size(), 6u);

    std::set<std::pair<unsigned, unsigned>> tab_edges, screen_tabs;
    for (unsigned int f = 0; f < 4; ++f)
        for (unsigned int k = 0; k < 3; ++k)
            if (NET_FACES[f].edges[k].kind == NetEdgeKind::TabBase) tab_edges.insert({f, k});
    for (const NetScreenTab& tab : NET_SCREEN_TABS) {
        screen_tabs.insert({tab.base.face, tab.base.edge});
        const NetScreenTabPoint& last = tab.points[3];
        const NetPoint a = netCorner(tab.base.face, tab.base.edge), b = netCorner(tab.base.face, tab.base.edge + 1);
        const bool at_an_end = (last.at.col == a.col && last.at.row == a.row) || (last.at.col == b.col && last.at.row == b.row);
        EXPECT_TRUE(at_an_end && last.dx == 0 && last.dy == 0) << where(tab.base.face, tab.base.edge);
    }
    EXPECT_EQ(screen_tabs, tab_edges);
}

}  // namespace
