// Writing cells and saving: a written cell becomes a text cell in its own style;
// shared strings are never edited under other cells; texts survive escaping; a
// table header renames its column and every structured reference to it; only
// changed parts are rewritten; saves are atomic, keep permissions and ask before
// replacing a file. openpyxl reads back what was written.
#include <QtTest>

#include "WorkbookTestSupport.h"
#include "platform/workbook/AtomicFile.h"
#include "platform/workbook/Workbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <zip.h>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace tavrello::workbook;

namespace {

// A fixture copied into a temporary folder, so that it can be written.
QString Copy(const QTemporaryDir& tmp, const char* fixture, const QString& as = {})
{
    QString target = tmp.filePath(as.isEmpty() ? QString(fixture) : as);
    QFile::remove(target);
    QFile::copy(wbtest::Fixture(fixture), target);
    QFile::setPermissions(
        target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return target;
}

void Set(Worksheet& sheet, const char* cell, const std::string& text)
{
    auto p = ParseCellName(cell);
    sheet.SetValue(p->row, p->column, text);
}

QString Text(Worksheet& sheet, const char* cell)
{
    auto p = ParseCellName(cell);
    return QString::fromStdString(sheet.Text(p->row, p->column));
}

// What openpyxl reads from a workbook (see dump_workbook.py).
QJsonObject Dump(const QString& path)
{
    QString output;
    int code = wbtest::RunPython("dump_workbook.py", { path }, output);
    if (code != 0)
        qWarning("openpyxl: %s", qPrintable(output));
    return QJsonDocument::fromJson(output.toUtf8()).object();
}

QJsonObject Cells(const QJsonObject& dump, const char* sheet = "Sheet1")
{
    return dump["sheets"].toObject()[sheet].toObject();
}

int CountOf(const QByteArray& xml, const QString& pattern)
{
    int n = 0;
    auto it = QRegularExpression(pattern).globalMatch(QString::fromUtf8(xml));
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

int AttributeOf(const QByteArray& xml, const char* name)
{
    auto m = QRegularExpression(QString("<sst[^>]*\\b%1=\"(\\d+)\"").arg(name))
                 .match(QString::fromUtf8(xml));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

const auto yes = [](const std::string&, const std::string&) { return true; };

// Replaces parts of the package at `path` with the texts given, by name; false when one
// cannot be replaced or the package cannot be written.
bool ReplaceParts(
    const QString& path, std::initializer_list<std::pair<const char*, std::string_view>> parts)
{
    int error = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), 0, &error);
    if (!archive)
        return false;
    for (const auto& [name, text] : parts) {
        const zip_int64_t index = zip_name_locate(archive, name, 0);
        zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
        if (index < 0 || !source
            || zip_file_replace(archive, zip_uint64_t(index), source, 0) != 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

} // namespace

class TestWorkbookWrite : public QObject {
    Q_OBJECT
private slots:
    void textReplacesValueAndKeepsStyle();
    void sharedStringsStayTrue();
    void sharedStringsSavedTwice_data();
    void sharedStringsSavedTwice();
    void largeSheetSavedTwice();
    void sharedStringsRewrittenAfterSave();
    void newTextsFoundAgain();
    void sheetSavedAgainUnchanged();
    void rewrittenSheetGivenItsBytesBack();
    void textsSurviveEscaping_data();
    void textsSurviveEscaping();
    void longAndBadTexts();
    void charactersXmlCannotHold();
    void oddCellsKeptAndWritten();
    void brokenPartNotSaved_data();
    void brokenPartNotSaved();
    void brokenSheetNotSaved();
    void newCellsAndRows();
    void rowsOutOfNumberOrder();
    void formulasGiveWay();
    void tableHeaderRenamesColumn();
    void tableHeaderWithLineBreak();
    void onlyChangedPartsRewritten();
    void macrosKept();
    void macroSheetStringsNotEdited();
    void partEncodingKept();
    void saveAsAsksBeforeReplacing();
    void permissionsKept();
    void failedSaveLeavesOriginal();
    void killedSaveLeavesAWholeFile();
    void killedSaveLeavesNoTemporaryFile_data();
    void killedSaveLeavesNoTemporaryFile();
    void changedOriginalNotOverwritten_data();
    void changedOriginalNotOverwritten();
};

void TestWorkbookWrite::textReplacesValueAndKeepsStyle()
{
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "values.xlsx");
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        Set(sheet, "D5", "one thousand");
        Set(sheet, "G5", "yes");
        QCOMPARE(Text(sheet, "D5"), QString("one thousand"));
        CellInfo info = sheet.Info(5, 4);
        QCOMPARE(info.kind, CellKind::SharedString);
        QVERIFY(info.textConstant);
        QVERIFY(book->IsModified());
        book->Save();
        QVERIFY(!book->IsModified());
    }
    auto again = Workbook::Open(path.toStdString());
    QCOMPARE(Text(again->GetWorksheet(0), "D5"), QString("one thousand"));
    QJsonObject dump = Dump(path);
    QCOMPARE(Cells(dump)["D5"].toString(), QString("one thousand"));
    QCOMPARE(Cells(dump)["G5"].toString(), QString("yes"));
    QCOMPARE(Cells(dump)["C5"].toDouble(), 1234.5);
    QCOMPARE(dump["formats"].toObject()["Sheet1!D5"].toString(),
        QString("#,##0.00")); // its style stayed
}

void TestWorkbookWrite::sharedStringsStayTrue()
{
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "shared_strings.xlsx");
    const QByteArray before = wbtest::ZipEntries(path)["xl/sharedStrings.xml"].data;
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        Set(sheet, "A1", "Changed"); // A1 and F1 share one string
        Set(sheet, "B1", "Tokyo"); // a string no other cell uses
        Set(sheet, "B2", "Was a formula");
        QCOMPARE(Text(sheet, "F1"), QString("Plain text"));
        book->Save();
    }
    auto entries = wbtest::ZipEntries(path);
    const QByteArray sst = entries["xl/sharedStrings.xml"].data;
    const QByteArray sheetXml = entries["xl/worksheets/sheet1.xml"].data;
    QVERIFY2(sst.contains("<si><t>Plain text</t></si>"), sst); // the shared entry is untouched
    QCOMPARE(AttributeOf(sst, "uniqueCount"), CountOf(sst, "<si>"));
    QCOMPARE(AttributeOf(sst, "count"), CountOf(sheetXml, "t=\"s\""));
    QCOMPARE(CountOf(sst, "<si>"), CountOf(before, "<si>") + 2); // two new, one rewritten in place
    QJsonObject cells = Cells(Dump(path));
    QCOMPARE(cells["A1"].toString(), QString("Changed"));
    QCOMPARE(cells["F1"].toString(), QString("Plain text"));
    QCOMPARE(cells["B1"].toString(), QString("Tokyo"));
    QCOMPARE(cells["B2"].toString(), QString("Was a formula"));
    QCOMPARE(cells["D1"].toString(), QString("Line one\r\nLine two"));
}

