// SPDX-License-Identifier: MIT
#include "dpworker.h"

#include <lomir/lomir.h>

#include <QElapsedTimer>
#include <QTime>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <list>
#include <memory>
#include <type_traits>
#include <vector>

namespace lomir {

namespace {

// Reduces an iterator to its plain element type, so that one generic lambda can parse its
// tolerance for whichever container Run hands it: a const float* gives float, a list's
// const_iterator gives long long. Parse compares types exactly, so a leftover const would match
// none of its branches.
template <class Iterator>
using ValueOf = std::remove_cv_t<typename std::iterator_traits<Iterator>::value_type>;

// a parameter text in the container's value type; text that does not convert gives 0
template <class T>
T Parse(const QString& text) {
    if constexpr (std::is_same_v<T, float>) {
        return text.toFloat();
    } else if constexpr (std::is_same_v<T, double>) {
        return text.toDouble();
    } else {
        // The condition depends on T, so it is checked only when this branch is instantiated; a
        // container with another element type stops the build here instead of being parsed as an
        // integer.
        static_assert(std::is_same_v<T, long long>, "lomir: unknown container value type");
        // Only whole numbers convert here: "2" gives 2, but "2.5" is not an integer text and gives
        // 0, so the same tolerance text can act differently on the list than on the floating-point
        // containers.
        return text.toLongLong(nullptr, 10);
    }
}

// whole milliseconds since the stopwatch started
int Elapsed(const QElapsedTimer& stopwatch) { return static_cast<int>(stopwatch.elapsed()); }

}  // namespace

// The milliseconds part of the time lies in 0 to 999, so there are at most 1000 different seeds.
// srand sets state shared by the process, and GeneratePolyline draws its wave frequencies from it.
DPWorker::DPWorker(QObject* parent) : QObject(parent) { srand(static_cast<unsigned>(QTime::currentTime().msec())); }

DPWorker::~DPWorker() = default;

// Samples a sum of three waves over one turn, recording the lowest and highest y on the way, then
// rescales y in a second pass once the range is known. x is simply the point index.
void DPWorker::GeneratePolyline(int count) {
    emit SignalGeneratingPolyline();

    QElapsedTimer stopwatch;
    stopwatch.start();

    // A negative count is treated as zero and yields an empty polyline.
    const qsizetype points = count > 0 ? count : 0;
    // Points are stored flat as x0, y0, x1, y1 and so on, hence two doubles per point; every
    // routine below is called with dimension 2 to match.
    generatedPolyline.resize(2 * points);
    // The earlier result belonged to the polyline being replaced.
    simplifiedPolyline = Polyline();

    // The frequencies are whole numbers, a in 1 to 2, b in 2 to 4 and c in 3 to 9, so each wave
    // completes full cycles over the turn.
    const int a = rand() % 2 + 1;
    const int b = rand() % 3 + 2;
    const int c = rand() % 7 + 3;
    // Dividing by count rather than count - 1 ends the samples one step short of the full turn: 4
    // points fall at 0, 90, 180 and 270 degrees.
    const double step = points > 0 ? 6.283185307179586 / count : 0.0;

    double* coordinates = generatedPolyline.data();
    double minimum = std::numeric_limits<double>::infinity();
    double maximum = -std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < points; ++i) {
        const double t = static_cast<double>(i) * step;
        const double y = std::cos(a * t) / 3 + std::sin(b * t) / 5 + std::sin(c * t) / 10;
        coordinates[2 * i] = static_cast<double>(i);
        coordinates[2 * i + 1] = y;
        if (y < minimum) minimum = y;
        if (y > maximum) maximum = y;
    }

    // equal samples (one point, or two with a = 2) leave no range to scale: they all lie at 0
    const double range = maximum - minimum;
    if (points > 0 && range == 0.0) {
        for (qsizetype i = 0; i < points; ++i) coordinates[2 * i + 1] = 0.0;
    } else {
        // With no points the range is minus infinity and the loop below does not run, so nothing
        // is divided by zero.
        const double scale = (count - 1) / range;
        for (qsizetype i = 0; i < points; ++i) {
            // Maps y onto 0 to (count - 1) / 2, half the extent of x: with 101 points x runs from
            // 0 to 100 and y from 0 to 50.
            coordinates[2 * i + 1] = (coordinates[2 * i + 1] - minimum) * 0.5 * scale;
        }
    }

