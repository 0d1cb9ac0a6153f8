// Workbooks in the formats LibreOffice converts, through both programs: fixtures made
// at test time by LibreOffice (headless, a private profile) from a workbook openpyxl
// made, translated against the fake service, and read back through LibreOffice and
// openpyxl: texts translated, numbers and formulas as they were, and LibreOffice's
// recalculated results the same before and after.
#include "CliProcess.h"
#include "ConversionSupport.h"
#include "FakeService.h"
#include "ScriptedDialogs.h"
#include "platform/Failure.h"
#include "platform/convert/OtherFormats.h"
#include "platform/workbook/Workbook.h"

#include "translation/ModTranslatorSettings.h"
#include "window/FileListView.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrello;
using convtest::RunForm;
using test::FakeService;
using test::ScriptedDialogs;

namespace {

QString Script()
{
    return qEnvironmentVariable("TAVRELLO_SOURCE_DIR")
        + QStringLiteral("/tests/otherformats/formats.py");
}

QByteArray RunOrDie(const QString& program, const QStringList& args,
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

// LibreOffice headless with a private profile: every input converted with `filter`
// into `outDir`, in one start.
void Soffice(
    const QString& profile, const QString& filter, const QString& outDir, const QStringList& inputs)
{
    RunOrDie(QStringLiteral("soffice"),
        QStringList { QStringLiteral("-env:UserInstallation=")
                + QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
            QStringLiteral("--headless"), QStringLiteral("--norestore"),
            QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), outDir }
            + inputs);
}

// {path: [[sheet, {cell: [kind, content, cached]}]]} as formats.py dump gives it.
QJsonObject Dump(const QStringList& paths)
{
    return QJsonDocument::fromJson(RunOrDie(QStringLiteral("/usr/bin/python3"),
                                       QStringList { Script(), QStringLiteral("dump") } + paths))
        .object();
}

// What the fake service makes of an English text.
QString Translated(const QString& text)
{
    static const QHash<QString, QString> known {
        { QStringLiteral("Product"), QStringLiteral("สินค้า") },
        { QStringLiteral("Price"), QStringLiteral("ราคา") },
        { QStringLiteral("Quantity"), QStringLiteral("จำนวน") },
        { QStringLiteral("Total"), QStringLiteral("รวม") },
        { QStringLiteral("Thank you"), QStringLiteral("ขอบคุณ") },
        { QStringLiteral("Hello"), QStringLiteral("สวัสดี") },
        { QStringLiteral("Customer"), QStringLiteral("ลูกค้า") },
    };
    return known.value(text, QStringLiteral("[th] ") + text);
}

// Empty when `after` is `before` with every text translated and every number and
// formula (with its recalculated result) as it was; else what differs.
QString CompareTranslated(const QJsonArray& before, const QJsonArray& after)
{
    if (before.size() != after.size())
        return QStringLiteral("%1 sheets became %2").arg(before.size()).arg(after.size());
    QStringList problems;
    for (qsizetype s = 0; s < before.size(); ++s) {
        const QJsonObject was = before[s].toArray()[1].toObject();
        const QJsonObject now = after[s].toArray()[1].toObject();
        if (was.keys() != now.keys())
            problems << QStringLiteral("sheet %1: cells %2 became %3")
                            .arg(s)
                            .arg(was.keys().join(QLatin1Char(',')),
                                now.keys().join(QLatin1Char(',')));
        for (const QString& cell : was.keys()) {
            const QJsonArray w = was[cell].toArray();
            const QJsonArray n = now[cell].toArray();
            QJsonArray expected = w;
            if (w[0].toString() == QLatin1String("s")) {
                expected[1] = Translated(w[1].toString());
                expected[2] = Translated(w[2].toString());
            }
            if (n != expected)
                problems << QStringLiteral("sheet %1 %2: %3 became %4, not %5")
                                .arg(s)
                                .arg(cell,
                                    QString::fromUtf8(
                                        QJsonDocument(w).toJson(QJsonDocument::Compact)),
                                    QString::fromUtf8(
                                        QJsonDocument(n).toJson(QJsonDocument::Compact)),
                                    QString::fromUtf8(
                                        QJsonDocument(expected).toJson(QJsonDocument::Compact)));
        }
    }
    return problems.join(QLatin1Char('\n'));
}

struct CliRun {
    int status = -1;
    QString out;
};

CliRun Cli(const QStringList& args, const QString& path = QString())
{
    QProcessEnvironment env = test::CliEnvironment(QStringLiteral("cli-key"));
    if (!path.isNull())
        env.insert(QStringLiteral("PATH"), path);
    const test::CliRun run
        = test::RunCli(QStringList { QStringLiteral("translate") } + args, env, QString(), 600000);
    return { run.status, run.out + run.err };
}

} // namespace

