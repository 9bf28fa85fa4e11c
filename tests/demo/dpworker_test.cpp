// SPDX-License-Identifier: MIT
#include <dpworker.h>
#include <lomir/lomir.h>

#include <QMetaMethod>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

using lomir::DPWorker;
using lomir::Polyline;

// every operator new of the process is counted, so a test can see whether a run gave back all it
// took; once armed, any request of kLargeRequest bytes or more fails as if memory had run out
namespace {
// Constant-initialised, so it is ready before any static constructor allocates, and atomic because
// any thread may call operator new. Blocks from start-up are in the count too, so a test compares
// the difference between two readings, not the value itself.
std::atomic<long> liveAllocations{0};
// Armed from a signal handler in the middle of a run and cleared right after the run's catch
// block, so other tests allocate normally.
std::atomic<bool> failLargeRequests{false};
// Must stay below the scratch memory of the run that is meant to fail: 5000 points at one byte
// each ask for 5000 bytes, which is over 4096, while small helper allocations still succeed.
constexpr std::size_t kLargeRequest = 4096;
}  // namespace

// Both failure paths throw before the counter moves, so a refused request leaves the balance
// unchanged. Size 0 becomes 1 because malloc(0) may return null, whereas operator new has to
// return a real pointer.
void* operator new(std::size_t size) {
    if (failLargeRequests && size >= kLargeRequest) throw std::bad_alloc();
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    ++liveAllocations;
    return p;
}
// Forwards to the single-object form, so an array is counted once and obeys the same size limit.
void* operator new[](std::size_t size) { return operator new(size); }
// Null returns before the decrement: deleting a null pointer is legal and no allocation was ever
// counted for it.
void operator delete(void* p) noexcept {
    if (!p) return;
    --liveAllocations;
    std::free(p);
}
// The array and sized forms all end in the plain delete above, so each released block lowers the
// counter exactly once whichever form the compiler picks.
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

