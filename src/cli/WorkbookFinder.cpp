#include "cli/WorkbookFinder.h"

#include "platform/convert/OtherFormats.h"
#include "platform/files/NativeName.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrello::cli {

namespace {

using files::NameToBytes;

// The file system under names kept as bytes (NativeName.h): Qt's file classes would
// lose a name that is not UTF-8.
struct Status {
    bool exists = false;
    bool folder = false;
    bool regular = false;
    bool link = false;
};

Status StatusOf(const QString& path)
{
    Status status;
    const QByteArray native = NameToBytes(path);
    struct stat info;
    if (lstat(native.constData(), &info) != 0)
        return status;
    status.link = S_ISLNK(info.st_mode);
    if (status.link && stat(native.constData(), &info) != 0)
        return status; // a link to nothing
    status.exists = true;
    status.folder = S_ISDIR(info.st_mode);
    status.regular = S_ISREG(info.st_mode);
    return status;
}

QString Canonical(const QString& path)
{
    char resolved[PATH_MAX];
    if (!realpath(NameToBytes(path).constData(), resolved))
        return {};
    return files::NameFromBytes(QByteArray(resolved));
}

QString Absolute(const QString& path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

struct Finder {
    std::vector<FoundWorkbook> found;
    QSet<QString> seen; // canonical paths
    QSet<QString> leftOut; // canonical paths of folders not searched

    void add(const QString& path, const QString& display, const QString& relative)
    {
        const QString canonical = Canonical(path);
        if (seen.contains(canonical))
            return;
        seen.insert(canonical);
        found.push_back({ Absolute(path), files::ShownFileName(display), relative, {} });
    }

    void scan(const QDir& root, const QString& folder, const QString& shownRoot)
    {
        if (leftOut.contains(Canonical(folder)))
            return;
        const QByteArray native = NameToBytes(folder);
        DIR* dir
            = access(native.constData(), R_OK | X_OK) == 0 ? opendir(native.constData()) : nullptr;
        if (!dir) {
            found.push_back(
                { folder, files::ShownFileName(display(shownRoot, root.relativeFilePath(folder))),
                    {}, QStringLiteral("The folder cannot be read (no permission).") });
            return;
        }
        QStringList fileNames, folderNames;
        while (const dirent* entry = readdir(dir)) {
            const QString name = files::NameFromBytes(QByteArray(entry->d_name));
            // Names beginning with "." (".~lock." among them) stay out, as do "~" ones.
            if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('~')))
                continue;
            const Status status = StatusOf(folder + QLatin1Char('/') + name);
            if (!status.exists)
                continue;
            if (status.folder) {
                if (!status.link)
                    folderNames << name;
            } else if (status.regular && IsWorkbookName(name)) {
                fileNames << name;
            }
        }
        closedir(dir);
        fileNames.sort();
        folderNames.sort();
        for (const QString& name : fileNames) {
            const QString path = folder + QLatin1Char('/') + name;
            const QString relative = root.relativeFilePath(path);
            add(path, display(shownRoot, relative), relative);
        }
        for (const QString& name : folderNames)
            scan(root, folder + QLatin1Char('/') + name, shownRoot);
    }

    static QString display(const QString& shownRoot, const QString& relative)
    {
        if (relative == QLatin1String("."))
            return shownRoot;
        return shownRoot.endsWith(QLatin1Char('/')) ? shownRoot + relative
                                                    : shownRoot + QLatin1Char('/') + relative;
    }
};

} // namespace

bool IsWorkbookName(const QString& name)
{
    const QString suffix = QFileInfo(name).suffix().toLower();
    return suffix == QLatin1String("xlsx") || suffix == QLatin1String("xlsm")
        || suffix == QLatin1String("xltx") || suffix == QLatin1String("xltm")
        || convert::IsOtherFormat(name);
}

std::vector<FoundWorkbook> FindWorkbooks(const QStringList& paths, const QStringList& leftOut)
{
    Finder finder;
    for (const QString& folder : leftOut) {
        const QString canonical = Canonical(folder);
        if (!canonical.isEmpty())
            finder.leftOut.insert(canonical);
    }
    for (const QString& path : paths) {
        const Status status = StatusOf(path);
        const QString name = QFileInfo(path).fileName();
        if (status.folder) {
            const QString folder = Absolute(path);
            finder.scan(QDir(folder), folder, path);
        } else if (status.exists) {
            finder.add(path, path, name);
        } else {
            finder.found.push_back({ Absolute(path), files::ShownFileName(path), name,
                status.link ? QStringLiteral("It is a link to nothing.")
                            : QStringLiteral("There is no such file or folder.") });
        }
    }
    return finder.found;
}

} // namespace tavrello::cli
