// The pieces of the conversion on their own: ExcelConvert (opening, the spreadsheet
// program check from a process list laid out like /proc, the range prompt, file
// names) and clsWorkbook with a host of its own (no window), against the fake
// translation service as its own process.
#include "ConversionSupport.h"
#include "FakeService.h"
#include "ScriptedDialogs.h"

#include "platform/Failure.h"
#include "spreadsheet/ConversionHost.h"
#include "spreadsheet/ExcelConvert.h"
#include "spreadsheet/clsWorkbook.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/clsGoogleTranslator.h"

#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <pwd.h>
#include <unistd.h>

using namespace tavrello;
using convtest::RangePromptScript;
using test::FakeService;
using test::ScriptedDialogs;

namespace {

// What the batch program would be: a host without a window.
struct RecordingHost : ConversionHost {
    // Value handed back by DirectionIndex at the start of each operation: with 1 the requests go
    // from th to en, with 0 from en, and with -1 the conversion reports once and sends nothing.
    int direction = 0;
    // Number of ProcessEvents calls; sparseSheetWalk expects four, one for each stored cell of its
    // sheet.
    int events = 0;
    // Every value given to SetProgressBar1, in call order, so a test can check both the last value
    // and the whole list.
    QList<int> progress;
    // Status lines in the order shown, each of the form "Hello -> สวัสดี", source text then
    // translation.
    QStringList texts;

    int DirectionIndex() const override { return direction; }
    void SetProgressBar1(int mVal) override { progress << mVal; }
    void SetProgressText(const QString& text) override { texts << text; }
    // Counts the call and still runs pending Qt events, so work queued on the event loop goes on
    // while the walk runs.
    void ProcessEvents() override
    {
        ++events;
        QCoreApplication::processEvents();
    }
};

// One row of the fake process list handed to convtest::AddProcess; brace lists in the data rows
// fill comm, argv0, exe, ours, state and argument in this order.
struct Process {
    QString comm;
    QString argv0;
    QString exe;
    // True gives the process this user's uid; false gives uid + 1, which stands for another user.
    bool ours = true;
    // Process state letter; 'Z' marks an ended (zombie) process.
    char state = 'S';
    // Extra command-line argument; the converter's row puts its own -env:UserInstallation profile
    // here instead.
    QString argument = QStringLiteral("--some-argument");
};

// Login name of the current user from the password database, or empty when getpwuid finds no
// entry; lock files are matched against it.
QString UserName()
{
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// A lock file as LibreOffice writes it: author, user, host, time, profile.
QByteArray LibreOfficeLock(const QString& user, const QString& host)
{
    // Fields are comma separated, with user and host second and third and the profile last; the
    // rows vary user, host and profile to decide whether a lock counts.
    return "Jane Doe," + user.toUtf8() + ',' + host.toUtf8()
        + ",13.12.2026 09:12,file:///home/jane/.config/libreoffice/4;";
}

} // namespace

// Lets the QTest data column "processes" hold a QList<Process>.
Q_DECLARE_METATYPE(QList<Process>)

class TestWorkbookTranslator : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> m_fake;
    // Made once for the whole run; holds the source workbooks written by MakeFixtures and is never
    // changed, since tests work on copies.
    QTemporaryDir m_fixtures;
    // Replaced in init, so each test starts in an empty folder of its own.
    std::unique_ptr<QTemporaryDir> m_work;
    // Rebuilt per test: it records every message box shown and gives the scripted answers.
    std::unique_ptr<ScriptedDialogs> m_dialogs;

    // Copies a fixture into this test's folder with owner read and write only, so the conversion
    // can save over it; the path is returned even if the copy failed.
    QString copy(const QString& name)
    {
        const QString to = m_work->filePath(name);
        QFile::copy(m_fixtures.filePath(name), to);
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
        return to;
    }

