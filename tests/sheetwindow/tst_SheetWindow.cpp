// The spreadsheet instance's visible window and its range prompt, offscreen: the
// tabs and the grid, blocks marked with the mouse and the keyboard (Ctrl adds a
// block, Shift stretches one), typed addresses on this and other sheets, wrong
// addresses, OK and the ways to cancel, and the prompt's modality.
#include "SheetTestBooks.h"

#include "platform/sheetwindow/InstallSheetWindow.h"
#include "platform/sheetwindow/SheetModel.h"
#include "platform/sheetwindow/SheetView.h"
#include "platform/sheetwindow/WorkbookWindow.h"
#include "spreadsheet/SpreadsheetApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using namespace tavrello;

namespace {

WorkbookWindow* TheWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<WorkbookWindow*>(widget))
            return window;
    return nullptr;
}

QStringList TabTexts(const QTabWidget* tabs)
{
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    return texts;
}

QStringList AreaNames(const RangeHandle& range)
{
    QStringList names;
    for (int i = 1; i <= range.Areas().Count(); ++i)
        names << range.Areas()(i).Address();
    return names;
}

workbook::CellPosition Cell(const QString& name)
{
    return workbook::ParseCellName(name.toStdString()).value_or(workbook::CellPosition { 1, 1 });
}

// Runs the range prompt of `app`, driving it with `drive` from inside its wait.
// Should `drive` leave the prompt open (a failed check), the window is closed,
// which cancels, so that a failing test never hangs.
std::optional<RangeHandle> RunPrompt(
    const SpreadsheetApp& app, const std::function<void(WorkbookWindow*)>& drive)
{
    QTimer::singleShot(0, [drive] {
        WorkbookWindow* window = TheWindow();
        if (!window || !window->isPrompting()) {
            QTest::qFail("the prompt is not showing", __FILE__, __LINE__);
            if (window)
                window->close();
            return;
        }
        QCoreApplication::processEvents();
        drive(window);
        if (window->isPrompting())
            window->close();
    });
    return app.InputBox(QStringLiteral("Highlight a block of cells with mouse"), 8);
}

SheetView* ShownView(WorkbookWindow* window)
{
    return window->viewOfTab(window->tabs()->currentIndex());
}

// Plays a marking script on the tab shown. Steps, separated by blanks:
//   "B2"      press and release on B2        "B2-C3"  press on B2, drag to C3, release
//   "^..."    the same with Ctrl held        "+..."   the same with Shift held
//   "tab:Second"  shows that sheet's tab     "key:+Right"  an arrow key (+ Shift held)
void Play(WorkbookWindow* window, const QString& script)
{
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step.startsWith(QLatin1String("tab:"))) {
            const int tab = TabTexts(window->tabs()).indexOf(step.mid(4));
            QVERIFY2(tab >= 0, qPrintable(step));
            window->tabs()->setCurrentIndex(tab);
            // A grid made just now gets its size on the next turn of the loop.
            QCoreApplication::processEvents();
            continue;
        }
        SheetView* view = ShownView(window);
        QVERIFY2(view, qPrintable(step));
        if (step.startsWith(QLatin1String("key:"))) {
            QString key = step.mid(4);
            Qt::KeyboardModifiers modifiers;
            if (key.startsWith(QLatin1Char('+'))) {
                modifiers = Qt::ShiftModifier;
                key.remove(0, 1);
            }
            const Qt::Key code = key == QLatin1String("Right") ? Qt::Key_Right
                : key == QLatin1String("Left")                 ? Qt::Key_Left
                : key == QLatin1String("Up")                   ? Qt::Key_Up
                                                               : Qt::Key_Down;
            QTest::keyClick(view, code, modifiers);
            continue;
        }
        QString cells = step;
        Qt::KeyboardModifiers modifiers;
        if (cells.startsWith(QLatin1Char('^')))
            modifiers = Qt::ControlModifier;
        else if (cells.startsWith(QLatin1Char('+')))
            modifiers = Qt::ShiftModifier;
        if (modifiers)
            cells.remove(0, 1);
        const QStringList ends = cells.split(QLatin1Char('-'));
        const auto from = Cell(ends.front());
        const auto to = Cell(ends.back());
        QWidget* viewport = view->viewport();
        QTest::mousePress(
            viewport, Qt::LeftButton, modifiers, view->cellCentre(from.row, from.column));
        if (ends.size() > 1)
            QTest::mouseMove(viewport, view->cellCentre(to.row, to.column));
        QTest::mouseRelease(
            viewport, Qt::LeftButton, modifiers, view->cellCentre(to.row, to.column));
    }
}

