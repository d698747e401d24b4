// The exact face fill: each face pixel projected through the face chain and sampled bilinearly, rows spread over threads.
#include "exactfill.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "projtool.h"

namespace {

constexpr double RADperDEG = PIval / 180.0;   // degrees to radians
constexpr std::uint32_t WHITE = 0xFFFFFF;
constexpr int ROWS_PER_CHUNK = 4;              // rows a thread takes at a time: fine enough to balance the triangle

struct V3 {
    double x, y, z;
};

V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }

V3 turned(const Matrix& m, V3 p)
{
    return {m.getVal(0, 0) * p.x + m.getVal(0, 1) * p.y + m.getVal(0, 2) * p.z,
            m.getVal(1, 0) * p.x + m.getVal(1, 1) * p.y + m.getVal(1, 2) * p.z,
            m.getVal(2, 0) * p.x + m.getVal(2, 1) * p.y + m.getVal(2, 2) * p.z};
}

// The face's three corners in space, through the same chain functions as the block fill: the chain is
// affine, so every other point of the face is their interpolation.
void faceCorners(unsigned int face, V3 out[3])
{
    const Vec ref[3] = {Vec(0, 0, 0), Vec(1, 0, 0), Vec(0.5, std::sqrt(3.0) / 2, 0)};
    for (int i = 0; i < 3; ++i) {
        const Vec p1 = cnv2p1(ref[i]);
        Vec p;
        switch (face) {
        case 0: p = p1; break;
        case 1: p = cnv2p2fromp1(p1); break;
        case 2: p = cnv2p3fromp1(p1); break;
        default: p = cnv2p4(ref[i]); break;
        }
        out[i] = {p.x(), p.y(), p.z()};
    }
}

bool enginePacked(const SDL_PixelFormat* f)
{
    return f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0x00FF00 && f->Bmask == 0x0000FF;
}

// The map's pixels as 0x00RRGGBB words (any top byte is ignored), borrowed or converted once.
class MapPixels {
public:
    explicit MapPixels(SDL_Surface* map)
    {
        SDL_Surface* src = map;
        if (!enginePacked(map->format)) {
            SDL_Surface* like = SDL_CreateRGBSurface(0, 1, 1, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
            if (like == nullptr) return;
            owned = SDL_ConvertSurface(map, like->format, SDL_SWSURFACE);
            SDL_FreeSurface(like);
            if (owned == nullptr) return;
            src = owned;
        }
        if (SDL_MUSTLOCK(src) && SDL_LockSurface(src) != 0) return;
        locked = src;
        pixels = static_cast<const std::uint8_t*>(src->pixels);
        pitch = src->pitch;
        w = src->w;
        h = src->h;
    }
    ~MapPixels()
    {
        if (locked != nullptr && SDL_MUSTLOCK(locked)) SDL_UnlockSurface(locked);
        if (owned != nullptr) SDL_FreeSurface(owned);
    }
    MapPixels(const MapPixels&) = delete;
    MapPixels& operator=(const MapPixels&) = delete;

    const std::uint8_t* pixels = nullptr;
    int pitch = 0, w = 0, h = 0;

private:
    SDL_Surface* owned = nullptr;
    SDL_Surface* locked = nullptr;
};

// atan2 by a polynomial, inlined into the fill's inner loop. atan(a) on [0, 1] is a times a polynomial in
// a^2: a least-squares fit at Chebyshev nodes, reweighted towards the smallest largest error (3.8e-8 rad).
inline double atan2Poly(double y, double x)
{
    const double ax = std::fabs(x), ay = std::fabs(y);
    const double big = std::max(ax, ay), small = std::min(ax, ay);
    const double a = small / std::max(big, 1e-300), s = a * a;   // (0, 0) gives 0
    double r = -0.004054564612524526;
    r = r * s + 0.021862953305883226;
    r = r * s - 0.055912329670046106;
    r = r * s + 0.096421985160637269;
    r = r * s - 0.13908630572987418;
    r = r * s + 0.19946566030084409;
    r = r * s - 0.33329860844073289;
    r = r * s + 0.99999933560770282;
    r *= a;
    // The octant folds as arithmetic rather than branches, so that the fill's loop vectorises.
    const double steep = ay > ax ? 1.0 : 0.0, west = x < 0.0 ? 1.0 : 0.0;
    r = steep * PIov2 + (1.0 - 2.0 * steep) * r;
    r = west * PIval + (1.0 - 2.0 * west) * r;
    return std::copysign(r, y);
}

// Per-channel linear blend of two 0x00RRGGBB words, weight wt of b in 0..256; red and blue travel together.
inline std::uint32_t blend(std::uint32_t a, std::uint32_t b, std::uint32_t wt)
{
    const std::uint32_t wa = 256 - wt;
    const std::uint32_t rb = (((a & 0xFF00FF) * wa + (b & 0xFF00FF) * wt + 0x800080) >> 8) & 0xFF00FF;
    const std::uint32_t g = (((a & 0x00FF00) * wa + (b & 0x00FF00) * wt + 0x008000) >> 8) & 0x00FF00;
    return rb | g;
}

struct Sampler {
    const std::uint8_t* pixels;
    int pitch, w, h;
    double col_per_rad;    // w / 2pi
    double row_per_unit;   // equal-area: h / 2 per unit of sine of latitude; plate carree: h / pi per radian

