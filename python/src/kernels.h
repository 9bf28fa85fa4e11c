// SPDX-License-Identifier: MIT
#pragma once

// What the extension instantiates for one coordinate type T and one DIM: every line routine once,
// writing kept indices, and the forms around it (many polylines, rings, ranks, selections, error
// measures) behind plain function pointers, so that they share that one instantiation. Each
// (T, DIM) is compiled in a translation unit of its own (kernels.cpp.in).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <lomir/positional_errors.h>
#include <lomir/rank.h>
#include <lomir/topology.h>

namespace lomir::python {

/// Kept point indices, as the extension hands them to NumPy.
using Kept = std::vector<std::int64_t>;

/// The library routines a method of the package runs, by the library's names.
enum class Routine : int {
    kDouglasPeucker,
    kDouglasPeuckerClassic,
    kDouglasPeuckerVariant,
    kDouglasPeuckerReference,
    kVisvalingamWhyatt,
    kVisvalingamWhyattCount,
    kReumannWitkam,
    kOpheim,
    kLang,
    kRadialDistance,
    kPerpendicularDistance,
    kNthPoint,
    kDownsampleMinMax,
    kDownsampleM4,
    kDownsampleLttb,
    kDownsampleMinMaxLttb,
    kCount
};

/// The routines by the library's names, as the Python layer finds them.
inline constexpr std::pair<const char*, Routine> kRoutineNames[] = {
    {"SimplifyDouglasPeucker", Routine::kDouglasPeucker},
    {"SimplifyDouglasPeuckerClassic", Routine::kDouglasPeuckerClassic},
    {"SimplifyDouglasPeuckerVariant", Routine::kDouglasPeuckerVariant},
    {"SimplifyDouglasPeuckerReference", Routine::kDouglasPeuckerReference},
    {"SimplifyVisvalingamWhyatt", Routine::kVisvalingamWhyatt},
    {"SimplifyVisvalingamWhyattCount", Routine::kVisvalingamWhyattCount},
    {"SimplifyReumannWitkam", Routine::kReumannWitkam},
    {"SimplifyOpheim", Routine::kOpheim},
    {"SimplifyLang", Routine::kLang},
    {"SimplifyRadialDistance", Routine::kRadialDistance},
    {"SimplifyPerpendicularDistance", Routine::kPerpendicularDistance},
    {"SimplifyNthPoint", Routine::kNthPoint},
    {"DownsampleMinMax", Routine::kDownsampleMinMax},
    {"DownsampleM4", Routine::kDownsampleM4},
    {"DownsampleLttb", Routine::kDownsampleLttb},
    {"DownsampleMinMaxLttb", Routine::kDownsampleMinMaxLttb},
};

/// The arguments of one run; each routine reads the ones it takes. Distances are in the
/// coordinates' own type T, the Visvalingam-Whyatt area in double, as the library takes them.
template <class T>
struct Parameters {
    T tolerance{};
    T minTolerance{};
    T maxTolerance{};
    double area = 0.0;
    unsigned lookAhead = 0;
    unsigned repeat = 1;
    unsigned n = 0;
    unsigned count = 0;
    unsigned ratio = 4;
    unsigned threads = 1;  ///< the downsamplers' own threads
};

/// One polyline [first, last) simplified by a routine: its kept indices appended to `kept`.
template <class T>
using LineRoutine = void (*)(const T* first, const T* last, const Parameters<T>& parameters, Kept& kept);

/// How the polylines of a many-polyline call are taken: as lines, or closed ones as rings
/// (lomir::SimplifyRing), which may drop a ring that would collapse.
struct RingMode {
    const unsigned char* rings = nullptr;  ///< per polyline: simplify as a ring; null: `all`
    bool all = false;                      ///< every polyline a ring (when `rings` is null)
    bool dropCollapsed = false;            ///< a ring that would collapse writes nothing
};

/// A set of polylines in the GeoArrow layout: coordinates and n + 1 point offsets.
template <class T>
struct Set {
    const T* first;
    const T* last;
    const std::int64_t* offsets;
    std::size_t offsetCount;
};

/// Everything compiled for one (T, DIM).
template <class T>
struct Kernels {
    /// the line routines, by Routine; null where the library has none for this T and DIM
    LineRoutine<T> routines[static_cast<int>(Routine::kCount)];
    /// the ring form of a line routine at `ringTol` (lomir::SimplifyRing); returns whether the ring
    /// was dropped
    bool (*ring)(LineRoutine<T> routine, const T* first, const T* last, const Parameters<T>& parameters, T ringTol,
                 bool dropCollapsed, Kept& kept);
    /// lomir::SimplifyEach with the routine on `threads` threads: global kept indices and n + 1 offsets
    void (*many)(const Set<T>& set, LineRoutine<T> routine, const Parameters<T>& parameters, const RingMode& rings,
                 T ringTol, unsigned threads, Kept& kept, std::vector<std::int64_t>& offsets);
    /// RankDouglasPeucker or RankVisvalingamWhyatt over every polyline, one Rank per point written
    /// at `ranks` (rankMany), on `threads` threads
    void (*rankMany)(const Set<T>& set, bool visvalingam, unsigned threads, Rank* ranks);
    /// SelectByLevel (byOrder false, at `threshold`) or SelectByOrder (at `count`) of every polyline
    void (*selectMany)(const Set<T>& set, const Rank* ranks, bool byOrder, double threshold, std::size_t count,
                       unsigned threads, Kept& kept, std::vector<std::int64_t>& offsets);
    /// MaxError of a simplification given as coordinates
    double (*maxError)(const T* first, const T* last, const T* simplifiedFirst, const T* simplifiedLast, bool* valid);
    /// MaxErrorOfIndices
    double (*maxErrorOfIndices)(const T* first, const T* last, const std::int64_t* keptFirst,
                                const std::int64_t* keptLast, bool* valid);
    /// ComputePositionalErrorStatistics
    PositionalErrorStatistics (*positionalErrors)(const T* first, const T* last, const T* simplifiedFirst,
                                                  const T* simplifiedLast, bool* valid);
};

/// The kernels of one (T, DIM), each defined in its own translation unit.
template <class T, unsigned DIM>
const Kernels<T>& KernelsFor();

/// lomir::SimplifyPreservingTopology over two-dimensional float or double parts (its lines form),
/// or over polygons when `polygonOffsets` is not null: global kept indices and n + 1 offsets.
template <class T>
void PreserveTopology(const Set<T>& set, const std::int64_t* polygonOffsets, std::size_t polygonOffsetCount, T tol,
                      Kept& kept, std::vector<std::int64_t>& offsets);

/// lomir::FindTopologyFaults over the same parts (or polygons, when `polygonOffsets` is not null).
template <class T>
TopologyFault FindFaults(const Set<T>& set, const std::int64_t* polygonOffsets, std::size_t polygonOffsetCount);

}  // namespace lomir::python
