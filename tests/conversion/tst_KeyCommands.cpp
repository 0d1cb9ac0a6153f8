// The API key commands of the main window (Help, Enter Your API Key, Test Your API
// Key), offscreen with scripted dialogs, the shell's opening recorded and the key test
// sent to the fake translation service running as its own process.
#include "FakeService.h"
#include "ScriptedDialogs.h"

#include "platform/files/FileSystem.h"
#include "platform/settings/KeyStore.h"
#include "platform/settings/SettingsStore.h"
#include "platform/shell/Shell.h"
#include "translation/ModTranslatorSettings.h"
#include "window/Form1.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

using namespace tavrello;
using test::FakeService;
using test::ScriptedDialogs;

namespace {

const QString kHelpQuestion = QStringLiteral(
    "This software uses Google Translate to translate words. You must obtain your own Google "
    "Translate API Key to use this software.\r\rWould you like to see a video showing you how to "
    "get "
    "your own key?");
const QString kSiteQuestion
    = QStringLiteral("Would you like to visit the Google Translate API site?");
const QString kHelpEnd
    = QStringLiteral("If you are getting errors, make sure you Test Your API Key.");
const QString kConsole
    = QStringLiteral("https://console.cloud.google.com/apis/library/translate.googleapis.com");
const QString kEnterFirst = QStringLiteral("You must enter your API Key first.");

} // namespace

Q_DECLARE_METATYPE(std::optional<QString>)

class TestKeyCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeService> m_fake;
    std::unique_ptr<ScriptedDialogs> m_dialogs;
    std::unique_ptr<Form1> m_form;
    QStringList m_opened;

