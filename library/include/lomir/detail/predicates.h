// SPDX-License-Identifier: MIT
#pragma once

// Exact geometric predicates on two-dimensional double points: the orientation of three points,
// whether two closed segments meet other than at an endpoint they share, and the winding number
// of a closed polygon around a point.
//
// The orientation is the sign of the determinant (a - c) x (b - c). It is first computed in plain
// double arithmetic; when the result is larger than a bound on its rounding error (Shewchuk's
// bound for this formula, (3 + 16 eps) eps times the sum of the magnitudes of the two products)
// its sign is certain. Otherwise the determinant is evaluated exactly: every difference as a
// double and its rounding error (TwoDiff), every product of those parts as a double and its
// error (TwoProduct, through std::fma so that the result stays exact whatever the compiler does
// with multiply-adds), and the sixteen terms summed into a nonoverlapping expansion whose most
// significant component carries the sign. Nearly every call ends after the filter; the exact
// stage costs a few hundred operations and is reached only for (nearly) collinear points.
//
// The result is exact for finite coordinates whose differences and products neither overflow nor
// fall into the subnormal range: magnitudes between about 2^-450 and 2^450 (or 0). The callers
// check that coordinates lie in that range. Compiling with -ffast-math (reassociation) voids every
// guarantee here.

#include <cmath>
#include <cstddef>

namespace lomir::detail {

// x + y = a + b exactly, with x = fl(a + b)
inline void TwoSum(double a, double b, double& x, double& y) {
    x = a + b;
    const double bVirtual = x - a;
    const double aVirtual = x - bVirtual;
    y = (a - aVirtual) + (b - bVirtual);
}

// x + y = a - b exactly, with x = fl(a - b)
inline void TwoDiff(double a, double b, double& x, double& y) {
    x = a - b;
    const double bVirtual = a - x;
    const double aVirtual = x + bVirtual;
    y = (a - aVirtual) + (bVirtual - b);
}

// x + y = a * b exactly, with x = fl(a * b)
inline void TwoProduct(double a, double b, double& x, double& y) {
    x = a * b;
    y = std::fma(a, b, -x);
}

// A nonoverlapping expansion of at most 32 components, smallest magnitude first, zeros dropped.
struct Expansion {
    double component[32];
    int size = 0;

    // adds b exactly (Shewchuk's Grow-Expansion with zero elimination)
    void Add(double b) {
        double q = b;
        int kept = 0;
        for (int i = 0; i < size; ++i) {
            double sum, error;
            TwoSum(q, component[i], sum, error);
            q = sum;
            if (error != 0.0) component[kept++] = error;
        }
        if (q != 0.0) component[kept++] = q;
        size = kept;
    }

    // the sign of the exact sum: that of its most significant component
    int Sign() const {
        if (size == 0) return 0;
        return component[size - 1] > 0.0 ? 1 : -1;
    }
};

// the sign of (a - c) x (b - c) evaluated exactly
inline int OrientationExact(const double* a, const double* b, const double* c) {
    double acx, acxTail, bcx, bcxTail, acy, acyTail, bcy, bcyTail;
    TwoDiff(a[0], c[0], acx, acxTail);
    TwoDiff(b[0], c[0], bcx, bcxTail);
    TwoDiff(a[1], c[1], acy, acyTail);
    TwoDiff(b[1], c[1], bcy, bcyTail);
    // (acx + acxTail)(bcy + bcyTail) - (acy + acyTail)(bcx + bcxTail), term by term
    const double left[2] = {acx, acxTail};
    const double right[2] = {bcy, bcyTail};
    const double upLeft[2] = {acy, acyTail};
    const double upRight[2] = {bcx, bcxTail};
    Expansion sum;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            double product, error;
            TwoProduct(left[i], right[j], product, error);
            sum.Add(product);
            sum.Add(error);
            TwoProduct(upLeft[i], upRight[j], product, error);
            sum.Add(-product);
            sum.Add(-error);
        }
    }
    return sum.Sign();
}

// the sign of (a - c) x (b - c): 1 when a, b, c turn counter-clockwise, -1 clockwise, 0 collinear
inline int Orientation(const double* a, const double* b, const double* c) {
    const double left = (a[0] - c[0]) * (b[1] - c[1]);
    const double right = (a[1] - c[1]) * (b[0] - c[0]);
    const double det = left - right;
    // (3 + 16 eps) eps with eps = 2^-53
    constexpr double kBound = (3.0 + 16.0 * 0x1p-53) * 0x1p-53;
    const double magnitude = std::fabs(left) + std::fabs(right);
    if (det > kBound * magnitude) return 1;
    if (-det > kBound * magnitude) return -1;
    if (magnitude == 0.0) return 0;
    return OrientationExact(a, b, c);
}

inline bool SamePoint(const double* a, const double* b) { return a[0] == b[0] && a[1] == b[1]; }

