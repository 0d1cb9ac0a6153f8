#include "platform/files/FileSystem.h"

#include "platform/files/NativeName.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tavrello::files {

namespace {

bool inGroup(gid_t gid)
{
    if (gid == getegid())
        return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = getgroups(n, groups.data());
    for (int i = 0; i < got; ++i)
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    return false;
}

// Read-only as the permission bits say for this user. The superuser's power to write
// anything is deliberately not counted: a file its owner marked read-only stays so.
bool readOnlyForUser(const struct stat& st)
{
    if (st.st_uid == geteuid())
        return (st.st_mode & S_IWUSR) == 0;
    if (inGroup(st.st_gid))
        return (st.st_mode & S_IWGRP) == 0;
    return (st.st_mode & S_IWOTH) == 0;
}

QString baseName(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

} // namespace

QByteArray EncodePath(const QString& path) { return NameToBytes(path); }

QString DecodeFileName(const QByteArray& name) { return NameFromBytes(name); }

bool FileExistsByDate(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st { };
    return ::stat(EncodePath(path).constData(), &st) == 0;
}

bool IsFolderPath(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st { };
    return ::stat(EncodePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int FileAttributes(const QString& path)
{
    if (path.isEmpty())
        return -1;
    const QByteArray raw = EncodePath(path);
    struct stat lst { };
    if (::lstat(raw.constData(), &lst) != 0)
        return -1;
    int attributes = 0;
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode)) {
        attributes |= kReparsePoint;
        if (::stat(raw.constData(), &st) != 0)
            return attributes; // a dangling link: nothing more to say
    }
    if (S_ISDIR(st.st_mode))
        attributes |= kFolder;
    else if (S_ISREG(st.st_mode))
        attributes |= kArchive;
    else
        attributes |= kSystem;
    if (baseName(path).startsWith(QLatin1Char('.')))
        attributes |= kHidden;
    if (readOnlyForUser(st))
        attributes |= kReadOnly;
    return attributes;
}

bool IsOpenableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray raw = EncodePath(path);
    struct stat st { };
    if (::stat(raw.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Opening for the path only asks for no access to the contents, like the
    // attribute-only open the check has always been.
    const int fd = ::open(raw.constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QList<DirEntry> ListDirectory(const QString& folder, bool* ok, int* error)
{
    QList<DirEntry> entries;
    DIR* dir = ::opendir(EncodePath(folder).constData());
    if (!dir) {
        if (ok)
            *ok = false;
        if (error)
            *error = errno;
        return entries;
    }
    const int fd = ::dirfd(dir);
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        DirEntry entry;
        entry.name = DecodeFileName(name);
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st { };
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        entry.isFolder = type == DT_DIR;
        entries.append(entry);
        errno = 0;
    }
    const int readError = errno;
    ::closedir(dir);
    if (ok)
        *ok = readError == 0;
    if (error)
        *error = readError;
    return entries;
}

QString ProgramFolder()
{
    const QByteArray overridden = qgetenv("TAVRELLO_PROGRAM_DIR");
    if (!overridden.isEmpty())
        return QString::fromLocal8Bit(overridden);
    const QString beside = QCoreApplication::applicationDirPath();
    // Installed, the programs lie in PREFIX/bin and their files in PREFIX/share/tavrello;
    // in the build tree (and a folder copied whole) the files lie beside the programs.
    if (QFileInfo(beside + QStringLiteral("/Samples")).isDir())
        return beside;
    const QString shared = QDir::cleanPath(beside + QStringLiteral("/../share/tavrello"));
    return QFileInfo(shared).isDir() ? shared : beside;
}

} // namespace tavrello::files