QLineEdit* AddressEdit(WorkbookWindow* window)
{
    return window->findChild<QLineEdit*>(QStringLiteral("addressEdit"));
}

void Press(WorkbookWindow* window, const char* button)
{
    QTest::mouseClick(window->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
}

// Counts the paint events a widget receives.
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

class TestSheetWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void visibleShowsTheWorkbook();
    void activeChartSheetTab();
    void windowFollowsOpenAndQuit();
    void markWithMouseAndKeys_data();
    void markWithMouseAndKeys();
    void typedAddress_data();
    void typedAddress();
    void wrongAddressKeepsThePrompt_data();
    void wrongAddressKeepsThePrompt();
    void cancel_data();
    void cancel();
    void promptIsModalAndOthersPaint();
    void writtenCellsShow();
    void tallSheetOpensAtOnce();

private:
    QString copyOf(const QString& name);

    QTemporaryDir m_dir;
    int m_copies = 0;
};

void TestSheetWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString problem = test::MakeTestBooks(m_dir.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    InstallSheetWindow();
}

void TestSheetWindow::cleanup()
{
    // Each test's instance is gone, and its window with it.
    QVERIFY(TheWindow() == nullptr);
}

QString TestSheetWindow::copyOf(const QString& name)
{
    const QString copy = m_dir.filePath(QStringLiteral("copy%1-%2").arg(++m_copies).arg(name));
    QFile::copy(m_dir.filePath(name), copy);
    return copy;
}

void TestSheetWindow::visibleShowsTheWorkbook()
{
    SpreadsheetApp app;
    app.Workbooks().Open(copyOf(QStringLiteral("book.xlsx")));
    QVERIFY(!app.Visible());
    QVERIFY(TheWindow() == nullptr); // an invisible instance makes no window

    app.SetVisible(true);
    QVERIFY(app.Visible());
    WorkbookWindow* window = TheWindow();
    QVERIFY(window && window->isVisible());
    QVERIFY(window->windowTitle().contains(QLatin1String("book.xlsx")));

    // A tab a sheet, in tab order, the active one shown.
    QCOMPARE(TabTexts(window->tabs()),
        QStringList({ "Data", "Second", "Chart1", "Quiet (hidden)", "My Sheet" }));
    QCOMPARE(window->tabs()->currentIndex(), 0);
    auto* note = qobject_cast<QLabel*>(window->tabs()->widget(2));
    QVERIFY(note && note->text().contains(QLatin1String("chart sheet")));
    QVERIFY(window->viewOfTab(2) == nullptr);

    // The grid shows displayed texts, with the sheet's row and column names.
    SheetView* view = window->viewOfTab(0);
    QVERIFY(view);
    QAbstractItemModel* model = view->model();
    QCOMPARE(model->data(model->index(0, 0)).toString(), QStringLiteral("Hello"));
    QCOMPARE(model->data(model->index(0, 1)).toString(), QStringLiteral("1,234.50"));
    QCOMPARE(model->data(model->index(1, 1)).toString(), QStringLiteral("TRUE"));
    QCOMPARE(model->data(model->index(5, 5)).toString(), QString());
    QCOMPARE(model->headerData(27, Qt::Horizontal).toString(), QStringLiteral("AB"));
    QCOMPARE(model->headerData(0, Qt::Vertical).toInt(), 1);
    QVERIFY(model->rowCount() >= 9 + SheetModel::kExtraRows);

    app.SetVisible(false);
    QVERIFY(!app.Visible());
    QVERIFY(!window->isVisible());
}

