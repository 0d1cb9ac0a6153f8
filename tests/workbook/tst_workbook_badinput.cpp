// Files the component cannot open fail with a description that names what is
// wrong and what to do; none crashes or hangs. Inputs that once crashed the fuzz
// target (fuzz/crashes) open or fail cleanly too.
#include "WorkbookFuzzCheck.h"
#include "WorkbookTestSupport.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/ZipPackage.h"

#include <QDir>
#include <QtTest>

using namespace tavrello::workbook;

class TestWorkbookBadInput : public QObject {
    Q_OBJECT
private slots:
    void refused_data();
    void refused();
    void inflateCap();
    void inflateRatio();
    void missingFile();
    void oversizedFiles();
    void fuzzCrashes();
};

void TestWorkbookBadInput::refused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected"); // fragments of the description, in order
    auto row = [](const char* file, QStringList expected) {
        QTest::newRow(file) << QString(file) << expected;
    };
    row("webpage.xls",
        { "'webpage.xls' is a web page (HTML)", "save it as an Excel workbook (.xlsx) first" });
    row("legacy.xls",
        { "legacy binary format (.xls)", "save it as an Excel workbook (.xlsx) first" });
    row("password.xlsx", { "is protected with a password", "remove the password" });
    row("empty.xlsx", { "'empty.xlsx' is empty" });
    row("list.csv.xlsx", { "is a text file (for example CSV)" });
    row("binary.xlsb", { "Excel binary workbook (.xlsb)", "(.xlsx) first" });
    row("calc.ods", { "OpenDocument file (.ods)", "(.xlsx) first" });
    row("no_content_types.xlsx",
        { "cannot be opened", "[Content_Types].xml is missing", "repair it" });
    row("missing_part.xlsx",
        { "cannot be opened", "xl/worksheets/sheet1.xml of the sheet 'Gone' is missing" });
    row("broken_sheet.xlsx",
        { "sheet 'Sheet1'", "xl/worksheets/sheet1.xml is damaged at line 4",
            "<c> is closed by </row>" });
    row("broken_strings.xlsx",
        { "cannot be opened", "xl/sharedStrings.xml is damaged at line 2",
            "<t> is closed by </si>" });
    row("doctype.xlsx",
        { "xl/worksheets/sheet1.xml is damaged at line 2", "document type declaration (DTD)" });
    row("doctype_workbook.xlsx",
        { "cannot be opened", "xl/workbook.xml holds a document type declaration (DTD)" });
    row("cell_past_xfd.xlsx", { "the cell reference \"XFE1\" is not a cell within A1:XFD1048576" });
    row("row_past_limit.xlsx", { "the row number \"1048577\" is not valid" });
    row("string_index.xlsx", { "the cell A1 refers to shared string \"7\"", "holds 1 strings" });
    // Read on the second thread before the shared strings are known, the sheet still fails
    // at its first fault, not at a later one.
    row("string_index_first.xlsx",
        { "the cell A1 refers to shared string \"7\"", "holds 1 strings" });
    row("bad_type.xlsx", { "the cell A1 has the unknown type \"zz\"" });
    row("duplicate_entry.xlsx", { "cannot be opened", "two entries with the same name" });
    row("case_entry.xlsx", { "cannot be opened", "differ only in letter case" });
    row("bomb.xlsx",
        { "xl/worksheets/sheet1.xml inflates to more than its declared size", "zip bomb" });
    row("too_many_cells.xlsx",
        { "sheet 'S'", "row 1 holds more than 16384 cells, more than a row can have" });
    row("too_many_rows.xlsx",
        { "sheet 'S'", "the sheet holds more than 1048576 rows, more than a sheet can have" });
}

void TestWorkbookBadInput::refused()
{
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    // On two threads (the batch program) the sheets are read on the second one: the same
    // failure, word for word.
    QString descriptions[2];
    for (bool twoThreads : { false, true }) {
        SetSaveOnTwoThreads(twoThreads);
        try {
            auto book = Workbook::Open(wbtest::Fixture("bad/" + file).toStdString());
            // Some faults lie in a sheet, which is read when it is first used.
            for (int index : book->WorksheetIndices())
                book->GetWorksheet(index);
        } catch (const tavrello::Failure& failure) {
            descriptions[twoThreads] = QString::fromUtf8(failure.description());
        }
        SetSaveOnTwoThreads(false);
    }
    const QString& description = descriptions[0];
    QVERIFY2(!description.isEmpty(), "the file opened");
    QCOMPARE(descriptions[1], description);
    qsizetype from = 0;
    for (const QString& fragment : expected) {
        qsizetype at = description.indexOf(fragment, from);
        QVERIFY2(at >= 0, qPrintable("\"" + fragment + "\" not in: " + description));
        from = at + fragment.size();
    }
}