    const std::uint32_t* row(int j) const { return reinterpret_cast<const std::uint32_t*>(pixels + j * pitch); }

    // The map colour seen from the centre in direction (x, y, z), in the map's own layout.
    // Map position (u, v), in pixels with centres on whole numbers, seen from the centre in direction
    // (x, y, z): column = w/2 + w/2pi * lon (longitude negative for y > 0), row from the layout.
    template <MapLayout L>
    void position(double x, double y, double z, double* u, double* v) const
    {
        *u = 0.5 * w - col_per_rad * atan2Poly(y, x) - 0.5;
        if (L == MapLayout::EqualArea) {
            const double sinlat = z / std::sqrt(x * x + y * y + z * z);
            *v = (1.0 - sinlat) * row_per_unit - 0.5;
        } else {
            const double lat = atan2Poly(z, std::sqrt(x * x + y * y));
            *v = (PIov2 - lat) * row_per_unit - 0.5;
        }
    }

    // The bilinear colour at map position (u, v): wrapped across the left and right edge, clamped at the poles.
    std::uint32_t colour(double u, double v) const
    {
        // u >= -1 (longitudes stay within +-pi), so truncation after a shift of one is the floor.
        int i0 = static_cast<int>(u + 1.0) - 1;
        const std::uint32_t wu = static_cast<std::uint32_t>((u - i0) * 256.0 + 0.5);
        // The clamp only guards against rounding at +-pi.
        if (i0 < 0) i0 += w;
        if (i0 >= w) i0 -= w;
        i0 = std::min(std::max(i0, 0), w - 1);
        const int i1 = i0 + 1 == w ? 0 : i0 + 1;
        v = std::min(std::max(v, 0.0), h - 1.0);
        const int j0 = static_cast<int>(v);
        const int j1 = j0 + 1 < h ? j0 + 1 : j0;
        const std::uint32_t wv = static_cast<std::uint32_t>((v - j0) * 256.0 + 0.5);
        const std::uint32_t* r0 = row(j0);
        const std::uint32_t* r1 = row(j1);
        return blend(blend(r0[i0], r0[i1], wu), blend(r1[i0], r1[i1], wu), wv);
    }

    template <MapLayout L>
    std::uint32_t at(double x, double y, double z) const
    {
        double u, v;
        position<L>(x, y, z, &u, &v);
        return colour(u, v);
    }
};

// One face in raster coordinates: the point in space under raster position (sx, sy) is k + dx*sx + dy*sy,
// and a sample is inside when its reference y >= -g and its x lies between the grown left and right edges.
struct FaceFrame {
    V3 k, dx, dy;
    double ox, oy, edge, g;   // g: the bleed in triangle units

