// SPDX-License-Identifier: MIT
// The main window driven through its widgets, as a user would: the start state, generation and
// simplification with their messages and figures, the busy state, the Graphics controls, the
// parameter pages, a language change and the reference algorithm.
#include <lomir/lomir.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QtTest>

#include <functional>
#include <iterator>
#include <vector>

#include "dpworker.h"
#include "mainwindow.h"
#include "renderarea.h"

using lomir::DPWorker;
using lomir::MainWindow;
using lomir::Polyline;

namespace {

// Order matters: a position here is the index the tests set on "polyTypeComboBox". Indices 1 and 2
// hold doubles and bring statistics with the result; the tests use 0 and 3 as the types that come
// without them.
const QStringList kTypes = {"float []", "QVector <double>", "std::vector <double>", "std::list <long long>"};
// A position is at once the combo box index and the page index in both stacked widgets, so
// inserting a name in the middle shifts the numbers used throughout the tests. The ninth name is
// absent at the start and appears after a language change.
const QStringList kAlgorithms = {
    "Nth point",       "Radial distance",           "Perpendicular distance",     "Reumann-Witkam", "Opheim", "Lang",
    "Douglas-Peucker", "Douglas-Peucker (variant)", "Douglas-Peucker (reference)"};

// Copies the texts out in index order, so one QCOMPARE covers number, order and wording of the
// entries together.
QStringList Items(const QComboBox* comboBox) {
    QStringList items;
    for (int i = 0; i < comboBox->count(); ++i) items << comboBox->itemText(i);
    return items;
}

// what the worker reported at the end of the last simplification
struct Result {
    // Counts results from both signal overloads and is not reset between runs: a second
    // simplification in the same window brings it to 2. A value of 1 after one run also shows that
    // the worker did not send both signals.
    int arrived = 0;
    bool withStatistics = false;
    // A copy of the flat coordinate list, x and y in turn, so the number of points is half its
    // size.
    Polyline polyline;
    // Written by the overload with statistics alone. After a result without them these still hold
    // the figures of the earlier run, so look at withStatistics first.
    double max = 0, sum = 0, mean = 0, std = 0;
};

// the window with handles on its widgets, its worker and everything its status bar showed
class Window {
public:
    // The listeners are connected once the main window exists, so messages shown during its
    // construction are not in the log. The lambdas capture this, which ties them to this object's
    // address: a Window has to stay where it was built.
    Window() {
        worker = window.findChild<DPWorker*>();
        // Looked up by name as a plain QFrame and then cast, which leaves null if the frame is of
        // another class. initialState() checks both this pointer and the worker.
        renderArea = dynamic_cast<lomir::RenderArea*>(window.findChild<QFrame*>("renderArea"));
        // Qt emits messageChanged with an empty text when a message is removed, and such an entry
        // would be logged too. The tests that count messages therefore also notice a message being
        // cleared.
        QObject::connect(Get<QStatusBar>("statusBar"), &QStatusBar::messageChanged,
                         [this](const QString& message) { messages << message; });
        // The signal has two overloads, so qOverload must spell out the argument list to pick one.
        // This is the short one, whose arrival means that no positional errors were calculated.
        QObject::connect(worker, qOverload<int, QVector<qreal>&>(&DPWorker::SignalSimplifiedPolyline),
                         [this](int, QVector<qreal>& polyline) {
                             ++result.arrived;
                             result.withStatistics = false;
                             result.polyline = polyline;
                         });
        // The four doubles arrive in the order max, sum, mean, std. They share a type, so the
        // compiler would accept them swapped; simplification() compares the labels with what is
        // stored here.
        QObject::connect(
            worker,
            qOverload<int, QVector<qreal>&, double, double, double, double>(&DPWorker::SignalSimplifiedPolyline),
            [this](int, QVector<qreal>& polyline, double max, double sum, double mean, double std) {
                ++result.arrived;
                result.withStatistics = true;
                result.polyline = polyline;
                result.max = max;
                result.sum = sum;
                result.mean = mean;
                result.std = std;
            });
    }

    template <class T>
    T* Get(const char* name) {
        // The search matches class and object name together, so a widget of the right name but
        // another class counts as missing. qFatal then ends the whole test program, which is why
        // callers use the result without a null check.
        T* widget = window.findChild<T*>(QString::fromLatin1(name));
        if (!widget) qFatal("no widget %s", name);
        return widget;
    }

    QString Message() { return Get<QStatusBar>("statusBar")->currentMessage(); }
    QString Text(const char* label) { return Get<QLabel>(label)->text(); }
    bool Enabled(const char* widget) { return Get<QWidget>(widget)->isEnabled(); }