    // The "q" parameter of each request the fake service recorded, one entry per request, in the
    // order received.
    QStringList sentTexts()
    {
        QStringList out;
        for (const auto& r : m_fake->requests())
            out << r.param(QStringLiteral("q"));
        return out;
    }

private slots:
    // The fake service, the fixtures and the range prompt script are shared by every test; init
    // resets the fake and the script between tests.
    void initTestCase()
    {
        m_fake = std::make_unique<FakeService>();
        m_fake->useAsEndpoint();
        QVERIFY(convtest::MakeFixtures(m_fixtures.path()));
        RangePromptScript::install();
    }

    // CurrentApiKey is set back to "test-key" here because refusalEndsTheWalk replaces it with the
    // key under test.
    void init()
    {
        m_work = std::make_unique<QTemporaryDir>();
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_fake->reset();
        RangePromptScript::reset();
        CurrentApiKey = QStringLiteral("test-key");
    }

    void cleanup()
    {
        m_dialogs.reset();
        // Clears the process list root set by the IsExcelRunning tests, so the next test starts
        // without it.
        SetProcessListRoot(QString());
    }

    // --- ExcelConvert ------------------------------------------------------------------

    // A spreadsheet program counts only while a listed workbook has its lock file: the
    // processes here run beside a LibreOffice lock of this user on this machine.
    void isExcelRunning_data()
    {
        QTest::addColumn<QList<Process>>("processes");
        QTest::addColumn<bool>("running");

        const QString lo = QStringLiteral("/usr/lib/libreoffice/program/soffice.bin");
        // The lock file is still written for this row, so a lock with no matching program must not
        // count.
        QTest::newRow("nothing (a lock left by a crash)") << QList<Process> {} << false;
        QTest::newRow("other programs") << QList<Process> { { "bash", "-bash", "/usr/bin/bash" },
            { "gedit", "gedit", "/usr/bin/gedit" } }
                                        << false;
        QTest::newRow("LibreOffice") << QList<Process> { { "soffice.bin", lo, lo } } << true;
        QTest::newRow("LibreOffice of another user")
            << QList<Process> { { "soffice.bin", lo, lo, false } } << false;
        // An ended process keeps its name but has empty argv0 and exe.
        QTest::newRow("LibreOffice that has ended (zombie)")
            << QList<Process> { { "soffice.bin", "", "", true, 'Z' } } << false;
        // Same program as the LibreOffice row; only a profile under tavrello-convert tells it
        // apart, and that is enough for it not to count.
        QTest::newRow("Tavrello's own converter") << QList<Process> { { "soffice.bin", lo, lo, true,
            'S', "-env:UserInstallation=file:///tmp/tavrello-convert-Ab12Cd/profile" } }
                                                  << false;
        // The launcher counts even with an empty exe.
        QTest::newRow("LibreOffice launcher")
            << QList<Process> { { "oosplash", "/usr/lib/libreoffice/program/oosplash", "" } }
            << true;
        // comm in /proc holds at most 15 characters, so "gnumeric-1.12.5" is the cut-down name of
        // gnumeric-1.12.55.
        QTest::newRow("Gnumeric, versioned name")
            << QList<Process> { { "gnumeric-1.12.5", "gnumeric", "/usr/bin/gnumeric-1.12.55" } }
            << true;
        QTest::newRow("ONLYOFFICE")
            << QList<Process> { { "DesktopEditors", "/opt/onlyoffice/desktopeditors/DesktopEditors",
                   "/opt/onlyoffice/desktopeditors/DesktopEditors" } }
            << true;
        // "et" counts only with the WPS path in argv0 and exe; the next row has the same comm
        // elsewhere and does not count.
        QTest::newRow("WPS Spreadsheets") << QList<Process> {
            { "et", "/opt/kingsoft/wps-office/office6/et", "/opt/kingsoft/wps-office/office6/et" }
        } << true;
        QTest::newRow("another program called et")
            << QList<Process> { { "et", "et", "/usr/bin/et" } } << false;
        // A name that merely starts with "soffice" must not match.
        QTest::newRow("a name that only begins like one")
            << QList<Process> { { "sofficeplugin", "sofficeplugin", "/usr/bin/sofficeplugin" } }
            << false;
    }