    double refY(double sy) const { return (oy - sy) / edge; }
    // Raster x span [*lo, *hi] of the grown triangle at raster height sy; false where the row misses it.
    bool span(double sy, double* lo, double* hi) const
    {
        const double y = refY(sy);
        if (y < -g) return false;
        const double xl = (y - 2.0 * g) / std::sqrt(3.0);   // left edge moved out by g: sqrt(3) x - y = -2g
        const double xr = 1.0 - xl;
        if (xl > xr) return false;
        *lo = ox + edge * xl;
        *hi = ox + edge * xr;
        return true;
    }
};

// A column range clipped to the raster, from raster x bounds of sample positions.
bool columns(double first, double last, int width, int* c0, int* c1)
{
    first = std::max(first, 0.0);
    last = std::min(last, static_cast<double>(width - 1));
    if (!(first <= last)) return false;
    *c0 = static_cast<int>(first);
    *c1 = static_cast<int>(last);
    return *c0 <= *c1;
}

class FaceFill {
public:
    FaceFill(const Sampler& s, const FaceFrame& f, SDL_Surface* raster, int n, bool white_outside, MapLayout layout)
        : sampler(s), frame(f), n(n), white_outside(white_outside), layout(layout), width(raster->w),
          alpha(raster->format->Amask), pixels(static_cast<std::uint8_t*>(raster->pixels)), pitch(raster->pitch)
    {
    }

    void row(int r) const
    {
        if (layout == MapLayout::EqualArea)
            n == 1 ? plainRow<MapLayout::EqualArea>(r) : smoothRow<MapLayout::EqualArea>(r);
        else
            n == 1 ? plainRow<MapLayout::Equirectangular>(r) : smoothRow<MapLayout::Equirectangular>(r);
    }

private:
    std::uint32_t* out(int r) const { return reinterpret_cast<std::uint32_t*>(pixels + r * pitch); }

    template <MapLayout L>
    void plainRow(int r) const
    {
        const double sy = r + 0.5;
        double lo, hi;
        if (!frame.span(sy, &lo, &hi)) return;
        int c0, c1;
        // Pixel c is inside when its centre c + 0.5 lies in [lo, hi].
        if (!columns(std::ceil(lo - 0.5), std::floor(hi - 0.5), width, &c0, &c1)) return;
        const V3 base = frame.k + frame.dy * sy;
        const V3 d = frame.dx;
        std::uint32_t* dst = out(r);
        // Positions first, a batch at a time, in a loop free of branches and memory look-ups that the
        // compiler turns into vector code; then the look-ups.
        constexpr int BATCH = 64;
        double u[BATCH], v[BATCH];
        for (int c = c0; c <= c1; c += BATCH) {
            const int count = std::min(BATCH, c1 - c + 1);
            for (int k = 0; k < count; ++k) {
                const double sx = c + k + 0.5;
                sampler.position<L>(base.x + d.x * sx, base.y + d.y * sx, base.z + d.z * sx, &u[k], &v[k]);
            }
            for (int k = 0; k < count; ++k) dst[c + k] = sampler.colour(u[k], v[k]) | alpha;
        }
    }

    template <MapLayout L>
    void smoothRow(int r) const
    {
        // Sub-rows j and sub-columns i sample at (c + (i + 0.5) / n, r + (j + 0.5) / n).
        double lo[8], hi[8];
        bool in_row[8];
        double first = 1e300, last = -1e300;
        for (int j = 0; j < n; ++j) {
            in_row[j] = frame.span(r + (j + 0.5) / n, &lo[j], &hi[j]);
            if (!in_row[j]) continue;
            first = std::min(first, std::ceil(lo[j] - (n - 0.5) / n));
            last = std::max(last, std::floor(hi[j] - 0.5 / n));
        }
        int c0, c1;
        if (!columns(first, last, width, &c0, &c1)) return;
        std::uint32_t* dst = out(r);
        for (int c = c0; c <= c1; ++c) {
            std::uint32_t red = 0, green = 0, blue = 0;
            int inside = 0;
            for (int j = 0; j < n; ++j) {
                const double sy = r + (j + 0.5) / n;
                const V3 base = frame.k + frame.dy * sy;
                for (int i = 0; i < n; ++i) {
                    const double sx = c + (i + 0.5) / n;
                    std::uint32_t p = WHITE;
                    if (in_row[j] && sx >= lo[j] && sx <= hi[j]) {
                        p = sampler.at<L>(base.x + frame.dx.x * sx, base.y + frame.dx.y * sx, base.z + frame.dx.z * sx);
                        ++inside;
                    } else if (!white_outside) {
                        continue;
                    }
                    red += p >> 16;
                    green += (p >> 8) & 0xFF;
                    blue += p & 0xFF;
                }
            }
            if (inside == 0) continue;
            const std::uint32_t samples = white_outside ? n * n : inside;
            const std::uint32_t half = samples / 2;
            dst[c] = ((red + half) / samples) << 16 | ((green + half) / samples) << 8 | ((blue + half) / samples) | alpha;
        }
    }

