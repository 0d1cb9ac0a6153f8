// tavrello-cli translate and the texts a reader sees besides the cells: sheet names
// (with every reference to them), comments, text boxes, chart texts, headers and
// footers, validation texts and rich cells, run against the fake service in its own
// process. openpyxl (and ElementTree for drawings and charts) reads the results back;
// LibreOffice recalculates the formulas before and after.
#include "CliProcess.h"
#include "FakeService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using tavrello::test::FakeService;
using tavrello::test::RecordedRequest;

namespace {

using Run = tavrello::test::CliRun;

// Runs tavrello-cli in `folder` with the fake's key "cli-key". The fixed subcommand and flag come
// first and the caller's arguments follow in the order given, so relative paths such as "out"
// resolve against `folder`.
Run Translate(const QString& folder, const QStringList& args)
{
    // Every run on its own: no memory of earlier runs.
    return tavrello::test::RunCli(
        QStringList { QStringLiteral("translate"), QStringLiteral("--no-memory") } + args,
        tavrello::test::CliEnvironment(QStringLiteral("cli-key")), folder);
}

// reader_books.py (tests/workbook) with these arguments; its JSON answer.
QJsonObject Books(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
        QStringList { qEnvironmentVariable("TAVRELLO_SOURCE_DIR")
            + QStringLiteral("/tests/workbook/reader_books.py") }
            + args);
    // The 300000 ms limit applies to every subcommand, recalc included. A timeout or a nonzero
    // exit ends the whole test program through qFatal, not just the current test, and prints the
    // script's stderr.
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        qFatal("reader_books.py failed: %s", p.readAllStandardError().constData());
    // Output that is not a JSON object gives an empty object, so later lookups return null values
    // and the comparisons fail rather than crash.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonObject Sheet(const QJsonObject& dump, int index)
{
    // Sheets are indexed in the order the dump lists them, so 0, 1 and 2 below are the first,
    // second and third entries of its "sheets" array.
    return dump["sheets"].toArray()[index].toObject();
}

} // namespace

// One fake service and one folder of generated workbooks are shared by all tests. Each test except
// dryRunCountsByKind copies what it needs into its own temporary folder, so the generated
// originals stay unchanged between tests.
class CliReaderTexts : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> fake;
    // Filled once by reader_books.py make in initTestCase and removed together with the test
    // object.
    QTemporaryDir books;

