// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>
#include <QPainterPath>

#include "polyline.h"

class QPaintEvent;

namespace lomir {

/// Draws the generated polyline in dark blue and the simplified one in dark red over it, scaled
/// to the widget. Each polyline becomes a painter path once, when it is handed over, thinned to
/// about 100000 vertices, so repaints stay cheap however long the polyline is. None of the
/// setters repaints: the caller asks for the repaint.
class RenderArea : public QFrame {
public:
    explicit RenderArea(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~RenderArea() override;

    /// replaces the generated path and drops the simplified one
    void SetGeneratedPolyline(const Polyline& polyline);
    void SetSimplifiedPolyline(const Polyline& polyline);
    void SetDrawGeneratedPolyline(bool draw);
    void SetDrawSimplifiedPolyline(bool draw);
    void SetKeepAspectRatio(bool keep);

    /// the paths as drawn, after thinning
    const QPainterPath& GeneratedPath() const { return generatedPath; }
    const QPainterPath& SimplifiedPath() const { return simplifiedPath; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static QPainterPath ConvertToPainterPath(const Polyline& polyline);

    QPainterPath generatedPath;
    QPainterPath simplifiedPath;
    bool drawGenerated;
    bool drawSimplified;
    bool keepAspectRatio;
};

}  // namespace lomir
