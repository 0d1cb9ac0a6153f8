#include "spreadsheet/ExcelConvert.h"

#include "platform/dialogs/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <pwd.h>

#include <unistd.h>

namespace tavrello {

namespace {

QString& processListRoot()
{
    static QString root;
    return root;
}

// The desktop spreadsheet programs, by process name. `pathHint`, when given, must
// appear in the program's path as well: "et" alone names other programs too.
struct SpreadsheetProgram {
    const char* name;
    bool prefix; // the name may go on (gnumeric-1.12.55)
    const char* pathHint;
};

constexpr SpreadsheetProgram kSpreadsheetPrograms[] = {
    { "soffice.bin", false, nullptr }, // LibreOffice
    { "soffice", false, nullptr }, { "oosplash", false, nullptr }, { "localc", false, nullptr },
    { "libreoffice", false, nullptr }, { "gnumeric", true, nullptr },
    { "DesktopEditors", false, nullptr }, // ONLYOFFICE
    { "onlyoffice-desktopeditors", false, nullptr }, { "et", false, "wps" }, // WPS Spreadsheets
};

bool Matches(const SpreadsheetProgram& program, const QString& name, const QString& path)
{
    const QLatin1String wanted(program.name);
    if (name.isEmpty())
        return false;
    if (!(program.prefix ? name.startsWith(wanted) : name == wanted))
        return false;
    return !program.pathHint || path.contains(QLatin1String(program.pathHint));
}

QByteArray ReadSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

// The real user id of a process from its status file, or -1.
long long RealUid(const QByteArray& status)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("Uid:")) {
            const QList<QByteArray> fields = line.mid(4).simplified().split(' ');
            bool ok = false;
            const long long uid = fields.value(0).toLongLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

bool IsZombie(const QByteArray& status)
{
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("State:"))
            return line.mid(6).trimmed().startsWith('Z');
    }
    return false;
}

// Tavrello's own LibreOffice converter runs with a private profile in a folder named
// for it; it never counts as a spreadsheet program the user has open.
bool IsOwnConverter(const QByteArray& cmdline) { return cmdline.contains("tavrello-convert-"); }

bool IsSpreadsheetProcess(const QString& dir)
{
    const QByteArray status = ReadSmallFile(dir + QStringLiteral("/status"));
    if (status.isEmpty() || RealUid(status) != (long long)::getuid() || IsZombie(status))
        return false;

    // The kernel's name (15 characters at most), and the full names from the command
    // line and the executable.
    const QString comm = QString::fromUtf8(ReadSmallFile(dir + QStringLiteral("/comm"))).trimmed();
    const QByteArray cmdline = ReadSmallFile(dir + QStringLiteral("/cmdline"));
    if (IsOwnConverter(cmdline))
        return false;
    const QString argv0 = QString::fromUtf8(cmdline.left(cmdline.indexOf('\0')));
    const QString exe = QFile::symLinkTarget(dir + QStringLiteral("/exe"));
    const QString path = exe.isEmpty() ? argv0 : exe;

    for (const SpreadsheetProgram& program : kSpreadsheetPrograms) {
        if (Matches(program, comm, path) || Matches(program, QFileInfo(argv0).fileName(), path)
            || Matches(program, QFileInfo(exe).fileName(), path))
            return true;
    }
    return false;
}

bool AnySpreadsheetProcess()
{
    const QString root = processListRoot().isEmpty() ? QStringLiteral("/proc") : processListRoot();
    const QDir proc(root);
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (numeric && IsSpreadsheetProcess(proc.filePath(entry)))
            return true;
    }
    return false;
}

QString CurrentUserName()
{
    const passwd* entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// The fields of a LibreOffice lock file: "author,user,host,time,profile;" where a
// "," or ";" inside a field is escaped with a backslash.
QStringList LockFields(const QByteArray& bytes)
{
    QStringList fields;
    QString field;
    const QString text = QString::fromUtf8(bytes);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            field += text[++i];
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char(';')) {
            break;
        } else {
            field += c;
        }
    }
    fields << field;
    return fields;
}

// Whether a lock file beside `path` says the workbook is open in a spreadsheet program
// of this user on this machine: LibreOffice's ".~lock.NAME#" naming this user and
// host, or the "~$NAME" owner file that other programs leave.
bool HasLiveLock(const QString& path)
{
    const QFileInfo info(path);
    const QDir dir = info.dir();
    const QString lock
        = dir.filePath(QStringLiteral(".~lock.") + info.fileName() + QLatin1Char('#'));
    if (QFileInfo(lock).isFile()) {
        const QStringList fields = LockFields(ReadSmallFile(lock));
        const QString user = fields.value(1);
        const QString host = fields.value(2);
        const QString profile = fields.value(4);
        if (!IsOwnConverter(profile.toUtf8()) && (user.isEmpty() || user == CurrentUserName())
            && (host.isEmpty() || host == QSysInfo::machineHostName()))
            return true;
    }
    return QFileInfo(dir.filePath(QStringLiteral("~$") + info.fileName())).isFile();
}

} // namespace

SpreadsheetApp OpenWorkbookInExcel(const QString& path)
{
    SpreadsheetApp app;
    if (OpensAsEditable(path))
        app.Workbooks().Open(path, true);
    else
        app.Workbooks().Open(path);
    return app;
}

bool OpensAsEditable(const QString& path) { return path.right(3) == QLatin1String("xlt"); }

void SetProcessListRoot(const QString& root) { processListRoot() = root; }

bool IsExcelRunning(const QStringList& paths)
{
    try {
        bool locked = false;
        for (const QString& path : paths) {
            if (HasLiveLock(path)) {
                locked = true;
                break;
            }
        }
        // A lock file left behind by a program that ended (a crash) names no live one.
        return locked && AnySpreadsheetProcess();
    } catch (...) {
    }
    return false;
}

bool StopForRunningExcel(const QStringList& paths)
{
    if (!IsExcelRunning(paths))
        return false;
    const MsgAnswer answer
        = MsgBox(QStringLiteral("Excel may be open. It is recommended that you close Excel first.")
                + QStringLiteral("\r\n\r\n") + QStringLiteral("Would you like to proceed anyway?"),
            MsgButtons::YesNo);
    return answer != MsgAnswer::Yes;
}

std::optional<RangeHandle> PickRange(const SpreadsheetApp& app)
{
    try {
        return app.InputBox(QStringLiteral("Highlight a block of cells with mouse"), 8);
    } catch (...) {
        return std::nullopt;
    }
}

QString FileNameOfPath(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace tavrello
