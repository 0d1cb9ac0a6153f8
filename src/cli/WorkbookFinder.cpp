#include "cli/WorkbookFinder.h"

#include "platform/convert/OtherFormats.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace tavrello::cli {

namespace {

struct Finder {
    std::vector<FoundWorkbook> found;
    QSet<QString> seen; // canonical paths
    QSet<QString> leftOut; // canonical paths of folders not searched

    void add(const QFileInfo& file, const QString& display, const QString& relative)
    {
        const QString canonical = file.canonicalFilePath();
        if (seen.contains(canonical))
            return;
        seen.insert(canonical);
        found.push_back({ QDir::cleanPath(file.absoluteFilePath()), display, relative, {} });
    }

    void scan(const QDir& root, const QString& folder, const QString& shownRoot)
    {
        if (leftOut.contains(QFileInfo(folder).canonicalFilePath()))
            return;
        QDir dir(folder);
        if (!QFileInfo(folder).isReadable() || !QFileInfo(folder).isExecutable()) {
            found.push_back({ folder, display(shownRoot, root.relativeFilePath(folder)), {},
                QStringLiteral("The folder cannot be read (no permission).") });
            return;
        }
        // Without QDir::Hidden, names beginning with "." (".~lock." among them) stay out.
        const QFileInfoList files
            = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& file : files) {
            if (file.fileName().startsWith(QLatin1Char('~')) || !IsWorkbookName(file.fileName()))
                continue;
            const QString relative = root.relativeFilePath(file.absoluteFilePath());
            add(file, display(shownRoot, relative), relative);
        }
        const QFileInfoList folders
            = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& sub : folders) {
            if (sub.isSymLink() || sub.fileName().startsWith(QLatin1Char('~')))
                continue;
            scan(root, sub.absoluteFilePath(), shownRoot);
        }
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
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty())
            finder.leftOut.insert(canonical);
    }
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            const QString folder = QDir::cleanPath(info.absoluteFilePath());
            finder.scan(QDir(folder), folder, path);
        } else if (info.exists()) {
            finder.add(info, path, info.fileName());
        } else {
            finder.found.push_back(
                { QDir::cleanPath(info.absoluteFilePath()), path, info.fileName(),
                    info.isSymLink() ? QStringLiteral("It is a link to nothing.")
                                     : QStringLiteral("There is no such file or folder.") });
        }
    }
    return finder.found;
}

} // namespace tavrello::cli