// whether p, known to lie on the line through a and b, lies on the closed segment ab
inline bool WithinSegment(const double* a, const double* b, const double* p) {
    const double loX = a[0] < b[0] ? a[0] : b[0], hiX = a[0] < b[0] ? b[0] : a[0];
    const double loY = a[1] < b[1] ? a[1] : b[1], hiY = a[1] < b[1] ? b[1] : a[1];
    return p[0] >= loX && p[0] <= hiX && p[1] >= loY && p[1] <= hiY;
}

// whether the closed segments ab and cd have a point in common other than an endpoint that both
// share (equal coordinates): two segments that only meet end to end, at an angle or straight
// on, do not; overlapping collinear segments, crossings and an endpoint on the other segment's
// interior do. Either segment may have zero length.
//
// MeetBeyondSharedEndpointGiven is the same test for a caller that knows o1 = Orientation(a, b, c)
// and o2 = Orientation(a, b, d) already (the sides of ab's line that c and d lie on).
inline bool MeetBeyondSharedEndpointGiven(const double* a, const double* b, const double* c, const double* d, int o1,
                                          int o2) {
    if (o1 != 0 && o1 == o2) return false;
    // a segment from an end of ab to a point off ab's line meets ab only at that end
    if (o1 == 0 && o2 != 0 && (SamePoint(c, a) || SamePoint(c, b))) return false;
    if (o2 == 0 && o1 != 0 && (SamePoint(d, a) || SamePoint(d, b))) return false;
    const int o3 = Orientation(c, d, a);
    const int o4 = Orientation(c, d, b);
    if (o3 != 0 && o3 == o4) return false;
    const bool shared = SamePoint(a, c) || SamePoint(a, d) || SamePoint(b, c) || SamePoint(b, d);
    if (!(o1 == 0 && o2 == 0)) {
        // the lines differ, so the segments meet in one point at most; the tests above leave
        // exactly the pairs that meet, and a shared endpoint is then that point
        return !shared;
    }
    // c and d lie on the line through a and b (or ab has zero length)
    const bool abPoint = SamePoint(a, b);
    const bool cdPoint = SamePoint(c, d);
    if (abPoint && cdPoint) return false;  // equal points are a shared endpoint, others are apart
    if (abPoint) return WithinSegment(c, d, a) && !shared;
    if (cdPoint) return WithinSegment(a, b, c) && !shared;
    // both on one line: compare along an axis on which ab is not constant
    const int axis = a[0] != b[0] ? 0 : 1;
    const double lo1 = a[axis] < b[axis] ? a[axis] : b[axis], hi1 = a[axis] < b[axis] ? b[axis] : a[axis];
    const double lo2 = c[axis] < d[axis] ? c[axis] : d[axis], hi2 = c[axis] < d[axis] ? d[axis] : c[axis];
    const double lo = lo1 > lo2 ? lo1 : lo2;
    const double hi = hi1 < hi2 ? hi1 : hi2;
    // apart, or touching end to end in one point (the endpoint both share), or overlapping
    return lo < hi;
}

inline bool MeetBeyondSharedEndpoint(const double* a, const double* b, const double* c, const double* d) {
    return MeetBeyondSharedEndpointGiven(a, b, c, d, Orientation(a, b, c), Orientation(a, b, d));
}

// The winding number of the closed polygon through the `count` points at `points` (two
// coordinates each, the last joined back to the first) around p, or `kOnBoundary` when p lies on
// one of its edges; exact.
constexpr int kOnBoundary = 1 << 30;

// the step of the winding number around p for the edge from u to v: adds to `winding` what the
// edge adds (+1 when it crosses p's rightward ray upwards, -1 downwards) and returns false, or
// returns true when p lies on the edge
inline bool OnWindingEdge(const double* u, const double* v, const double* p, int& winding) {
    if (u[1] <= p[1]) {
        if (v[1] > p[1]) {
            const int o = Orientation(u, v, p);
            if (o > 0) {
                ++winding;
            } else if (o == 0) {
                return true;
            }
        } else if (v[1] == p[1] && u[1] == p[1]) {
            // a horizontal edge at p's height
            if ((u[0] <= p[0] && p[0] <= v[0]) || (v[0] <= p[0] && p[0] <= u[0])) return true;
        } else if (SamePoint(v, p) || SamePoint(u, p)) {
            return true;
        }
    } else if (v[1] <= p[1]) {
        const int o = Orientation(u, v, p);
        if (o < 0) {
            --winding;
        } else if (o == 0) {
            return true;
        }
    }
    return false;
}

inline int WindingNumber(const double* points, std::size_t count, const double* p) {
    int winding = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double* u = points + 2 * i;
        const double* v = points + 2 * (i + 1 == count ? 0 : i + 1);
        if (OnWindingEdge(u, v, p, winding)) return kOnBoundary;
    }
    return winding;
}

}  // namespace lomir::detail
