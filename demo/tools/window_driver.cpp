// SPDX-License-Identifier: MIT
// Drives lomir-demo's window as a user would, by its widgets:
//   lomir-window-driver screenshot FILE   100000 points, Douglas-Peucker with tolerance 1000,
//                                         the window saved as PNG
//   lomir-window-driver sweep COUNT       COUNT points, every algorithm on every container,
//                                         with the time of each press and of the redraw after it
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>
#include <QStatusBar>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

#include "mainwindow.h"

namespace {

template <class T>
T* Find(QWidget& window, const char* name) {
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    if (!widget) {
        std::fprintf(stderr, "lomir-window-driver: no widget '%s'\n", name);
        std::exit(2);
    }
    return widget;
}

// milliseconds since the press at which each status message appeared, and the press's end
QString phases;

// presses the button and returns how long the press took, then how long a full redraw took
QPair<qint64, qint64> Press(QWidget& window, const char* button) {
    QElapsedTimer timer;
    timer.start();
    phases.clear();
    const QMetaObject::Connection log = QObject::connect(
        Find<QStatusBar>(window, "statusBar"), &QStatusBar::messageChanged, [&timer](const QString& message) {
            phases += QStringLiteral("%1 %2 ").arg(timer.elapsed()).arg(message.section(' ', 0, 0));
        });
    Find<QAbstractButton>(window, button)->click();
    const qint64 work = timer.elapsed();
    QObject::disconnect(log);
    phases += QStringLiteral("%1 done").arg(work);
    timer.restart();
    window.repaint();
    QApplication::processEvents();
    return {work, timer.elapsed()};
}

int Screenshot(QWidget& window, const QString& file) {
    Find<QCheckBox>(window, "simplifiedPolylineCheckBox")->setChecked(true);
    Press(window, "generatePushButton");
    Find<QComboBox>(window, "algorithmComboBox")->setCurrentIndex(static_cast<int>(lomir::Algorithm::DouglasPeucker));
    Find<QLineEdit>(window, "dpLineEdit")->setText(QStringLiteral("1000"));
    Press(window, "simplifyPushButton");
    QApplication::processEvents();
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "lomir-window-driver: cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%s: %s\n", qPrintable(file), qPrintable(Find<QStatusBar>(window, "statusBar")->currentMessage()));
    return 0;
}

int Sweep(QWidget& window, int count) {
    QTextStream out(stdout);
    Find<QSpinBox>(window, "polyPointCountSpinBox")->setValue(count);
    Find<QCheckBox>(window, "simplifiedPolylineCheckBox")->setChecked(true);
    const auto generation = Press(window, "generatePushButton");
    out << "Generate | " << generation.first << " ms | redraw " << generation.second << " ms | "
        << Find<QStatusBar>(window, "statusBar")->currentMessage() << " | " << phases << Qt::endl;

    // parameters that suit a curve 'count' wide and half as high, with unit spacing in x
    Find<QSpinBox>(window, "npSpinBox")->setValue(100);
    Find<QLineEdit>(window, "rdLineEdit")->setText(QStringLiteral("1000"));
    Find<QLineEdit>(window, "pdLineEdit")->setText(QStringLiteral("10"));
    Find<QSpinBox>(window, "pdSpinBox")->setValue(5);
    Find<QLineEdit>(window, "rwLineEdit")->setText(QStringLiteral("10"));
    Find<QLineEdit>(window, "minOpLineEdit")->setText(QStringLiteral("10"));
    Find<QLineEdit>(window, "maxOpLineEdit")->setText(QStringLiteral("1000"));
    Find<QLineEdit>(window, "laLineEdit")->setText(QStringLiteral("10"));
    Find<QSpinBox>(window, "lookAheadLaSpinBox")->setValue(20);
    Find<QLineEdit>(window, "dpLineEdit")->setText(QStringLiteral("10"));
    Find<QSpinBox>(window, "dpvSpinBox")->setValue(10000);
    Find<QLineEdit>(window, "dprLineEdit")->setText(QStringLiteral("10"));

    QComboBox* algorithms = Find<QComboBox>(window, "algorithmComboBox");
    QComboBox* types = Find<QComboBox>(window, "polyTypeComboBox");
    auto run = [&]() {
        const auto times = Press(window, "simplifyPushButton");
        out << algorithms->currentText() << " | " << types->currentText() << " | " << times.first << " ms | redraw "
            << times.second << " ms | " << Find<QStatusBar>(window, "statusBar")->currentMessage() << " | " << phases
            << Qt::endl;
    };
    for (int type = 0; type < types->count(); ++type) {
        types->setCurrentIndex(type);
        for (int algorithm = 0; algorithm < algorithms->count(); ++algorithm) {
            algorithms->setCurrentIndex(algorithm);
            run();
        }
    }

    // the reference algorithm is offered again after a language change, which resets the texts
    QEvent languageChange(QEvent::LanguageChange);
    QApplication::sendEvent(&window, &languageChange);
    Find<QLineEdit>(window, "dprLineEdit")->setText(QStringLiteral("10"));
    algorithms->setCurrentIndex(static_cast<int>(lomir::Algorithm::DouglasPeuckerReference));
    run();
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3 || (args[1] != QLatin1String("screenshot") && args[1] != QLatin1String("sweep"))) {
        std::fprintf(stderr, "usage: lomir-window-driver screenshot FILE | sweep COUNT\n");
        return 2;
    }
    lomir::MainWindow window;
    window.show();
    QApplication::processEvents();
    return args[1] == QLatin1String("screenshot") ? Screenshot(window, args[2]) : Sweep(window, args[2].toInt());
}
