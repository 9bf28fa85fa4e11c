// SPDX-License-Identifier: MIT
#include "renderarea.h"

#include <QPainter>
#include <QPen>

namespace lomir {

RenderArea::RenderArea(QWidget* parent, Qt::WindowFlags flags)
    : QFrame(parent, flags), drawGenerated(true), drawSimplified(false), keepAspectRatio(true) {}

RenderArea::~RenderArea() = default;

void RenderArea::SetGeneratedPolyline(const Polyline& polyline) {
    simplifiedPath = QPainterPath();
    generatedPath = ConvertToPainterPath(polyline);
}

void RenderArea::SetSimplifiedPolyline(const Polyline& polyline) { simplifiedPath = ConvertToPainterPath(polyline); }

void RenderArea::SetDrawGeneratedPolyline(bool draw) { drawGenerated = draw; }

void RenderArea::SetDrawSimplifiedPolyline(bool draw) { drawSimplified = draw; }

void RenderArea::SetKeepAspectRatio(bool keep) { keepAspectRatio = keep; }

// a path through the points, thinned evenly to about 100000 vertices; point 0 is always kept
QPainterPath RenderArea::ConvertToPainterPath(const Polyline& polyline) {
    QPainterPath path;
    const qsizetype count = polyline.size() / 2;
    if (count == 0) return path;

    const qreal* coordinates = polyline.constData();
    path.moveTo(coordinates[0], coordinates[1]);
    if (count <= 1) return path;

    // each kept point earns step skips; at or below 100000 points step <= 0 and nothing is skipped
    const double step = (count - 100000) / 100000.0;
    double skips = step;
    for (qsizetype i = 1; i < count; ++i) {
        if (skips > 1) {
            skips -= 1;
        } else {
            path.lineTo(coordinates[2 * i], coordinates[2 * i + 1]);
            skips += step;
        }
    }
    return path;
}

void RenderArea::paintEvent(QPaintEvent*) {
    // no generated path, or one without area, gives nothing to scale to: draw nothing at all
    if (generatedPath.elementCount() == 0) return;
    const QRectF bounds = generatedPath.boundingRect();
    if (!(bounds.width() > 0 && bounds.height() > 0)) return;

    QPainter painter(this);
    const qreal areaWidth = width();
    const qreal areaHeight = height();
    if (keepAspectRatio) {
        const qreal factor = qMin((areaWidth - 1) / bounds.width(), (areaHeight - 1) / bounds.height());
        painter.translate((areaWidth - bounds.width() * factor) / 2, (areaHeight - bounds.height() * factor) / 2);
        painter.scale(factor, factor);
    } else {
        painter.scale((areaWidth - 1) / bounds.width(), (areaHeight - 1) / bounds.height());
    }
    painter.translate(-bounds.x(), -bounds.y());

    // width 0: cosmetic, one pixel wide at any scale
    if (drawGenerated) {
        painter.setPen(QPen(QColor(Qt::darkBlue), 0));
        painter.drawPath(generatedPath);
    }
    if (simplifiedPath.elementCount() > 0 && drawSimplified) {
        painter.setPen(QPen(QColor(Qt::darkRed), 0));
        painter.drawPath(simplifiedPath);
    }
    painter.end();
}

}  // namespace lomir
