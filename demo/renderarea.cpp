// SPDX-License-Identifier: MIT
#include "renderarea.h"

#include <QPainter>
#include <QPen>

namespace lomir {

RenderArea::RenderArea(QWidget* parent, Qt::WindowFlags f)
    : QFrame(parent, f), drawGenerated(true), drawSimplified(false), keepAspectRatio(true) {}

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

    const qreal* coords = polyline.constData();
    path.moveTo(coords[0], coords[1]);
    if (count <= 1) return path;

    // each kept point earns step skips; at or below 100000 points step <= 0 and nothing is skipped
    const double step = (count - 100000) / 100000.0;
    double acc = step;
    for (qsizetype i = 1; i < count; ++i) {
        if (acc > 1) {
            acc -= 1;
        } else {
            path.lineTo(coords[2 * i], coords[2 * i + 1]);
            acc += step;
        }
    }
    return path;
}

void RenderArea::paintEvent(QPaintEvent*) {
    // no generated path, or one without area, gives nothing to scale to: draw nothing at all
    if (generatedPath.elementCount() == 0) return;
    const QRectF r = generatedPath.boundingRect();
    if (!(r.width() > 0 && r.height() > 0)) return;

    QPainter painter(this);
    const qreal w = width();
    const qreal h = height();
    if (keepAspectRatio) {
        const qreal s = qMin((w - 1) / r.width(), (h - 1) / r.height());
        painter.translate((w - r.width() * s) / 2, (h - r.height() * s) / 2);
        painter.scale(s, s);
    } else {
        painter.scale((w - 1) / r.width(), (h - 1) / r.height());
    }
    painter.translate(-r.x(), -r.y());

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
