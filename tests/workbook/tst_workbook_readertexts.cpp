// The texts besides the cells: each kind is listed and written back with its
// formatting runs, what a place cannot hold is refused, and a renamed sheet takes
// every reference to it along. openpyxl (and ElementTree for drawings and charts)
// reads back what was written; LibreOffice recalculates the formulas before and
// after and must get the same numbers.
#include <QtTest>

#include "WorkbookTestSupport.h"
#include "platform/Failure.h"
#include "platform/workbook/Workbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tavrello::workbook;

namespace {

// Runs the helper script and parses what it prints as one JSON object. A non-zero exit only logs
// the output, and the parse is still tried. Output that is not a JSON object gives an empty
// object, so the caller's comparisons fail instead of crashing.
QJsonObject RunJson(const QStringList& args)
{
    QString output;
    if (wbtest::RunPython("reader_books.py", args, output) != 0)
        qWarning("reader_books.py: %s", qPrintable(output));
    return QJsonDocument::fromJson(output.toUtf8()).object();
}

// Flattens each listed text to its plain string, keeping the order ReaderTexts gives. The data
// rows below compare against that exact order.
QStringList Texts(Workbook& book, TextKind kind)
{
    QStringList out;
    for (const ReaderText& t : book.ReaderTexts(kind))
        out << QString::fromStdString(t.Text());
    return out;
}

// Every run marked as translated, each keeping its formatting.
std::vector<TextRun> Marked(const ReaderText& text)
{
    // Works on a copy of the runs and wraps only each run's text in angle brackets, leaving its
    // formatting as it was. A two-run comment therefore comes back as "<first run><second run>",
    // which shows that the runs were written apart.
    std::vector<TextRun> runs = text.runs;
    for (TextRun& r : runs)
        r.text = "<" + r.text + ">";
    return runs;
}

} // namespace

// The temporary directory holds every workbook the script makes and every file the tests save.
// m_refs is the path of the reference book that most tests reopen fresh.
class ReaderTextsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_refs;

