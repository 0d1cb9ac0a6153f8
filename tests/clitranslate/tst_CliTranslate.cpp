// tavrello-cli translate, run as a user runs it, against the fake translation service
// in its own process, on copies of fixtures made by openpyxl and of the corpus;
// openpyxl reads back what the program saved.
#include "CliProcess.h"
#include "FakeService.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

#include <csignal>

using tavrello::test::FakeService;
using tavrello::test::RecordedRequest;

namespace {

using Run = tavrello::test::CliRun;
using tavrello::test::FileBytes;
using tavrello::test::FileTree;

QString Script()
{
    return qEnvironmentVariable("TAVRELLO_SOURCE_DIR")
        + QStringLiteral("/tests/clitranslate/books.py");
}

// Each test gets a translation memory of its own (XDG_DATA_HOME), made afresh.
QString g_dataHome;

QProcessEnvironment RunEnvironment(const QString& key)
{
    QProcessEnvironment env = tavrello::test::CliEnvironment(key);
    env.insert(QStringLiteral("XDG_DATA_HOME"), g_dataHome);
    return env;
}

// Runs tavrello-cli translate with these arguments in `folder`. These tests are
// about the text cells, so every run is --cells-only; the other texts a reader sees
// have tests of their own (tst_CliReaderTexts.cpp).
Run Translate(
    const QString& folder, const QStringList& args, const QString& key = QStringLiteral("cli-key"))
{
    return tavrello::test::RunCli(
        QStringList { QStringLiteral("translate"), QStringLiteral("--cells-only") } + args,
        RunEnvironment(key), folder);
}

// {path: workbook} as openpyxl reads them (books.py dump).
QJsonObject Dump(const QStringList& paths)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
        QStringList { Script(), QStringLiteral("dump") } + paths);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        qFatal("books.py dump failed: %s", p.readAllStandardError().constData());
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QJsonObject DumpOne(const QString& path) { return Dump({ path }).value(path).toObject(); }

// A cell's text as openpyxl gives it, turned into what the program sends: openpyxl
// leaves the _xHHHH_ escapes of the file as they are (our reader decodes them), and
// a carriage return goes to the service as a line feed.
QString Sent(QString text)
{
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const char16_t code = char16_t(m.captured(1).toUShort(nullptr, 16));
        if (code == 0)
            continue; // no text can hold it: it stays as written
        out += text.mid(at, m.capturedStart() - at) + QChar(code);
        at = m.capturedEnd();
    }
    out += text.mid(at);
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

// A text as openpyxl reads it back: the control characters that XML cannot hold
// stay in their _xHHHH_ escapes.
QString AsRead(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n'))
            out += QStringLiteral("_x%1_")
                       .arg(c.unicode(), 4, 16, QLatin1Char('0'))
                       .toUpper()
                       .replace(QLatin1String("_X"), QLatin1String("_x"));
        else
            out += c;
    }
    return out;
}

bool Copy(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

// The rows of a translation memory, read by Python's own sqlite3; -1 when it cannot
// be read (yet).
qint64 MemoryRows(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("
                           "'select count(*) from memory').fetchone()[0])"),
            path });
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toLongLong();
}

// The texts of the translation requests, without the key test.
QList<RecordedRequest> TextRequests(const QList<RecordedRequest>& all)
{
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : all) {
        if (r.texts() != QStringList { QStringLiteral("This is a test") })
            out << r;
    }
    return out;
}

} // namespace

