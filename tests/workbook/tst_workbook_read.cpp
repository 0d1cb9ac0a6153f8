// Reading workbooks: sheets in tab order with their kinds and states, the active
// sheet, cells of every kind with their displayed text (Text) and stored value
// (Value), text constants, the used range and the walk over stored cells, in
// packages written the ways other programs write them; a workbook opened only for its
// texts tells what one read in full tells of them, and fails alike.
#include <QtTest>

#include "WorkbookFuzzCheck.h"
#include "WorkbookTestSupport.h"
#include "platform/workbook/Workbook.h"

#include <zip.h>

using namespace tavrello::workbook;

namespace {
std::unique_ptr<Workbook> OpenFixture(const char* name)
{
    return Workbook::Open(wbtest::Fixture(name).toStdString());
}
QString Text(Worksheet& s, const char* cell)
{
    auto p = ParseCellName(cell);
    return QString::fromStdString(s.Text(p->row, p->column));
}
QString Value(Worksheet& s, const char* cell)
{
    auto p = ParseCellName(cell);
    return QString::fromStdString(s.Value(p->row, p->column));
}
CellInfo Info(Worksheet& s, const char* cell)
{
    auto p = ParseCellName(cell);
    return s.Info(p->row, p->column);
}
// Real workbooks, and every fixture, the damaged ones included: one row each.
void AddWorkbookRows()
{
    QTest::addColumn<QString>("path");
    QDir corpus(qEnvironmentVariable("TAVRELLO_CORPUS_DIR") + "/excel-made");
    for (const QString& f : corpus.entryList({ "*.xls*", "*.xlt*" }, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable("corpus/" + f)) << corpus.filePath(f);
    for (const QString& folder : { QString(), QStringLiteral("bad") }) {
        QDir dir(wbtest::Fixture(folder));
        for (const QString& f : dir.entryList(QDir::Files, QDir::Name))
            if (!f.endsWith(".py"))
                QTest::newRow(qPrintable(folder + "/" + f)) << dir.filePath(f);
    }
}

// A copy of missing_r.xlsx at `path` whose sheet holds `sheetData` (and after it `after`),
// and whose shared strings are `strings` when given (else its four).
bool WithSheetData(const QString& path, const QByteArray& sheetData, const QByteArray& strings = {},
    const QByteArray& after = {})
{
    QFile::remove(path);
    if (!QFile::copy(wbtest::Fixture("missing_r.xlsx"), path))
        return false;
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray declaration
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    const QByteArray main = "\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    static QByteArray parts[2];
    parts[0] = declaration + "<worksheet xmlns=" + main + "><sheetData>" + sheetData
        + "</sheetData>" + after + "</worksheet>";
    parts[1] = declaration + "<sst xmlns=" + main + ">" + strings + "</sst>";
    int error = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), 0, &error);
    if (!archive)
        return false;
    const char* names[2] = { "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml" };
    for (int i = 0; i < (strings.isEmpty() ? 1 : 2); ++i) {
        zip_source_t* source
            = zip_source_buffer(archive, parts[i].constData(), zip_uint64_t(parts[i].size()), 0);
        if (!source
            || zip_file_replace(
                   archive, zip_uint64_t(zip_name_locate(archive, names[i], 0)), source, 0)
                != 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

QStringList Names(const CellPositions& cells)
{
    QStringList out;
    for (CellPosition p : cells)
        out << QString::fromStdString(CellName(p.row, p.column));
    return out;
}
} // namespace

class TestWorkbookRead : public QObject {
    Q_OBJECT
private slots:
    void strings_data();
    void strings();
    void stringKinds();
    void values_data();
    void values();
    void usedRangeAndWalk();
    void storedCellPositions_data();
    void storedCellPositions();
    void rowsAndCellsWithoutReferences();
    void sheetsAndKinds();
    void packageKinds();
    void textsOnly_data();
    void textsOnly();
    void textsOnlyCellsWrittenAgain();
    void textsOnlyAroundTheCells();
    void textsOnlyRefusesChanges();
    void plainCells_data();
    void plainCells();
    void plainCellsNearMisses();
};

void TestWorkbookRead::strings_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("text");
    auto row = [](const char* name, const char* file, const char* cell, const QString& text) {
        QTest::newRow(name) << file << cell << text;
    };
    row("inline", "inline_strings.xlsx", "A1", "Inline text");
    row("inline rich", "inline_strings.xlsx", "B1", "Bold and plain");
    row("inline blanks kept", "inline_strings.xlsx", "C1", "  lead and trail  ");
    row("shared", "shared_strings.xlsx", "A1", "Plain text");
    row("rich without phonetic runs", "shared_strings.xlsx", "B1",
        QString::fromUtf8("\u6771\u4eac\u90fd"));
    row("whitespace only", "shared_strings.xlsx", "C1", "   ");
    row("escaped CR", "shared_strings.xlsx", "D1", "Line one\r\nLine two");
    row("protected escape", "shared_strings.xlsx", "E1", "Literal _x0041_ stays");
    row("same string twice", "shared_strings.xlsx", "F1", "Plain text");
    row("markup characters", "shared_strings.xlsx", "A2", "Tab\there & <tag>");
    row("formula text result", "shared_strings.xlsx", "B2", "Plain text!");
    row("strict namespaces", "strict.xlsx", "A1", "Strict text");
    row("strict number", "strict.xlsx", "B1", "42");
    row("prefixed elements", "prefixed.xlsx", "A1", "Prefixed text");
    row("prefixed number", "prefixed.xlsx", "B1", "7");
    row("escape of a non-character", "odd_cells.xlsx", "A1", QString::fromUtf8("Keep \uffff here"));
    row("empty shared-string reference", "odd_cells.xlsx", "B1", "");
    row("str without a formula", "odd_cells.xlsx", "D1", "Other");
}

void TestWorkbookRead::strings()
{
    QFETCH(QString, file);
    QFETCH(QString, cell);
    QFETCH(QString, text);
    auto book = OpenFixture(file.toUtf8().constData());
    Worksheet& sheet = book->GetWorksheet(0);
    QCOMPARE(Text(sheet, cell.toUtf8().constData()), text);
    QCOMPARE(Value(sheet, cell.toUtf8().constData()), text);
}

void TestWorkbookRead::stringKinds()
{
    auto book = OpenFixture("shared_strings.xlsx");
    Worksheet& sheet = book->GetWorksheet(0);
    CellInfo rich = Info(sheet, "B1");
    QCOMPARE(rich.kind, CellKind::SharedString);
    QVERIFY(rich.rich && rich.textConstant && !rich.formula);
    QVERIFY(Info(sheet, "C1").textConstant); // blanks only, but text
    CellInfo result = Info(sheet, "B2");
    QCOMPARE(result.kind, CellKind::FormulaString);
    QVERIFY(result.formula && !result.textConstant);
    auto inlineBook = OpenFixture("inline_strings.xlsx");
    CellInfo inlineCell = Info(inlineBook->GetWorksheet(0), "B1");
    QCOMPARE(inlineCell.kind, CellKind::InlineString);
    QVERIFY(inlineCell.textConstant);

    // Empty shared-string references are empty cells (holding nothing, they are not
    // even stored ones); text in a "str" cell without a formula is a constant, with one
    // it is a formula's result.
    auto odd = OpenFixture("odd_cells.xlsx");
    Worksheet& oddSheet = odd->GetWorksheet(0);
    for (const char* empty : { "B1", "C1" }) {
        CellInfo info = Info(oddSheet, empty);
        QVERIFY(!info.stored && !info.textConstant);
        QCOMPARE(info.kind, CellKind::Empty);
    }
    CellInfo constant = Info(oddSheet, "D1");
    QCOMPARE(constant.kind, CellKind::FormulaString);
    QVERIFY(constant.textConstant && !constant.formula);
    QVERIFY(!Info(oddSheet, "E1").textConstant);
}

void TestWorkbookRead::values_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("kind");
    auto row = [](const char* cell, const char* text, const char* value, CellKind kind) {
        QTest::newRow(cell) << cell << text << value << int(kind);
    };
    row("C5", "1234.5", "1234.5", CellKind::Number);
    row("D5", "1,234.50", "1234.5", CellKind::Number);
    row("E5", "25%", "0.25", CellKind::Number);
    row("F5", "3/1/2024", "45352", CellKind::Number);
    row("G5", "TRUE", "True", CellKind::Boolean);
    row("H5", "#N/A", "#N/A", CellKind::Error);
    row("I5", "2024-03-01", "2024-03-01T00:00:00", CellKind::Date);
    row("J5", "0.3", "0.3", CellKind::Number);
    row("K5", "1E+20", "1E+20", CellKind::Number);
    row("L5", "2469", "2469", CellKind::Number);
    row("Z100", "", "", CellKind::Empty);
    row("B2", "", "", CellKind::Empty);
}

