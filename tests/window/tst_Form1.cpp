// The main window, offscreen, with scripted dialogs: start-up with an empty and a
// filled settings store, the option controls, the file list's commands and drags,
// adding files and folders, the samples, the pointer rules, the end of the program.
// Nothing leaves loopback: the online check pings 127.0.0.1 (or runs a command that
// prints no reply), shell opens are recorded, the home page draw is fixed.
#include "filelist/SampleFiles.h"
#include "platform/dialogs/ErrorReport.h"
#include "platform/dialogs/widgets/QtDialogs.h"
#include "platform/files/FileSystem.h"
#include "platform/settings/SettingsStore.h"
#include "platform/shell/Shell.h"
#include "translation/ModTranslatorSettings.h"
#include "window/EndProgram.h"
#include "window/FileListView.h"
#include "window/Form1.h"
#include "window/IsInstalled.h"
#include "window/OnlineCheck.h"

#include "ScriptedDialogs.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace tavrello;
using test::ScriptedDialogs;
using test::ShownBox;

namespace {

const QString kFormLoad = QStringLiteral("in Lunaspar2021/08/31.Form1.Form_Load ");

void touch(const QString& path, mode_t mode = 0644)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    ::chmod(QFile::encodeName(path).constData(), mode);
}

QStringList entries(const FileListView* list)
{
    QStringList out;
    for (int i = 1; i <= list->Count(); ++i)
        out << list->TextAt(i);
    return out;
}

QString stored(const char* key) { return settings::GetSetting(key, QStringLiteral("<absent>")); }