void TestWorkbookWrite::sharedStringsSavedTwice_data()
{
    QTest::addColumn<bool>("selfClosing");
    QTest::newRow("a table with entries") << false;
    QTest::newRow("an empty self-closing table") << true;
}

void TestWorkbookWrite::sharedStringsSavedTwice()
{
    // A save takes the shared strings it wrote as the table's own text from then on:
    // the texts still read, and a later save writes what one save of every change writes.
    QFETCH(bool, selfClosing);
    QTemporaryDir tmp;
    const QString twice = Copy(tmp, "shared_strings.xlsx", "twice.xlsx");
    if (selfClosing) {
        static const char sheetXml[]
            = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
              "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
              "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";
        static const char sstXml[]
            = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
              "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"0\" "
              "uniqueCount=\"0\" />";
        QVERIFY(ReplaceParts(twice,
            { { "xl/worksheets/sheet1.xml", sheetXml }, { "xl/sharedStrings.xml", sstXml } }));
    }
    const QString once = tmp.filePath("once.xlsx");
    QVERIFY(QFile::copy(twice, once));
    const auto first = [](Worksheet& sheet) {
        Set(sheet, "A1", "Changed & <new>");
        Set(sheet, "B1", "Tokyo _x0041_"); // rewritten in place: no other cell uses it
        Set(sheet, "G1", "Added");
    };
    const auto second = [](Worksheet& sheet) {
        Set(sheet, "B1", "Kyoto"); // in place again
        Set(sheet, "A1", "Changed again");
        Set(sheet, "H1", "Added"); // the entry the first save wrote
        Set(sheet, "C3", "Line one\nLine two");
    };
    {
        auto book = Workbook::Open(twice.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        first(sheet);
        book->Save();
        QCOMPARE(Text(sheet, "A1"), QString("Changed & <new>"));
        QCOMPARE(Text(sheet, "B1"), QString("Tokyo _x0041_"));
        QCOMPARE(Text(sheet, "G1"), QString("Added"));
        if (!selfClosing) {
            QCOMPARE(Text(sheet, "F1"), QString("Plain text"));
            QCOMPARE(Text(sheet, "C1"), QString("   ")); // read from the table's text
            QCOMPARE(Text(sheet, "D1"), QString("Line one\r\nLine two"));
            QCOMPARE(Text(sheet, "A2"), QString("Tab\there & <tag>"));
        }
        second(sheet);
        book->Save();
    }
    {
        auto book = Workbook::Open(once.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        first(sheet);
        second(sheet);
        book->Save();
    }
    auto entries = wbtest::ZipEntries(twice);
    const QByteArray sst = entries["xl/sharedStrings.xml"].data;
    QCOMPARE(sst, wbtest::ZipEntries(once)["xl/sharedStrings.xml"].data);
    QCOMPARE(entries["xl/worksheets/sheet1.xml"].data,
        wbtest::ZipEntries(once)["xl/worksheets/sheet1.xml"].data);
    QCOMPARE(AttributeOf(sst, "uniqueCount"), CountOf(sst, "<si>"));
    QCOMPARE(
        AttributeOf(sst, "count"), CountOf(entries["xl/worksheets/sheet1.xml"].data, "t=\"s\""));
    QJsonObject cells = Cells(Dump(twice));
    QCOMPARE(cells["A1"].toString(), QString("Changed again"));
    QCOMPARE(cells["B1"].toString(), QString("Kyoto"));
    QCOMPARE(cells["G1"].toString(), QString("Added"));
    QCOMPARE(cells["H1"].toString(), QString("Added"));
    QCOMPARE(cells["C3"].toString(), QString("Line one\nLine two"));
    if (!selfClosing)
        QCOMPARE(cells["F1"].toString(), QString("Plain text"));
}

void TestWorkbookWrite::largeSheetSavedTwice()
{
    // A save writes a sheet over its own text, and the shared strings over theirs,
    // letting go of the old as the new is written (from megabytes on, as here; the
    // shared strings rewritten in place are let go of as they are rewritten): the sheet
    // then reads as saved, takes further changes, and the next save writes them with
    // everything the first wrote.
    constexpr int kRows = 100000, kLast = 10 + kRows - 1;
    const auto text = [](int row, const char* round) {
        return std::string(round) + " text of row " + std::to_string(row) + " & <more>";
    };
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "shared_strings.xlsx");
    std::size_t before = 0;
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        before = sheet.StoredCellCount();
        for (int row = 10; row <= kLast; ++row)
            sheet.SetValue(row, 2, text(row, "First"));
        book->Save();
    }
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        // Each text is its cell's own: rewritten in place. A cell is added in each row.
        for (int row = 10; row <= kLast; ++row) {
            QCOMPARE(sheet.Text(row, 2), text(row, "First"));
            sheet.SetValue(row, 2, text(row, "Second"));
            sheet.SetValue(row, 1, "A");
        }
        book->Save();
        QCOMPARE(sheet.StoredCellCount(), before + 2 * kRows);
        QCOMPARE(Text(sheet, "F1"), QString("Plain text"));
        QCOMPARE(sheet.Text(5000, 2), text(5000, "Second"));
        Set(sheet, "A1", "Changed");
        book->Save();
        QCOMPARE(sheet.Text(kLast, 2), text(kLast, "Second"));
    }
    auto saved = Workbook::Open(path.toStdString());
    Worksheet& again = saved->GetWorksheet(0);
    QCOMPARE(again.StoredCellCount(), before + 2 * kRows);
    QCOMPARE(Text(again, "A1"), QString("Changed"));
    QCOMPARE(Text(again, "F1"), QString("Plain text"));
    for (int row = 10; row <= kLast; row += 997) {
        QCOMPARE(again.Text(row, 2), text(row, "Second"));
        QCOMPARE(again.Text(row, 1), std::string("A"));
    }
    QJsonObject cells = Cells(Dump(path));
    QCOMPARE(cells["A1"].toString(), QString("Changed"));
    QCOMPARE(cells["B" + QString::number(kLast)].toString(),
        QString::fromStdString(text(kLast, "Second")));
    QCOMPARE(cells["A40000"].toString(), QString("A"));
}