void TestWorkbookRead::values()
{
    QFETCH(QString, cell);
    QFETCH(QString, text);
    QFETCH(QString, value);
    QFETCH(int, kind);
    auto book = OpenFixture("values.xlsx");
    Worksheet& sheet = book->GetWorksheet(0);
    const QByteArray name = cell.toUtf8();
    QCOMPARE(Text(sheet, name), text);
    QCOMPARE(Value(sheet, name), value);
    CellInfo info = Info(sheet, name);
    QCOMPARE(int(info.kind), kind);
    QVERIFY(!info.textConstant);
    QCOMPARE(info.formula, cell == "L5");
}

void TestWorkbookRead::usedRangeAndWalk()
{
    auto book = OpenFixture("values.xlsx");
    Worksheet& sheet = book->GetWorksheet(0);
    // The formatted empty cell Z100 counts; nothing above row 5 or left of C does.
    QCOMPARE(sheet.UsedRange(), (CellBlock { 5, 3, 100, 26 }));
    QCOMPARE(sheet.StoredCellCount(), std::size_t(11));
    QCOMPARE(Names(sheet.StoredCells()),
        QStringList({ "C5", "D5", "E5", "F5", "G5", "H5", "I5", "J5", "K5", "L5", "Z100" }));
    QCOMPARE(Names(sheet.StoredCells(CellBlock { 1, 4, 100, 5 })), QStringList({ "D5", "E5" }));
    QCOMPARE(
        sheet.NextStoredCell({ 0, 0 }), (std::optional<CellPosition> { CellPosition { 5, 3 } }));
    QCOMPARE(sheet.NextStoredCell({ 5, 12 }),
        (std::optional<CellPosition> { CellPosition { 100, 26 } }));
    QVERIFY(!sheet.NextStoredCell({ 100, 26 }));
    QVERIFY(!Info(sheet, "A1").stored);
    QVERIFY_THROWS_EXCEPTION(tavrello::Failure, sheet.Text(0, 1));
    QVERIFY_THROWS_EXCEPTION(tavrello::Failure, sheet.Info(1, kMaxColumn + 1));

    // An empty sheet: its used range is its first cell alone.
    auto hidden = OpenFixture("hidden.xlsx");
    Worksheet& empty = hidden->GetWorksheet(0);
    QVERIFY(!empty.HasStoredCells());
    QCOMPARE(empty.UsedRange(), (CellBlock { 1, 1, 1, 1 }));
    QVERIFY(empty.StoredCells().empty());
}