class CliTranslate : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeService> fake;
    QTemporaryDir fixtures;

    std::unique_ptr<QTemporaryDir> dataHome;

    QString fixture(const QString& name) const { return fixtures.filePath(name); }
    QString memoryFile() const { return dataHome->filePath("tavrello/memory.sqlite"); }

    // Compares openpyxl's reading of `saved` with `original`: the same sheets, every
    // cell the same except the text cells for which `inScope("Sheet!A1")` holds,
    // which must hold the fake's translation of their text. Empty when they match.
    QString compare(const QJsonObject& original, const QJsonObject& saved,
        const std::function<bool(const QString&)>& inScope,
        const QString& source = QStringLiteral("en"), const QString& target = QStringLiteral("th"))
    {
        if (original.contains(QLatin1String("error")) || saved.contains(QLatin1String("error")))
            return QStringLiteral("unreadable: %1 %2")
                .arg(original.value("error").toString(), saved.value("error").toString());
        const QJsonArray a = original.value("sheets").toArray();
        const QJsonArray b = saved.value("sheets").toArray();
        if (a.size() != b.size())
            return QStringLiteral("sheet count %1 != %2").arg(a.size()).arg(b.size());
        for (qsizetype s = 0; s < a.size(); ++s) {
            const QString title = a[s].toObject().value("title").toString();
            if (b[s].toObject().value("title").toString() != title)
                return QStringLiteral("sheet %1 renamed").arg(title);
            const QJsonObject ca = a[s].toObject().value("cells").toObject();
            const QJsonObject cb = b[s].toObject().value("cells").toObject();
            if (ca.keys() != cb.keys())
                return QStringLiteral("%1: other cells").arg(title);
            for (const QString& cell : ca.keys()) {
                const QJsonArray va = ca.value(cell).toArray();
                const QJsonArray vb = cb.value(cell).toArray();
                const QString where = title + QLatin1Char('!') + cell;
                QJsonArray want = va;
                if (va[0].toString() == QLatin1String("s") && inScope(where))
                    want = QJsonArray { "s",
                        AsRead(fake->expectedTranslation(Sent(va[1].toString()), source, target)) };
                if (vb != want)
                    return QStringLiteral("%1: %2 where %3 was expected")
                        .arg(where,
                            QString::fromUtf8(QJsonDocument(vb).toJson(QJsonDocument::Compact)),
                            QString::fromUtf8(QJsonDocument(want).toJson(QJsonDocument::Compact)));
            }
        }
        return {};
    }

    QString compareAll(const QString& original, const QString& saved)
    {
        const QJsonObject d = Dump({ original, saved });
        return compare(d.value(original).toObject(), d.value(saved).toObject(),
            [](const QString&) { return true; });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
            { Script(), QStringLiteral("make"), fixtures.path() });
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        fake = std::make_unique<FakeService>();
        fake->useAsEndpoint();
    }
    void init()
    {
        fake->reset();
        dataHome = std::make_unique<QTemporaryDir>();
        g_dataHome = dataHome->path();
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("no path") << QStringList { "--in-place" } << "needs at least one PATH";
        QTest::newRow("nowhere to go") << QStringList { "a.xlsx" } << "--out DIR";
        QTest::newRow("both") << QStringList { "--in-place", "--out", ".", "a.xlsx" } << "not both";
        QTest::newRow("bad --to") << QStringList { "--to", "fr", "--in-place", "a.xlsx" }
                                  << "--to takes th";
        QTest::newRow("bad --scope")
            << QStringList { "--scope", "A1:", "--in-place", "a.xlsx" } << "--scope takes";
        QTest::newRow("unknown option") << QStringList { "--fast", "--in-place", "a.xlsx" }
                                        << "unknown option --fast for translate; see "
                                           "tavrello-cli translate --help";
        QTest::newRow("--skip-existing without --out")
            << QStringList { "--skip-existing", "--in-place", "a.xlsx" } << "--skip-existing";
        QTest::newRow("bad --price")
            << QStringList { "--price", "cheap", "--dry-run", "a.xlsx" } << "--price takes";
        QTest::newRow("memory twice") << QStringList { "--memory", "m.db", "--no-memory",
            "--dry-run", "a.xlsx" } << "not both";
        QTest::newRow("missing --out folder")
            << QStringList { "--out", "nowhere", "a.xlsx" } << "does not exist";
        QTest::newRow("--force without --out")
            << QStringList { "--force", "--in-place", "a.xlsx" } << "--force";
        QTest::newRow("value on a flag")
            << QStringList { "--in-place=yes", "a.xlsx" } << "takes no value";
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const Run r = Translate(dir.path(), args);
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        QVERIFY(fake->requests().isEmpty());
    }

    void help()
    {
        QTemporaryDir dir;
        const Run r = Translate(dir.path(), { "-h" });
        QCOMPARE(r.status, 0);
        for (const char* option :
            { "--to", "--scope", "--out", "--in-place", "--force", "--every-cell", "--dry-run",
                "--quiet", "--memory", "--no-memory", "--skip-existing", "--send-all", "--glossary",
                "--log", "--json", "--price", "Exit status" })
            QVERIFY2(r.out.contains(QLatin1String(option)), option);
    }

    // The numbers of a dry run against fixtures counted by hand; nothing is sent or
    // written, and no key is needed.
    void dryRun_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("lines");
        // "สวัสดี" has no Latin letter: it needs no translation into Thai.
        QTest::newRow("batched")
            << QStringList {}
            << QStringList { "counted.xlsx: 7 text cells, 5 distinct texts (1 skipped, 0 from "
                             "the memory), 23 characters to send in 1 request",
                   "counted2.xlsx: 3 text cells, 2 distinct texts (0 skipped, 0 from the "
                   "memory), 5 characters to send in 1 request",
                   "Total: 2 files, 10 text cells, 6 distinct texts (1 skipped, 0 from the "
                   "memory), 28 characters to send in 2 requests",
                   "Cost: about $0.00056 at $20 per million characters." };
        QTest::newRow("send all, own price")
            << QStringList { "--send-all", "--price", "25" }
            << QStringList { "counted.xlsx: 7 text cells, 5 distinct texts (0 skipped, 0 from "
                             "the memory), 29 characters to send in 1 request",
                   "counted2.xlsx: 3 text cells, 2 distinct texts (0 skipped, 0 from the "
                   "memory), 5 characters to send in 1 request",
                   "Total: 2 files, 10 text cells, 6 distinct texts (0 skipped, 0 from the "
                   "memory), 34 characters to send in 2 requests",
                   "Cost: about $0.00085 at $25 per million characters." };
        QTest::newRow("every cell")
            << QStringList { "--every-cell" }
            << QStringList { "counted.xlsx: 7 text cells, 5 distinct texts (0 skipped, 0 from "
                             "the memory), 39 characters to send in 7 requests",
                   "counted2.xlsx: 3 text cells, 2 distinct texts (0 skipped, 0 from the "
                   "memory), 15 characters to send in 3 requests",
                   "Total: 2 files, 10 text cells, 6 distinct texts (0 skipped, 0 from the "
                   "memory), 54 characters to send in 10 requests",
                   "Cost: about $0.0011 at $20 per million characters." };
    }
    void dryRun()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, lines);
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("counted.xlsx"), dir.filePath("counted.xlsx")));
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("counted2.xlsx")));
        const QByteArray before = FileBytes(dir.filePath("counted.xlsx"));
        const Run r = Translate(dir.path(),
            QStringList { "--dry-run" } + options + QStringList { "counted.xlsx", "counted2.xlsx" },
            QString());
        QCOMPARE(r.status, 0);
        const QStringList out = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(out.size(), 4);
        QCOMPARE(out[0], lines[0]);
        QCOMPARE(out[1], lines[1]);
        QVERIFY2(out[2].startsWith(lines[2]), qPrintable(out[2]));
        QVERIFY(out[2].contains("nothing was sent"));
        QCOMPARE(out[3], lines[3]);
        QVERIFY(!QFile::exists(memoryFile())); // a dry run writes nothing, not even that
        QVERIFY(fake->requests().isEmpty());
        QCOMPARE(FileBytes(dir.filePath("counted.xlsx")), before);
        QCOMPARE(FileTree(dir.path()), (QStringList { "counted.xlsx", "counted2.xlsx" }));
    }

    // A workbook of thousands of texts has the memory looked up and its texts judged
    // beside the run's own work: what its dry run counts is what a run then does.
    void dryRunOfALargeWorkbook()
    {
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("large.xlsx"), dir.filePath("large.xlsx")));
        QDir(dir.path()).mkpath("out");
        QCOMPARE(
            Translate(dir.path(), { "--out", "out", "--scope", "Lines!A1:A1000", "large.xlsx" })
                .status,
            0);
        const Run dry = Translate(dir.path(), { "--dry-run", "large.xlsx" }, QString());
        QCOMPARE(dry.status, 0);
        static const QRegularExpression counted(
            QStringLiteral("^large.xlsx: 7400 text cells, 5400 distinct texts \\(400 skipped, "
                           "1000 from the memory\\), (\\d+) characters to send in (\\d+) "
                           "requests$"),
            QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = counted.match(dry.out);
        QVERIFY2(m.hasMatch(), qPrintable(dry.out));

        fake->reset();
        const Run r = Translate(dir.path(), { "--out", "out", "--force", "large.xlsx" });
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains(QStringLiteral("Texts skipped (nothing to translate): 400\n"
                                               "Texts from the memory: 1000\n"
                                               "Characters sent: %1\n")
                                    .arg(m.captured(1))),
            qPrintable(r.out));
        QCOMPARE(TextRequests(fake->requests()).size(), m.captured(2).toInt());
    }

    // Texts are cut at 128 and at about 5,000 characters, in order, and every
    // translation lands in its own cell.
    void batching()
    {
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("many.xlsx"), dir.filePath("in/many.xlsx")));
        QDir(dir.path()).mkpath("out");
        const Run r = Translate(dir.path(), { "--out", "out", "in/many.xlsx" });
        QCOMPARE(r.status, 0);
        QVERIFY2(r.out.contains("Cells translated: 305"), qPrintable(r.out));
        QVERIFY2(r.out.contains("Requests made: 5 "), qPrintable(r.out));

        QStringList expected;
        for (int i = 0; i < 300; ++i)
            expected << QStringLiteral("Item %1").arg(i, 3, 10, QLatin1Char('0'));
        for (int i = 0; i < 5; ++i)
            expected << QString(1499, QChar(u'a' + i)) + QLatin1Char('!');

        QList<RecordedRequest> requests = TextRequests(fake->requests());
        QCOMPARE(requests.size(), 4);
        // Several requests are under way at once and may arrive in any order; put
        // them in the order of their first text.
        std::sort(requests.begin(), requests.end(),
            [&](const RecordedRequest& a, const RecordedRequest& b) {
                return expected.indexOf(a.texts().value(0)) < expected.indexOf(b.texts().value(0));
            });
        QList<int> sizes;
        QStringList all;
        for (const RecordedRequest& q : requests) {
            sizes << int(q.texts().size());
            all << q.texts();
            QCOMPARE(q.method, QStringLiteral("POST"));
            QCOMPARE(q.header("X-HTTP-Method-Override"), QByteArray("GET"));
            QCOMPARE(q.paramNames().first(), QStringLiteral("key"));
            QCOMPARE(q.paramNames().last(), QStringLiteral("format"));
            QCOMPARE(q.param("format"), QStringLiteral("text"));
            QVERIFY(!q.target.contains("cli-key"));
            qsizetype characters = 0;
            for (const QString& t : q.texts())
                characters += t.size();
            QVERIFY(characters <= 5000);
        }
        QCOMPARE(sizes, (QList<int> { 128, 128, 47, 2 }));
        QCOMPARE(all, expected);

        QCOMPARE(
            compareAll(dir.filePath("in/many.xlsx"), dir.filePath("out/many.xlsx")), QString());
    }

    // Identical texts go once a run, across files; --every-cell sends one request a
    // text cell, as the window does. Both give the same workbooks.
    void reuseAndEveryCell_data()
    {
        QTest::addColumn<bool>("everyCell");
        QTest::addColumn<int>("requests"); // the key test included
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("reuse") << false << 3
                               << QStringList { "Hello", "Total", "Thank you", "สวัสดี", "😀 ok",
                                      "Price" };
        QTest::newRow("every cell") << true << 11
                                    << QStringList { "Hello", "Hello", "Total", "Thank you",
                                           "Hello", "สวัสดี", "😀 ok", "Hello", "Price", "Price" };
    }
    void reuseAndEveryCell()
    {
        QFETCH(bool, everyCell);
        QFETCH(int, requests);
        QFETCH(QStringList, sent);
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("counted.xlsx"), dir.filePath("counted.xlsx")));
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("counted2.xlsx")));
        QDir(dir.path()).mkpath("out");
        QStringList args { "--send-all", "--out", "out", "counted.xlsx", "counted2.xlsx" };
        if (everyCell)
            args.prepend("--every-cell");
        const Run r = Translate(dir.path(), args);
        QCOMPARE(r.status, 0);
        QVERIFY2(
            r.out.contains(QStringLiteral("Requests made: %1 ").arg(requests)), qPrintable(r.out));
        QVERIFY2(r.out.contains("Cells translated: 10\nCells failed: 0\n"), qPrintable(r.out));
        const QList<RecordedRequest> all = fake->requests();
        QCOMPARE(all.size(), requests);
        QStringList texts;
        for (const RecordedRequest& q : TextRequests(all)) {
            if (everyCell)
                QCOMPARE(q.texts().size(), 1);
            texts << q.texts();
        }
        if (!everyCell) {
            std::sort(texts.begin(), texts.end());
            std::sort(sent.begin(), sent.end());
        }
        QCOMPARE(texts, sent);
        QCOMPARE(
            compareAll(dir.filePath("counted.xlsx"), dir.filePath("out/counted.xlsx")), QString());
        QCOMPARE(compareAll(dir.filePath("counted2.xlsx"), dir.filePath("out/counted2.xlsx")),
            QString());
    }

    // --scope and --to, in both modes: only the cells in scope change.
    void scopes_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("changed"); // empty: every text cell
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("textRequests");
        for (const bool every : { false, true }) {
            const QStringList mode = every ? QStringList { "--every-cell" } : QStringList {};
            const char* tag = every ? " every cell" : "";
            QTest::addRow("active sheet%s", tag)
                << mode + QStringList { "--scope", "active-sheet" } << "scoped.xlsx"
                << QStringList { "Second Sheet!A1", "Second Sheet!B2" } << "en" << (every ? 2 : 1);
            // Overlapping blocks: B2 is translated once in batches; the window's walk
            // (--every-cell) takes it twice, as the window does.
            QTest::addRow("range on a named sheet%s", tag)
                << mode + QStringList { "--scope=First!A1:B2,B2:C2" } << "scoped.xlsx"
                << QStringList { "First!A1", "First!B1", "First!A2", "First!B2", "First!C2" }
                << "en" << (every ? 6 : 1);
            QTest::addRow("range on the active sheet%s", tag)
                << mode + QStringList { "--scope", "B1:C9" } << "scoped.xlsx"
                << QStringList { "Second Sheet!B2" } << "en" << 1;
            QTest::addRow("Thai to English%s", tag)
                << mode + QStringList { "--to", "en" } << "thai.xlsx" << QStringList {} << "th"
                << (every ? 3 : 1);
        }
    }
    void scopes()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, file);
        QFETCH(QStringList, changed);
        QFETCH(QString, source);
        QFETCH(int, textRequests);
        QTemporaryDir dir;
        QVERIFY(Copy(fixture(file), dir.filePath(file)));
        const QString copy = dir.filePath("copy.xlsx");
        QVERIFY(Copy(fixture(file), copy));
        const Run r = Translate(dir.path(), options + QStringList { "--in-place", file });
        QCOMPARE(r.status, 0);
        const QList<RecordedRequest> sent = TextRequests(fake->requests());
        QCOMPARE(sent.size(), textRequests);
        const QString target
            = source == QLatin1String("th") ? QStringLiteral("en") : QStringLiteral("th");
        QCOMPARE(sent.value(0).param("source"), source);
        QCOMPARE(sent.value(0).param("target"), target);
        const QJsonObject d = Dump({ copy, dir.filePath(file) });
        if (options.contains("--every-cell") && changed.size() == 5) {
            // The window's walk translates B2 twice: its text is the translation of
            // the translation.
            const QJsonObject saved = d.value(dir.filePath(file)).toObject();
            const QString b2 = saved.value("sheets")
                                   .toArray()[0]
                                   .toObject()
                                   .value("cells")
                                   .toObject()
                                   .value("B2")
                                   .toArray()[1]
                                   .toString();
            QCOMPARE(b2, fake->expectedTranslation(fake->expectedTranslation("F22")));
            changed.removeAll("First!B2");
            QJsonObject original = d.value(copy).toObject();
            QJsonArray sheets = original.value("sheets").toArray();
            QJsonObject first = sheets[0].toObject();
            QJsonObject cells = first.value("cells").toObject();
            cells.insert("B2", QJsonArray { "s", b2 });
            first.insert("cells", cells);
            sheets[0] = first;
            original.insert("sheets", sheets);
            QCOMPARE(
                compare(original, saved, [&](const QString& c) { return changed.contains(c); }),
                QString());
            return;
        }
        QCOMPARE(compare(
                     d.value(copy).toObject(), d.value(dir.filePath(file)).toObject(),
                     [&](const QString& c) { return changed.isEmpty() || changed.contains(c); },
                     source, target),
            QString());
    }

    // A folder and its subfolders: workbooks of the four kinds, found in order and
    // saved under the same names below --out; hidden files, lock files, other files
    // and links to folders are left alone. A file that cannot be opened fails on its
    // own: the others are done, the exit status is 1 and the summary names it.
    void folderTree()
    {
        QTemporaryDir dir;
        const QString corpus
            = qEnvironmentVariable("TAVRELLO_CORPUS_DIR") + QStringLiteral("/excel-made/");
        QVERIFY(Copy(fixture("counted.xlsx"), dir.filePath("in/counted.xlsx")));
        QVERIFY(Copy(corpus + "macro01.xlsm", dir.filePath("in/sub/macro01.xlsm")));
        QVERIFY(Copy(fixture("thai.xlsx"), dir.filePath("in/sub/deeper/Thai.XLSX")));
        QVERIFY(Copy(fixture("broken.xlsx"), dir.filePath("in/sub/broken.xlsx")));
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("in/.hidden.xlsx")));
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("in/~$counted.xlsx")));
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("in/.~lock.counted.xlsx#")));
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("in/.git/kept.xlsx")));
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("elsewhere/linked.xlsx")));
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("in/notes.txt")));
        QVERIFY(QFile::link(dir.filePath("elsewhere"), dir.filePath("in/link")));
        QDir(dir.path()).mkpath("out");

        const Run r = Translate(dir.path(), { "--send-all", "--out", "out", "in" });
        QCOMPARE(r.status, 1);
        QCOMPARE(FileTree(dir.filePath("out")),
            (QStringList { "counted.xlsx", "sub/deeper/Thai.XLSX", "sub/macro01.xlsm" }));
        // Non-terminal progress: one line per file, in order.
        const QStringList progress = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(progress.size(), 4);
        QVERIFY2(progress[0].startsWith("[1/4] in/counted.xlsx: 7 cells translated"),
            qPrintable(progress[0]));
        QVERIFY2(progress[1].startsWith("[2/4] in/sub/broken.xlsx: not done: "),
            qPrintable(progress[1]));
        QVERIFY2(progress[2].startsWith("[3/4] in/sub/macro01.xlsm: "), qPrintable(progress[2]));
        QVERIFY2(
            progress[3].startsWith("[4/4] in/sub/deeper/Thai.XLSX: "), qPrintable(progress[3]));
        QVERIFY2(r.out.contains("Files: 3 done, 1 failed, of 4\n"), qPrintable(r.out));
        QVERIFY2(r.out.contains(QRegularExpression("Failed:\n  in/sub/broken.xlsx: .+\n")),
            qPrintable(r.out));

        QCOMPARE(compareAll(dir.filePath("in/counted.xlsx"), dir.filePath("out/counted.xlsx")),
            QString());
        QCOMPARE(
            compareAll(dir.filePath("in/sub/macro01.xlsm"), dir.filePath("out/sub/macro01.xlsm")),
            QString());
        QCOMPARE(compareAll(dir.filePath("in/sub/deeper/Thai.XLSX"),
                     dir.filePath("out/sub/deeper/Thai.XLSX")),
            QString());
    }

    // Workbooks saved by the spreadsheet application itself, translated in place:
    // every text cell changes, nothing else does, and openpyxl reads every result.
    void corpusInPlace()
    {
        QTemporaryDir dir;
        const QString corpus
            = qEnvironmentVariable("TAVRELLO_CORPUS_DIR") + QStringLiteral("/excel-made/");
        const QStringList names { "rich_string01.xlsx", "table01.xlsx", "chartsheet01.xlsx",
            "utf8_01.xlsx", "merge_range01.xlsx", "comment01.xlsx", "hyperlink01.xlsx",
            "shared_strings01.xlsx" };
        for (const QString& name : names)
            QVERIFY(Copy(corpus + name, dir.filePath("books/" + name)));
        const Run r = Translate(dir.path(), { "--send-all", "--in-place", "--quiet", "books" });
        QVERIFY2(r.status == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err)); // --quiet
        QStringList originals;
        QStringList saved;
        for (const QString& name : names) {
            originals << corpus + name;
            saved << dir.filePath("books/" + name);
        }
        const QJsonObject d = Dump(originals + saved);
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QString diff = compare(d.value(originals[i]).toObject(),
                d.value(saved[i]).toObject(), [](const QString&) { return true; });
            QVERIFY2(diff.isEmpty(), qPrintable(names[i] + ": " + diff));
        }
    }

    // --out refuses to replace a file unless --force; the original is never touched.
    // A name in a legacy encoding (Latin-1 "caf\xe9.xlsx", not UTF-8) is found in a
    // folder, can be named, and its result is saved under the same bytes.
    void namesThatAreNotUtf8()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("in") && QDir(dir.path()).mkpath("out"));
        const QByteArray name = "caf\xe9.xlsx";
        const QByteArray input = QFile::encodeName(dir.filePath("in")) + '/' + name;
        const QByteArray original = FileBytes(fixture("counted2.xlsx"));
        FILE* f = std::fopen(input.constData(), "wb");
        QVERIFY(f);
        std::fwrite(original.constData(), 1, std::size_t(original.size()), f);
        std::fclose(f);
        const Run folder = Translate(dir.path(), { "--out", "out", "in" });
        QVERIFY2(folder.status == 0, qPrintable(folder.out + folder.err));
        QVERIFY2(folder.out.contains("Files: 1 done"), qPrintable(folder.out));
        const QByteArray output = QFile::encodeName(dir.filePath("out")) + '/' + name;
        QVERIFY(::access(output.constData(), R_OK) == 0);

        // Named on the command line, through the shell: QProcess passes arguments as UTF-8.
        QProcess p;
        p.setProcessEnvironment(RunEnvironment(QStringLiteral("cli-key")));
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"),
                QStringLiteral("exec \"$0\" translate --in-place \"$(printf 'in/caf\\351.xlsx')\""),
                qEnvironmentVariable("TAVRELLO_CLI") });
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardOutput() + p.readAllStandardError());
        QFile saved;
        FILE* g = std::fopen(input.constData(), "rb");
        QVERIFY(g && saved.open(g, QIODevice::ReadOnly));
        QVERIFY(saved.readAll() != original);
        saved.close();
        std::fclose(g);
        // QTemporaryDir cannot remove what Qt cannot name.
        ::unlink(input.constData());
        ::unlink(output.constData());
    }

    void outputExists()
    {
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("counted2.xlsx")));
        QVERIFY(Copy(fixture("thai.xlsx"), dir.filePath("out/counted2.xlsx")));
        const QByteArray original = FileBytes(dir.filePath("counted2.xlsx"));
        const QByteArray existing = FileBytes(dir.filePath("out/counted2.xlsx"));

        Run r = Translate(dir.path(), { "--out", "out", "counted2.xlsx" });
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("exists already. Give --force"), qPrintable(r.out));
        QCOMPARE(FileBytes(dir.filePath("out/counted2.xlsx")), existing);
        QVERIFY(fake->requests().isEmpty()); // nothing to do: not even the key test

        r = Translate(dir.path(), { "--out", "out", "--force", "counted2.xlsx" });
        QCOMPARE(r.status, 0);
        QCOMPARE(compareAll(dir.filePath("counted2.xlsx"), dir.filePath("out/counted2.xlsx")),
            QString());
        QCOMPARE(FileBytes(dir.filePath("counted2.xlsx")), original);
        QCOMPARE(FileTree(dir.path()), (QStringList { "counted2.xlsx", "out/counted2.xlsx" }));
    }

    // A missing or refused key: exit status 3, one request at most, nothing written.
    void refusedKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("says");
        QTest::newRow("refused") << "bad-key-123" << 1
                                 << "The key is not working. Reason: Bad Request.";
        QTest::newRow("missing") << QString() << 0 << "No API key.";
    }
    void refusedKey()
    {
        QFETCH(QString, key);
        QFETCH(int, requests);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("counted.xlsx"), dir.filePath("counted.xlsx")));
        const QByteArray before = FileBytes(dir.filePath("counted.xlsx"));
        Run r = Translate(dir.path(), { "--in-place", "counted.xlsx" }, key);
        QCOMPARE(r.status, 3);
        QVERIFY2(r.err.contains(says), qPrintable(r.err));
        if (!key.isEmpty())
            QVERIFY(!(r.out + r.err).contains(key));
        QCOMPARE(fake->requests().size(), requests);
        QCOMPARE(FileBytes(dir.filePath("counted.xlsx")), before);
        QCOMPARE(FileTree(dir.path()), QStringList { "counted.xlsx" });
    }

    // Busy answers mid-run are retried; a request still refused after its retries
    // fails its file: nothing more of it is sent, it is not saved, and the summary
    // names its cells. The next file goes on.
    void serviceFaults()
    {
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("counted.xlsx"), dir.filePath("a.xlsx")));
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("b.xlsx")));
        QDir(dir.path()).mkpath("out");
        fake->addFault("delay:0", {}, 1); // the key test goes through
        fake->addFault("503", {}, 4); // a.xlsx: the request and its 3 retries
        fake->addFault("429", {}, 1); // b.xlsx: once, then answered
        const Run r = Translate(dir.path(), { "--send-all", "--out", "out", "a.xlsx", "b.xlsx" });
        QCOMPARE(r.status, 1);
        QCOMPARE(fake->requests().size(), 7);
        QVERIFY2(
            r.out.contains("Files: 1 done, 1 failed, of 2\nCells translated: 3\nCells failed: 7\n"),
            qPrintable(r.out));
        QVERIFY2(r.out.contains("Requests made: 7 "), qPrintable(r.out));
        // Only b.xlsx's answered request counts: "Hello", "Price".
        QVERIFY2(r.out.contains("Characters sent: 10\n"), qPrintable(r.out));
        QVERIFY2(r.out.contains("  a.xlsx: not saved: the translation service stopped answering"),
            qPrintable(r.out));
        for (const char* cell :
            { "Data!A1", "Data!A2", "Data!A3", "Data!B3", "More!A1", "More!A2", "More!A3" }) {
            QVERIFY2(r.out.contains(QStringLiteral(
                         "  a.xlsx %1: The translation service refused the request (HTTP 503 "
                         "Service Unavailable): The service is currently unavailable.\n")
                                        .arg(QLatin1String(cell))),
                cell);
        }
        QCOMPARE(FileTree(dir.filePath("out")), QStringList { "b.xlsx" });
        QCOMPARE(compareAll(dir.filePath("b.xlsx"), dir.filePath("out/b.xlsx")), QString());
    }

    // The service goes away after the key test: each file fails with one line saying
    // so, none is saved, and after three files in a row the run stops with exit 1.
    void serviceGoneStopsTheRun_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("batches") << QStringList {};
        QTest::newRow("every cell") << QStringList { "--every-cell" };
        QTest::newRow("in place") << QStringList { "--in-place" };
    }
    void serviceGoneStopsTheRun()
    {
        QFETCH(QStringList, options);
        QTemporaryDir dir;
        const QStringList names { "a.xlsx", "b.xlsx", "c.xlsx", "d.xlsx" };
        for (const QString& name : names)
            QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath(name)));
        const QByteArray original = FileBytes(dir.filePath("a.xlsx"));
        QDir(dir.path()).mkpath("out");
        fake->addFault("delay:0", {}, 1); // the key test goes through
        fake->addFault("reset", {}, -1); // then nothing answers
        if (!options.contains("--in-place"))
            options << QStringList { "--out", "out" };
        const Run r = Translate(dir.path(), options + names);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("Files: 0 done, 3 failed, of 4; stopped after 3 files in a row "
                                "failed because the translation service stopped answering "
                                "(1 not tried)\nCells translated: 0\n"),
            qPrintable(r.out));
        QVERIFY2(r.out.contains("Characters sent: 0\n"), qPrintable(r.out));
        QVERIFY2(r.out.contains("  a.xlsx: not saved: the translation service stopped answering, "
                                "so the rest of the file was not sent. The translation service "
                                "could not be reached"),
            qPrintable(r.out));
        QVERIFY2(r.err.contains("[3/4] c.xlsx: not saved: "), qPrintable(r.err));
        QVERIFY2(!r.err.contains("d.xlsx"), qPrintable(r.err));
        QVERIFY(!(r.out + r.err).contains("cli-key"));
        QCOMPARE(FileTree(dir.filePath("out")), QStringList {});
        for (const QString& name : names)
            QCOMPARE(FileBytes(dir.filePath(name)), original);
    }

    // The service dies after the key test and two answers in the middle of a
    // workbook: the file is not saved and the run exits 1; the same command run again
    // sends only the texts that were not answered, and the result is whole.
    void rerunAfterCut()
    {
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("many.xlsx"), dir.filePath("many.xlsx")));
        QDir(dir.path()).mkpath("out");
        fake->addFault("delay:0", {}, 3); // the key test and two requests
        fake->addFault("reset", {}, -1);
        const QStringList args { "--out", "out", "many.xlsx" };
        Run r = Translate(dir.path(), args);
        QCOMPARE(r.status, 1);
        QCOMPARE(FileTree(dir.filePath("out")), QStringList {});
        const QList<RecordedRequest> first = TextRequests(fake->requests());
        QSet<QString> answered;
        for (qsizetype i = 0; i < 2 && i < first.size(); ++i) {
            for (const QString& t : first[i].texts())
                answered.insert(t);
        }
        QVERIFY(!answered.isEmpty());

        fake->reset();
        r = Translate(dir.path(), args);
        QCOMPARE(r.status, 0);
        QSet<QString> again;
        for (const RecordedRequest& q : TextRequests(fake->requests())) {
            for (const QString& t : q.texts())
                again.insert(t);
        }
        QVERIFY(!again.intersects(answered));
        QCOMPARE(again.size() + answered.size(), qsizetype(305));
        QVERIFY2(r.out.contains(QStringLiteral("Texts from the memory: %1\n").arg(answered.size())),
            qPrintable(r.out));
        QCOMPARE(compareAll(dir.filePath("many.xlsx"), dir.filePath("out/many.xlsx")), QString());
    }

    // A second run of the same texts sends none of them; with --no-memory it sends
    // them all again; --memory FILE chooses another database.
    void memoryAcrossRuns()
    {
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("counted.xlsx"), dir.filePath("a.xlsx")));
        const QStringList args { "--out", "out", "--force", "a.xlsx" };
        QDir(dir.path()).mkpath("out");
        QCOMPARE(Translate(dir.path(), args).status, 0);
        QCOMPARE(TextRequests(fake->requests()).size(), 1);
        QVERIFY(QFile::exists(memoryFile()));

        fake->reset();
        Run r = Translate(dir.path(), args);
        QCOMPARE(r.status, 0);
        QCOMPARE(TextRequests(fake->requests()).size(), 0);
        QVERIFY2(r.out.contains("Texts from the memory: 4\n"), qPrintable(r.out));
        QVERIFY2(r.out.contains("Characters sent: 0\n"), qPrintable(r.out));
        QCOMPARE(compareAll(dir.filePath("a.xlsx"), dir.filePath("out/a.xlsx")).isEmpty(), false);

        fake->reset();
        r = Translate(dir.path(), QStringList { "--no-memory" } + args);
        QCOMPARE(TextRequests(fake->requests()).size(), 1);
        fake->reset();
        r = Translate(dir.path(), QStringList { "--memory", dir.filePath("m.db") } + args);
        QCOMPARE(TextRequests(fake->requests()).size(), 1);
        QVERIFY(QFile::exists(dir.filePath("m.db")));
    }

    // A damaged memory is an error that names the file before anything is sent.
    void damagedMemory()
    {
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("b.xlsx")));
        const QByteArray before = FileBytes(dir.filePath("b.xlsx"));
        QFile bad(dir.filePath("memory.sqlite"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(4096, 'x'));
        bad.close();
        const Run r = Translate(
            dir.path(), { "--memory", dir.filePath("memory.sqlite"), "--in-place", "b.xlsx" });
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(QStringLiteral("The translation memory %1 cannot be opened")
                                    .arg(dir.filePath("memory.sqlite"))),
            qPrintable(r.err));
        QVERIFY2(r.err.contains("--no-memory"), qPrintable(r.err));
        QVERIFY(fake->requests().isEmpty());
        QCOMPARE(FileBytes(dir.filePath("b.xlsx")), before);
    }

    // A run killed while it waits keeps in the memory what was answered before.
    void killedRunKeepsItsRows()
    {
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("many.xlsx"), dir.filePath("many.xlsx")));
        fake->addFault("delay:0", {}, 2); // the key test and one request
        fake->addFault("hang", {}, -1);
        QProcess p;
        p.setProcessEnvironment(RunEnvironment(QStringLiteral("cli-key")));
        p.setWorkingDirectory(dir.path());
        p.start(qEnvironmentVariable("TAVRELLO_CLI"),
            { "translate", "--cells-only", "--in-place", "--quiet", "many.xlsx" });
        QVERIFY(p.waitForStarted());
        // Once four requests are in, the answered one has been kept or soon will be.
        QTRY_VERIFY_WITH_TIMEOUT(fake->requests().size() >= 1 + 4, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(MemoryRows(memoryFile()) > 0, 20000);
        p.kill();
        QVERIFY(p.waitForFinished(10000));
        const qint64 rows = MemoryRows(memoryFile());
        QVERIFY2(rows == 128 || rows == 47 || rows == 2, qPrintable(QString::number(rows)));
    }

    // Two runs at once on one memory: both finish, and the memory holds the texts of
    // both.
    void twoRunsOnOneMemory()
    {
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("many.xlsx"), dir.filePath("a/many.xlsx")));
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("b/counted2.xlsx")));
        fake->setDelay(50);
        QProcess a;
        QProcess b;
        for (QProcess* p : { &a, &b }) {
            p->setProcessEnvironment(RunEnvironment(QStringLiteral("cli-key")));
            p->setWorkingDirectory(dir.path());
        }
        a.start(qEnvironmentVariable("TAVRELLO_CLI"),
            { "translate", "--cells-only", "--in-place", "a" });
        b.start(qEnvironmentVariable("TAVRELLO_CLI"),
            { "translate", "--cells-only", "--in-place", "b" });
        QVERIFY(a.waitForFinished(60000) && b.waitForFinished(60000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);
        QCOMPARE(MemoryRows(memoryFile()), qint64(305 + 2));
    }

    // --glossary: a term goes out as a placeholder (also inside a batch of many
    // texts) and comes back as its target; a text that is a term alone is not sent;
    // a glossary that cannot be read is a usage error naming the line. --log lists
    // every change, and each row matches the saved workbook.
    void glossaryAndLog()
    {
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("counted.xlsx"), dir.filePath("a.xlsx")));
        QFile terms(dir.filePath("terms.csv"));
        QVERIFY(terms.open(QIODevice::WriteOnly));
        terms.write("source,target\nThank,\"ขอบ\"\nTotal,\n");
        terms.close();
        const Run r = Translate(dir.path(),
            { "--glossary", "terms.csv", "--log", "changes.csv", "--in-place", "a.xlsx" });
        QCOMPARE(r.status, 0);
        const QList<RecordedRequest> sent = TextRequests(fake->requests());
        QCOMPARE(sent.size(), 1);
        QStringList texts = sent[0].texts();
        texts.sort();
        QCOMPARE(texts,
            (QStringList { "Hello", QString::fromUtf8("⟦1⟧ you"), QString::fromUtf8("😀 ok") }));

        const QJsonObject saved = DumpOne(dir.filePath("a.xlsx"));
        QMap<QString, QString> cells; // "Data!A3" -> text
        for (const QJsonValue& sheet : saved.value("sheets").toArray()) {
            const QJsonObject c = sheet.toObject().value("cells").toObject();
            for (const QString& k : c.keys())
                cells.insert(sheet.toObject().value("title").toString() + "!" + k,
                    c.value(k).toArray()[1].toString());
        }
        QCOMPARE(cells.value("Data!B3"), QString::fromUtf8("[th] ขอบ you"));
        QCOMPARE(cells.value("Data!A3"), QStringLiteral("Total"));

        QFile log(dir.filePath("changes.csv"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QStringList rows
            = QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(rows.first(), QStringLiteral("file,sheet,cell,old text,new text,source"));
        QCOMPARE(rows.size(), 1 + 6); // "สวัสดี" needs no translation
        QStringList origins;
        for (const QString& row : rows.mid(1)) {
            const QStringList f = row.split(QLatin1Char(','));
            QCOMPARE(f.size(), 6);
            QCOMPARE(f[0], QStringLiteral("a.xlsx"));
            QCOMPARE(cells.value(f[1] + "!" + f[2]), f[4]);
            origins << f[1] + "!" + f[2] + " " + f[5];
        }
        QVERIFY2(origins.contains("Data!A3 glossary"), qPrintable(origins.join(", ")));
        QVERIFY2(origins.contains("Data!A1 service"), qPrintable(origins.join(", ")));

        QFile broken(dir.filePath("broken.csv"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("source,target\nAcme,X\nno second field\n");
        broken.close();
        fake->reset();
        const Run bad
            = Translate(dir.path(), { "--glossary", "broken.csv", "--in-place", "a.xlsx" });
        QCOMPARE(bad.status, 2);
        QVERIFY2(bad.err.contains("broken.csv, line 3"), qPrintable(bad.err));
        QVERIFY(fake->requests().isEmpty());
    }

    // --skip-existing passes over inputs whose result exists (exit 0); --json gives
    // the summary as one object; an output folder inside the input folder is not
    // searched, so a second run does not translate its own results.
    void skipExistingJsonAndOutputInside()
    {
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("in/a.xlsx")));
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("in/b.xlsx")));
        QDir(dir.path()).mkpath("in/out");
        Run r = Translate(dir.path(), { "--out", "in/out", "in" });
        QCOMPARE(r.status, 0);
        QCOMPARE(FileTree(dir.filePath("in")),
            (QStringList { "a.xlsx", "b.xlsx", "out/a.xlsx", "out/b.xlsx" }));

        QFile::remove(dir.filePath("in/out/b.xlsx"));
        const QByteArray kept = FileBytes(dir.filePath("in/out/a.xlsx"));
        fake->reset();
        r = Translate(dir.path(), { "--skip-existing", "--json", "--out", "in/out", "in" });
        QCOMPARE(r.status, 0);
        QCOMPARE(FileBytes(dir.filePath("in/out/a.xlsx")), kept);
        QCOMPARE(compareAll(dir.filePath("in/b.xlsx"), dir.filePath("in/out/b.xlsx")), QString());
        const QJsonObject summary = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(summary.value("filesTotal").toInt(), 2);
        QCOMPARE(summary.value("filesSkipped").toInt(), 1);
        QCOMPARE(summary.value("filesDone").toInt(), 1);
        QCOMPARE(summary.value("cellsTranslated").toInt(), 3);
        QCOMPARE(summary.value("textsFromMemory").toInt(), 2); // from the first run
        QCOMPARE(summary.value("charactersSent").toInt(), 0);
        const QJsonArray files = summary.value("files").toArray();
        QCOMPARE(files[0].toObject().value("status").toString(), QStringLiteral("skipped"));
        QCOMPARE(files[1].toObject().value("savedTo").toString(), dir.filePath("in/out/b.xlsx"));
    }

    // With --every-cell the window's workbook translator reports a failed cell through
    // its dialogs; the summary names that cell and the file is not saved. An error
    // answer for one cell lets the walk go on; a transport failure ends it.
    void everyCellFailedCell_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("says");
        QTest::addColumn<int>("requests");
        QTest::newRow("error answer")
            << "html:404" << 1 << "The translation service sent no translation (HTTP 404" << 4;
        // Qt sends a request once more by itself after a reset.
        QTest::newRow("transport failure")
            << "reset" << 2 << "The translation service could not be reached" << 3;
        // The service's words look like the report's own "at line N": still this cell.
        QTest::newRow("message naming a line")
            << "message" << 1
            << "The translation service refused the request (HTTP 400 Bad Request): Invalid "
               "value at line 3"
            << 4;
    }
    void everyCellFailedCell()
    {
        QFETCH(QString, fault);
        QFETCH(int, times);
        QFETCH(QString, says);
        QFETCH(int, requests);
        QTemporaryDir dir;
        QVERIFY(Copy(fixture("counted2.xlsx"), dir.filePath("b.xlsx")));
        const QByteArray original = FileBytes(dir.filePath("b.xlsx"));
        fake->addFault("delay:0", {}, 1); // the key test goes through
        // Then the first cell, A1, fails.
        if (fault == QLatin1String("message"))
            fake->answerWith(400,
                R"({"error":{"code":400,"message":"Invalid value at line 3","errors":[{"reason":"invalid"}]}})",
                {}, times);
        else
            fake->addFault(fault, {}, times);
        const Run r = Translate(dir.path(), { "--every-cell", "--in-place", "b.xlsx" });
        QCOMPARE(r.status, 1);
        QVERIFY2(r.out.contains("Cells translated: 0\nCells failed: 1\n"), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral("  b.xlsx Sheet!A1: ") + says), qPrintable(r.out));
        QCOMPARE(fake->requests().size(), requests);
        QCOMPARE(FileBytes(dir.filePath("b.xlsx")), original);
    }

    // Ctrl-C in the middle: the file saved before stays, the file in progress is not
    // saved, no original is touched, no half-written file is left.
    void ctrlC_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("out") << QStringList { "--out", "out" };
        QTest::newRow("in place") << QStringList { "--in-place" };
        QTest::newRow("out, every cell") << QStringList { "--out", "out", "--every-cell" };
    }
    void ctrlC()
    {
        QFETCH(QStringList, options);
        QTemporaryDir dir;
        QMap<QString, QByteArray> originals;
        for (const char* name : { "stop1.xlsx", "stop2.xlsx", "stop3.xlsx" }) {
            QVERIFY(Copy(fixture(name), dir.filePath(QLatin1String(name))));
            originals.insert(QLatin1String(name), FileBytes(dir.filePath(QLatin1String(name))));
        }
        QDir(dir.path()).mkpath("out");
        fake->setDelay(400); // every answer takes a while

        QProcess p;
        p.setProcessEnvironment(RunEnvironment(QStringLiteral("cli-key")));
        p.setWorkingDirectory(dir.path());
        p.start(qEnvironmentVariable("TAVRELLO_CLI"),
            QStringList { "translate" } + options
                + QStringList { "stop1.xlsx", "stop2.xlsx", "stop3.xlsx" });
        QVERIFY(p.waitForStarted());
        p.setReadChannel(QProcess::StandardError);
        // Once the first file is reported done, the second one is waiting for its answer.
        QByteArray err;
        while (!err.contains("[1/3]")) {
            QVERIFY2(p.waitForReadyRead(20000), err.constData());
            err += p.readAllStandardError();
        }
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(10000));
        err += p.readAllStandardError();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(p.exitCode() == 130, qPrintable(out + QString::fromUtf8(err)));
        QVERIFY2(!err.contains("[2/3]"), err.constData());
        QVERIFY2(
            out.contains(
                "Files: 1 done, 0 failed, of 3; stopped during stop2.xlsx, which was not saved"),
            qPrintable(out));

        const bool inPlace = options.contains("--in-place");
        const QString first = inPlace ? dir.filePath("stop1.xlsx") : dir.filePath("out/stop1.xlsx");
        const QJsonObject saved = DumpOne(first);
        QCOMPARE(saved.value("sheets")
                     .toArray()[0]
                     .toObject()
                     .value("cells")
                     .toObject()
                     .value("A2")
                     .toArray()[1]
                     .toString(),
            fake->expectedTranslation("Yes"));
        for (const QString& name : originals.keys()) {
            if (!(inPlace && name == QLatin1String("stop1.xlsx")))
                QCOMPARE(FileBytes(dir.filePath(name)), originals.value(name));
        }
        QCOMPARE(FileTree(dir.path()),
            inPlace ? (QStringList { "stop1.xlsx", "stop2.xlsx", "stop3.xlsx" })
                    : (QStringList { "out/stop1.xlsx", "stop1.xlsx", "stop2.xlsx", "stop3.xlsx" }));
    }
};

QTEST_GUILESS_MAIN(CliTranslate)
#include "tst_CliTranslate.moc"
