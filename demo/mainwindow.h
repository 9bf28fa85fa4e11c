// SPDX-License-Identifier: MIT
#pragma once

#include <QMainWindow>
#include <QVector>
#include <QtGlobal>

class QEvent;
class QString;

namespace Ui {
class MainWindow;
}

namespace lomir {

class DPWorker;

/// The simplification algorithms: the index of the form's algorithmComboBox and of its two stacked
/// parameter widgets, whose items and pages are in this order.
enum class Algorithm : int {
    NthPoint = 0,                 ///< "Nth point"
    RadialDistance = 1,           ///< "Radial distance"
    PerpendicularDistance = 2,    ///< "Perpendicular distance"
    ReumannWitkam = 3,            ///< "Reumann-Witkam"
    Opheim = 4,                   ///< "Opheim"
    Lang = 5,                     ///< "Lang"
    DouglasPeucker = 6,           ///< "Douglas-Peucker"
    DouglasPeuckerVariant = 7,    ///< "Douglas-Peucker (variant)"
    DouglasPeuckerReference = 8,  ///< "Douglas-Peucker (reference)", on floats whatever the container
};

/// The number of algorithms.
constexpr int kAlgorithmCount = 9;

/// The program's only window: the form, one worker, and the slots that turn the worker's
/// signals into status messages, statistics and drawings. All work is synchronous: while it
/// runs the window shows the wait cursor and its buttons are disabled.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_simplifiedPolylineCheckBox_toggled(bool checked);
    void on_generatedPolylineCheckBox_toggled(bool checked);
    void on_keepAspectRatioCheckBox_toggled(bool checked);
    void on_simplifyPushButton_clicked();
    void on_algorithmComboBox_currentIndexChanged(int index);
    void on_generatePushButton_clicked();
    void SlotGeneratingPolyline();
    void SlotConvertingPolyline();
    void SlotSimplifyingPolyline();
    void SlotCleaningConvertedPolyline();
    void SlotGeneratedPolyline(int duration, QVector<qreal>& polyline);
    void SlotSimplifiedPolyline(int duration, QVector<qreal>& polyline);
    void SlotSimplifiedPolyline(int duration, QVector<qreal>& polyline, double max, double sum, double mean,
                                double std);

private:
    void DisableButtons();
    void EnableButtons();
    void ShowPhase(const QString& message);
    void ShowSimplificationResult(int duration, const QVector<qreal>& polyline);

    Ui::MainWindow* ui;
    DPWorker* worker;
};

}  // namespace lomir