// QCOMPARE compares doubles fuzzily; the generated and converted coordinates are exact
#define EXACT_COMPARE(actual, expected)                              \
    do {                                                             \
        const double actual_ = (actual);                             \
        const double expected_ = (expected);                         \
        if (!(actual_ == expected_)) {                               \
            QFAIL(qPrintable(QStringLiteral("%1 is %2, expected %3") \
                                 .arg(#actual)                       \
                                 .arg(actual_, 0, 'g', 17)           \
                                 .arg(expected_, 0, 'g', 17)));      \
        }                                                            \
    } while (false)

namespace {

// the phases of one job as the worker announced them, with the last result it delivered
class Recorder : public QObject {
public:
    // With worker and recorder in the same thread these connections are direct: each handler runs
    // inside the emit, so the names appear in emission order and the polyline reference is still
    // valid. Passing this as context drops the connections when the recorder is destroyed.
    explicit Recorder(DPWorker& worker) {
        connect(&worker, &DPWorker::SignalGeneratingPolyline, this, [this] { names << "Generating"; });
        connect(&worker, &DPWorker::SignalConvertingPolyline, this, [this] { names << "Converting"; });
        connect(&worker, &DPWorker::SignalSimplifyingPolyline, this, [this] { names << "Simplifying"; });
        connect(&worker, &DPWorker::SignalCleaningConvertedPolyline, this, [this] { names << "Cleaning"; });
        connect(&worker, &DPWorker::SignalGeneratedPolyline, this, [this](int duration, QVector<qreal>& polyline) {
            names << "Generated";
            Keep(duration, polyline);
        });
        // The signal name is overloaded, so qOverload has to pick the signature; this one carries
        // no errors.
        connect(&worker, qOverload<int, QVector<qreal>&>(&DPWorker::SignalSimplifiedPolyline), this,
                [this](int duration, QVector<qreal>& polyline) {
                    names << "Simplified";
                    Keep(duration, polyline);
                });
        connect(&worker,
                qOverload<int, QVector<qreal>&, double, double, double, double>(&DPWorker::SignalSimplifiedPolyline),
                this, [this](int duration, QVector<qreal>& polyline, double max, double sum, double mean, double std) {
                    // A label of its own lets a test tell from the names alone which of the two
                    // overloads was emitted.
                    names << "Simplified+errors";
                    Keep(duration, polyline);
                    statistics = {max, sum, mean, std};
                });
    }

    // Resets the recorder's own copies and its pointer; the worker's polyline is untouched. Needed
    // between runs because names accumulate and old statistics would otherwise survive a run that
    // delivers none.
    void Clear() {
        names.clear();
        polyline.clear();
        statistics.clear();
        duration = -1;
        member = nullptr;
    }

    QStringList names;
    Polyline polyline;           // a copy of the delivered polyline
    QVector<double> statistics;  // max, sum, mean, std when they came
    // Stays at -1 until a result arrives, so a check for >= 0 also proves that a delivery took
    // place.
    int duration = -1;
    // Not owned: it may be followed only while the worker lives, and its content changes with the
    // worker's later runs.
    const Polyline* member = nullptr;  // the worker's own polyline behind the reference

private:
    // The parameters hide the fields of the same name, hence this->. The assignment keeps a value
    // that later runs of the worker cannot change, while member takes the address of the
    // referenced object itself, not of the copy.
    void Keep(int duration, QVector<qreal>& polyline) {
        this->duration = duration;
        this->polyline = polyline;
        member = &polyline;
    }
};

// The values index kOperationNames and the data functions loop from NP to DPv, so a new entry
// needs its name at the same position and must lie between those two.
enum Operation { NP, RD, PD, RW, Op, La, DP, DPv };
const char* const kOperationNames[] = {"NP", "RD", "PD", "RW", "Op", "La", "DP", "DPv"};
// Indexed by polyType: 0 is float, 1 QVector, 2 vector and 3 list.
const char* const kContainerNames[] = {"float", "QVector", "vector", "list"};

// one run of an operation with parameters that simplify the test polyline noticeably
void Simplify(DPWorker& worker, int operation, int polyType) {
    // Tolerances go in as text, as the worker parses them itself, while counts go in as numbers.
    // The values have to drop some points yet leave at least two, which signalSequence checks for
    // 1000 points.
    switch (operation) {
        case NP:
            worker.SimplifyNP(polyType, 5);
            break;
        case RD:
            worker.SimplifyRD(polyType, "2");
            break;
        case PD:
            worker.SimplifyPD(polyType, "1", 2);
            break;
        case RW:
            worker.SimplifyRW(polyType, "1");
            break;
        case Op:
            worker.SimplifyOp(polyType, "1", "20");
            break;
        case La:
            worker.SimplifyLa(polyType, "1", 8);
            break;
        case DP:
            worker.SimplifyDP(polyType, "1");
            break;
        case DPv:
            worker.SimplifyDPv(polyType, 50);
            break;
        default:
            // QFAIL records the failure and returns from this helper, not from the test that
            // called it.
            QFAIL("unknown operation");
    }
}

// a fixed polyline: the generator is seeded again after the worker seeded it
void Generate(DPWorker& worker, int count, unsigned seed = 7) {
    // Has to come directly before the generation, because GeneratePolyline draws its frequencies
    // from rand(). The same seed and count then give the same polyline in every test.
    srand(seed);
    worker.GeneratePolyline(count);
}

// a seed whose first draw gives the frequency a
unsigned SeedForA(int a) {
    // The parameter must be 1 or 2, the only values rand() % 2 + 1 can take; with any other the
    // loop would not end. It relies on a being the first number drawn after seeding, and it leaves
    // rand() reseeded, which Generate overrides.
    for (unsigned seed = 1;; ++seed) {
        srand(seed);
        if (rand() % 2 + 1 == a) return seed;
    }
}

}  // namespace

// Qt Test runs each private slot as a test, once per row when a slot of the same name with the
// suffix _data exists. Tests that run a worker create their own, so no polyline carries over from
// one test or row to the next.
class DPWorkerTest : public QObject {
    Q_OBJECT

private slots:
    void signalsInDeclaredOrder_data();
    void signalsInDeclaredOrder();
    void generatedShape_data();
    void generatedShape();
    void generationFollowsTheDraws_data();
    void generationFollowsTheDraws();
    void twoPointsWithA1();
    void generationEmptiesSimplifiedPolylineFirst();
    void signalSequence_data();
    void signalSequence();
    void referenceRun_data();
    void referenceRun();
    void unknownContainer();
    void doubleContainersAgree_data();
    void doubleContainersAgree();
    void statisticsMatchTheLibrary();
    void zeroToleranceCopiesEverything();
    void conversions();
    void unparsableTolerance_data();
    void unparsableTolerance();
    void signalSpyCountsAndStatistics();
    void copyReleasedWhenRoutineThrows_data();
    void copyReleasedWhenRoutineThrows();
};

// The index column is the position among the signals the class declares itself, so reordering,
// inserting or renaming a signal in the class makes a row fail.
void DPWorkerTest::signalsInDeclaredOrder_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("parameterNames");
    QTest::newRow("0") << 0 << QByteArray("SignalGeneratingPolyline()") << QByteArray();
    QTest::newRow("1") << 1 << QByteArray("SignalConvertingPolyline()") << QByteArray();
    QTest::newRow("2") << 2 << QByteArray("SignalSimplifyingPolyline()") << QByteArray();
    QTest::newRow("3") << 3 << QByteArray("SignalCleaningConvertedPolyline()") << QByteArray();
    QTest::newRow("4") << 4 << QByteArray("SignalGeneratedPolyline(int,QVector<qreal>&)")
                       << QByteArray("duration,polyline");
    QTest::newRow("5") << 5 << QByteArray("SignalSimplifiedPolyline(int,QVector<qreal>&)")
                       << QByteArray("duration,polyline");
    QTest::newRow("6") << 6 << QByteArray("SignalSimplifiedPolyline(int,QVector<qreal>&,double,double,double,double)")
                       << QByteArray("duration,polyline,max,sum,mean,std");
}

