// A translated workbook computes the same numbers: an order book whose formulas
// compare with, look up and count its texts (with a pivot table, a chart, names,
// validation and conditional formats) is translated by the window and by the batch
// program against the fake service; openpyxl reads back what followed the cells, and
// LibreOffice recalculates input and outputs: every number must be the same. The
// workbooks of the corpus that hold formulas go through the same judge.
#include "ConversionSupport.h"
#include "FakeService.h"
#include "ScriptedDialogs.h"
#include "platform/settings/SettingsStore.h"
#include "platform/shell/Shell.h"
#include "translation/ModTranslatorSettings.h"
#include "window/FileListView.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrello;
using tavrello::test::FakeService;
using tavrello::test::ScriptedDialogs;

namespace {

QString Here(const char* file)
{
    return qEnvironmentVariable("TAVRELLO_SOURCE_DIR") + QStringLiteral("/tests/formulas/")
        + QLatin1String(file);
}

// Runs /usr/bin/python3 with a script of this folder; its standard output.
QByteArray Python(const char* script, const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList { Here(script) } + args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit
        || p.exitCode() != 0)
        qFatal("%s failed: %s", script, p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

QJsonObject Json(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }

} // namespace

class TestFormulaFollow : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> m_fake;
    QTemporaryDir m_work;
    QString m_book; // the order book as made
    QStringList m_corpus; // corpus workbooks with formulas, copied in
    QStringList m_pairs; // before, after, ... for the judge

    QString Path(const QString& name) const { return m_work.filePath(name); }
    QString T(const char* text) const
    {
        return m_fake->expectedTranslation(QString::fromUtf8(text));
    }

    // The window's run of "Start Changing" over the order book, the result in `folder`.
    void RunWindow(int scope, const QString& folder, const QString& range = QString())
    {
        ScriptedDialogs dialogs;
        QDir().mkpath(folder);
        convtest::RangePromptScript::reset();
        if (!range.isEmpty())
            convtest::RangePromptScript::answers.push_back(range);
        convtest::RunForm f;
        f.Form_Load();
        dialogs.clear();
        (scope == 3 ? f.Option3 : f.Option5)->setChecked(true);
        f.Option1->setChecked(true);
        f.Text1->setText(folder);
        CurrentApiKey = QStringLiteral("test-key");
        f.ListView1->Add(m_book);
        f.PushButton2_Click();
        QStringList shown;
        for (const auto& box : dialogs.shown)
            shown << box.text;
        QVERIFY2(shown == QStringList { QStringLiteral("Done.") }, qPrintable(shown.join(" / ")));
    }

private slots:
    void initTestCase()
    {
        m_fake = std::make_unique<FakeService>();
        m_fake->useAsEndpoint();
        for (const auto& k : settings::kKeys)
            settings::DeleteSetting(k.key);
        convtest::RangePromptScript::install();
        shell::SetOpener([](const QString&) {});
        Form1::SetHomePageDraw([] { return 1; });
        m_book = Path(QStringLiteral("orders.xlsx"));
        Python("make_orderbook.py", { m_book });
        const QString corpus = qEnvironmentVariable("TAVRELLO_CORPUS_DIR") + "/excel-made";
        QDir().mkpath(Path("corpus"));
        for (const QJsonValue& name :
            QJsonDocument::fromJson(Python("read_followed.py", { "--with-formulas", corpus }))
                .array()) {
            const QString to = Path("corpus/") + name.toString();
            QVERIFY(QFile::copy(corpus + "/" + name.toString(), to));
            QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
            m_corpus << to;
        }
        QVERIFY(!m_corpus.isEmpty());
    }

    // Both programs translate; the window twice, the whole workbook and a block.
    void translate()
    {
        RunWindow(3, Path("window"));
        // Only the products are translated: the statuses stay, and so do the
        // literals that compare with them.
        RunWindow(5, Path("block"), QStringLiteral("Orders!A1:A6"));

        QDir().mkpath(Path("cli"));
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAVRELLO_API_KEY", "cli-key");
        cli.setProcessEnvironment(env);
        // The cells alone, as the window translates them: both programs' results are
        // held to the same expectations (sheet names stay).
        cli.start(qEnvironmentVariable("TAVRELLO_CLI"),
            QStringList { "translate", "--cells-only", "--out", Path("cli") }
                + QStringList { m_book } + m_corpus);
        QVERIFY(cli.waitForFinished(120000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());

        m_pairs = QStringList { m_book, Path("window/orders.xlsx"), m_book,
            Path("block/orders.xlsx"), m_book, Path("cli/orders.xlsx") };
        for (const QString& before : m_corpus)
            m_pairs << before << Path("cli/") + QFileInfo(before).fileName();
    }

    void followedTheCells_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("window") << "window/orders.xlsx";
        QTest::newRow("batch program") << "cli/orders.xlsx";
    }