void TestWorkbookRead::storedCellPositions_data()
{
    // Cells written on a sheet that stores none, then its stored cells: of the whole sheet
    // (no blocks), or block by block one after the other, as a range of several blocks.
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("blocks");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("empty sheet") << QStringList() << QStringList() << QStringList();
    QTest::newRow("one cell") << QStringList({ "B3" }) << QStringList() << QStringList({ "B3" });
    QTest::newRow("many rows, the first and last columns and rows")
        << QStringList({ "C7", "XFD1", "A1048576", "A1", "B2", "XFD1048576" }) << QStringList()
        << QStringList({ "A1", "XFD1", "B2", "C7", "A1048576", "XFD1048576" });
    QTest::newRow("block across rows")
        << QStringList({ "A1", "B1", "C1", "A2", "B2", "C2", "A3", "XFD2" })
        << QStringList({ "B1:C3" }) << QStringList({ "B1", "C1", "B2", "C2" });
    // A row split between blocks continues at the joint; rows come again, out of order,
    // and a cell in two blocks is listed twice; a block without cells adds nothing.
    QTest::newRow("several blocks")
        << QStringList({ "A1", "B1", "C1", "A2", "XFD2", "A9" })
        << QStringList({ "A1:B1", "C1:C2", "E5:F6", "A:A", "XFD2", "B1" })
        << QStringList({ "A1", "B1", "C1", "A1", "A2", "A9", "XFD2", "B1" });
}