    // Sends real press and release events, so a disabled button does not react. The job runs
    // inside the click: when this returns, messages, result and labels are already final and can
    // be checked without waiting.
    void Click(const char* button) { QTest::mouseClick(Get<QPushButton>(button), Qt::LeftButton); }
    // Clears the old text first, as the fields start with "0" and typing would otherwise add to
    // it. The text goes in as key events, so it passes through whatever input checks the field
    // has, unlike a setText().
    void Type(const char* lineEdit, const QString& text) {
        QLineEdit* edit = Get<QLineEdit>(lineEdit);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    void Generate(int count) {
        // A spin box clamps setValue() to its range, so a count below 2 or above 10000000 would
        // silently generate a different number of points.
        Get<QSpinBox>("polyPointCountSpinBox")->setValue(count);
        Click("generatePushButton");
    }
    void ChangeLanguage() {
        // sendEvent() delivers at once and does not take ownership, so the event can live on the
        // stack and the new texts are in place on return. postEvent() would need a heap object and
        // a running event loop.
        QEvent languageChange(QEvent::LanguageChange);
        QApplication::sendEvent(&window, &languageChange);
    }
    // A reference to the worker's own data, not a snapshot: after another Generate() it shows the
    // new polyline. It holds two values per point, so 1000 points give a size of 2000.
    const Polyline& Generated() const { return worker->GeneratedPolyline(); }

    // Declared first, so it exists before the members that depend on it. The worker and renderArea
    // pointers refer to its children and own nothing.
    MainWindow window;
    DPWorker* worker = nullptr;
    lomir::RenderArea* renderArea = nullptr;
    QStringList messages;
    Result result;
};

// the share of kept points as the window shows it
QString Percentage(int remaining, int generated) {
    // The 100.0f comes first so that the division is not an integer one: 3 of 7 gives 300 / 7 =
    // 42.857..., where 3 / 7 in integers would be 0. The six digits printed hide the limited
    // precision of float.
    const double percentage = 100.0f * remaining / generated;
    return QString::number(percentage, 'g', 6);
}

using Expected = std::function<Polyline(const std::vector<double>&)>;

// Turns a generic lambda around a library routine into one plain function type, so routines with
// different parameters fit in the same table column. The back inserter grows the output, so its
// size need not be known beforehand.
template <class Routine>
Expected Library(Routine routine) {
    // The routine is captured by value because the table rows are used after the _data function
    // that built them has returned.
    return [routine](const std::vector<double>& in) {
        Polyline out;
        routine(in.begin(), in.end(), std::back_inserter(out));
        return out;
    };
}

// a parameter page of the form, filled in as a user would
using Fill = std::function<void(Window&)>;

}  // namespace

// QTest keeps table cells by their meta type, so addColumn() and QFETCH need both function types
// declared. The macro specializes a Qt template and therefore has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Expected)
Q_DECLARE_METATYPE(Fill)

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // QTest runs these slots in the order of declaration and calls a slot ending in _data to fill
    // the table for the test of the same name. The tests build their own Window, so none depends
    // on what an earlier one left behind.
    void initialState();
    void tabOrder();
    void generation();
    void generationKeepsTheFigures();
    void simplification_data();
    void simplification();
    void resultWithoutStatistics_data();
    void resultWithoutStatistics();
    void percentage_data();
    void percentage();
    void busyWhileWorking();
    void phaseMessagesArePainted();
    void toggleRule();
    void drawingFollowsTheChecks();
    void pageSwitching();
    void languageChange();
    void referenceAlgorithm();
};