    const int duration = Elapsed(stopwatch);
    emit SignalGeneratedPolyline(duration, generatedPolyline);
}

// Shared path of the Simplify methods that take a container type: it copies the generated
// coordinates into that container, times the routine on it and reports the result. The routine
// must accept different iterator types, since each case instantiates it anew, and it appends its
// output as doubles whatever the input type.
template <class Routine>
void DPWorker::Run(int polyType, const Routine& routine) {
    simplifiedPolyline = Polyline();
    const auto result = std::back_inserter(simplifiedPolyline);
    const qsizetype size = generatedPolyline.size();
    // constData reads the storage without detaching it from copies that receivers of the signals
    // may still share.
    const double* coordinates = generatedPolyline.constData();

    QElapsedTimer stopwatch;
    int duration = 0;
    // each copy is owned by its scope, so it is released on every exit, also when a routine throws
    switch (static_cast<PolylineType>(polyType)) {
        case PolylineType::FloatArray: {
            emit SignalConvertingPolyline();
            std::unique_ptr<float[]> array(new float[static_cast<std::size_t>(size)]);
            // Narrowing keeps 24 significant bits, so a large x can shift: 16777217 becomes
            // 16777216.
            for (qsizetype i = 0; i < size; ++i) array[i] = static_cast<float>(coordinates[i]);
            emit SignalSimplifyingPolyline();
            // Started after the conversion and its signals, so the reported duration covers the
            // routine alone.
            stopwatch.start();
            routine(static_cast<const float*>(array.get()), static_cast<const float*>(array.get() + size), result);
            duration = Elapsed(stopwatch);
            emit SignalCleaningConvertedPolyline();
            array.reset();
            break;
        }
        case PolylineType::QVectorDouble: {
            // the generated storage itself: no copy
            emit SignalSimplifyingPolyline();
            stopwatch.start();
            routine(coordinates, coordinates + size, result);
            duration = Elapsed(stopwatch);
            break;
        }
        case PolylineType::StdVectorDouble: {
            emit SignalConvertingPolyline();
            std::vector<double> vector;
            vector.reserve(static_cast<std::size_t>(size));
            for (qsizetype i = 0; i < size; ++i) vector.push_back(coordinates[i]);
            emit SignalSimplifyingPolyline();
            stopwatch.start();
            routine(vector.cbegin(), vector.cend(), result);
            duration = Elapsed(stopwatch);
            emit SignalCleaningConvertedPolyline();
            // Swapping with an empty temporary gives the memory back at once; clear() would keep
            // the capacity.
            std::vector<double>().swap(vector);
            break;
        }
        case PolylineType::StdListLongLong: {
            emit SignalConvertingPolyline();
            std::list<long long> list;
            // the conversion truncates toward zero: a y of 3.99 becomes 3
            for (qsizetype i = 0; i < size; ++i) list.push_back(static_cast<long long>(coordinates[i]));
            emit SignalSimplifyingPolyline();
            stopwatch.start();
            // List iterators only step one element at a time, so a routine passed to Run must not
            // rely on random access.
            routine(list.cbegin(), list.cend(), result);
            duration = Elapsed(stopwatch);
            emit SignalCleaningConvertedPolyline();
            list.clear();
            break;
        }
        default:
            // no such container: nothing runs, the result stays empty
            break;
    }
    EmitSimplifiedPolyline(duration);
}

void DPWorker::SimplifyNP(int polyType, unsigned n) {
    Run(polyType, [n](auto first, auto last, auto result) { SimplifyNthPoint<2>(first, last, n, result); });
}

void DPWorker::SimplifyRD(int polyType, const QString& tol) {
    // Capturing tol by reference is enough because Run calls the lambda before it returns.
    Run(polyType, [&tol](auto first, auto last, auto result) {
        SimplifyRadialDistance<2>(first, last, Parse<ValueOf<decltype(first)>>(tol), result);
    });
}

void DPWorker::SimplifyPD(int polyType, const QString& tol, int repeat) {
    Run(polyType, [&tol, repeat](auto first, auto last, auto result) {
        SimplifyPerpendicularDistance<2>(first, last, Parse<ValueOf<decltype(first)>>(tol),
                                         static_cast<unsigned>(repeat), result);
    });
}

