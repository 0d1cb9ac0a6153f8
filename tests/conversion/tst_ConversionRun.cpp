// The "Start Changing" run through the real main window, offscreen, with scripted
// dialogs, against the fake translation service running as its own process, on
// copies of fixtures made by openpyxl and of workbooks from the corpus. Every saved
// workbook is read back by openpyxl and compared cell by cell with its original.
#include "ConversionSupport.h"
#include "FakeService.h"
#include "ScriptedDialogs.h"

#include "platform/settings/SettingsStore.h"
#include "platform/sheetwindow/InstallSheetWindow.h"
#include "platform/sheetwindow/WorkbookWindow.h"
#include "platform/shell/Shell.h"
#include "spreadsheet/ExcelConvert.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/clsGoogleTranslator.h"
#include "window/FileListView.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

using namespace tavrello;
using convtest::RangePromptScript;
using convtest::RunForm;
using test::FakeService;
using test::RecordedRequest;
using test::ScriptedDialogs;

using convtest::FilesIn;
using convtest::ReadAll;

namespace {

const QString kDone = QStringLiteral("Done.");
const QString kNoRange = QStringLiteral("You did not select a range. Please try again.");
const QString kRunningQuestion = QStringLiteral(
    "Excel may be open. It is recommended that you close Excel first.\r\n\r\nWould you like to "
    "proceed anyway?");

} // namespace