void MainWindowTest::initialState() {
    Window w;
    QCOMPARE(w.window.windowTitle(), QString("lomir v7 - generic n-dimensional polyline simplification"));
    QCOMPARE(w.window.size(), QSize(800, 600));
    QCOMPARE(w.window.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(w.worker);
    QVERIFY(w.renderArea);
    QVERIFY(w.Generated().isEmpty());

    QComboBox* algorithms = w.Get<QComboBox>("algorithmComboBox");
    // Eight of the nine names: the reference algorithm is not offered until a language change
    // fills the list again.
    QCOMPARE(Items(algorithms), kAlgorithms.mid(0, 8));
    QCOMPARE(algorithms->currentIndex(), 0);
    QCOMPARE(w.Get<QStackedWidget>("editStackedWidget")->currentIndex(), 0);
    QCOMPARE(w.Get<QStackedWidget>("labelStackedWidget")->currentIndex(), 0);
    QComboBox* types = w.Get<QComboBox>("polyTypeComboBox");
    QCOMPARE(Items(types), kTypes);
    // Index 2 is "std::vector <double>". simplification() relies on this start value, as it
    // expects that name in the messages without choosing a type.
    QCOMPARE(types->currentIndex(), 2);
    QVERIFY(types->isEnabled());

    QVERIFY(w.Enabled("generatePushButton"));
    // Toggle is usable although nothing has been generated yet: it depends on one of the two
    // polyline boxes being checked. Simplify, in contrast, waits for a polyline.
    QVERIFY(w.Enabled("togglePushButton"));
    QVERIFY(!w.Enabled("simplifyPushButton"));
    QVERIFY(w.Get<QCheckBox>("generatedPolylineCheckBox")->isChecked());
    QVERIFY(!w.Get<QCheckBox>("simplifiedPolylineCheckBox")->isChecked());
    QVERIFY(w.Get<QCheckBox>("keepAspectRatioCheckBox")->isChecked());
    for (const char* label : {"maxValueLabel", "sumValueLabel", "meanValueLabel", "stdValueLabel"})
        QCOMPARE(w.Text(label), QString("-"));
    QCOMPARE(w.Message(), QString());
    QCOMPARE(w.Get<QGroupBox>("positionalErrorGroupBox")->toolTip(),
             QString("Positional errors are only calculated for doubles!"));

    QSpinBox* count = w.Get<QSpinBox>("polyPointCountSpinBox");
    // The range matters to the tests as well, since Generate() goes through this spin box;
    // percentage_data() uses the lower limit of 2.
    QCOMPARE(count->minimum(), 2);
    QCOMPARE(count->maximum(), 10000000);
    QCOMPARE(count->singleStep(), 10000);
    QCOMPARE(count->value(), 100000);
    QCOMPARE(w.Get<QSpinBox>("dpvSpinBox")->singleStep(), 10);
    QCOMPARE(w.Get<QSpinBox>("pdSpinBox")->maximum(), 1000000);
    QCOMPARE(w.Get<QSpinBox>("pdSpinBox")->value(), 1);
    QCOMPARE(w.Get<QSpinBox>("lookAheadLaSpinBox")->value(), 1);
    // The eight text fields start at "0", the same value that a language change puts back.
    for (const char* edit : {"rdLineEdit", "pdLineEdit", "rwLineEdit", "minOpLineEdit", "maxOpLineEdit", "laLineEdit",
                             "dpLineEdit", "dprLineEdit"})
        QCOMPARE(w.Get<QLineEdit>(edit)->text(), QString("0"));

    // the credits open their links outside the program
    QLabel* credits = w.Get<QLabel>("label");
    // With this set QLabel hands a clicked link to the desktop instead of emitting linkActivated.
    // The interaction flags below are needed too, or the links could not be reached by mouse or
    // keyboard.
    QVERIFY(credits->openExternalLinks());
    QVERIFY(credits->textInteractionFlags().testFlag(Qt::LinksAccessibleByMouse));
    QVERIFY(credits->textInteractionFlags().testFlag(Qt::LinksAccessibleByKeyboard));
    // The searched text stops after "http", so links starting with "https" are counted as well.
    QCOMPARE(credits->text().count("<a href=\"http"), 4);
}

// Tab walks the chain of the form; widgets on hidden pages are passed over
void MainWindowTest::tabOrder() {
    Window w;
    w.window.show();
    QApplication::setActiveWindow(&w.window);
    // Qt gives keyboard focus to widgets in the active window, so without this wait focusWidget()
    // could still be null below.
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.Generate(1000);  // enables Simplify
    // Page 2 has both a text field and a spin box, so the chain also covers the step between two
    // editors on one page.
    w.Get<QComboBox>("algorithmComboBox")->setCurrentIndex(2);

    const QStringList chain = {"polyPointCountSpinBox",
                               "polyTypeComboBox",
                               "generatePushButton",
                               "algorithmComboBox",
                               "pdLineEdit",
                               "pdSpinBox",
                               "simplifyPushButton",
                               "generatedPolylineCheckBox",
                               "simplifiedPolylineCheckBox"};
    // The walk needs a known start. The name is recorded before Tab is pressed, so this widget is
    // the first entry, and the last Tab leaves the chain without being checked.
    w.Get<QWidget>("polyPointCountSpinBox")->setFocus(Qt::TabFocusReason);
    QStringList visited;
    for (int i = 0; i < chain.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        // Ends the test here if the focus was lost, before a key is sent to a null widget.
        QVERIFY(focus);
        // a spin box's editor is focused on its behalf
        while (focus && focus->objectName().isEmpty()) focus = focus->parentWidget();
        visited << (focus ? focus->objectName() : QString());
        // The key goes to the widget that really has the focus, not to the named parent found
        // above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, chain);
}

void MainWindowTest::generation() {
    Window w;
    w.Generate(1000);
    QCOMPARE(w.Generated().size(), 2000);
    // value(0) yields an empty string if nothing was logged, so the comparison fails cleanly where
    // an index would be out of range.
    QCOMPARE(w.messages.value(0), QString("Generating polyline..."));
    QCOMPARE(w.messages.size(), 2);
    // The duration differs from run to run, so only the form of the message is checked.
    QVERIFY2(QRegularExpression("^Generation took \\d+ ms$").match(w.Message()).hasMatch(), qPrintable(w.Message()));
    // One path element per point: a move to the first and 999 lines to the others.
    QCOMPARE(w.renderArea->GeneratedPath().elementCount(), 1000);
    QVERIFY(w.Enabled("simplifyPushButton"));
    QVERIFY(w.Enabled("generatePushButton"));
    QVERIFY(w.Enabled("simplGroupBox"));
    QVERIFY(!QApplication::overrideCursor());
}

// a new generation drops the simplified drawing but leaves the figures of the last result
void MainWindowTest::generationKeepsTheFigures() {
    Window w;
    w.Generate(1000);
    w.Get<QComboBox>("algorithmComboBox")->setCurrentIndex(6);
    w.Type("dpLineEdit", "2");
    w.Click("simplifyPushButton");
    QVERIFY(w.result.withStatistics);
    const QString max = w.Text("maxValueLabel");
    // Without this the comparison at the end could pass with "-" on both sides. The element count
    // below serves the same end: there must be a drawing that can disappear.
    QVERIFY(max != "-");
    QVERIFY(w.renderArea->SimplifiedPath().elementCount() > 0);

    // A count other than 1000 shows that the generated path was replaced and not left over.
    w.Generate(500);
    QCOMPARE(w.renderArea->SimplifiedPath().elementCount(), 0);
    QCOMPARE(w.renderArea->GeneratedPath().elementCount(), 500);
    QCOMPARE(w.Text("maxValueLabel"), max);
}

// every algorithm from its page, on "std::vector <double>": the worker gets the page's
// parameters in the right order (its result equals the routine's on the same data), the
// status bar shows each phase and the result, and the four figures land in their labels
void MainWindowTest::simplification_data() {
    // A row holds the combo box index, a function that fills in the page and the library call
    // expected to give the same points. The parameters stand twice in a row, in the page and in
    // the call, and have to be changed together.
    QTest::addColumn<int>("algorithm");
    QTest::addColumn<Fill>("fill");
    QTest::addColumn<Expected>("expected");

    // The value differs from the text fields' "0" and the spin boxes' usual 1, so a parameter that
    // never leaves the page would show as a different result.
    QTest::newRow("Nth point") << 0 << Fill([](Window& w) {
        w.Get<QSpinBox>("npSpinBox")->setValue(7);
    }) << Library([](auto f, auto l, auto r) { return lomir::SimplifyNthPoint<2>(f, l, 7u, r); });
    QTest::newRow("Radial distance") << 1 << Fill([](Window& w) {
        w.Type("rdLineEdit", "4.5");
    }) << Library([](auto f, auto l, auto r) { return lomir::SimplifyRadialDistance<2>(f, l, 4.5, r); });
    // The distance comes from the text field and the repeat count from the spin box. Both are set,
    // so a page that passes on just one of them fails.
    QTest::newRow("Perpendicular distance") << 2 << Fill([](Window& w) {
        w.Type("pdLineEdit", "0.75");
        w.Get<QSpinBox>("pdSpinBox")->setValue(3);
    }) << Library([](auto f, auto l, auto r) { return lomir::SimplifyPerpendicularDistance<2>(f, l, 0.75, 3, r); });
    QTest::newRow("Reumann-Witkam") << 3 << Fill([](Window& w) {
        w.Type("rwLineEdit", "1.5");
    }) << Library([](auto f, auto l, auto r) { return lomir::SimplifyReumannWitkam<2>(f, l, 1.5, r); });
    // the two distances differ enough that swapping them changes the result
    QTest::newRow("Opheim") << 4 << Fill([](Window& w) {
        w.Type("minOpLineEdit", "1");
        w.Type("maxOpLineEdit", "30");
    }) << Library([](auto f, auto l, auto r) { return lomir::SimplifyOpheim<2>(f, l, 1.0, 30.0, r); });
    // Distance 1 and look-ahead 12 go to the routine in that order; the start values of the page
    // are 0 and 1.
    QTest::newRow("Lang") << 5 << Fill([](Window& w) {
        w.Type("laLineEdit", "1");
        w.Get<QSpinBox>("lookAheadLaSpinBox")->setValue(12);
    }) << Library([](auto f, auto l, auto r) { return lomir::SimplifyLang<2>(f, l, 1.0, 12, r); });
    QTest::newRow("Douglas-Peucker") << 6 << Fill([](Window& w) {
        w.Type("dpLineEdit", "2");
    }) << Library([](auto f, auto l, auto r) { return lomir::SimplifyDouglasPeucker<2>(f, l, 2.0, r); });
    QTest::newRow("Douglas-Peucker (variant)")
        << 7 << Fill([](Window& w) { w.Get<QSpinBox>("dpvSpinBox")->setValue(40); })
        << Library([](auto f, auto l, auto r) { return lomir::SimplifyDouglasPeuckerVariant<2>(f, l, 40u, r); });
}

void MainWindowTest::simplification() {
    QFETCH(int, algorithm);
    QFETCH(Fill, fill);
    QFETCH(Expected, expected);

    Window w;
    // Both boxes are checked from here on, which is why Toggle is expected to be disabled at the
    // end.
    w.Get<QCheckBox>("simplifiedPolylineCheckBox")->setChecked(true);
    w.Generate(1000);
    w.Get<QComboBox>("algorithmComboBox")->setCurrentIndex(algorithm);
    fill(w);
    // Drops the two messages of the generation, so that the indices below begin with the
    // simplification.
    w.messages.clear();
    w.Click("simplifyPushButton");

    // The routine runs on a separate copy of the worker's input, so the expected result is
    // computed independently of the window. The curve need not be known in advance.
    const std::vector<double> generated(w.Generated().begin(), w.Generated().end());
    const Polyline want = expected(generated);
    QCOMPARE(w.result.arrived, 1);
    QCOMPARE(w.result.polyline, want);
    // The sizes are coordinates: below 2000 means at least something was dropped, and 4 means two
    // points are left. If a row kept the whole polyline, a wrong parameter could go unnoticed.
    QVERIFY2(want.size() < 2000 && want.size() >= 4, "parameters that thin the polyline");

    // For the variant row with 40 points the result has 80 coordinates, so remaining is 40 and the
    // message must say "40 (4%)".
    const int remaining = static_cast<int>(want.size() / 2);
    QCOMPARE(w.messages.size(), 4);
    QCOMPARE(w.messages[0], QString("Converting polyline to 'std::vector <double>'..."));
    QCOMPARE(w.messages[1], QString("Simplifying polyline..."));
    QCOMPARE(w.messages[2], QString("Deleting converted polyline..."));
    // The time is matched but not compared. The share is captured as whatever stands before the
    // percent sign, so an exponent form from the 'g' format would match too.
    const QRegularExpressionMatch match =
        QRegularExpression("^Simplification took (\\d+) ms; (\\d+) \\(([^%]+)%\\) points remaining$")
            .match(w.messages[3]);
    QVERIFY2(match.hasMatch(), qPrintable(w.messages[3]));
    QCOMPARE(match.captured(2).toInt(), remaining);
    QCOMPARE(match.captured(3), Percentage(remaining, 1000));

    QVERIFY(w.result.withStatistics);
    // The labels are held against the figures the worker sent, in the same six-digit format. This
    // checks the way into the labels, not the calculation of the statistics.
    QCOMPARE(w.Text("maxValueLabel"), QString::number(w.result.max, 'g', 6));
    QCOMPARE(w.Text("sumValueLabel"), QString::number(w.result.sum, 'g', 6));
    QCOMPARE(w.Text("meanValueLabel"), QString::number(w.result.mean, 'g', 6));
    QCOMPARE(w.Text("stdValueLabel"), QString::number(w.result.std, 'g', 6));
    // four different figures, so a label mix-up shows
    QVERIFY(w.result.max != w.result.sum && w.result.sum != w.result.mean && w.result.mean != w.result.std);

    QCOMPARE(w.renderArea->SimplifiedPath().elementCount(), remaining);
    QVERIFY(w.Enabled("generatePushButton"));
    QVERIFY(w.Enabled("simplifyPushButton"));
    QVERIFY(!w.Enabled("togglePushButton"));  // both polylines shown
    QVERIFY(!QApplication::overrideCursor());
}

// results in rounded or truncated coordinates come without statistics: the figures read "-"
void MainWindowTest::resultWithoutStatistics_data() {
    // The type is an index into kTypes. The phases name that type, so the messages also prove that
    // the choice in the combo box took effect.
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("phases");
    QTest::newRow("float []") << 0
                              << QStringList{"Converting polyline to 'float []'...", "Simplifying polyline...",
                                             "Deleting converted polyline..."};
    QTest::newRow("std::list <long long>") << 3
                                           << QStringList{"Converting polyline to 'std::list <long long>'...",
                                                          "Simplifying polyline...", "Deleting converted polyline..."};
}

void MainWindowTest::resultWithoutStatistics() {
    QFETCH(int, type);
    QFETCH(QStringList, phases);
    Window w;
    w.Generate(1000);
    w.Get<QComboBox>("algorithmComboBox")->setCurrentIndex(6);
    w.Type("dpLineEdit", "3");
    w.Click("simplifyPushButton");  // on std::vector: figures shown
    // The labels must hold figures first; otherwise the "-" expected later could simply be left
    // from the start.
    QVERIFY(w.Text("meanValueLabel") != "-");

    w.Get<QComboBox>("polyTypeComboBox")->setCurrentIndex(type);
    w.messages.clear();
    w.Click("simplifyPushButton");
    // The counter runs on from the first simplification, so 2 means one further result.
    QCOMPARE(w.result.arrived, 2);
    QVERIFY(!w.result.withStatistics);
    for (const char* label : {"maxValueLabel", "sumValueLabel", "meanValueLabel", "stdValueLabel"})
        QCOMPARE(w.Text(label), QString("-"));
    // The fourth message carries a duration and is checked below by its ending alone.
    QCOMPARE(w.messages.mid(0, 3), phases);
    const int remaining = static_cast<int>(w.result.polyline.size() / 2);
    QVERIFY(
        w.Message().endsWith(QString("; %1 (%2%) points remaining").arg(remaining).arg(Percentage(remaining, 1000))));
    QCOMPARE(w.renderArea->SimplifiedPath().elementCount(), remaining);
}

// the share from integer point counts, shown with six significant digits
void MainWindowTest::percentage_data() {
    QTest::addColumn<int>("generated");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QString>("text");
    // 300 / 7 = 42.85714..., cut to six significant digits. The 'g' format also drops trailing
    // zeros, hence "2.5" and "100" in the next rows.
    QTest::newRow("3 of 7") << 7 << 3 << "3 (42.8571%) points remaining";
    QTest::newRow("2500 of 100000") << 100000 << 2500 << "2500 (2.5%) points remaining";
    QTest::newRow("all of 2") << 2 << 2 << "2 (100%) points remaining";
    // 1000 / 30000 = 0.033333...: leading zeros are not significant digits, so seven decimals
    // appear.
    QTest::newRow("10 of 30000") << 30000 << 10 << "10 (0.0333333%) points remaining";
}

void MainWindowTest::percentage() {
    QFETCH(int, generated);
    QFETCH(int, kept);
    QFETCH(QString, text);
    Window w;
    w.Generate(generated);
    // The variant takes a point count in place of a distance, so the number of kept points can be
    // chosen exactly and the share is known beforehand.
    w.Get<QComboBox>("algorithmComboBox")->setCurrentIndex(7);
    w.Get<QSpinBox>("dpvSpinBox")->setValue(kept);
    w.Click("simplifyPushButton");
    // The start and the end are compared separately to leave out the milliseconds between them.
    QVERIFY2(w.Message().startsWith("Simplification took ") && w.Message().endsWith(" ms; " + text),
             qPrintable(w.Message()));
}

// while a job runs: wait cursor, the three buttons disabled; afterwards all restored
void MainWindowTest::busyWhileWorking() {
    Window w;
    struct State {
        QString message;
        bool cursor, generate, simplify, toggle;
    };
    QVector<State> states;
    // A direct connection runs inside the call that changes the message, so the snapshot shows the
    // window in the middle of the job. Looking after the click would be too late, as everything is
    // restored by then.
    QObject::connect(w.Get<QStatusBar>("statusBar"), &QStatusBar::messageChanged, [&](const QString& message) {
        const QCursor* cursor = QApplication::overrideCursor();
        // overrideCursor() is null when no cursor is set, so the pointer is tested before its
        // shape is read.
        states.append({message, cursor && cursor->shape() == Qt::WaitCursor, w.Enabled("generatePushButton"),
                       w.Enabled("simplifyPushButton"), w.Enabled("togglePushButton")});
    });
    auto idle = [&]() {
        return !QApplication::overrideCursor() && w.Enabled("generatePushButton") && w.Enabled("simplifyPushButton") &&
               w.Enabled("togglePushButton");  // one polyline shown
    };
    w.Generate(1000);
    QVERIFY(idle());
    w.Click("simplifyPushButton");
    QVERIFY(idle());

    // Two messages from the generation and four from the simplification. The count also keeps the
    // loop below from passing on an empty list.
    QCOMPARE(states.size(), 6);
    for (const State& s : states) {
        // the result message comes while the job is still closing; only the phases are checked
        if (!s.message.endsWith("...")) continue;
        QVERIFY2(s.cursor && !s.generate && !s.simplify && !s.toggle, qPrintable(s.message));
    }
}

// the work runs on the user-interface thread, so each phase message must be painted before it
void MainWindowTest::phaseMessagesArePainted() {
    Window w;
    // A hidden widget receives no paint events, so the log would stay empty without this.
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));

    class PaintLog : public QObject {
    public:
        // Watches the bar from outside. The log is declared after the window and so is destroyed
        // before it; Qt then drops the filter by itself.
        explicit PaintLog(QStatusBar* bar) : bar(bar) { bar->installEventFilter(this); }
        bool eventFilter(QObject*, QEvent* e) override {
            // Records the text current at the moment of painting. Pending updates are merged, so
            // if the window left painting until after the job, the phase messages would be gone
            // before any of them was drawn.
            if (e->type() == QEvent::Paint) painted << bar->currentMessage();
            // False passes the event on, so the bar still paints itself.
            return false;
        }
        QStatusBar* bar;
        QStringList painted;
    } log(w.Get<QStatusBar>("statusBar"));

    w.Generate(1000);
    w.Get<QComboBox>("algorithmComboBox")->setCurrentIndex(6);
    w.Click("simplifyPushButton");
    for (const char* phase : {"Generating polyline...", "Converting polyline to 'std::vector <double>'...",
                              "Simplifying polyline...", "Deleting converted polyline..."})
        QVERIFY2(log.painted.contains(phase), qPrintable(log.painted.join(" | ")));
}

