// The spreadsheet facade over the workbook component, on small workbooks made by
// openpyxl: navigation, reading, writing, blocks, saving (with the question over
// an existing file), Quit and handles that outlive their workbook.
#include "ScriptedDialogs.h"
#include "SheetTestBooks.h"

#include "platform/Failure.h"
#include "spreadsheet/SheetWindow.h"
#include "spreadsheet/SpreadsheetApp.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using namespace tavrello;

namespace {

// The description of the Failure that `f` throws; "" when it throws none.
QString FailureOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Failure& failure) {
        return QString::fromUtf8(failure.description());
    }
    return {};
}

QStringList Names(const std::vector<WorksheetHandle>& sheets)
{
    QStringList names;
    for (const auto& sheet : sheets)
        names << sheet.Name();
    return names;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSpreadsheetApp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void openAndNavigate();
    void usedRangeBounds();
    void cellsTextValueAndKinds();
    void writeValue();
    void blocksAndAreas_data();
    void blocksAndAreas();
    void storedCellsWalk();
    void activeChartSheetFails();
    void saveAsAsksOverExistingFile();
    void saveOverOwnFile();
    void quitClosesWorkbooks();
    void emptyHandlesFail();
    void noWindowWithoutFactory();
    void openFailureNamesTheProblem();

private:
    QString copyOf(const QString& name);

    QTemporaryDir m_dir;
    int m_copies = 0;
};

