// Lines carried onto the faces and clipped to them (Cyrus and Beck's parametric clipping against a convex polygon).
#include "faceclip.h"

#include <cmath>

namespace {

Point3 sub(const Point3& a, const Point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point3 cross(const Point3& a, const Point3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The part [t0, t1] of segment a-b inside the convex counter-clockwise polygon; false when none.
bool clipSegment(const std::vector<FacePoint>& poly, FacePoint a, FacePoint b, double& t0, double& t1)
{
    t0 = 0.0;
    t1 = 1.0;
    const double dx = b.x - a.x, dy = b.y - a.y;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const FacePoint& p = poly[i];
        const FacePoint& q = poly[(i + 1) % poly.size()];
        // Inside: to the left of p->q, cross(q - p, x - p) >= 0.
        const double ex = q.x - p.x, ey = q.y - p.y;
        const double at_a = ex * (a.y - p.y) - ey * (a.x - p.x);
        const double rate = ex * dy - ey * dx;
        if (rate == 0.0) {
            if (at_a < 0.0) return false;
            continue;
        }
        const double t = -at_a / rate;
        if (rate > 0.0)
            t0 = std::max(t0, t);   // entering
        else
            t1 = std::min(t1, t);   // leaving
        if (t0 > t1) return false;
    }
    return t1 > t0;
}

FacePoint lerp(FacePoint a, FacePoint b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

}  // namespace

std::vector<std::vector<FaceLine>> clipLinesToFaces(const std::vector<SphereLine>& lines, const LineFaces& faces)
{
    std::vector<std::vector<FaceLine>> out(faces.faceCount());
    for (int f = 0; f < faces.faceCount(); ++f) {
        const std::vector<FacePoint> poly = faces.polygon(f);
        for (const SphereLine& line : lines) {
            FaceLine piece;
            auto flush = [&] {
                if (piece.size() >= 2) out[f].push_back(piece);
                piece.clear();
            };
            FacePoint prev{0, 0};
            bool prev_ok = false;
            for (std::size_t i = 0; i < line.size(); ++i) {
                FacePoint cur;
                const bool ok = faces.toFace(f, line[i], cur);
                double t0, t1;
                if (i > 0 && ok && prev_ok && clipSegment(poly, prev, cur, t0, t1)) {
                    if (t0 > 0.0) flush();   // the segment comes in across an edge
                    if (piece.empty()) piece.push_back(lerp(prev, cur, t0));
                    piece.push_back(lerp(prev, cur, t1));
                    if (t1 < 1.0) flush();   // and leaves across one
                } else {
                    flush();
                }
                prev = cur;
                prev_ok = ok;
            }
            flush();
        }
    }
    return out;
}

TetrahedronGnomonic::TetrahedronGnomonic(ProjectionCentre centre, const Matrix* orientation)
{
    const Vec ref[3] = {Vec(0, 0, 0), Vec(1, 0, 0), Vec(0.5, std::sqrt(3.0) / 2, 0)};
    for (unsigned int f = 0; f < 4; ++f)
        for (int k = 0; k < 3; ++k) {
            const Vec p = cnv2face(f, ref[k], centre);
            corner_[f][k] = {p.x(), p.y(), p.z()};
        }
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            turn_[r][c] = orientation != nullptr ? orientation->getVal(r, c) : (r == c ? 1.0 : 0.0);
}

std::vector<FacePoint> TetrahedronGnomonic::polygon(int) const
{
    return {{0.0, 0.0}, {1.0, 0.0}, {0.5, std::sqrt(3.0) / 2}};
}

bool TetrahedronGnomonic::toFace(int face, const Point3& dir, FacePoint& p) const
{
    // Back from the map's frame to the faces' (the turn is a rotation: its inverse is its transpose).
    const Point3 d = {turn_[0][0] * dir.x + turn_[1][0] * dir.y + turn_[2][0] * dir.z,
                      turn_[0][1] * dir.x + turn_[1][1] * dir.y + turn_[2][1] * dir.z,
                      turn_[0][2] * dir.x + turn_[1][2] * dir.y + turn_[2][2] * dir.z};
    const Point3* c = corner_[face];
    const Point3 a = sub(c[1], c[0]), b = sub(c[2], c[0]);
    const Point3 n = cross(a, b);
    // The ray from the centre along d meets the face's plane at s d, s = n.c0 / n.d; in front only.
    const double nd = dot(n, d), nc = dot(n, c[0]);
    if (nd == 0.0 || nc / nd <= 0.0) return false;
    const double s = nc / nd;
    const Point3 x = sub({s * d.x, s * d.y, s * d.z}, c[0]);
    // x = u a + v b; the face frame point is u (1, 0) + v (1/2, sqrt(3)/2).
    const double aa = dot(a, a), ab = dot(a, b), bb = dot(b, b), xa = dot(x, a), xb = dot(x, b);
    const double det = aa * bb - ab * ab;
    const double u = (xa * bb - xb * ab) / det, v = (xb * aa - xa * ab) / det;
    p = {u + 0.5 * v, v * std::sqrt(3.0) / 2};
    return std::isfinite(p.x) && std::isfinite(p.y);
}

Point3 TetrahedronGnomonic::toSphere(int face, FacePoint p) const
{
    const Point3* c = corner_[face];
    const double v = p.y * 2.0 / std::sqrt(3.0), u = p.x - 0.5 * v;
    const Point3 q = {c[0].x + u * (c[1].x - c[0].x) + v * (c[2].x - c[0].x),
                      c[0].y + u * (c[1].y - c[0].y) + v * (c[2].y - c[0].y),
                      c[0].z + u * (c[1].z - c[0].z) + v * (c[2].z - c[0].z)};
    Point3 d = {turn_[0][0] * q.x + turn_[0][1] * q.y + turn_[0][2] * q.z,
                turn_[1][0] * q.x + turn_[1][1] * q.y + turn_[1][2] * q.z,
                turn_[2][0] * q.x + turn_[2][1] * q.y + turn_[2][2] * q.z};
    const double len = std::sqrt(dot(d, d));
    return {d.x / len, d.y / len, d.z / len};
}
