// SPDX-License-Identifier: MIT
#include <QApplication>

#include "mainwindow.h"

// Shows the main window and returns the Qt event loop's exit code.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    lomir::MainWindow window;
    window.show();
    const int code = app.exec();
    return code;
}