void TestWorkbookWrite::sharedStringsRewrittenAfterSave()
{
    // Texts rewritten in place and saved are read from the table as saved, and their
    // copies let go of; those with characters to escape, and texts as read that had
    // some, are still read from their copies. New texts are added and saved too.
    // Rewriting others in place then lets go of the old text of those alone (the table
    // is large enough for that): every text still reads, and is saved, as it was.
    constexpr int kRows = 100000, kLast = 10 + kRows - 1;
    // Blocks of a thousand rows: rewritten before the first save, after it, or kept.
    const auto round = [](int row) {
        static const char* rounds[] = { "Before", "After", "First" };
        return rounds[(row / 1000) % 3];
    };
    const auto text = [&](int row, const char* written) {
        const bool escaped = row % 7 == 0 && std::string_view(round(row)) != "Before";
        return std::string(written) + " text of row " + std::to_string(row)
            + (escaped ? " & <more>" : "") + " in plain words, and some more of them";
    };
    const auto check = [&](Worksheet& sheet) {
        for (int row = 10; row <= kLast; ++row)
            QCOMPARE(sheet.Text(row, 2), text(row, round(row)));
        QCOMPARE(Text(sheet, "A2"), QString("Tab\there & <tag>"));
    };
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "shared_strings.xlsx");
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        for (int row = 10; row <= kLast; ++row)
            sheet.SetValue(row, 2, text(row, "First"));
        book->Save();
    }
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        for (int row = 10; row <= kLast; ++row)
            if (std::string_view(round(row)) == "Before")
                sheet.SetValue(row, 2, text(row, "Before"));
        Set(sheet, "G1", "Added");
        book->Save();
        for (int row = 10; row <= kLast; ++row)
            if (std::string_view(round(row)) == "After")
                sheet.SetValue(row, 2, text(row, "After"));
        check(sheet);
        QCOMPARE(Text(sheet, "G1"), QString("Added"));
        book->Save();
        check(sheet);
    }
    auto saved = Workbook::Open(path.toStdString());
    check(saved->GetWorksheet(0));
    QJsonObject cells = Cells(Dump(path));
    for (int row : { 500, 1500, 2500, 1505, kLast })
        QCOMPARE(cells["B" + QString::number(row)].toString(),
            QString::fromStdString(text(row, round(row))));
    QCOMPARE(cells["G1"].toString(), QString("Added"));
    QCOMPARE(cells["F1"].toString(), QString("Plain text"));
    QCOMPARE(cells["A2"].toString(), QString("Tab\there & <tag>"));
}

void TestWorkbookWrite::newTextsFoundAgain()
{
    // A text written again is found among the new ones, however many were added (the
    // look-up grows many times over) and after a save (which lets go of the look-up):
    // each text is one entry, whichever cells hold it.
    constexpr int kTexts = 5000;
    const auto text = [](int n) { return "New text number " + std::to_string(n); };
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "shared_strings.xlsx");
    const int before = CountOf(wbtest::ZipEntries(path)["xl/sharedStrings.xml"].data, "<si>");
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        for (int column : { 8, 9 })
            for (int n = 1; n <= kTexts; ++n)
                sheet.SetValue(n, column, text(column == 8 ? n : kTexts + 1 - n));
        book->Save();
        for (int n = 1; n <= kTexts; ++n)
            sheet.SetValue(n, 10, text(n));
        book->Save();
    }
    const QByteArray sst = wbtest::ZipEntries(path)["xl/sharedStrings.xml"].data;
    QCOMPARE(CountOf(sst, "<si>"), before + kTexts);
    QCOMPARE(AttributeOf(sst, "uniqueCount"), before + kTexts);
    QJsonObject cells = Cells(Dump(path));
    QCOMPARE(cells["H7"].toString(), QString::fromStdString(text(7)));
    QCOMPARE(cells["I7"].toString(), QString::fromStdString(text(kTexts - 6)));
    QCOMPARE(cells["J5000"].toString(), QString::fromStdString(text(5000)));
}

void TestWorkbookWrite::sheetSavedAgainUnchanged()
{
    // A sheet a save wrote anew is written from what is held at every later save, even
    // when nothing of it changed since (its cells read again meanwhile, or not).
    for (const bool readBetween : { false, true }) {
        QTemporaryDir tmp;
        const QString path = Copy(tmp, "shared_strings.xlsx");
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        Set(sheet, "H5", "A new cell");
        book->Save();
        if (readBetween)
            QCOMPARE(Text(sheet, "H5"), QString("A new cell"));
        book->Save();
        const QString as = tmp.filePath("as.xlsx");
        book->SaveAs(as.toStdString(), nullptr);
        for (const QString& saved : { path, as }) {
            auto again = Workbook::Open(saved.toStdString());
            QCOMPARE(Text(again->GetWorksheet(0), "H5"), QString("A new cell"));
            QCOMPARE(Text(again->GetWorksheet(0), "F1"), QString("Plain text"));
        }
    }
}

void TestWorkbookWrite::rewrittenSheetGivenItsBytesBack()
{
    // A save lets go of what it read of a sheet it writes anew, and writes the sheet over
    // what it holds. A later save writes the sheet from what is held, even when no cell
    // of it changed since (the second of two cells that shared a text, given the same
    // new text as the first, takes it in the entry it shared, rewritten in place).
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "shared_strings.xlsx", "sheet_back.xlsx");
    std::string sheetXml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                           "2006/main\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                           "<c r=\"F1\" t=\"s\"><v>0</v></c></row>";
    // Enough varied numbers that the sheet's compressed bytes take many pages.
    for (int r = 2; r <= 6000; ++r)
        sheetXml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>"
            + std::to_string((r * 7919L) % 100003) + "." + std::to_string(r * 31 % 997)
            + "</v></c></row>";
    sheetXml += "</sheetData></worksheet>";
    QVERIFY(ReplaceParts(path, { { "xl/worksheets/sheet1.xml", sheetXml } }));
    QByteArray firstSaved;
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        Set(sheet, "A1", "Both"); // A1 and F1 share "Plain text": A1 gets an entry of its own
        book->Save();
        firstSaved = wbtest::ZipEntries(path)["xl/worksheets/sheet1.xml"].data;
        Set(sheet, "F1", "Both");
        book->Save();
    }
    const auto entries = wbtest::ZipEntries(path);
    QVERIFY(firstSaved != QByteArray::fromStdString(sheetXml));
    QCOMPARE(entries["xl/worksheets/sheet1.xml"].data, firstSaved);
    QJsonObject cells = Cells(Dump(path));
    QCOMPARE(cells["A1"].toString(), QString("Both"));
    QCOMPARE(cells["F1"].toString(), QString("Both"));
    QCOMPARE(cells["A6000"].toDouble(),
        QString("%1.%2").arg((6000 * 7919L) % 100003).arg(6000 * 31 % 997).toDouble());
}

