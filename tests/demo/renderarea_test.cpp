// SPDX-License-Identifier: MIT
// The render area drawn into an image: where the two polylines land, when nothing is drawn, and
// how long polylines are thinned on their way into a painter path.
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QtTest>

#include "renderarea.h"

using lomir::Polyline;
using lomir::RenderArea;

namespace {

const QRgb kBlue = QColor(Qt::darkBlue).rgb();
const QRgb kRed = QColor(Qt::darkRed).rgb();

// the area's painting on a transparent image of its size
QImage Paint(RenderArea& area) {
    QImage image(area.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    area.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// the smallest rectangle holding every pixel of the colour; empty when there is none
QRect Bounds(const QImage& image, QRgb colour) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// pixels that are neither untouched nor one of the two pens
int StrayPixels(const QImage& image) {
    int stray = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) != 0 && p != kBlue && p != kRed) ++stray;
        }
    return stray;
}

// the border of the rectangle from (10, 20) to (14, 21): 4 wide, 1 high
const Polyline kRectangle = {10, 20, 14, 20, 14, 21, 10, 21, 10, 20};
// its diagonal, as a simplification of it would be
const Polyline kDiagonal = {10, 20, 14, 21};

Polyline Points(int count) {
    Polyline polyline(2 * count);
    for (int i = 0; i < count; ++i) {
        polyline[2 * i] = i;
        polyline[2 * i + 1] = i % 7;
    }
    return polyline;
}

// the x of every vertex of the path, in order
QVector<qreal> VertexXs(const QPainterPath& path) {
    QVector<qreal> xs;
    for (int i = 0; i < path.elementCount(); ++i) xs.append(path.elementAt(i).x);
    return xs;
}

}  // namespace

class RenderAreaTest : public QObject {
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void simplifiedAloneLandsOnTheGenerated();
    void pensAreCosmeticAtAnyScale();
    void nothingToDraw_data();
    void nothingToDraw();
    void newGenerationDropsTheSimplified();
    void thinning_data();
    void thinning();
    void thinningStaysNearTheLimit_data();
    void thinningStaysNearTheLimit();
};

// 401 by 201 pixels and a 4 by 1 rectangle: scale 100 and corner (0.5, 50.5) when keeping the
// aspect ratio, scale 100 by 200 and corner (0, 0) otherwise
void RenderAreaTest::placement_data() {
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("keep aspect ratio") << true << QRect(QPoint(0, 50), QPoint(400, 150));
    QTest::newRow("fill the widget") << false << QRect(QPoint(0, 0), QPoint(400, 200));
}

void RenderAreaTest::placement() {
    QFETCH(bool, keep);
    QFETCH(QRect, expected);
    RenderArea area;
    area.resize(401, 201);
    area.SetKeepAspectRatio(keep);
    area.SetGeneratedPolyline(kRectangle);

    const QImage image = Paint(area);
    QCOMPARE(Bounds(image, kBlue), expected);
    // the whole border is drawn, one pixel wide
    for (int x = expected.left(); x <= expected.right(); ++x) {
        QCOMPARE(image.pixel(x, expected.top()), kBlue);
        QCOMPARE(image.pixel(x, expected.bottom()), kBlue);
    }
    for (int y = expected.top(); y <= expected.bottom(); ++y) {
        QCOMPARE(image.pixel(expected.left(), y), kBlue);
        QCOMPARE(image.pixel(expected.right(), y), kBlue);
    }
    QCOMPARE(image.pixel(expected.center()), qRgba(0, 0, 0, 0));
    QCOMPARE(Bounds(image, kRed), QRect());
    QCOMPARE(StrayPixels(image), 0);
}

// with the generated polyline hidden, the simplified one is still placed by the generated one's box
void RenderAreaTest::simplifiedAloneLandsOnTheGenerated() {
    for (bool keep : {true, false}) {
        RenderArea area;
        area.resize(401, 201);
        area.SetKeepAspectRatio(keep);
        area.SetGeneratedPolyline(kRectangle);
        area.SetSimplifiedPolyline(kDiagonal);
        area.SetDrawGeneratedPolyline(false);
        area.SetDrawSimplifiedPolyline(true);

        const QImage image = Paint(area);
        QCOMPARE(Bounds(image, kBlue), QRect());
        QCOMPARE(Bounds(image, kRed),
                 keep ? QRect(QPoint(0, 50), QPoint(400, 150)) : QRect(QPoint(0, 0), QPoint(400, 200)));

        // both drawn: red over blue where they meet, at the corners
        area.SetDrawGeneratedPolyline(true);
        const QImage both = Paint(area);
        QVERIFY(!Bounds(both, kBlue).isEmpty());
        QCOMPARE(both.pixel(keep ? QPoint(0, 50) : QPoint(0, 0)), kRed);
    }
}

void RenderAreaTest::pensAreCosmeticAtAnyScale() {
    // two flat sides of a triangle, scaled by 100 across and by 10000 up: each still crosses a
    // column in a single pixel
    RenderArea area;
    area.resize(401, 201);
    area.SetKeepAspectRatio(false);
    area.SetGeneratedPolyline(Polyline{0, 0, 4, 0.01, 0, 0.02});
    const QImage image = Paint(area);
    for (int x : {100, 200, 300}) {
        int inColumn = 0;
        for (int y = 0; y < image.height(); ++y) inColumn += image.pixel(x, y) == kBlue;
        QCOMPARE(inColumn, 2);
    }
}

