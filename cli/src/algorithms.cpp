// SPDX-License-Identifier: MIT
#include "algorithms.h"

#include <lomir/lomir.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace lomir::cli {

namespace {

// a table entry's ranker: ROUTINE<DIM>(first, last, ranks) for the call's dimension
#define LOMIR_RANKER(ROUTINE)                                                               \
    [](unsigned dim, const double* first, std::size_t n, std::vector<lomir::Rank>& ranks) { \
        ranks.clear();                                                                      \
        if (dim == 3) {                                                                     \
            ROUTINE<3>(first, first + n * 3, std::back_inserter(ranks));                    \
        } else {                                                                            \
            ROUTINE<2>(first, first + n * 2, std::back_inserter(ranks));                    \
        }                                                                                   \
    }

}  // namespace

// Every routine built by LOMIR_ROUTINE ends up here. Run turns the runtime dimension into a
// compile-time one, sends the result to kept as indices, and feeds the routine either the whole
// line or the chains of a ring. ringTolerance matters for rings only. The template is defined in
// this source file, so new callers belong here too.
template <class Routine>
void Call::Run(double ringTolerance, Routine routine) {
    // The dimension travels as an integral_constant object whose type carries the number. Both
    // branches below instantiate this lambda, so each routine in the table must compile for 2 and
    // for 3, whichever the input uses.
    const auto run = [&](auto dimension) {
        constexpr unsigned DIM = decltype(dimension)::value;
        // The back_inserter appends and Run does not clear kept, so indices already in it stay in
        // front of the new ones.
        auto out = lomir::Indices(std::back_inserter(kept));
        if (ring) {
            // the ring's chains go to the routine as coordinates; the ring comes back as indices
            const auto line = [&](const double* chainFirst, const double* chainLast, double, auto chainOut) {
                // The chain's own tolerance argument is left unnamed and unused: the routine reads
                // its settings from parameters, so a count or n applies to each chain it is
                // handed.
                return routine(dimension, chainFirst, chainLast, parameters, chainOut);
            };
            // Only this branch writes dropped; for a plain line it keeps the value it had before
            // the call.
            dropped =
                lomir::SimplifyRing<DIM>(first, last, ringTolerance, out, line, lomir::RingOptions{dropCollapsed, 0.0})
                    .dropped;
        } else {
            routine(dimension, first, last, parameters, out);
        }
    };
    // Anything other than 3 is read as 2, the same rule LOMIR_RANKER follows, so dim has to be
    // settled before the call.
    if (dim == 3) {
        run(std::integral_constant<unsigned, 3>{});
    } else {
        run(std::integral_constant<unsigned, 2>{});
    }
}

// A table entry's routine: TOLERANCE, the tolerance at which a ring is copied unchanged (an
// expression of p, the Parameters), and an expression of DIM (the dimension), first and last (the
// input), p and out (the output)
#define LOMIR_ROUTINE(TOLERANCE, ...)                                                   \
    [](Call& call) {                                                                    \
        [[maybe_unused]] const Parameters& p = call.parameters;                         \
        call.Run(TOLERANCE, [](auto dimension, const double* first, const double* last, \
                               [[maybe_unused]] const Parameters& p, auto out) {        \
            constexpr unsigned DIM = decltype(dimension)::value;                        \
            return __VA_ARGS__;                                                         \
        });                                                                             \
    }