    void isExcelRunning()
    {
        QFETCH(QList<Process>, processes);
        QFETCH(bool, running);
        QTemporaryDir proc;
        // Entries that are no process are passed over.
        QDir(proc.path()).mkpath(QStringLiteral("self"));
        QDir(proc.path()).mkpath(QStringLiteral("sys"));
        // Process ids count up from 100, one per row.
        int pid = 100;
        for (const Process& p : processes)
            convtest::AddProcess(proc.path(), pid++, p.comm, p.argv0, p.exe,
                p.ours ? (long long)::getuid() : (long long)::getuid() + 1, p.state, p.argument);
        SetProcessListRoot(proc.path());
        const QString book = m_work->filePath(QStringLiteral("Report.xls"));
        convtest::WriteFile(book, "x");
        // A LibreOffice lock of this user and machine sits beside the workbook in every row, so
        // only the process list decides the result.
        convtest::WriteFile(m_work->filePath(QStringLiteral(".~lock.Report.xls#")),
            LibreOfficeLock(UserName(), QSysInfo::machineHostName()));
        QCOMPARE(IsExcelRunning({ book }), running);
        // IsExcelRunning decides silently; any box shown would be StopForRunningExcel's.
        QCOMPARE(m_dialogs->shown.size(), 0);
    }

    // Which lock files count, with LibreOffice running for this user.
    void isExcelRunningByLockFile_data()
    {
        QTest::addColumn<QString>("lockName");
        QTest::addColumn<QByteArray>("lockContent");
        QTest::addColumn<bool>("running");

        const QString host = QSysInfo::machineHostName();
        const QString lo = QStringLiteral(".~lock.Budget 2024.xlsx#");
        // An empty lockName means no lock file is written at all.
        QTest::newRow("no lock file") << QString() << QByteArray() << false;
        QTest::newRow("LibreOffice, this user and machine")
            << lo << LibreOfficeLock(UserName(), host) << true;
        // The author holds a backslash-escaped comma, which must not shift user and host into the
        // wrong fields.
        QTest::newRow("LibreOffice, escaped comma in the author")
            << lo
            << QByteArray("Doe\\, Jane,") + UserName().toUtf8() + ',' + host.toUtf8()
                + ",13.12.2026 09:12,file:///home/jane/.config/libreoffice/4;"
            << true;
        QTest::newRow("LibreOffice, another machine (a shared folder)")
            << lo << LibreOfficeLock(UserName(), QStringLiteral("elsewhere-") + host) << false;
        QTest::newRow("LibreOffice, another user")
            << lo << LibreOfficeLock(UserName() + QStringLiteral("-other"), host) << false;
        // An empty author plus a profile under tavrello-convert marks the program's own converter,
        // which does not count.
        QTest::newRow("LibreOffice, Tavrello's converter")
            << lo
            << QByteArray(",") + UserName().toUtf8() + ',' + host.toUtf8()
                + ",13.12.2026 09:12,file:///tmp/tavrello-convert-x1Y2z3/profile;"
            << false;
        // An owner file named "~$" plus the full workbook name counts whatever its content.
        QTest::newRow("owner file of other programs")
            << QStringLiteral("~$Budget 2024.xlsx") << QByteArray("\x05Alice") << true;
        QTest::newRow("lock of another workbook") << QStringLiteral(".~lock.Budget 2025.xlsx#")
                                                  << LibreOfficeLock(UserName(), host) << false;
        // The owner file's name must match the whole workbook name; "Budget.xlsx" is not "Budget
        // 2024.xlsx".
        QTest::newRow("owner file of another workbook")
            << QStringLiteral("~$Budget.xlsx") << QByteArray("x") << false;
    }

    void isExcelRunningByLockFile()
    {
        QFETCH(QString, lockName);
        QFETCH(QByteArray, lockContent);
        QFETCH(bool, running);
        QTemporaryDir proc;
        const QString lo = QStringLiteral("/usr/lib/libreoffice/program/soffice.bin");
        // One LibreOffice process of this user is present in every row.
        convtest::AddProcess(
            proc.path(), 7, QStringLiteral("soffice.bin"), lo, lo, (long long)::getuid());
        SetProcessListRoot(proc.path());
        const QString book = m_work->filePath(QStringLiteral("Budget 2024.xlsx"));
        convtest::WriteFile(book, "x");
        if (!lockName.isEmpty())
            convtest::WriteFile(m_work->filePath(lockName), lockContent);
        // Other.xlsx is listed first but never written, so the check must go on to the next
        // workbook in the list.
        QCOMPARE(IsExcelRunning({ m_work->filePath(QStringLiteral("Other.xlsx")), book }), running);
    }