void RenderAreaTest::nothingToDraw_data() {
    QTest::addColumn<Polyline>("generated");
    QTest::newRow("before the first generation") << Polyline();
    QTest::newRow("one point") << Polyline{3, 4};
    QTest::newRow("horizontal line") << Polyline{0, 5, 2, 5, 7, 5};
    QTest::newRow("vertical line") << Polyline{5, 0, 5, 2, 5, 7};
    QTest::newRow("one point repeated") << Polyline{1, 1, 1, 1};
}

void RenderAreaTest::nothingToDraw() {
    QFETCH(Polyline, generated);
    for (bool keep : {true, false}) {
        RenderArea area;
        area.resize(401, 201);
        area.SetKeepAspectRatio(keep);
        if (!generated.isEmpty()) area.SetGeneratedPolyline(generated);
        // a simplified polyline with area of its own does not help
        area.SetSimplifiedPolyline(kRectangle);
        area.SetDrawSimplifiedPolyline(true);
        const QImage image = Paint(area);
        QCOMPARE(Bounds(image, kBlue), QRect());
        QCOMPARE(Bounds(image, kRed), QRect());
        QCOMPARE(StrayPixels(image), 0);
    }
}

void RenderAreaTest::newGenerationDropsTheSimplified() {
    RenderArea area;
    area.resize(401, 201);
    area.SetDrawSimplifiedPolyline(true);
    area.SetGeneratedPolyline(kRectangle);
    area.SetSimplifiedPolyline(kDiagonal);
    QVERIFY(!Bounds(Paint(area), kRed).isEmpty());

    area.SetGeneratedPolyline(kRectangle);
    QCOMPARE(area.SimplifiedPath().elementCount(), 0);
    const QImage image = Paint(area);
    QCOMPARE(Bounds(image, kRed), QRect());
    QCOMPARE(Bounds(image, kBlue), QRect(QPoint(0, 50), QPoint(400, 150)));
}

void RenderAreaTest::thinning_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<qreal>>("head");  // x of the first vertices
    QTest::addColumn<int>("vertices");
    QTest::addColumn<qreal>("lastX");

    QTest::newRow("no point") << 0 << QVector<qreal>{} << 0 << qreal(-1);
    QTest::newRow("one point") << 1 << QVector<qreal>{0} << 1 << qreal(0);
    QTest::newRow("two points") << 2 << QVector<qreal>{0, 1} << 2 << qreal(1);
    QTest::newRow("100000 kept whole") << 100000 << QVector<qreal>{0, 1, 2, 3} << 100000 << qreal(99999);
    QTest::newRow("100001 drops one") << 100001 << QVector<qreal>{0, 1, 2, 3} << 100001 << qreal(100000);
    QTest::newRow("200000 every second after 0") << 200000 << QVector<qreal>{0, 1, 3, 5, 7} << 100001 << qreal(199999);
    QTest::newRow("300000") << 300000 << QVector<qreal>{0, 2, 5, 8, 11} << 100001 << qreal(299999);
}

void RenderAreaTest::thinning() {
    QFETCH(int, count);
    QFETCH(QVector<qreal>, head);
    QFETCH(int, vertices);
    QFETCH(qreal, lastX);

    RenderArea area;
    const Polyline polyline = Points(count);
    area.SetGeneratedPolyline(polyline);
    area.SetSimplifiedPolyline(polyline);
    for (const QPainterPath* path : {&area.GeneratedPath(), &area.SimplifiedPath()}) {
        QCOMPARE(path->elementCount(), vertices);
        const QVector<qreal> xs = VertexXs(*path);
        QCOMPARE(xs.mid(0, head.size()), head);
        if (vertices > 0) {
            QVERIFY(path->elementAt(0).isMoveTo());
            QCOMPARE(xs.last(), lastX);
            // every vertex is a point of the polyline, in order
            for (int i = 0; i < path->elementCount(); ++i) {
                const int point = static_cast<int>(xs[i]);
                QCOMPARE(path->elementAt(i).y, qreal(point % 7));
                if (i > 0) {
                    QVERIFY(path->elementAt(i).isLineTo());
                    QVERIFY(xs[i] > xs[i - 1]);
                }
            }
        }
    }
}

void RenderAreaTest::thinningStaysNearTheLimit_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("150000") << 150000;
    QTest::newRow("1234567") << 1234567;
    QTest::newRow("10000000") << 10000000;
}

void RenderAreaTest::thinningStaysNearTheLimit() {
    QFETCH(int, count);
    RenderArea area;
    area.SetGeneratedPolyline(Points(count));
    const QPainterPath& path = area.GeneratedPath();
    QVERIFY2(path.elementCount() == 100000 || path.elementCount() == 100001,
             qPrintable(QString::number(path.elementCount())));
    // spread evenly: no gap much wider than the average one
    const QVector<qreal> xs = VertexXs(path);
    const double average = double(count) / 100000;
    for (int i = 1; i < xs.size(); ++i) QVERIFY(xs[i] - xs[i - 1] <= std::ceil(average) + 1);
}

QTEST_MAIN(RenderAreaTest)
#include "renderarea_test.moc"