void TestSheetWindow::activeChartSheetTab()
{
    SpreadsheetApp app;
    app.Workbooks().Open(copyOf(QStringLiteral("chart-active.xlsx")));
    app.SetVisible(true);
    QCOMPARE(TheWindow()->tabs()->currentIndex(), 2);

    // With the chart sheet shown, an address without a sheet has nowhere to lie;
    // one naming a worksheet still works.
    const auto range = RunPrompt(app, [](WorkbookWindow* window) {
        QTest::keyClicks(AddressEdit(window), QStringLiteral("B2"));
        Press(window, "okButton");
        auto* error = window->findChild<QLabel*>(QStringLiteral("promptError"));
        QVERIFY(window->isPrompting());
        QVERIFY(error->isVisible() && error->text().contains(QLatin1String("name the sheet")));
        AddressEdit(window)->clear();
        QTest::keyClicks(AddressEdit(window), QStringLiteral("Data!B2"));
        Press(window, "okButton");
    });
    QVERIFY(range.has_value());
    QCOMPARE(range->Address(true), QStringLiteral("Data!B2"));
}

void TestSheetWindow::windowFollowsOpenAndQuit()
{
    SpreadsheetApp app;
    app.SetVisible(true);
    QPointer<WorkbookWindow> window = TheWindow();
    QVERIFY(window);
    QCOMPARE(TabTexts(window->tabs()), QStringList { "No workbook" });
    // Nothing to mark in: no prompt, no range.
    QVERIFY(!app.InputBox(QStringLiteral("Highlight a block of cells with mouse")).has_value());

    app.Workbooks().Open(copyOf(QStringLiteral("book.xlsx")));
    QCOMPARE(window->tabs()->count(), 5);
    app.Workbooks().Open(copyOf(QStringLiteral("tall.xlsx")));
    QCOMPARE(TabTexts(window->tabs()), QStringList { "Tall" });

    app.Quit();
    QVERIFY(window.isNull());
    QVERIFY(!app.Visible());
}

void TestSheetWindow::markWithMouseAndKeys_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QStringList>("areas");

    QTest::newRow("drag, then Ctrl adds a block") << "B2-C3 ^E5-E7"
                                                  << "Data" << QStringList { "B2:C3", "E5:E7" };
    QTest::newRow("blocks in the order marked, not the sheet's")
        << "E5 ^A1-B2 ^C1"
        << "Data" << QStringList { "E5", "A1:B2", "C1" };
    QTest::newRow("overlapping blocks stay whole") << "A1-C3 ^B2-D4"
                                                   << "Data" << QStringList { "A1:C3", "B2:D4" };
    QTest::newRow("a Ctrl click on a marked cell adds it again")
        << "A1-B2 ^A1"
        << "Data" << QStringList { "A1:B2", "A1" };
    QTest::newRow("a press without Ctrl starts over") << "A1-B2 ^C3 D4"
                                                      << "Data" << QStringList { "D4" };
    QTest::newRow("dragging up and left") << "D5-B2"
                                          << "Data" << QStringList { "B2:D5" };
    QTest::newRow("Shift stretches the last block from its anchor")
        << "A1 ^C3 +D5"
        << "Data" << QStringList { "A1", "C3:D5" };
    QTest::newRow("Shift with the arrow keys") << "B2 key:+Right key:+Down key:+Down"
                                               << "Data" << QStringList { "B2:C4" };
    QTest::newRow("an arrow key alone moves to one cell") << "B2-C3 ^E5 key:Down"
                                                          << "Data" << QStringList { "E6" };
    QTest::newRow("on another tab") << "A1 tab:Second C5-D6 ^E9"
                                    << "Second" << QStringList { "C5:D6", "E9" };
}

void TestSheetWindow::markWithMouseAndKeys()
{
    QFETCH(QString, script);
    QFETCH(QString, sheet);
    QFETCH(QStringList, areas);

    SpreadsheetApp app;
    app.Workbooks().Open(copyOf(QStringLiteral("book.xlsx")));
    app.SetVisible(true);
    QString shown;
    const auto range = RunPrompt(app, [&](WorkbookWindow* window) {
        Play(window, script);
        shown = AddressEdit(window)->text();
        Press(window, "okButton");
    });
    QVERIFY(range.has_value());
    QCOMPARE(range->Worksheet().Name(), sheet);
    QCOMPARE(AreaNames(*range), areas);
    QVERIFY(range->Workbook() == app.Workbooks()(1));
    // The address line followed the marking, the sheet named.
    QCOMPARE(shown, range->Address(true));
    QVERIFY(shown.startsWith(sheet + QLatin1Char('!')));
    // The window stays as the run left it: visible, no longer modal.
    QVERIFY(app.Visible());
    QCOMPARE(TheWindow()->windowModality(), Qt::NonModal);
}

