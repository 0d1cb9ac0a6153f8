#include "platform/convert/OtherFormats.h"

#include "platform/Failure.h"
#include "platform/workbook/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

extern char** environ;

namespace tavrello::convert {

namespace {

constexpr OtherFormat kFormats[] = {
    // The Excel import reads every BIFF version, whichever of its names is given.
    { "xls", "MS Excel 97", "xls:MS Excel 97" },
    { "xlt", "MS Excel 97 Vorlage/Template", "xlt:MS Excel 97 Vorlage/Template" },
    { "ods", "calc8", "ods:calc8" }, { "ots", "calc8_template", "ots:calc8_template" },
    { "fods", "OpenDocument Spreadsheet Flat XML", "fods:OpenDocument Spreadsheet Flat XML" },
    { "xlsb", "Calc MS Excel 2007 Binary", nullptr }, // LibreOffice cannot write it
};

int g_baseSeconds = 120;
bool g_folderMade = false;
pid_t g_runningGroup = -1; // the LibreOffice run under way, if any
int g_perFileSeconds = 60;

// The private folder of this process: made on first need (mode 0700), removed with
// everything in it when the program ends.
QTemporaryDir& PrivateFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tavrello-convert-XXXXXX"));
    g_folderMade = true;
    if (!folder.isValid())
        throw Failure("A private folder for converting workbooks could not be made in "
            + QDir::tempPath().toStdString() + ": " + folder.errorString().toStdString()
            + ". Check that the temporary folder may be written.");
    return folder;
}

// One LibreOffice run's own folder: in/ for the copies, out/ for the results.
QString NewRunFolder()
{
    static int runs = 0;
    const QString path = PrivateFolder().filePath(QStringLiteral("run-%1").arg(++runs));
    if (!QDir().mkpath(path + QStringLiteral("/in"))
        || !QDir().mkpath(path + QStringLiteral("/out")))
        throw Failure("A private folder for converting workbooks could not be made at "
            + path.toStdString() + ". Check that the temporary folder may be written.");
    return path;
}

// The profile shared by the runs of this process, so that only the first run pays
// for making one. A run that starts while another waits (the window's events run
// during the wait) takes a profile of its own: two LibreOffice processes must not
// share one.
bool g_sharedProfileBusy = false;

class ProfileLease {
public:
    explicit ProfileLease(const QString& runFolder)
    {
        if (!g_sharedProfileBusy) {
            g_sharedProfileBusy = true;
            m_shared = true;
            m_path = PrivateFolder().filePath(QStringLiteral("profile"));
        } else {
            m_path = runFolder + QStringLiteral("/profile");
        }
    }
    ~ProfileLease()
    {
        if (m_shared)
            g_sharedProfileBusy = false;
    }
    ProfileLease(const ProfileLease&) = delete;
    ProfileLease& operator=(const ProfileLease&) = delete;
    QString url() const { return QUrl::fromLocalFile(m_path).toString(QUrl::FullyEncoded); }

private:
    QString m_path;
    bool m_shared = false;
};

// Waits for the child `pid` for at most `seconds`; true when it ended in time. The
// window's events run meanwhile; the wait itself costs nothing (the process's end
// wakes it through a pidfd).
bool WaitForChild(pid_t pid, int seconds, int& status)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        bool ended = false;
        if (QCoreApplication::instance()) {
            QEventLoop loop;
            QSocketNotifier notifier(pidfd, QSocketNotifier::Read);
            QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
                ended = true;
                loop.quit();
            });
            QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            pollfd p { pidfd, POLLIN, 0 };
            int r;
            do
                r = ::poll(&p, 1, seconds * 1000);
            while (r < 0 && errno == EINTR);
            ended = r > 0;
        }
        ::close(pidfd);
        if (!ended)
            return false;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return true;
    }
    // Without pidfd (an old kernel): the same wait in steps of a tenth of a second.
    for (int tenths = 0; tenths < seconds * 10; ++tenths) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        else
            ::usleep(100 * 1000);
    }
    return false;
}

