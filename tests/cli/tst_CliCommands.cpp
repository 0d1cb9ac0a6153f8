// tavrello-cli test-key and text, run as the user runs them, against the fake service.
#include "CliProcess.h"
#include "FakeService.h"
#include "platform/settings/KeyStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

using tavrello::test::FakeService;

namespace {

using Run = tavrello::test::CliRun;

// Runs tavrello-cli with these arguments; `key` goes into TAVRELLO_API_KEY unless null.
Run Cli(const QStringList& args, const QString& key = QStringLiteral("cli-key"))
{
    return tavrello::test::RunCli(args, tavrello::test::CliEnvironment(key), QString(), 30000);
}

} // namespace

class CliCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeService> fake;

private slots:
    void initTestCase()
    {
        fake = std::make_unique<FakeService>();
        fake->useAsEndpoint();
    }
    void init() { fake->reset(); }

    void text_eachOnItsOwnLine()
    {
        const Run r = Cli({ "text", "Hello world", "Total", "R&D #1" });
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QString::fromUtf8("สวัสดีชาวโลก\nรวม\n[th] R&D #1\n"));
        QVERIFY(r.err.isEmpty());
        const auto requests = fake->requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[2].texts(), QStringList { "R&D #1" });
        QCOMPARE(requests[0].key, QStringLiteral("cli-key"));
    }

    void text_thaiToEnglishAsJson()
    {
        const Run r = Cli(
            { "text", "--to", "en", "--json", QString::fromUtf8("ราคา"), "two\nlines \"quoted\"" });
        QCOMPARE(r.status, 0);
        const QJsonArray a = QJsonDocument::fromJson(r.out.toUtf8()).array();
        QCOMPARE(a.size(), 2);
        QCOMPARE(a[0].toString(), QStringLiteral("Price"));
        QCOMPARE(a[1].toString(), QStringLiteral("[en] two\nlines \"quoted\""));
        QCOMPARE(fake->requests().value(0).param("source"), QStringLiteral("th"));
    }

    void text_storedKeyWhenNoneInTheEnvironment()
    {
        tavrello::keystore::StoreApiKey(QStringLiteral("stored-key"));
        const Run r = Cli({ "text", "Yes" }, QString());
        tavrello::keystore::StoreApiKey(QString());
        QCOMPARE(r.status, 0);
        QCOMPARE(fake->requests().value(0).key, QStringLiteral("stored-key"));
    }

    void testKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("working") << "cli-key" << 0 << "The key is working.";
        QTest::newRow("wrong key")
            << "bad-cli-key" << 1 << "The key is not working. Reason: Bad Request";
        QTest::newRow("no answer") << "fault-reset" << 1 << "The key could not be tested. Reason: ";
    }
    void testKey()
    {
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QString, sentence);
        const Run r = Cli({ "test-key" }, key);
        QCOMPARE(r.status, status);
        QVERIFY2(r.out.startsWith(sentence), qPrintable(r.out));
        QVERIFY(!r.out.contains(key));
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("key"); // null: none at all
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused key") << QStringList { "text", "Hello" } << "bad-7731" << 1
                                     << "API key not valid. Please pass a valid API key.";
        QTest::newRow("connection reset")
            << QStringList { "text", "Hello" } << "fault-reset" << 1 << "could not be reached";
        QTest::newRow("no key") << QStringList { "text", "Hello" } << QString() << 1
                                << "TAVRELLO_API_KEY";
        QTest::newRow("no command") << QStringList {} << "KEY-5521" << 2 << "no command";
        QTest::newRow("mistyped command") << QStringList { "transalte" } << "KEY-5521" << 2
                                          << "unknown command \"transalte\"; did you mean "
                                             "\"translate\"?";
        QTest::newRow("unknown command") << QStringList { "frobnicate" } << "KEY-5521" << 2
                                         << "unknown command \"frobnicate\"\n";
        QTest::newRow("no text") << QStringList { "text", "--json" } << "KEY-5521" << 2
                                 << "at least one TEXT";
        QTest::newRow("bad direction")
            << QStringList { "text", "--to", "fr", "x" } << "KEY-5521" << 2 << "th";
        QTest::newRow("unknown option")
            << QStringList { "text", "--fast", "x" } << "KEY-5521" << 2 << "--fast";
        QTest::newRow("test-key arguments")
            << QStringList { "test-key", "x" } << "KEY-5521" << 2 << "no arguments";
    }
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QString, message);
        const Run r = Cli(args, key);
        QCOMPARE(r.status, status);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        if (!key.isEmpty())
            QVERIFY2(!r.err.contains(key), qPrintable(r.err));
    }

    void textAfterDoubleDash()
    {
        const Run r = Cli({ "text", "--", "--json" });
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("[th] --json\n"));
    }

    void helpAndVersion()
    {
        const Run help = Cli({ "--help" });
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.contains(QLatin1String("test-key")));
        QVERIFY(help.out.contains(QLatin1String("text [--to th|en] [--json] TEXT...")));
        const Run version = Cli({ "--version" });
        QCOMPARE(version.status, 0);
        QVERIFY(version.out.startsWith(QLatin1String("tavrello-cli ")));
        QCOMPARE(fake->requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(CliCommands)
#include "tst_CliCommands.moc"
