// Arithmetic for the fills' inner loops: a polynomial arctangent that vectorises, and the attributes that let it.
//
// Pure inline functions, safe from any thread.
#pragma once

#include <algorithm>
#include <cmath>

#include "matrix.h"

// Helpers of an inner loop must be inlined into each processor-specific copy of that loop.
#if defined(__GNUC__)
#define VELMORA_INLINE inline __attribute__((always_inline))
#else
#define VELMORA_INLINE inline
#endif

// An inner loop built for the baseline processor and, where the compiler can, once more for AVX2 with FMA
// (a third faster), chosen when the program loads. Sanitizer builds keep the baseline copy: ThreadSanitizer's
// start-up cannot run the chooser, and so the sanitized test run covers the copy that the normal one does not.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define VELMORA_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VELMORA_VECTOR_CLONES
#endif

// The angle of (x, y) as std::atan2 gives it, in radians, by a polynomial: at most 4e-8 rad off, a
// ten-thousandth of a pixel of the widest map the engine takes; 0 for (0, 0). atan(a) on [0, 1] is a times
// a polynomial in a^2: a least-squares fit at Chebyshev nodes, reweighted towards the smallest largest
// error (3.8e-8 rad).
VELMORA_INLINE double fastAtan2(double y, double x)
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
    // The octant folds as arithmetic rather than branches, so that a loop round it vectorises.
    const double steep = ay > ax ? 1.0 : 0.0, west = x < 0.0 ? 1.0 : 0.0;
    r = steep * PIov2 + (1.0 - 2.0 * steep) * r;
    r = west * PIval + (1.0 - 2.0 * west) * r;
    return std::copysign(r, y);
}
