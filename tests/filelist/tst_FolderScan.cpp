// The folder scan on a real temporary tree: order by level, names beginning with "~",
// hidden files, a link loop, bad names, a named pipe, an unreadable folder, pseudo
// file systems.
#include "filelist/AddFolder.h"
#include "filelist/Main.h"
#include "platform/files/FileSystem.h"

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrello;

namespace {

struct VectorList : FileList {
    QStringList entries;
    int Count() const override { return int(entries.size()); }
    QString TextAt(int position) const override { return entries.value(position - 1); }
    void Add(const QString& path) override { entries.append(path); }
};

void touch(const QString& path, mode_t mode = 0644)
{
    const int fd = ::open(path.toUtf8().constData(), O_CREAT | O_WRONLY | O_CLOEXEC, mode);
    QVERIFY2(fd >= 0, qPrintable(path));
    ::close(fd);
    ::chmod(path.toUtf8().constData(), mode);
}

void makeDir(const QByteArray& path)
{
    QVERIFY2(::mkdir(path.constData(), 0755) == 0, path.constData());
}

int depthBelow(const QString& root, const QString& path)
{
    return int(path.mid(root.size()).count(QLatin1Char('/')));
}

} // namespace

class TestFolderScan : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_root; // ends with "/"

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_root = m_tmp.path() + QStringLiteral("/tree/");
        const QByteArray r = m_root.toUtf8();
        makeDir(r);
        touch(m_root + QStringLiteral("a.xlsx"));
        touch(m_root + QStringLiteral("~$a.xlsx"));
        touch(m_root + QStringLiteral(".hidden.xlsx")); // hidden, writable: 34
        touch(m_root + QStringLiteral(".hidden-ro.xlsx"), 0444); // hidden, read-only: 35
        touch(m_root + QStringLiteral("notes.TXT"));
        touch(m_root + QStringLiteral("README"));
        QVERIFY(::mkfifo((r + "pipe.xlsx").constData(), 0644) == 0);
        makeDir(r + "sub1");
        touch(m_root + QStringLiteral("sub1/b.xlsx"));
        makeDir(r + "sub1/deep");
        touch(m_root + QStringLiteral("sub1/deep/d.xlsx"));
        makeDir(r + "sub2");
        touch(m_root + QStringLiteral("sub2/c.xlsx"));
        QVERIFY(::symlink("..", (r + "sub2/loop").constData()) == 0);
        QVERIFY(::symlink("../sub1/b.xlsx", (r + "sub2/link.xlsx").constData()) == 0);
        makeDir(r + ".hidden-dir");
        touch(m_root + QStringLiteral(".hidden-dir/g.xlsx"));
        makeDir(r + "bad\tname");
        touch(m_root + QStringLiteral("bad\tname/e.xlsx"));
        makeDir(r + "not-utf8-\xff");
        const int fd = ::open((r + "not-utf8-\xff/f.xlsx").constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        makeDir(r + "what?");
        touch(m_root + QStringLiteral("what?/q.xlsx"));
    }

    void attributes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("attributes");
        QTest::newRow("file") << "a.xlsx" << 32;
        QTest::newRow("hidden") << ".hidden.xlsx" << 34;
        QTest::newRow("hidden read-only") << ".hidden-ro.xlsx" << 35;
        QTest::newRow("folder") << "sub1" << 16;
        QTest::newRow("hidden folder") << ".hidden-dir" << 18;
        QTest::newRow("named pipe") << "pipe.xlsx" << 4;
        QTest::newRow("link to folder") << "sub2/loop" << 1024 + 16;
        QTest::newRow("link to file") << "sub2/link.xlsx" << 1024 + 32;
        QTest::newRow("missing") << "nothing.xlsx" << -1;
    }
    void attributes()
    {
        QFETCH(QString, name);
        QFETCH(int, attributes);
        QCOMPARE(files::FileAttributes(m_root + name), attributes);
    }

    void openableFiles()
    {
        QVERIFY(IsOpenableFile(m_root + QStringLiteral("a.xlsx")));
        QVERIFY(IsOpenableFile(m_root + QStringLiteral("sub2/link.xlsx")));
        QVERIFY(!IsOpenableFile(m_root + QStringLiteral("pipe.xlsx"))); // and does not block
        QVERIFY(!IsOpenableFile(m_root + QStringLiteral("sub1")));
        QVERIFY(!IsOpenableFile(m_root + QStringLiteral("missing.xlsx")));
        QVERIFY(!IsOpenableFile(QString()));
        // A name that is not UTF-8 is kept as its bytes: it names its file.
        QVERIFY(IsOpenableFile(m_root + files::DecodeFileName("not-utf8-\xff") + "/f.xlsx"));
        QVERIFY(!IsOpenableFile(m_root + QStringLiteral("not-utf8-?/f.xlsx")));
    }

    void listFolderFiles()
    {
        auto sorted = [](QStringList l) {
            l.sort();
            return l;
        };
        QCOMPARE(sorted(ListFolderFiles(m_root, QStringLiteral("*.txt"))),
            QStringList { QStringLiteral("notes.TXT") });
        QCOMPARE(sorted(ListFolderFiles(m_root.chopped(1), QStringLiteral("*.xlsx"))),
            sorted({ QStringLiteral("a.xlsx"), QStringLiteral("~$a.xlsx"),
                QStringLiteral(".hidden.xlsx"), QStringLiteral(".hidden-ro.xlsx") }));
        QVERIFY(ListFolderFiles(m_root, QStringLiteral("*.*")).contains(QStringLiteral("README")));
        QVERIFY(ListFolderFiles(m_root, QStringLiteral("*.pdf")).isEmpty());
    }

    void subfoldersLevelByLevel()
    {
        QStringList folders { m_root };
        GetSubDirectories2016(folders, true);
        QCOMPARE(folders.first(), m_root);
        QSet<QString> got(folders.begin(), folders.end());
        const QSet<QString> expected { m_root, m_root + QStringLiteral("sub1/"),
            m_root + QStringLiteral("sub2/"), m_root + QStringLiteral(".hidden-dir/"),
            m_root + QStringLiteral("sub1/deep/"),
            m_root + files::DecodeFileName("not-utf8-\xff") + QLatin1Char('/') };
        QCOMPARE(got, expected);
        QCOMPARE(folders.size(), expected.size()); // the loop was not followed
        for (int i = 1; i < folders.size(); ++i)
            QVERIFY(depthBelow(m_root, folders[i - 1]) <= depthBelow(m_root, folders[i]));
    }

    void childrenOnlyWithoutRecursion()
    {
        QStringList folders { m_root };
        GetSubDirectories2016(folders, false);
        QCOMPARE(folders.size(), 5);
        QVERIFY(!folders.contains(m_root + QStringLiteral("sub1/deep/")));
    }

    void filesOfTheTree()
    {
        QStringList folders { m_root };
        GetSubDirectories2016(folders, true);
        VectorList list;
        AddFolderFiles(list, folders, QStringLiteral("*.xlsx"));
        const QSet<QString> got(list.entries.begin(), list.entries.end());
        const QSet<QString> expected {
            m_root + QStringLiteral("a.xlsx"),
            m_root + QStringLiteral(".hidden-ro.xlsx"),
            m_root + QStringLiteral("sub1/b.xlsx"),
            m_root + QStringLiteral("sub2/c.xlsx"),
            m_root + QStringLiteral("sub2/link.xlsx"),
            m_root + QStringLiteral(".hidden-dir/g.xlsx"),
            m_root + QStringLiteral("sub1/deep/d.xlsx"),
            m_root + files::DecodeFileName("not-utf8-\xff/f.xlsx"),
        };
        QCOMPARE(got, expected);
        QCOMPARE(list.Count(), expected.size());
        for (int i = 1; i < list.Count(); ++i)
            QVERIFY(depthBelow(m_root, list.entries[i - 1]) <= depthBelow(m_root, list.entries[i]));
        // Paths come out with single separators.
        for (const QString& p : list.entries)
            QVERIFY(!p.contains(QStringLiteral("//")));
    }

    void nothingMatching()
    {
        QStringList folders { m_root };
        GetSubDirectories2016(folders, true);
        VectorList list;
        AddFolderFiles(list, folders, QStringLiteral("*.docx"));
        QCOMPARE(list.Count(), 0);
    }

    void missingFolderIsSkipped()
    {
        QStringList folders { m_root + QStringLiteral("gone/"), m_root + QStringLiteral("sub2/") };
        GetSubDirectories2016(folders, true);
        QCOMPARE(folders,
            (QStringList { m_root + QStringLiteral("gone/"), m_root + QStringLiteral("sub2/") }));
    }

    void pseudoFileSystemsAreNotEntered()
    {
        for (const QString& start : { QStringLiteral("/proc/"), QStringLiteral("/sys/") }) {
            if (!files::IsFolderPath(start))
                continue;
            QStringList folders { start };
            GetSubDirectories2016(folders, true);
            QCOMPARE(folders, QStringList { start });
        }
    }

    void unreadableFolderIsLeftOut()
    {
        const QByteArray locked = (m_root + QStringLiteral("locked")).toUtf8();
        makeDir(locked);
        touch(m_root + QStringLiteral("locked/secret.xlsx"));
        makeDir(locked + "/inner");
        ::chmod(locked.constData(), 0);
        auto cleanup = qScopeGuard([&] { ::chmod(locked.constData(), 0755); });

        const auto scan = [this]() {
            QStringList folders { m_root };
            GetSubDirectories2016(folders, true);
            return folders;
        };
        QStringList folders;
        if (::geteuid() != 0) {
            folders = scan();
        } else {
            // The superuser reads every folder: scan as an ordinary user instead.
            ::chmod(m_tmp.path().toUtf8().constData(), 0755);
            int fds[2];
            QVERIFY(::pipe(fds) == 0);
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            if (pid == 0) {
                ::close(fds[0]);
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(2);
                const QByteArray out = scan().join(QLatin1Char('\n')).toUtf8();
                const ssize_t written = ::write(fds[1], out.constData(), size_t(out.size()));
                ::_exit(written == out.size() ? 0 : 3);
            }
            ::close(fds[1]);
            QByteArray out;
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
                out.append(buf, n);
            ::close(fds[0]);
            int status = 0;
            ::waitpid(pid, &status, 0);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            folders = QString::fromUtf8(out).split(QLatin1Char('\n'));
        }
        QVERIFY(!folders.contains(m_root + QStringLiteral("locked/")));
        QVERIFY(!folders.contains(m_root + QStringLiteral("locked/inner/")));
        QVERIFY(folders.contains(m_root + QStringLiteral("sub1/deep/")));
        QVERIFY(folders.contains(m_root + QStringLiteral("sub2/")));
    }

    void pickFolderKeepsOnlyTheRootsSeparator();
};