class TestConversionRun : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> m_fake;
    QTemporaryDir m_fixtures;
    QTemporaryDir m_proc; // the process list: empty unless a test adds a spreadsheet program
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    QString m_in;
    QString m_out;

    // A copy of a fixture (or corpus workbook with "corpus:") in the input folder.
    QString put(const QString& source, QString name = QString())
    {
        QString from = source.startsWith(QLatin1String("corpus:"))
            ? convtest::CorpusFile(source.mid(7))
            : m_fixtures.path() + QLatin1Char('/') + source;
        if (name.isEmpty())
            name = QFileInfo(from).fileName();
        const QString to = m_in + QLatin1Char('/') + name;
        if (!QFile::copy(from, to))
            qFatal("cannot copy %s", qPrintable(from));
        QFile::setPermissions(
            to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        return to;
    }

    // The window after start-up, with the scope (3, 4, 5), the direction, the save
    // option (1, 2) and the output folder chosen, and the working key in use.
    std::unique_ptr<RunForm> window(
        int scope, int direction = 0, int save = 1, const QString& folder = QString())
    {
        auto f = std::make_unique<RunForm>();
        f->Form_Load();
        m_dialogs->clear();
        (scope == 3 ? f->Option3 : scope == 4 ? f->Option4 : f->Option5)->setChecked(true);
        (save == 1 ? f->Option1 : f->Option2)->setChecked(true);
        f->Combo1->setCurrentIndex(direction);
        f->Text1->setText(folder.isNull() ? m_out : folder);
        f->statuses.clear();
        f->progressValues.clear();
        CurrentApiKey = QStringLiteral("test-key");
        return f;
    }

    // "Form1.PushButton2_Click 144", "clsWorkbook.convertActiveSheet 104", ... for
    // every error report shown.
    QStringList reports() const
    {
        static const QRegularExpression where(
            QStringLiteral("in Lunaspar(?:2021/08/31)?\\.(\\S+) at line (\\d+)\\r\\r"));
        QStringList out;
        for (const auto& box : m_dialogs->shown) {
            if (box.title != QLatin1String("Application Error"))
                continue;
            const auto m = where.match(box.text);
            out << (m.hasMatch() ? m.captured(1) + QLatin1Char(' ') + m.captured(2) : box.text);
        }
        return out;
    }

    // The notices: every box but the error reports.
    QStringList notices() const
    {
        QStringList out;
        for (const auto& box : m_dialogs->shown) {
            if (box.kind == test::ShownBox::Message
                && box.title != QLatin1String("Application Error"))
                out << box.text;
        }
        return out;
    }

    // The requests after the key test; the key test must be the first one.
    QList<RecordedRequest> cellRequests()
    {
        QList<RecordedRequest> all = m_fake->requests();
        if (all.isEmpty()
            || all.first().param(QStringLiteral("q")) != QLatin1String("This is a test")
            || all.first().param(QStringLiteral("source")) != QLatin1String("en")
            || all.first().param(QStringLiteral("target")) != QLatin1String("th"))
            qWarning("the run did not begin with the key test");
        all.removeFirst();
        return all;
    }

    static QStringList texts(const QList<RecordedRequest>& requests)
    {
        QStringList out;
        for (const auto& r : requests)
            out << r.param(QStringLiteral("q"));
        return out;
    }

    static QStringList cellStatuses(const RunForm& f)
    {
        QStringList out;
        for (const QString& s : f.statuses) {
            if (s.contains(QLatin1String(" -> ")))
                out << s;
        }
        return out;
    }

    void verifyIdle(const RunForm& f)
    {
        QVERIFY(!f.RunInProgress);
        QCOMPARE(f.ProgressBar1->value(), 0);
        QCOMPARE(f.ProgressText(), QStringLiteral("Progress Bar"));
        QCOMPARE(f.MousePointer(), Form1::Pointer::Default);
    }

private slots:
    void initTestCase()
    {
        m_fake = std::make_unique<FakeService>();
        m_fake->useAsEndpoint();
        QVERIFY(convtest::MakeFixtures(m_fixtures.path()));
        SetProcessListRoot(m_proc.path());
        RangePromptScript::install();
        shell::SetOpener([](const QString&) {});
        Form1::SetHomePageDraw([] { return 1; });
    }

    void init()
    {
        for (const auto& k : settings::kKeys)
            settings::DeleteSetting(k.key);
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_fake->reset();
        RangePromptScript::reset();
        QDir(m_proc.path()).removeRecursively();
        QDir().mkpath(m_proc.path());
        m_work = std::make_unique<QTemporaryDir>();
        m_in = m_work->filePath(QStringLiteral("in"));
        m_out = m_work->filePath(QStringLiteral("out"));
        QDir().mkpath(m_in);
        QDir().mkpath(m_out);
    }

    void cleanup() { m_dialogs.reset(); }

    // --- Scopes, directions, save options -------------------------------------------

    void conversion_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("scope");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("save");
        QTest::addColumn<QString>("folderSuffix");
        QTest::addColumn<QStringList>("ranges");
        QTest::addColumn<QStringList>("changed"); // "Sheet!A1", in the order sent
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("expectedReports");

        const auto th = [](const char* s) { return QString::fromUtf8(s); };
        QTest::newRow("entire workbook, English to Thai, into the folder")
            << "kinds.xlsx" << 3 << 0 << 1 << "" << QStringList {}
            << QStringList { "Data!A1", "Data!A2", "Data!A3", "Data!D3", "Data!C4", "Data!A5",
                   "Second!C5", "Second!D7" }
            << QStringList { "Hello", "Total", "Thank you", "Yes", "R&D <notes> 100%", "Price",
                   "Customer", "Name" }
            << QStringList {};
        QTest::newRow("entire workbook, Thai to English, folder with a trailing slash")
            << "thai.xlsx" << 3 << 1 << 1 << "/" << QStringList {}
            << QStringList { th("หนึ่ง!A1"), "Two!A1", "Two!A2" }
            << QStringList { th("สวัสดี"), th("ขอบคุณ"), th("ชื่อ") } << QStringList {};
        QTest::newRow("active sheet, Thai to English, over the original")
            << "thai.xlsx" << 4 << 1 << 2 << "" << QStringList {}
            << QStringList { "Two!A1", "Two!A2" } << QStringList { th("ขอบคุณ"), th("ชื่อ") }
            << QStringList {};
        QTest::newRow("active sheet, English to Thai, into the folder")
            << "kinds.xlsx" << 4 << 0 << 1 << "" << QStringList {}
            << QStringList { "Data!A1", "Data!A2", "Data!A3", "Data!D3", "Data!C4", "Data!A5" }
            << QStringList { "Hello", "Total", "Thank you", "Yes", "R&D <notes> 100%", "Price" }
            << QStringList {};
        // A chart sheet is no worksheet: taking it fails, the two bounds fail in turn,
        // nothing is sent, and the workbook is still saved as it was.
        QTest::newRow("active chart sheet")
            << "corpus:chartsheet01.xlsx" << 4 << 0 << 1 << "/" << QStringList {} << QStringList {}
            << QStringList {}
            << QStringList { "clsWorkbook.convertActiveSheet 104",
                   "clsWorkbook.convertActiveSheet 106", "clsWorkbook.convertActiveSheet 108" };
        // Two blocks: every cell of the first, then every cell of the second, whatever
        // their places on the sheet; the number in C4 is passed over.
        QTest::newRow("block of two areas, English to Thai, trailing slash")
            << "block.xlsx" << 5 << 0 << 1 << "/" << QStringList { "C3:D4,A1:B1" }
            << QStringList { "Grid!C3", "Grid!D3", "Grid!D4", "Grid!A1", "Grid!B1" }
            << QStringList { "Status", "Category", "Address", "Name", "Date" } << QStringList {};
        QTest::newRow("block, Thai to English, over the original")
            << "thai.xlsx" << 5 << 1 << 2 << "" << QStringList { "A1:B2" }
            << QStringList { "Two!A1", "Two!A2" } << QStringList { th("ขอบคุณ"), th("ชื่อ") }
            << QStringList {};
    }

    void conversion()
    {
        QFETCH(QString, file);
        QFETCH(int, scope);
        QFETCH(int, direction);
        QFETCH(int, save);
        QFETCH(QString, folderSuffix);
        QFETCH(QStringList, ranges);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, expectedReports);

        const QString path = put(file);
        const QByteArray originalBytes = ReadAll(path);
        const QJsonObject original = convtest::Dump(path);
        for (const QString& r : ranges)
            RangePromptScript::answers.push_back(r);

        auto f = window(scope, direction, save, m_out + folderSuffix);
        f->ListView1->Add(path);
        f->PushButton2->click();

        QCOMPARE(reports(), expectedReports);
        QCOMPARE(notices(), QStringList { kDone });
        verifyIdle(*f);

        // What was sent: the text constants in scope, in order, in the direction chosen.
        const QString source = direction == 0 ? QStringLiteral("en") : QStringLiteral("th");
        const QString target = direction == 0 ? QStringLiteral("th") : QStringLiteral("en");
        const QList<RecordedRequest> requests = cellRequests();
        QCOMPARE(texts(requests), sent);
        for (const auto& r : requests) {
            QCOMPARE(r.param(QStringLiteral("source")), source);
            QCOMPARE(r.param(QStringLiteral("target")), target);
        }

        // The status line of every cell: old text, " -> ", the cell's new text.
        QMap<QString, QString> changes;
        QStringList expectedStatuses;
        for (int i = 0; i < sent.size(); ++i) {
            const QString translated = m_fake->expectedTranslation(sent[i], source, target);
            changes.insert(changed[i], translated);
            expectedStatuses << sent[i] + QStringLiteral(" -> ") + translated;
        }
        QCOMPARE(cellStatuses(*f), expectedStatuses);
        QCOMPARE(f->statuses.first(), QStringLiteral("Processing: ") + QFileInfo(path).fileName());

        // Where it was saved, and what openpyxl reads there.
        const QString name = QFileInfo(path).fileName();
        QString saved;
        if (save == 1) {
            saved = m_out + QLatin1Char('/') + name;
            QCOMPARE(FilesIn(m_out), QStringList { name });
            QCOMPARE(ReadAll(path), originalBytes); // the original is never written
        } else {
            saved = path;
            QCOMPARE(FilesIn(m_out), QStringList {});
            QCOMPARE(FilesIn(m_in), QStringList { name }); // no temporary file left behind
        }
        const QString diff = convtest::CompareWorkbooks(original, convtest::Dump(saved), changes);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));

        if (scope == 5) {
            QCOMPARE(RangePromptScript::prompts,
                QStringList { QStringLiteral("Highlight a block of cells with mouse") });
            QCOMPARE(RangePromptScript::windowsMade, 1);
        } else {
            QCOMPARE(RangePromptScript::windowsMade, 0); // the instance stayed invisible
        }
    }

    // --- What is sent and what is not, on workbooks the spreadsheet program saved ------

    void corpusWorkbooks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("changed");
        QTest::addColumn<QStringList>("sent");

        // Formulas (text results included), errors and booleans: nothing.
        QTest::newRow("formula results")
            << "formula_results01.xlsx" << QStringList {} << QStringList {};
        QTest::newRow("dates") << "date_examples01.xlsx" << QStringList {} << QStringList {};
        // Texts go; numbers and the SUM formula stay numbers and a formula.
        QTest::newRow("texts beside numbers and a formula")
            << "tutorial01.xlsx"
            << QStringList { "Sheet1!A1", "Sheet1!A2", "Sheet1!A3", "Sheet1!A4", "Sheet1!A5" }
            << QStringList { "Rent", "Gas", "Food", "Gym", "Total" };
        // A text that looks like a number is a text.
        QTest::newRow("a text of digits")
            << "types01.xlsx" << QStringList { "Sheet1!A1", "Sheet1!A2" }
            << QStringList { "Hello", "123" };
        QTest::newRow("rich strings")
            << "rich_string01.xlsx" << QStringList { "Sheet1!A1", "Sheet1!A2", "Sheet1!A3" }
            << QStringList { "Foo", "Bar", "abcdefg" };
        QTest::newRow("table header cells")
            << "table01.xlsx" << QStringList { "Sheet1!C3", "Sheet1!D3", "Sheet1!E3", "Sheet1!F3" }
            << QStringList { "Column1", "Column2", "Column3", "Column4" };
        QTest::newRow("several sheets")
            << "format01.xlsx" << QStringList { "Sheet1!A1", "Sheet3!B2", "Sheet3!B3" }
            << QStringList { "Foo", "Foo", "Bar" };
    }

    void corpusWorkbooks()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, changed);
        QFETCH(QStringList, sent);

        const QString path = put(QStringLiteral("corpus:") + file);
        const QJsonObject original = convtest::Dump(path);
        auto f = window(3);
        f->ListView1->Add(path);
        f->PushButton2_Click();

        QCOMPARE(reports(), QStringList {});
        QCOMPARE(notices(), QStringList { kDone });
        QCOMPARE(texts(cellRequests()), sent);
        QMap<QString, QString> changes;
        for (int i = 0; i < sent.size(); ++i)
            changes.insert(changed[i], m_fake->expectedTranslation(sent[i]));
        const QString diff = convtest::CompareWorkbooks(
            original, convtest::Dump(m_out + QLatin1Char('/') + file), changes);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // --- The file loop ------------------------------------------------------------------

    void threeFilesProgressAndOptionsReadPerFile()
    {
        const QStringList names { "one.xlsx", "two.xlsx", "three.xlsx" };
        QStringList paths;
        for (const QString& n : names)
            paths << put(QStringLiteral("thai.xlsx"), n);
        auto f = window(4, 1, 1);
        for (const QString& p : paths)
            f->ListView1->Add(p);
        // The options are read afresh for each file: a change during the first file's
        // conversion decides its saving and the next files' scope.
        f->onStatus = [&](const QString& s) {
            if (s.contains(QLatin1String(" -> ")) && f->Option4->isChecked()) {
                QVERIFY(f->IsBusy()); // the hourglass shows during the run
                QVERIFY(f->RunInProgress);
                f->Option3->setChecked(true);
                f->Option2->setChecked(true);
            }
        };
        f->PushButton2->click();

        QCOMPARE(reports(), QStringList {});
        QCOMPARE(notices(), QStringList { kDone });
        QCOMPARE(f->progressAtProcessing, (QList<int> { 33, 66, 100 }));
        QStringList processing;
        for (const QString& s : f->statuses) {
            if (s.startsWith(QLatin1String("Processing: ")))
                processing << s;
        }
        QCOMPARE(processing,
            (QStringList {
                "Processing: one.xlsx", "Processing: two.xlsx", "Processing: three.xlsx" }));
        // Everything was saved over the originals (the save option is read when the
        // first file is saved, after the change); the first file had its active sheet
        // translated, the others the whole workbook.
        QCOMPARE(FilesIn(m_out), QStringList {});
        const QJsonObject fixture
            = convtest::Dump(m_fixtures.filePath(QStringLiteral("thai.xlsx")));
        const QMap<QString, QString> activeOnly { { "Two!A1", "Thank you" }, { "Two!A2", "Name" } };
        QMap<QString, QString> whole = activeOnly;
        whole.insert(QString::fromUtf8("หนึ่ง!A1"), QStringLiteral("Hello"));
        for (int i = 0; i < 3; ++i) {
            const QString diff = convtest::CompareWorkbooks(
                fixture, convtest::Dump(paths[i]), i == 0 ? activeOnly : whole);
            QVERIFY2(diff.isEmpty(), qPrintable(diff));
        }
        verifyIdle(*f);
    }

    // --- The run's checks ---------------------------------------------------------------

    void checks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("folder"); // "out", "missing" or "" (empty text)
        // 0: no spreadsheet program runs for this user; 1: one runs; 2: one runs with
        // the listed workbook open (its lock file beside it)
        QTest::addColumn<int>("running");
        QTest::addColumn<int>("answer"); // to the question about it: Yes or No
        QTest::addColumn<QStringList>("expected"); // the notices; "..." ends a prefix
        QTest::addColumn<int>("requests"); // -1: not counted
        QTest::addColumn<bool>("converted");

        QTest::newRow("no key") << "" << true << "out" << 0 << 0
                                << QStringList { "You must enter your own Google Translate API Key "
                                                 "to use this software" }
                                << 0 << false;
        QTest::newRow("a refused key")
            << "bad-key" << true << "out" << 0 << 0
            << QStringList { "You must enter valid Google Translate API Key to use this software" }
            << 1 << false;
        QTest::newRow("a key test that cannot be made")
            << "fault-reset" << true << "out" << 0 << 0
            << QStringList { "The key could not be tested. Reason: ..." } << -1 << false;
        QTest::newRow("an empty list")
            << "test-key" << false << "out" << 0 << 0 << QStringList {} << 1 << false;
        QTest::newRow("a missing folder")
            << "test-key" << true << "missing" << 0 << 0
            << QStringList { "Folder does not exist. Please select another folder." } << 1 << false;
        QTest::newRow("an empty folder text")
            << "test-key" << true << "" << 0 << 0
            << QStringList { "Folder does not exist. Please select another folder." } << 1 << false;
        QTest::newRow("a spreadsheet program running, No")
            << "test-key" << true << "out" << 2 << int(MsgAnswer::No)
            << QStringList { kRunningQuestion } << 1 << false;
        QTest::newRow("a spreadsheet program running, Yes")
            << "test-key" << true << "out" << 2 << int(MsgAnswer::Yes)
            << QStringList { kRunningQuestion, kDone } << 3 << true;
        QTest::newRow("a spreadsheet program running without the listed workbook")
            << "test-key" << true << "out" << 1 << 0 << QStringList { kDone } << 3 << true;
    }

    void checks()
    {
        QFETCH(QString, key);
        QFETCH(bool, listed);
        QFETCH(QString, folder);
        QFETCH(int, running);
        QFETCH(int, answer);
        QFETCH(QStringList, expected);
        QFETCH(int, requests);
        QFETCH(bool, converted);

        const QString path = put(QStringLiteral("thai.xlsx"));
        const QByteArray before = ReadAll(path);
        if (running == 2)
            convtest::WriteFile(m_in + QStringLiteral("/.~lock.thai.xlsx#"),
                "Jane," + QByteArray(::getpwuid(::getuid())->pw_name) + ','
                    + QSysInfo::machineHostName().toUtf8()
                    + ",13.12.2026 09:12,file:///home/jane/.config/libreoffice/4;");
        if (running)
            convtest::AddProcess(m_proc.path(), 4242, QStringLiteral("soffice.bin"),
                QStringLiteral("/usr/lib/libreoffice/program/soffice.bin"),
                QStringLiteral("/usr/lib/libreoffice/program/soffice.bin"), (long long)::getuid());
        if (answer)
            m_dialogs->answerMessage(MsgAnswer(answer));
        auto f = window(4, 1, 1,
            folder == QLatin1String("out")           ? m_out
                : folder == QLatin1String("missing") ? m_work->filePath(QStringLiteral("missing"))
                                                     : QString(""));
        CurrentApiKey = key;
        if (listed)
            f->ListView1->Add(path);
        f->PushButton2->click();

        const QStringList shown = notices();
        QCOMPARE(shown.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            if (expected[i].endsWith(QLatin1String("...")))
                QVERIFY2(shown[i].startsWith(expected[i].chopped(3))
                        && shown[i].size() > expected[i].size(),
                    qPrintable(shown[i]));
            else
                QCOMPARE(shown[i], expected[i]);
        }
        for (const auto& box : m_dialogs->shown) {
            QCOMPARE(box.title, QString()); // the application title
            QCOMPARE(box.icon, MsgIcon::None); // plain notices
        }
        QCOMPARE(reports(), QStringList {});
        if (requests >= 0)
            QCOMPARE(m_fake->requests().size(), requests);
        QVERIFY(!f->RunInProgress);
        QCOMPARE(FilesIn(m_out).isEmpty(), !converted);
        QCOMPARE(ReadAll(path), before);
        QCOMPARE(f->statuses.isEmpty(), !converted); // no file was opened
    }

    void cancelledBlockPrompt_data()
    {
        QTest::addColumn<bool>("lastCancelled");
        QTest::newRow("the last prompt cancelled: no Done.") << true;
        QTest::newRow("an earlier prompt cancelled: Done.") << false;
    }

    void cancelledBlockPrompt()
    {
        QFETCH(bool, lastCancelled);
        const QString first = put(QStringLiteral("block.xlsx"), QStringLiteral("first.xlsx"));
        const QString second = put(QStringLiteral("block.xlsx"), QStringLiteral("second.xlsx"));
        const QJsonObject original = convtest::Dump(first);
        RangePromptScript::answers.push_back(
            lastCancelled ? std::optional<QString>(QStringLiteral("A1")) : std::nullopt);
        RangePromptScript::answers.push_back(
            lastCancelled ? std::nullopt : std::optional<QString>(QStringLiteral("A1")));
        auto f = window(5, 0, 1);
        f->ListView1->Add(first);
        f->ListView1->Add(second);
        f->PushButton2->click();

        QCOMPARE(reports(), QStringList {});
        QCOMPARE(notices(),
            lastCancelled ? QStringList { kNoRange } : (QStringList { kNoRange, kDone }));
        QCOMPARE(RangePromptScript::prompts.size(), 2);
        QCOMPARE(RangePromptScript::windowsMade, 2); // an instance of its own for each file
        QCOMPARE(texts(cellRequests()), QStringList { "Name" });
        // The cancelled file is saved unchanged, the other has its cell translated.
        const QString cancelled = m_out + (lastCancelled ? "/second.xlsx" : "/first.xlsx");
        const QString done = m_out + (lastCancelled ? "/first.xlsx" : "/second.xlsx");
        QString diff = convtest::CompareWorkbooks(original, convtest::Dump(cancelled), {});
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        diff = convtest::CompareWorkbooks(
            original, convtest::Dump(done), { { "Grid!A1", QString::fromUtf8("ชื่อ") } });
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        verifyIdle(*f);
    }

    void secondPressDuringRun()
    {
        const QString path = put(QStringLiteral("kinds.xlsx"));
        auto f = window(3);
        f->ListView1->Add(path);
        int pressed = 0;
        f->onStatus = [&](const QString& s) {
            if (!s.contains(QLatin1String(" -> ")) || pressed++)
                return;
            QVERIFY(f->RunInProgress);
            f->PushButton2->click(); // directly ...
            QTimer::singleShot(
                0, f->PushButton2, &QPushButton::click); // ... and from the event loop
        };
        f->PushButton2->click();

        QCOMPARE(notices(), QStringList { kDone });
        QCOMPARE(reports(), QStringList {});
        int keyTests = 0;
        for (const auto& r : m_fake->requests())
            keyTests += r.param(QStringLiteral("q")) == QLatin1String("This is a test");
        QCOMPARE(keyTests, 1);
        QCOMPARE(m_fake->requests().size(), 1 + 8);
        QVERIFY(!f->RunInProgress);
        QCoreApplication::processEvents(); // nothing queued starts another run
        QCOMPARE(m_fake->requests().size(), 1 + 8);
    }

    void fileThatCannotBeOpened()
    {
        const QString broken = m_in + QStringLiteral("/broken.xlsx");
        QFile b(broken);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write("this is no workbook");
        b.close();
        const QString good = put(QStringLiteral("thai.xlsx"));
        const QJsonObject original = convtest::Dump(good);
        auto f = window(3, 1, 1);
        f->ListView1->Add(broken);
        f->ListView1->Add(good);
        f->PushButton2->click();

        // Reported at 144 with the component's own description; the steps that needed
        // that workbook fail in turn; the next file is converted.
        const QStringList r = reports();
        QVERIFY(!r.isEmpty());
        QCOMPARE(r.first(), QStringLiteral("Form1.PushButton2_Click 144"));
        const QString first = m_dialogs->shown.first().text;
        QVERIFY2(first.contains(QLatin1String("broken.xlsx")), qPrintable(first));
        for (const QString& line : r)
            QVERIFY2(line.startsWith(QLatin1String("Form1.PushButton2_Click "))
                    || line.startsWith(QLatin1String("clsWorkbook.convertWorkbook ")),
                qPrintable(line));
        // The run ends with the file that was not finished, not with "Done.".
        QCOMPARE(notices().size(), 1);
        QVERIFY2(notices().first().startsWith(
                     "This file was not finished and was left as it was:\n\nbroken.xlsx: "),
            qPrintable(notices().first()));
        QCOMPARE(FilesIn(m_out), QStringList { "thai.xlsx" });
        const QString diff
            = convtest::CompareWorkbooks(original, convtest::Dump(m_out + "/thai.xlsx"),
                { { QString::fromUtf8("หนึ่ง!A1"), "Hello" }, { "Two!A1", "Thank you" },
                    { "Two!A2", "Name" } });
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        verifyIdle(*f);
    }

    // The service breaks off in the middle of a workbook: one warning box, the rest
    // of that workbook is not sent and it is not saved (in place: the original stays
    // as it was); the next file is done; the run ends with the listing, not "Done.".
    void transportFailureInTheMiddle_data()
    {
        QTest::addColumn<int>("save");
        QTest::newRow("to a folder") << 1;
        QTest::newRow("in place") << 2;
    }
    void transportFailureInTheMiddle()
    {
        QFETCH(int, save);
        const QString path = put(QStringLiteral("kinds.xlsx"));
        const QString next = put(QStringLiteral("thai.xlsx"));
        const QByteArray before = ReadAll(path);
        auto f = window(4, 0, save);
        f->ListView1->Add(path);
        f->ListView1->Add(next);
        int done = 0;
        f->onStatus = [&](const QString& s) {
            if (s.contains(QLatin1String(" -> ")) && ++done == 2)
                // The third cell's answer breaks off (a reset would be sent again by Qt).
                m_fake->addFault(QStringLiteral("short"), QString(), 1);
        };
        f->PushButton2->click();

        // One warning box for that cell, under the application title; no error report.
        QCOMPARE(reports(), QStringList {});
        QList<test::ShownBox> warnings;
        for (const auto& box : m_dialogs->shown) {
            if (box.icon == MsgIcon::Warning)
                warnings << box;
        }
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings[0].title, QString());
        QVERIFY2(QRegularExpression(QStringLiteral("^Error Number: -?\\d+\\r\\nDescription: .+$"))
                     .match(warnings[0].text)
                     .hasMatch(),
            qPrintable(warnings[0].text));
        QVERIFY(!warnings[0].text.contains(QLatin1String("test-key")));
        QCOMPARE(notices().size(), 2);
        QVERIFY2(notices().last().startsWith(
                     "This file was not finished and was left as it was:\n\nkinds.xlsx: The "
                     "translation service could not be reached: "),
            qPrintable(notices().last()));
        QVERIFY(!notices().contains(kDone));

        // Nothing after the failed cell was sent; kinds.xlsx was not written.
        const QStringList sent = texts(cellRequests());
        QCOMPARE(sent.mid(0, 3), (QStringList { "Hello", "Total", "Thank you" }));
        QVERIFY(!sent.contains("Yes") && !sent.contains("Price"));
        QVERIFY(!cellStatuses(*f).contains(QStringLiteral("Thank you -> Thank you")));
        QCOMPARE(ReadAll(path), before);
        QCOMPARE(FilesIn(m_out), save == 1 ? QStringList { "thai.xlsx" } : QStringList {});
        verifyIdle(*f);
    }

    // A service that is gone after the key test: each file shows its one box and is
    // not saved; after three files in a row the run stops and lists them all.
    void serviceGoneStopsTheRun()
    {
        QStringList paths;
        for (const char* name : { "a.xlsx", "b.xlsx", "c.xlsx", "d.xlsx" })
            paths << put(QStringLiteral("thai.xlsx"), QLatin1String(name));
        auto f = window(3, 1, 1);
        for (const QString& p : paths)
            f->ListView1->Add(p);
        m_fake->addFault(QStringLiteral("delay:0"), QString(), 1); // the key test
        m_fake->addFault(QStringLiteral("reset"), QString(), -1);
        f->PushButton2->click();

        int warnings = 0;
        for (const auto& box : m_dialogs->shown)
            warnings += box.icon == MsgIcon::Warning ? 1 : 0;
        QCOMPARE(warnings, 3);
        QCOMPARE(reports(), QStringList {});
        QCOMPARE(notices().size(), 3 + 1); // the warnings, then the listing
        const QString listing = notices().last();
        QVERIFY2(listing.startsWith("The run was stopped: the translation service stopped "
                                    "answering in 3 files in a row.\n\nThese files were not "
                                    "finished and were left as they were:\n\na.xlsx: The "
                                    "translation service could not be reached: "),
            qPrintable(listing));
        QVERIFY2(listing.endsWith("\nd.xlsx: not started."), qPrintable(listing));
        QVERIFY(!listing.contains(QLatin1String("test-key")));
        QCOMPARE(FilesIn(m_out), QStringList {});
        // After the key test only each file's first cell went out (Qt may send a request
        // once more by itself after a reset).
        const QStringList sent = texts(cellRequests());
        QVERIFY(sent.size() >= 3 && sent.size() <= 6);
        QCOMPARE(QSet<QString>(sent.begin(), sent.end()).size(), 1);
        verifyIdle(*f);
    }

    // The block prompt of the instance's own window: the address typed into its line
    // and OK, or Cancel.
    void blockThroughTheInstanceWindow_data()
    {
        QTest::addColumn<QString>("address"); // empty: Cancel
        QTest::newRow("two blocks typed, OK") << "C3:D4,A1:B1";
        QTest::newRow("Cancel") << "";
    }

    void blockThroughTheInstanceWindow()
    {
        QFETCH(QString, address);
        InstallSheetWindow();
        const QString path = put(QStringLiteral("block.xlsx"));
        const QJsonObject original = convtest::Dump(path);
        auto f = window(5, 0, 1);
        f->ListView1->Add(path);

        QString prompt;
        bool shown = false;
        QTimer answer;
        answer.setInterval(10);
        connect(&answer, &QTimer::timeout, this, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* w = qobject_cast<WorkbookWindow*>(top);
                if (!w || !w->isPrompting())
                    continue;
                answer.stop();
                shown = w->isVisible();
                for (QLabel* label : w->findChildren<QLabel*>()) {
                    if (label->text().startsWith(QLatin1String("Highlight")))
                        prompt = label->text();
                }
                QLineEdit* line = nullptr;
                for (QLineEdit* edit : w->findChildren<QLineEdit*>()) {
                    if (edit->isVisible())
                        line = edit;
                }
                if (line && !address.isEmpty())
                    line->setText(address);
                for (QPushButton* b : w->findChildren<QPushButton*>()) {
                    if (b->text()
                        == (address.isEmpty() ? QLatin1String("Cancel") : QLatin1String("OK")))
                        QTimer::singleShot(0, b, &QPushButton::click);
                }
            }
        });
        answer.start();
        f->PushButton2->click();
        RangePromptScript::install();

        QVERIFY(shown); // the instance was made visible for the prompt
        QCOMPARE(prompt, QStringLiteral("Highlight a block of cells with mouse"));
        QCOMPARE(reports(), QStringList {});
        QMap<QString, QString> changes;
        if (address.isEmpty()) {
            QCOMPARE(notices(), QStringList { kNoRange });
            QCOMPARE(texts(cellRequests()), QStringList {});
        } else {
            QCOMPARE(notices(), QStringList { kDone });
            const QStringList sent { "Status", "Category", "Address", "Name", "Date" };
            QCOMPARE(texts(cellRequests()), sent);
            const QStringList cells { "Grid!C3", "Grid!D3", "Grid!D4", "Grid!A1", "Grid!B1" };
            for (int i = 0; i < sent.size(); ++i)
                changes.insert(cells[i], m_fake->expectedTranslation(sent[i]));
        }
        const QString diff
            = convtest::CompareWorkbooks(original, convtest::Dump(m_out + "/block.xlsx"), changes);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
        // The instance quit with its file: its window went with it.
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<WorkbookWindow*>(top) || !top->isVisible());
    }

    // The run holds the window's repaints to one a frame; whatever it held back is
    // painted in the end, and the window paints normally afterwards.
    void windowPaintsDuringAndAfterRun()
    {
        const QString path = put(QStringLiteral("long.xlsx"));
        auto f = window(3);
        f->ListView1->Add(path);
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        struct PaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                paints += e->type() == QEvent::Paint;
                return false;
            }
        } counter;
        f->ProgressBar1->installEventFilter(&counter);
        QElapsedTimer clock;
        clock.start();
        f->PushButton2->click();
        const qint64 ms = clock.elapsed();
        QCOMPARE(notices(), QStringList { kDone });
        const int duringRun = counter.paints;
        QVERIFY(duringRun > 0);
        // At most one paint a frame (16 ms), not one a change.
        QVERIFY2(duringRun <= ms / 16 + 3,
            qPrintable(QStringLiteral("%1 paints in %2 ms").arg(duringRun).arg(ms)));

        // The final state ("Progress Bar", 0) is painted, and later changes too.
        QTRY_VERIFY(counter.paints > duringRun);
        const int afterRun = counter.paints;
        f->SetProgressText(QStringLiteral("after"));
        QTRY_VERIFY(counter.paints > afterRun);
    }

    void existingOutputFile_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("replaced on Yes") << int(MsgAnswer::Yes);
        QTest::newRow("kept on No, reported at 190") << int(MsgAnswer::No);
    }

    void existingOutputFile()
    {
        QFETCH(int, answer);
        const QString path = put(QStringLiteral("thai.xlsx"));
        const QString existing = m_out + QStringLiteral("/thai.xlsx");
        QFile e(existing);
        QVERIFY(e.open(QIODevice::WriteOnly));
        e.write("an older file");
        e.close();
        m_dialogs->answerMessage(MsgAnswer(answer));
        auto f = window(4, 1, 1);
        f->ListView1->Add(path);
        f->PushButton2->click();

        QCOMPARE(m_dialogs->shown.first().text,
            QStringLiteral("A file named 'thai.xlsx' already exists in this location. Do you want "
                           "to replace it?"));
        QCOMPARE(m_dialogs->shown.first().buttons, MsgButtons::YesNo);
        if (MsgAnswer(answer) == MsgAnswer::Yes) {
            QCOMPARE(reports(), QStringList {});
            QVERIFY(!convtest::Dump(existing).isEmpty());
            QCOMPARE(notices().last(), kDone);
        } else {
            QCOMPARE(reports(), QStringList { "Form1.PushButton2_Click 190" });
            QCOMPARE(ReadAll(existing), QByteArray("an older file"));
            // The translation was not kept: the run says so instead of "Done.".
            QVERIFY2(notices().last().startsWith(
                         "This file was not finished and was left as it was:\n\nthai.xlsx: "),
                qPrintable(notices().last()));
        }
        QCOMPARE(FilesIn(m_out), QStringList { "thai.xlsx" });
    }
};

QTEST_MAIN(TestConversionRun)
#include "tst_ConversionRun.moc"