void TestSpreadsheetApp::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString problem = test::MakeTestBooks(m_dir.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

// A fresh copy of a made workbook, so that tests that write do not meet.
QString TestSpreadsheetApp::copyOf(const QString& name)
{
    const QString copy = m_dir.filePath(QStringLiteral("copy%1-%2").arg(++m_copies).arg(name));
    QFile::copy(m_dir.filePath(name), copy);
    return copy;
}

void TestSpreadsheetApp::openAndNavigate()
{
    SpreadsheetApp app;
    QCOMPARE(app.Workbooks().Count(), 0);
    const QString first = copyOf(QStringLiteral("book.xlsx"));
    const QString second = copyOf(QStringLiteral("tall.xlsx"));
    WorkbookHandle opened = app.Workbooks().Open(first);
    app.Workbooks().Open(second, true);
    QCOMPARE(app.Workbooks().Count(), 2);
    QVERIFY(app.Workbooks().Item(1) == opened);
    // The one opened last is Workbooks(Count), as the run takes it.
    const WorkbookHandle last = app.Workbooks()(app.Workbooks().Count());
    QCOMPARE(last.FullName(), second);
    QCOMPARE(last.Name(), QFileInfo(second).fileName());
    QVERIFY(FailureOf([&] { app.Workbooks().Item(3); }).contains(QLatin1String("2 workbooks")));

    // Worksheets only, in tab order: the chart sheet is left out, the hidden one is not.
    QCOMPARE(Names(opened.Worksheets()), QStringList({ "Data", "Second", "Quiet", "My Sheet" }));
    const WorksheetHandle active = opened.ActiveSheet();
    QCOMPARE(active.Name(), QStringLiteral("Data"));
    QVERIFY(active.Workbook() == opened);
}

void TestSpreadsheetApp::usedRangeBounds()
{
    SpreadsheetApp app;
    WorkbookHandle book = app.Workbooks().Open(copyOf(QStringLiteral("book.xlsx")));
    const auto sheets = book.Worksheets();

    // Data: cells from A1 to a formatted, empty E9.
    RangeHandle used = sheets[0].UsedRange();
    QCOMPARE(used.Address(), QStringLiteral("A1:E9"));
    QCOMPARE(used.Rows().Count(), 9);
    QCOMPARE(used.Columns().Count(), 5);

    // Second: C5:E9. The last row and column as the workbook translator reads them.
    used = sheets[1].UsedRange();
    QCOMPARE(used.Row(), 5);
    QCOMPARE(used.Column(), 3);
    QCOMPARE(used.Rows()(used.Rows().Count()).Row(), 9);
    QCOMPARE(used.Columns()(used.Columns().Count()).Column(), 5);
    QCOMPARE(used.Count(), qint64(15));

    // An empty sheet: its first cell alone.
    used = sheets[3].UsedRange();
    QCOMPARE(used.Address(), QStringLiteral("A1"));
    QCOMPARE(used.Text(), QString());
}

void TestSpreadsheetApp::cellsTextValueAndKinds()
{
    SpreadsheetApp app;
    WorkbookHandle book = app.Workbooks().Open(copyOf(QStringLiteral("book.xlsx")));
    const WorksheetHandle data = book.Worksheets()[0];

    QCOMPARE(data.Cells(1, 1).Text(), QStringLiteral("Hello"));
    QVERIFY(data.Cells(1, 1).IsTextConstant());
    // The displayed text goes through the number format; the value is the number.
    QCOMPARE(data.Cells(1, 2).Text(), QStringLiteral("1,234.50"));
    QCOMPARE(data.Cells(1, 2).Value(), QStringLiteral("1234.5"));
    QVERIFY(!data.Cells(1, 2).IsTextConstant());
    QVERIFY(!data.Cells(1, 3).IsTextConstant()); // a formula
    QCOMPARE(data.Cells(2, 2).Text(), QStringLiteral("TRUE"));
    QVERIFY(!data.Cells(2, 2).IsTextConstant());
    QCOMPARE(data.Cells(3, 1).Value(), QStringLiteral(" padded "));
    QCOMPARE(data.Cells(7, 7).Text(), QString());
    QVERIFY(!data.Cells(7, 7).IsTextConstant());

    // Cells of a block count from its first cell, and may reach past it.
    const RangeHandle block = data.Range(QStringLiteral("B2:D4"));
    QCOMPARE(block.Cells(1, 1).Address(), QStringLiteral("B2"));
    QCOMPARE(block.Cells(3, 3).Text(), QStringLiteral("far"));
    QCOMPARE(block.Cells(0, 0).Text(), QStringLiteral("Hello"));
    QCOMPARE(block.Cells(1, 1).Worksheet().Name(), QStringLiteral("Data"));

    // Off the sheet: a clear failure, also for indexes that would overflow.
    QVERIFY(FailureOf([&] { data.Cells(0, 1); }).contains(QLatin1String("outside the sheet")));
    QVERIFY(FailureOf([&] { data.Cells(1, 16385); }).contains(QLatin1String("outside the sheet")));
    QVERIFY(FailureOf([&] { block.Cells(2147483647, 1); }).contains(QLatin1String("outside")));
    QVERIFY(FailureOf([&] { block.Cells(-5, 1); }).contains(QLatin1String("outside")));
}

void TestSpreadsheetApp::writeValue()
{
    const QString path = copyOf(QStringLiteral("book.xlsx"));
    SpreadsheetApp app;
    WorkbookHandle book = app.Workbooks().Open(path);
    const WorksheetHandle data = book.Worksheets()[0];

    // A number and a formula become text cells holding the new text.
    data.Cells(1, 1).SetValue(QStringLiteral("สวัสดี"));
    data.Cells(1, 2).SetValue(QStringLiteral("หนึ่ง"));
    data.Cells(1, 3).SetValue(QStringLiteral("สูตร"));
    QCOMPARE(data.Cells(1, 1).Text(), QStringLiteral("สวัสดี"));
    QCOMPARE(data.Cells(1, 2).Value(), QStringLiteral("หนึ่ง"));
    QVERIFY(data.Cells(1, 3).IsTextConstant());

    // A range of more than one cell is not written at all.
    const QString refused = FailureOf([&] { data.Range(QStringLiteral("A2:B2")).SetValue("x"); });
    QVERIFY2(refused.contains(QLatin1String("one cell")), qPrintable(refused));
    QCOMPARE(data.Cells(2, 1).Text(), QStringLiteral("World"));

    // The component's limit reaches the caller as a Failure; the cell keeps its text.
    QVERIFY(
        !FailureOf([&] { data.Cells(2, 1).SetValue(QString(32768, QLatin1Char('x'))); }).isEmpty());
    QCOMPARE(data.Cells(2, 1).Text(), QStringLiteral("World"));

    book.Save();
    QCOMPARE(test::OpenpyxlValue(path, QStringLiteral("Data"), QStringLiteral("A1")),
        QStringLiteral("สวัสดี"));
    QCOMPARE(test::OpenpyxlValue(path, QStringLiteral("Data"), QStringLiteral("C1")),
        QStringLiteral("สูตร"));
}

void TestSpreadsheetApp::blocksAndAreas_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QStringList>("areas");
    QTest::addColumn<qint64>("count");

    QTest::newRow("one block") << "B2:D4"
                               << "Data" << QStringList { "B2:D4" } << qint64(9);
    QTest::newRow("two blocks, in the order written")
        << "E2:E9,A1:C5"
        << "Data" << QStringList { "E2:E9", "A1:C5" } << qint64(23);
    QTest::newRow("overlapping blocks stay whole")
        << "A1:C3,B2:D4"
        << "Data" << QStringList { "A1:C3", "B2:D4" } << qint64(18);
    QTest::newRow("another sheet") << "Second!B2:D4"
                                   << "Second" << QStringList { "B2:D4" } << qint64(9);
    QTest::newRow("quoted sheet name") << "'My Sheet'!A1,C3"
                                       << "My Sheet" << QStringList { "A1", "C3" } << qint64(2);
    QTest::newRow("whole columns")
        << "A:B"
        << "Data" << QStringList { "A1:B1048576" } << qint64(2) * 1048576;
}