#include "platform/dialogs/Dialogs.h"

namespace {
struct OneFolder : Dialogs {
    QString answer;
    MsgAnswer message(const QString&, const QString&, MsgButtons, MsgIcon) override
    {
        return MsgAnswer::Ok;
    }
    std::optional<QString> input(const QString&, const QString&, const QString&, bool) override
    {
        return {};
    }
    QStringList openFiles(const QString&, const QString&, const QString&) override { return {}; }
    QString pickFolder(const QString&, const QString&) override { return answer; }
};
} // namespace

void TestFolderScan::pickFolderKeepsOnlyTheRootsSeparator()
{
    OneFolder dialogs;
    Dialogs::install(&dialogs);
    auto restore = qScopeGuard([] { Dialogs::install(nullptr); });
    dialogs.answer = QStringLiteral("/home/ann/Work/");
    QCOMPARE(PickFolder(QStringLiteral("Please select folder:"), QString()),
        QStringLiteral("/home/ann/Work"));
    dialogs.answer = QStringLiteral("/");
    QCOMPARE(PickFolder(QStringLiteral("Please select folder:"), QString()), QStringLiteral("/"));
    dialogs.answer = QString();
    QCOMPARE(PickFolder(QStringLiteral("Please select folder:"), QString()), QString());
}

QTEST_GUILESS_MAIN(TestFolderScan)
#include "tst_FolderScan.moc"