void DPWorkerTest::signalsInDeclaredOrder() {
    QFETCH(int, index);
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, parameterNames);
    const QMetaObject& meta = DPWorker::staticMetaObject;
    QCOMPARE(QByteArray(meta.className()), QByteArray("lomir::DPWorker"));
    // methodOffset skips the methods inherited from QObject. moc lists signals before slots in the
    // order of declaration, so offset + index is the signal with that index.
    const QMetaMethod method = meta.method(meta.methodOffset() + index);
    QCOMPARE(method.methodType(), QMetaMethod::Signal);
    // the window finds the signals by their normalised signatures (Qt 6 spells QVector as QList)
    QCOMPARE(method.methodSignature(), QMetaObject::normalizedSignature(signature.constData()));
    // The lookup by text must lead back to the same method; both sides are absolute indices that
    // include the inherited methods.
    QCOMPARE(meta.indexOfSignal(QMetaObject::normalizedSignature(signature.constData())), method.methodIndex());
    // A signal without parameters has an empty name list, which joins to the empty array of its
    // row.
    QCOMPARE(method.parameterNames().join(','), parameterNames);
}

void DPWorkerTest::generatedShape_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("negative") << -5 << 1u;
    QTest::newRow("0") << 0 << 1u;
    QTest::newRow("1, all samples equal") << 1 << 1u;
    // With a = 2 the two samples lie at t = 0 and t = pi, where cos(2t) is 1 both times and the
    // sines are zero up to rounding. The samples are equal or almost equal, the edge case for
    // scaling by their range.
    QTest::newRow("2, a = 2") << 2 << SeedForA(2);
    QTest::newRow("3") << 3 << 3u;
    QTest::newRow("10") << 10 << 10u;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        QTest::addRow("1000, seed %u", seed) << 1000 << seed;
    }
    QTest::newRow("100001") << 100001 << 11u;
}