    void isExcelRunningWithoutProcessList()
    {
        // Without a readable process list the answer is false even though an owner file for the
        // workbook exists.
        SetProcessListRoot(m_work->filePath(QStringLiteral("no-such-folder")));
        const QString book = m_work->filePath(QStringLiteral("Report.xlsx"));
        convtest::WriteFile(m_work->filePath(QStringLiteral("~$Report.xlsx")), "x");
        QVERIFY(!IsExcelRunning({ book }));
    }

    void stopForRunningExcel_data()
    {
        QTest::addColumn<bool>("running");
        // 0 means no answer is scripted; it is used only in the row where no box should appear.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("stop");
        QTest::newRow("none running: nothing asked") << false << 0 << false;
        QTest::newRow("running, Yes: go on") << true << int(MsgAnswer::Yes) << false;
        QTest::newRow("running, No: stop") << true << int(MsgAnswer::No) << true;
    }

    void stopForRunningExcel()
    {
        QFETCH(bool, running);
        QFETCH(int, answer);
        QFETCH(bool, stop);
        QTemporaryDir proc;
        // LibreOffice runs either way; only an open listed workbook makes it ask.
        convtest::AddProcess(proc.path(), 7, QStringLiteral("soffice.bin"),
            QStringLiteral("soffice"), QString(), (long long)::getuid());
        SetProcessListRoot(proc.path());
        const QString book = m_work->filePath(QStringLiteral("Report.xlsx"));
        if (running)
            convtest::WriteFile(m_work->filePath(QStringLiteral(".~lock.Report.xlsx#")),
                LibreOfficeLock(UserName(), QSysInfo::machineHostName()));
        // A Yes or No is queued only when the row gives one.
        if (answer)
            m_dialogs->answerMessage(MsgAnswer(answer));
        QCOMPARE(StopForRunningExcel({ book }), stop);
        if (!running) {
            QCOMPARE(m_dialogs->shown.size(), 0);
            return;
        }
        QCOMPARE(m_dialogs->shown.size(), 1);
        const auto& box = m_dialogs->shown.first();
        // The text is compared exactly, including the \r\n line breaks.
        QCOMPARE(box.text,
            QStringLiteral("Excel may be open. It is recommended that you close Excel "
                           "first.\r\n\r\nWould you like to proceed anyway?"));
        QCOMPARE(box.buttons, MsgButtons::YesNo);
        QCOMPARE(box.icon, MsgIcon::None);
        QCOMPARE(box.title, QString());
    }