void TestWorkbookWrite::textsSurviveEscaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored"); // how the shared string holds it
    QTest::newRow("leading blanks") << "  indented"
                                    << "<t xml:space=\"preserve\">  indented</t>";
    QTest::newRow("line break") << "one\ntwo"
                                << "<t xml:space=\"preserve\">one\ntwo</t>";
    QTest::newRow("carriage return") << "one\r\ntwo"
                                     << "one_x000D_\ntwo";
    QTest::newRow("control character") << QString("bell\x07here") << "bell_x0007_here";
    QTest::newRow("literal escape") << "keep _x0041_ as is"
                                    << "keep _x005F_x0041_ as is";
    QTest::newRow("literal escape before CR") << "_x0041\r"
                                              << "_x005F_x0041_x000D_";
    QTest::newRow("markup") << "a & b <c> \"d\""
                            << "a &amp; b &lt;c&gt; \"d\"";
    QTest::newRow("Thai") << QString::fromUtf8("สวัสดี ครับ") << QString::fromUtf8("สวัสดี ครับ");
    QTest::newRow("beyond the BMP") << QString::fromUtf8("😀 smile") << QString::fromUtf8("😀 smile");
    QTest::newRow("empty") << ""
                           << "<si><t></t></si>";
}

void TestWorkbookWrite::textsSurviveEscaping()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "values.xlsx");
    {
        auto book = Workbook::Open(path.toStdString());
        Set(book->GetWorksheet(0), "C5", text.toStdString());
        book->Save();
    }
    const QByteArray sst = wbtest::ZipEntries(path)["xl/sharedStrings.xml"].data;
    QVERIFY2(QString::fromUtf8(sst).contains(stored), sst);
    auto again = Workbook::Open(path.toStdString());
    QCOMPARE(Text(again->GetWorksheet(0), "C5"), text);
    QCOMPARE(Cells(Dump(path))["C5"].toString(), text.isEmpty() ? QString() : text);
}

void TestWorkbookWrite::longAndBadTexts()
{
    QTemporaryDir tmp;
    auto book = Workbook::Open(Copy(tmp, "values.xlsx").toStdString());
    Worksheet& sheet = book->GetWorksheet(0);
    Set(sheet, "C5", std::string(32767, 'x')); // the most a cell holds
    QCOMPARE(Text(sheet, "C5").size(), 32767);
    struct Case {
        std::string text;
        const char* fragment;
    };
    std::string emoji;
    for (int i = 0; i < 16384; ++i)
        emoji += "\xF0\x9F\x98\x80"; // 16384 characters, 32768 UTF-16 units
    const Case cases[] = {
        { std::string(32768, 'x'),
            "is 32768 characters long, but a cell holds at most 32767. The cell keeps its text." },
        { emoji, "is 32768 characters long" },
        { "bad \xFF utf-8", "is not valid UTF-8 text" },
    };
    for (const Case& c : cases) {
        try {
            Set(sheet, "D5", c.text);
            QFAIL("written");
        } catch (const tavrello::Failure& failure) {
            QVERIFY2(QString(failure.description()).contains(c.fragment), failure.description());
            QVERIFY(QString(failure.description()).contains("cell D5 of the sheet 'Sheet1'"));
        }
        QCOMPARE(Text(sheet, "D5"), QString("1,234.50"));
    }
    QVERIFY_THROWS_EXCEPTION(tavrello::Failure, sheet.SetValue(1048577, 1, "x"));
}

void TestWorkbookWrite::charactersXmlCannotHold()
{
    // Written as escapes, so that strict readers take the part; DEL stays as it is.
    struct Case {
        const char* cell;
        std::string text, stored, readBack;
    };
    const Case cases[] = {
        { "C5", "\xEF\xBF\xBE and \xEF\xBF\xBF", "_xFFFE_ and _xFFFF_",
            "\xEF\xBF\xBE and \xEF\xBF\xBF" },
        { "D5", "del\x7F", "del\x7F", "del\x7F" },
        { "E5", "lone \xED\xA0\x80 half", "lone _xD800_ half", "lone \xEF\xBF\xBD half" },
        { "F5", "pair \xED\xA0\xBD\xED\xB8\x80", "pair \xF0\x9F\x98\x80", "pair \xF0\x9F\x98\x80" },
    };
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "values.xlsx");
    {
        auto book = Workbook::Open(path.toStdString());
        for (const Case& c : cases)
            Set(book->GetWorksheet(0), c.cell, c.text);
        book->Save();
    }
    const QByteArray sst = wbtest::ZipEntries(path)["xl/sharedStrings.xml"].data;
    QVERIFY2(!sst.contains("\xEF\xBF\xBF") && !sst.contains("\xED\xA0"), sst);
    auto again = Workbook::Open(path.toStdString());
    const QJsonObject cells = Cells(Dump(path));
    for (const Case& c : cases) {
        QVERIFY2(sst.contains(QByteArray::fromStdString(c.stored)), c.cell);
        QCOMPARE(
            again->GetWorksheet(0).Text(ParseCellName(c.cell)->row, ParseCellName(c.cell)->column),
            c.readBack);
        QVERIFY2(!cells[c.cell].toString().isEmpty(), c.cell); // openpyxl read the part
    }
}

void TestWorkbookWrite::oddCellsKeptAndWritten()
{
    // Empty shared-string references keep their bytes; a "str" constant is written
    // as a text cell; a text holding U+FFFF (read from its escape) goes back escaped.
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "odd_cells.xlsx");
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        Set(sheet, "A1", sheet.Text(1, 1) + "!");
        Set(sheet, "D1", "Andere");
        QVERIFY(sheet.Info(1, 4).textConstant);
        book->Save();
    }
    auto entries = wbtest::ZipEntries(path);
    QVERIFY2(entries["xl/sharedStrings.xml"].data.contains("<t>Keep _xFFFF_ here!</t>"),
        entries["xl/sharedStrings.xml"].data);
    const QByteArray sheetXml = entries["xl/worksheets/sheet1.xml"].data;
    QVERIFY2(
        sheetXml.contains("<c r=\"B1\" t=\"s\"><v/></c><c r=\"C1\" t=\"s\"><v></v></c>"), sheetXml);
    QVERIFY2(sheetXml.contains("<c r=\"D1\" t=\"s\">"), sheetXml);
    QJsonObject cells = Cells(Dump(path));
    QCOMPARE(cells["D1"].toString(), QString("Andere"));
    QCOMPARE(cells["E1"].toString(), QString("=\"Formula\""));
    QCOMPARE(cells["A1"].toString(), QString("Keep _xFFFF_ here!")); // openpyxl keeps the escape
}

void TestWorkbookWrite::brokenPartNotSaved_data()
{
    QTest::addColumn<bool>("twoThreads");
    QTest::addColumn<int>("moreCells");
    QTest::newRow("one thread") << false << 0;
    // Parts this large are checked and compressed on the second thread, beside the next.
    QTest::newRow("two threads, large parts") << true << 4000;
}