// Toggle is enabled exactly while one polyline check box is checked, and swaps the two
void MainWindowTest::toggleRule() {
    Window w;
    QCheckBox* generated = w.Get<QCheckBox>("generatedPolylineCheckBox");
    QCheckBox* simplified = w.Get<QCheckBox>("simplifiedPolylineCheckBox");

    QVERIFY(w.Enabled("togglePushButton"));
    // The start state has the generated box checked alone, so the click has to move the check to
    // the other box.
    w.Click("togglePushButton");
    QVERIFY(!generated->isChecked());
    QVERIFY(simplified->isChecked());
    QVERIFY(w.Enabled("togglePushButton"));

    QTest::mouseClick(generated, Qt::LeftButton);  // both checked
    QVERIFY(generated->isChecked());
    QVERIFY(!w.Enabled("togglePushButton"));
    // A finished job enables its buttons again, but Toggle must follow the two boxes and stay
    // disabled here.
    w.Generate(1000);  // the end of a job keeps the rule
    QVERIFY(!w.Enabled("togglePushButton"));

    // After this line one box is checked, after the next none, so Toggle is enabled for a moment
    // and then disabled again. The rule holds for changes made by code as well as for clicks.
    generated->setChecked(false);
    simplified->setChecked(false);  // both unchecked
    QVERIFY(!w.Enabled("togglePushButton"));
    // The same check at the end of the other kind of job, this time with neither box checked.
    w.Click("simplifyPushButton");
    QVERIFY(!w.Enabled("togglePushButton"));

    simplified->setChecked(true);
    QVERIFY(w.Enabled("togglePushButton"));
    w.Click("togglePushButton");
    QVERIFY(generated->isChecked());
    QVERIFY(!simplified->isChecked());
}