// The table is built on the first call and lives until the program ends, so references and
// pointers into it stay usable.
const std::vector<Algorithm>& Algorithms() {
    // A nullptr marks a form the algorithm lacks: only the first three entries have a count
    // routine and a ranker. The two Douglas-Peucker entries share both, so they differ by
    // tolerance alone. Visvalingam-Whyatt squares the tolerance into an area, 0.5 becoming 0.25,
    // while the ring still gets 0.5. Routines without a tolerance pass 1.0 for the ring.
    static const std::vector<Algorithm> table = {
        {"douglas-peucker", "radial thinning, then Douglas-Peucker", kTolerance, kTolerance,
         LOMIR_ROUTINE(p.tolerance, lomir::SimplifyDouglasPeucker<DIM>(first, last, p.tolerance, out)),
         LOMIR_ROUTINE(1.0, lomir::SimplifyDouglasPeuckerVariant<DIM>(first, last, p.count, out)), "",
         LOMIR_RANKER(lomir::RankDouglasPeucker), ""},
        {"douglas-peucker-classic", "Douglas-Peucker alone: the tolerance bounds the error", kTolerance, kTolerance,
         LOMIR_ROUTINE(p.tolerance, lomir::SimplifyDouglasPeuckerClassic<DIM>(first, last, p.tolerance, out)),
         LOMIR_ROUTINE(1.0, lomir::SimplifyDouglasPeuckerVariant<DIM>(first, last, p.count, out)), "",
         LOMIR_RANKER(lomir::RankDouglasPeucker), ""},
        {"visvalingam-whyatt", "drops the smallest effective areas first (area: tolerance squared)", kTolerance,
         kTolerance,
         LOMIR_ROUTINE(p.tolerance, lomir::SimplifyVisvalingamWhyatt<DIM>(first, last, p.tolerance * p.tolerance, out)),
         LOMIR_ROUTINE(1.0, lomir::SimplifyVisvalingamWhyattCount<DIM>(first, last, p.count, out)), "",
         LOMIR_RANKER(lomir::RankVisvalingamWhyatt), ""},
        {"reumann-witkam", "a strip of half-width tolerance along the line", kTolerance, kTolerance,
         LOMIR_ROUTINE(p.tolerance, lomir::SimplifyReumannWitkam<DIM>(first, last, p.tolerance, out)), nullptr, "",
         nullptr, ""},
        {"opheim", "a corridor of min-tolerance, up to max-tolerance from the key", kMinTolerance | kMaxTolerance,
         kMinTolerance | kMaxTolerance,
         LOMIR_ROUTINE(p.minTolerance, lomir::SimplifyOpheim<DIM>(first, last, p.minTolerance, p.maxTolerance, out)),
         nullptr, "", nullptr, ""},
        {"lang", "windows of look-ahead points within tolerance of their chord", kTolerance | kLookAhead,
         kTolerance | kLookAhead,
         LOMIR_ROUTINE(p.tolerance, lomir::SimplifyLang<DIM>(first, last, p.tolerance, p.lookAhead, out)), nullptr, "",
         nullptr, ""},
        {"radial", "drops points within tolerance of the last kept one", kTolerance, kTolerance,
         LOMIR_ROUTINE(p.tolerance, lomir::SimplifyRadialDistance<DIM>(first, last, p.tolerance, out)), nullptr, "",
         nullptr, ""},
        {"perpendicular", "drops points within tolerance of their neighbours' segment, repeat passes",
         kTolerance | kRepeat, kTolerance,
         LOMIR_ROUTINE(p.tolerance, lomir::SimplifyPerpendicularDistance<DIM>(first, last, p.tolerance, p.repeat, out)),
         nullptr, "", nullptr, ""},
        {"nth-point", "keeps every n-th point", kN, kN,
         LOMIR_ROUTINE(1.0, lomir::SimplifyNthPoint<DIM>(first, last, p.n, out)), nullptr, "", nullptr, ""},
    };
    return table;
}

#undef LOMIR_ROUTINE
#undef LOMIR_RANKER

// Names must match in full and in case: "lang" is found, "Lang" and "douglas" give nullptr. The
// result points into the static table, so the caller must not free it.
const Algorithm* FindAlgorithm(std::string_view name) {
    for (const Algorithm& algorithm : Algorithms()) {
        if (algorithm.name == name) return &algorithm;
    }
    return nullptr;
}

// Takes a single parameter, not a combined mask such as kTolerance | kLookAhead. The views refer
// to string literals and never dangle. A new parameter needs its own case here.
std::string_view OptionName(Parameter parameter) {
    switch (parameter) {
        case kTolerance:
            return "--tolerance";
        case kMinTolerance:
            return "--min-tolerance";
        case kMaxTolerance:
            return "--max-tolerance";
        case kLookAhead:
            return "--look-ahead";
        case kRepeat:
            return "--repeat";
        case kN:
            return "--n";
    }
    // Reached when the value matches no case; callers get an empty name instead of an error.
    return "";
}

}  // namespace lomir::cli