void TestWorkbookWrite::brokenPartNotSaved()
{
    // A shared-string part holding a raw U+FFFF (a faulty writer's) would be copied
    // into the saved package: the save is refused and nothing is written.
    QFETCH(bool, twoThreads);
    QFETCH(int, moreCells);
    SetSaveOnTwoThreads(twoThreads);
    const std::unique_ptr<void, void (*)(void*)> oneThreadAgain(
        this, [](void*) { SetSaveOnTwoThreads(false); });
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "raw_nonchar.xlsx");
    const QByteArray original = wbtest::ReadFile(path);
    auto book = Workbook::Open(path.toStdString());
    Set(book->GetWorksheet(0), "A1", "Changed");
    for (int row = 10; row < 10 + moreCells; ++row)
        book->GetWorksheet(0).SetValue(row, 1, "A text of its own in row " + std::to_string(row));
    try {
        book->Save();
        QFAIL("saved");
    } catch (const tavrello::Failure& failure) {
        const QString description = failure.description();
        QVERIFY2(description.contains("'raw_nonchar.xlsx' could not be saved: its part "
                                      "xl/sharedStrings.xml is not well-formed XML (line 2")
                && description.contains("Nothing was written"),
            qPrintable(description));
    }
    QCOMPARE(wbtest::ReadFile(path), original);
    QCOMPARE(
        QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "raw_nonchar.xlsx" });
}

void TestWorkbookWrite::brokenSheetNotSaved()
{
    // A sheet whose text as read holds a raw U+FFFF (in a formula, which stays as it is)
    // is written over its own text by a save: the check of the new text fails, and the
    // failure still tells that the part as read was not well-formed.
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "shared_strings.xlsx");
    {
        QByteArray sheetXml = wbtest::ZipEntries(path)["xl/worksheets/sheet1.xml"].data;
        sheetXml.replace("</sheetData>",
            "<row r=\"99\"><c r=\"A99\"><f>\"Raw \xef\xbf\xbf here\"</f><v>1</v></c></row>"
            "</sheetData>");
        QVERIFY(ReplaceParts(path,
            { { "xl/worksheets/sheet1.xml",
                std::string_view(sheetXml.constData(), std::size_t(sheetXml.size())) } }));
    }
    const QByteArray original = wbtest::ReadFile(path);
    auto book = Workbook::Open(path.toStdString());
    Set(book->GetWorksheet(0), "H5", "A new cell");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            book->Save();
            QFAIL("saved");
        } catch (const tavrello::Failure& failure) {
            const QString description = failure.description();
            QVERIFY2(description.contains("could not be saved: its part "
                                          "xl/worksheets/sheet1.xml is not well-formed XML")
                    && description.contains("Nothing was written"),
                qPrintable(description));
        }
    }
    QCOMPARE(wbtest::ReadFile(path), original);
    QCOMPARE(Text(book->GetWorksheet(0), "H5"), QString("A new cell"));
}

void TestWorkbookWrite::newCellsAndRows()
{
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "missing_r.xlsx");
    const QString noStrings = Copy(tmp, "no_sst.xlsx");
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        Set(sheet, "C2", "new in a row without r");
        Set(sheet, "A3", "new row");
        Set(sheet, "D7", "new row at the end");
        Set(sheet, "D5", "new after the last cell of a row");
        QCOMPARE(sheet.UsedRange(), (CellBlock { 1, 1, 7, 4 }));
        book->Save();
        // Row 2 holds a cell that holds nothing (<c/>, A2): written anew with the cell
        // added to the row, it keeps its place, once, and the cells stay in order.
        const QByteArray xml = wbtest::ZipEntries(path)["xl/worksheets/sheet1.xml"].data;
        QVERIFY2(QRegularExpression("<row r=\"2\"><c r=\"A2\"/><c r=\"B2\"[^>]*><v>2</v></c>"
                                    "<c r=\"C2\"[^>]*><v>\\d+</v></c></row>")
                     .match(QString::fromUtf8(xml))
                     .hasMatch(),
            xml.constData());
        Set(book->GetWorksheet(0), "A2", "written where nothing was held");
        book->Save();

        auto fresh = Workbook::Open(noStrings.toStdString());
        Set(fresh->GetWorksheet(0), "B1", "first text");
        Set(fresh->GetWorksheet(0), "A1", "replaces a number");
        fresh->Save();
    }
    auto again = Workbook::Open(path.toStdString());
    Worksheet& sheet = again->GetWorksheet(0);
    QCOMPARE(Text(sheet, "B2"), QString("B2 text")); // cells without r did not move
    QCOMPARE(Text(sheet, "C2"), QString("new in a row without r"));
    QCOMPARE(Text(sheet, "A2"), QString("written where nothing was held"));
    QCOMPARE(Text(sheet, "A3"), QString("new row"));
    QCOMPARE(Text(sheet, "D7"), QString("new row at the end"));
    QJsonObject cells = Cells(Dump(path));
    QCOMPARE(cells["B1"].toString(), QString("B1 text"));
    QCOMPARE(cells["B2"].toString(), QString("B2 text"));
    QCOMPARE(cells["C2"].toString(), QString("new in a row without r"));
    QCOMPARE(cells["A3"].toString(), QString("new row"));
    QCOMPARE(cells["D5"].toString(), QString("new after the last cell of a row"));
    QCOMPARE(cells["C5"].toString(), QString("C5 text"));
    QCOMPARE(cells["D7"].toString(), QString("new row at the end"));
    QJsonObject made = Cells(Dump(noStrings));
    QCOMPARE(made["A1"].toString(), QString("replaces a number"));
    QCOMPARE(made["B1"].toString(), QString("first text"));
}

void TestWorkbookWrite::rowsOutOfNumberOrder()
{
    // Rows written out of the order of their numbers (one of them self-closing): cells
    // added go into their own rows, and a new row before the row numbered next above it.
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "missing_r.xlsx", "unordered.xlsx");
    static const char sheetXml[]
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
          "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>0</v></c></row>"
          "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row>"
          "<row r=\"2\"/></sheetData></worksheet>";
    QVERIFY(ReplaceParts(path, { { "xl/worksheets/sheet1.xml", sheetXml } }));
    QString a4, a1;
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        a4 = Text(sheet, "A4");
        a1 = Text(sheet, "A1");
        Set(sheet, "B4", "added to row 4");
        Set(sheet, "B1", "added to row 1");
        Set(sheet, "C2", "added to the empty row 2");
        Set(sheet, "A3", "a new row 3");
        book->Save();
    }
    QVERIFY(!a4.isEmpty() && !a1.isEmpty());
    const QString xml
        = QString::fromUtf8(wbtest::ZipEntries(path)["xl/worksheets/sheet1.xml"].data);
    QVERIFY2(xml.contains(QRegularExpression("<row r=\"3\">.*</row><row r=\"4\"><c r=\"A4\"")),
        qPrintable(xml));
    QJsonObject cells = Cells(Dump(path));
    QCOMPARE(cells["A4"].toString(), a4);
    QCOMPARE(cells["A1"].toString(), a1);
    QCOMPARE(cells["B4"].toString(), QString("added to row 4"));
    QCOMPARE(cells["B1"].toString(), QString("added to row 1"));
    QCOMPARE(cells["C2"].toString(), QString("added to the empty row 2"));
    QCOMPARE(cells["A3"].toString(), QString("a new row 3"));
}

