// The units of the translation job that decide what goes out and what comes back
// without a request: the skip rules, the glossary's placeholders and the translation
// memory (a real SQLite database in a temporary folder).
#include "job/Glossary.h"
#include "job/RowsAhead.h"
#include "job/SkipRules.h"
#include "job/TextSource.h"
#include "job/TranslationMemory.h"
#include "platform/Failure.h"
#include "translation/BatchTranslator.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrello;
using tavrello::job::Glossary;
using tavrello::job::TranslationMemory;

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class JobUnits : public QObject {
    Q_OBJECT

private slots:
    void skipRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("skipped");
        const int toThai = 0;
        const int toEnglish = 1;
        QTest::newRow("english to thai") << "Hello" << toThai << false;
        QTest::newRow("thai to thai") << QString::fromUtf8("สวัสดี") << toThai << true;
        QTest::newRow("mixed to thai") << QString::fromUtf8("ราคา Price") << toThai << false;
        QTest::newRow("number") << "12345" << toThai << true;
        QTest::newRow("date") << "2024-01-31" << toThai << true;
        QTest::newRow("dash") << QString::fromUtf8("—") << toThai << true;
        QTest::newRow("blank") << "  \t " << toThai << true;
        QTest::newRow("accented latin") << QString::fromUtf8("Café") << toThai << false;
        QTest::newRow("url") << "https://example.com/a?b=c" << toThai << true;
        QTest::newRow("www") << "www.example.com" << toThai << true;
        QTest::newRow("url in a sentence") << "See https://example.com" << toThai << false;
        QTest::newRow("e-mail") << " sales@example.co.th " << toThai << true;
        QTest::newRow("mailto") << "mailto:a@b.org" << toEnglish << true;
        QTest::newRow("thai to english") << QString::fromUtf8("สวัสดี") << toEnglish << false;
        QTest::newRow("english to english") << "Hello" << toEnglish << true;
        QTest::newRow("thai digits") << QString::fromUtf8("๑๒๓") << toEnglish << true;
        QTest::newRow("thai with digits") << QString::fromUtf8("ราคา 100") << toEnglish << false;
        QTest::newRow("emoji") << QString::fromUtf8("😀 ok") << toThai << false;
        QTest::newRow("address and blank") << " www.example.com\u00a0" << toThai << true;
        QTest::newRow("two addresses") << "a@b.org c@d.org" << toThai << false;
        // ASCII is judged byte by byte: the neighbours of the letters are no letters.
        QTest::newRow("next to letters") << "@[`{ 0" << toThai << true;
        QTest::newRow("first and last letters") << "A z" << toThai << false;
        QTest::newRow("tab inside") << "a\tb" << toThai << false;
        QTest::newRow("ascii to english") << "Total 12" << toEnglish << true;
        // A letter and a blank between solid characters settle it before the rest is read.
        QTest::newRow("letter after the blank") << "12 ab" << toThai << false;
        QTest::newRow("blank at the end") << "ab  " << toThai << false;
        QTest::newRow("address and thai after")
            << QString::fromUtf8("www.example.com ราคา") << toEnglish << false;
        // ASCII is counted eight bytes at a time: other characters after the first eight,
        // and at the end of a word of eight.
        QTest::newRow("accent after eight")
            << QString::fromUtf8("Order line 17 for Café") << toThai << false;
        QTest::newRow("thai eighth") << QString::fromUtf8("Price 1ร") << toEnglish << false;
        QTest::newRow("emoji after sixteen")
            << QString::fromUtf8("Sixteen letters!😀") << toThai << false;
    }
    void skipRules()
    {
        QFETCH(QString, text);
        QFETCH(int, direction);
        QFETCH(bool, skipped);
        QCOMPARE(job::NeedsNoTranslation(text, quint8(direction)), skipped);
        // The same read from UTF-8, and the characters the service counts.
        const QByteArray utf8 = text.toUtf8();
        const std::string_view bytes(utf8.constData(), std::size_t(utf8.size()));
        QCOMPARE(job::NeedsNoTranslation(bytes, quint8(direction)), skipped);
        job::TextList list;
        const qsizetype at = list.AddUtf8(bytes);
        QCOMPARE(list.Characters(at), BatchTranslator::CharacterCount(text));
        QCOMPARE(list.Text(at), text);
    }

    // Bytes that are no UTF-8 are judged and counted as the text Qt makes of them.
    void skipRulesOfBadUtf8()
    {
        for (const char* bytes : { "\xff Hello world", "Caf\xc3", "\xed\xa0\x80 x y", "\xc0\xaf",
                 "Hello world \xff and more", "Exactly8\xc3", "12 a\xc3", "a \xff" }) {
            const QString text = QString::fromUtf8(bytes);
            for (const quint8 direction : { quint8(0), quint8(1) })
                QCOMPARE(job::NeedsNoTranslation(std::string_view(bytes), direction),
                    job::NeedsNoTranslation(text, direction));
            job::TextList list;
            QCOMPARE(list.Characters(list.AddUtf8(bytes)), BatchTranslator::CharacterCount(text));
        }
    }

    // A workbook's texts and the run's translations lie in shared buffers: what they
    // give stays right as they grow; a text is told apart by its bytes and its kind.
    void textsAndTable()
    {
        job::TextList list;
        const qsizetype hello = list.AddCellText("Hello");
        QCOMPARE(list.AddUtf8("Hello"), hello);
        const qsizetype markup = list.Add(QStringLiteral("Hello"), true);
        QVERIFY(markup != hello);
        QVERIFY(list.IsMarkup(markup) && !list.IsMarkup(hello));
        QVERIFY(list.InCell(hello) && !list.InCell(markup));
        const qsizetype withNul = list.AddUtf8(std::string_view("Hello\0", 6));
        QVERIFY(withNul != hello);
        list.AddPlace(hello);
        for (int i = 0; i < 50000; ++i)
            list.AddUtf8("Text " + std::to_string(i % 30000));
        QCOMPARE(list.Size(), qsizetype(3 + 30000));
        QCOMPARE(list.Utf8(hello), std::string_view("Hello"));
        QCOMPARE(list.Utf8(withNul), std::string_view("Hello\0", 6));
        QCOMPARE(list.Text(list.Size() - 1), QStringLiteral("Text 29999"));
        QCOMPARE(list.PlacesOf(hello), 3);
        QCOMPARE(list.PlacesOf(list.Size() - 1), 1);
        QCOMPARE(list.PlacesOf(3), 2); // "Text 0"
        QCOMPARE(list.Places(), qint64(5 + 50000));

        job::TranslationTable table(0);
        const qsizetype before = table.Intern(std::string_view("Text 5"));
        list.Identify(table);
        QCOMPARE(list.IdOf(8), before);
        QCOMPARE(table.Intern(QStringLiteral("Hello")), list.IdOf(hello));
        QCOMPARE(
            table.Intern(job::TextList::MarkupKey(QStringLiteral("Hello"))), list.IdOf(markup));
        QVERIFY(list.IdOf(withNul) != list.IdOf(hello));

        // Translations are copied in, replaced, as long as they come, or empty.
        table.Insert(list.IdOf(hello), std::string("Sawasdee"), job::Origin::Memory);
        table.Insert(list.IdOf(hello), std::string_view("Again"), job::Origin::Service);
        const std::string big(3 << 20, 'x');
        table.Insert(QStringLiteral("Big"), big, job::Origin::Service);
        table.Insert(QStringLiteral("Empty"), std::string_view(), job::Origin::Glossary);
        QCOMPARE(table.Find(QStringLiteral("Hello"))->text, std::string_view("Again"));
        QCOMPARE(table.Find(QStringLiteral("Big"))->text, std::string_view(big));
        QVERIFY(table.Find(QStringLiteral("Empty"))->text.empty());
        QCOMPARE(table.Find(QStringLiteral("Empty"))->origin, job::Origin::Glossary);
        QVERIFY(!table.Find(QStringLiteral("Unknown")));
        QVERIFY(!table.Contains(list.IdOf(markup)));
        QCOMPARE(table.Size(), qsizetype(3));

        // What the memory found: one buffer, picked in another order and kept by the
        // table once the look-up is gone.
        job::Remembered found(3);
        found.Set(0, "zero");
        found.Set(2, "");
        QVERIFY(found.Has(0) && !found.Has(1) && found.Has(2) && found.Text(2).empty());
        found.SetSameAs(1, 0);
        job::Remembered picked = std::move(found).Pick({ 2, 1, 0 });
        QCOMPARE(picked.Size(), std::size_t(3));
        QVERIFY(picked.Has(0) && picked.Text(0).empty());
        QCOMPARE(picked.Text(1), std::string_view("zero"));
        const std::string_view zero = picked.Text(2);
        table.Adopt(picked.TakeBytes());
        {
            const job::Remembered gone = std::move(picked);
        }
        table.InsertKept(list.IdOf(markup), zero, job::Origin::Memory);
        QCOMPARE(table.Find(list.IdOf(markup))->text, std::string_view("zero"));
    }

    // The run's first workbook gives its texts ids without looking them up; a later
    // workbook (or a look-up by text) finds them all the same.
    void firstWorkbookIds()
    {
        job::TextList first;
        for (int i = 0; i < 20000; ++i)
            first.AddCellText("Text " + std::to_string(i % 15000));
        job::TranslationTable table(0);
        first.Identify(table);
        for (qsizetype i = 0; i < first.Size(); ++i)
            QCOMPARE(first.IdOf(i), i);
        table.Insert(first.IdOf(7), std::string_view("Seven"), job::Origin::Memory);
        QCOMPARE(table.Find(QStringLiteral("Text 7"))->text, std::string_view("Seven"));
        QVERIFY(!table.Find(QStringLiteral("Text 15000")));

        job::TextList second;
        second.AddCellText("New");
        second.AddCellText("Text 14999");
        second.Add(QStringLiteral("Text 3"), true);
        second.AddCellText("Text 3");
        second.Identify(table);
        QCOMPARE(second.IdOf(0), qsizetype(15000));
        QCOMPARE(second.IdOf(1), first.IdOf(14999));
        QCOMPARE(second.IdOf(2), qsizetype(15001));
        QCOMPARE(second.IdOf(3), first.IdOf(3));
        QCOMPARE(table.Intern(std::string_view("Text 0")), qsizetype(0));

        // A first workbook with formatted runs takes the usual way: plain and markup apart.
        job::TextList rich;
        rich.AddCellText("Same");
        rich.Add(QStringLiteral("Same"), true);
        job::TranslationTable other(0);
        rich.Identify(other);
        QVERIFY(rich.IdOf(0) != rich.IdOf(1));
        QCOMPARE(other.Intern(job::TextList::MarkupKey(QStringLiteral("Same"))), rich.IdOf(1));
    }

    // Terms go out as placeholders (whole words, longest first, Thai terms anywhere)
    // and come back as their targets.
    void glossary_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("restored"); // the fake's "[th] " + sent, restored
        QTest::newRow("one term") << "Welcome to Acme" << QString::fromUtf8("Welcome to ⟦1⟧")
                                  << QString::fromUtf8("[th] Welcome to แอคมี");
        QTest::newRow("not inside a word") << "Acmes and SuperAcme"
                                           << "Acmes and SuperAcme"
                                           << "[th] Acmes and SuperAcme";
        QTest::newRow("longest first") << "Acme Cloud and Acme" << QString::fromUtf8("⟦1⟧ and ⟦2⟧")
                                       << QString::fromUtf8("[th] Acme Cloud and แอคมี");
        QTest::newRow("kept as written")
            << "Use Tavrello now" << QString::fromUtf8("Use ⟦1⟧ now") << "[th] Use Tavrello now";
        QTest::newRow("thai term inside thai text")
            << QString::fromUtf8("ซื้อกาแฟที่ร้าน") << QString::fromUtf8("ซื้อ⟦1⟧ที่ร้าน")
            << QString::fromUtf8("[th] ซื้อcoffeeที่ร้าน");
        QTest::newRow("no term") << "Hello"
                                 << "Hello"
                                 << "[th] Hello";
    }
    void glossary()
    {
        QFETCH(QString, text);
        QFETCH(QString, sent);
        QFETCH(QString, restored);
        const Glossary g({ { "Acme", QString::fromUtf8("แอคมี") }, { "Acme Cloud", "" },
            { "Tavrello", "" }, { QString::fromUtf8("กาแฟ"), "coffee" } });
        const Glossary::Protected p = g.Protect(text);
        QCOMPARE(p.text, sent);
        QCOMPARE(Glossary::Restore("[th] " + p.text, p.targets), std::optional<QString>(restored));
    }

    void glossaryPlaceholders()
    {
        const QStringList targets { "A", "B" };
        // The service may move placeholders or put blanks inside them.
        QCOMPARE(Glossary::Restore(QString::fromUtf8("x ⟦ 2 ⟧ y ⟦1⟧"), targets),
            std::optional<QString>("x B y A"));
        // A placeholder lost, doubled or unknown cannot be put back.
        QCOMPARE(Glossary::Restore(QString::fromUtf8("x ⟦1⟧"), targets), std::nullopt);
        QCOMPARE(Glossary::Restore(QString::fromUtf8("⟦1⟧⟦1⟧⟦2⟧"), targets), std::nullopt);
        QCOMPARE(Glossary::Restore(QString::fromUtf8("⟦1⟧⟦2⟧⟦3⟧"), targets), std::nullopt);
        // A text that is one term alone needs no request.
        const Glossary g({ { "Acme", "X" }, { "Tavrello", "" } });
        QCOMPARE(g.WholeTerm(" Acme "), std::optional<QString>("X"));
        QCOMPARE(g.WholeTerm("Tavrello"), std::optional<QString>("Tavrello"));
        QCOMPARE(g.WholeTerm("Acme Co"), std::nullopt);
    }

    void glossaryFile_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QString>("error"); // empty: loads
        QTest::newRow("header and quotes")
            << QByteArray("\xEF\xBB\xBFsource,target\r\nAcme,\"A, \"\"B\"\"\"\nBrand,\n\n") << "";
        QTest::newRow("no header") << QByteArray("Acme,X\n") << "";
        QTest::newRow("one field")
            << QByteArray("source,target\nAcme,X\nBroken\n") << "line 3: expected two fields";
        QTest::newRow("three fields") << QByteArray("a,b,c\n") << "line 1: expected two fields";
        QTest::newRow("open quote")
            << QByteArray("a,b\n\"c,d\n") << "line 2: a quote is not closed";
        QTest::newRow("empty term")
            << QByteArray("a,b\n,x\n") << "line 2: the source term is empty";
        QTest::newRow("not utf-8") << QByteArray("caf\xE9,x\n") << "is not UTF-8";
    }
    void glossaryFile()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath("terms.csv");
        WriteFile(path, csv);
        try {
            const Glossary g = Glossary::Load(path);
            QVERIFY2(error.isEmpty(), "loaded");
            QVERIFY(!g.IsEmpty());
            if (csv.contains("\"\""))
                QCOMPARE(g.Protect("Acme").targets, QStringList { "A, \"B\"" });
        } catch (const Failure& f) {
            const QString d = QString::fromUtf8(f.description());
            QVERIFY2(!error.isEmpty() && d.contains(error) && d.contains(path), qPrintable(d));
        }
    }

    // Rows kept are found again after the database is closed, per direction; a
    // second handle writes at the same time; a text stored again takes the new one.
    // The same when the memory writes on a thread of its own (WriteBehind).
    void memory_data()
    {
        QTest::addColumn<bool>("behind");
        QTest::newRow("at once") << false;
        QTest::newRow("behind") << true;
    }
    void memory()
    {
        QFETCH(bool, behind);
        QTemporaryDir dir;
        const QString path = dir.filePath("sub/memory.sqlite");
        {
            auto m = TranslationMemory::Open(path);
            auto other = TranslationMemory::Open(path);
            if (behind) {
                m->WriteBehind();
                other->WriteBehind();
            }
            m->Store(0, { "Hello", "It's \"quoted\"; DROP TABLE memory;--" },
                { QString::fromUtf8("สวัสดี"), "Q" });
            other->Store(1, { QString::fromUtf8("สวัสดี") }, { "Hello" });
            m->Store(0, { "Hello" }, { "H2" });
            if (behind)
                QCOMPARE(m->Find(0, { "Hello" })[0], std::optional<std::string>("H2"));
        }
        auto m = TranslationMemory::Open(path, true);
        const auto found = m->Find(0,
            { "Hello", "It's \"quoted\"; DROP TABLE memory;--", "missing",
                QString::fromUtf8("สวัสดี") });
        QCOMPARE(found.size(), std::size_t(4));
        QCOMPARE(found[0], std::optional<std::string>("H2"));
        QCOMPARE(found[1], std::optional<std::string>("Q"));
        QCOMPARE(found[2], std::nullopt);
        QCOMPARE(found[3], std::nullopt); // kept for the other direction only
        QCOMPARE(m->Find(1, { QString::fromUtf8("สวัสดี") })[0], std::optional<std::string>("Hello"));
        QCOMPARE(m->RowCount(), 3);
        // A read-only memory that does not exist is empty and is not made.
        auto none = TranslationMemory::Open(dir.filePath("none.sqlite"), true);
        QCOMPARE(none->Find(0, { "Hello" })[0], std::nullopt);
        QVERIFY(!QFile::exists(dir.filePath("none.sqlite")));
    }

    // Many texts at once are found by reading the direction's rows once: the same
    // answers as look-ups one by one, repeated and missing texts included.
    void manyLookUps()
    {
        QTemporaryDir dir;
        auto m = TranslationMemory::Open(dir.filePath("memory.sqlite"));
        QStringList texts, answers;
        for (int i = 0; i < 5000; ++i) {
            texts << QStringLiteral("Text %1").arg(i);
            answers << QStringLiteral("Answer %1").arg(i);
        }
        m->Store(0, texts, answers);
        m->Store(1, { "Text 1", "Text 4999" }, { "Other way", "Other way" });
        std::vector<std::string> wanted;
        for (int i = 4999; i >= 0; i -= 2)
            wanted.push_back(QStringLiteral("Text %1").arg(i).toStdString());
        for (int i = 0; i < 2000; ++i)
            wanted.push_back("Missing " + std::to_string(i));
        wanted.push_back("Text 7"); // again
        wanted.push_back(std::string("Text 7\0", 7)); // another text
        const auto found = m->FindUtf8(0, wanted);
        QCOMPARE(found.size(), wanted.size());
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            const std::string& w = wanted[i];
            const bool stored = w.rfind("Text ", 0) == 0 && w.find('\0') == std::string::npos;
            const auto expected = stored ? std::optional<std::string>("Answer " + w.substr(5))
                                         : std::optional<std::string>();
            QCOMPARE(found[i], expected);
        }
        QCOMPARE(m->FindUtf8(1, wanted)[0], std::optional<std::string>("Other way"));
        // Counting only (a dry run): the same texts found, read all at once or one by one.
        const std::vector<std::string_view> all(wanted.begin(), wanted.end());
        for (const std::size_t count : { all.size(), std::size_t(3) }) {
            const std::vector<std::string_view> some(all.begin(), all.begin() + long(count));
            const auto known = m->FindUtf8(0, some, false);
            QCOMPARE(known.size(), count);
            for (std::size_t i = 0; i < count; ++i) {
                QCOMPARE(known[i].has_value(), found[i].has_value());
                QVERIFY(!known[i] || known[i]->empty());
            }
        }
    }

    // The rows read ahead of a large workbook's texts find each text of the list that the
    // memory holds (a formatted one, sent as HTML, by its markup) with its answer, or
    // only that it is there when counting (a dry run); a memory past the size allowed is
    // not read.
    void rowsReadAhead()
    {
        QTemporaryDir dir;
        auto m = TranslationMemory::Open(dir.filePath("memory.sqlite"));
        m->Store(0, { "Hello", "<b>Bold</b> text", "Unused" }, { "H", "<b>B</b> t", "U" });
        m->Store(1, { "Missing" }, { "Other way" });
        job::TextList texts;
        texts.AddCellText("Missing");
        texts.AddCellText("Hello");
        texts.Add(QStringLiteral("<b>Bold</b> text"), true);
        texts.AddCellText("Bold");
        for (const bool answers : { true, false }) {
            std::optional<job::HashedRows> rows = job::ReadRowsAhead(*m, 0, answers, 1 << 20);
            QVERIFY(rows);
            QCOMPARE(rows->hashes.size(), std::size_t(3));
            const job::Remembered found = job::FindAmong(std::move(*rows), texts);
            QCOMPARE(found.Size(), std::size_t(4));
            QVERIFY(!found.Has(0));
            QVERIFY(found.Has(1));
            QVERIFY(found.Has(2));
            QVERIFY(!found.Has(3));
            QCOMPARE(found.Text(1), answers ? std::string_view("H") : std::string_view());
            QCOMPARE(found.Text(2), answers ? std::string_view("<b>B</b> t") : std::string_view());
        }
        QVERIFY(!job::ReadRowsAhead(*m, 0, true, 16));
    }

    // A memory another program holds locked past the wait is a failure that names the
    // file and says what to do; what was kept before is still found. Written behind,
    // the failure comes with the next call that waits for the writes.
    void lockedMemory_data() { memory_data(); }
    void lockedMemory()
    {
        QFETCH(bool, behind);
        QTemporaryDir dir;
        const QString path = dir.filePath("memory.sqlite");
        TranslationMemory::Open(path)->Store(0, { "Hello" }, { "H" });
        QProcess holder;
        holder.start("/usr/bin/python3",
            { "-c",
                "import sqlite3,sys,time\n"
                "c=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                "c.execute('BEGIN IMMEDIATE')\n"
                "print('locked',flush=True)\n"
                "sys.stdin.read()\n",
                path });
        QVERIFY(holder.waitForReadyRead(20000));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("locked"));
        auto m = TranslationMemory::Open(path, false, 100);
        if (behind)
            m->WriteBehind();
        QCOMPARE(m->Find(0, { "Hello" })[0], std::optional<std::string>("H"));
        try {
            m->Store(0, { "a" }, { "b" });
            m->Flush();
            QFAIL("a locked memory was written");
        } catch (const Failure& f) {
            const QString d = QString::fromUtf8(f.description());
            QVERIFY2(d.contains(path) && d.contains("locked") && d.contains("--no-memory"),
                qPrintable(d));
        }
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(20000));
    }

    // A file that is no database, or a database damaged inside, is a failure that
    // names the file and says what to do.
    void damagedMemory_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("not a database") << 0;
        QTest::newRow("damaged pages") << 1;
    }
    void damagedMemory()
    {
        QFETCH(int, damage);
        QTemporaryDir dir;
        const QString path = dir.filePath("memory.sqlite");
        if (damage == 0) {
            WriteFile(path, QByteArray(8192, 'x'));
        } else {
            {
                auto m = TranslationMemory::Open(path);
                QStringList texts;
                QStringList answers;
                for (int i = 0; i < 2000; ++i) {
                    texts << QStringLiteral("text %1").arg(i);
                    answers << QStringLiteral("answer %1").arg(i);
                }
                m->Store(0, texts, answers);
            }
            QFile::remove(path + "-wal");
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            for (qsizetype i = 4096 + 100; i < bytes.size(); i += 7)
                bytes[i] = char(0xA5);
            f.seek(0);
            f.write(bytes);
        }
        try {
            auto m = TranslationMemory::Open(path);
            QStringList texts;
            for (int i = 0; i < 2000; ++i)
                texts << QStringLiteral("text %1").arg(i);
            m->Find(0, texts);
            m->Store(0, { "a" }, { "b" });
            QFAIL("a damaged memory was used");
        } catch (const Failure& f) {
            const QString d = QString::fromUtf8(f.description());
            QVERIFY2(d.contains(path) && d.contains("--no-memory"), qPrintable(d));
        }
    }
};

QTEST_GUILESS_MAIN(JobUnits)
#include "tst_JobUnits.moc"