void TestWorkbookBadInput::inflateCap()
{
    // A package whose parts together inflate past the cap is refused before it is inflated.
    InflateLimits saved = CurrentInflateLimits();
    CurrentInflateLimits().total = 1000;
    QString description;
    try {
        auto book = Workbook::Open(wbtest::Fixture("table.xlsx").toStdString());
        book->GetWorksheet(0);
    } catch (const tavrello::Failure& failure) {
        description = failure.description();
    }
    CurrentInflateLimits() = saved;
    QVERIFY2(description.contains(
                 "would inflate to more than this program reads from one workbook (a zip bomb"),
        qPrintable(description));
}

void TestWorkbookBadInput::inflateRatio()
{
    // A large part that inflates a thousand times (rows of empty cells) is refused before
    // it is inflated; below the size the check starts at, the same part is read, and its
    // cells, which hold nothing, are no stored cells.
    InflateLimits saved = CurrentInflateLimits();
    CurrentInflateLimits().ratioFrom = std::size_t(1) << 20;
    QString description;
    try {
        auto book = Workbook::Open(wbtest::Fixture("bad/empty_cells.xlsx").toStdString());
        book->GetWorksheet(0);
    } catch (const tavrello::Failure& failure) {
        description = failure.description();
    }
    CurrentInflateLimits() = saved;
    QVERIFY2(description.contains(QRegularExpression(
                 "xl/worksheets/sheet1.xml would inflate from \\d+ KB to 1 MB, far more than any "
                 "real part does \\(a zip bomb")),
        qPrintable(description));
    auto book = Workbook::Open(wbtest::Fixture("bad/empty_cells.xlsx").toStdString());
    QVERIFY(!book->GetWorksheet(0).HasStoredCells());
}

void TestWorkbookBadInput::missingFile()
{
    QTemporaryDir tmp;
    try {
        Workbook::Open(tmp.filePath("nothing.xlsx").toStdString());
        QFAIL("opened a file that is not there");
    } catch (const tavrello::Failure& failure) {
        QVERIFY(
            QString(failure.description()).contains("cannot be found. Check its name and folder."));
    }
    try {
        Workbook::Open(tmp.path().toStdString());
        QFAIL("opened a folder");
    } catch (const tavrello::Failure& failure) {
        QVERIFY(QString(failure.description()).contains("is a folder, not a workbook"));
    }
}

void TestWorkbookBadInput::oversizedFiles()
{
    // Sparse files: a zip's first bytes followed by 64 GiB, and 3 GiB of nothing.
    // Neither is read whole: the first is refused for its size, the second is
    // described from its first bytes.
    struct Case {
        const char* name;
        QByteArray head;
        qint64 size;
        const char* fragment;
    };
    const Case cases[] = {
        { "huge.xlsx", QByteArray("PK\x03\x04", 4), qint64(64) << 30,
            "is 64.0 GB, larger than the 2.0 GB this program opens from one workbook" },
        { "zeros.xlsx", QByteArray(), qint64(3) << 30, "it is not a zip package" },
    };
    QTemporaryDir tmp;
    for (const Case& c : cases) {
        QFile file(tmp.filePath(c.name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(c.head);
        QVERIFY(file.resize(c.size));
        file.close();
        try {
            Workbook::Open(file.fileName().toStdString());
            QFAIL("opened");
        } catch (const tavrello::Failure& failure) {
            QVERIFY2(QString(failure.description()).contains(c.fragment), failure.description());
        }
    }
}

void TestWorkbookBadInput::fuzzCrashes()
{
    // Every input that once made the fuzz target fail runs through the same check:
    // it opens and saves cleanly or fails with a description, and what is saved
    // opens again showing the same texts.
    QDir crashes(qEnvironmentVariable("TAVRELLO_SOURCE_DIR") + "/fuzz/crashes");
    const QStringList files = crashes.entryList(QDir::Files);
    if (files.isEmpty())
        QSKIP("no inputs kept in fuzz/crashes");
    InflateLimits saved = CurrentInflateLimits();
    CurrentInflateLimits() = InflateLimits { std::size_t(64) << 20, std::size_t(256) << 20 };
    QStringList problems;
    for (const QString& f : files) {
        QTemporaryDir tmp;
        const QByteArray data = wbtest::ReadFile(crashes.filePath(f));
        std::string problem
            = CheckWorkbookInput(reinterpret_cast<const std::uint8_t*>(data.constData()),
                std::size_t(data.size()), tmp.path().toStdString());
        if (!problem.empty())
            problems << f + ": " + QString::fromStdString(problem);
    }
    CurrentInflateLimits() = saved;
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
}

QTEST_GUILESS_MAIN(TestWorkbookBadInput)
#include "tst_workbook_badinput.moc"