void TestWorkbookWrite::formulasGiveWay()
{
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "formulas.xlsx");
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        // The first cell of a shared formula and any cell of an array formula cannot be
        // changed alone; the cell keeps its content.
        for (const char* cell : { "C1", "D1", "D2" }) {
            try {
                Set(sheet, cell, "text");
                QFAIL(cell);
            } catch (const tavrello::Failure& failure) {
                QVERIFY(QString(failure.description()).contains("The cell keeps its content."));
            }
        }
        Set(sheet, "B1", "was A1*2");
        QVERIFY(!sheet.Info(1, 2).formula);
        book->Save();
    }
    auto entries = wbtest::ZipEntries(path);
    // The calculation chain named the replaced formula: it goes, and the application rebuilds it.
    QVERIFY(!entries.contains("xl/calcChain.xml"));
    QVERIFY(!entries["[Content_Types].xml"].data.contains("calcChain"));
    QVERIFY(!entries["xl/_rels/workbook.xml.rels"].data.contains("calcChain"));
    QJsonObject cells = Cells(Dump(path));
    QCOMPARE(cells["B1"].toString(), QString("was A1*2"));
    QCOMPARE(cells["C2"].toString(), QString("=A2*3"));
    QCOMPARE(cells["D1"].toString(), QString("=A1:A2*4"));
}

void TestWorkbookWrite::tableHeaderRenamesColumn()
{
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "table.xlsx");
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        Set(sheet, "B1", "Betrag");
        Set(sheet, "C1", "betrag"); // another column has that name, ignoring case
        QCOMPARE(Text(sheet, "C1"), QString("betrag 2"));
        Set(sheet, "A2", "Äpfel"); // not a header: no rename
        book->Save();
    }
    QJsonObject dump = Dump(path);
    QJsonObject cells = Cells(dump);
    QCOMPARE(cells["B1"].toString(), QString("Betrag"));
    QCOMPARE(cells["C1"].toString(), QString("betrag 2"));
    QCOMPARE(cells["A2"].toString(), QString::fromUtf8("Äpfel"));
    QCOMPARE(cells["C2"].toString(), QString("=Sales[[#This Row],[Betrag]]*2"));
    QCOMPARE(cells["B4"].toString(), QString("=SUBTOTAL(109,Sales[Betrag])"));
    QCOMPARE(cells["E6"].toString(),
        QString("=SUM(Sales[Betrag])+COUNTA(Sales[[#Headers],[Betrag]:[betrag 2]])"));
    QCOMPARE(
        cells["F6"].toString(), QString("=\"Sales[Amount]\"&Sales[@Item]")); // text in quotes stays
    const QJsonArray columns = dump["tables"].toObject()["Sales"].toArray();
    QCOMPARE(columns[1].toArray()[0].toString(), QString("Betrag"));
    QCOMPARE(columns[2].toArray()[0].toString(), QString("betrag 2"));
    QCOMPARE(columns[2].toArray()[1].toString(), QString("Sales[[#This Row],[Betrag]]*2"));
    QCOMPARE(dump["names"].toObject()["TotalAmount"].toString(), QString("SUM(Sales[Betrag])"));
    auto entries = wbtest::ZipEntries(path);
    const QByteArray sheetXml = entries["xl/worksheets/sheet1.xml"].data;
    QVERIFY2(sheetXml.contains("<formula>B2&gt;AVERAGE(Sales[Betrag])</formula>"), sheetXml);
    // Parts rewritten through the XML tree keep their declaration and lose no markup.
    const QByteArray tableXml = entries["xl/tables/table1.xml"].data;
    QVERIFY2(tableXml.startsWith(
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<table "),
        tableXml);
    QVERIFY(tableXml.contains("<tableStyleInfo name=\"TableStyleMedium2\" showRowStripes=\"1\"/>"));
    QVERIFY(entries["xl/workbook.xml"].data.startsWith("<?xml version=\"1.0\""));
    QVERIFY2(sheetXml.contains("<formula1>MAX(Sales[Betrag])+1</formula1>"), sheetXml);
}

void TestWorkbookWrite::tableHeaderWithLineBreak()
{
    // The column's name is stored as "Unit_x000a_Price" and formulas name it so: they
    // follow the rename in the same form.
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "table_break.xlsx");
    {
        auto book = Workbook::Open(path.toStdString());
        Set(book->GetWorksheet(0), "B1", "Price\nper unit");
        book->Save();
    }
    auto entries = wbtest::ZipEntries(path);
    QVERIFY2(entries["xl/tables/table1.xml"].data.contains("name=\"Price_x000a_per unit\""),
        entries["xl/tables/table1.xml"].data);
    const QByteArray sheetXml = entries["xl/worksheets/sheet1.xml"].data;
    QVERIFY2(sheetXml.contains("<f>T[[#This Row],[Price_x000a_per unit]]*2</f>")
            && sheetXml.contains("<f>SUM(T[[Price_x000a_per unit]])</f>"),
        sheetXml);
    QCOMPARE(Cells(Dump(path))["B1"].toString(), QString("Price\nper unit"));
}