void TestSpreadsheetApp::blocksAndAreas()
{
    QFETCH(QString, address);
    QFETCH(QString, sheet);
    QFETCH(QStringList, areas);
    QFETCH(qint64, count);

    SpreadsheetApp app;
    WorkbookHandle book = app.Workbooks().Open(copyOf(QStringLiteral("book.xlsx")));
    const RangeHandle range = book.ActiveSheet().Range(address);
    QCOMPARE(range.Worksheet().Name(), sheet);
    QCOMPARE(range.Areas().Count(), int(areas.size()));
    for (int i = 1; i <= range.Areas().Count(); ++i)
        QCOMPARE(range.Areas().Item(i).Address(), areas[i - 1]);
    QCOMPARE(range.Count(), count);
    QCOMPARE(range.Row(), range.Areas()(1).Row());
    QVERIFY(FailureOf([&] {
        range.Areas().Item(int(areas.size()) + 1);
    }).contains(QLatin1String("There is no block")));
}

void TestSpreadsheetApp::storedCellsWalk()
{
    SpreadsheetApp app;
    WorkbookHandle book = app.Workbooks().Open(copyOf(QStringLiteral("book.xlsx")));
    const WorksheetHandle data = book.Worksheets()[0];

    auto names = [](const workbook::CellPositions& cells) {
        QStringList out;
        for (const auto& cell : cells)
            out << QString::fromStdString(workbook::CellName(cell.row, cell.column));
        return out;
    };
    // Rows from the top, columns from the left; empty positions never listed.
    QCOMPARE(
        names(data.StoredCells()), QStringList({ "A1", "B1", "C1", "A2", "B2", "A3", "D4", "E9" }));
    // Block by block in the order of Areas; whole columns cost only what they hold.
    QCOMPARE(names(data.Range(QStringLiteral("D1:E9,A:A")).StoredCells()),
        QStringList({ "D4", "E9", "A1", "A2", "A3" }));

    // A snapshot: writing a cell during the walk does not change the list.
    const auto cells = data.StoredCells();
    data.Cells(20, 1).SetValue(QStringLiteral("new"));
    QCOMPARE(int(cells.size()), 8);
    QCOMPARE(int(data.StoredCells().size()), 9);
}