void DPWorkerTest::generatedShape() {
    QFETCH(int, count);
    QFETCH(unsigned, seed);
    DPWorker worker(nullptr);
    Recorder recorder(worker);
    Generate(worker, count, seed);

    QCOMPARE(recorder.names, (QStringList{"Generating", "Generated"}));
    QVERIFY(recorder.duration >= 0);
    // Equal addresses show that the signal hands out the worker's own polyline and not a temporary
    // copy.
    QCOMPARE(recorder.member, &worker.GeneratedPolyline());
    const Polyline& polyline = worker.GeneratedPolyline();
    // A negative count must behave like 0 and give an empty polyline.
    const int points = count > 0 ? count : 0;
    QCOMPARE(polyline.size(), 2 * points);
    if (points == 0) return;

    // Coordinates are interleaved as x0, y0, x1, y1 and so on, so index 1 is the first y. The read
    // is valid because the case without points has returned above.
    double minimum = polyline[1];
    double maximum = polyline[1];
    for (int i = 0; i < points; ++i) {
        EXACT_COMPARE(polyline[2 * i], double(i));
        QVERIFY2(std::isfinite(polyline[2 * i + 1]), qPrintable(QString("y%1 = %2").arg(i).arg(polyline[2 * i + 1])));
        minimum = std::min(minimum, polyline[2 * i + 1]);
        maximum = std::max(maximum, polyline[2 * i + 1]);
    }
    // Exact, since the lowest sample has itself subtracted and 0 stays 0 under any scaling.
    EXACT_COMPARE(minimum, 0.0);
    if (count == 1 || maximum == 0.0) {
        // every raw sample equal: all at 0 (one point always; two with a = 2 when the sines vanish exactly)
        QVERIFY(count <= 2);
        for (int i = 0; i < points; ++i) EXACT_COMPARE(polyline[2 * i + 1], 0.0);
    } else {
        // The highest y is half the x range: 1000 points give 999 / 2 = 499.5. Scaling rounds, so
        // the allowed deviation grows with the count, here to 1e-6.
        QVERIFY2(std::abs(maximum - (count - 1) / 2.0) <= 1e-9 * count, qPrintable(QString::number(maximum, 'g', 17)));
    }
}

void DPWorkerTest::generationFollowsTheDraws_data() {
    QTest::addColumn<unsigned>("seed");
    for (unsigned seed = 1; seed <= 8; ++seed) QTest::addRow("seed %u", seed) << seed;
}

// Repeats the generator's arithmetic step by step and compares bit for bit. The order of the draws
// and of the floating-point operations therefore matters: a mathematically equal rewrite on either
// side can change the last digit and fail.
void DPWorkerTest::generationFollowsTheDraws() {
    QFETCH(unsigned, seed);
    const int count = 64;
    srand(seed);
    // The draws must stay in the order a, b, c. They range over 1 to 2, 2 to 4 and 3 to 9.
    const int a = rand() % 2 + 1;
    const int b = rand() % 3 + 2;
    const int c = rand() % 7 + 3;
    QVector<double> raw(count);
    for (int i = 0; i < count; ++i) {
        // The step is computed first and then multiplied by i; i * 6.28... / count would round
        // differently.
        const double t = i * (6.283185307179586 / count);
        raw[i] = std::cos(a * t) / 3 + std::sin(b * t) / 5 + std::sin(c * t) / 10;
    }
    const auto [low, high] = std::minmax_element(raw.cbegin(), raw.cend());
    const double minimum = *low;
    // Stretches the sample range to count - 1, here 63; the factor 0.5 in the comparison below
    // then puts the highest y at about 31.5.
    const double scale = (count - 1) / (*high - minimum);

    DPWorker worker(nullptr);
    // Seeds with the same value again, which undoes the three draws made above.
    Generate(worker, count, seed);
    const Polyline& polyline = worker.GeneratedPolyline();
    QCOMPARE(polyline.size(), 2 * count);
    for (int i = 0; i < count; ++i) EXACT_COMPARE(polyline[2 * i + 1], (raw[i] - minimum) * 0.5 * scale);
}

void DPWorkerTest::twoPointsWithA1() {
    DPWorker worker(nullptr);
    // With a = 1 the samples at t = 0 and t = pi are about 1/3 and -1/3. The range 2/3 gives a
    // scale of 1.5, so the first y is 2/3 * 0.5 * 1.5 = 0.5 and the second is 0. The sines leave a
    // rounding residue, hence the tolerance on the first y alone.
    Generate(worker, 2, SeedForA(1));
    const Polyline& polyline = worker.GeneratedPolyline();
    QCOMPARE(polyline.size(), 4);
    EXACT_COMPARE(polyline[0], 0.0);
    QVERIFY(std::abs(polyline[1] - 0.5) < 1e-12);
    EXACT_COMPARE(polyline[2], 1.0);
    EXACT_COMPARE(polyline[3], 0.0);
}