void TestWorkbookWrite::onlyChangedPartsRewritten()
{
    QTemporaryDir tmp;
    const QString original = wbtest::Fixture("shared_strings.xlsx");
    const QString path = Copy(tmp, "shared_strings.xlsx");
    {
        auto book = Workbook::Open(path.toStdString());
        Set(book->GetWorksheet(0), "B1", "Tokyo"); // its string is used by this cell alone
        book->Save();
    }
    auto before = wbtest::ZipEntries(original);
    auto after = wbtest::ZipEntries(path);
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (it.key() == "xl/sharedStrings.xml")
            QVERIFY(after[it.key()].data != it->data);
        else
            QVERIFY2(after[it.key()].raw == it->raw,
                qPrintable(it.key())); // compressed bytes as they were
    }
    // The sheet part itself: only the written cell differs.
    const QString sheetBefore = QString::fromUtf8(before["xl/worksheets/sheet1.xml"].data);
    {
        auto book = Workbook::Open(path.toStdString());
        Set(book->GetWorksheet(0), "A1", "Shared no more");
        book->Save();
    }
    QString sheetAfter
        = QString::fromUtf8(wbtest::ZipEntries(path)["xl/worksheets/sheet1.xml"].data);
    sheetAfter.replace(QRegularExpression("<c r=\"A1\" t=\"s\"><v>\\d+</v></c>"),
        "<c r=\"A1\" t=\"s\"><v>0</v></c>");
    QCOMPARE(sheetAfter, sheetBefore);

    // Every cell that shared a string gets the same new text: the string changes where it
    // stands and the sheet part keeps its bytes.
    const QString again = Copy(tmp, "shared_strings.xlsx", "again.xlsx");
    {
        auto book = Workbook::Open(again.toStdString());
        Set(book->GetWorksheet(0), "A1", "Same for both");
        Set(book->GetWorksheet(0), "F1", "Same for both");
        book->Save();
    }
    auto folded = wbtest::ZipEntries(again);
    QCOMPARE(folded["xl/worksheets/sheet1.xml"].raw, before["xl/worksheets/sheet1.xml"].raw);
    QVERIFY(folded["xl/sharedStrings.xml"].data.contains(
        "count=\"7\" uniqueCount=\"7\"><si><t>Same for both</t></si>"));
    QJsonObject cells = Cells(Dump(again));
    QCOMPARE(cells["A1"].toString(), QString("Same for both"));
    QCOMPARE(cells["F1"].toString(), QString("Same for both"));

    // A save that folds lets go of the replacements it made needless; the cells written
    // before it that keep theirs, and those written after it, are saved as written.
    {
        auto book = Workbook::Open(again.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        Set(sheet, "A1", "Folded");
        Set(sheet, "F1", "Folded");
        Set(sheet, "B2", "No formula");
        book->Save();
        Set(sheet, "A1", "Apart");
        QCOMPARE(Text(sheet, "B2"), QString("No formula"));
        QCOMPARE(Text(sheet, "F1"), QString("Folded"));
        book->Save();
    }
    cells = Cells(Dump(again));
    QCOMPARE(cells["A1"].toString(), QString("Apart"));
    QCOMPARE(cells["F1"].toString(), QString("Folded"));
    QCOMPARE(cells["B2"].toString(), QString("No formula"));
}

void TestWorkbookWrite::macrosKept()
{
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "macro.xlsm");
    {
        auto book = Workbook::Open(path.toStdString());
        Set(book->GetWorksheet(0), "A1", "Makro");
        book->Save();
        QVERIFY_THROWS_EXCEPTION(
            tavrello::Failure, book->SaveAs(tmp.filePath("as.xlsx").toStdString(), yes));
        QVERIFY(!QFile::exists(tmp.filePath("as.xlsx")));
    }
    auto before = wbtest::ZipEntries(wbtest::Fixture("macro.xlsm"));
    auto after = wbtest::ZipEntries(path);
    QCOMPARE(after["xl/vbaProject.bin"].raw, before["xl/vbaProject.bin"].raw);
    QCOMPARE(after["[Content_Types].xml"].data, before["[Content_Types].xml"].data);
    QCOMPARE(Workbook::Open(path.toStdString())->Kind(), PackageKind::MacroWorkbook);
    QCOMPARE(Cells(Dump(path))["A1"].toString(), QString("Makro"));
}

void TestWorkbookWrite::macroSheetStringsNotEdited()
{
    // A macro sheet is no worksheet, but its cells use the shared strings too: a
    // string they may use is never rewritten in place.
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "macrosheet.xlsx");
    auto book = Workbook::Open(path.toStdString());
    QCOMPARE(book->Sheets()[1].kind, SheetKind::Macrosheet);
    QCOMPARE(book->WorksheetIndices(), std::vector<int> { 0 });
    QVERIFY_THROWS_EXCEPTION(tavrello::Failure, book->GetWorksheet(1));
    Set(book->GetWorksheet(0), "A1", "Changed");
    book->Save();
    const QByteArray sst = wbtest::ZipEntries(path)["xl/sharedStrings.xml"].data;
    QVERIFY2(sst.contains("<si><t>Used twice</t></si><si><t>Changed</t></si>"), sst);
    QCOMPARE(Text(Workbook::Open(path.toStdString())->GetWorksheet(0), "A1"), QString("Changed"));
}

void TestWorkbookWrite::partEncodingKept()
{
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "utf16.xlsx");
    {
        auto book = Workbook::Open(path.toStdString());
        Worksheet& sheet = book->GetWorksheet(0);
        QCOMPARE(Text(sheet, "A1"), QString::fromUtf8("สวัสดี"));
        Set(sheet, "B1", "ห้า");
        book->Save();
    }
    const QByteArray part = wbtest::ZipEntries(path)["xl/worksheets/sheet1.xml"].data;
    QVERIFY(part.startsWith("\xFF\xFE<\0?\0x\0m\0l\0")); // still UTF-16 with its byte order mark
    QJsonObject cells = Cells(Dump(path));
    QCOMPARE(cells["A1"].toString(), QString::fromUtf8("สวัสดี"));
    QCOMPARE(cells["B1"].toString(), QString::fromUtf8("ห้า"));
}

void TestWorkbookWrite::saveAsAsksBeforeReplacing()
{
    QTemporaryDir tmp;
    const QString target = tmp.filePath("Target.xlsx");
    QVERIFY(wbtest::WriteFile(target, "keep me"));
    auto book = Workbook::Open(wbtest::Fixture("values.xlsx").toStdString());
    Set(book->GetWorksheet(0), "C5", "saved as");
    QStringList asked;
    auto no = [&](const std::string& question, const std::string&) {
        asked << QString::fromStdString(question);
        return false;
    };
    try {
        book->SaveAs(target.toStdString(), no);
        QFAIL("replaced without asking");
    } catch (const tavrello::Failure& failure) {
        QVERIFY(QString(failure.description()).contains("was not saved as"));
    }
    QCOMPARE(asked,
        QStringList { "A file named 'Target.xlsx' already exists in this location. Do you want to "
                      "replace it?" });
    QCOMPARE(wbtest::ReadFile(target), QByteArray("keep me"));
    QVERIFY_THROWS_EXCEPTION(
        tavrello::Failure, book->SaveAs(target.toStdString(), {})); // no one to ask: No
    QCOMPARE(wbtest::ReadFile(target), QByteArray("keep me"));
    QVERIFY(book->IsModified());

    book->SaveAs(target.toStdString(), yes);
    QCOMPARE(QString::fromStdString(book->Path()), target);
    QCOMPARE(Cells(Dump(target))["C5"].toString(), QString("saved as"));
    // A new name is written without a question.
    book->SaveAs(tmp.filePath("new.xlsx").toStdString(), no);
    QCOMPARE(asked.size(), 1);
}