// the Graphics check boxes reach the render area: what it paints follows them
void MainWindowTest::drawingFollowsTheChecks() {
    Window w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.Generate(1000);
    w.Get<QComboBox>("algorithmComboBox")->setCurrentIndex(6);
    // A larger distance than the 2 or 3 used elsewhere lets the simplified line stray further from
    // the curve, so both colours can be seen when the two are drawn together.
    w.Type("dpLineEdit", "20");
    w.Click("simplifyPushButton");

    auto colours = [&]() {
        // grab() renders the widget at the time of the call, so no paint event has to be awaited
        // after a box changes.
        const QImage image = w.renderArea->grab().toImage();
        QSet<QRgb> seen;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
        // First the generated polyline in dark blue, then the simplified one in dark red. The
        // match is exact, so blended edge pixels do not count.
        return QPair<bool, bool>(seen.contains(QColor(Qt::darkBlue).rgb()), seen.contains(QColor(Qt::darkRed).rgb()));
    };
    // The simplified polyline already exists here but its box is unchecked, so it must not be
    // painted.
    QCOMPARE(colours(), qMakePair(true, false));
    w.Click("togglePushButton");
    QCOMPARE(colours(), qMakePair(false, true));
    w.Get<QCheckBox>("generatedPolylineCheckBox")->setChecked(true);
    QCOMPARE(colours(), qMakePair(true, true));

    // without the aspect ratio the drawing fills the widget, with it the curve (twice as wide
    // as high) leaves bands above and below
    auto rows = [&]() {
        const QImage image = w.renderArea->grab().toImage();
        // Start values outside the image: if no pixel matches, top stays at the height and bottom
        // at -1, and the check for a filled widget fails.
        int top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == QColor(Qt::darkBlue).rgb() || image.pixel(x, y) == QColor(Qt::darkRed).rgb()) {
                    top = qMin(top, y);
                    bottom = qMax(bottom, y);
                }
        return qMakePair(top, bottom);
    };
    const int height = w.renderArea->height();
    const int width = w.renderArea->width();
    // The box starts checked, so this click turns the aspect ratio off and the second one turns it
    // on again.
    QTest::mouseClick(w.Get<QCheckBox>("keepAspectRatioCheckBox"), Qt::LeftButton);
    // the curve's top and bottom land on the first and last row, up to rounding
    const auto filled = rows();
    // One row of rounding is allowed on either side: with a height of 400 the top must be row 0 or
    // 1 and the bottom row 398 or 399.
    QVERIFY2(filled.first <= 1 && filled.second >= height - 2,
             qPrintable(QString("%1 %2").arg(filled.first).arg(filled.second)));
    QTest::mouseClick(w.Get<QCheckBox>("keepAspectRatioCheckBox"), Qt::LeftButton);
    // Bands above and below appear only if the width is the limit. At 500 by 400, 499 < 798 holds
    // and a curve twice as wide as high fills about 250 rows. In a wider widget the height is the
    // limit, so the check is left out.
    if (width - 1 < 2 * (height - 1)) {
        const auto kept = rows();
        QVERIFY(kept.first > 0 && kept.second < height - 1);
    }
}