void TestSheetWindow::typedAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QStringList>("areas");

    QTest::newRow("blocks on the sheet shown") << "A1:C5,E2:E9"
                                               << "Data" << QStringList { "A1:C5", "E2:E9" };
    QTest::newRow("another sheet") << "Second!B2:D4"
                                   << "Second" << QStringList { "B2:D4" };
    QTest::newRow("quoted name, several blocks") << "'My Sheet'!C3,A1:B2"
                                                 << "My Sheet" << QStringList { "C3", "A1:B2" };
    QTest::newRow("dollars and small letters") << "$b$2:c$3"
                                               << "Data" << QStringList { "B2:C3" };
    QTest::newRow("whole columns") << "A:B"
                                   << "Data" << QStringList { "A1:B1048576" };
    QTest::newRow("a hidden sheet by name") << "quiet!A1"
                                            << "Quiet" << QStringList { "A1" };
}

void TestSheetWindow::typedAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, sheet);
    QFETCH(QStringList, areas);

    SpreadsheetApp app;
    app.Workbooks().Open(copyOf(QStringLiteral("book.xlsx")));
    app.SetVisible(true);
    QString tabShown;
    std::vector<workbook::CellBlock> marked;
    const auto range = RunPrompt(app, [&](WorkbookWindow* window) {
        Play(window, QStringLiteral("D4")); // marked first, then typed over
        AddressEdit(window)->clear();
        QTest::keyClicks(AddressEdit(window), typed);
        // The grid shows what the address names, on its sheet's tab.
        tabShown = window->tabs()->tabText(window->tabs()->currentIndex());
        marked = ShownView(window)->blocks();
        Press(window, "okButton");
    });
    QVERIFY(range.has_value());
    QCOMPARE(range->Worksheet().Name(), sheet);
    QCOMPARE(AreaNames(*range), areas);
    QVERIFY(tabShown.startsWith(sheet));
    QCOMPARE(marked, range->Blocks());
}

void TestSheetWindow::wrongAddressKeepsThePrompt_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("said");

    QTest::newRow("nothing") << ""
                             << "Mark a block of cells";
    QTest::newRow("no such sheet") << "Nowhere!A1"
                                   << "no sheet named \"Nowhere\"";
    QTest::newRow("a chart sheet") << "Chart1!A1"
                                   << "chart sheet";
    QTest::newRow("past the sheet") << "A1:XFE2"
                                    << "";
    QTest::newRow("not an address") << "hello world"
                                    << "";
}

void TestSheetWindow::wrongAddressKeepsThePrompt()
{
    QFETCH(QString, typed);
    QFETCH(QString, said);

    SpreadsheetApp app;
    app.Workbooks().Open(copyOf(QStringLiteral("book.xlsx")));
    app.SetVisible(true);
    const auto range = RunPrompt(app, [&](WorkbookWindow* window) {
        QTest::keyClicks(AddressEdit(window), typed);
        Press(window, "okButton");
        QVERIFY(window->isPrompting());
        auto* error = window->findChild<QLabel*>(QStringLiteral("promptError"));
        QVERIFY(error->isVisible());
        QVERIFY2(
            !error->text().isEmpty() && error->text().contains(said), qPrintable(error->text()));
        // Marking again clears the complaint; OK then answers.
        Play(window, QStringLiteral("B2-B3"));
        QVERIFY(!error->isVisible());
        QTest::keyClick(AddressEdit(window), Qt::Key_Return);
    });
    QVERIFY(range.has_value());
    QCOMPARE(range->Address(), QStringLiteral("B2:B3"));
}

void TestSheetWindow::cancel_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("visibleBefore");
    QTest::newRow("Cancel button") << "button" << true;
    QTest::newRow("Escape") << "escape" << true;
    QTest::newRow("closing the window") << "close" << true;
    QTest::newRow("Cancel, window hidden before") << "button" << false;
}