void TestWorkbookRead::storedCellPositions()
{
    QFETCH(QStringList, written);
    QFETCH(QStringList, blocks);
    QFETCH(QStringList, listed);
    auto hidden = OpenFixture("hidden.xlsx");
    Worksheet& sheet = hidden->GetWorksheet(0);
    for (const QString& name : written) {
        const CellPosition at = *ParseCellName(name.toStdString());
        sheet.SetValue(at.row, at.column, "text");
    }
    CellPositions cells;
    if (blocks.isEmpty()) {
        cells = sheet.StoredCells();
    } else {
        std::vector<CellPositions> parts;
        for (const QString& block : blocks)
            parts.push_back(sheet.StoredCells(*ParseBlock(block.toStdString())));
        cells = CellPositions::Joined(parts);
    }
    QCOMPARE(Names(cells), listed);
    QCOMPARE(cells.size(), std::size_t(listed.size()));
    QCOMPARE(cells.empty(), listed.isEmpty());
    // The list is a snapshot: a cell written after it is not in it.
    sheet.SetValue(4, 4, "later");
    QCOMPARE(Names(cells), listed);
}

void TestWorkbookRead::rowsAndCellsWithoutReferences()
{
    auto book = OpenFixture("missing_r.xlsx");
    Worksheet& sheet = book->GetWorksheet(0);
    // Rows without r follow the row before; cells without r the cell before; the row
    // written twice is one row; cells come in row order whatever their order in the file.
    // A2 (<c/>) holds nothing, so it is no stored cell.
    QCOMPARE(Names(sheet.StoredCells()), QStringList({ "A1", "B1", "B2", "A5", "B5", "C5" }));
    QVERIFY(!Info(sheet, "A2").stored);
    QCOMPARE(Text(sheet, "B1"), QString("B1 text"));
    QCOMPARE(Text(sheet, "B2"), QString("B2 text"));
    QCOMPARE(Value(sheet, "B5"), QString("2"));
    QCOMPARE(Text(sheet, "C5"), QString("C5 text"));
    QCOMPARE(sheet.UsedRange(), (CellBlock { 1, 1, 5, 3 }));
}