void DPWorker::SimplifyRW(int polyType, const QString& tol) {
    Run(polyType, [&tol](auto first, auto last, auto result) {
        SimplifyReumannWitkam<2>(first, last, Parse<ValueOf<decltype(first)>>(tol), result);
    });
}

void DPWorker::SimplifyOp(int polyType, const QString& minTol, const QString& maxTol) {
    Run(polyType, [&minTol, &maxTol](auto first, auto last, auto result) {
        using T = ValueOf<decltype(first)>;
        const T min = Parse<T>(minTol);
        const T max = Parse<T>(maxTol);
        SimplifyOpheim<2>(first, last, min, max, result);
    });
}

void DPWorker::SimplifyLa(int polyType, const QString& tol, int lookAhead) {
    Run(polyType, [&tol, lookAhead](auto first, auto last, auto result) {
        SimplifyLang<2>(first, last, Parse<ValueOf<decltype(first)>>(tol), static_cast<unsigned>(lookAhead), result);
    });
}

void DPWorker::SimplifyDP(int polyType, const QString& tol) {
    Run(polyType, [&tol](auto first, auto last, auto result) {
        SimplifyDouglasPeucker<2>(first, last, Parse<ValueOf<decltype(first)>>(tol), result);
    });
}

void DPWorker::SimplifyDPv(int polyType, int count) {
    Run(polyType, [count](auto first, auto last, auto result) {
        SimplifyDouglasPeuckerVariant<2>(first, last, static_cast<unsigned>(count), result);
    });
}

// Bypasses Run because the reference routine takes arrays of point structs instead of a flat
// coordinate range. It works in float throughout, so there is no container type to choose.
void DPWorker::SimplifyDPr(const QString& tol) {
    simplifiedPolyline = Polyline();
    emit SignalConvertingPolyline();

    const qsizetype pointCount = generatedPolyline.size() / 2;
    const double* coordinates = generatedPolyline.constData();
    std::vector<ReferencePoint> input(static_cast<std::size_t>(pointCount));
    // Sized for the worst case, in which every input point is kept.
    std::vector<ReferencePoint> output(static_cast<std::size_t>(pointCount));
    for (qsizetype i = 0; i < pointCount; ++i) {
        input[i].x = static_cast<float>(coordinates[2 * i]);
        input[i].y = static_cast<float>(coordinates[2 * i + 1]);
    }
    emit SignalSimplifyingPolyline();

    QElapsedTimer stopwatch;
    stopwatch.start();
    // an empty polyline passes zero points, which gives an empty result
    const int kept =
        SimplifyDouglasPeuckerReference(tol.toFloat(), input.data(), static_cast<int>(pointCount), output.data());
    const int duration = Elapsed(stopwatch);

    // kept counts points, while the polyline stores two doubles for each.
    simplifiedPolyline.resize(2 * static_cast<qsizetype>(kept));
    double* simplified = simplifiedPolyline.data();
    for (int i = 0; i < kept; ++i) {
        simplified[2 * i] = output[i].x;
        simplified[2 * i + 1] = output[i].y;
    }
    // the copies go without a cleaning signal
    std::vector<ReferencePoint>().swap(input);
    std::vector<ReferencePoint>().swap(output);

    EmitSimplifiedPolyline(duration);
}

// Last step of every simplification. The errors are measured against the generated doubles, not
// the converted copy, so rounding to float or truncation to long long counts towards them. This
// happens after timing and does not add to the duration.
void DPWorker::EmitSimplifiedPolyline(int duration) {
    bool valid = false;
    const double* source = generatedPolyline.constData();
    const double* simplified = simplifiedPolyline.constData();
    const PositionalErrorStatistics statistics = ComputePositionalErrorStatistics<2>(
        source, source + generatedPolyline.size(), simplified, simplified + simplifiedPolyline.size(), &valid);
    if (valid) {
        emit SignalSimplifiedPolyline(duration, simplifiedPolyline, statistics.max, statistics.sum, statistics.mean,
                                      statistics.std);
    } else {
        // Without valid statistics the signal carries only the duration and the polyline, so
        // receivers are not given meaningless error figures.
        emit SignalSimplifiedPolyline(duration, simplifiedPolyline);
    }
}

}  // namespace lomir