void sendMove(QWidget* w, QPoint pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    QMouseEvent move(
        QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

} // namespace

class TestForm1 : public QObject {
    Q_OBJECT

    QTemporaryDir m_program; // the program's folder: Samples, pointers, maybe the skin
    QTemporaryDir m_tmp;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    QStringList m_opened;
    QList<int> m_ended;
    QString m_source;

    std::unique_ptr<Form1> load()
    {
        auto form = std::make_unique<Form1>();
        form->Form_Load();
        return form;
    }

    QPoint rowCentre(Form1& f, int row)
    {
        return f.ListView1->visualItemRect(f.ListView1->topLevelItem(row)).center();
    }

private slots:
    void initTestCase()
    {
        m_source = qEnvironmentVariable("TAVRELLO_SOURCE_DIR") + QStringLiteral("/resources");
        QVERIFY(QDir().mkpath(m_program.path() + QStringLiteral("/Samples")));
        for (const char* name : { "Invoice (English).xlsx", "Price List (Thai).xlsx" })
            QVERIFY(QFile::copy(m_source + QStringLiteral("/Samples/") + QLatin1String(name),
                m_program.path() + QStringLiteral("/Samples/") + QLatin1String(name)));
        for (const char* name : { "HAND-M.CUR", "drag.ico" })
            QVERIFY(QFile::copy(m_source + QLatin1Char('/') + QLatin1String(name),
                m_program.path() + QLatin1Char('/') + QLatin1String(name)));
        qputenv("TAVRELLO_PROGRAM_DIR", QFile::encodeName(m_program.path()));
        QCOMPARE(OnlineHost(), QStringLiteral("127.0.0.1"));
    }

    void init()
    {
        for (const auto& k : settings::kKeys)
            settings::DeleteSetting(k.key);
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_opened.clear();
        m_ended.clear();
        shell::SetOpener([this](const QString& target) { m_opened << target; });
        SetEndProgramHook([this](int code) { m_ended << code; });
        Form1::SetHomePageDraw([] { return 1; });
        Form1::SetCursorScreenY([] { return 330; });
        SetOnlineCheckCommandLine(QString());
        SetSpreadsheetInstanceFactory({});
    }

    void cleanup()
    {
        m_dialogs.reset();
        QFile::remove(m_program.path() + QStringLiteral("/x/o.cjs"));
    }

    // --- Start-up ---------------------------------------------------------------

    void firstStartWithAnEmptyStore()
    {
        auto f = load();
        QCOMPARE(m_dialogs->messageTexts(), QStringList {}); // online, nothing failed
        QVERIFY(f->Option4->isChecked());
        QVERIFY(!f->Option3->isChecked() && !f->Option5->isChecked());
        QVERIFY(f->Option1->isChecked() && !f->Option2->isChecked());
        QVERIFY(f->Frame3->isEnabled());
        QCOMPARE(f->Text1->text(), Form1::DefaultOutputFolder());
        QVERIFY(f->Text1->text().endsWith(QLatin1Char('/')));
        QCOMPARE(f->Combo1->count(), 2);
        QCOMPARE(f->Combo1->itemText(0), QStringLiteral("Convert English To Thai"));
        QCOMPARE(f->Combo1->itemText(1), QStringLiteral("Convert Thai To English"));
        QCOMPARE(f->Combo1->currentIndex(), 0);
        QCOMPARE(f->DirectionIndex(), 0);

        // Written back by the handlers that restoring set off, and nothing else.
        QCOMPARE(stored(settings::Option3), QStringLiteral("False"));
        QCOMPARE(stored(settings::Option4), QStringLiteral("True"));
        QCOMPARE(stored(settings::Option5), QStringLiteral("False"));
        QCOMPARE(stored(settings::Combo1), QStringLiteral("0"));
        QCOMPARE(stored(settings::OutputFolder), f->Text1->text());
        QCOMPARE(stored(settings::Option1), QStringLiteral("<absent>"));
        QCOMPARE(stored(settings::Option2), QStringLiteral("<absent>"));
        QCOMPARE(stored(settings::GoogleKey), QStringLiteral("<absent>"));
        QVERIFY(CurrentApiKey.isEmpty());

        // The samples present now are recorded.
        const QString samples = m_program.path() + QStringLiteral("/Samples/");
        QStringList recorded
            = UnscrambleText(stored(settings::Snapshot), QLatin1String(kScrambleKey))
                  .split(QLatin1Char('|'));
        recorded.sort();
        QCOMPARE(recorded,
            (QStringList { samples + QStringLiteral("Invoice (English).xlsx"),
                samples + QStringLiteral("Price List (Thai).xlsx") }));

        QCOMPARE(f->windowTitle(), QStringLiteral("Tavrello"));
        QCOMPARE(ApplicationTitle(), QStringLiteral("Tavrello"));
        QCOMPARE(f->ListView1->headerItem()->text(0), QStringLiteral("Excel File(s)"));
        QCOMPARE(f->ListView1->header()->sectionSize(0), 467); // 7000 twips
        QVERIFY(f->HasCustomPointerImage());
        QCOMPARE(f->ProgressBar1->format(), QStringLiteral("Progress Bar"));
        QCOMPARE(f->ProgressBar1->value(), 0);
        QVERIFY(m_opened.isEmpty());
        QVERIFY(m_ended.isEmpty());
        // No skin file: the plain white look.
        QVERIFY(f->styleSheet().isEmpty());
        QCOMPARE(f->palette().color(QPalette::Window), QColor(Qt::white));
    }

    void layoutAndLook()
    {
        Form1 f;
        // 15 twips a pixel; the window holds every control with the same margin.
        QCOMPARE(f.size(), QSize(536, 652));
        QCOMPARE(f.minimumSize(), f.maximumSize());
        QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(f.PushButton4->geometry(), QRect(8, 8, 520, 27));
        QCOMPARE(f.ListView1->geometry(), QRect(8, 110, 520, 162));
        QCOMPARE(f.PushButton5->geometry(), QRect(272, 278, 256, 27));
        QCOMPARE(f.Option3->geometry(), QRect(280, 20, 124, 17));
        QCOMPARE(f.Text1->parentWidget(), f.Frame3);
        QCOMPARE(f.Frame3->parentWidget(), f.Frame5);
        QCOMPARE(f.PushButton9->geometry(), QRect(400, 20, 40, 23));
        QCOMPARE(f.ProgressBar1->geometry(), QRect(8, 617, 520, 27));
        QVERIFY(f.rect().contains(f.ProgressBar1->geometry()));
        QCOMPARE(f.font().pointSize(), 9);
        QVERIFY(f.font().bold());
        const QString family = QFontInfo(f.font()).family();
        QVERIFY2(family == QLatin1String("Arial") || family == QLatin1String("Liberation Sans"),
            qPrintable(family));
        QCOMPARE(f.PushButton2->text(), QStringLiteral("Start Changing "));
        QCOMPARE(f.PushButton9->text(), QStringLiteral("..."));
        QCOMPARE(f.Frame2->title(), QStringLiteral("Apply Changes To"));
        QVERIFY(f.Frame3->title().isEmpty());
        QCOMPARE(f.ListView1->toolTip(),
            QStringLiteral("Drag and drop files here. Double-click item to remove it. Move | "
                           "line to right and out of window to reveal full names."));
        for (const char* name : { "PushButton1", "PushButton9", "Option5", "Frame3", "Combo1",
                 "Text1", "ListView1", "ProgressBar1" })
            QVERIFY2(f.findChild<QWidget*>(QLatin1String(name)), name);
        // Before start-up: "Block of specific cells" and "Save results to this folder:".
        QVERIFY(f.Option5->isChecked() && f.Option1->isChecked());
        QVERIFY(f.Text1->text().isEmpty());
    }

    void skinFileGivesTheLook()
    {
        QVERIFY(QDir().mkpath(m_program.path() + QStringLiteral("/x")));
        QVERIFY(QFile::copy(
            m_source + QStringLiteral("/x/o.cjs"), m_program.path() + QStringLiteral("/x/o.cjs")));
        auto f = load();
        QVERIFY(f->styleSheet().contains(QStringLiteral("QPushButton")));
        QCOMPARE(m_dialogs->messageTexts(), QStringList {});
    }

    void restoresStoredChoices()
    {
        settings::SaveSetting(settings::Option3, QStringLiteral("true"));
        settings::SaveSetting(settings::Option4, QStringLiteral("0"));
        settings::SaveSetting(settings::Option1, QStringLiteral("FALSE"));
        settings::SaveSetting(settings::Option2, QStringLiteral("True"));
        settings::SaveSetting(settings::Combo1, QStringLiteral("1"));
        settings::SaveSetting(settings::OutputFolder, QStringLiteral("/data/out/"));
        const QString snapshot = ScrambleText(QStringLiteral("/kept"), QLatin1String(kScrambleKey));
        settings::SaveSetting(settings::Snapshot, snapshot);
        settings::SaveSetting(settings::GoogleKey, QStringLiteral("AIza-stored-key"));

        auto f = load();
        QCOMPARE(CurrentApiKey, QStringLiteral("AIza-stored-key"));
        QCOMPARE(m_dialogs->messageTexts(), QStringList {});
        QVERIFY(f->Option3->isChecked() && !f->Option4->isChecked() && !f->Option5->isChecked());
        QVERIFY(f->Option2->isChecked() && !f->Option1->isChecked());
        QVERIFY(!f->Frame3->isEnabled());
        QVERIFY(!f->Text1->isEnabled() && !f->PushButton9->isEnabled());
        QCOMPARE(f->Combo1->currentIndex(), 1);
        QCOMPARE(f->DirectionIndex(), 1);
        QCOMPARE(f->Text1->text(), QStringLiteral("/data/out/"));
        // Restoring wrote the values back in the store's own words.
        QCOMPARE(stored(settings::Option3), QStringLiteral("True"));
        QCOMPARE(stored(settings::Option4), QStringLiteral("False"));
        QCOMPARE(stored(settings::Option1), QStringLiteral("False"));
        QCOMPARE(stored(settings::Option2), QStringLiteral("True"));
        QCOMPARE(stored(settings::Snapshot), snapshot); // recorded once, not renewed
    }

    void emptyStoredFolderStaysEmpty()
    {
        settings::SaveSetting(settings::OutputFolder, QString());
        auto f = load();
        QVERIFY(f->Text1->text().isEmpty());
        QCOMPARE(stored(settings::OutputFolder), QString());
    }

    void badStoredValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("line"); // 0: no report
        QTest::addColumn<QString>("scope"); // the scope option selected afterwards
        QTest::addColumn<QString>("save"); // the save option selected afterwards
        QTest::addColumn<int>("combo");
        QTest::newRow("Option3 not a boolean") << "Option3"
                                               << "yes" << 134 << "Option4"
                                               << "Option1" << 0;
        QTest::newRow("Option4 not a boolean") << "Option4"
                                               << "maybe" << 136 << "Option5"
                                               << "Option1" << 0;
        // Restoring Option4 would write "Option5" back before it is read: keep Option4 as
        // it was so the stored value is what step 138 meets.
        QTest::newRow("Option5 not a boolean") << "Option4=False;Option5"
                                               << "" << 138 << "Option5"
                                               << "Option1" << 0;
        QTest::newRow("Combo1 not a number") << "Combo1"
                                             << "one" << 144 << "Option4"
                                             << "Option1" << -1;
        QTest::newRow("Combo1 no such entry") << "Combo1"
                                              << "2" << 144 << "Option4"
                                              << "Option1" << -1;
        QTest::newRow("Combo1 no selection") << "Combo1"
                                             << "-1" << 0 << "Option4"
                                             << "Option1" << -1;
        QTest::newRow("Option1 not a boolean") << "Option1"
                                               << "x" << 150 << "Option4"
                                               << "Option1" << 0;
        QTest::newRow("Option2 a number") << "Option2"
                                          << "-1" << 0 << "Option4"
                                          << "Option2" << 0;
    }
    void badStoredValues()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, line);
        QFETCH(QString, scope);
        QFETCH(QString, save);
        QFETCH(int, combo);
        QStringList assignments = key.split(QLatin1Char(';'));
        const QByteArray k = assignments.takeLast().toLatin1();
        for (const QString& a : assignments) {
            const QByteArray other = a.section(QLatin1Char('='), 0, 0).toLatin1();
            settings::SaveSetting(other.constData(), a.section(QLatin1Char('='), 1));
        }
        settings::SaveSetting(k.constData(), value);
        auto f = load();
        if (line == 0) {
            QCOMPARE(m_dialogs->messageTexts(), QStringList {});
        } else {
            QCOMPARE(m_dialogs->shown.size(), 1);
            const ShownBox& box = m_dialogs->shown.first();
            QCOMPARE(box.title, QStringLiteral("Application Error"));
            QCOMPARE(box.icon, MsgIcon::Warning);
            QCOMPARE(box.buttons, MsgButtons::Ok);
            QVERIFY2(
                box.text.contains(QStringLiteral("\r\n") + kFormLoad + QStringLiteral("at line ")
                    + QString::number(line) + QStringLiteral("\r\r")),
                qPrintable(box.text));
            QVERIFY(box.text.endsWith(QStringLiteral("Please email screenshot of this message to ")
                + QLatin1String(kSupportAddress)));
        }
        QVERIFY(f->findChild<QRadioButton*>(scope)->isChecked());
        QVERIFY(f->findChild<QRadioButton*>(save)->isChecked());
        QCOMPARE(f->Combo1->currentIndex(), combo);
        QCOMPARE(f->Combo1->count(), 2); // the entries are there whatever the store holds
        QCOMPARE(f->Frame3->isEnabled(), save == QLatin1String("Option1"));
    }

    void offlineWarningAndTheWindowStillOpens()
    {
        SetOnlineCheckCommandLine(QStringLiteral("true")); // prints no reply
        auto f = load();
        QCOMPARE(m_dialogs->messageTexts(), QStringList { QLatin1String(kOfflineMessage) });
        QCOMPARE(f->Combo1->count(), 2);
        QVERIFY(m_ended.isEmpty());
    }

    void homePageOnlyOnSeven_data()
    {
        QTest::addColumn<int>("draw");
        QTest::addColumn<bool>("opened");
        QTest::newRow("1") << 1 << false;
        QTest::newRow("7") << 7 << true;
        QTest::newRow("100") << 100 << false;
    }
    void homePageOnlyOnSeven()
    {
        QFETCH(int, draw);
        QFETCH(bool, opened);
        Form1::SetHomePageDraw([draw] { return draw; });
        auto f = load();
        QCOMPARE(m_opened.size(), opened ? 1 : 0);
        if (opened)
            QVERIFY(m_opened.first().startsWith(QStringLiteral("https://")));
    }

    void noSpreadsheetApplicationEndsTheProgram()
    {
        SetSpreadsheetInstanceFactory([] { return false; });
        Form1 f;
        QVERIFY(!f.Form_Load());
        QCOMPARE(m_dialogs->messageTexts(), QStringList { ExcelNotInstalledMessage() });
        QCOMPARE(ExcelNotInstalledMessage().split(QStringLiteral("\r\n\r\n")).size(), 5);
        QVERIFY(ExcelNotInstalledMessage().startsWith(QStringLiteral("Error 842001. ")));
        QCOMPARE(m_ended, QList<int> { 1 });
    }

    void closingEndsTheProgram()
    {
        auto f = load();
        f->show();
        f->close();
        QCOMPARE(m_ended, QList<int> { 0 });
    }

    void applicationTitle_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::newRow("short") << "Tavrello"
                               << "Tavrello";
        const QString forty = QStringLiteral("Tavrello Workbook Translator For English");
        QTest::newRow("exactly forty") << forty << forty;
        QTest::newRow("cut before the last blank")
            << "Tavrello Workbook Translator For Thai Ok Extra"
            << "Tavrello Workbook Translator For Thai Ok";
        // 45 characters whose last blank is the 38th: the first 37 remain.
        const QString fortyFive
            = QString(37, QLatin1Char('a')) + QLatin1Char(' ') + QString(7, QLatin1Char('b'));
        QTest::newRow("45 with blank at 38") << fortyFive << QString(37, QLatin1Char('a'));
        QTest::newRow("cut twice") << "aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee"
                                   << "aaaaaaaaaa bbbbbbbbbb cccccccccc";
        // Words are never split, so one long word stays whole.
        QTest::newRow("one long word")
            << QString(50, QLatin1Char('w')) << QString(50, QLatin1Char('w'));
    }
    void applicationTitle()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QCOMPARE(Form1::ApplicationTitleFor(name), title);
    }

    // --- Options and settings -----------------------------------------------------

    void optionHandlersWriteTheStore()
    {
        auto f = load();
        f->Option5->click();
        QCOMPARE(stored(settings::Option3), QStringLiteral("False"));
        QCOMPARE(stored(settings::Option4), QStringLiteral("False"));
        QCOMPARE(stored(settings::Option5), QStringLiteral("True"));

        const QString folder = f->Text1->text();
        f->Option2->click();
        QCOMPARE(stored(settings::Option1), QStringLiteral("False"));
        QCOMPARE(stored(settings::Option2), QStringLiteral("True"));
        QVERIFY(!f->Text1->isEnabled() && !f->PushButton9->isEnabled());
        QCOMPARE(f->Text1->text(), folder);
        QCOMPARE(stored(settings::OutputFolder), folder);
        f->Option1->click();
        QCOMPARE(stored(settings::Option1), QStringLiteral("True"));
        QVERIFY(f->Text1->isEnabled() && f->PushButton9->isEnabled());

        f->Combo1->setCurrentIndex(1);
        QCOMPARE(stored(settings::Combo1), QStringLiteral("1"));

        // Typing writes at every keystroke; no separator is added to typed text.
        f->Text1->clear();
        QCOMPARE(stored(settings::OutputFolder), QString());
        QTest::keyClicks(f->Text1, QStringLiteral("/srv/Out"));
        QCOMPARE(stored(settings::OutputFolder), QStringLiteral("/srv/Out"));
        QCOMPARE(m_dialogs->messageTexts(), QStringList {});
    }

    void browseForTheOutputFolder_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lastFolderDot");
        QTest::newRow("folder") << "/srv/Work"
                                << "/srv/Work/"
                                << "/srv/Work";
        QTest::newRow("root") << "/"
                              << "/"
                              << "/";
        QTest::newRow("cancel") << ""
                                << "/before/"
                                << "/earlier";
    }
    void browseForTheOutputFolder()
    {
        QFETCH(QString, answer);
        QFETCH(QString, text);
        QFETCH(QString, lastFolderDot);
        settings::SaveSetting(settings::LastFolderDot, QStringLiteral("/earlier"));
        settings::SaveSetting(settings::OutputFolder, QStringLiteral("/before/"));
        auto f = load();
        m_dialogs->clear();
        m_dialogs->answerPickFolder(answer);
        f->PushButton9->click();
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown.first().kind, ShownBox::PickFolder);
        QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Please select folder:"));
        QCOMPARE(m_dialogs->shown.first().initial, QStringLiteral("/earlier"));
        QCOMPARE(f->Text1->text(), text);
        QCOMPARE(stored(settings::OutputFolder), text);
        QCOMPARE(stored(settings::LastFolderDot), lastFolderDot);
    }

    // --- File list ---------------------------------------------------------------

    void removalAndClearList()
    {
        auto f = load();
        FileListView* list = f->ListView1;
        // An empty list: nothing happens, nothing is said.
        QTest::keyClick(list, Qt::Key_Delete);
        f->ListView1_DblClick();
        f->PushButton7->click();
        QCOMPARE(list->Count(), 0);

        for (const char* p : { "/a.xlsx", "/b.xlsx", "/c.xlsx", "/d.xlsx" })
            list->Add(QLatin1String(p));
        list->setCurrentItem(list->ItemAt(2));
        QTest::keyClick(list, Qt::Key_Backspace);
        QTest::keyClick(list, Qt::Key_Space);
        QCOMPARE(list->Count(), 4);
        list->setCurrentItem(list->ItemAt(2));
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(entries(list), (QStringList { "/a.xlsx", "/c.xlsx", "/d.xlsx" }));

        list->setCurrentItem(list->ItemAt(3));
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rowCentre(*f, 2));
        QCOMPARE(entries(list), (QStringList { "/a.xlsx", "/c.xlsx" }));

        list->clearSelection();
        QTest::keyClick(list, Qt::Key_Delete);
        f->ListView1_DblClick();
        QCOMPARE(list->Count(), 2);

        // Busy: removal and Clear List are refused.
        f->SetMousePointer(Form1::Pointer::Hourglass);
        list->setCurrentItem(list->ItemAt(1));
        QTest::keyClick(list, Qt::Key_Delete);
        f->ListView1_DblClick();
        f->PushButton7->click();
        QCOMPARE(list->Count(), 2);
        f->SetMousePointer(Form1::Pointer::Default);
        f->PushButton7->click();
        QCOMPARE(list->Count(), 0);
        QCOMPARE(m_dialogs->messageTexts(), QStringList {});
    }

    void dragging_data()
    {
        QTest::addColumn<QStringList>("start");
        QTest::addColumn<QList<int>>("rows"); // pressed row, then the rows moved over
        QTest::addColumn<QStringList>("end");
        const QStringList abcd { "A", "B", "C", "D" };
        QTest::newRow("slowly from first to bottom")
            << abcd << QList<int> { 0, 1, 2, 3 } << QStringList { "B", "C", "D", "A" };
        QTest::newRow("jump from first to fourth")
            << abcd << QList<int> { 0, 3 } << QStringList { "D", "B", "C", "A" };
        QTest::newRow("up and back") << abcd << QList<int> { 2, 1, 2 } << abcd;
        QTest::newRow("equal texts swap nothing") << QStringList { "A", "A", "C",
            "D" } << QList<int> { 0, 1, 2 } << QStringList { "C", "A", "A", "D" };
    }
    void dragging()
    {
        QFETCH(QStringList, start);
        QFETCH(QList<int>, rows);
        QFETCH(QStringList, end);
        auto f = load();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        for (const QString& s : start)
            f->ListView1->Add(s);
        QWidget* vp = f->ListView1->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, rowCentre(*f, rows.first()));
        QVERIFY(f->DragActive);
        QCOMPARE(f->DraggedItem, f->ListView1->topLevelItem(rows.first()));
        QCOMPARE(vp->cursor().shape(), Qt::BitmapCursor); // drag.ico
        for (int i = 1; i < rows.size(); ++i)
            sendMove(vp, rowCentre(*f, rows[i]), Qt::LeftButton);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, rowCentre(*f, rows.last()));
        QVERIFY(!f->DragActive);
        QVERIFY(!vp->testAttribute(Qt::WA_SetCursor)); // the window's pointer again
        QCOMPARE(entries(f->ListView1), end);
        // A move without the button carries nothing.
        sendMove(vp, rowCentre(*f, 0));
        QCOMPARE(entries(f->ListView1), end);
    }

    void draggedEntryRemovedMeanwhile()
    {
        auto f = load();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        for (const char* s : { "A", "B", "C" })
            f->ListView1->Add(QLatin1String(s));
        QWidget* vp = f->ListView1->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, rowCentre(*f, 0));
        QTest::keyClick(f->ListView1, Qt::Key_Delete); // removes A, the carried entry
        sendMove(vp, rowCentre(*f, 1), Qt::LeftButton);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, rowCentre(*f, 1));
        QCOMPARE(entries(f->ListView1), (QStringList { "B", "C" }));
    }

    void scrollingWhileCarrying_data()
    {
        QTest::addColumn<int>("screenY");
        QTest::addColumn<bool>("down"); // carry down to the last visible row, else up to the first
        QTest::addColumn<int>("scrolled");
        QTest::newRow("up at 304") << 304 << false << -1;
        QTest::newRow("up at 305 stays") << 305 << false << 0;
        QTest::newRow("up at 364 stays") << 364 << false << 0;
        QTest::newRow("down at 365") << 365 << true << 1;
        QTest::newRow("down at 364 stays") << 364 << true << 0;
        QTest::newRow("down at 100 stays") << 100 << true << 0;
    }
    void scrollingWhileCarrying()
    {
        QFETCH(int, screenY);
        QFETCH(bool, down);
        QFETCH(int, scrolled);
        Form1::SetCursorScreenY([screenY] { return screenY; });
        auto f = load();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        FileListView* list = f->ListView1;
        for (int i = 0; i < 60; ++i)
            list->Add(QStringLiteral("/f%1.xlsx").arg(i, 2, 10, QLatin1Char('0')));
        list->scrollToItem(list->topLevelItem(20), QAbstractItemView::PositionAtTop);
        QApplication::processEvents();
        QWidget* vp = list->viewport();
        const int first = list->indexOfTopLevelItem(list->itemAt(QPoint(5, 2)));
        int last = first;
        while (list->visualItemRect(list->topLevelItem(last + 1)).bottom() < vp->height())
            ++last; // the last row shown whole
        QVERIFY(first > 0 && last > first + 1);
        const int from = down ? last - 1 : first + 1;
        const int to = down ? last : first;
        const int before = list->verticalScrollBar()->value();
        QTest::mousePress(vp, Qt::LeftButton, {}, rowCentre(*f, from));
        sendMove(vp, rowCentre(*f, to), Qt::LeftButton);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, rowCentre(*f, to));
        QCOMPARE(
            list->TextAt(to + 1), QStringLiteral("/f%1.xlsx").arg(from, 2, 10, QLatin1Char('0')));
        QCOMPARE(list->verticalScrollBar()->value() - before, scrolled);
    }

    void addFilesThroughTheDialog_data()
    {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("tooMany");
        QTest::newRow("cancel") << QStringList {} << QStringList {} << false;
        QTest::newRow("one file") << QStringList { "/data/Book 1.xlsx" }
                                  << QStringList { "/data/Book 1.xlsx" } << false;
        QTest::newRow("one file in the root")
            << QStringList { "/a.xlsx" } << QStringList { "/a.xlsx" } << false;
        QTest::newRow("several") << QStringList { "/data/b.xlsx", "/data/a.xlsm", "/data/c.xltx" }
                                 << QStringList { "/data/b.xlsx", "/data/a.xlsm", "/data/c.xltx" }
                                 << false;
        QTest::newRow("several in the root")
            << QStringList { "/a.xlsx", "/b.xlsx", "/c.xlsx" }
            << QStringList { "/a.xlsx", "/b.xlsx", "/c.xlsx" } << false;
        QStringList many;
        for (int i = 0; i < 150; ++i)
            many << QStringLiteral("/data/quarterly report number %1.xlsx")
                        .arg(i, 3, 10, QLatin1Char('0'));
        QTest::newRow("too many") << many << QStringList {} << true;
    }
    void addFilesThroughTheDialog()
    {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, listed);
        QFETCH(bool, tooMany);
        auto f = load();
        f->ListView1->Add(QStringLiteral("/data/b.xlsx")); // already listed: added again
        m_dialogs->answerOpenFiles(chosen);
        f->PushButton1->click();
        const ShownBox& dialog = m_dialogs->shown.first();
        QCOMPARE(dialog.kind, ShownBox::OpenFiles);
        QCOMPARE(dialog.title, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
        QCOMPARE(dialog.text, QStringLiteral("Excel Files (*.xl* *.ods *.ots *.fods)"));
        QCOMPARE(entries(f->ListView1), QStringList { "/data/b.xlsx" } + listed);
        QCOMPARE(m_dialogs->messageTexts(),
            tooMany ? QStringList { "You've selected too many files to add.\r\rPlease try adding "
                                    "via the \"Add All\" button." }
                    : QStringList {});
    }

    void dropsOfFilesAndFolders()
    {
        const QString a = m_tmp.path() + QStringLiteral("/dropA");
        const QString b = m_tmp.path() + QStringLiteral("/dropB");
        QVERIFY(QDir().mkpath(a + QStringLiteral("/sub")) && QDir().mkpath(b));
        touch(a + QStringLiteral("/x.xlsx"));
        touch(a + QStringLiteral("/~$x.xlsx"));
        touch(a + QStringLiteral("/.h.xlsx")); // hidden, writable: left out
        touch(a + QStringLiteral("/.ro.xlsx"), 0444); // hidden, read-only: listed
        touch(a + QStringLiteral("/sub/notes.txt")); // any extension
        touch(b + QStringLiteral("/y.xlsm"));

        auto f = load();
        QWidget* vp = f->ListView1->viewport();
        const auto drop = [&](QMimeData* data) {
            QDragEnterEvent enter(
                QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(vp, &enter);
            const bool accepted = enter.isAccepted();
            if (accepted) {
                QDropEvent dropped(
                    QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(vp, &dropped);
            }
            return accepted;
        };

        QMimeData text;
        text.setText(QStringLiteral("/etc/passwd"));
        QVERIFY(!drop(&text));
        QMimeData remote;
        remote.setUrls({ QUrl(QStringLiteral("https://example.com/a.xlsx")) });
        QVERIFY(!drop(&remote));
        QCOMPARE(f->ListView1->Count(), 0);

        QMimeData files;
        files.setUrls(
            { QUrl::fromLocalFile(QStringLiteral("/nowhere/report.doc")), QUrl::fromLocalFile(a),
                QUrl(QStringLiteral("https://example.com/skipped.xlsx")), QUrl::fromLocalFile(b) });
        QVERIFY(drop(&files));
        const QStringList got = entries(f->ListView1);
        QCOMPARE(got.first(), QStringLiteral("/nowhere/report.doc"));
        QCOMPARE(QSet<QString>(got.begin() + 1, got.begin() + 3),
            (QSet<QString> { a + QStringLiteral("/x.xlsx"), a + QStringLiteral("/.ro.xlsx") }));
        QCOMPARE(got.mid(3),
            (QStringList { a + QStringLiteral("/sub/notes.txt"), b + QStringLiteral("/y.xlsm") }));
    }

    // tavrello FILE... (and the desktop entry's %F): files as given, made absolute;
    // folders searched; file:// addresses taken as paths.
    void commandLineFiles()
    {
        const QString root = m_tmp.path() + QStringLiteral("/cmdline");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/folder")));
        touch(root + QStringLiteral("/Budget.xls"));
        touch(root + QStringLiteral("/folder/Stock.ods"));
        auto f = load();
        f->ListView1->Add(QStringLiteral("/restored/earlier.xlsx"));
        const QString before = QDir::currentPath();
        QDir::setCurrent(root);
        f->AddCommandLineFiles({ QStringLiteral("Budget.xls"), QStringLiteral("folder"),
            QUrl::fromLocalFile(root + QStringLiteral("/with space.xlsx")).toString(), QString() });
        QDir::setCurrent(before);
        QCOMPARE(entries(f->ListView1),
            (QStringList { QStringLiteral("/restored/earlier.xlsx"),
                root + QStringLiteral("/Budget.xls"), root + QStringLiteral("/folder/Stock.ods"),
                root + QStringLiteral("/with space.xlsx") }));
        QCOMPARE(m_dialogs->shown.size(), 0);
    }

    // Screen readers and automation find every control by a name; the shortcuts reach
    // their buttons.
    void accessibleNamesAndShortcuts()
    {
        auto f = load();
        for (QPushButton* b : f->findChildren<QPushButton*>())
            QVERIFY2(!b->accessibleName().isEmpty(), qPrintable(b->objectName()));
        for (QWidget* w :
            std::initializer_list<QWidget*> { f->ListView1, f->Text1, f->ProgressBar1, f->Combo1 })
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        QCOMPARE(f->PushButton9->accessibleName(), QStringLiteral("Choose the output folder"));

        f->show();
        QApplication::setActiveWindow(f.get());
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        m_dialogs->answerOpenFiles({});
        QTest::keyClick(f.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown.first().kind, ShownBox::OpenFiles);
        m_dialogs->clear();
        QTest::keyClick(f.get(), Qt::Key_F1); // Help asks first whether to show the page
        QVERIFY(m_dialogs->messageTexts().value(0).startsWith(
            QStringLiteral("This software uses Google Translate")));
        m_dialogs->clear();
        CurrentApiKey.clear();
        QTest::keyClick(f.get(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(m_dialogs->messageTexts(),
            QStringList {
                "You must enter your own Google Translate API Key to use this software" });
    }

    void addAllFilesInFolder()
    {
        const QString root = m_tmp.path() + QStringLiteral("/addall");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/level1/level2")));
        touch(root + QStringLiteral("/level1/level2/deep.XLSX"));
        touch(root + QStringLiteral("/level1/mid.xlsx"));
        touch(root + QStringLiteral("/top.xlsx"));
        touch(root + QStringLiteral("/~$top.xlsx"));
        touch(root + QStringLiteral("/top.txt"));

        auto f = load();
        QCOMPARE(stored(settings::Extension), QStringLiteral("<absent>"));
        m_dialogs->clear();
        m_dialogs->answerInput(QStringLiteral("xlsx"));
        m_dialogs->answerPickFolder(root);
        bool busyDuringScan = false;
        m_dialogs->onShow = [&](const ShownBox&) { busyDuringScan = f->IsBusy(); };
        f->PushButton5->click();
        const ShownBox& input = m_dialogs->shown.first();
        QCOMPARE(input.kind, ShownBox::Input);
        QCOMPARE(input.text,
            QStringLiteral("Enter file extension to load:\r\r(* for all files, txt for "
                           "all txt files, doc for all doc files, etc.)"));
        QCOMPARE(input.initial, QStringLiteral("xls"));
        QVERIFY(input.title.isEmpty());
        QCOMPARE(m_dialogs->shown.at(1).title, QStringLiteral("Please select folder:"));
        QVERIFY(m_dialogs->shown.at(1).initial.isEmpty());
        QVERIFY(!busyDuringScan);
        QCOMPARE(entries(f->ListView1),
            (QStringList { root + QStringLiteral("/top.xlsx"),
                root + QStringLiteral("/level1/mid.xlsx"),
                root + QStringLiteral("/level1/level2/deep.XLSX") }));
        QCOMPARE(stored(settings::Extension), QStringLiteral("xlsx"));
        QCOMPARE(stored(settings::LastFolder), root);
        QCOMPARE(f->MousePointer(), Form1::Pointer::Default);

        // Cancelled or emptied answer: nothing changes.
        m_dialogs->answerInput(std::nullopt);
        f->PushButton5->click();
        m_dialogs->answerInput(QString());
        f->PushButton5->click();
        QCOMPARE(stored(settings::Extension), QStringLiteral("xlsx"));
        QCOMPARE(f->ListView1->Count(), 3);

        // A cancelled folder choice keeps the answer already stored.
        m_dialogs->answerInput(QStringLiteral("txt"));
        m_dialogs->answerPickFolder(QString());
        f->PushButton5->click();
        QCOMPARE(stored(settings::Extension), QStringLiteral("txt"));
        QCOMPARE(f->ListView1->Count(), 3);
        QCOMPARE(m_dialogs->messageTexts(), QStringList {});
    }

    void loadSampleFiles()
    {
        auto f = load();
        const QString samples = m_program.path() + QStringLiteral("/Samples/");
        const QString question
            = QStringLiteral("Would you like this software to open the folder where these sample "
                             "files are stored (so "
                             "that you can view them before working with them)?");
        m_dialogs->answerMessage(MsgAnswer::No);
        f->PushButton3->click();
        QCOMPARE(m_dialogs->messageTexts(), QStringList { question });
        QCOMPARE(m_dialogs->shown.first().buttons, MsgButtons::YesNo);
        QStringList got = entries(f->ListView1);
        got.sort();
        QCOMPARE(got,
            (QStringList { samples + QStringLiteral("Invoice (English).xlsx"),
                samples + QStringLiteral("Price List (Thai).xlsx") }));
        QVERIFY(m_opened.isEmpty());

        // Twice: each sample once; Yes opens the Samples folder.
        m_dialogs->answerMessage(MsgAnswer::Yes);
        f->PushButton3->click();
        QCOMPARE(f->ListView1->Count(), 2);
        QCOMPARE(m_opened, QStringList { samples });

        // A listed path in other letter case does not count; a deleted sample is skipped.
        f->PushButton7->click();
        f->ListView1->Add(samples + QStringLiteral("INVOICE (ENGLISH).XLSX"));
        const QString thai = samples + QStringLiteral("Price List (Thai).xlsx");
        QVERIFY(QFile::rename(thai, thai + QStringLiteral(".away")));
        auto back = qScopeGuard([&] { QFile::rename(thai + QStringLiteral(".away"), thai); });
        m_dialogs->answerMessage(MsgAnswer::No);
        f->PushButton3->click();
        QCOMPARE(entries(f->ListView1),
            (QStringList { samples + QStringLiteral("INVOICE (ENGLISH).XLSX"),
                samples + QStringLiteral("Invoice (English).xlsx") }));
    }

    void nothingRecordedStillAsks()
    {
        auto f = load();
        settings::DeleteSetting(settings::Snapshot);
        m_dialogs->clear();
        f->PushButton3->click();
        QCOMPARE(m_dialogs->messageTexts().size(), 1);
        QCOMPARE(f->ListView1->Count(), 0);
    }

    // --- Pointer, progress ------------------------------------------------------------

    void pointerRules()
    {
        auto f = load();
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        sendMove(f->PushButton1, QPoint(5, 5));
        QCOMPARE(f->MousePointer(), Form1::Pointer::Custom);
        QCOMPARE(f->cursor().shape(), Qt::BitmapCursor); // the hand from HAND-M.CUR
        sendMove(f->Option4, QPoint(3, 3)); // option buttons change nothing
        QCOMPARE(f->MousePointer(), Form1::Pointer::Custom);
        sendMove(f->Frame2, QPoint(f->Frame2->width() - 4, f->Frame2->height() - 4));
        QCOMPARE(f->MousePointer(), Form1::Pointer::Default);
        sendMove(f->PushButton9, QPoint(3, 3));
        QCOMPARE(f->MousePointer(), Form1::Pointer::Custom);
        sendMove(f->ListView1->viewport(), QPoint(3, 3));
        QCOMPARE(f->MousePointer(), Form1::Pointer::Default);
        sendMove(f->PushButton2, QPoint(3, 3));
        sendMove(f.get(), QPoint(2, 2)); // the window's own surface
        QCOMPARE(f->MousePointer(), Form1::Pointer::Default);

        f->SetMousePointer(Form1::Pointer::Hourglass);
        sendMove(f->PushButton1, QPoint(5, 5));
        sendMove(f->ListView1->viewport(), QPoint(3, 3));
        QCOMPARE(f->MousePointer(), Form1::Pointer::Hourglass);
        QCOMPARE(f->cursor().shape(), Qt::WaitCursor);
    }

    void progressForTheRun()
    {
        Form1 f;
        ConversionHost& host = f;
        host.SetProgressBar1(50);
        QCOMPARE(f.ProgressBar1->value(), 50);
        host.SetProgressText(QStringLiteral("Sales 100% -> ยอดขาย 100%"));
        QCOMPARE(f.ProgressText(), QStringLiteral("Sales 100% -> ยอดขาย 100%"));
        QCOMPARE(f.ProgressBar1->text(), QStringLiteral("Sales 100% -> ยอดขาย 100%"));
        // Letters after "%" are the cell's, not the bar's placeholders.
        host.SetProgressText(QStringLiteral("5%per year -> 5%value"));
        QCOMPARE(
            f.ProgressBar1->text().remove(QChar(0x2060)), QStringLiteral("5%per year -> 5%value"));
        QVERIFY(!f.RunInProgress);
    }

    // A Thai status line renders: a font for Thai script is installed (fonts-thai-tlwg,
    // which scripts/setup and the package bring) and the window's font falls back to
    // it. With TAVRELLO_SCREENSHOT_DIR set, the window is saved there to be looked at.
    void thaiTextRenders()
    {
        QVERIFY2(!QFontDatabase::families(QFontDatabase::Thai).isEmpty(),
            "no font for Thai script is installed");
        auto f = load();
        f->AddCommandLineFiles({ m_program.path() + QStringLiteral("/Samples") });
        f->SetProgressBar1(50);
        f->SetProgressText(QString::fromUtf8("Thank you -> ขอบคุณ"));
        const QString dir = qEnvironmentVariable("TAVRELLO_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            f->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.get()));
            QVERIFY(f->grab().save(dir + QStringLiteral("/window-thai.png")));
        }
        // Every Thai letter drawn comes from a real glyph, not the empty box.
        const QString thai = QString::fromUtf8("ขอบคุณ");
        QTextLayout layout(thai, f->ProgressBar1->font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (quint32 glyph : run.glyphIndexes())
                QVERIFY2(glyph != 0, qPrintable(run.rawFont().familyName()));
        }
    }

    // Message and input boxes take the font they are given: the window's.
    void messageBoxesInTheWindowsFont()
    {
        Form1 f;
        QtDialogs dialogs;
        dialogs.SetFont(f.font());
        QFont seen;
        QTimer::singleShot(0, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen = box->font();
                box->accept();
            }
        });
        dialogs.message(QStringLiteral("Done."), QString(), MsgButtons::Ok, MsgIcon::None);
        QCOMPARE(seen.family(), f.font().family());
        QCOMPARE(seen.bold(), true);
        QCOMPARE(seen.pointSize(), f.font().pointSize());
    }

    // Last on purpose: the store keeps its first write error for the rest of the
    // process (QSettings reports the first error it met), so nothing may save after.
    void unwritableStoreIsToldOnce()
    {
        auto f = load();
        // A folder where the store's file should be: every save fails.
        const QString file = settings::StoreFilePath();
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkdir(file));
        auto restore = qScopeGuard([&] { QDir().rmdir(file); });
        m_dialogs->clear();
        f->Option5->click();
        QTest::keyClicks(f->Text1, QStringLiteral("abc"));
        QCOMPARE(m_dialogs->messageTexts().size(), 1);
        QVERIFY(m_dialogs->messageTexts().first().endsWith(
            QStringLiteral("Your choices work for now but will not be remembered.")));
        QVERIFY(f->Option5->isChecked()); // the choice itself stands
    }
};

QTEST_MAIN(TestForm1)
#include "tst_Form1.moc"