    const Sampler& sampler;
    const FaceFrame& frame;
    const int n;
    const bool white_outside;
    const MapLayout layout;
    const int width;
    const std::uint32_t alpha;
    std::uint8_t* const pixels;
    const int pitch;
};

// Runs fill.row over rows [first, last] on up to `threads` threads, reporting progress on this thread.
void runRows(const FaceFill& fill, int first, int last, unsigned int threads, const std::atomic<bool>* stop,
             const std::function<void(int)>& percent)
{
    const int total = last - first + 1;
    int last_reported = 0;
    auto report = [&](int done) {
        const int pct = static_cast<int>(static_cast<long long>(done) * 100 / total);
        if (pct > last_reported && pct <= 99) {
            last_reported = pct;
            if (percent) percent(pct);
        }
    };
    auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };

    const unsigned int chunks = static_cast<unsigned int>((total + ROWS_PER_CHUNK - 1) / ROWS_PER_CHUNK);
    threads = std::min(threads, chunks);
    auto alone = [&] {
        for (int r = first; r <= last && !stopped(); ++r) {
            fill.row(r);
            report(r - first + 1);
        }
    };
    if (threads <= 1) return alone();

    std::atomic<int> next{first};
    std::mutex m;
    std::condition_variable cv;
    int done = 0;
    unsigned int running = 0;
    auto work = [&] {
        for (;;) {
            if (stopped()) break;
            const int r0 = next.fetch_add(ROWS_PER_CHUNK);
            if (r0 > last) break;
            const int r1 = std::min(r0 + ROWS_PER_CHUNK - 1, last);
            for (int r = r0; r <= r1; ++r) fill.row(r);
            {
                std::lock_guard<std::mutex> lk(m);
                done += r1 - r0 + 1;
            }
            cv.notify_one();
        }
        {
            std::lock_guard<std::mutex> lk(m);
            --running;
        }
        cv.notify_one();
    };

    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (unsigned int t = 0; t < threads; ++t) {
        try {
            {
                std::lock_guard<std::mutex> lk(m);
                ++running;
            }
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            std::lock_guard<std::mutex> lk(m);
            --running;   // fewer threads than asked for: those that started share the rows
            break;
        }
    }
    if (pool.empty()) return alone();   // no thread could be started: this one does it all
    {
        std::unique_lock<std::mutex> lk(m);
        int seen = 0;
        while (running > 0) {
            cv.wait(lk, [&] { return done != seen || running == 0; });
            seen = done;
            lk.unlock();
            report(seen);   // the callback runs without the lock held
            lk.lock();
        }
    }
    for (auto& t : pool) t.join();
}

}  // namespace

Matrix ExactFillOptions::identity3()
{
    Matrix m(3, 3);
    for (unsigned int i = 0; i < 3; ++i) m.assign(i, i, 1.0);
    return m;
}

double fastAtan2(double y, double x) { return atan2Poly(y, x); }

Matrix orientationYawPitchRoll(double yaw_deg, double pitch_deg, double roll_deg)
{
    // rotateMatrix_Z(a) adds a to the longitude; rotateMatrix_Y(a) carries (1, 0, 0) to latitude a.
    const Matrix yaw = rotateMatrix_Z(yaw_deg * RADperDEG);
    const Matrix pitch = rotateMatrix_Y(pitch_deg * RADperDEG);
    const Matrix roll = rotateMatrix_X(roll_deg * RADperDEG);
    return roll.multiple(pitch.multiple(yaw));
}

