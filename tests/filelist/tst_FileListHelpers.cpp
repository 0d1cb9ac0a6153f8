// The file list's path helpers, the wildcard test, the scrambling of the sample list
// and its round trip through the settings store.
#include "filelist/AddFolder.h"
#include "filelist/Main.h"
#include "filelist/SampleFiles.h"
#include "platform/Failure.h"
#include "platform/settings/SettingsStore.h"

#include <QtTest>

using namespace tavrello;

namespace {

struct VectorList : FileList {
    QStringList entries;
    int Count() const override { return int(entries.size()); }
    QString TextAt(int position) const override { return entries.value(position - 1); }
    void Add(const QString& path) override { entries.append(path); }
};

} // namespace

class TestFileListHelpers : public QObject {
    Q_OBJECT
private slots:
    void collapseBackslashes_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("plain") << "/home/ann/a.xlsx"
                               << "/home/ann/a.xlsx";
        QTest::newRow("doubled inside") << "/home//ann/a.xlsx"
                                        << "/home/ann/a.xlsx";
        QTest::newRow("run of four") << "/data////b.xlsx"
                                     << "/data/b.xlsx";
        QTest::newRow("leading run") << "///srv/share//x.xlsx"
                                     << "/srv/share/x.xlsx";
        QTest::newRow("root and name") << "//a.xlsx"
                                       << "/a.xlsx";
        QTest::newRow("only separators") << "////"
                                         << "/";
        QTest::newRow("trailing") << "/out//"
                                  << "/out/";
        QTest::newRow("backslash is a name character") << "/a\\\\b"
                                                       << "/a\\\\b";
    }
    void collapseBackslashes()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(CollapseBackslashes(in), out);
    }

    void isFileListed()
    {
        VectorList list;
        QVERIFY(!IsFileListed(list, QStringLiteral("/a.xlsx")));
        list.Add(QStringLiteral("/a.xlsx"));
        list.Add(QStringLiteral("/a.xlsx"));
        QCOMPARE(list.Count(), 2); // duplicates stay
        QVERIFY(IsFileListed(list, QStringLiteral("/a.xlsx")));
        QVERIFY(!IsFileListed(list, QStringLiteral("/A.xlsx")));
        QVERIFY(!IsFileListed(list, QStringLiteral("/a.xlsx ")));
    }

    void wildcard_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("match");
        QTest::newRow("every name") << "README"
                                    << "*.*" << true;
        QTest::newRow("dotless by star-dot-star") << "Makefile"
                                                  << "*.*" << true;
        QTest::newRow("extension") << "Book.xlsx"
                                   << "*.xlsx" << true;
        QTest::newRow("letter case") << "BOOK.XLSX"
                                     << "*.xlsx" << true;
        QTest::newRow("other extension") << "Book.xlsm"
                                         << "*.xlsx" << false;
        QTest::newRow("txt") << "notes.txt"
                             << "*.txt" << true;
        QTest::newRow("txt upper") << "NOTES.TXT"
                                   << "*.txt" << true;
        QTest::newRow("no dot for txt") << "notestxt"
                                        << "*.txt" << false;
        QTest::newRow("three letters find longer") << "Book.xlsx"
                                                   << "*.xls" << true;
        QTest::newRow("three letters exact") << "Old.xls"
                                             << "*.xls" << true;
        QTest::newRow("three letters other") << "Book.xml"
                                             << "*.xls" << false;
        QTest::newRow("four letters exact only") << "a.xlsxx"
                                                 << "*.xlsx" << false;
        QTest::newRow("question mark") << "a1.csv"
                                       << "a?.csv" << true;
        QTest::newRow("question mark needs one") << "a.csv"
                                                 << "a?.csv" << false;
        QTest::newRow("star inside") << "report-2024.xlsx"
                                     << "*.xl*" << true;
        QTest::newRow("thai name") << "ราคา.xlsx"
                                   << "*.xlsx" << true;
    }
    void wildcard()
    {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        QFETCH(bool, match);
        QCOMPARE(WildcardMatch(name, pattern), match);
    }

    void badNameChars_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bad");
        QTest::newRow("plain") << "Reports 2024" << false;
        QTest::newRow("thai") << "รายงาน" << false;
        QTest::newRow("tab") << "a\tb" << true;
        QTest::newRow("del") << QStringLiteral("a\x7f") << true;
        QTest::newRow("c1 control") << QString(QChar(0x85)) << true;
        QTest::newRow("just above c1") << QString(QChar(0xA0)) << false;
        QTest::newRow("question mark") << "what?" << true;
    }
    void badNameChars()
    {
        QFETCH(QString, name);
        QFETCH(bool, bad);
        QCOMPARE(HasBadNameChars(name), bad);
    }

    void scramble_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("codes"); // expected codes, one byte each
        QTest::newRow("empty") << ""
                               << "mirtalex" << QByteArray();
        // The bytes are scrambled: U+0492 is D2 92 and U+0493 is D2 93. Under 'm'
        // (109) 0x92 = 146 gives exactly 255 and stays; 0x93 = 147 gives 256 and wraps
        // to 1; 0xD2 = 210 gives 319 and wraps to 64.
        QTest::newRow("255 stays") << QString(QChar(0x492)) << "m" << QByteArray("\x40\xff");
        QTest::newRow("256 wraps to 1") << QString(QChar(0x493)) << "m" << QByteArray("\x40\x01");
        QTest::newRow("key repeats after eight")
            << "AAAAAAAAA"
            << "mirtalex" << QByteArray("\xae\xaa\xb3\xb5\xa2\xad\xa6\xb9\xae");
    }
    void scramble()
    {
        QFETCH(QString, plain);
        QFETCH(QString, key);
        QFETCH(QByteArray, codes);
        const QString scrambled = ScrambleText(plain, key);
        QCOMPARE(scrambled.size(), qsizetype(plain.toUtf8().size()));
        if (!codes.isEmpty())
            QCOMPARE(scrambled.toLatin1(), codes);
        QCOMPARE(UnscrambleText(scrambled, key), plain);
    }

    void scrambleRefusesTooLongText()
    {
        QVERIFY_THROWS_EXCEPTION(
            Failure, ScrambleText(QString(32768, QLatin1Char('a')), QStringLiteral("mirtalex")));
        QCOMPARE(ScrambleText(QString(32767, QLatin1Char('a')), QStringLiteral("mirtalex")).size(),
            32767);
    }

    void scrambledTextSurvivesTheStore()
    {
        // Control characters and codes 128 to 255 must come back as stored.
        const QString plain
            = QStringLiteral("/opt/tavrello/Samples/ราคา (ไทย).xlsx|/opt/x/a b.xlsx");
        const QString scrambled = ScrambleText(plain, QLatin1String(kScrambleKey));
        settings::SaveSetting(settings::Snapshot, scrambled);
        QCOMPARE(settings::GetSetting(settings::Snapshot, QString()), scrambled);
        QCOMPARE(UnscrambleText(settings::GetSetting(settings::Snapshot, QString()),
                     QLatin1String(kScrambleKey)),
            plain);
        settings::DeleteSetting(settings::Snapshot);
    }
};

QTEST_GUILESS_MAIN(TestFileListHelpers)
#include "tst_FileListHelpers.moc"