void DPWorkerTest::generationEmptiesSimplifiedPolylineFirst() {
    DPWorker worker(nullptr);
    Recorder recorder(worker);
    Generate(worker, 500);
    worker.SimplifyDP(1, "1");
    // A local copy of the pointer, as Clear sets recorder.member to null further down while the
    // worker's simplified polyline is still being watched.
    const Polyline* simplified = recorder.member;
    QVERIFY(simplified && !simplified->isEmpty());

    bool emptyWhenGenerated = false;
    // Looks at the simplified polyline during the emit, which shows that it was emptied before the
    // new polyline was announced and not merely by the time the call returned.
    connect(&worker, &DPWorker::SignalGeneratedPolyline, this,
            [&](int, QVector<qreal>&) { emptyWhenGenerated = simplified->isEmpty(); });
    Generate(worker, 500, 8);
    QVERIFY(emptyWhenGenerated);

    // and a count of 0 or less empties both
    worker.SimplifyDP(1, "1");
    // The simplification just before has filled the polyline again, so finding it empty below is
    // the work of the call with -1.
    recorder.Clear();
    worker.GeneratePolyline(-1);
    QCOMPARE(recorder.names, (QStringList{"Generating", "Generated"}));
    QVERIFY(recorder.polyline.isEmpty());
    QVERIFY(worker.GeneratedPolyline().isEmpty());
    QVERIFY(simplified->isEmpty());
}

void DPWorkerTest::signalSequence_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("polyType");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("expected");
    // Every combination of 8 operations and 4 containers, with and without points: 64 rows. DP on
    // the list with 1000 points, for example, expects Converting, Simplifying, Cleaning,
    // Simplified, and on QVector just Simplifying, Simplified+errors.
    for (int count : {1000, 0}) {
        for (int operation = NP; operation <= DPv; ++operation) {
            for (int polyType = 0; polyType < 4; ++polyType) {
                // a converted copy only for the types other than QVector <double>; errors only on
                // doubles, and never for an empty polyline
                QStringList expected;
                if (polyType != 1) expected << "Converting";
                expected << "Simplifying";
                if (polyType != 1) expected << "Cleaning";
                const bool errors = count > 0 && (polyType == 1 || polyType == 2);
                expected << (errors ? "Simplified+errors" : "Simplified");
                QTest::addRow("%s %s %d", kOperationNames[operation], kContainerNames[polyType], count)
                    << operation << polyType << count << expected;
            }
        }
    }
}

void DPWorkerTest::signalSequence() {
    QFETCH(int, operation);
    QFETCH(int, polyType);
    QFETCH(int, count);
    QFETCH(QStringList, expected);
    DPWorker worker(nullptr);
    if (count > 0) Generate(worker, count);  // 0: before any generation
    const Polyline& generated = worker.GeneratedPolyline();
    if (count > 0) {
        // the first point rounds on both the float and the list copy, so their errors cannot be valid
        QVERIFY(double(float(generated[1])) != generated[1]);
        QVERIFY(std::trunc(generated[1]) != generated[1]);
    }
    // Connected after the generation, so the names hold nothing but the phases of the
    // simplification.
    Recorder recorder(worker);

    Simplify(worker, operation, polyType);
    QCOMPARE(recorder.names, expected);
    QVERIFY(recorder.duration >= 0);
    // Copied because Clear empties the recorder before the second run.
    const Polyline first = recorder.polyline;
    const QVector<double> firstStatistics = recorder.statistics;
    if (count == 0) {
        QVERIFY(first.isEmpty());
    } else {
        // Four values are two points, the least a simplified line should keep here.
        QVERIFY(first.size() >= 4);
        QVERIFY(first.size() < generated.size());
        QCOMPARE(first.size() % 2, 0);
    }

    // the same run again gives the same result; the generated polyline is left alone
    const Polyline before = generated;
    recorder.Clear();
    Simplify(worker, operation, polyType);
    QCOMPARE(recorder.names, expected);
    QCOMPARE(recorder.polyline, first);
    QCOMPARE(recorder.statistics, firstStatistics);
    QCOMPARE(generated, before);
}