private slots:
    void initTestCase()
    {
        m_fake = std::make_unique<FakeService>();
        m_fake->useAsEndpoint();
        shell::SetOpener([this](const QString& target) { m_opened << target; });
        Form1::SetHomePageDraw([] { return 1; });
    }

    void init()
    {
        for (const auto& k : settings::kKeys)
            settings::DeleteSetting(k.key);
        m_dialogs = std::make_unique<ScriptedDialogs>();
        m_fake->reset();
        m_opened.clear();
        m_form = std::make_unique<Form1>();
        m_form->Form_Load();
        m_dialogs->clear();
        m_opened.clear();
    }

    void cleanup()
    {
        m_form.reset();
        m_dialogs.reset();
    }

    // --- Help ------------------------------------------------------------------------

    void help_data()
    {
        QTest::addColumn<bool>("page");
        QTest::addColumn<bool>("site");
        QTest::newRow("Yes, Yes") << true << true;
        QTest::newRow("No, No") << false << false;
        QTest::newRow("Yes, No") << true << false;
        QTest::newRow("No, Yes") << false << true;
    }

    void help()
    {
        QFETCH(bool, page);
        QFETCH(bool, site);
        m_dialogs->answerMessage(page ? MsgAnswer::Yes : MsgAnswer::No);
        m_dialogs->answerMessage(site ? MsgAnswer::Yes : MsgAnswer::No);
        m_form->PushButton4->click();

        // The three boxes come in this order whatever the answers.
        QCOMPARE(
            m_dialogs->messageTexts(), (QStringList { kHelpQuestion, kSiteQuestion, kHelpEnd }));
        QCOMPARE(m_dialogs->shown[0].buttons, MsgButtons::YesNo);
        QCOMPARE(m_dialogs->shown[1].buttons, MsgButtons::YesNo);
        QCOMPARE(m_dialogs->shown[2].buttons, MsgButtons::Ok);
        for (const auto& box : m_dialogs->shown) {
            QCOMPARE(box.title, QString());
            QCOMPARE(box.icon, MsgIcon::None);
        }
        QStringList expected;
        if (page)
            expected << files::ProgramFolder()
                    + QStringLiteral(
                        "/Translate Video/How To Obtain Your Own Google Translate API Key.html");
        if (site)
            expected << kConsole;
        QCOMPARE(m_opened, expected);
        if (page) // the page is shipped beside the program
            QVERIFY(QFile::exists(qEnvironmentVariable("TAVRELLO_SOURCE_DIR")
                + QStringLiteral("/resources/Translate Video/How To Obtain Your Own "
                                 "Google Translate API Key.html")));
    }

    // --- Enter Your API Key ------------------------------------------------------------

    void enterKey_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("inUse");
        QTest::addColumn<QString>("storedAfter");

        QTest::newRow("cancel") << "old-key" << std::optional<QString>() << ""
                                << "old-key";
        QTest::newRow("empty answer") << "old-key" << std::optional<QString>(QString()) << ""
                                      << "old-key";
        QTest::newRow("same key confirmed")
            << "old-key" << std::optional<QString>("old-key") << "old-key"
            << "old-key";
        QTest::newRow("new key, taken as typed")
            << "old-key" << std::optional<QString>(" new key ") << " new key "
            << " new key ";
        QTest::newRow("first key") << "" << std::optional<QString>("first-key") << "first-key"
                                   << "first-key";
    }

    void enterKey()
    {
        QFETCH(QString, stored);
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, inUse);
        QFETCH(QString, storedAfter);

        keystore::StoreApiKey(stored);
        CurrentApiKey = stored;
        m_dialogs->answerInput(answer);
        m_form->PushButton6->click();

        QCOMPARE(m_dialogs->shown.size(), 1);
        const auto& box = m_dialogs->shown.first();
        QCOMPARE(box.kind, test::ShownBox::Input);
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^Enter your Google Translate API Key \\(For example: "
                                    "[A-Za-z0-9_-]{39}\\):$"))
                     .match(box.text)
                     .hasMatch(),
            qPrintable(box.text));
        QCOMPARE(box.initial, stored);
        QVERIFY(box.secret); // echoed only while edited
        QCOMPARE(box.title, QString());
        QCOMPARE(CurrentApiKey, inUse);
        QCOMPARE(keystore::LoadApiKey(), storedAfter);

        // With the key in use emptied, Test key asks for one and sends nothing.
        if (inUse.isEmpty()) {
            m_dialogs->clear();
            m_form->PushButton8->click();
            QCOMPARE(m_dialogs->messageTexts(), QStringList { kEnterFirst });
            QCOMPARE(m_fake->requests().size(), 0);
        }
    }

    // --- Test Your API Key -------------------------------------------------------------

    void testKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("status"); // a canned answer's status, 0 for none
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("sentence"); // "..." ends a prefix
        QTest::addColumn<bool>("busyBefore"); // a run's hourglass shows already

        QTest::newRow("no key") << "" << 0 << QByteArray() << kEnterFirst << false;
        QTest::newRow("working, answered late")
            << "fault-delay:300" << 0 << QByteArray() << "The key is working." << false;
        QTest::newRow("refused with a reason")
            << "bad-key" << 0 << QByteArray() << "The key is not working. Reason: Bad Request"
            << false;
        QTest::newRow("refused without a reason")
            << "some-key" << 400 << QByteArray(R"({"error": {"code": 400, "message": "No."}})")
            << "The key is not working." << false;
        QTest::newRow("an answer that is no answer of the service")
            << "some-key" << 403 << QByteArray("<html>Forbidden</html>")
            << "The key is not working. Reason: HTTP 403 Forbidden" << false;
        QTest::newRow("could not be tested") << "fault-short" << 0 << QByteArray()
                                             << "The key could not be tested. Reason: ..." << false;
        QTest::newRow("during a run, the hourglass stays")
            << "test-key" << 0 << QByteArray() << "The key is working." << true;
    }

    void testKey()
    {
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, sentence);
        QFETCH(bool, busyBefore);

        CurrentApiKey = key;
        if (status)
            m_fake->answerWith(status, body, QString(), -1,
                body.startsWith('<') ? QByteArray("text/html") : QByteArray("application/json"));
        if (busyBefore)
            m_form->SetMousePointer(Form1::Pointer::Hourglass);

        // What the button shows while the test waits for its answer.
        QString captionDuring;
        bool enabledDuring = true;
        bool busyDuring = false;
        QTimer::singleShot(100, m_form.get(), [&] {
            captionDuring = m_form->PushButton8->text();
            enabledDuring = m_form->PushButton8->isEnabled();
            busyDuring = m_form->IsBusy();
        });
        // The button is restored before the result shows.
        bool restoredAtResult = false;
        m_dialogs->onShow = [&](const test::ShownBox&) {
            restoredAtResult = m_form->PushButton8->isEnabled()
                && m_form->PushButton8->text() == QLatin1String("Test Your API Key");
        };
        m_form->PushButton8->click();

        const QStringList shown = m_dialogs->messageTexts();
        QCOMPARE(shown.size(), 1);
        if (sentence.endsWith(QLatin1String("...")))
            QVERIFY2(shown[0].startsWith(sentence.chopped(3)) && shown[0].size() > sentence.size(),
                qPrintable(shown[0]));
        else
            QCOMPARE(shown[0], sentence);
        QCOMPARE(m_dialogs->shown[0].title, QString());
        QVERIFY(restoredAtResult);
        QVERIFY(m_form->PushButton8->isEnabled());
        QCOMPARE(m_form->PushButton8->text(), QStringLiteral("Test Your API Key"));
        QCOMPARE(m_form->MousePointer(),
            busyBefore ? Form1::Pointer::Hourglass : Form1::Pointer::Default);

        if (key.isEmpty()) {
            QCOMPARE(m_fake->requests().size(), 0);
            return;
        }
        const auto requests = m_fake->requests();
        QVERIFY(!requests.isEmpty());
        QCOMPARE(requests.first().param(QStringLiteral("q")), QStringLiteral("This is a test"));
        QCOMPARE(requests.first().param(QStringLiteral("source")), QStringLiteral("en"));
        QCOMPARE(requests.first().param(QStringLiteral("target")), QStringLiteral("th"));
        if (key.startsWith(QLatin1String("fault-delay"))) {
            QCOMPARE(captionDuring, QStringLiteral("Testing API Key... please wait."));
            QVERIFY(!enabledDuring);
            QVERIFY(busyDuring);
        }
    }
};

QTEST_MAIN(TestKeyCommands)
#include "tst_KeyCommands.moc"