Matrix orientationCentre(double lon_deg, double lat_deg)
{
    // Face 0's centre direction, from the chain itself: bring it to longitude 0 on the equator, then up to
    // the wanted latitude along that meridian, then round to the wanted longitude.
    const Vec c = cnv2p1(Vec(0.5, std::sqrt(3.0) / 6, 0));
    const double lon0 = -fastAtan2(c.y(), c.x());
    const double lat0 = fastAtan2(c.z(), std::sqrt(c.x() * c.x() + c.y() * c.y()));
    const Matrix to_origin = rotateMatrix_Y(-lat0).multiple(rotateMatrix_Z(-lon0));
    const Matrix to_place = rotateMatrix_Z(lon_deg * RADperDEG).multiple(rotateMatrix_Y(lat_deg * RADperDEG));
    return to_place.multiple(to_origin);
}

bool exactFillFace(SDL_Surface* map, MapLayout layout, unsigned int face_index, SDL_Surface* raster,
                   const FacePlacement& placement, const ExactFillOptions& options, const std::atomic<bool>* stop,
                   const std::function<void(int)>& percent)
{
    if (map == nullptr || raster == nullptr || map->w <= 0 || map->h <= 0 || raster->w <= 0 || raster->h <= 0)
        return false;
    const SDL_PixelFormat* rf = raster->format;
    if (!enginePacked(rf) || (rf->Amask != 0 && rf->Amask != 0xFF000000)) return false;
    if (face_index > 3 || !(placement.edge > 0.0) || !std::isfinite(placement.edge) ||
        !std::isfinite(placement.origin_x) || !std::isfinite(placement.origin_y) || !(placement.bleed >= 0.0) ||
        !std::isfinite(placement.bleed))
        return false;
    if (options.supersample < 1 || options.supersample > 8) return false;
    const Matrix& rot = options.orientation;
    if (rot.rawSize() != 3 || rot.colSize() != 3) return false;

    MapPixels mp(map);
    if (mp.pixels == nullptr) return false;
    const Sampler sampler{mp.pixels, mp.pitch, mp.w, mp.h, mp.w / PIx2,
                          layout == MapLayout::EqualArea ? mp.h / 2.0 : mp.h / PIval};

    V3 corner[3];
    faceCorners(face_index, corner);
    for (auto& p : corner) p = turned(rot, p);
    // Reference point (x, y) = corner0 + x * a + y * b, with b along the height of the triangle.
    const V3 a = corner[1] - corner[0];
    const V3 b = (corner[2] - (corner[0] + corner[1]) * 0.5) * (2.0 / std::sqrt(3.0));
    const double e = placement.edge;
    FaceFrame frame;
    frame.dx = a * (1.0 / e);
    frame.dy = b * (-1.0 / e);
    frame.k = corner[0] - a * (placement.origin_x / e) + b * (placement.origin_y / e);
    frame.ox = placement.origin_x;
    frame.oy = placement.origin_y;
    frame.edge = e;
    frame.g = placement.bleed / e;

    // Rows that can hold a sample: the grown triangle runs from g below the base to 2g above the apex.
    const double top = placement.origin_y - e * (std::sqrt(3.0) / 2 + 2.0 * frame.g);
    const double bottom = placement.origin_y + placement.bleed;
    const int first = static_cast<int>(std::max(0.0, std::floor(top) - 1.0));
    const int last = static_cast<int>(std::min(static_cast<double>(raster->h - 1), std::ceil(bottom)));
    if (first > last) return true;

    if (SDL_MUSTLOCK(raster) && SDL_LockSurface(raster) != 0) return false;
    unsigned int threads = options.threads;
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const FaceFill fill(sampler, frame, raster, options.supersample, options.white_outside, layout);
    runRows(fill, first, last, threads, stop, percent);
    if (SDL_MUSTLOCK(raster)) SDL_UnlockSurface(raster);
    return true;
}
