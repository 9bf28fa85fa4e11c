// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include <lomir/rank.h>

namespace lomir::cli {

/// The parameters a routine may take, as bits of `Algorithm::accepts` and `Algorithm::needs`.
enum Parameter : unsigned {
    kTolerance = 1u << 0,
    kMinTolerance = 1u << 1,
    kMaxTolerance = 1u << 2,
    kLookAhead = 1u << 3,
    kRepeat = 1u << 4,
    kN = 1u << 5,
};

/// The values of one run, in the units the coordinates are simplified in.
struct Parameters {
    double tolerance = 0.0;
    double minTolerance = 0.0;
    double maxTolerance = 0.0;
    unsigned lookAhead = 0;
    unsigned repeat = 1;
    unsigned n = 0;
    unsigned count = 0;  ///< points to keep, for the count routines (--keep N)
};

/// One polyline or polygon ring to simplify: `dim` coordinates per point in [first, last), and
/// where its kept point indices (0-based, in points) go.
struct Call {
    unsigned dim;
    const double* first;
    const double* last;
    const Parameters& parameters;
    std::vector<std::size_t>& kept;
    /// a polygon ring, simplified through lomir::SimplifyRing: it stays a closed ring of at least
    /// 4 points, the same whichever vertex it starts at; its indices then start at the kept point
    /// that comes first in the input and close on it, so they increase unless it keeps no index 0
    bool ring = false;
    bool dropCollapsed = false;  ///< a ring that would collapse is dropped (nothing appended)
    bool dropped = false;        ///< set by Run: the ring collapsed and was dropped

    /// Runs `routine(std::integral_constant<unsigned, DIM>, first, last, parameters, out)` for
    /// this call's dimension, on the whole polyline or on the chains of the ring, and appends the
    /// kept indices to `kept`. `ringTolerance` is the tolerance a ring is copied unchanged at when
    /// 0 (the routine's own tolerance; any other number for a routine without one).
    template <class Routine>
    void Run(double ringTolerance, Routine routine);
};
using Routine = void (*)(Call&);

/// The lomir::Rank records of the n points of a polyline at `first` (`dim` coordinates each), one
/// per point in input order: at a threshold, the points whose level is above it are kept (the
/// ends always). Levels are those of the library's rank routines (squared distances for
/// Douglas-Peucker, squared doubled triangle areas for Visvalingam-Whyatt), comparable across
/// polylines, which lets --keep P% pick one threshold for a whole file.
using Ranker = void (*)(unsigned dim, const double* first, std::size_t n, std::vector<lomir::Rank>& ranks);

/// One entry of the table behind --algorithm.
struct Algorithm {
    std::string_view name;        ///< the name on the command line
    std::string_view summary;     ///< one line for --help
    unsigned accepts;             ///< the parameters it takes
    unsigned needs;               ///< those it cannot run without (unless --keep N replaces them)
    Routine byTolerance;          ///< the routine; null where this lomir does not have it yet
    Routine byCount;              ///< the routine for --keep N; null where there is none
    std::string_view awaits;      ///< the library routine a null entry waits for
    Ranker rank;                  ///< the ranks for --keep P%; null where there are none yet
    std::string_view rankAwaits;  ///< the library routine a null `rank` waits for
};

/// The algorithm of a run that names none: Douglas-Peucker alone, whose tolerance bounds the error.
constexpr std::string_view kDefaultAlgorithm = "douglas-peucker-classic";

/// Every algorithm, in the order --help lists them.
const std::vector<Algorithm>& Algorithms();

/// The algorithm called `name`, or null.
const Algorithm* FindAlgorithm(std::string_view name);

/// The option that sets `parameter`, e.g. "--look-ahead".
std::string_view OptionName(Parameter parameter);

}  // namespace lomir::cli