void MainWindowTest::pageSwitching() {
    Window w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QComboBox* algorithms = w.Get<QComboBox>("algorithmComboBox");
    // The outer index is the algorithm, the inner one the row on its page. The editors below use
    // the same layout, since the loop pairs labels[i][row] with editors[i][row].
    const QVector<QStringList> labels = {{"npLabel"},
                                         {"rdLabel"},
                                         {"pdLabel", "repeatLabel"},
                                         {"rwLabel"},
                                         {"minOpLabel", "maxOpLabel"},
                                         {"laLabel", "lookAheadLaLabel"},
                                         {"dpLabel"},
                                         {"dpvLabel"}};
    const QVector<QStringList> editors = {{"npSpinBox"},
                                          {"rdLineEdit"},
                                          {"pdLineEdit", "pdSpinBox"},
                                          {"rwLineEdit"},
                                          {"minOpLineEdit", "maxOpLineEdit"},
                                          {"laLineEdit", "lookAheadLaSpinBox"},
                                          {"dpLineEdit"},
                                          {"dpvSpinBox"}};
    // Runs backwards because index 0 is already selected: starting there would change nothing,
    // while starting at 7 makes every step, including the one to 0, a real switch.
    for (int i = algorithms->count() - 1; i >= 0; --i) {
        algorithms->setCurrentIndex(i);
        QCOMPARE(w.Get<QStackedWidget>("editStackedWidget")->currentIndex(), i);
        QCOMPARE(w.Get<QStackedWidget>("labelStackedWidget")->currentIndex(), i);
        // isVisible() is true only if the parents are visible too, so this proves that the page is
        // on top and not merely that the widget exists.
        for (const QString& name : labels[i]) QVERIFY2(w.Get<QWidget>(qPrintable(name))->isVisible(), qPrintable(name));
        for (const QString& name : editors[i])
            QVERIFY2(w.Get<QWidget>(qPrintable(name))->isVisible(), qPrintable(name));
        // each label stands beside its editor
        for (int row = 0; row < labels[i].size(); ++row) {
            QWidget* label = w.Get<QWidget>(qPrintable(labels[i][row]));
            QWidget* editor = w.Get<QWidget>(qPrintable(editors[i][row]));
            // Labels and editors sit in two different stacked widgets, so their positions can be
            // compared only after mapping to the window.
            const int labelY = label->mapTo(&w.window, label->rect().center()).y();
            const int editorY = editor->mapTo(&w.window, editor->rect().center()).y();
            QVERIFY2(label->mapTo(&w.window, QPoint()).x() < editor->mapTo(&w.window, QPoint()).x(),
                     qPrintable(labels[i][row]));
            // The centres may differ by less than the height of one editor, which is enough to
            // tell neighbouring rows apart without fixing the exact layout.
            QVERIFY2(qAbs(labelY - editorY) < editor->height(), qPrintable(labels[i][row]));
        }
        QVERIFY(w.Get<QComboBox>("polyTypeComboBox")->isEnabled());
    }
    algorithms->setCurrentIndex(4);
    QCOMPARE(w.Text("minOpLabel"), QString("Minimum distance"));
    QCOMPARE(w.Text("maxOpLabel"), QString("Maximum distance"));
    algorithms->setCurrentIndex(7);
    QCOMPARE(w.Text("dpvLabel"), QString("Point count"));
}

