// SPDX-License-Identifier: MIT
#pragma once

/// \file core.h
/// Conventions and geometry primitives shared by every lomir routine.
///
/// Requirements, common to all routines:
/// 1. The input is a range [first, last) of coordinates interleaved by point: point i occupies the
///     DIM coordinates starting at position i * DIM. DIM is at least 1. The coordinates are of an
///     arithmetic type; points held as std::array or as structs go in through lomir::Coordinates
///     (anything else is refused at compile time with a sentence that says so).
/// 2. The input iterators are forward iterators (multi-pass); Lang needs bidirectional ones.
///     Nothing assumes random access, so a std::list works everywhere.
/// 3. All arithmetic happens in the input's value type V: differences, dot products, squared
///     distances and the squared tolerance. Tolerances are passed as V, so an integer input takes
///     an integer tolerance. Distances are always compared squared.
/// 4. Input that a routine cannot simplify (a coordinate count that is not a multiple of DIM,
///     fewer than three points, a parameter that fails the routine's checks, which its header
///     names) is copied to the output unchanged. A tolerance that is not a number is one of those.
/// 5. Only whole input points are written, unchanged, in input order, each at most once; a
///     routine whose checks pass writes the first point first and the last point last.
/// 6. Every routine returns `result` advanced past the last coordinate (or index, 7.) written.
/// 7. Given `lomir::Indices(out)` as `result`, a routine writes the 0-based index of each point it
///     keeps instead of its coordinates: exactly the points the coordinate output would hold, on
///     every input kind and path; an unchanged copy gives 0, 1, ..., n - 1.
/// 8. Every routine is reentrant and keeps no shared state: threads may call any routines at once,
///     on the same const input too. The one static is the processor's AVX2 check, set once on
///     first use (a thread-safe function-local static).
/// 9. A point with a non-finite coordinate (NaN, +infinity or -infinity; only floating-point input
///     has them) is always written, and it splits the polyline: each maximal run of finite points
///     between such points is simplified on its own, as a polyline of its own, its first and last
///     point kept (a run of one or two points is copied), as plotting libraries break a line at a
///     NaN. A routine that keeps a count counts every point it must keep (the non-finite points and
///     the ends of every run): a count at or below that writes exactly those points, a larger one
///     chooses the others across all runs at once, in the routine's own order. The ranks give the
///     points every run must keep the level +infinity and the orders right after the two ends, in
///     input order, so that the selections write what the count and tolerance forms write. On
///     finite input, finite coordinates whose squares overflow to infinity included, nothing of
///     this applies and nothing changes. The downsamplers of plot series refine the rule for a
///     chart: of each run of non-finite points they keep the first and the last (min_max.h).
/// 10. A negative tolerance (or area) acts as its magnitude: only its square is compared.
/// 11. `result` is an output iterator, such as std::back_inserter(points) or a pointer to room
///     for the input's coordinates, or lomir::Indices(std::back_inserter(kept)); a container
///     itself is refused at compile time with a sentence that says so.
/// 12. Every routine has a range form beside its iterator form: `points` in place of `first, last`
///     is anything std::begin and std::end apply to (a container, a built-in array, a
///     lomir::Coordinates view, which must be made for the routine's DIM).
///
/// Integer arithmetic wraps around modulo 2^N (it is carried out in the unsigned type, so it is
/// defined behaviour); the exact results assume that the compiler does not contract floating-point
/// multiply-adds (-ffp-contract=off).

#include <array>

#include "detail/arithmetic.h"
#include "detail/finite_runs.h"
#include "detail/geometry.h"
#include "detail/iterators.h"
#include "detail/output.h"
#include "detail/ranges.h"
#include "indices.h"

