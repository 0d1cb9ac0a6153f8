// GetCommandOutput over a real pipe and child process, and the online check with
// commands that print a reply, print none, or cannot be started.
#include "platform/Failure.h"
#include "platform/process/CmdOutput.h"
#include "window/OnlineCheck.h"

#include "ScriptedDialogs.h"

#include <QtTest>

using namespace tavrello;

class TestCmdOutput : public QObject {
    Q_OBJECT
private slots:
    void severalChunksComeBackWholeAndInOrder()
    {
        // 4000 numbers: far more than one 1024-byte read.
        QString expected;
        for (int i = 1; i <= 4000; ++i)
            expected += QString::number(i) + QLatin1Char('\n');
        QCOMPARE(GetCommandOutput(QStringLiteral("seq 1 4000"), true, false, true), expected);
    }

    void multiByteTextAcrossChunkBoundaries()
    {
        // Three bytes a character: reads of 1024 bytes cut characters in two.
        const QString thai = QString(1500, QChar(0x0E01));
        const QString out = GetCommandOutput(
            QStringLiteral(
                "/usr/bin/python3 -c \"import sys; sys.stdout.write('\\u0e01' * 1500)\""),
            true, false, false);
        QCOMPARE(out, thai);
    }

    void streams_data()
    {
        QTest::addColumn<bool>("out");
        QTest::addColumn<bool>("err");
        QTest::addColumn<QString>("expected");
        QTest::newRow("standard output only") << true << false << "to out\n";
        QTest::newRow("standard error only") << false << true << "to err\n";
        QTest::newRow("both") << true << true << "to out\nto err\n";
    }
    void streams()
    {
        QFETCH(bool, out);
        QFETCH(bool, err);
        QFETCH(QString, expected);
        QCOMPARE(
            GetCommandOutput(QStringLiteral("sh -c \"echo to out; sleep 0.05; echo to err >&2\""),
                out, err, false),
            expected);
    }

    void missingProgram()
    {
        QCOMPARE(GetCommandOutput(
                     QStringLiteral("/nonexistent/tavrello-no-such-program -x"), true, true, true),
            QLatin1String(kFailedToCreateProcess));
        QCOMPARE(
            GetCommandOutput(QString(), true, false, true), QLatin1String(kFailedToCreateProcess));
    }

    void neitherStreamIsAnError()
    {
        QVERIFY_THROWS_EXCEPTION(
            Failure, GetCommandOutput(QStringLiteral("true"), false, false, true));
    }

    void childGetsNoStandardInput()
    {
        // Reading standard input ends at once instead of waiting for the window.
        QCOMPARE(GetCommandOutput(QStringLiteral("sh -c \"cat; echo done\""), true, false, true),
            QStringLiteral("done\n"));
    }

    void onlineCheck_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("warned");
        QTest::newRow("loopback answers") << QString() << false;
        QTest::newRow("marker in any case") << "echo 64 BYTES FROM 127.0.0.1: icmp_seq=1" << false;
        QTest::newRow("no reply") << "echo 1 packets transmitted, 0 received" << true;
        QTest::newRow("prints nothing") << "true" << true;
        QTest::newRow("cannot start") << "/nonexistent/ping -c 1" << true;
    }
    void onlineCheck()
    {
        QFETCH(QString, command);
        QFETCH(bool, warned);
        QCOMPARE(OnlineHost(), QStringLiteral("127.0.0.1")); // set for every test
        test::ScriptedDialogs dialogs;
        SetOnlineCheckCommandLine(command);
        CheckOnline();
        SetOnlineCheckCommandLine(QString());
        QCOMPARE(dialogs.messageTexts(),
            warned ? QStringList { QLatin1String(kOfflineMessage) } : QStringList {});
        if (warned) {
            QCOMPARE(dialogs.shown.first().buttons, MsgButtons::Ok);
            QCOMPARE(dialogs.shown.first().icon, MsgIcon::None);
            QVERIFY(dialogs.shown.first().title.isEmpty()); // the application title
        }
    }

    void onlineHostFromTheEnvironment()
    {
        const QByteArray saved = qgetenv("TAVRELLO_ONLINE_HOST");
        auto restore = qScopeGuard([&] { qputenv("TAVRELLO_ONLINE_HOST", saved); });
        qputenv("TAVRELLO_ONLINE_HOST", "::1");
        QCOMPARE(OnlineCheckCommandLine(), QStringLiteral("ping -c 1 -W 3 ::1"));
        // Anything but a host name stays off the command line.
        qputenv("TAVRELLO_ONLINE_HOST", "127.0.0.1 -f");
        QCOMPARE(OnlineHost(), QLatin1String(kOnlineHost));
        qunsetenv("TAVRELLO_ONLINE_HOST");
        QCOMPARE(OnlineHost(), QLatin1String(kOnlineHost));
    }
};

QTEST_GUILESS_MAIN(TestCmdOutput)
#include "tst_CmdOutput.moc"
