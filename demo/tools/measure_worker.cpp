// SPDX-License-Identifier: MIT
// lomir-worker-measure: times the worker's generation and one Douglas-Peucker run per container,
// as the window would drive them, and reports the peak resident memory after each step.
//
//   lomir-worker-measure [points] [containers] [tolerances]
//     points      number of generated points (default 10000000)
//     containers  comma-separated container types, 0 "float []", 1 "QVector <double>",
//                 2 "std::vector <double>", 3 "std::list <long long>" (default 0,1,2,3)
//     tolerances  comma-separated tolerance texts (default 1,10)
//
// The peak is the whole process's, so measure one container per process to see what its run
// needs on top of the generated polyline: lomir-worker-measure 10000000 3
#include <dpworker.h>

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <cstdio>

namespace {

const char* const kContainerNames[] = {"float []", "QVector <double>", "std::vector <double>", "std::list <long long>"};

// the peak resident set size of this process so far, in MiB
double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

}  // namespace

int main(int argc, char* argv[]) {
    const int points = argc > 1 ? QString(argv[1]).toInt() : 10000000;
    const QStringList containers = QString(argc > 2 ? argv[2] : "0,1,2,3").split(',');
    const QStringList tolerances = QString(argc > 3 ? argv[3] : "1,10").split(',');

    lomir::DPWorker worker(nullptr);
    int duration = -1;
    int remaining = 0;
    QObject::connect(&worker, &lomir::DPWorker::SignalGeneratedPolyline, [&](int ms, QVector<qreal>& polyline) {
        duration = ms;
        remaining = static_cast<int>(polyline.size() / 2);
    });
    QObject::connect(&worker, qOverload<int, QVector<qreal>&>(&lomir::DPWorker::SignalSimplifiedPolyline),
                     [&](int ms, QVector<qreal>& polyline) {
                         duration = ms;
                         remaining = static_cast<int>(polyline.size() / 2);
                     });
    QObject::connect(
        &worker,
        qOverload<int, QVector<qreal>&, double, double, double, double>(&lomir::DPWorker::SignalSimplifiedPolyline),
        [&](int ms, QVector<qreal>& polyline, double, double, double, double) {
            duration = ms;
            remaining = static_cast<int>(polyline.size() / 2);
        });

    std::printf("%-24s %10s %12s %12s %12s %10s\n", "step", "tolerance", "duration ms", "whole ms", "points",
                "peak MiB");
    std::printf("%-24s %10s %12s %12s %12s %10.1f\n", "start", "-", "-", "-", "-", PeakMiB());

    QElapsedTimer whole;
    whole.start();
    worker.GeneratePolyline(points);
    std::printf("%-24s %10s %12d %12lld %12d %10.1f\n", "generation", "-", duration,
                static_cast<long long>(whole.elapsed()), remaining, PeakMiB());

    for (const QString& container : containers) {
        const int polyType = container.toInt();
        if (polyType < 0 || polyType >= lomir::kPolylineTypeCount) continue;
        for (const QString& tol : tolerances) {
            whole.restart();
            worker.SimplifyDP(polyType, tol);
            // whole ms adds the conversion, the release of the copy and the positional errors
            std::printf("%-24s %10s %12d %12lld %12d %10.1f\n", kContainerNames[polyType], qPrintable(tol), duration,
                        static_cast<long long>(whole.elapsed()), remaining, PeakMiB());
        }
    }
    return 0;
}
