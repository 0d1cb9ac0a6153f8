// Workbooks saved by the spreadsheet application itself, read and written back:
// unchanged, every entry keeps its bytes; with every text constant rewritten,
// openpyxl reads the new texts, every other value and formula as before, and
// every part besides sheets, shared strings and tables is byte-identical; read and
// saved on two threads, as the batch program does, every part is as on one.
#include "WorkbookTestSupport.h"
#include "platform/workbook/Workbook.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrello::workbook;

class TestWorkbookCorpus : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void openpyxlReadsEveryResult();

private:
    QTemporaryDir m_results; // the rewritten workbooks, checked by openpyxl in one go
    QStringList m_checks; // original, rewritten, manifest for each
};

void TestWorkbookCorpus::roundTrip_data()
{
    QTest::addColumn<QString>("path");
    QDir dir(qEnvironmentVariable("TAVRELLO_CORPUS_DIR") + "/excel-made");
    const QStringList files
        = dir.entryList({ "*.xlsx", "*.xlsm", "*.xltx", "*.xltm" }, QDir::Files, QDir::Name);
    if (files.isEmpty())
        QSKIP("the corpus of real workbooks is not there (TAVRELLO_CORPUS_DIR)");
    for (const QString& f : files)
        QTest::newRow(f.toUtf8().constData()) << dir.filePath(f);
}

void TestWorkbookCorpus::roundTrip()
{
    QFETCH(QString, path);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid() && m_results.isValid());
    const QString suffix = "." + QFileInfo(path).suffix();
    const QString base = QFileInfo(path).completeBaseName();
    const QString unchanged = tmp.filePath("unchanged" + suffix);
    const QString changed = m_results.filePath(base + "-changed" + suffix);
    auto yes = [](const std::string&, const std::string&) { return true; };

    // Opened, read everywhere and saved unchanged: the same bytes in every entry.
    {
        auto book = Workbook::Open(path.toStdString());
        for (int index : book->WorksheetIndices()) {
            Worksheet& sheet = book->GetWorksheet(index);
            for (CellPosition p : sheet.StoredCells()) {
                (void)sheet.Text(p.row, p.column);
                (void)sheet.Value(p.row, p.column);
            }
        }
        book->SaveAs(unchanged.toStdString(), yes);
        QVERIFY(!book->IsModified());
    }
    const auto before = wbtest::ZipEntries(path);
    const auto after = wbtest::ZipEntries(unchanged);
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.begin(); it != before.end(); ++it) {
        QVERIFY2(after[it.key()].data == it->data, qPrintable(it.key()));
        QVERIFY2(after[it.key()].raw == it->raw, qPrintable(it.key()));
    }

    // Every text constant rewritten with a visible change.
    QJsonObject manifest;
    QJsonObject cellsBySheet;
    QJsonArray renames;
    auto rewrite = [&](const QString& target, bool record) {
        auto book = Workbook::Open(path.toStdString());
        for (int index : book->WorksheetIndices()) {
            Worksheet& sheet = book->GetWorksheet(index);
            QJsonObject cells;
            for (CellPosition p : sheet.StoredCells()) {
                if (!sheet.IsTextConstant(p.row, p.column))
                    continue;
                const std::string old = sheet.Text(p.row, p.column);
                const std::string text = "\u00AB" + old + "\u00BB";
                sheet.SetValue(p.row, p.column, text);
                QCOMPARE(QString::fromStdString(sheet.Text(p.row, p.column)),
                    QString::fromStdString(text));
                QVERIFY(sheet.IsTextConstant(p.row, p.column));
                if (!record)
                    continue;
                cells.insert(QString::fromStdString(CellName(p.row, p.column)),
                    QString::fromStdString(text));
                renames.append(
                    QJsonArray { QString::fromStdString(old), QString::fromStdString(text) });
            }
            if (record)
                cellsBySheet.insert(QString::fromStdString(sheet.Name()), cells);
        }
        book->SaveAs(target.toStdString(), yes);
    };
    rewrite(changed, true);
    if (QTest::currentTestFailed())
        return;
    // On two threads, as the batch program reads and saves: the same parts.
    const QString changedOnTwo = tmp.filePath("two-threads" + suffix);
    SetSaveOnTwoThreads(true);
    rewrite(changedOnTwo, false);
    SetSaveOnTwoThreads(false);
    if (QTest::currentTestFailed())
        return;
    const auto onOne = wbtest::ZipEntries(changed);
    const auto onTwo = wbtest::ZipEntries(changedOnTwo);
    QCOMPARE(onTwo.keys(), onOne.keys());
    for (auto it = onOne.begin(); it != onOne.end(); ++it)
        QVERIFY2(onTwo[it.key()].data == it->data, qPrintable(it.key()));
    manifest.insert("cells", cellsBySheet);
    manifest.insert("renames", renames);
    const QString manifestPath = m_results.filePath(base + "-manifest.json");
    QVERIFY(wbtest::WriteFile(manifestPath, QJsonDocument(manifest).toJson()));
    m_checks << path << changed << manifestPath;
}

void TestWorkbookCorpus::openpyxlReadsEveryResult()
{
    if (m_checks.isEmpty())
        QSKIP("no workbook was rewritten");
    QString output;
    int code = wbtest::RunPython("check_roundtrip.py", m_checks, output);
    QVERIFY2(code == 0, qPrintable(output));
    qDebug("%s", qPrintable(output.trimmed()));
}

QTEST_GUILESS_MAIN(TestWorkbookCorpus)
#include "tst_workbook_corpus.moc"