void TestSpreadsheetApp::activeChartSheetFails()
{
    SpreadsheetApp app;
    WorkbookHandle book = app.Workbooks().Open(copyOf(QStringLiteral("chart-active.xlsx")));
    const QString failure = FailureOf([&] { book.ActiveSheet(); });
    QVERIFY2(failure.contains(QLatin1String("\"Chart1\"")) && failure.contains("chart sheet"),
        qPrintable(failure));
    // The worksheets are still there to convert.
    QCOMPARE(int(book.Worksheets().size()), 4);
    // A typed address that names the chart sheet is refused too.
    QVERIFY(FailureOf([&] {
        book.Worksheets()[0].Range(QStringLiteral("Chart1!A1"));
    }).contains(QLatin1String("chart sheet")));
    QVERIFY(FailureOf([&] {
        book.Worksheets()[0].Range(QStringLiteral("Nowhere!A1"));
    }).contains(QLatin1String("no sheet named \"Nowhere\"")));
}

void TestSpreadsheetApp::saveAsAsksOverExistingFile()
{
    test::ScriptedDialogs dialogs;
    const QString source = copyOf(QStringLiteral("book.xlsx"));
    const QString target = copyOf(QStringLiteral("tall.xlsx"));
    const QByteArray targetBefore = ReadAll(target);

    SpreadsheetApp app;
    WorkbookHandle book = app.Workbooks().Open(source);
    book.Worksheets()[0].Cells(1, 1).SetValue(QStringLiteral("changed"));

    // No: a failure the run can report, and the file there stays as it was.
    dialogs.answerMessage(MsgAnswer::No);
    const QString refused = FailureOf([&] { book.SaveAs(target); });
    QVERIFY(!refused.isEmpty());
    QCOMPARE(ReadAll(target), targetBefore);
    QCOMPARE(dialogs.shown.size(), 1);
    const test::ShownBox question = dialogs.shown[0];
    QCOMPARE(question.text,
        QStringLiteral("A file named '%1' already exists in this location. Do you want to "
                       "replace it?")
            .arg(QFileInfo(target).fileName()));
    QCOMPARE(question.buttons, MsgButtons::YesNo);
    QCOMPARE(question.icon, MsgIcon::None);
    QVERIFY(question.title.isEmpty()); // the application title
    QCOMPARE(book.FullName(), source);

    // Yes: written there, and the workbook now lives under that name.
    dialogs.answerMessage(MsgAnswer::Yes);
    book.SaveAs(target);
    QCOMPARE(dialogs.shown.size(), 2);
    QCOMPARE(book.FullName(), target);
    QCOMPARE(test::OpenpyxlValue(target, QStringLiteral("Data"), QStringLiteral("A1")),
        QStringLiteral("changed"));

    // A new name asks nothing.
    const QString fresh = m_dir.filePath(QStringLiteral("fresh.xlsx"));
    book.SaveAs(fresh);
    QCOMPARE(dialogs.shown.size(), 2);
    QVERIFY(QFile::exists(fresh));
}

void TestSpreadsheetApp::saveOverOwnFile()
{
    const QString path = copyOf(QStringLiteral("book.xlsx"));
    SpreadsheetApp app;
    WorkbookHandle book = app.Workbooks().Open(path);
    book.Worksheets()[1].Cells(5, 3).SetValue(QStringLiteral("แปล"));
    book.Save();
    app.Quit();

    SpreadsheetApp again;
    WorkbookHandle reopened = again.Workbooks().Open(path);
    QCOMPARE(reopened.Worksheets()[1].Cells(5, 3).Text(), QStringLiteral("แปล"));
    QCOMPARE(reopened.Worksheets()[1].Cells(5, 4).Text(), QStringLiteral("R5C4"));
}

