#include "filelist/AddFolder.h"

#include "filelist/Main.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/ErrorReport.h"
#include "platform/files/FileSystem.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <cerrno>
#include <set>
#include <utility>

namespace tavrello {

namespace {

void letEventsRun() { QCoreApplication::processEvents(); }

// Kernel file systems that show the system's state as folders: scanning them finds
// no workbooks and may never end.
const QSet<QString>& pseudoFileSystemTypes()
{
    static const QSet<QString> types = {
        QStringLiteral("proc"),
        QStringLiteral("sysfs"),
        QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),
        QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),
        QStringLiteral("securityfs"),
        QStringLiteral("cgroup"),
        QStringLiteral("cgroup2"),
        QStringLiteral("pstore"),
        QStringLiteral("bpf"),
        QStringLiteral("configfs"),
        QStringLiteral("fusectl"),
        QStringLiteral("mqueue"),
        QStringLiteral("binfmt_misc"),
        QStringLiteral("hugetlbfs"),
        QStringLiteral("selinuxfs"),
        QStringLiteral("efivarfs"),
        QStringLiteral("autofs"),
        QStringLiteral("rpc_pipefs"),
        QStringLiteral("nsfs"),
    };
    return types;
}

struct ScanState {
    std::set<std::pair<dev_t, ino_t>> seen;
    QSet<dev_t> pseudoDevices;

    ScanState()
    {
        // mountinfo: "36 35 98:0 /root /mnt rw,noatime shared:1 - ext4 /dev/sda1 rw"
        QFile mounts(QStringLiteral("/proc/self/mountinfo"));
        if (!mounts.open(QIODevice::ReadOnly))
            return;
        for (const QByteArray& line : mounts.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            const int dash = fields.indexOf("-");
            if (fields.size() < 3 || dash < 0 || dash + 1 >= fields.size())
                continue;
            if (!pseudoFileSystemTypes().contains(QString::fromLatin1(fields[dash + 1])))
                continue;
            const QList<QByteArray> majorMinor = fields[2].split(':');
            if (majorMinor.size() == 2)
                pseudoDevices.insert(makedev(majorMinor[0].toUInt(), majorMinor[1].toUInt()));
        }
    }

    bool isPseudo(const struct stat& st, const QByteArray& path) const
    {
        if (pseudoDevices.contains(st.st_dev))
            return true;
        struct statfs fs { };
        if (::statfs(path.constData(), &fs) != 0)
            return false;
        constexpr long kProc = 0x9fa0, kSysfs = 0x62656572;
        return fs.f_type == kProc || fs.f_type == kSysfs;
    }

    // Marks a folder as seen; false when it was seen before.
    bool markSeen(const struct stat& st) { return seen.insert({ st.st_dev, st.st_ino }).second; }
};

// Whether a subfolder found by the scan may be listed and entered: a folder of its
// own (not a link), not met before, not a pseudo file system.
bool acceptSubfolder(const QString& path, ScanState& state)
{
    const QByteArray raw = files::EncodePath(path);
    struct stat st { };
    if (::lstat(raw.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (state.isPseudo(st, raw))
        return false;
    return state.markSeen(st);
}

void scan(QStringList& folders, bool recurse, ScanState& state)
{
    ErrorSteps steps { QLatin1String(kGetSubDirectoriesLocation) };
    QStringList found;

    const QStringList given = folders;
    for (const QString& folder : given) {
        if (!files::IsFolderPath(folder)) // 108
            continue;
        if (files::EncodePath(folder).size() >= files::kPathMax) // 110
            continue;
        letEventsRun(); // 114
        {
            struct stat st { };
            if (::stat(files::EncodePath(folder).constData(), &st) == 0)
                state.markSeen(st);
        }
        bool ok = true;
        int error = 0;
        const QList<files::DirEntry> entries = files::ListDirectory(folder, &ok, &error);
        for (const files::DirEntry& entry : entries) {
            letEventsRun(); // 120
            if (!entry.isFolder)
                continue;
            const QString& name = entry.name; // 122
            if (files::EncodePath(name).size() > files::kNameMax) // 124
                continue;
            if (HasBadNameChars(name)) // 126, 128
                continue;
            if (name == QLatin1String(".") || name == QLatin1String("..")) // 130
                continue;
            const QString path = folder + name + QLatin1Char('/'); // 132
            if (acceptSubfolder(path, state))
                found.append(path); // 134
        }
        if (!ok && (error == EACCES || error == ENOENT)) // 138 to 148
            folders.removeOne(folder);
    }

    if (recurse && !found.isEmpty()) // 150
        steps.run(150, [&] { scan(found, true, state); });

    for (const QString& sub : std::as_const(found)) { // 152 to 160
        if (!files::IsFolderPath(sub)) // 154
            continue;
        letEventsRun(); // 156
        folders.append(sub); // 160
    }
}

bool matchFrom(const QString& name, int n, const QString& pattern, int p)
{
    // Iterative glob with one backtrack point per "*": linear in practice.
    int starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size()
            && (pattern[p] == QLatin1Char('?')
                || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

} // namespace

bool WildcardMatch(const QString& name, const QString& pattern)
{
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*"))
        return true;
    if (matchFrom(name, 0, pattern, 0))
        return true;
    // "*.abc": also the names whose last extension begins with abc.
    if (pattern.size() == 5 && pattern.startsWith(QLatin1String("*."))
        && !pattern.mid(2).contains(QLatin1Char('*'))
        && !pattern.mid(2).contains(QLatin1Char('?'))) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        return dot >= 0 && name.size() - dot - 1 > 3
            && name.mid(dot + 1, 3).compare(pattern.mid(2), Qt::CaseInsensitive) == 0;
    }
    return false;
}

bool HasBadNameChars(const QString& name)
{
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 32 || (u >= 127 && u <= 159) || u == u'?')
            return true;
    }
    return false;
}

bool IsOpenableFile(const QString& path) { return files::IsOpenableFile(path); }

void GetSubDirectories2016(QStringList& folders, bool recurse)
{
    ScanState state;
    scan(folders, recurse, state);
}

QStringList ListFolderFiles(const QString& folder, const QString& pattern)
{
    QString dir = folder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    QStringList names;
    for (const files::DirEntry& entry : files::ListDirectory(dir)) {
        if (entry.isFolder || !WildcardMatch(entry.name, pattern))
            continue;
        if (IsOpenableFile(dir + entry.name))
            names.append(entry.name);
    }
    return names;
}

void AddFolderFiles(FileList& list, const QStringList& folders, const QString& pattern)
{
    constexpr int kHiddenArchiveOnly = files::kHidden | files::kArchive;
    for (QString folder : folders) {
        if (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        const QStringList names = ListFolderFiles(folder, pattern);
        for (const QString& name : names) {
            if (name.startsWith(QLatin1Char('~')))
                continue;
            const QString path = folder + QLatin1Char('/') + name;
            if (IsOpenableFile(path) && files::FileAttributes(path) != kHiddenArchiveOnly)
                list.Add(CollapseBackslashes(path));
        }
    }
}

QString PickFolder(const QString& title, const QString& initialFolder)
{
    QString folder = Dialogs::instance().pickFolder(title, initialFolder);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

} // namespace tavrello