void TestWorkbookRead::sheetsAndKinds()
{
    auto book = OpenFixture("chartsheet.xlsx");
    const auto& sheets = book->Sheets();
    QCOMPARE(sheets.size(), std::size_t(3));
    QCOMPARE(QString::fromStdString(sheets[1].name), QString("Chart1"));
    QCOMPARE(sheets[1].kind, SheetKind::Chartsheet);
    QCOMPARE(sheets[2].state, SheetState::Hidden);
    QCOMPARE(book->WorksheetIndices(), (std::vector<int> { 0, 2 }));
    QCOMPARE(book->ActiveSheetIndex(), 1);
    QCOMPARE(book->FindSheet("chart1"), 1);
    QCOMPARE(book->FindSheet("nothing"), -1);
    try {
        book->ActiveWorksheet();
        QFAIL("a chart sheet was taken as a worksheet");
    } catch (const tavrello::Failure& failure) {
        QVERIFY2(QString(failure.description())
                     .contains("'Chart1' of the workbook 'chartsheet.xlsx' is a chart sheet, "
                               "not a worksheet"),
            failure.description());
    }
    QCOMPARE(Text(book->GetWorksheet(2), "B2"), QString("Secret"));
    QVERIFY_THROWS_EXCEPTION(tavrello::Failure, book->GetWorksheet(3));

    auto hidden = OpenFixture("hidden.xlsx");
    QCOMPARE(hidden->Sheets()[0].state, SheetState::Visible);
    QCOMPARE(hidden->Sheets()[1].state, SheetState::Hidden);
    QCOMPARE(hidden->Sheets()[2].state, SheetState::VeryHidden);
    QCOMPARE(hidden->ActiveSheetIndex(), 1);
}

void TestWorkbookRead::packageKinds()
{
    QCOMPARE(OpenFixture("macro.xlsm")->Kind(), PackageKind::MacroWorkbook);
    QCOMPARE(OpenFixture("table.xlsx")->Kind(), PackageKind::Workbook);
    QCOMPARE(QString(DefaultExtension(PackageKind::MacroTemplate)), QString(".xltm"));
    QCOMPARE(
        QString::fromStdString(OpenFixture("strict.xlsx")->Sheets()[0].name), QString("Strict"));
}

void TestWorkbookRead::textsOnly_data() { AddWorkbookRows(); }

void TestWorkbookRead::textsOnly()
{
    QFETCH(QString, path);
    const std::string problem = CheckTextsOnly(path.toStdString());
    QVERIFY2(problem.empty(), problem.c_str());
}

void TestWorkbookRead::textsOnlyCellsWrittenAgain()
{
    // Rows out of the order of their numbers and cells written twice, the one written last
    // counting: a text replaced by a number is no text, a number replaced by a text is, a
    // text in a row written before its row is read in full as when read in full.
    QTemporaryDir tmp;
    const QString path = tmp.filePath("again.xlsx");
    QVERIFY(WithSheetData(path,
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"B2\"><v>7</v></c>"
        "<c r=\"C2\" t=\"inlineStr\"><is><t>inline</t></is></c></row>"
        "<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"B3\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>2</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>5</v></c><c r=\"B2\" t=\"s\"><v>3</v></c></row>"
        "<row r=\"3\"><c r=\"B3\" t=\"str\"><f>\"x\"</f><v>x</v></c></row>"));

    const std::string problem = CheckTextsOnly(path.toStdString());
    QVERIFY2(problem.empty(), problem.c_str());
    auto book = Workbook::Open(path.toStdString(), OpenMode::TextsOnly);
    QStringList texts;
    book->GetWorksheet(0).ForEachTextConstant(
        [&](const CellPosition& at, std::string_view text, bool, std::ptrdiff_t) {
            texts << QString::fromStdString(CellName(at.row, at.column)) + "="
                    + QString::fromUtf8(text.data(), qsizetype(text.size()));
        });
    QCOMPARE(texts, QStringList({ "A1=B2 text", "B2=C5 text", "C2=inline" }));
}