    void followedTheCells()
    {
        QFETCH(QString, file);
        const QJsonObject read = Json(Python("read_followed.py", { Path(file) }));
        auto quoted = [&](const char* text) { return "\"" + T(text) + "\""; };
        auto escaped
            = [](QString name) { return name.replace(QRegularExpression("([\\[\\]#'])"), "'\\1"); };
        const QList<QPair<QString, QString>> expected {
            { "formula:B1", "=IF(Orders!B2=" + quoted("Paid") + ",Orders!C2,0)" },
            { "formula:B3", "=COUNTIF(Orders!B2:B6," + quoted("Paid") + ")" }, // was "paid"
            { "formula:B6", "=SUMIF(Orders!B2:B6,\"<>" + T("Open") + "\",Orders!C2:C6)" },
            { "formula:B15", "=COUNTIF(Orders!A2:A6,\"" + T("Pear") + "*\")" },
            // Code, not text: a number format, a reference, a CELL type.
            { "formula:B16", "=LEN(TEXT(Orders!C2,\"0.00\"))" },
            { "formula:B17", "=ROWS(INDIRECT(\"Orders!A1:A3\"))" },
            { "formula:B18", "=CELL(\"row\",Orders!A5)" },
            { "formula:B27",
                "=GETPIVOTDATA(" + quoted("Amount") + ",Pivot!$A$3," + quoted("Status") + ","
                    + quoted("Paid") + ")" },
            { "cached:B30", T("Apple") }, // =Orders!A2
            { "cached:B31", T("Paid") },
            { "cached:B32", "APPLE" }, // UPPER builds its text: left for the recalculation
            { "name:StatusPaid", quoted("Paid") },
            { "validation:0", "OR(B2=" + quoted("Paid") + ",B2=" + quoted("Open") + ")" },
            { "validation:1", "\"Apple,Pear,Banana\"" }, // a list of texts, not a literal
            { "conditional:0", "$B2=" + quoted("Paid") },
            { "conditional-text:1", T("Open") },
            { "table-formula:4",
                "IF(Sales[[#This Row],[" + T("Status") + "]]=" + quoted("Paid")
                    + ",Sales[[#This Row],[" + T("Amount") + "]],0)" },
            // The column's new name needs escapes: the reference is written as both programs read
            // it.
            { "formula:B26", "=SUM(Sales[[" + escaped(T("Paid Amount")) + "]])" },
            { "pivot-field:0", T("Product") },
            { "pivot-field:4", T("Paid Amount") },
            { "pivot-item:0:2", T("Banana") },
            { "pivot-item:1:0", T("Paid") },
            { "pivot-data:0", T("Sum of Amount") },
            { "chart:0:0", T("Amount") },
            { "chart:1:3", T("Banana") },
        };
        for (const auto& [key, value] : expected)
            QVERIFY2(read[key].toString() == value,
                qPrintable(key + ": " + read[key].toString() + " instead of " + value));
    }

    // Only the products (and their header) were translated: what compares with the
    // statuses stays, and the pivot cache follows the one column that changed.
    void followedTheBlockOnly()
    {
        const QJsonObject read = Json(Python("read_followed.py", { Path("block/orders.xlsx") }));
        const QList<QPair<QString, QString>> expected {
            { "formula:B1", "=IF(Orders!B2=\"Paid\",Orders!C2,0)" },
            { "formula:B4", "=SUMIFS(Orders!C2:C6,Orders!A2:A6,\"" + T("Apple") + "\")" },
            { "formula:B8",
                "=COUNTIFS(Orders!A2:A6,\"" + T("Apple") + "\",Orders!B2:B6,\"=Paid\")" },
            { "cached:B30", T("Apple") },
            { "cached:B31", "Paid" },
            { "pivot-field:0", T("Product") },
            { "pivot-field:1", "Status" },
            { "pivot-item:0:0", T("Apple") },
            { "pivot-item:1:0", "Paid" },
            { "chart:0:0", "Amount" },
            { "chart:1:0", T("Apple") },
        };
        for (const auto& [key, value] : expected)
            QVERIFY2(read[key].toString() == value,
                qPrintable(key + ": " + read[key].toString() + " instead of " + value));
    }

    // The judge: LibreOffice recalculates every input and output in one call.
    void everyNumberTheSame()
    {
        // Numbers that change for a reason no formula holds: a text cell the formula
        // reads as a value is translated like any text. The fake service writes
        // "[th] 12:00" where the real one gives "12:00" back.
        const QMap<QString, QString> explained {
            { "cli/dynamic_array01.xlsx!A1", "TIMEVALUE of translated text cells" },
        };
        QVERIFY(!m_pairs.isEmpty());
        const QJsonObject verdict
            = Json(Python("recalc_judge.py", QStringList { Path("judge") } + m_pairs, 600000));
        QStringList unexplained;
        int explainedCount = 0;
        for (const QJsonValue& v : verdict["pairs"].toArray()) {
            const QJsonObject pair = v.toObject();
            const QFileInfo after(pair["after"].toString());
            const QString name = after.dir().dirName() + "/" + after.fileName();
            QVERIFY2(!pair.contains("error"), qPrintable(name));
            qInfo("%s: %d numbers compared, %d changed", qPrintable(name), pair["compared"].toInt(),
                int(pair["changed"].toArray().size()));
            for (const QJsonValue& c : pair["changed"].toArray()) {
                const QJsonObject change = c.toObject();
                const QString where = name + "!" + change["cell"].toString();
                if (explained.contains(where) && change["sheet"].toInt() == 0) {
                    ++explainedCount;
                    continue;
                }
                unexplained << where + " " + change["formula"].toString() + ": "
                        + change["before"].toString() + " -> " + change["after"].toString();
            }
        }
        qInfo("in all: %d numbers compared, %d changed (%d of them explained above)",
            verdict["compared"].toInt(), verdict["changed"].toInt(), explainedCount);
        QVERIFY2(unexplained.isEmpty(), qPrintable(unexplained.join("\n")));
        // The order book's formulas give numbers in LibreOffice (not all: it lacks XLOOKUP
        // and FILTER), so the comparison is not empty.
        QVERIFY(verdict["pairs"].toArray().first().toObject()["compared"].toInt() >= 25);
    }
};

QTEST_MAIN(TestFormulaFollow)
#include "tst_FormulaFollow.moc"