// Runs LibreOffice converting `inputs` (paths in the run folder) with `filter` into
// `outDir`. Throws when it cannot start or does not end in time; what it converted
// is looked for by the caller.
void RunSoffice(const QString& runFolder, const QString& inFilter, const QString& filter,
    const QStringList& inputs, const QString& outDir)
{
    const QString soffice = SofficeProgram();
    if (soffice.isEmpty())
        throw Failure("LibreOffice (soffice) is not on the PATH.");
    const ProfileLease profile(runFolder);

    QList<QByteArray> words { QFile::encodeName(soffice),
        QByteArray("-env:UserInstallation=") + profile.url().toUtf8(), "--headless", "--invisible",
        "--norestore", "--nodefault", "--nofirststartwizard" };
    if (!inFilter.isEmpty())
        words << "--infilter=" + inFilter.toUtf8();
    words << "--convert-to" << filter.toUtf8() << "--outdir" << QFile::encodeName(outDir);
    for (const QString& input : inputs)
        words << QFile::encodeName(input);
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    const QByteArray log = QFile::encodeName(runFolder + QStringLiteral("/soffice.log"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(
        &actions, STDOUT_FILENO, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a run past its time is ended whole (the launcher
    // starts the office process as its child).
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw Failure("LibreOffice (" + soffice.toStdString()
            + ") could not be started: " + std::strerror(error) + ".");

    const int seconds = g_baseSeconds + g_perFileSeconds * int(inputs.size());
    int status = 0;
    g_runningGroup = pid;
    const bool ended = WaitForChild(pid, seconds, status);
    g_runningGroup = -1;
    if (!ended) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        throw Failure("LibreOffice did not finish converting within " + std::to_string(seconds)
            + " seconds and was stopped.");
    }
}

QString Extension(const QString& path) { return QFileInfo(path).suffix().toLower(); }

// Whether the file begins as its format does. LibreOffice opens nearly anything (a
// damaged file as plain text, say), which would then be "translated" and saved over
// the workbook's name: a file that is plainly of another kind is refused first.
bool LooksLike(const QString& path, const QString& extension)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true; // the copy says why it cannot be read
    QByteArray head = file.read(512);
    if (extension == QLatin1String("xls") || extension == QLatin1String("xlt"))
        return head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"); // a compound file
    if (extension == QLatin1String("fods")) {
        if (head.startsWith("\xEF\xBB\xBF"))
            head.remove(0, 3);
        head = head.trimmed();
        return head.startsWith("<?xml") || head.startsWith("<office:document");
    }
    return head.startsWith("PK\x03\x04"); // .ods, .ots, .xlsb: a zip package
}

QString Shown(const QString& path) { return QFileInfo(path).fileName(); }

} // namespace

const OtherFormat* FindOtherFormat(const QString& path)
{
    const QString extension = Extension(path);
    for (const OtherFormat& format : kFormats) {
        if (extension == QLatin1String(format.extension))
            return &format;
    }
    return nullptr;
}

QStringList OtherFormatExtensions()
{
    QStringList extensions;
    for (const OtherFormat& format : kFormats)
        extensions << QLatin1String(format.extension);
    return extensions;
}

QString SofficeProgram() { return QStandardPaths::findExecutable(QStringLiteral("soffice")); }

QString MissingLibreOfficeMessage(const QString& path)
{
    return QStringLiteral(
        "To translate .%1 workbooks, install LibreOffice Calc (the package libreoffice-calc)")
        .arg(Extension(path));
}

namespace {

// What each converted original was when it was read, by absolute path: a save over it
// must find the same file there, or another program's change would be lost.
std::map<QString, workbook::FileIdentity>& Originals()
{
    static std::map<QString, workbook::FileIdentity> originals;
    return originals;
}

void RememberIdentity(const QString& path)
{
    Originals()[QFileInfo(path).absoluteFilePath()]
        = workbook::IdentifyFile(QFile::encodeName(path).toStdString());
}

const workbook::FileIdentity* RememberedIdentity(const QString& path)
{
    const auto found = Originals().find(QFileInfo(path).absoluteFilePath());
    return found == Originals().end() || !found->second.known ? nullptr : &found->second;
}

} // namespace

std::vector<Converted> ConvertToXlsx(const QStringList& sources)
{
    std::vector<Converted> results(std::size_t(sources.size()));
    if (sources.isEmpty())
        return results;
    if (SofficeProgram().isEmpty()) {
        for (qsizetype i = 0; i < sources.size(); ++i)
            results[std::size_t(i)].problem = MissingLibreOfficeMessage(sources[i]);
        return results;
    }

    // One run a format: its import filter is named (see OtherFormat).
    for (const OtherFormat& format : kFormats) {
        const QString run = NewRunFolder();
        QStringList copies;
        std::vector<qsizetype> copied; // the source of each copy
        for (qsizetype i = 0; i < sources.size(); ++i) {
            if (FindOtherFormat(sources[i]) != &format)
                continue;
            const QString copy = run + QStringLiteral("/in/%1.%2").arg(i + 1).arg(format.extension);
            if (!QFileInfo(sources[i]).isFile()) {
                results[std::size_t(i)].problem
                    = QStringLiteral("%1 cannot be opened: there is no such file.").arg(sources[i]);
                continue;
            }
            if (!LooksLike(sources[i], QLatin1String(format.extension))) {
                results[std::size_t(i)].problem
                    = QStringLiteral("%1 is not a .%2 workbook: it is damaged, or another kind of "
                                     "file under that name.")
                          .arg(sources[i], QLatin1String(format.extension));
                continue;
            }
            // Taken before the copy: a change made after it shows when saving over it.
            RememberIdentity(sources[i]);
            if (!QFile::copy(sources[i], copy)) {
                results[std::size_t(i)].problem
                    = QStringLiteral("%1 cannot be read. Check that you may read it.")
                          .arg(sources[i]);
                continue;
            }
            copies << copy;
            copied.push_back(i);
        }
        if (copies.isEmpty()) {
            QDir(run).removeRecursively();
            continue;
        }

        QString runProblem;
        try {
            RunSoffice(run, QLatin1String(format.importFilter),
                QStringLiteral("xlsx:Calc MS Excel 2007 XML"), copies,
                run + QStringLiteral("/out"));
        } catch (const Failure& failure) {
            runProblem = QString::fromUtf8(failure.description());
        }
        for (qsizetype k = 0; k < copies.size(); ++k) {
            const qsizetype i = copied[std::size_t(k)];
            const QString xlsx = run + QStringLiteral("/out/%1.xlsx").arg(i + 1);
            if (QFileInfo(xlsx).size() > 0) {
                results[std::size_t(i)].xlsx = xlsx;
            } else if (!runProblem.isEmpty()) {
                results[std::size_t(i)].problem
                    = QStringLiteral("%1 could not be converted: %2").arg(sources[i], runProblem);
            } else {
                results[std::size_t(i)].problem
                    = QStringLiteral("LibreOffice could not open %1: it may be protected by a "
                                     "password, or damaged. Open it in a spreadsheet program and "
                                     "save it again without a password.")
                          .arg(sources[i]);
            }
            QFile::remove(copies[k]);
        }
    }
    return results;
}

std::string ConvertFromXlsx(const QString& xlsx, const QString& target)
{
    const OtherFormat* format = FindOtherFormat(target);
    if (!format || !format->exportFilter)
        throw Failure("LibreOffice cannot save a workbook as " + Shown(target).toStdString() + ".");
    if (SofficeProgram().isEmpty())
        throw Failure(MissingLibreOfficeMessage(target).toStdString());

    const QString run = NewRunFolder();
    const QString copy = run + QStringLiteral("/in/1.xlsx");
    if (!QFile::copy(xlsx, copy))
        throw Failure("The workbook for " + target.toStdString()
            + " could not be prepared in the temporary folder. Check that it may be written.");
    try {
        RunSoffice(run, QStringLiteral("Calc MS Excel 2007 XML"),
            QLatin1String(format->exportFilter), { copy }, run + QStringLiteral("/out"));
    } catch (const Failure& failure) {
        throw Failure(
            "The workbook could not be saved as " + target.toStdString() + ": " + failure.what());
    }
    QFile converted(run + QStringLiteral("/out/1.") + QLatin1String(format->extension));
    if (!converted.open(QIODevice::ReadOnly) || converted.size() == 0)
        throw Failure("LibreOffice could not save the workbook as " + target.toStdString()
            + ". Try saving it as .xlsx instead.");
    const QByteArray bytes = converted.readAll();
    converted.close();
    QDir(run).removeRecursively();
    return bytes.toStdString();
}

QString SaveAsOtherFormat(workbook::Workbook& book, const QString& origin, const QString& target,
    const workbook::Workbook::ConfirmOverwrite& confirmOverwrite)
{
    const OtherFormat* format = FindOtherFormat(target);
    if (!format)
        throw Failure(
            Shown(target).toStdString() + " is no name of a format LibreOffice converts.");
    if (!format->exportFilter) {
        const QString xlsx = XlsxBeside(target);
        book.SaveAs(QFile::encodeName(xlsx).toStdString(), confirmOverwrite);
        return xlsx;
    }

    const QFileInfo info(target);
    const bool overOrigin = !origin.isEmpty() && info == QFileInfo(origin);
    if (info.isDir())
        throw Failure("The workbook cannot be saved as '" + target.toStdString()
            + "': that is a folder. Choose a file name.");
    if (info.exists() && !overOrigin) {
        const std::string question = "A file named '" + info.fileName().toStdString()
            + "' already exists in this location. Do you want to replace it?";
        if (!confirmOverwrite || !confirmOverwrite(question, target.toStdString()))
            throw Failure("The workbook was not saved as '" + target.toStdString()
                + "': a file with that name already exists and was kept.");
    }

    std::string bytes;
    if (!origin.isEmpty() && !book.IsModified() && FindOtherFormat(origin) == format) {
        if (overOrigin)
            return target; // nothing changed: the original stays as it is
        QFile original(origin);
        if (!original.open(QIODevice::ReadOnly))
            throw Failure("The workbook could not be saved as " + target.toStdString() + ": "
                + origin.toStdString() + " cannot be read any more ("
                + original.errorString().toStdString() + ").");
        bytes = original.readAll().toStdString();
    } else {
        if (origin.isEmpty()) // the component's file is the user's own: work on a copy
            book.SaveAs(QFile::encodeName(PrivateXlsxPath()).toStdString(),
                [](const std::string&, const std::string&) { return true; });
        else
            book.Save();
        bytes = ConvertFromXlsx(QFile::decodeName(QByteArray::fromStdString(book.Path())), target);
    }
    workbook::WriteFileAtomically(QFile::encodeName(target).toStdString(), bytes,
        overOrigin ? RememberedIdentity(origin) : nullptr);
    return target;
}

QString XlsxBeside(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    return path.left(path.size() - suffix.size()) + QStringLiteral("xlsx");
}

QString SavedAsXlsxNotice(const QString& original, const QString& savedTo)
{
    return QStringLiteral("%1 was saved as %2: LibreOffice cannot write the .xlsb format, so the "
                          "translated workbook is an .xlsx workbook.")
        .arg(Shown(original), Shown(savedTo));
}

QString PrivateXlsxPath() { return NewRunFolder() + QStringLiteral("/out/workbook.xlsx"); }

void EndNow()
{
    if (g_runningGroup > 0)
        ::kill(-g_runningGroup, SIGKILL);
    if (g_folderMade)
        PrivateFolder().remove();
}

void SetTimeLimit(int baseSeconds, int perFileSeconds)
{
    g_baseSeconds = baseSeconds;
    g_perFileSeconds = perFileSeconds;
}

} // namespace tavrello::convert