// a language change sets every text again: nine algorithms, both lists at index 0, the
// parameter texts at "0" and the figures at "-"
void MainWindowTest::languageChange() {
    Window w;
    w.Generate(1000);
    QComboBox* algorithms = w.Get<QComboBox>("algorithmComboBox");
    QComboBox* types = w.Get<QComboBox>("polyTypeComboBox");
    // The choices, two text fields and the figures are first moved away from their start values,
    // so that the resets below can be seen.
    algorithms->setCurrentIndex(6);
    w.Type("dpLineEdit", "2");
    w.Type("rdLineEdit", "7");
    // "QVector <double>", a type that brings statistics, so the labels hold figures before the
    // change.
    types->setCurrentIndex(1);
    w.Click("simplifyPushButton");
    QVERIFY(w.Text("stdValueLabel") != "-");

    // The second round shows that the lists are replaced and not extended: appended names would
    // give more than nine algorithms.
    for (int round = 0; round < 2; ++round) {
        w.ChangeLanguage();
        QCOMPARE(Items(algorithms), kAlgorithms);
        QCOMPARE(Items(types), kTypes);
        QCOMPARE(algorithms->currentIndex(), 0);
        QCOMPARE(types->currentIndex(), 0);
        QCOMPARE(w.Get<QStackedWidget>("editStackedWidget")->currentIndex(), 0);
        QCOMPARE(w.Get<QStackedWidget>("labelStackedWidget")->currentIndex(), 0);
        QCOMPARE(w.Get<QLineEdit>("dpLineEdit")->text(), QString("0"));
        QCOMPARE(w.Get<QLineEdit>("rdLineEdit")->text(), QString("0"));
        for (const char* label : {"maxValueLabel", "sumValueLabel", "meanValueLabel", "stdValueLabel"})
            QCOMPARE(w.Text(label), QString("-"));
        QCOMPARE(w.window.windowTitle(), QString("lomir v7 - generic n-dimensional polyline simplification"));
        QCOMPARE(w.Get<QPushButton>("simplifyPushButton")->text(), QString("Simplify"));
        // The texts are reset but the generated polyline is kept, so it can still be simplified.
        QVERIFY(w.Enabled("simplifyPushButton"));
    }
}

