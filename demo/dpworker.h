// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include "polyline.h"

namespace lomir {

/// The non-visual worker: generates random polylines and runs the simplification routines on a
/// copy of the generated polyline in the chosen container type, reporting each phase by a signal.
/// Everything runs synchronously on the caller's thread.
///
/// polyType selects the container, a PolylineType by its index: 0 "float []", 1 "QVector <double>",
/// 2 "std::vector <double>", 3 "std::list <long long>"; any other value runs nothing.
class DPWorker : public QObject {
    Q_OBJECT

public:
    /// Leaves both polylines empty and seeds rand() with the millisecond of the time of day.
    explicit DPWorker(QObject* parent);
    ~DPWorker() override;

    /// the last generated polyline; the window reads its size to compute the share of kept points
    const Polyline& GeneratedPolyline() const { return generatedPolyline; }

    void GeneratePolyline(int count);

    void SimplifyNP(int polyType, unsigned n);
    void SimplifyRD(int polyType, const QString& tol);
    void SimplifyPD(int polyType, const QString& tol, int repeat);
    void SimplifyRW(int polyType, const QString& tol);
    void SimplifyOp(int polyType, const QString& minTol, const QString& maxTol);
    void SimplifyLa(int polyType, const QString& tol, int lookAhead);
    void SimplifyDP(int polyType, const QString& tol);
    void SimplifyDPv(int polyType, int count);
    void SimplifyDPr(const QString& tol);

    // Qt's moc makes every signal public; the worker alone emits them
signals:
    void SignalGeneratingPolyline();
    void SignalConvertingPolyline();
    void SignalSimplifyingPolyline();
    void SignalCleaningConvertedPolyline();
    void SignalGeneratedPolyline(int duration, QVector<qreal>& polyline);
    void SignalSimplifiedPolyline(int duration, QVector<qreal>& polyline);
    void SignalSimplifiedPolyline(int duration, QVector<qreal>& polyline, double max, double sum, double mean,
                                  double std);

private:
    // copies the generated polyline into the container of polyType, times routine(first, last,
    // result) on it and reports the result; the copy is gone when this returns or throws
    template <class Routine>
    void Run(int polyType, const Routine& routine);

    void EmitSimplifiedPolyline(int duration);

    Polyline generatedPolyline;
    Polyline simplifiedPolyline;
};

}  // namespace lomir