void TestSpreadsheetApp::quitClosesWorkbooks()
{
    const QString path = copyOf(QStringLiteral("book.xlsx"));
    const QByteArray before = ReadAll(path);
    WorkbookHandle book;
    WorksheetHandle sheet;
    RangeHandle cell;
    {
        SpreadsheetApp app;
        SpreadsheetApp same = app; // a second reference to one instance
        book = app.Workbooks().Open(path);
        sheet = book.ActiveSheet();
        cell = sheet.Cells(1, 1);
        cell.SetValue(QStringLiteral("not saved"));
        same.Quit();
        QCOMPARE(app.Workbooks().Count(), 0);
        QVERIFY(!book.IsOpen());
    }
    // Nothing was saved, and what was held fails clearly instead of crashing.
    QCOMPARE(ReadAll(path), before);
    for (const QString& failure :
        { FailureOf([&] { book.Name(); }), FailureOf([&] { sheet.UsedRange(); }),
            FailureOf([&] { cell.Text(); }), FailureOf([&] { book.Save(); }) })
        QVERIFY2(failure.contains(QLatin1String("is closed")), qPrintable(failure));

    // Letting go of the last reference quits too.
    {
        SpreadsheetApp app;
        book = app.Workbooks().Open(path);
    }
    QVERIFY(!book.IsOpen());
}

void TestSpreadsheetApp::emptyHandlesFail()
{
    // What a caller holds when opening failed: every use is a clear failure.
    SpreadsheetApp none(nullptr);
    QVERIFY(none.IsNull());
    QVERIFY(FailureOf([&] { none.Workbooks().Count(); }).contains(QLatin1String("instance")));
    QVERIFY(FailureOf([&] { none.SetVisible(true); }).contains(QLatin1String("instance")));
    QVERIFY(!FailureOf([] { WorkbookHandle().Worksheets(); }).isEmpty());
    QVERIFY(!FailureOf([] { WorkbookHandle().SaveAs(QStringLiteral("/tmp/x.xlsx")); }).isEmpty());
    QVERIFY(!FailureOf([] { WorksheetHandle().UsedRange(); }).isEmpty());
    QVERIFY(!FailureOf([] { RangeHandle().Rows().Count(); }).isEmpty());
    QVERIFY(!FailureOf([] { RangeHandle().Areas().Count(); }).isEmpty());
    QVERIFY(!FailureOf([] { RangeHandle().Text(); }).isEmpty());
}

void TestSpreadsheetApp::noWindowWithoutFactory()
{
    // The batch program installs no window: Visible does nothing, the prompt gives
    // no range at once.
    QVERIFY(InstalledSheetWindowFactory() == nullptr);
    SpreadsheetApp app;
    app.Workbooks().Open(copyOf(QStringLiteral("book.xlsx")));
    app.SetVisible(true);
    QVERIFY(!app.Visible());
    QVERIFY(!app.InputBox(QStringLiteral("Highlight a block of cells with mouse"), 8).has_value());
    QVERIFY(FailureOf([&] {
        app.InputBox(QStringLiteral("number?"), 1);
    }).contains(QLatin1String("type 8")));
}

void TestSpreadsheetApp::openFailureNamesTheProblem()
{
    SpreadsheetApp app;
    const QString missing = m_dir.filePath(QStringLiteral("no such book.xlsx"));
    QVERIFY(!FailureOf([&] { app.Workbooks().Open(missing); }).isEmpty());
    const QString html = m_dir.filePath(QStringLiteral("page.xlsx"));
    QFile file(html);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><body>not a workbook</body></html>");
    file.close();
    QVERIFY(!FailureOf([&] { app.Workbooks().Open(html); }).isEmpty());
    QCOMPARE(app.Workbooks().Count(), 0);
}

QTEST_GUILESS_MAIN(TestSpreadsheetApp)
#include "tst_SpreadsheetApp.moc"
