// Cell and range addresses: names to positions and back at the sheet's limits,
// and range addresses as the window's prompt and the batch program take them.
#include <QtTest>

#include "platform/Failure.h"
#include "platform/workbook/CellAddress.h"

using namespace tavrello::workbook;

class TestWorkbookAddress : public QObject {
    Q_OBJECT
private slots:
    void cellNames_data();
    void cellNames();
    void blocks_data();
    void blocks();
    void ranges_data();
    void ranges();
    void badRanges_data();
    void badRanges();
    void sheetQuoting();
};

void TestWorkbookAddress::cellNames_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row"); // 0: not a cell
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("canonical");
    QTest::newRow("A1") << "A1" << 1 << 1 << "A1";
    QTest::newRow("lower case") << "b3" << 3 << 2 << "B3";
    QTest::newRow("absolute") << "$AB$12" << 12 << 28 << "AB12";
    QTest::newRow("Z to AA") << "AA1" << 1 << 27 << "AA1";
    QTest::newRow("last cell") << "XFD1048576" << 1048576 << 16384 << "XFD1048576";
    QTest::newRow("column past XFD") << "XFE1" << 0 << 0 << "";
    QTest::newRow("row past limit") << "A1048577" << 0 << 0 << "";
    QTest::newRow("row 0") << "A0" << 0 << 0 << "";
    QTest::newRow("leading zero") << "A01" << 0 << 0 << "";
    QTest::newRow("no row") << "A" << 0 << 0 << "";
    QTest::newRow("no column") << "12" << 0 << 0 << "";
    QTest::newRow("four letters") << "AAAA1" << 0 << 0 << "";
    QTest::newRow("trailing text") << "A1x" << 0 << 0 << "";
    QTest::newRow("empty") << "" << 0 << 0 << "";
}

void TestWorkbookAddress::cellNames()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, canonical);
    auto cell = ParseCellName(text.toStdString());
    QCOMPARE(cell.has_value(), row != 0);
    if (!cell)
        return;
    QCOMPARE(cell->row, row);
    QCOMPARE(cell->column, column);
    QCOMPARE(QString::fromStdString(CellName(row, column)), canonical);
    QCOMPARE(ColumnNumber(ColumnName(column)), column);
}

void TestWorkbookAddress::blocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("block"); // empty: not a block
    QTest::newRow("block") << "A1:C5" << QList<int> { 1, 1, 5, 3 };
    QTest::newRow("reversed corners") << "C5:A1" << QList<int> { 1, 1, 5, 3 };
    QTest::newRow("one cell") << "D4" << QList<int> { 4, 4, 4, 4 };
    QTest::newRow("columns") << "B:D" << QList<int> { 1, 2, 1048576, 4 };
    QTest::newRow("rows") << "$2:$4" << QList<int> { 2, 1, 4, 16384 };
    QTest::newRow("past the sheet") << "A1:XFE2" << QList<int> {};
    QTest::newRow("half") << "A1:" << QList<int> {};
}

void TestWorkbookAddress::blocks()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, block);
    auto parsed = ParseBlock(text.toStdString());
    QCOMPARE(parsed.has_value(), !block.isEmpty());
    if (!parsed)
        return;
    QCOMPARE(
        (QList<int> { parsed->firstRow, parsed->firstColumn, parsed->lastRow, parsed->lastColumn }),
        block);
}

void TestWorkbookAddress::ranges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QString>("formatted");
    QTest::newRow("two blocks") << "A1:C5,E2:E9"
                                << ""
                                << "A1:C5,E2:E9";
    QTest::newRow("sheet") << "Sheet2!B2:D4"
                           << "Sheet2"
                           << "Sheet2!B2:D4";
    QTest::newRow("quoted sheet") << "'My Sheet'!A1"
                                  << "My Sheet"
                                  << "'My Sheet'!A1";
    QTest::newRow("doubled quote") << "'Bob''s'!A1:B2"
                                   << "Bob's"
                                   << "'Bob''s'!A1:B2";
    QTest::newRow("blanks and later blocks") << " Sheet2!B2:D4 , F1 "
                                             << "Sheet2"
                                             << "Sheet2!B2:D4,Sheet2!F1";
    QTest::newRow("repeated sheet") << "Data!A1,Data!C3"
                                    << "Data"
                                    << "Data!A1,Data!C3";
    QTest::newRow("Thai sheet") << "'ข้อมูล'!A1"
                                << "ข้อมูล"
                                << "'ข้อมูล'!A1";
}

void TestWorkbookAddress::ranges()
{
    QFETCH(QString, text);
    QFETCH(QString, sheet);
    QFETCH(QString, formatted);
    RangeAddress address = ParseRangeAddress(text.toStdString());
    QCOMPARE(QString::fromStdString(address.sheet), sheet);
    QCOMPARE(QString::fromStdString(FormatRangeAddress(address)), formatted);
    QCOMPARE(QString::fromStdString(FormatRangeAddress(ParseRangeAddress(formatted.toStdString()))),
        formatted);
}

void TestWorkbookAddress::badRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fragment");
    QTest::newRow("empty") << "  "
                           << "No range was given";
    QTest::newRow("not a cell") << "A1:C5,hello"
                                << "\"hello\" is not a cell or block";
    QTest::newRow("past XFD") << "XFE1"
                              << "within A1:XFD1048576";
    QTest::newRow("two sheets") << "Sheet1!A1,Sheet2!B2"
                                << "must be on one sheet";
    QTest::newRow("sheet after plain") << "A1,Sheet2!B2"
                                       << "must be on one sheet";
    QTest::newRow("open quote") << "'My Sheet!A1"
                                << "quoted sheet name";
    QTest::newRow("empty sheet") << "!A1"
                                 << "sheet name before ! is empty";
}

void TestWorkbookAddress::badRanges()
{
    QFETCH(QString, text);
    QFETCH(QString, fragment);
    try {
        ParseRangeAddress(text.toStdString());
        QFAIL("accepted");
    } catch (const tavrello::Failure& failure) {
        QVERIFY2(
            QString::fromUtf8(failure.description()).contains(fragment), failure.description());
    }
}

void TestWorkbookAddress::sheetQuoting()
{
    QCOMPARE(QString::fromStdString(QuoteSheetName("Sheet1")), QString("Sheet1"));
    QCOMPARE(QString::fromStdString(QuoteSheetName("A1")), QString("'A1'")); // would read as a cell
    QCOMPARE(QString::fromStdString(QuoteSheetName("2024")), QString("'2024'"));
    QCOMPARE(QString::fromStdString(QuoteSheetName("My Sheet")), QString("'My Sheet'"));
}

QTEST_GUILESS_MAIN(TestWorkbookAddress)
#include "tst_workbook_address.moc"