class TestOtherFormats : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> m_fake;
    QTemporaryDir m_tmp; // fixtures/, profile/, and a folder a test
    QString m_fixtures;
    QJsonObject m_before; // the fixtures as LibreOffice reads them, by name
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    int m_folders = 0;

    QString newFolder()
    {
        const QString path = m_tmp.filePath(QStringLiteral("t%1").arg(++m_folders));
        QDir().mkpath(path);
        return path;
    }

    QString put(const QString& name, const QString& folder)
    {
        const QString to = folder + QLatin1Char('/') + name;
        QFile::copy(m_fixtures + QLatin1Char('/') + name, to);
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
        return to;
    }

    // The workbooks at `paths` read back through LibreOffice (as .xlsx) and openpyxl,
    // by file name.
    QJsonObject readBack(const QStringList& paths)
    {
        const QString dir = newFolder();
        QStringList copies;
        for (const QString& path : paths) {
            // Distinct names: LibreOffice names each result after its input.
            const QString copy
                = dir + QStringLiteral("/%1.%2").arg(copies.size()).arg(QFileInfo(path).suffix());
            QFile::copy(path, copy);
            copies << copy;
        }
        Soffice(m_tmp.filePath(QStringLiteral("profile")), QStringLiteral("xlsx"),
            dir + QStringLiteral("/x"), copies);
        QStringList xlsx;
        for (qsizetype i = 0; i < copies.size(); ++i)
            xlsx << dir + QStringLiteral("/x/%1.xlsx").arg(i);
        const QJsonObject dumped = Dump(xlsx);
        QJsonObject byName;
        for (qsizetype i = 0; i < paths.size(); ++i)
            byName[QFileInfo(paths[i]).fileName()] = dumped[xlsx[i]];
        return byName;
    }

    void verifyTranslated(const QJsonObject& after, const QString& name, const QString& fixture)
    {
        QVERIFY2(after.contains(name), qPrintable(name));
        const QString diff = CompareTranslated(m_before[fixture].toArray(), after[name].toArray());
        QVERIFY2(diff.isEmpty(), qPrintable(name + QStringLiteral(": ") + diff));
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            QSKIP("LibreOffice (soffice) is not installed; scripts/setup installs it");
        m_fake = std::make_unique<FakeService>();
        m_fake->useAsEndpoint();
        RunForm::SetHomePageDraw([] { return 1; });
        convtest::RangePromptScript::install();

        // Prices.xls, Stock.ods and Flat.fods from one openpyxl workbook; Broken.xls is no
        // workbook.
        m_fixtures = m_tmp.filePath(QStringLiteral("fixtures"));
        const QString made = m_tmp.filePath(QStringLiteral("made"));
        QDir().mkpath(made);
        RunOrDie(QStringLiteral("/usr/bin/python3"),
            { Script(), QStringLiteral("make"), made + QStringLiteral("/Prices.xlsx") });
        QFile::copy(made + QStringLiteral("/Prices.xlsx"), made + QStringLiteral("/Stock.xlsx"));
        QFile::copy(made + QStringLiteral("/Prices.xlsx"), made + QStringLiteral("/Flat.xlsx"));
        const QString profile = m_tmp.filePath(QStringLiteral("profile"));
        Soffice(profile, QStringLiteral("xls:MS Excel 97"), m_fixtures,
            { made + QStringLiteral("/Prices.xlsx") });
        Soffice(
            profile, QStringLiteral("ods"), m_fixtures, { made + QStringLiteral("/Stock.xlsx") });
        Soffice(
            profile, QStringLiteral("fods"), m_fixtures, { made + QStringLiteral("/Flat.xlsx") });
        convtest::WriteFile(m_fixtures + QStringLiteral("/Broken.xls"), QByteArray(4096, '\x07'));
        // A compound file cut short: it begins as a workbook, LibreOffice cannot open it.
        convtest::WriteFile(m_fixtures + QStringLiteral("/Truncated.xls"),
            test::FileBytes(m_fixtures + QStringLiteral("/Prices.xls")).left(1536));
        m_before = readBack({ m_fixtures + QStringLiteral("/Prices.xls"),
            m_fixtures + QStringLiteral("/Stock.ods"), m_fixtures + QStringLiteral("/Flat.fods") });
        QVERIFY(m_before.value(QStringLiteral("Prices.xls")).toArray().size() == 2);
    }

    void init()
    {
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_fake->reset();
    }

    void cleanup() { m_dialogs.reset(); }

    // The batch program: a folder scan finds them; one LibreOffice start converts them
    // all; each goes back to its own format; a file LibreOffice cannot open is named.
    void batchProgram()
    {
        const QString in = newFolder();
        const QString out = newFolder();
        put(QStringLiteral("Prices.xls"), in);
        put(QStringLiteral("Stock.ods"), in);
        put(QStringLiteral("Flat.fods"), in);
        put(QStringLiteral("Broken.xls"), in);
        put(QStringLiteral("Truncated.xls"), in);
        const QStringList inputs = test::FileTree(in);

        const CliRun run = Cli({ QStringLiteral("--out"), out, in });
        QVERIFY2(run.status == 1, qPrintable(run.out));
        QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral(
                     "Broken.xls: not done: \\S*Broken.xls is not a .xls workbook"))),
            qPrintable(run.out));
        QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral(
                     "Truncated.xls: not done: LibreOffice could not open \\S*Truncated.xls"))),
            qPrintable(run.out));
        QCOMPARE(test::FileTree(out),
            (QStringList { QStringLiteral("Flat.fods"), QStringLiteral("Prices.xls"),
                QStringLiteral("Stock.ods") }));
        QCOMPARE(test::FileTree(in), inputs); // nothing of LibreOffice's beside the user's files
        QVERIFY(test::FileBytes(out + QStringLiteral("/Prices.xls"))
                    .startsWith("\xD0\xCF\x11\xE0")); // a compound file
        QVERIFY(test::FileBytes(out + QStringLiteral("/Stock.ods")).startsWith("PK"));

        QVERIFY(test::FileBytes(out + QStringLiteral("/Flat.fods")).contains("<office:document"));
        const QJsonObject after = readBack({ out + QStringLiteral("/Prices.xls"),
            out + QStringLiteral("/Stock.ods"), out + QStringLiteral("/Flat.fods") });
        verifyTranslated(after, QStringLiteral("Prices.xls"), QStringLiteral("Prices.xls"));
        verifyTranslated(after, QStringLiteral("Stock.ods"), QStringLiteral("Stock.ods"));
        verifyTranslated(after, QStringLiteral("Flat.fods"), QStringLiteral("Flat.fods"));
    }

    // The window's run: each file converted on opening and back on saving; a workbook
    // with no text goes out as it came, byte for byte.
    void windowRun()
    {
        const QString in = newFolder();
        const QString out = newFolder();
        const QString prices = put(QStringLiteral("Prices.xls"), in);
        const QString stock = put(QStringLiteral("Stock.ods"), in);

        RunForm f;
        f.Form_Load();
        m_dialogs->clear();
        f.Option3->setChecked(true);
        f.Option1->setChecked(true);
        f.Combo1->setCurrentIndex(0);
        f.Text1->setText(out);
        CurrentApiKey = QStringLiteral("test-key");
        f.ListView1->Add(prices);
        f.ListView1->Add(stock);
        f.PushButton2->click();

        QStringList texts;
        for (const auto& box : m_dialogs->shown)
            texts << box.text;
        QCOMPARE(texts, QStringList { QStringLiteral("Done.") });
        QCOMPARE(test::FileTree(out),
            (QStringList { QStringLiteral("Prices.xls"), QStringLiteral("Stock.ods") }));
        QCOMPARE(test::FileTree(in),
            (QStringList { QStringLiteral("Prices.xls"), QStringLiteral("Stock.ods") }));
        const QJsonObject after
            = readBack({ out + QStringLiteral("/Prices.xls"), out + QStringLiteral("/Stock.ods") });
        verifyTranslated(after, QStringLiteral("Prices.xls"), QStringLiteral("Prices.xls"));
        verifyTranslated(after, QStringLiteral("Stock.ods"), QStringLiteral("Stock.ods"));
    }

    // Saving over the original finds there the file that was converted: another
    // program's save in the meantime is kept and the translation is not written.
    void changedOriginalKept()
    {
        const QString stock = put(QStringLiteral("Stock.ods"), newFolder());
        const std::vector<tavrello::convert::Converted> converted
            = tavrello::convert::ConvertToXlsx({ stock });
        QVERIFY2(!converted[0].xlsx.isEmpty(), qPrintable(converted[0].problem));
        auto book = tavrello::workbook::Workbook::Open(
            QFile::encodeName(converted[0].xlsx).toStdString());
        book->GetWorksheet(book->WorksheetIndices().front()).SetValue(1, 1, "translated");
        const QByteArray theirs = test::FileBytes(stock) + "saved meanwhile";
        convtest::WriteFile(stock, theirs);
        try {
            tavrello::convert::SaveAsOtherFormat(*book, stock, stock, {});
            QFAIL("the translation was written over a file changed since it was converted");
        } catch (const tavrello::Failure& failure) {
            QVERIFY2(QString::fromUtf8(failure.description()).contains(QStringLiteral("changed")),
                failure.description());
        }
        QCOMPARE(test::FileBytes(stock), theirs);
    }

    // Without LibreOffice: one clear message for the file, and the rest of the run goes on.
    void withoutLibreOffice()
    {
        const QString in = newFolder();
        const QString out = newFolder();
        const QString prices = put(QStringLiteral("Prices.xls"), in);
        const QString empty = newFolder(); // a PATH without soffice
        const QString message = QStringLiteral(
            "To translate .xls workbooks, install LibreOffice Calc (the package libreoffice-calc)");
        RunOrDie(QStringLiteral("/usr/bin/python3"),
            { Script(), QStringLiteral("make"), in + QStringLiteral("/Plain.xlsx") });

        const CliRun run = Cli({ QStringLiteral("--out"), out, in }, empty);
        QVERIFY2(run.status == 1, qPrintable(run.out));
        QVERIFY2(run.out.contains(QStringLiteral("Prices.xls: not done: ") + message),
            qPrintable(run.out));
        QCOMPARE(test::FileTree(out), QStringList { QStringLiteral("Plain.xlsx") });

        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(empty));
        {
            RunForm f;
            f.Form_Load();
            m_dialogs->clear();
            f.Option3->setChecked(true);
            f.Option1->setChecked(true);
            f.Text1->setText(newFolder());
            CurrentApiKey = QStringLiteral("test-key");
            f.ListView1->Add(prices);
            f.PushButton2->click();
        }
        qputenv("PATH", path);
        QVERIFY(!m_dialogs->shown.isEmpty());
        QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Application Error"));
        QVERIFY2(
            m_dialogs->shown.first().text.startsWith(message
                + QStringLiteral("\r\nin Lunaspar2021/08/31.Form1.PushButton2_Click at line 144")),
            qPrintable(m_dialogs->shown.first().text));
    }
};

QTEST_MAIN(TestOtherFormats)
#include "tst_OtherFormats.moc"