void DPWorkerTest::referenceRun_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("1000 points") << 1000;
    QTest::newRow("one point") << 1;
    QTest::newRow("before any generation") << 0;
}

// The reference run takes no container argument. It works on a float copy, so its result is
// compared with the generated coordinates rounded to float.
void DPWorkerTest::referenceRun() {
    QFETCH(int, count);
    DPWorker worker(nullptr);
    if (count > 0) Generate(worker, count);
    Recorder recorder(worker);
    worker.SimplifyDPr("1");
    // no cleaning signal in this run, and its float coordinates never give errors here
    QCOMPARE(recorder.names, (QStringList{"Converting", "Simplifying", "Simplified"}));
    const Polyline& generated = worker.GeneratedPolyline();
    const Polyline& result = recorder.polyline;
    if (count == 0) {
        // Stops here because the checks below index the first and last point.
        QVERIFY(result.isEmpty());
        return;
    }
    QVERIFY(result.size() >= 2);
    QVERIFY(result.size() <= generated.size());
    // A value that survives the round trip through float unchanged is one that a float can hold,
    // so the result really came from the float copy.
    for (double c : result) EXACT_COMPARE(double(float(c)), c);
    EXACT_COMPARE(result[0], double(float(generated[0])));
    EXACT_COMPARE(result[1], double(float(generated[1])));
    // The last point has to be kept as well; with a single point this is the same pair as the
    // first.
    QCOMPARE(result[result.size() - 2], double(float(generated[generated.size() - 2])));
    QCOMPARE(result[result.size() - 1], double(float(generated[generated.size() - 1])));

    const Polyline first = result;
    recorder.Clear();
    worker.SimplifyDPr("1");
    QCOMPARE(recorder.polyline, first);
}

void DPWorkerTest::unknownContainer() {
    DPWorker worker(nullptr);
    Generate(worker, 100);
    Recorder recorder(worker);
    // The values just outside the valid range 0 to 3. The worker still answers, with an empty
    // polyline and no phase signals, so a listener waiting for a result gets one.
    for (int polyType : {-1, 4}) {
        recorder.Clear();
        worker.SimplifyDP(polyType, "1");
        QCOMPARE(recorder.names, QStringList{"Simplified"});
        QVERIFY(recorder.polyline.isEmpty());
        QCOMPARE(recorder.duration, 0);
    }
}

void DPWorkerTest::doubleContainersAgree_data() {
    QTest::addColumn<int>("operation");
    for (int operation = NP; operation <= DPv; ++operation) QTest::newRow(kOperationNames[operation]) << operation;
}

// QVector and vector both hold doubles, so the container must not influence the points kept or the
// errors.
void DPWorkerTest::doubleContainersAgree() {
    QFETCH(int, operation);
    DPWorker worker(nullptr);
    Generate(worker, 2000, 5);
    Recorder recorder(worker);
    Simplify(worker, operation, 1);
    const Polyline onQVector = recorder.polyline;
    const QVector<double> statistics = recorder.statistics;
    recorder.Clear();
    Simplify(worker, operation, 2);
    QCOMPARE(recorder.polyline, onQVector);
    QCOMPARE(recorder.statistics, statistics);
    // Without this, two runs that both delivered no statistics would compare as equal and pass.
    QCOMPARE(statistics.size(), 4);
}

void DPWorkerTest::statisticsMatchTheLibrary() {
    DPWorker worker(nullptr);
    Generate(worker, 3000, 9);
    Recorder recorder(worker);
    worker.SimplifyDP(2, "3");
    const Polyline& generated = worker.GeneratedPolyline();
    const Polyline& simplified = recorder.polyline;
    bool valid = false;
    // Calls the library directly on the same two polylines, passed as ranges of interleaved
    // coordinates, and lets it report through valid whether the errors could be computed.
    const lomir::PositionalErrorStatistics expected = lomir::ComputePositionalErrorStatistics<2>(
        generated.constData(), generated.constData() + generated.size(), simplified.constData(),
        simplified.constData() + simplified.size(), &valid);
    QVERIFY(valid);
    // Rules out a match of all zeros, which a run that dropped nothing would give.
    QVERIFY(expected.max > 0);
    QCOMPARE(recorder.statistics, (QVector<double>{expected.max, expected.sum, expected.mean, expected.std}));
}