private slots:
    void initTestCase()
    {
        fake = std::make_unique<FakeService>();
        // Set once here. init only calls reset, so this endpoint stays in force for every test.
        fake->useAsEndpoint();
        QVERIFY(books.isValid());
        // Books' answer is not used. A failing make already aborts inside Books.
        Books({ "make", books.path() });
    }
    // Clears the fake before each test, so the recorded requests checked below come only from that
    // test's run.
    void init() { fake->reset(); }

    // By default everything a reader sees is translated; the formulas over the
    // renamed sheet compute the same numbers in LibreOffice.
    void everythingByDefault()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("out");
        // Copies keep the generated originals apart from the output, and the untouched copy of
        // refs.xlsx is recalculated beside the result at the end.
        for (const char* name : { "refs.xlsx", "rich.xlsx" })
            QVERIFY(QFile::copy(books.filePath(name), dir.filePath(name)));
        const Run r = Translate(dir.path(), { "--out", "out", "refs.xlsx", "rich.xlsx" });
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        // 10 cells = refs.xlsx's 9 plus rich.xlsx's 1. The 24 other texts = refs.xlsx's 3 sheet
        // names, 1 comment, 3 shapes, 4 chart texts, 3 headers and footers and 7 validation texts
        // (21), plus rich.xlsx's 1 sheet name and 2 rich cells (3), as dryRunCountsByKind counts
        // them.
        QVERIFY2(r.out.contains("Cells translated: 10\nOther texts translated: 24\n"),
            qPrintable(r.out));

        // Formatted runs went as HTML, everything else as text.
        int html = 0;
        for (const RecordedRequest& request : fake->requests()) {
            if (request.param("format") == QLatin1String("html")) {
                ++html;
                for (const QString& text : request.texts())
                    QVERIFY2(text.startsWith("<span id=\"0\">"), qPrintable(text));
            } else {
                // Any format value other than html or text fails here, the key test's request
                // included.
                QCOMPARE(request.param("format"), QString("text"));
            }
        }
        QCOMPARE(html, 2); // one for each workbook

        // The checks below follow the renamed first sheet into every place that names it: formula,
        // defined name, hyperlink and chart series reference must all carry q.
        const QJsonObject refs = Books({ "dump", dir.filePath("out/refs.xlsx") });
        const QString q = "'_th_ Sales Data'"; // "[th] Sales Data" made a valid name
        QCOMPARE(Sheet(refs, 0)["title"].toString(), QString("_th_ Sales Data"));
        QCOMPARE(Sheet(refs, 2)["title"].toString(), QString("หมายเหตุ")); // hidden, translated
        QCOMPARE(Sheet(refs, 2)["state"].toString(), QString("hidden"));
        const QJsonObject summary = Sheet(refs, 1);
        // The range B2:B4 is kept and only the sheet part changes; the recalculation at the end
        // checks that the values still agree.
        QCOMPARE(summary["formulas"].toObject()["B1"].toString(), "=SUM(" + q + "!B2:B4)");
        QCOMPARE(refs["defined"].toObject()["Total"].toString(), q + "!$B$2:$B$4");
        QCOMPARE(summary["hyperlinks"].toObject()["A6"].toString(), q + "!A1");
        // The author line and the body are translated separately, each getting its own marker on
        // its side of the line break.
        QCOMPARE(summary["comments"].toObject()["A1"].toString(),
            QString("[th] Ann:\n[th] Sum of all months"));
        // The header codes &P and &N stay as they are between the translated words.
        QCOMPARE(Sheet(refs, 0)["footer"].toString(), QString("[th] Page &P [th] of &N"));
        const QJsonObject listed = summary["validations"].toArray()[0].toObject();
        // The list's items are translated as the cells that hold them are.
        QCOMPARE(listed["formula1"].toString(), QString("\"ใช่,ไม่,[th] Maybe\""));
        // C1 holds one of the list's items, and its translation is the same text as the first item
        // in formula1.
        QCOMPARE(summary["cells"].toObject()["C1"].toString(), QString("ใช่"));
        QCOMPARE(listed["prompt"].toString(), QString("[th] Choose an answer"));
        const QJsonObject chart = refs["charts"].toArray()[0].toObject();
        QCOMPARE(chart["titles"].toArray()[0].toString(), QString("[th] Sales by month"));
        // A literal series name is translated, while a series reference below changes only its
        // sheet name.
        QCOMPARE(chart["literals"].toArray()[0].toString(), QString("[th] Target"));
        QCOMPARE(chart["refs"].toArray()[0].toString(), q + "!B1");
        // Two entries, each with its own marker, mean the text box's pieces are translated one by
        // one and not joined.
        QCOMPARE(refs["shapes"].toArray()[0].toArray()[0].toArray().toVariantList(),
            (QVariantList { "[th] Read ", "[th] this first" }));

        const QJsonObject rich = Books({ "dump", dir.filePath("out/rich.xlsx") });
        // Each piece is a [text, format] pair; the format tags, as the dump writes them, must come
        // back unchanged beside the translated text.
        QCOMPARE(rich["strings"].toArray()[0].toArray().toVariantList(),
            (QVariantList { QVariantList { "[th] Total ", "bsz" },
                QVariantList { "[th] for ", "isz" }, QVariantList { "[th] March", "colorsz" } }));

        QDir(dir.path()).mkpath("lo");
        // recalc takes the LibreOffice work folder and then both workbooks; its answer is keyed by
        // each file's path and then by "1".
        const QJsonObject values = Books({ "recalc", dir.filePath("lo"), dir.filePath("refs.xlsx"),
            dir.filePath("out/refs.xlsx") });
        const QJsonObject was = values[dir.filePath("refs.xlsx")].toObject()["1"].toObject();
        // Requiring five values first keeps an empty answer from matching another empty answer.
        QCOMPARE(was.size(), 5);
        // The whole object must be equal, so every recalculated value is unchanged after the
        // rename.
        QCOMPARE(values[dir.filePath("out/refs.xlsx")].toObject()["1"].toObject(), was);
    }

    // A formula literal follows the translation of a cell's text only: the same words
    // in a comment or a sheet name leave it as it was.
    void literalsFollowCellsOnly()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("out");
        QVERIFY(QFile::copy(books.filePath("literals.xlsx"), dir.filePath("literals.xlsx")));
        const Run r = Translate(dir.path(), { "--out", "out", "literals.xlsx" });
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        const QJsonObject sheet = Sheet(Books({ "dump", dir.filePath("out/literals.xlsx") }), 0);
        QCOMPARE(sheet["title"].toString(), QString("_th_ Totals"));
        QCOMPARE(sheet["comments"].toObject()["A1"].toString(), QString("[th] Draft"));
        const QJsonObject formulas = sheet["formulas"].toObject();
        // "Paid" is a cell's text, so B1's literal takes that cell's translation. "Draft" and
        // "Totals" were translated only as a comment and a sheet name, so B2 and B3 keep their
        // literals.
        QCOMPARE(formulas["B1"].toString(), QString("=IF(A1=\"[th] Paid\",1,0)"));
        QCOMPARE(formulas["B2"].toString(), QString("=IF(A1=\"Draft\",1,0)"));
        QCOMPARE(formulas["B3"].toString(), QString("=IF(A1=\"Totals\",1,0)"));
    }

    void cellsOnlyAndSkipHidden_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("hiddenCell");
        // --cells-only leaves sheet names and the comment as they were, but the hidden sheet's
        // cell is still translated.
        QTest::newRow("cells only")
            << "--cells-only" << QStringList { "Sales Data", "Summary", "Notes" }
            << "Ann:\nSum of all months"
            << "[th] Hidden note";
        // --skip-hidden translates the visible sheet names and the comment, but leaves the hidden
        // third sheet, both its name and its cell, as it was.
        QTest::newRow("skip hidden")
            << "--skip-hidden" << QStringList { "_th_ Sales Data", "สรุป", "Notes" }
            << "[th] Ann:\n[th] Sum of all months"
            << "Hidden note";
    }
    void cellsOnlyAndSkipHidden()
    {
        QFETCH(QString, option);
        QFETCH(QStringList, titles);
        QFETCH(QString, comment);
        QFETCH(QString, hiddenCell);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("out");
        QVERIFY(QFile::copy(books.filePath("refs.xlsx"), dir.filePath("refs.xlsx")));
        const Run r = Translate(dir.path(), { option, "--out", "out", "refs.xlsx" });
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        const QJsonObject refs = Books({ "dump", dir.filePath("out/refs.xlsx") });
        QStringList got;
        for (const QJsonValue& s : refs["sheets"].toArray())
            got << s.toObject()["title"].toString();
        QCOMPARE(got, titles);
        QCOMPARE(Sheet(refs, 1)["comments"].toObject()["A1"].toString(), comment);
        QCOMPARE(Sheet(refs, 2)["cells"].toObject()["A1"].toString(), hiddenCell);
        // Summary's visible A1 is translated under both options.
        QCOMPARE(Sheet(refs, 1)["cells"].toObject()["A1"].toString(), QString("รวม"));
    }

    void dryRunCountsByKind()
    {
        // Runs straight in the shared folder with no --out, and the exit status must still be 0.
        const Run r = Translate(books.path(), { "--dry-run", "refs.xlsx", "rich.xlsx" });
        QCOMPARE(r.status, 0);
        const QStringList out = r.out.split('\n', Qt::SkipEmptyParts);
        // refs.xlsx lists 9+3+1+3+4+3+7 = 30 places but 29 distinct texts.
        QCOMPARE(out.value(0),
            QString(
                "refs.xlsx: 9 text cells, 3 sheet names, 1 comments, 3 shapes, 4 chart texts, "
                "3 headers and footers, 7 validation texts, 29 distinct texts (0 skipped, 0 from "
                "the memory), 338 characters to send in 2 requests"));
        QCOMPARE(out.value(1),
            QString("rich.xlsx: 1 text cells, 1 sheet names, 2 rich cells, 3 distinct texts (0 "
                    "skipped, 0 from the memory), 84 characters to send in 2 requests"));
        // Only the start is compared, so what follows "32 distinct texts" on the total line is not
        // checked.
        QVERIFY2(
            out.value(2).startsWith("Total: 2 files, 10 text cells, 4 sheet names, 1 comments, "
                                    "3 shapes, 4 chart texts, 3 headers and footers, 7 "
                                    "validation texts, 2 rich cells, 32 distinct texts"),
            qPrintable(out.value(2)));
        // The key test is filtered out first, so only a request carrying workbook texts can make
        // this fail.
        QVERIFY(TextRequestsOnly(fake->requests()).isEmpty());
    }

    // A place that cannot hold its translation keeps its text, is reported, and the
    // rest of the workbook is saved.
    void placeThatCannotHoldItKeepsItsText()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("out");
        QVERIFY(QFile::copy(books.filePath("limits.xlsx"), dir.filePath("limits.xlsx")));
        const Run r = Translate(dir.path(), { "--out", "out", "limits.xlsx" });
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        // The report gives both lengths: a translation of 35 characters against a limit of 32 for
        // the input title.
        QVERIFY2(r.out.contains("Kept as they were:\n  limits.xlsx the input title of the data "
                                "validation of 'Form'!B1: The translation is 35 characters long, "
                                "but this text holds at most 32. It keeps its text.\n"),
            qPrintable(r.out));
        const QJsonObject limits = Books({ "dump", dir.filePath("out/limits.xlsx") });
        const QJsonObject rule = Sheet(limits, 0)["validations"].toArray()[0].toObject();
        // The title keeps its original text while the same rule's prompt and the sheet name are
        // translated, so one refused place does not stop the others.
        QCOMPARE(rule["promptTitle"].toString(), QString("A title thirty characters long"));
        QCOMPARE(rule["prompt"].toString(), QString("[th] Type a name"));
        QCOMPARE(Sheet(limits, 0)["title"].toString(), QString("_th_ Form"));
    }

private:
    // Requests are matched by their whole text list, so a request holding the key test phrase
    // among other texts is kept.
    static QList<RecordedRequest> TextRequestsOnly(const QList<RecordedRequest>& all)
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : all)
            if (r.texts() != QStringList { QStringLiteral("This is a test") })
                out << r;
        return out;
    }
};

// Builds main with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(CliReaderTexts)
#include "tst_CliReaderTexts.moc"
