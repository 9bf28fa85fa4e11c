// SPDX-License-Identifier: MIT
#include "mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QString>

#include "dpworker.h"
#include "renderarea.h"
#include "ui_mainwindow.h"

namespace lomir {

namespace {

// empties a combo box and gives it count blank items, for retranslateUi to name
void ResetItems(QComboBox* comboBox, int count) {
    // Clearing drops the selection to -1 and the first addItem selects item 0, so after a refill
    // the container list stands on "float []" even if "std::vector <double>" was chosen before.
    comboBox->clear();
    for (int i = 0; i < count; ++i) comboBox->addItem(QString());
}

}  // namespace

// The worker is built with this window as parent, on the same thread, so the connections below are
// direct calls. That lets the signals pass a QVector by reference and makes each slot finish
// before the worker goes on. The on_... slots need no connect here, because setupUi connects them
// by object and signal name.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), ui(new Ui::MainWindow), worker(new DPWorker(this)) {
    ui->setupUi(this);
    ui->polyTypeComboBox->setCurrentIndex(static_cast<int>(PolylineType::StdVectorDouble));
    // Only the last entry, index 8, can be taken out without shifting the others: the remaining
    // indexes 0 to 7 still match Algorithm, which the click handler casts them to.
    ui->algorithmComboBox->removeItem(static_cast<int>(Algorithm::DouglasPeuckerReference));

    connect(worker, &DPWorker::SignalGeneratingPolyline, this, &MainWindow::SlotGeneratingPolyline);
    connect(worker, &DPWorker::SignalConvertingPolyline, this, &MainWindow::SlotConvertingPolyline);
    connect(worker, &DPWorker::SignalSimplifyingPolyline, this, &MainWindow::SlotSimplifyingPolyline);
    connect(worker, &DPWorker::SignalCleaningConvertedPolyline, this, &MainWindow::SlotCleaningConvertedPolyline);
    connect(worker, &DPWorker::SignalGeneratedPolyline, this, &MainWindow::SlotGeneratedPolyline);
    // Signal and slot both have two overloads, so qOverload has to name the parameter list; a bare
    // member pointer would be ambiguous.
    connect(worker, qOverload<int, QVector<qreal>&>(&DPWorker::SignalSimplifiedPolyline), this,
            qOverload<int, QVector<qreal>&>(&MainWindow::SlotSimplifiedPolyline));
    connect(worker,
            qOverload<int, QVector<qreal>&, double, double, double, double>(&DPWorker::SignalSimplifiedPolyline), this,
            qOverload<int, QVector<qreal>&, double, double, double, double>(&MainWindow::SlotSimplifiedPolyline));
}

// ui holds only pointers; the widgets themselves are children of the window and go with the base
// class. Deleting the worker here also removes it from the window's children, so it is not deleted
// a second time.
MainWindow::~MainWindow() {
    delete ui;
    delete worker;
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // retranslateUi only renames existing items, and the algorithm list lost one at start-up:
        // give both lists their full length again so that every item gets its text back
        ResetItems(ui->polyTypeComboBox, kPolylineTypeCount);
        ResetItems(ui->algorithmComboBox, kAlgorithmCount);
        // Has to come after both refills, since it sets item texts by index.
        ui->retranslateUi(this);
    }
}

void MainWindow::on_simplifiedPolylineCheckBox_toggled(bool checked) {
    ui->renderArea->SetDrawSimplifiedPolyline(checked);
    // The toggle button is enabled only while exactly one of the two polylines is shown: one box
    // checked gives true != false, both or neither gives equal values and disables it.
    ui->togglePushButton->setEnabled(ui->generatedPolylineCheckBox->isChecked() !=
                                     ui->simplifiedPolylineCheckBox->isChecked());
    // The render area's setter only stores the flag; this schedules the repaint that shows it.
    update();
}

void MainWindow::on_generatedPolylineCheckBox_toggled(bool checked) {
    ui->renderArea->SetDrawGeneratedPolyline(checked);
    ui->togglePushButton->setEnabled(ui->generatedPolylineCheckBox->isChecked() !=
                                     ui->simplifiedPolylineCheckBox->isChecked());
    update();
}

void MainWindow::on_keepAspectRatioCheckBox_toggled(bool checked) {
    ui->renderArea->SetKeepAspectRatio(checked);
    update();
}

// Sets the busy state and starts the chosen algorithm with the parameters of its own page. The
// busy state is ended not here but in ShowSimplificationResult, which the worker's final signal
// reaches through either SlotSimplifiedPolyline overload.
void MainWindow::on_simplifyPushButton_clicked() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DisableButtons();

    // the worker's signals reach the slots below before each call returns
    const int polyType = ui->polyTypeComboBox->currentIndex();
    switch (static_cast<Algorithm>(ui->algorithmComboBox->currentIndex())) {
        case Algorithm::NthPoint:
            worker->SimplifyNP(polyType, static_cast<unsigned>(ui->npSpinBox->value()));
            break;
        case Algorithm::RadialDistance:
            worker->SimplifyRD(polyType, ui->rdLineEdit->text());
            break;
        case Algorithm::PerpendicularDistance:
            worker->SimplifyPD(polyType, ui->pdLineEdit->text(), ui->pdSpinBox->value());
            break;
        case Algorithm::ReumannWitkam:
            worker->SimplifyRW(polyType, ui->rwLineEdit->text());
            break;
        case Algorithm::Opheim:
            worker->SimplifyOp(polyType, ui->minOpLineEdit->text(), ui->maxOpLineEdit->text());
            break;
        case Algorithm::Lang:
            worker->SimplifyLa(polyType, ui->laLineEdit->text(), ui->lookAheadLaSpinBox->value());
            break;
        case Algorithm::DouglasPeucker:
            worker->SimplifyDP(polyType, ui->dpLineEdit->text());
            break;
        case Algorithm::DouglasPeuckerVariant:
            worker->SimplifyDPv(polyType, ui->dpvSpinBox->value());
            break;
        case Algorithm::DouglasPeuckerReference:
            // Takes no container type, as this algorithm always works on floats.
            worker->SimplifyDPr(ui->dprLineEdit->text());
            break;
    }
}