private slots:
    // Must run before any test. The script's "make" step writes the books (refs.xlsx, rich.xlsx)
    // into the temporary directory, and a non-zero exit stops the whole case.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString output;
        QCOMPARE(wbtest::RunPython("reader_books.py", { "make", m_dir.path() }, output), 0);
        m_refs = m_dir.filePath("refs.xlsx");
    }

    // The kind is stored as an int and cast back to TextKind in the test, so the column needs no
    // enum metatype.
    void listsEachKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("sheet names")
            << int(TextKind::SheetName) << QStringList { "Sales Data", "Summary", "Notes" };
        // One comment gives one text, with the author prefix and the body joined by the line
        // break.
        QTest::newRow("comments") << int(TextKind::Comment)
                                  << QStringList { "Ann:\nSum of all months" };
        QTest::newRow("shapes") << int(TextKind::Shape)
                                << QStringList { "Read this first", "Second line", "Third line" };
        QTest::newRow("charts") << int(TextKind::Chart)
                                << QStringList { "Sales by month", "Month name", "Amount sold",
                                       "Target" };
        QTest::newRow("headers and footers")
            << int(TextKind::HeaderFooter) << QStringList { "Quarterly report", "Page", "of" };
        // Validation texts come in this order: title, prompt, error title, error message, then
        // each item of the literal list.
        QTest::newRow("validation") << int(TextKind::Validation)
                                    << QStringList { "Answer", "Choose an answer", "Wrong answer",
                                           "Pick one from the list", "Yes", "No", "Maybe" };
    }
    void listsEachKind()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, texts);
        // Each row reopens the reference book, so no row sees another's changes.
        auto book = Workbook::Open(m_refs.toStdString());
        QCOMPARE(Texts(*book, TextKind(kind)), texts);
    }

    void formattedRunsAreListedApart()
    {
        auto book = Workbook::Open(m_refs.toStdString());
        // The reference book holds a single comment, made of two runs: the prefix and the body.
        auto comments = book->ReaderTexts(TextKind::Comment);
        QCOMPARE(comments.size(), std::size_t(1));
        QCOMPARE(comments[0].runs.size(), std::size_t(2));
        QCOMPARE(comments[0].runs[0].text, std::string("Ann:"));
        QCOMPARE(comments[0].where, std::string("the comment on 'Summary'!A1"));
        auto shapes = book->ReaderTexts(TextKind::Shape);
        QVERIFY(shapes[0].Formatted());
        QVERIFY(!shapes[1].Formatted()); // the line break splits the paragraph
    }

    // Everything translated at once, the sheet named in formulas renamed: what
    // openpyxl reads, and what LibreOffice computes before and after.
    void translatesEverythingAndKeepsTheNumbers()
    {
        const QString out = m_dir.filePath("translated.xlsx");
        const QString before = m_dir.filePath("before.xlsx");
        // QFile::copy will not overwrite an existing file, so a leftover copy from an earlier run
        // is removed first. The untouched copy is what LibreOffice recalculates as the "before"
        // numbers.
        QFile::remove(before);
        QVERIFY(QFile::copy(m_refs, before));
        {
            auto book = Workbook::Open(m_refs.toStdString());
            // Sheet names are left out of this loop; the first sheet is renamed through
            // RenameSheet instead, so that references to it follow.
            for (TextKind kind : { TextKind::Comment, TextKind::Shape, TextKind::Chart,
                     TextKind::HeaderFooter, TextKind::Validation }) {
                auto texts = book->ReaderTexts(kind);
                // The index is the position in the list ReaderTexts just returned for this kind.
                for (std::size_t i = 0; i < texts.size(); ++i)
                    book->SetReaderText(kind, i, Marked(texts[i]));
            }
            // RenameSheet returns the name it actually used. Here ':', '/', '[' and ']' each
            // become '_', the same rule the forbidden-characters row of validSheetNames checks.
            QCOMPARE(book->RenameSheet(0, "ข้อมูล: ยอด/ขาย [Q1]"), std::string("ข้อมูล_ ยอด_ขาย _Q1_"));
            // The book goes out of scope at the end of the block, before the script reads the
            // saved file.
            book->SaveAs(out.toStdString(), {});
        }
        const QJsonObject dump = RunJson({ "dump", out });
        const QJsonArray sheets = dump["sheets"].toArray();
        const QJsonObject data = sheets[0].toObject();
        const QJsonObject summary = sheets[1].toObject();
        // Every reference to the renamed sheet must carry the new name inside apostrophes.
        const QString q = "'ข้อมูล_ ยอด_ขาย _Q1_'";
        QCOMPARE(data["title"].toString(), QString("ข้อมูล_ ยอด_ขาย _Q1_"));
        QCOMPARE(data["header"].toString(), QString("<Quarterly report>"));
        QCOMPARE(data["footer"].toString(), QString("<Page> &P <of> &N"));
        QCOMPARE(data["print_titles"].toString(), QString("1:1"));
        const QJsonObject formulas = summary["formulas"].toObject();
        QCOMPARE(formulas["B1"].toString(), "=SUM(" + q + "!B2:B4)");
        // Both sheet references in one formula are renamed, while the quoted criterion "Feb" stays
        // as it was.
        QCOMPARE(formulas["B3"].toString(), "=SUMIF(" + q + "!A2:A4,\"Feb\"," + q + "!B2:B4)");
        // The sheet named inside INDIRECT's text argument is renamed too, matching the "text that
        // names it" row of sheetReferencesInFormulas.
        QCOMPARE(formulas["B4"].toString(), "=INDIRECT(\"" + q + "!B3\")");
        QCOMPARE(dump["defined"].toObject()["Total"].toString(), q + "!$B$2:$B$4");
        QCOMPARE(summary["hyperlinks"].toObject()["A6"].toString(), q + "!A1");
        QCOMPARE(summary["cf"].toArray()[0].toString(), "B1>" + q + "!$B$2");
        // The two comment runs are marked apart, and the line break stays inside the second run.
        QCOMPARE(summary["comments"].toObject()["A1"].toString(),
            QString("<Ann:><\nSum of all months>"));
        const QJsonArray validations = summary["validations"].toArray();
        const QJsonObject listed = validations[0].toObject();
        // The literal list stays a single quoted, comma-separated formula, with each item marked
        // on its own.
        QCOMPARE(listed["formula1"].toString(), QString("\"<Yes>,<No>,<Maybe>\""));
        QCOMPARE(listed["prompt"].toString(), QString("<Choose an answer>"));
        QCOMPARE(listed["error"].toString(), QString("<Pick one from the list>"));
        // The second validation draws its list from a range, so only its sheet reference changes.
        QCOMPARE(validations[1].toObject()["formula1"].toString(), "=" + q + "!$A$2:$A$4");
        const QJsonObject chart = dump["charts"].toArray()[0].toObject();
        QCOMPARE(chart["titles"].toArray().toVariantList(),
            (QVariantList { "<Sales by month>", "<Month name>", "<Amount sold>" }));
        QCOMPARE(chart["literals"].toArray()[0].toString(), QString("<Target>"));
        // Each chart series reference must start with the new quoted name followed by '!'.
        for (const QJsonValue& ref : chart["refs"].toArray())
            QVERIFY2(ref.toString().startsWith(q + "!"), qPrintable(ref.toString()));
        // The first entry of the first shape still holds two runs, each marked apart.
        QCOMPARE(dump["shapes"].toArray()[0].toArray()[0].toArray().toVariantList(),
            (QVariantList { "<Read >", "<this first>" }));

        // The formulas compute the same numbers over the renamed sheet.
        const QString lo = m_dir.filePath("lo");
        QDir().mkpath(lo);
        // LibreOffice recalculates both files in the "lo" directory. The result is keyed by file
        // path, then by the sheet key "1", then by cell.
        const QJsonObject values = RunJson({ "recalc", lo, before, out });
        const QJsonObject was = values[before].toObject()["1"].toObject();
        const QJsonObject now = values[out].toObject()["1"].toObject();
        // Five computed cells are expected, and each must have the same value after the rename. B1
        // sums the three amounts to 60, and B4 reads B3 through INDIRECT, giving 20.
        QCOMPARE(was.size(), 5);
        QCOMPARE(now, was);
        QCOMPARE(was["B1"].toString(), QString("60"));
        QCOMPARE(was["B4"].toString(), QString("20"));
    }

    // A rich cell keeps its runs: each piece takes the formatting of the run it came
    // from, a run left out is gone, and the other cell of the same string gets the
    // same new string.
    void richCellsKeepTheirRuns()
    {
        const QString in = m_dir.filePath("rich.xlsx");
        const QString out = m_dir.filePath("rich-translated.xlsx");
        {
            // rich.xlsx comes from the script's make step in initTestCase.
            auto book = Workbook::Open(in.toStdString());
            auto texts = book->ReaderTexts(TextKind::RichCell);
            QCOMPARE(texts.size(), std::size_t(2)); // A1 and A2; the plain B1 is no rich cell
            QCOMPARE(texts[0].where, std::string("the cell 'Rich'!A1"));
            QCOMPARE(texts[0].runs.size(), std::size_t(3));
            for (std::size_t i = 0; i < texts.size(); ++i)
                book->SetReaderText(TextKind::RichCell, i, { { "ยอดรวม ", 0 }, { "มีนาคม", 2 } });
            book->SaveAs(out.toStdString(), {});
        }
        const QJsonObject dump = RunJson({ "dump", out });
        const QJsonObject cells = dump["sheets"].toArray()[0].toObject()["cells"].toObject();
        // A1 and A2 both read the joined text of the new runs, while the plain B1 is untouched.
        QCOMPARE(cells["A1"].toString(), QString("ยอดรวม มีนาคม"));
        QCOMPARE(cells["A2"].toString(), QString("ยอดรวม มีนาคม"));
        QCOMPARE(cells["B1"].toString(), QString("Plain"));
        // The string both cells used takes the new runs in its place.
        const QJsonArray strings = dump["strings"].toArray();
        // The message prints the whole strings array if there are fewer than two entries.
        QVERIFY2(strings.size() >= 2, QJsonDocument(strings).toJson().constData());
        // The first shared string holds exactly the two new pieces. Each carries the properties
        // the dump reports for original runs 0 and 2.
        QCOMPARE(strings[0].toArray().toVariantList(),
            (QVariantList { QVariantList { "ยอดรวม ", "bsz" }, QVariantList { "มีนาคม", "colorsz" } }));
    }

    // Only the parts that hold a changed text are written again.
    void keepsEveryOtherPart()
    {
        // Only one comment changes, so only its part may differ from the reference book.
        const QString out = m_dir.filePath("comment-only.xlsx");
        {
            auto book = Workbook::Open(m_refs.toStdString());
            auto texts = book->ReaderTexts(TextKind::Comment);
            book->SetReaderText(TextKind::Comment, 0, Marked(texts[0]));
            book->SaveAs(out.toStdString(), {});
        }
        const auto was = wbtest::ZipEntries(m_refs);
        const auto now = wbtest::ZipEntries(out);
        // The saved file must hold the same entry names as the reference book, with none added or
        // dropped.
        QCOMPARE(now.keys(), was.keys());
        for (const QString& name : was.keys()) {
            if (name == "xl/comments/comment1.xml")
                QVERIFY(now[name].data != was[name].data);
            else
                QVERIFY2(now[name].raw == was[name].raw, qPrintable(name));
        }
    }

    void refusesWhatAPlaceCannotHold_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("original");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<QString>("reason");
        // 33 characters are one more than a validation title may hold.
        QTest::newRow("title past 32")
            << int(TextKind::Validation) << "Answer" << QString(33, 'x') << "at most 32";
        QTest::newRow("message past 255") << int(TextKind::Validation) << "Choose an answer"
                                          << QString(256, 'x') << "at most 255";
        // A comma would split the item in two, because the literal list uses commas as separators.
        QTest::newRow("list item with a comma") << int(TextKind::Validation) << "Maybe"
                                                << "Yes, maybe"
                                                << "comma";
        // 250 characters alone fit, but with "Yes", "No" and two separating commas the list
        // reaches 257 characters, past 255.
        QTest::newRow("list past 255")
            << int(TextKind::Validation) << "Maybe" << QString(250, 'x') << "at most 255";
        QTest::newRow("header past 255") << int(TextKind::HeaderFooter) << "Quarterly report"
                                         << QString(260, 'x') << "at most 255";
        // Stripping the apostrophes at the ends leaves an empty name, as the "nothing left" row of
        // validSheetNames shows. The sheet keeps its old name.
        QTest::newRow("sheet name of nothing valid") << int(TextKind::SheetName) << "Summary"
                                                     << "''"
                                                     << "keeps its name";
        // The reserved name is refused in lower case too, matching the "reserved" row with
        // "History".
        QTest::newRow("reserved sheet name") << int(TextKind::SheetName) << "Summary"
                                             << "history"
                                             << "keeps its name";
    }
    void refusesWhatAPlaceCannotHold()
    {
        QFETCH(int, kind);
        QFETCH(QString, original);
        QFETCH(QString, translation);
        QFETCH(QString, reason);
        auto book = Workbook::Open(m_refs.toStdString());
        const QStringList before = Texts(*book, TextKind(kind));
        // indexOf returns -1 for a missing text, which becomes a huge size_t, so the next check
        // fails rather than passing a bad index on.
        const auto index = std::size_t(before.indexOf(original));
        QVERIFY(index < std::size_t(before.size()));
        try {
            // A single run that takes the formatting of run 0.
            book->SetReaderText(TextKind(kind), index, { { translation.toStdString(), 0 } });
            QFAIL("the translation was taken");
        } catch (const tavrello::Failure& failure) {
            QVERIFY2(
                QString::fromUtf8(failure.description()).contains(reason), failure.description());
        }
        // After the refusal the texts must be unchanged and the book must not count as modified,
        // so nothing was half applied.
        QCOMPARE(Texts(*book, TextKind(kind)), before);
        QVERIFY(!book->IsModified());
    }

    void sheetNamesStayUnique()
    {
        auto book = Workbook::Open(m_refs.toStdString());
        // "sales data" collides with "Sales Data" although the case differs, so " (2)" is
        // appended.
        QCOMPARE(book->RenameSheet(1, "sales data"), std::string("sales data (2)"));
        // The '?' becomes '_' as character 41, and the cut to 31 characters drops it, leaving 31
        // n's.
        QCOMPARE(book->RenameSheet(2, std::string(40, 'n') + "?"), std::string(31, 'n'));
        // 31 N's collide with sheet 2's 31 n's regardless of case. The " (2)" suffix takes 4
        // characters, so the base is cut to 27, giving 27 + 4 = 31.
        QCOMPARE(book->RenameSheet(0, std::string(31, 'N')), std::string(27, 'N') + " (2)");
        QCOMPARE(book->FindSheet("sales data (2)"), 1);
    }

    void validSheetNames_data()
    {
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<QString>("valid");
        QTest::newRow("plain") << "Sales"
                               << "Sales";
        QTest::newRow("forbidden characters") << "a[b]c:d*e?f/g\\h"
                                              << "a_b_c_d_e_f_g_h";
        QTest::newRow("apostrophes and blanks at the ends") << " 'Sales' "
                                                            << "Sales";
        QTest::newRow("line break") << "two\nlines"
                                    << "two lines";
        QTest::newRow("cut at 31") << QString(35, 'a') << QString(31, 'a');
        // The emoji takes two UTF-16 units, so the name is 32 units long. The cut drops the whole
        // emoji rather than half of it.
        QTest::newRow("cut between whole characters") << QString(30, 'a') + "😀" << QString(30, 'a');
        QTest::newRow("Thai") << "ข้อมูลการขาย"
                              << "ข้อมูลการขาย";
        QTest::newRow("nothing left") << "''"
                                      << "";
        // An empty result means no valid name exists for the wish.
        QTest::newRow("reserved") << "History"
                                  << "";
    }
    void validSheetNames()
    {
        QFETCH(QString, wanted);
        QFETCH(QString, valid);
        QCOMPARE(QString::fromStdString(ValidSheetName(wanted.toStdString())), valid);
    }

    void sheetReferencesInFormulas_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QString>("renamed"); // empty: unchanged
        // The reference gains apostrophes because the new name contains a blank.
        QTest::newRow("plain") << "Old!A1+1"
                               << "'New Name'!A1+1";
        // The old name matches regardless of case and quoting.
        QTest::newRow("quoted, other case") << "SUM('old'!A1:B2)"
                                            << "SUM('New Name'!A1:B2)";
        // In a 3-D reference the whole sheet range is quoted as one, and either end may be the
        // renamed sheet.
        QTest::newRow("3-D") << "SUM(Old:Other!A1)"
                             << "SUM('New Name:Other'!A1)";
        QTest::newRow("3-D quoted, last") << "SUM('First:Old'!A1)"
                                          << "SUM('First:New Name'!A1)";
        QTest::newRow("text that names it") << "\"Old!A1\"&Old!A1"
                                            << "\"'New Name'!A1\"&'New Name'!A1";
        // Quoted text that does not form a reference is left alone, so the function returns
        // nothing.
        QTest::newRow("text that is no reference") << "\"Old\"&\"Older!\""
                                                   << "";
        // The following rows must not match: longer names, another workbook's sheet, a structured
        // reference, or a name that merely ends in "Old".
        QTest::newRow("another sheet") << "Older!A1+OldX!B2"
                                       << "";
        QTest::newRow("another workbook") << "[1]Old!A1+'[2]Old'!A1"
                                          << "";
        QTest::newRow("structured reference") << "SUM(Table1[Old!])"
                                              << "";
        QTest::newRow("a name that ends like it") << "MyOld!A1"
                                                  << "";
        QTest::newRow("apostrophe in the name") << "'It''s'!A1"
                                                << "";
    }
    void sheetReferencesInFormulas()
    {
        QFETCH(QString, formula);
        QFETCH(QString, renamed);
        auto result = RenameSheetReferences(formula.toStdString(), "Old", "New Name");
        // An empty result means the formula needs no change, and it becomes the empty string the
        // "renamed" column uses for unchanged.
        QCOMPARE(result ? QString::fromStdString(*result) : QString(), renamed);
    }

    // The corpus: every kind read from workbooks the application saved, every text
    // written back, and the result opened by openpyxl.
    void corpusWorkbooks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("atLeast");
        QTest::newRow("comments") << "comment01.xlsx" << int(TextKind::Comment) << 1;
        QTest::newRow("chart title") << "chart_title01.xlsx" << int(TextKind::Chart) << 1;
        QTest::newRow("chart sheet") << "chartsheet01.xlsx" << int(TextKind::SheetName) << 2;
        QTest::newRow("validation") << "data_validation01.xlsx" << int(TextKind::Validation) << 1;
    }
    void corpusWorkbooks()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(int, atLeast);
        // The corpus directory comes from the TAVRELLO_CORPUS_DIR environment variable, and the
        // test is skipped when the file is absent.
        const QString path = qEnvironmentVariable("TAVRELLO_CORPUS_DIR") + "/excel-made/" + name;
        if (!QFile::exists(path))
            QSKIP("the corpus is not there");
        const QString out = m_dir.filePath("corpus-" + name);
        {
            auto book = Workbook::Open(path.toStdString());
            auto texts = book->ReaderTexts(TextKind(kind));
            // atLeast is only a lower bound, since the corpus books may hold more texts of the
            // kind.
            QVERIFY(int(texts.size()) >= atLeast);
            for (std::size_t i = 0; i < texts.size(); ++i)
                book->SetReaderText(TextKind(kind), i, Marked(texts[i]));
            book->SaveAs(out.toStdString(), {});
        }
        // The saved book is reopened through Workbook itself, so the marks must read back before
        // openpyxl checks the file.
        auto again = Workbook::Open(out.toStdString());
        for (const QString& text : Texts(*again, TextKind(kind)))
            QVERIFY2(text.startsWith('<') || kind == int(TextKind::SheetName), qPrintable(text));
        const QJsonObject dump = RunJson({ "dump", out });
        QVERIFY(dump.contains("sheets"));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(ReaderTextsTest)
#include "tst_workbook_readertexts.moc"