// the reference algorithm, offered again after a language change, always works on floats
void MainWindowTest::referenceAlgorithm() {
    Window w;
    w.Generate(1000);
    // Needed to get the ninth entry; index 8 does not exist in the list before this.
    w.ChangeLanguage();
    QComboBox* algorithms = w.Get<QComboBox>("algorithmComboBox");
    QComboBox* types = w.Get<QComboBox>("polyTypeComboBox");
    // Index 3 is chosen so that the 0 expected after selecting the reference algorithm is a
    // visible change.
    types->setCurrentIndex(3);

    algorithms->setCurrentIndex(8);
    QCOMPARE(w.Get<QStackedWidget>("editStackedWidget")->currentIndex(), 8);
    QCOMPARE(w.Get<QStackedWidget>("labelStackedWidget")->currentIndex(), 8);
    QCOMPARE(types->currentIndex(), 0);
    QVERIFY(!types->isEnabled());

    w.Type("dprLineEdit", "2");
    w.messages.clear();
    w.Click("simplifyPushButton");
    QCOMPARE(w.result.arrived, 1);
    QCOMPARE(w.messages.size(), 3);  // nothing to delete after this run
    QCOMPARE(w.messages[0], QString("Converting polyline to 'float []'..."));
    QCOMPARE(w.messages[1], QString("Simplifying polyline..."));
    const int remaining = static_cast<int>(w.result.polyline.size() / 2);
    // At least the two end points are left, and fewer than the 1000 generated.
    QVERIFY(remaining >= 2 && remaining < 1000);
    QVERIFY2(
        w.messages[2].endsWith(QString("; %1 (%2%) points remaining").arg(remaining).arg(Percentage(remaining, 1000))),
        qPrintable(w.messages[2]));

    // Leaving the reference algorithm unlocks the type list but does not bring back the earlier
    // choice: it stays at 0, not at the 3 set above.
    algorithms->setCurrentIndex(2);
    QVERIFY(types->isEnabled());
    QCOMPARE(types->currentIndex(), 0);
    types->setCurrentIndex(1);
    // Switching between two other algorithms leaves the chosen type alone.
    algorithms->setCurrentIndex(5);
    QCOMPARE(types->currentIndex(), 1);

    // a language change while it is selected gives the container choice back
    algorithms->setCurrentIndex(8);
    // The change puts the algorithm back to index 0, and the lock on the type list has to go with
    // it, or the list would stay disabled for an algorithm that allows a choice.
    w.ChangeLanguage();
    QCOMPARE(algorithms->currentIndex(), 0);
    QVERIFY(types->isEnabled());
}

QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