void TestWorkbookRead::textsOnlyAroundTheCells()
{
    // Read only for its texts, a sheet keeps what lies around its cells (the header, the
    // validation messages) and the values of its "str" cells, on one thread and on two.
    QTemporaryDir tmp;
    const QString path = tmp.filePath("around.xlsx");
    QVERIFY(WithSheetData(path,
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="str"><v>a&amp;b</v></c>)"
        R"(<c r="C1"><v>2</v></c><c r="D1" t="str"><v>plain str</v></c></row>)"
        R"(<row r="2"><c r="A2" t="inlineStr"><is><t>inline</t></is></c></row>)",
        {},
        R"(<dataValidations count="1"><dataValidation type="whole" sqref="C1" )"
        R"(promptTitle="Quantity" prompt="Whole boxes only"><formula1>1</formula1>)"
        R"(</dataValidation></dataValidations><headerFooter><oddHeader>&amp;CQuarterly report)"
        R"(</oddHeader></headerFooter>)"));
    const std::string problem = CheckTextsOnly(path.toStdString());
    QVERIFY2(problem.empty(), problem.c_str());
    for (const bool twoThreads : { false, true }) {
        SetSaveOnTwoThreads(twoThreads);
        auto book = Workbook::Open(path.toStdString(), OpenMode::TextsOnly);
        SetSaveOnTwoThreads(false);
        QStringList texts;
        book->GetWorksheet(0).ForEachTextConstant(
            [&](const CellPosition& at, std::string_view text, bool, std::ptrdiff_t) {
                texts << QString::fromStdString(CellName(at.row, at.column)) + "="
                        + QString::fromUtf8(text.data(), qsizetype(text.size()));
            });
        QCOMPARE(texts, QStringList({ "A1=A1 text", "B1=a&b", "D1=plain str", "A2=inline" }));
        QStringList others;
        for (const TextKind kind : { TextKind::HeaderFooter, TextKind::Validation })
            for (const ReaderText& text : book->ReaderTexts(kind))
                others << QString::fromStdString(text.Text());
        QCOMPARE(others, QStringList({ "Quarterly report", "Quantity", "Whole boxes only" }));
    }
}

void TestWorkbookRead::textsOnlyRefusesChanges()
{
    QTemporaryDir tmp;
    auto book
        = Workbook::Open(wbtest::Fixture("shared_strings.xlsx").toStdString(), OpenMode::TextsOnly);
    const auto refused = [](const std::function<void()>& change) {
        try {
            change();
        } catch (const tavrello::Failure& failure) {
            return QString(failure.description()).contains("opened only to read its texts");
        }
        return false;
    };
    QVERIFY(refused([&] { book->GetWorksheet(0).SetValue(1, 1, "x"); }));
    QVERIFY(refused([&] { book->RenameSheet(0, "Renamed"); }));
    QVERIFY(refused([&] { book->SaveAs(tmp.filePath("out.xlsx").toStdString(), {}); }));
    QVERIFY(refused([&] { book->Save(); }));
    QVERIFY(!QFile::exists(tmp.filePath("out.xlsx")));
}

void TestWorkbookRead::plainCells_data() { AddWorkbookRows(); }

void TestWorkbookRead::plainCells()
{
    // Cells written the plain way are read whole at once: every cell reads as when read
    // token by token, and every failure is the same.
    QFETCH(QString, path);
    const std::string problem = CheckPlainCells(path.toStdString());
    QVERIFY2(problem.empty(), problem.c_str());
}