void DPWorkerTest::zeroToleranceCopiesEverything() {
    DPWorker worker(nullptr);
    Generate(worker, 1000);
    Recorder recorder(worker);
    for (int polyType : {1, 2}) {
        recorder.Clear();
        worker.SimplifyRD(polyType, "0");
        QCOMPARE(recorder.polyline, worker.GeneratedPolyline());
        // Simplified and generated polyline are identical, so all four errors are exactly 0.
        QCOMPARE(recorder.statistics, (QVector<double>{0, 0, 0, 0}));
    }
}

void DPWorkerTest::conversions() {
    DPWorker worker(nullptr);
    Generate(worker, 1000);
    const Polyline& generated = worker.GeneratedPolyline();
    Recorder recorder(worker);

    // a tolerance of 0 copies every converted coordinate through
    worker.SimplifyRD(0, "0");
    QCOMPARE(recorder.polyline.size(), generated.size());
    bool rounded = false;
    for (int i = 0; i < generated.size(); ++i) {
        EXACT_COMPARE(recorder.polyline[i], double(float(generated[i])));
        // At least one coordinate must differ from its float value; otherwise the exact comparison
        // could not tell a float copy from an untouched one.
        rounded = rounded || recorder.polyline[i] != generated[i];
    }
    QVERIFY(rounded);

    recorder.Clear();
    worker.SimplifyRD(3, "0");
    QCOMPARE(recorder.polyline.size(), generated.size());
    bool nearlyWhole = false;  // a y such as 3.99 must arrive as 3, not 4
    for (int i = 0; i < generated.size(); ++i) {
        // All generated coordinates are 0 or more, so truncating and rounding down agree, which is
        // why floor can be used for the fraction below.
        EXACT_COMPARE(recorder.polyline[i], std::trunc(generated[i]));
        nearlyWhole = nearlyWhole || generated[i] - std::floor(generated[i]) > 0.9;
    }
    QVERIFY(nearlyWhole);
    // The list copy has lost the fractions, so the overload without errors is expected.
    QCOMPARE(recorder.names.last(), QString("Simplified"));
}

void DPWorkerTest::unparsableTolerance_data() {
    QTest::addColumn<int>("polyType");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("nearest");  // what a lenient parser might have made of it
    for (int polyType = 0; polyType < 4; ++polyType) {
        const char* name = kContainerNames[polyType];
        QTest::addRow("%s empty", name) << polyType << QString() << QString("1");
        QTest::addRow("%s letters", name) << polyType << QString("abc") << QString("1");
        QTest::addRow("%s trailing letters", name) << polyType << QString("3px") << QString("3");
        QTest::addRow("%s decimal comma", name) << polyType << QString("2,5") << QString("2");
    }
    // For the list the tolerance must be a plain whole number: 2.5 and 1e1 count as unparsable
    // here, and a parser that stopped early or accepted exponents would give 2 or 10.
    QTest::newRow("list 2.5") << 3 << QString("2.5") << QString("2");
    QTest::newRow("list 1e1") << 3 << QString("1e1") << QString("10");
}

void DPWorkerTest::unparsableTolerance() {
    QFETCH(int, polyType);
    QFETCH(QString, text);
    QFETCH(QString, nearest);
    DPWorker worker(nullptr);
    Generate(worker, 1000);
    Recorder recorder(worker);
    // Three runs: tolerance 0, the value a lenient parser might read, and the text itself.
    // Unparsable text has to act like 0. If the last run delivered nothing, the recorder would
    // still hold the second result and the comparison would fail.
    worker.SimplifyDP(polyType, "0");
    const Polyline atZero = recorder.polyline;
    worker.SimplifyDP(polyType, nearest);
    const Polyline atNearest = recorder.polyline;
    // Guards the test itself: if both tolerances gave the same line, the final comparison could
    // not tell which one was used.
    QVERIFY(atZero != atNearest);
    worker.SimplifyDP(polyType, text);
    QCOMPARE(recorder.polyline, atZero);
}