void TestWorkbookWrite::permissionsKept()
{
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "values.xlsx");
    QCOMPARE(chmod(path.toUtf8().constData(), 0640), 0);
    const QString other = tmp.filePath("other.xlsx");
    QVERIFY(wbtest::WriteFile(other, "x"));
    QCOMPARE(chmod(other.toUtf8().constData(), 0600), 0);
    auto book = Workbook::Open(path.toStdString());
    Set(book->GetWorksheet(0), "C5", "mode kept");
    book->Save();
    struct stat st;
    QCOMPARE(stat(path.toUtf8().constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0640);
    book->SaveAs(other.toStdString(), yes);
    QCOMPARE(stat(other.toUtf8().constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0600);
    // Saving through a symbolic link writes the file it points to and keeps the link.
    const QString link = tmp.filePath("link.xlsx");
    QVERIFY(QFile::link(path, link));
    auto viaLink = Workbook::Open(link.toStdString());
    Set(viaLink->GetWorksheet(0), "C5", "through the link");
    viaLink->Save();
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(Text(Workbook::Open(path.toStdString())->GetWorksheet(0), "C5"),
        QString("through the link"));
}

void TestWorkbookWrite::failedSaveLeavesOriginal()
{
    // A save that fails midway (here the file-size limit stands in for a full disk)
    // leaves the original byte for byte and no temporary file behind.
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "table.xlsx");
    const QByteArray original = wbtest::ReadFile(path);
    auto book = Workbook::Open(path.toStdString());
    Set(book->GetWorksheet(0), "A2", std::string(20000, 'y'));
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 1500;
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString description;
    try {
        book->Save();
    } catch (const tavrello::Failure& failure) {
        description = failure.description();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    QVERIFY2(description.contains("could not be saved as")
            && description.contains("The file that was there is unchanged"),
        qPrintable(description));
    QCOMPARE(wbtest::ReadFile(path), original);
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), QStringList { "table.xlsx" });
    QVERIFY(book->IsModified());
    book->Save(); // with room again, the same workbook saves
    QCOMPARE(Text(Workbook::Open(path.toStdString())->GetWorksheet(0), "A2"), QString(20000, 'y'));
}

void TestWorkbookWrite::killedSaveLeavesAWholeFile()
{
    // A process killed while it saves leaves the old file or the new one, never a mix.
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "table.xlsx");
    const QByteArray original = wbtest::ReadFile(path);
    for (int delayMs : { 0, 1, 3, 10 }) {
        pid_t child = fork();
        if (child == 0) {
            try {
                auto book = Workbook::Open(path.toStdString());
                for (int i = 0; i < 1000; ++i) {
                    Set(book->GetWorksheet(0), "A2", std::string(i % 50 + 1, 'k'));
                    book->Save();
                }
            } catch (...) {
            }
            _exit(0);
        }
        usleep(useconds_t(delayMs * 1000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        auto book = Workbook::Open(path.toStdString()); // opens whole, old or new
        QString a2 = Text(book->GetWorksheet(0), "A2");
        QVERIFY2(a2 == "Apples" || a2.count('k') == a2.size(), qPrintable(a2));
    }
    Q_UNUSED(original);
}

void TestWorkbookWrite::killedSaveLeavesNoTemporaryFile_data()
{
    QTest::addColumn<bool>("named"); // the temporary file has a name from the start
    QTest::addColumn<int>("signal");
    QTest::newRow("file without a name, SIGKILL") << false << int(SIGKILL);
    QTest::newRow("named file, SIGHUP") << true << int(SIGHUP);
    QTest::newRow("named file, SIGTERM") << true << int(SIGTERM);
}

void TestWorkbookWrite::killedSaveLeavesNoTemporaryFile()
{
    // The save is ended by a signal once its new bytes are written, before they take
    // the workbook's name: the folder holds the original alone, unchanged.
    QFETCH(bool, named);
    QFETCH(int, signal);
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "table.xlsx");
    const QByteArray original = wbtest::ReadFile(path);
    pid_t child = fork();
    if (child == 0) {
        std::signal(signal, SIG_DFL); // as in a program that does not handle it (QtTest does)
        ForceNamedTemporaryFile() = named;
        SaveWrittenHook() = [signal] { raise(signal); };
        try {
            auto book = Workbook::Open(path.toStdString());
            Set(book->GetWorksheet(0), "A2", "never saved");
            book->Save();
        } catch (...) {
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == signal);
    QCOMPARE(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
        QStringList { "table.xlsx" });
    QCOMPARE(wbtest::ReadFile(path), original);
}

void TestWorkbookWrite::changedOriginalNotOverwritten_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("reason");
    QTest::newRow("saved over by another program")
        << "rewrite"
        << "another program changed or replaced it after it was opened";
    QTest::newRow("replaced by another file")
        << "replace"
        << "another program changed or replaced it after it was opened";
    QTest::newRow("swapped for a link") << "link"
                                        << "it was replaced by a link to another file";
    QTest::newRow("deleted") << "delete"
                             << "it was moved or deleted";
}

void TestWorkbookWrite::changedOriginalNotOverwritten()
{
    // While the workbook was open, something else happened to its file: saving over it
    // is refused, and the file (and whatever a link leads to) stays as it is.
    QFETCH(QString, change);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    const QString path = Copy(tmp, "table.xlsx");
    const QString other = Copy(tmp, "values.xlsx", "other.xlsx");
    const QByteArray otherBytes = wbtest::ReadFile(other);
    auto book = Workbook::Open(path.toStdString());
    Set(book->GetWorksheet(0), "A2", "translated");
    if (change == "rewrite") {
        QVERIFY(wbtest::WriteFile(path, wbtest::ReadFile(wbtest::Fixture("values.xlsx"))));
    } else if (change == "replace") {
        const QString newer = Copy(tmp, "values.xlsx", "newer.xlsx");
        QCOMPARE(::rename(newer.toUtf8().constData(), path.toUtf8().constData()), 0);
    } else if (change == "link") {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::link(other, path));
    } else {
        QVERIFY(QFile::remove(path));
    }
    const QByteArray before = QFileInfo(path).isSymLink() || !QFile::exists(path)
        ? QByteArray()
        : wbtest::ReadFile(path);
    try {
        book->Save();
        QFAIL("saved");
    } catch (const tavrello::Failure& failure) {
        const QString description = failure.description();
        QVERIFY2(description.contains("table.xlsx' was not saved: " + reason)
                && description.contains("It was left as it is"),
            qPrintable(description));
    }
    QCOMPARE(wbtest::ReadFile(other), otherBytes);
    if (change == "link")
        QVERIFY(QFileInfo(path).isSymLink());
    else if (change != "delete")
        QCOMPARE(wbtest::ReadFile(path), before);
    QVERIFY(book->IsModified());
    const QStringList left = QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QVERIFY2(!left.join(' ').contains(".table.xlsx."), qPrintable(left.join(' ')));
    // Saved elsewhere, the translation is not lost.
    book->SaveAs(tmp.filePath("copy.xlsx").toStdString(), yes);
    QCOMPARE(Text(Workbook::Open(tmp.filePath("copy.xlsx").toStdString())->GetWorksheet(0), "A2"),
        QString("translated"));
}

QTEST_GUILESS_MAIN(TestWorkbookWrite)
#include "tst_workbook_write.moc"