void TestWorkbookRead::plainCellsNearMisses()
{
    // Cells and shared strings on either side of what is read whole: each workbook reads
    // (or fails) alike both ways, in full and for its texts.
    const char* const rows[] = {
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><f>A1</f><v>3</v></c><c r="C1" s="2"/><c r="D1"></c></row>)",
        R"(<row r="1"><c r="A1" t="s"><v>9</v></c></row>)",
        R"(<row r="1"><c r="A1" t="zz"><v>1</v></c></row>)",
        R"(<row r="1"><c r="A0"><v>1</v></c></row>)",
        R"(<row r="1"><c r="A1" r="B1"><v>1</v></c></row>)",
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c</row>)",
        R"(<row r="1"><c r="A1"><v>1</v></row>)",
        R"(<row r="1"><c r="A1"><v>1<x/></v></c></row>)",
        R"(<row r="1"><c r="A1" t="str"><v>a&amp;b&#13;</v></c><c r="B1" t="str"><v>a&bogus;</v></c></row>)",
        R"(<row r="1"><c r='A1' t='s'><v>1</v></c><c r ="B1"><v>1</v></c><c r= "C1"><v>1</v></c></row>)",
        R"(<row r="1"><c r="A1" xmlns:x="urn:x" x:t="s"><v>1</v></c><c r="B1" xmlns="urn:y"><v>1</v></c></row>)",
        R"(<row r="1"><c r="A<1"><v>1</v></c></row>)",
        R"(<row r="1"><cx r="A1"/><c r="B1"/ ></row>)",
        R"(<row r="1"><c r="A1"><f t="shared" ref="A1:A3" si="0">B1</f><v>1</v></c><c r="A2"><f t="shared" si="0"/><v>2</v></c></row>)",
        R"(<row r="1"><c r="A1"><v></v></c><c r="B1" t="s"><v></v></c><c r="C1" t="s"><v/></c></row>)",
        R"(<row r="1"><c r="A1"><v>1</v><v>2</v></c><c r="B1"><v>1</v><f>A2</f></c></row>)",
        R"(<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c><c r="B1" t="s"><v><![CDATA[1]]></v></c></row>)",
        "<row r=\"1\">\n<c\nr=\"A1\"\n><v>1</v></c>\n<c r=\"B1\">\n<v>1</v>\n</c><c r=\"C1\"><!-- "
        "c --><v>1</v></c>\n<c r=\"ZZZZ1\"/></row>",
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c t="s"><v>1</v></c><c r="A1"/><c r="A1" t="s"><v>2</v></c></row>)",
        R"(<row r="1"><c r="A1"><v>1</v></c ><c r="B1" ><v>1</v></c><c r="C1"><v>1</v ></c></row>)",
        R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1" t="s"><v>1</v></c><c r="C1"><v>1</v></c></row><row r="1"><c r="A1" t="s"><v>3</v></c></row>)",
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c>)",
        R"(<row r="1"/><row r="2"><c r="XFD2" t="s"><v>0</v></c><c t="s"><v>1</v></c></row>)",
    };
    QTemporaryDir tmp;
    const QString path = tmp.filePath("near.xlsx");
    for (const char* row : rows) {
        QVERIFY(WithSheetData(path, row));
        for (const std::string& problem :
            { CheckPlainCells(path.toStdString()), CheckTextsOnly(path.toStdString()) })
            QVERIFY2(problem.empty(), (std::string(row) + ": " + problem).c_str());
    }
    // And string items: each of the four read by a cell of its own.
    const char* const items[] = {
        R"(<si><t>plain</t></si><si><t xml:space="preserve"> spaced </t></si><si><t></t></si><si><t/></si>)",
        "<si><t>a&amp;b</t></si><si><t>a\r\nb</t></si><si><t>_x0041_</t></si>\n<si><t>x</t></si>",
        R"(<si><r><t>x</t></r></si><si><t>a</t><rPh sb="0" eb="1"><t>b</t></rPh></si><si ><t>x</t></si><si><t>x</t ></si>)",
        R"(<si><t>x</si><si><t>y</t></si><si><t>z</t></si><si><t>w</t></si>)",
        R"(<si><t>x<b/></t></si><si><t>y</t></si ><si><t xml:space='preserve'>z</t></si><si><![CDATA[w]]></si>)",
        R"(<si><t>one</t></si><si><t>two</t></si><si><t>three</t></si>)",
    };
    for (const char* strings : items) {
        QVERIFY(WithSheetData(path,
            R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c></row>)",
            strings));
        for (const std::string& problem :
            { CheckPlainCells(path.toStdString()), CheckTextsOnly(path.toStdString()) })
            QVERIFY2(problem.empty(), (std::string(strings) + ": " + problem).c_str());
    }
}

QTEST_GUILESS_MAIN(TestWorkbookRead)
#include "tst_workbook_read.moc"