// Locks the container list to "float []" while the reference algorithm is selected, so that the
// list shows what really runs. Choosing another algorithm unlocks the list but leaves it on "float
// []"; the earlier choice is not restored.
void MainWindow::on_algorithmComboBox_currentIndexChanged(int index) {
    if (static_cast<Algorithm>(index) == Algorithm::DouglasPeuckerReference) {
        ui->polyTypeComboBox->setCurrentIndex(static_cast<int>(PolylineType::FloatArray));
        ui->polyTypeComboBox->setEnabled(false);
    } else {
        ui->polyTypeComboBox->setEnabled(true);
    }
}

void MainWindow::on_generatePushButton_clicked() {
    // Override cursors form a stack, so this call needs exactly one restoreOverrideCursor, made in
    // SlotGeneratedPolyline.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DisableButtons();
    worker->GeneratePolyline(ui->polyPointCountSpinBox->value());
}

void MainWindow::SlotGeneratingPolyline() { ShowPhase(QStringLiteral("Generating polyline...")); }

void MainWindow::SlotConvertingPolyline() {
    // The worker's signal carries no container name. The list can be read instead, because the run
    // blocks this thread and the selection cannot change meanwhile.
    ShowPhase(QStringLiteral("Converting polyline to '%1'...").arg(ui->polyTypeComboBox->currentText()));
}

void MainWindow::SlotSimplifyingPolyline() { ShowPhase(QStringLiteral("Simplifying polyline...")); }

void MainWindow::SlotCleaningConvertedPolyline() { ShowPhase(QStringLiteral("Deleting converted polyline...")); }

void MainWindow::SlotGeneratedPolyline(int duration, QVector<qreal>& polyline) {
    ui->statusBar->showMessage(QStringLiteral("Generation took %1 ms").arg(duration));
    // Also drops the previous simplified path, which belonged to the old polyline.
    ui->renderArea->SetGeneratedPolyline(polyline);
    // Simplifying needs a generated polyline; from here on there is one, and nothing in this class
    // disables the group again.
    ui->simplGroupBox->setEnabled(true);
    EnableButtons();
    QApplication::restoreOverrideCursor();
    update();
}

// Receives runs that come without error statistics. The dashes replace the figures of an earlier
// run, which would otherwise seem to belong to this one.
void MainWindow::SlotSimplifiedPolyline(int duration, QVector<qreal>& polyline) {
    const QString none = QStringLiteral("-");
    ui->maxValueLabel->setText(none);
    ui->sumValueLabel->setText(none);
    ui->meanValueLabel->setText(none);
    ui->stdValueLabel->setText(none);
    ShowSimplificationResult(duration, polyline);
}

void MainWindow::SlotSimplifiedPolyline(int duration, QVector<qreal>& polyline, double max, double sum, double mean,
                                        double std) {
    ui->maxValueLabel->setText(QString::number(max, 'g', 6));
    ui->sumValueLabel->setText(QString::number(sum, 'g', 6));
    ui->meanValueLabel->setText(QString::number(mean, 'g', 6));
    ui->stdValueLabel->setText(QString::number(std, 'g', 6));
    ShowSimplificationResult(duration, polyline);
}

void MainWindow::DisableButtons() {
    ui->generatePushButton->setEnabled(false);
    ui->simplifyPushButton->setEnabled(false);
    ui->togglePushButton->setEnabled(false);
}

// The toggle button is not simply switched on: it gets the same exactly-one-box test as in the
// checkbox slots.
void MainWindow::EnableButtons() {
    ui->generatePushButton->setEnabled(true);
    ui->simplifyPushButton->setEnabled(true);
    ui->togglePushButton->setEnabled(ui->generatedPolylineCheckBox->isChecked() !=
                                     ui->simplifiedPolylineCheckBox->isChecked());
}

// the work of the phase follows at once on this thread, and nothing paints until it is done,
// so paint the message now
void MainWindow::ShowPhase(const QString& message) {
    ui->statusBar->showMessage(message);
    ui->statusBar->repaint();
}

// the message, the drawing and the end of the busy state that close every simplification
void MainWindow::ShowSimplificationResult(int duration, const QVector<qreal>& polyline) {
    const int remaining = static_cast<int>(polyline.size() / 2);
    // The signal brings only the simplified polyline, so the total comes from the worker. Both
    // sizes count coordinates, two per point: 500 values are 250 points, and of 100000 generated
    // points that is 0.25%.
    const int generated = static_cast<int>(worker->GeneratedPolyline().size() / 2);
    // the share is computed in single precision (100.0f) and shown with six significant digits
    const double percentage = 100.0f * remaining / generated;
    // One arg call with three strings fills all the places in a single pass; the percent sign
    // after %3 is literal text.
    ui->statusBar->showMessage(
        QStringLiteral("Simplification took %1 ms; %2 (%3%) points remaining")
            .arg(QString::number(duration), QString::number(remaining), QString::number(percentage, 'g', 6)));
    ui->renderArea->SetSimplifiedPolyline(polyline);
    EnableButtons();
    QApplication::restoreOverrideCursor();
    update();
}

}  // namespace lomir