namespace lomir {

/// Dot product of two DIM-vectors, accumulated from 0 in coordinate order.
template <unsigned DIM, class InputIterator>
inline detail::ValueType<InputIterator> Dot(InputIterator a, InputIterator b) {
    using T = detail::ValueType<InputIterator>;
    const auto va = detail::Load<DIM, T>(a);
    const auto vb = detail::Load<DIM, T>(b);
    return detail::DotArray<DIM>(va.data(), vb.data());
}

/// Squared Euclidean distance between the points at `p` and `q`.
template <unsigned DIM, class InputIterator>
inline detail::ValueType<InputIterator> SquaredDistance(InputIterator p, InputIterator q) {
    using T = detail::ValueType<InputIterator>;
    const auto a = detail::Load<DIM, T>(p);
    const auto b = detail::Load<DIM, T>(q);
    return detail::SquaredDistanceArray<DIM>(a.data(), b.data());
}

/// The point s1 + t * (s2 - s1), coordinate by coordinate in the value type; for integer types
/// the product t * (s2 - s1) is truncated toward zero before it is added.
template <unsigned DIM, class InputIterator>
inline std::array<detail::ValueType<InputIterator>, DIM> ProjectPoint(InputIterator s1, InputIterator s2, double t) {
    using T = detail::ValueType<InputIterator>;
    const auto a = detail::Load<DIM, T>(s1);
    const auto b = detail::Load<DIM, T>(s2);
    const auto v = detail::Difference<DIM>(b.data(), a.data());
    return detail::ProjectArray<DIM>(a.data(), v.data(), t);
}

/// Squared distance from the point `p` to the closed segment s1-s2.
template <unsigned DIM, class InputIterator>
inline detail::ValueType<InputIterator> SquaredSegmentDistance(InputIterator s1, InputIterator s2, InputIterator p) {
    using T = detail::ValueType<InputIterator>;
    const auto a = detail::Load<DIM, T>(s1);
    const auto b = detail::Load<DIM, T>(s2);
    const auto c = detail::Load<DIM, T>(p);
    return detail::SquaredSegmentDistanceArray<DIM>(a.data(), b.data(), c.data());
}

/// Squared distance from the point `p` to the infinite line through l1 and l2.
template <unsigned DIM, class InputIterator>
inline detail::ValueType<InputIterator> SquaredLineDistance(InputIterator l1, InputIterator l2, InputIterator p) {
    using T = detail::ValueType<InputIterator>;
    const auto a = detail::Load<DIM, T>(l1);
    const auto b = detail::Load<DIM, T>(l2);
    const auto c = detail::Load<DIM, T>(p);
    return detail::SquaredLineDistanceArray<DIM>(a.data(), b.data(), c.data());
}

/// Squared distance from the point `p` to the ray that starts at r1 and passes through r2.
template <unsigned DIM, class InputIterator>
inline detail::ValueType<InputIterator> SquaredRayDistance(InputIterator r1, InputIterator r2, InputIterator p) {
    using T = detail::ValueType<InputIterator>;
    const auto a = detail::Load<DIM, T>(r1);
    const auto b = detail::Load<DIM, T>(r2);
    const auto c = detail::Load<DIM, T>(p);
    return detail::SquaredRayDistanceArray<DIM>(a.data(), b.data(), c.data());
}

/// Writes the DIM coordinates of the point at `p` through `result`; returns `result` advanced by DIM.
template <unsigned DIM, class InputIterator, class OutputIterator>
inline OutputIterator WritePoint(InputIterator p, OutputIterator result) {
    static_assert(!detail::IsIndexOutput<OutputIterator>,
                  "lomir: WritePoint writes coordinates; a routine writes kept indices through detail::WriteKept");
    return detail::WriteCoordinates<DIM>(p, result);
}

/// Writes every coordinate of [first, last) through `result`, in order; returns the advanced `result`.
template <class InputIterator, class OutputIterator>
inline OutputIterator CopyUnchanged(InputIterator first, InputIterator last, OutputIterator result) {
    static_assert(!detail::IsIndexOutput<OutputIterator>,
                  "lomir: CopyUnchanged writes coordinates; a routine copies kept indices through detail::CopyKept");
    return detail::CopyCoordinates(first, last, result);
}

}  // namespace lomir