    void opensAsEditable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("editable");
        // Only a lowercase ".xlt" at the very end counts: capitals, mixed case and longer
        // extensions do not.
        QTest::newRow("xlt") << "/data/Book.xlt" << true;
        QTest::newRow("capitals") << "/data/Book.XLT" << false;
        QTest::newRow("mixed case") << "/data/Book.Xlt" << false;
        QTest::newRow("four-letter template") << "/data/Book.xltx" << false;
        QTest::newRow("macro template") << "/data/Book.xltm" << false;
        QTest::newRow("workbook") << "/data/Book.xlsx" << false;
        // The bare three letters count, while "lt" is too short.
        QTest::newRow("the three letters alone") << "xlt" << true;
        QTest::newRow("shorter") << "lt" << false;
    }

    void opensAsEditable()
    {
        QFETCH(QString, path);
        QFETCH(bool, editable);
        QCOMPARE(OpensAsEditable(path), editable);
    }

    void openWorkbookInExcel()
    {
        // A template is opened itself: saving writes over the template.
        const QString path = copy(QStringLiteral("template.xltx"));
        SpreadsheetApp app = OpenWorkbookInExcel(path);
        QCOMPARE(app.Workbooks().Count(), 1);
        // Workbooks() is indexed from 1, so indexing by Count() gives the last workbook opened.
        const WorkbookHandle book = app.Workbooks()(app.Workbooks().Count());
        QCOMPARE(book.FullName(), path);
        // A workbook opened this way stays hidden.
        QVERIFY(!app.Visible());
        // Ends this instance before the broken file is tried.
        app.Quit();

        // A file the component cannot open fails with a description naming it.
        const QString broken = m_work->filePath(QStringLiteral("broken.xlsx"));
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The content begins like a zip archive but is not one, so opening must fail.
        f.write("PK no zip");
        f.close();
        try {
            OpenWorkbookInExcel(broken);
            QFAIL("a broken file was opened");
        } catch (const Failure& e) {
            // description() is bytes, read here as UTF-8; it is also shown as the message if the
            // check fails.
            QVERIFY2(QString::fromUtf8(e.description()).contains(QLatin1String("broken.xlsx")),
                e.description());
        }
    }

    void pickRange()
    {
        SpreadsheetApp app = OpenWorkbookInExcel(copy(QStringLiteral("block.xlsx")));
        // Several blocks come back whole, in the order marked.
        RangePromptScript::answers.push_back(QStringLiteral("C3:D4,A1:B1"));
        const std::optional<RangeHandle> range = PickRange(app);
        QVERIFY(range.has_value());
        QCOMPARE(range->Areas().Count(), 2);
        QCOMPARE(range->Address(), QStringLiteral("C3:D4,A1:B1"));
        QCOMPARE(
            RangePromptScript::prompts, QStringList { "Highlight a block of cells with mouse" });
        // Prompting makes the instance visible.
        QVERIFY(app.Visible());

        // Cancel: no range, no message.
        RangePromptScript::answers.push_back(std::nullopt);
        QVERIFY(!PickRange(app).has_value());
        // A failing prompt (an address naming a missing sheet) and a null instance:
        // no range, nothing reported.
        RangePromptScript::answers.push_back(QStringLiteral("Nowhere!A1"));
        QVERIFY(!PickRange(app).has_value());
        // A null instance also yields no range and shows nothing.
        QVERIFY(!PickRange(SpreadsheetApp(nullptr)).has_value());
        QCOMPARE(m_dialogs->shown.size(), 0);
        app.Quit();
    }

    void fileNameOfPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("full path") << "/home/user/Book 1.xlsx"
                                   << "Book 1.xlsx";
        QTest::newRow("no folder") << "Book.xlsx"
                                   << "Book.xlsx";
        // A path ending in a slash has an empty name.
        QTest::newRow("folder only") << "/home/user/"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void fileNameOfPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(FileNameOfPath(path), name);
    }

    // --- clsWorkbook -------------------------------------------------------------------

    // Only stored cells are visited, events run for each one, and a used range down to
    // the sheet's last row costs no more than its four stored cells.
    void sparseSheetWalk()
    {
        // The fixture's first sheet has four stored cells: "Hello" in A1, "Total" in the last row
        // of column A, and two that are not sent, among them the number 5 in C5.
        SpreadsheetApp app = OpenWorkbookInExcel(copy(QStringLiteral("sparse.xlsx")));
        const WorkbookHandle book = app.Workbooks()(1);
        RecordingHost host;
        clsWorkbook translator(host);
        QElapsedTimer clock;
        clock.start();
        translator.convertWorkbook(book);
        // Twenty seconds is a generous ceiling; visiting every position down to row 1048576 would
        // go past it.
        QVERIFY2(clock.elapsed() < 20000, "the walk went through empty positions");
        QCOMPARE(host.events, 4);
        // Only the text cells are sent; the number is left out.
        QCOMPARE(sentTexts(), (QStringList { "Hello", "Total" }));
        QCOMPARE(host.texts,
            (QStringList {
                QString::fromUtf8("Hello -> สวัสดี"), QString::fromUtf8("Total -> รวม") }));
        // The progress of each request went to the bar, ending at 100.
        QVERIFY(!host.progress.isEmpty());
        QCOMPARE(host.progress.last(), 100);
        QCOMPARE(m_dialogs->shown.size(), 0);
        // Row 1048576 is the last row of an xlsx sheet; its cell now holds the translation.
        QCOMPARE(book.Worksheets().front().Cells(1048576, 1).Text(), QString::fromUtf8("รวม"));
        // The number is written back unchanged.
        QCOMPARE(book.Worksheets().front().Cells(5, 3).Value(), QStringLiteral("5"));
    }

    // A refusal that further requests would meet as well (a key no longer valid, the
    // quota spent, a service still busy after the retries) is reported once, in the
    // service's own words and without the key, and ends the walk: the rest of the
    // workbook is not sent, and the caller learns why so that it does not save.
    void refusalEndsTheWalk_data()
    {
        QTest::addColumn<QString>("key");
        // status 0 means no canned answer; fault names a rule for the fake, e.g. "503".
        QTest::addColumn<int>("status"); // a canned answer; 0: a fault of the fake
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("says");
        // Keys beginning with "bad" make the fake answer 400 with this message.
        QTest::newRow("key no longer valid") << "bad-key-77" << 0 << QString() << 1
                                             << "API key not valid. Please pass a valid API key.";
        QTest::newRow("quota") << "test-key" << 403 << QString() << 1 << "Quota exceeded.";
        // Every request gets 503; four requests means the first try plus its retries, all carrying
        // "Hello".
        QTest::newRow("busy after the retries")
            << "test-key" << 0 << "503" << 4 << "The service is currently unavailable.";
    }
    void refusalEndsTheWalk()
    {
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QString, fault);
        QFETCH(int, requests);
        QFETCH(QString, says);
        SpreadsheetApp app = OpenWorkbookInExcel(copy(QStringLiteral("sparse.xlsx")));
        const WorkbookHandle book = app.Workbooks()(1);
        CurrentApiKey = key;
        // The canned body carries code 403 and the quota message that the row's says column
        // expects.
        if (status != 0)
            m_fake->answerWith(status,
                R"({"error": {"code": 403, "message": "Quota exceeded.", "errors": [{"message": )"
                R"("Quota exceeded.", "domain": "usageLimits", "reason": "dailyLimitExceeded"}]}})");
        if (!fault.isEmpty())
            m_fake->addFault(fault);
        // A 1 ms base delay keeps the retries quick; it is set back to 1000 once the walk returns.
        clsGoogleTranslator::SetRetryBaseDelay(1);
        RecordingHost host;
        clsWorkbook translator(host);
        translator.convertWorkbook(book);
        clsGoogleTranslator::SetRetryBaseDelay(1000);

        QCOMPARE(m_dialogs->shown.size(), 1);
        const QString box = m_dialogs->shown[0].text;
        QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Application Error"));
        QVERIFY2(box.contains(says), qPrintable(box));
        // The report names convertWorkbook and the place of the call that failed.
        QVERIFY(box.contains(QLatin1String("convertWorkbook at line 122")));
        // The key must not appear in the message text.
        QVERIFY(!box.contains(key));
        QVERIFY2(
            translator.ServiceStopped().contains(says), qPrintable(translator.ServiceStopped()));
        // QStringList(n, "Hello") is n copies, so every request carried the first cell and no
        // other cell was sent.
        QCOMPARE(sentTexts(), QStringList(requests, QStringLiteral("Hello")));
        // No status line was shown, so the walk ended before finishing even the first cell.
        QCOMPARE(host.texts, QStringList {}); // the walk ended at the first cell
        QCOMPARE(book.Worksheets().front().Cells(1, 1).Text(), QStringLiteral("Hello"));
    }

    // The direction is read at the start of each operation.
    void directionReadPerOperation()
    {
        SpreadsheetApp app = OpenWorkbookInExcel(copy(QStringLiteral("thai.xlsx")));
        const WorkbookHandle book = app.Workbooks()(1);
        RecordingHost host;
        clsWorkbook translator(host);
        // The active sheet goes from Thai to English: two requests, both with source th and target
        // en. A1 then holds "Thank you", which the range run sends back from en.
        host.direction = 1;
        translator.convertActiveSheet(book);
        host.direction = 0;
        translator.convertRange(book, book.ActiveSheet().Range(QStringLiteral("A1")));
        const auto requests = m_fake->requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].param(QStringLiteral("source")), QStringLiteral("th"));
        QCOMPARE(requests[1].param(QStringLiteral("target")), QStringLiteral("en"));
        QCOMPARE(requests[2].param(QStringLiteral("source")), QStringLiteral("en"));
        QCOMPARE(requests[2].param(QStringLiteral("q")), QStringLiteral("Thank you"));
    }

    // No direction chosen: one report, nothing sent.
    void noDirection()
    {
        SpreadsheetApp app = OpenWorkbookInExcel(copy(QStringLiteral("thai.xlsx")));
        RecordingHost host;
        // -1 means no direction is chosen.
        host.direction = -1;
        clsWorkbook translator(host);
        translator.convertWorkbook(app.Workbooks()(1));
        QCOMPARE(m_dialogs->shown.size(), 1);
        QVERIFY(m_dialogs->shown[0].text.contains(
            QLatin1String("\r\nin Lunaspar.clsWorkbook.convertWorkbook at line 100\r\r")));
        QCOMPARE(m_fake->requests().size(), 0);
    }

    // A translation longer than a cell holds is not written: the cell keeps its text,
    // the failure is reported at 122, and the status line shows the text unchanged.
    void translationTooLongForACell()
    {
        SpreadsheetApp app = OpenWorkbookInExcel(copy(QStringLiteral("sparse.xlsx")));
        const WorkbookHandle book = app.Workbooks()(1);
        // Only the first request gets a 40000-byte translation, longer than the 32767 characters
        // an xlsx cell holds; the second request is answered normally.
        m_fake->addFault(QStringLiteral("large:40000"), QString(), 1);
        RecordingHost host;
        clsWorkbook translator(host);
        translator.convertWorkbook(book);
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Application Error"));
        QVERIFY(m_dialogs->shown[0].text.contains(
            QLatin1String("in Lunaspar.clsWorkbook.convertWorkbook at line 122\r\r")));
        QCOMPARE(book.Worksheets().front().Cells(1, 1).Text(), QStringLiteral("Hello"));
        // The first status line shows the text unchanged; "Total" still translates because the
        // rule applied once only.
        QCOMPARE(host.texts, (QStringList { "Hello -> Hello", QString::fromUtf8("Total -> รวม") }));
    }

    void eventHandlers_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<int>("bar");
        // 99.99 becomes 99: the bar takes the whole part and does not round.
        QTest::newRow("cut toward zero") << 99.99 << 99;
        QTest::newRow("whole") << 100.0 << 100;
        QTest::newRow("negative fraction") << -0.5 << 0;
        // NaN, like a negative fraction, gives 0 on the bar.
        QTest::newRow("not a number") << std::nan("") << 0;
    }

    void eventHandlers()
    {
        QFETCH(double, percent);
        QFETCH(int, bar);
        RecordingHost host;
        clsWorkbook translator(host);
        // Only the percent decides the bar value; 5 and 10 are passed as well.
        translator.cGoogleAPI_RequestProgress(5, 10, percent);
        QCOMPARE(host.progress, QList<int> { bar });

        // Each call shows its own warning box; this test expects one.
        translator.cGoogleAPI_RequestError(12029, QStringLiteral("Connection refused"));
        QCOMPARE(m_dialogs->shown.size(), 1);
        const auto& box = m_dialogs->shown.first();
        QCOMPARE(
            box.text, QStringLiteral("Error Number: 12029\r\nDescription: Connection refused"));
        QCOMPARE(box.icon, MsgIcon::Warning);
        QCOMPARE(box.title, QString()); // the application title
        QCOMPARE(box.buttons, MsgButtons::Ok);
    }
};

// QTEST_MAIN creates the application and runs each private slot, with init before and cleanup
// after each test.
QTEST_MAIN(TestWorkbookTranslator)
#include "tst_WorkbookTranslator.moc"
