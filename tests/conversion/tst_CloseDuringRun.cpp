// Ending the program in the middle of a run: the window program (the run driver, a
// process of its own) is closed, or killed, while it converts, and afterwards every
// file is either its original byte for byte or a whole translated workbook that
// openpyxl reads; no half-written file and no temporary file is left behind.
#include "ConversionSupport.h"
#include "FakeService.h"

#include <QtTest>

#include <csignal>

using convtest::FilesIn;
using convtest::ReadAll;
using test_fake = tavrello::test::FakeService;

class TestCloseDuringRun : public QObject {
    Q_OBJECT

    std::unique_ptr<test_fake> m_fake;
    QTemporaryDir m_fixtures;
    QJsonObject m_long;

private slots:
    void initTestCase()
    {
        m_fake = std::make_unique<test_fake>();
        m_fake->useAsEndpoint();
        QVERIFY(convtest::MakeFixtures(m_fixtures.path()));
        m_long = convtest::Dump(m_fixtures.filePath(QStringLiteral("long.xlsx")));
        QVERIFY(!m_long.isEmpty());
    }

    void endedMidRun_data()
    {
        QTest::addColumn<bool>("overOriginals");
        QTest::addColumn<int>("stopAfter"); // cells done when the end comes
        QTest::addColumn<bool>("kill"); // SIGKILL instead of closing the window
        QTest::addColumn<int>("converted"); // files whole and translated afterwards

        // long.xlsx holds 120 text cells.
        QTest::newRow("closed in the first file, results to a folder") << false << 30 << false << 0;
        QTest::newRow("closed in the second file, results to a folder")
            << false << 150 << false << 1;
        QTest::newRow("closed in the second file, over the originals") << true << 150 << false << 1;
        QTest::newRow("killed in the second file, over the originals") << true << 150 << true << 1;
    }

    void endedMidRun()
    {
        QFETCH(bool, overOriginals);
        QFETCH(int, stopAfter);
        QFETCH(bool, kill);
        QFETCH(int, converted);

        QTemporaryDir work;
        const QString in = work.filePath(QStringLiteral("in"));
        const QString out = work.filePath(QStringLiteral("out"));
        QDir().mkpath(in);
        QDir().mkpath(out);
        const QStringList names { "a.xlsx", "b.xlsx", "c.xlsx" };
        QStringList paths;
        for (const QString& n : names) {
            paths << in + QLatin1Char('/') + n;
            QVERIFY(QFile::copy(m_fixtures.filePath(QStringLiteral("long.xlsx")), paths.last()));
            QFile::setPermissions(paths.last(), QFile::ReadOwner | QFile::WriteOwner);
        }
        const QByteArray original = ReadAll(paths.first());

        QProcess driver;
        driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args { "--key", "fault-delay:5" };
        args << (overOriginals ? QStringList { "--over-originals" } : QStringList { "--out", out });
        if (!kill)
            args << "--close-after" << QString::number(stopAfter);
        driver.start(QStringLiteral(TAVRELLO_RUN_DRIVER), args + paths);
        QVERIFY(driver.waitForStarted());

        int cells = 0;
        while (driver.state() == QProcess::Running && cells < stopAfter) {
            if (!driver.canReadLine() && !driver.waitForReadyRead(30000))
                break;
            while (driver.canReadLine()) {
                if (driver.readLine().startsWith("cell "))
                    ++cells;
            }
        }
        QCOMPARE(cells, stopAfter);
        if (kill)
            ::kill(pid_t(driver.processId()), SIGKILL);
        QVERIFY(driver.waitForFinished(30000));
        if (kill) {
            QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
        } else {
            QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
            QCOMPARE(driver.exitCode(), 0); // ended by the close, not by the run's end
        }

        // Every file is whole: the ones done are translated, the rest untouched.
        QMap<QString, QString> translated;
        for (int r = 1; r <= 120; ++r)
            translated.insert(QStringLiteral("Sheet!A%1").arg(r),
                QStringLiteral("[th] Row %1 of the sheet").arg(r));
        const QString results = overOriginals ? in : out;
        QStringList expectedResults = overOriginals ? names : names.mid(0, converted);
        QCOMPARE(FilesIn(results), expectedResults); // and no temporary file
        if (!overOriginals)
            QCOMPARE(FilesIn(in), names);
        for (int i = 0; i < 3; ++i) {
            const QString result = results + QLatin1Char('/') + names[i];
            if (i < converted) {
                const QString diff
                    = convtest::CompareWorkbooks(m_long, convtest::Dump(result), translated);
                QVERIFY2(diff.isEmpty(), qPrintable(names[i] + QStringLiteral(": ") + diff));
            } else if (overOriginals) {
                QCOMPARE(ReadAll(result), original);
            }
            if (!overOriginals)
                QCOMPARE(ReadAll(paths[i]), original);
        }
    }
};

QTEST_MAIN(TestCloseDuringRun)
#include "tst_CloseDuringRun.moc"
