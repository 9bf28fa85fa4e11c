// SPDX-License-Identifier: MIT
#pragma once

// The definitions behind kernels.h, included by the one translation unit of each (T, DIM).

#include <lomir/lomir.h>

#include <algorithm>
#include <iterator>
#include <type_traits>

#include "kernels.h"

namespace lomir::python {

namespace detail {

// a routine's kept indices, appended to `kept`
inline auto Out(Kept& kept) { return lomir::Indices(std::back_inserter(kept)); }

// Static adaptors that give each routine the one signature LineRoutine<T>, so that MakeKernels can
// store them in a single table. `f` and `l` delimit coordinates, not points: five points in DIM 2
// are ten values. An adaptor picks the fields of `p` that its routine takes and appends to `k`
// without clearing it, so a caller that reuses a buffer has to clear it first.
template <class T, unsigned DIM>
struct Lines {
    static void DouglasPeucker(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        lomir::SimplifyDouglasPeucker<DIM>(f, l, p.tolerance, Out(k));
    }
    static void DouglasPeuckerClassic(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        lomir::SimplifyDouglasPeuckerClassic<DIM>(f, l, p.tolerance, Out(k));
    }
    static void DouglasPeuckerVariant(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        // Bounded by `count`, not by a distance: `tolerance` is not read here.
        lomir::SimplifyDouglasPeuckerVariant<DIM>(f, l, p.count, Out(k));
    }
    // two-dimensional float records only: the points are read as lomir::ReferencePoint
    static void DouglasPeuckerReference(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        // For any other T or DIM the body is discarded at compile time and the adaptor would keep
        // nothing, which is why MakeKernels leaves its table entry null there.
        if constexpr (std::is_same_v<T, float> && DIM == 2) {
            static_assert(sizeof(lomir::ReferencePoint) == 2 * sizeof(float), "lomir: ReferencePoint is two floats");
            // From coordinates to points: ten floats give n = 5.
            const auto n = static_cast<int>((l - f) / 2);
            lomir::SimplifyDouglasPeuckerReference(p.tolerance, reinterpret_cast<const lomir::ReferencePoint*>(f), n,
                                                   Out(k));
        }
    }
    static void VisvalingamWhyatt(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        // `area` stays a double whatever T is, so it is not rounded to the coordinates' type.
        lomir::SimplifyVisvalingamWhyatt<DIM>(f, l, p.area, Out(k));
    }
    static void VisvalingamWhyattCount(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        lomir::SimplifyVisvalingamWhyattCount<DIM>(f, l, p.count, Out(k));
    }
    static void ReumannWitkam(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        lomir::SimplifyReumannWitkam<DIM>(f, l, p.tolerance, Out(k));
    }
    static void Opheim(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        lomir::SimplifyOpheim<DIM>(f, l, p.minTolerance, p.maxTolerance, Out(k));
    }
    static void Lang(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        lomir::SimplifyLang<DIM>(f, l, p.tolerance, p.lookAhead, Out(k));
    }
    static void RadialDistance(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        lomir::SimplifyRadialDistance<DIM>(f, l, p.tolerance, Out(k));
    }
    static void PerpendicularDistance(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        lomir::SimplifyPerpendicularDistance<DIM>(f, l, p.tolerance, p.repeat, Out(k));
    }
    static void NthPoint(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        lomir::SimplifyNthPoint<DIM>(f, l, p.n, Out(k));
    }
    // the downsamplers of plot series: DIM 1 (y) and DIM 2 (x, y) only
    static void DownsampleMinMax(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        // Above DIM 2 the call is discarded and `k` stays untouched; MakeKernels sets no entry for
        // those dimensions. `p.threads` counts here when the routine is run directly, while Many
        // sets it to 1.
        if constexpr (DIM <= 2) lomir::DownsampleMinMax<DIM>(f, l, p.count, Out(k), p.threads);
    }
    static void DownsampleM4(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        if constexpr (DIM <= 2) lomir::DownsampleM4<DIM>(f, l, p.count, Out(k), p.threads);
    }
    static void DownsampleLttb(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        if constexpr (DIM <= 2) lomir::DownsampleLttb<DIM>(f, l, p.count, Out(k), p.threads);
    }
    static void DownsampleMinMaxLttb(const T* f, const T* l, const Parameters<T>& p, Kept& k) {
        if constexpr (DIM <= 2) lomir::DownsampleMinMaxLttb<DIM>(f, l, p.count, p.ratio, Out(k), p.threads);
    }
};

// the ring form: the routine runs on the ring's two chains through this adaptor, which hands
// SimplifyRing the chain's kept coordinates
template <class T, unsigned DIM>
bool Ring(LineRoutine<T> routine, const T* first, const T* last, const Parameters<T>& parameters, T ringTol,
          bool dropCollapsed, Kept& kept) {
    // The unnamed T is the tolerance SimplifyRing hands to its chains. It is ignored, since the
    // routine reads its own arguments from `parameters`.
    const auto chain = [routine, &parameters](const T* chainFirst, const T* chainLast, T, auto out) {
        // One buffer per thread, as Many may run rings on several threads at once; its capacity is
        // reused from chain to chain. The clear is needed because routines append.
        thread_local Kept chainKept;
        chainKept.clear();
        routine(chainFirst, chainLast, parameters, chainKept);
        // The indices count from `chainFirst`, not from the ring's start: in DIM 2, i = 3 copies
        // the chain's values 6 and 7.
        for (const std::int64_t i : chainKept) {
            const T* point = chainFirst + static_cast<std::ptrdiff_t>(i) * DIM;
            out = std::copy(point, point + DIM, out);
        }
        // The advanced iterator has to go back, so that SimplifyRing goes on writing after this
        // chain's points.
        return out;
    };
    return lomir::SimplifyRing<DIM>(first, last, ringTol, Out(kept), chain, lomir::RingOptions{dropCollapsed, 0.0})
        .dropped;
}

// whether the polyline that starts at point `start` (and is not empty) is to be taken as a ring
inline bool IsRing(const RingMode& mode, const std::int64_t* offsets, std::size_t offsetCount, std::int64_t start) {
    // Without a mask `all` decides for the whole call; with one, `all` is not read.
    if (mode.rings == nullptr) return mode.all;
    // the last polyline that starts at or before `start`: the one that holds it, empty ones before it skipped
    const std::int64_t* at = std::upper_bound(offsets, offsets + offsetCount, start) - 1;
    // With offsets {0, 4, 4, 9} and start 4, upper_bound finds the 9 at index 3, and one before it
    // is index 2: the polyline [4, 9), not the empty one at index 1. The search needs offsets that
    // do not decrease.
    return mode.rings[at - offsets] != 0;
}

// Runs the routine on each polyline through SimplifyEach, as a line or as a ring. Indices are
// first collected in a plain Kept, since LineRoutine is a function pointer with a fixed output
// type and cannot take SimplifyEach's own output object.
template <class T, unsigned DIM>
void Many(const Set<T>& set, LineRoutine<T> routine, const Parameters<T>& given, const RingMode& rings, T ringTol,
          unsigned threads, Kept& kept, std::vector<std::int64_t>& offsets) {
    // SimplifyEach shares the polylines among the threads; each runs on one (a downsampler's own)
    Parameters<T> parameters = given;
    parameters.threads = 1;
    const T* base = set.first;
    // Called from several threads at once: what it captures is read and not changed, and the
    // buffer it writes is the thread's own.
    const auto line = [&](const T* first, const T* last, auto out) {
        thread_local Kept lineKept;
        lineKept.clear();
        // The callback gets pointers but no polyline number, so the start is worked out from the
        // distance to `base`: in DIM 3, 12 values in is point 4.
        const auto start = static_cast<std::int64_t>((first - base) / static_cast<std::ptrdiff_t>(DIM));
        // An empty polyline must not reach IsRing, since it shares its start with whatever
        // follows. With offsets {0, 4, 4}, start 4 would give index 2, past the two flags of the
        // mask. It goes to the routine as a line instead.
        if (first != last && IsRing(rings, set.offsets, set.offsetCount, start)) {
            Ring<T, DIM>(routine, first, last, parameters, ringTol, rings.dropCollapsed, lineKept);
        } else {
            routine(first, last, parameters, lineKept);
        }
        // These indices still count from the polyline's own first point, as the routine wrote
        // them.
        for (const std::int64_t i : lineKept) out.Write(static_cast<std::size_t>(i));
        return out;
    };
    lomir::SimplifyEach<DIM>(set.first, set.last, set.offsets, set.offsets + set.offsetCount, line, threads,
                             lomir::Indices(std::back_inserter(kept)), offsets);
}

// `ranks` needs a slot for every point of the set, not just for those inside a polyline. Points
// outside the offsets are not written here; the caller fills them beforehand.
template <class T, unsigned DIM>
void RankMany(const Set<T>& set, bool visvalingam, unsigned threads, Rank* ranks) {
    const T* base = set.first;
    // each polyline writes its ranks at its own points, and nothing through SimplifyEach's output
    const auto line = [&](const T* first, const T* last, auto out) {
        // A polyline's ranks lie at the same positions as its points, so polylines that do not
        // overlap write separate slots and the threads need no lock.
        Rank* at = ranks + (first - base) / static_cast<std::ptrdiff_t>(DIM);
        if (visvalingam) {
            lomir::RankVisvalingamWhyatt<DIM>(first, last, at);
        } else {
            lomir::RankDouglasPeucker<DIM>(first, last, at);
        }
        return out;
    };
    // SimplifyEach requires an index output and offsets; both stay local and are dropped.
    Kept none;
    std::vector<std::int64_t> offsets;
    lomir::SimplifyEach<DIM>(set.first, set.last, set.offsets, set.offsets + set.offsetCount, line, threads,
                             lomir::Indices(std::back_inserter(none)), offsets);
}

// Reads `ranks` in the layout RankMany writes, one per point of the set. `count` and `threshold`
// apply to each polyline by itself, not to the set as a whole.
template <class T, unsigned DIM>
void SelectMany(const Set<T>& set, const Rank* ranks, bool byOrder, double threshold, std::size_t count,
                unsigned threads, Kept& kept, std::vector<std::int64_t>& offsets) {
    const T* base = set.first;
    const auto line = [&](const T* first, const T* last, auto out) {
        const Rank* at = ranks + (first - base) / static_cast<std::ptrdiff_t>(DIM);
        // Both selections write through `out` and return it, so the two returns must have the same
        // type for the lambda to compile.
        if (byOrder) return lomir::SelectByOrder<DIM>(first, last, at, count, out);
        return lomir::SelectByLevel<DIM>(first, last, at, threshold, out);
    };
    lomir::SimplifyEach<DIM>(set.first, set.last, set.offsets, set.offsets + set.offsetCount, line, threads,
                             lomir::Indices(std::back_inserter(kept)), offsets);
}

// This and the next two only fix DIM and forward, giving functions whose signatures match the
// pointers in Kernels.
template <class T, unsigned DIM>
double MaxError(const T* first, const T* last, const T* simplifiedFirst, const T* simplifiedLast, bool* valid) {
    return lomir::MaxError<DIM>(first, last, simplifiedFirst, simplifiedLast, valid);
}

template <class T, unsigned DIM>
double MaxErrorOfIndices(const T* first, const T* last, const std::int64_t* keptFirst, const std::int64_t* keptLast,
                         bool* valid) {
    return lomir::MaxErrorOfIndices<DIM>(first, last, keptFirst, keptLast, valid);
}

template <class T, unsigned DIM>
PositionalErrorStatistics PositionalErrors(const T* first, const T* last, const T* simplifiedFirst,
                                           const T* simplifiedLast, bool* valid) {
    return lomir::ComputePositionalErrorStatistics<DIM>(first, last, simplifiedFirst, simplifiedLast, valid);
}

}  // namespace detail

// Builds the table of one (T, DIM) on the first call and returns the same object afterwards.
// Initialising a local static is thread-safe, and the reference stays valid until the program
// ends.
template <class T, unsigned DIM>
const Kernels<T>& MakeKernels() {
    using L = detail::Lines<T, DIM>;
    static const Kernels<T> kernels = [] {
        // The braces set every pointer to null, so a routine not set below reads as unavailable
        // for this T and DIM.
        Kernels<T> k{};
        const auto set = [&k](Routine r, LineRoutine<T> f) { k.routines[static_cast<int>(r)] = f; };
        set(Routine::kDouglasPeucker, &L::DouglasPeucker);
        set(Routine::kDouglasPeuckerClassic, &L::DouglasPeuckerClassic);
        set(Routine::kDouglasPeuckerVariant, &L::DouglasPeuckerVariant);
        // Keep this condition equal to the one inside DouglasPeuckerReference: a wider one here
        // would offer a routine that silently keeps nothing.
        if constexpr (std::is_same_v<T, float> && DIM == 2) {
            set(Routine::kDouglasPeuckerReference, &L::DouglasPeuckerReference);
        }
        set(Routine::kVisvalingamWhyatt, &L::VisvalingamWhyatt);
        set(Routine::kVisvalingamWhyattCount, &L::VisvalingamWhyattCount);
        set(Routine::kReumannWitkam, &L::ReumannWitkam);
        set(Routine::kOpheim, &L::Opheim);
        set(Routine::kLang, &L::Lang);
        set(Routine::kRadialDistance, &L::RadialDistance);
        set(Routine::kPerpendicularDistance, &L::PerpendicularDistance);
        set(Routine::kNthPoint, &L::NthPoint);
        // The same bound as in the downsampling adaptors, for the same reason.
        if constexpr (DIM <= 2) {
            set(Routine::kDownsampleMinMax, &L::DownsampleMinMax);
            set(Routine::kDownsampleM4, &L::DownsampleM4);
            set(Routine::kDownsampleLttb, &L::DownsampleLttb);
            set(Routine::kDownsampleMinMaxLttb, &L::DownsampleMinMaxLttb);
        }
        // Taking these addresses is what instantiates the forms for this T and DIM.
        k.ring = &detail::Ring<T, DIM>;
        k.many = &detail::Many<T, DIM>;
        k.rankMany = &detail::RankMany<T, DIM>;
        k.selectMany = &detail::SelectMany<T, DIM>;
        k.maxError = &detail::MaxError<T, DIM>;
        k.maxErrorOfIndices = &detail::MaxErrorOfIndices<T, DIM>;
        k.positionalErrors = &detail::PositionalErrors<T, DIM>;
        return k;
    }();
    return kernels;
}

}  // namespace lomir::python
