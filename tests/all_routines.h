// SPDX-License-Identifier: MIT
#pragma once

// Every iterator routine of the library behind one call, for the tests that run all of them on
// the same input: Apply<DIM>(routine, first, last, params, result).

#include <lomir/lomir.h>

#include <iterator>

#include "test_support.h"

namespace lomir::test {

enum class Routine {
    NthPoint,
    RadialDistance,
    PerpendicularDistance,
    PerpendicularDistanceRepeated,
    ReumannWitkam,
    Opheim,
    Lang,
    DouglasPeucker,
    DouglasPeuckerVariant,
};

constexpr Routine kRoutines[] = {Routine::NthPoint,
                                 Routine::RadialDistance,
                                 Routine::PerpendicularDistance,
                                 Routine::PerpendicularDistanceRepeated,
                                 Routine::ReumannWitkam,
                                 Routine::Opheim,
                                 Routine::Lang,
                                 Routine::DouglasPeucker,
                                 Routine::DouglasPeuckerVariant};

inline const char* RoutineName(Routine r) {
    switch (r) {
        case Routine::NthPoint:
            return "NthPoint";
        case Routine::RadialDistance:
            return "RadialDistance";
        case Routine::PerpendicularDistance:
            return "PerpendicularDistance";
        case Routine::PerpendicularDistanceRepeated:
            return "PerpendicularDistanceRepeated";
        case Routine::ReumannWitkam:
            return "ReumannWitkam";
        case Routine::Opheim:
            return "Opheim";
        case Routine::Lang:
            return "Lang";
        case Routine::DouglasPeucker:
            return "DouglasPeucker";
        case Routine::DouglasPeuckerVariant:
            return "DouglasPeuckerVariant";
    }
    return "?";
}

// the parameters of one run: tolerances as double (converted to the value type of the input),
// and the one unsigned parameter (n, repeat, look_ahead or count) of the routines that have one
struct RoutineParams {
    double tol;
    double maxTol;
    unsigned count;
};

// whether the routine needs bidirectional iterators
constexpr bool NeedsBidirectional(Routine r) { return r == Routine::Lang; }

template <unsigned DIM, class It, class Out>
Out Apply(Routine r, It first, It last, const RoutineParams& p, Out result) {
    using T = ValueOf<It>;
    const T tol = As<It>(p.tol);
    switch (r) {
        case Routine::NthPoint:
            return SimplifyNthPoint<DIM>(first, last, p.count, result);
        case Routine::RadialDistance:
            return SimplifyRadialDistance<DIM>(first, last, tol, result);
        case Routine::PerpendicularDistance:
            return SimplifyPerpendicularDistance<DIM>(first, last, tol, result);
        case Routine::PerpendicularDistanceRepeated:
            return SimplifyPerpendicularDistance<DIM>(first, last, tol, p.count, result);
        case Routine::ReumannWitkam:
            return SimplifyReumannWitkam<DIM>(first, last, tol, result);
        case Routine::Opheim:
            return SimplifyOpheim<DIM>(first, last, tol, As<It>(p.maxTol), result);
        case Routine::Lang:
            if constexpr (detail::IsA<It, std::bidirectional_iterator_tag>) {
                return SimplifyLang<DIM>(first, last, tol, p.count, result);
            } else {
                ADD_FAILURE() << "Lang needs bidirectional iterators";
                return result;
            }
        case Routine::DouglasPeucker:
            return SimplifyDouglasPeucker<DIM>(first, last, tol, result);
        case Routine::DouglasPeuckerVariant:
            return SimplifyDouglasPeuckerVariant<DIM>(first, last, p.count, result);
    }
    return result;
}

}  // namespace lomir::test