void DPWorkerTest::signalSpyCountsAndStatistics() {
    // the spy cannot record a QVector<qreal>& argument (it says so and stores an empty variant);
    // the polyline is read through the Recorder instead
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QSignalSpy: Unable to handle parameter 'polyline'.*"));
    // Each call absorbs one message, and the three spies below warn once each. All three must be
    // registered before the spies are constructed.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QSignalSpy: Unable to handle parameter 'polyline'.*"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QSignalSpy: Unable to handle parameter 'polyline'.*"));
    DPWorker worker(nullptr);
    QSignalSpy generated(&worker, &DPWorker::SignalGeneratedPolyline);
    QSignalSpy plain(&worker, qOverload<int, QVector<qreal>&>(&DPWorker::SignalSimplifiedPolyline));
    QSignalSpy withErrors(
        &worker, qOverload<int, QVector<qreal>&, double, double, double, double>(&DPWorker::SignalSimplifiedPolyline));
    QVERIFY(generated.isValid() && plain.isValid() && withErrors.isValid());
    Recorder recorder(worker);
    Generate(worker, 200);
    worker.SimplifyDPv(1, 20);
    const QVector<double> statistics = recorder.statistics;
    // DPv takes the number of points to keep: 20 points are 40 coordinates.
    QCOMPARE(recorder.polyline.size(), 40);
    // The list run uses the overload without errors, so each of the three spies ends with exactly
    // one record.
    worker.SimplifyDPv(3, 20);
    QCOMPARE(recorder.polyline.size(), 40);

    QCOMPARE(generated.count(), 1);
    QCOMPARE(withErrors.count(), 1);
    QCOMPARE(plain.count(), 1);
    // takeFirst removes the record from the spy, so the counts have to be checked before it.
    const QList<QVariant> arguments = withErrors.takeFirst();
    QCOMPARE(arguments.size(), 6);
    QVERIFY(arguments.at(0).toInt() >= 0);
    // Argument 0 is the duration and 1 the polyline the spy could not store, so the statistics
    // start at index 2.
    QCOMPARE((QVector<double>{arguments.at(2).toDouble(), arguments.at(3).toDouble(), arguments.at(4).toDouble(),
                              arguments.at(5).toDouble()}),
             statistics);
}

void DPWorkerTest::copyReleasedWhenRoutineThrows_data() {
    QTest::addColumn<int>("polyType");  // -1: the reference run
    for (int polyType = 0; polyType < 4; ++polyType) QTest::newRow(kContainerNames[polyType]) << polyType;
    QTest::newRow("reference") << -1;
}

void DPWorkerTest::copyReleasedWhenRoutineThrows() {
    QFETCH(int, polyType);
    DPWorker worker(nullptr);
    // enough points that even the routine's smallest scratch array, one byte per point, is a large
    // request (on contiguous input that the radial pass leaves whole it needs no copy of its own)
    Generate(worker, 5000);
    // Created before the baseline is read, so the connections it allocates do not show up as a
    // difference.
    Recorder recorder(worker);
    // the copy is made by now; the routine's own scratch memory is the first large request after it
    connect(&worker, &DPWorker::SignalSimplifyingPolyline, this, [] { failLargeRequests = true; });

    // Read after all the set-up. Names the recorder gathers during the run do not disturb it, as
    // Qt's strings and lists take their storage from malloc and not from operator new.
    const long before = liveAllocations;
    bool thrown = false;
    try {
        if (polyType < 0) {
            worker.SimplifyDPr("1");
        } else {
            worker.SimplifyDP(polyType, "1");
        }
    } catch (const std::bad_alloc&) {
        thrown = true;
    }
    // Disarmed before the checks, which may allocate themselves.
    failLargeRequests = false;
    // Proves that the failing path was taken; a run that finished normally would say nothing about
    // releasing the copy after an exception.
    QVERIFY(thrown);
    QVERIFY(!recorder.names.contains("Simplified"));
    // Any part of the converted copy still held would leave a positive difference. The L suffix
    // matches the long on the left, since QCOMPARE wants both sides of one type.
    QCOMPARE(liveAllocations - before, 0L);
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(DPWorkerTest)
#include "dpworker_test.moc"