void TestSheetWindow::cancel()
{
    QFETCH(QString, how);
    QFETCH(bool, visibleBefore);

    SpreadsheetApp app;
    app.Workbooks().Open(copyOf(QStringLiteral("book.xlsx")));
    app.SetVisible(visibleBefore);
    bool shownDuringPrompt = false;
    const auto range = RunPrompt(app, [&](WorkbookWindow* window) {
        shownDuringPrompt = window->isVisible();
        Play(window, QStringLiteral("A1-C3 ^E5")); // marked, but not taken
        if (how == QLatin1String("button"))
            Press(window, "cancelButton");
        else if (how == QLatin1String("escape"))
            QTest::keyClick(AddressEdit(window), Qt::Key_Escape);
        else
            window->close();
    });
    QVERIFY(!range.has_value());
    QVERIFY(shownDuringPrompt);
    // The window goes back to how the prompt found it.
    QCOMPARE(app.Visible(), visibleBefore && how != QLatin1String("close"));

    // The next prompt starts afresh and answers normally.
    app.SetVisible(true);
    const auto again = RunPrompt(app, [](WorkbookWindow* window) {
        QVERIFY(AddressEdit(window)->text().isEmpty());
        QTest::keyClicks(AddressEdit(window), QStringLiteral("A1"));
        Press(window, "okButton");
    });
    QVERIFY(again.has_value());
}

void TestSheetWindow::promptIsModalAndOthersPaint()
{
    PaintCounter mainWindow;
    mainWindow.resize(200, 100);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));

    SpreadsheetApp app;
    app.Workbooks().Open(copyOf(QStringLiteral("book.xlsx")));
    app.SetVisible(true);
    QWidget* modalDuring = nullptr;
    int paintsDuring = 0;
    const auto range = RunPrompt(app, [&](WorkbookWindow* window) {
        modalDuring = QApplication::activeModalWidget();
        // The main window takes no input but still paints during the wait.
        QVERIFY(QApplication::activeModalWidget() == window);
        const int before = mainWindow.paints;
        mainWindow.update();
        QTRY_VERIFY(mainWindow.paints > before);
        paintsDuring = mainWindow.paints - before;
        Press(window, "cancelButton");
    });
    QVERIFY(!range.has_value());
    QVERIFY(modalDuring != nullptr);
    QVERIFY(paintsDuring > 0);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestSheetWindow::writtenCellsShow()
{
    SpreadsheetApp app;
    WorkbookHandle book = app.Workbooks().Open(copyOf(QStringLiteral("book.xlsx")));
    app.SetVisible(true);
    QAbstractItemModel* model = TheWindow()->viewOfTab(0)->model();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    book.Worksheets()[0].Cells(1, 1).SetValue(QStringLiteral("สวัสดี"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model->data(model->index(0, 0)).toString(), QStringLiteral("สวัสดี"));

    // A cell written past the grid grows it.
    const int rows = model->rowCount();
    book.Worksheets()[0].Cells(rows + 50, 40).SetValue(QStringLiteral("far away"));
    QVERIFY(model->rowCount() > rows + 50);
    QVERIFY(model->columnCount() >= 40);
    QCOMPARE(model->data(model->index(rows + 49, 39)).toString(), QStringLiteral("far away"));
}

void TestSheetWindow::tallSheetOpensAtOnce()
{
    SpreadsheetApp app;
    app.Workbooks().Open(copyOf(QStringLiteral("tall.xlsx")));
    QElapsedTimer clock;
    clock.start();
    app.SetVisible(true);
    SheetView* view = TheWindow()->viewOfTab(0);
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowExposed(TheWindow()));
    view->scrollToBottom();
    QCoreApplication::processEvents();
    qInfo("A sheet whose used range reaches row 1,048,576 showed in %lld ms",
        static_cast<long long>(clock.elapsed()));
    QAbstractItemModel* model = view->model();
    QCOMPARE(model->rowCount(), workbook::kMaxRow);
    QCOMPARE(
        model->data(model->index(workbook::kMaxRow - 1, 2)).toString(), QStringLiteral("bottom"));

    // The last row can be marked like any other.
    const auto range = RunPrompt(app, [](WorkbookWindow* window) {
        ShownView(window)->scrollToBottom();
        QCoreApplication::processEvents();
        SheetView* view = ShownView(window);
        QTest::mouseClick(
            view->viewport(), Qt::LeftButton, {}, view->cellCentre(workbook::kMaxRow, 3));
        Press(window, "okButton");
    });
    QVERIFY(range.has_value());
    QCOMPARE(range->Address(), QStringLiteral("C1048576"));
    QCOMPARE(range->Text(), QStringLiteral("bottom"));
}

QTEST_MAIN(TestSheetWindow)
#include "tst_SheetWindow.moc"
