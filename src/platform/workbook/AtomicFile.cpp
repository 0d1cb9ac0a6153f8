#include "platform/workbook/AtomicFile.h"

#include "platform/Failure.h"
#include "platform/workbook/ZipPackage.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavrello::workbook {

namespace {

std::string Folder(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Reason(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EFBIG:
        return "the file is larger than this disk or your limits allow";
    case EACCES:
    case EPERM:
        return "you do not have permission to write there";
    case EROFS:
        return "the disk is read-only";
    case ENOENT:
        return "the folder does not exist";
    case ENOTDIR:
        return "a part of the path is not a folder";
    case EIO:
        return "the disk reported an input/output error";
    default:
        return std::strerror(error);
    }
}

mode_t CurrentUmask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

std::string Size(double bytes)
{
    char text[32];
    if (bytes >= 1024.0 * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f GB", bytes / (1024.0 * 1024 * 1024));
    else
        std::snprintf(text, sizeof text, "%.0f MB", bytes / (1024.0 * 1024));
    return text;
}

// ---- The named temporary file of a save under way, removed if a signal ends the process.

char g_tempPath[PATH_MAX + 32];
volatile std::sig_atomic_t g_tempActive = 0;
constexpr int kCleanupSignals[] = { SIGHUP, SIGINT, SIGTERM };

extern "C" void RemoveTemporaryAndDie(int signal)
{
    if (g_tempActive)
        unlink(g_tempPath);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// While it lives, a signal whose action is to end the process removes the temporary
// file first. A program that handles the signal itself (the batch program stops
// between files) keeps its own handler: the save then completes.
class TemporaryGuard {
public:
    explicit TemporaryGuard(const std::string& path)
    {
        if (path.size() >= sizeof g_tempPath)
            return;
        std::memcpy(g_tempPath, path.c_str(), path.size() + 1);
        g_tempActive = 1;
        for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
            struct sigaction current { };
            if (sigaction(kCleanupSignals[i], nullptr, &current) != 0
                || current.sa_handler != SIG_DFL)
                continue;
            struct sigaction action { };
            action.sa_handler = RemoveTemporaryAndDie;
            sigemptyset(&action.sa_mask);
            sigaction(kCleanupSignals[i], &action, &old_[i]);
            installed_[i] = true;
        }
    }
    ~TemporaryGuard()
    {
        for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i)
            if (installed_[i])
                sigaction(kCleanupSignals[i], &old_[i], nullptr);
        g_tempActive = 0;
    }
    TemporaryGuard(const TemporaryGuard&) = delete;
    TemporaryGuard& operator=(const TemporaryGuard&) = delete;

private:
    struct sigaction old_[std::size(kCleanupSignals)] {};
    bool installed_[std::size(kCleanupSignals)] {};
};

// Why the file at `path` is not the one that was read; empty when it is.
std::string Changed(const std::string& path, const FileIdentity& expected)
{
    struct stat now;
    if (lstat(path.c_str(), &now) != 0)
        return "it was moved or deleted after it was opened";
    if (S_ISLNK(now.st_mode) && !expected.link)
        return "it was replaced by a link to another file after it was opened";
    if (!S_ISLNK(now.st_mode) && expected.link)
        return "the link it was opened through was replaced after it was opened";
    if (expected.link) {
        char resolved[PATH_MAX];
        if (!realpath(path.c_str(), resolved) || expected.resolved != resolved
            || stat(resolved, &now) != 0)
            return "the link it was opened through now leads to another file";
    }
    if (now.st_dev != expected.device || now.st_ino != expected.inode
        || now.st_size != expected.size || now.st_mtim.tv_sec != expected.modified.tv_sec
        || now.st_mtim.tv_nsec != expected.modified.tv_nsec)
        return "another program changed or replaced it after it was opened";
    return {};
}

void Identify(int fd, FileIdentity& identity)
{
    struct stat info;
    if (fstat(fd, &info) != 0)
        return;
    identity.known = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.size = info.st_size;
    identity.modified = info.st_mtim;
}

// A free name for the temporary file next to `path`.
std::string TemporaryName(const std::string& folder, const std::string& name, unsigned attempt)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06x",
        unsigned((unsigned(getpid()) * 2654435761u) ^ unsigned(now.tv_nsec) ^ (attempt * 40503u))
            & 0xFFFFFFu);
    return folder + "/." + name + "." + suffix;
}

// The identity of the file open as `fd`, read through `path`.
void IdentifyOpened(int fd, const std::string& path, FileIdentity& identity)
{
    identity = FileIdentity {};
    Identify(fd, identity);
    struct stat linkInfo;
    char resolved[PATH_MAX];
    identity.link = lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode);
    identity.resolved
        = identity.link && realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

} // namespace

FileIdentity IdentifyFile(const std::string& path)
{
    FileIdentity identity;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return identity;
    IdentifyOpened(fd, path, identity);
    close(fd);
    return identity;
}

std::function<void()>& SaveWrittenHook()
{
    static std::function<void()> hook;
    return hook;
}

bool& ForceNamedTemporaryFile()
{
    static bool force = false;
    return force;
}

void WriteAll(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw std::system_error(errno, std::generic_category());
        }
        done += std::size_t(n);
    }
}

void WriteFileAtomically(const std::string& requested, std::string_view bytes,
    const FileIdentity* expected, FileIdentity* written)
{
    WriteFileAtomically(
        requested, [bytes](int fd) { WriteAll(fd, bytes); }, expected, written);
}

void WriteFileAtomically(const std::string& requested, const std::function<void(int fd)>& fill,
    const FileIdentity* expected, FileIdentity* written)
{
    std::string path = requested;
    struct stat linkInfo;
    if (expected && expected->known) {
        // Over the file that was read: through the link it was read through, if any,
        // to the file that link led to then.
        if (expected->link)
            path = expected->resolved;
    } else if (lstat(requested.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        // Saving over a symbolic link replaces the file it points to, not the link.
        char resolved[PATH_MAX];
        if (realpath(requested.c_str(), resolved))
            path = resolved;
    }
    const std::string folder = Folder(path);
    const std::string name = BaseName(path);
    std::string tempPath;
    auto fail = [&](int error) {
        if (!tempPath.empty())
            unlink(tempPath.c_str());
        throw Failure("The workbook could not be saved as '" + path + "': " + Reason(error)
            + ". The file that was there is unchanged. Free some space or choose another folder, "
              "and save again.");
    };

    struct stat existing;
    bool exists = stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        throw Failure("The workbook could not be saved as '" + path
            + "': that is a folder. Choose a file name.");
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());

    // A file without a name first, where the file system can make one: killed at any
    // moment, the save leaves nothing behind.
    int fd = -1;
    if (!ForceNamedTemporaryFile())
        fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool unnamed = fd >= 0;
    std::optional<TemporaryGuard> guard;
    if (!unnamed) {
        tempPath = folder + "/." + name + ".XXXXXX";
        fd = mkstemp(tempPath.data());
        if (fd < 0) {
            int error = errno;
            tempPath.clear();
            fail(error);
        }
        guard.emplace(tempPath);
    }
    try {
        fill(fd);
    } catch (const std::system_error& e) {
        close(fd);
        fail(e.code().value());
    } catch (...) {
        close(fd);
        if (!tempPath.empty())
            unlink(tempPath.c_str());
        throw;
    }
    if (exists && fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        // Only the owner's permissions can be kept when the owner cannot be.
    }
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
        int error = errno;
        close(fd);
        fail(error);
    }
    FileIdentity made;
    Identify(fd, made);
    made.link = expected && expected->known ? expected->link : path != requested;
    made.resolved = path;
    if (SaveWrittenHook())
        SaveWrittenHook()();

    if (expected && expected->known) {
        const std::string changed = Changed(requested, *expected);
        if (!changed.empty()) {
            close(fd);
            if (!tempPath.empty())
                unlink(tempPath.c_str());
            throw Failure("The workbook '" + requested + "' was not saved: " + changed
                + ". It was left as it is, so that nothing in it is lost, and the translation "
                  "was not written. Open the workbook again and translate it again.");
        }
    }

    if (unnamed) {
        // The finished file takes a name of its own, then the target's in one step.
        char self[64];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        for (unsigned attempt = 0; attempt < 100; ++attempt) {
            std::string candidate = TemporaryName(folder, name, attempt);
            guard.emplace(candidate);
            if (linkat(AT_FDCWD, self, AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0
                || linkat(fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH) == 0) {
                tempPath = candidate;
                break;
            }
            guard.reset();
            if (errno != EEXIST) {
                int error = errno;
                close(fd);
                fail(error);
            }
        }
        if (tempPath.empty()) {
            close(fd);
            fail(EEXIST);
        }
    }
    if (close(fd) != 0)
        fail(errno);
    if (rename(tempPath.c_str(), path.c_str()) != 0)
        fail(errno);
    guard.reset();
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    if (written)
        *written = std::move(made);
}

std::string ReadWholeFile(const std::string& path, std::size_t maxSize, FileIdentity* identity)
{
    const std::string quoted = "'" + path + "'";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw Failure(
                "The workbook " + quoted + " cannot be found. Check its name and folder.");
        if (error == EACCES || error == EPERM)
            throw Failure("You do not have permission to read the workbook " + quoted + ".");
        throw Failure("The workbook " + quoted + " cannot be read: " + std::strerror(error) + ".");
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        bool folder = S_ISDIR(info.st_mode);
        close(fd);
        throw Failure(folder ? quoted + " is a folder, not a workbook."
                             : quoted + " is not a regular file, so it holds no workbook.");
    }
    if (identity)
        IdentifyOpened(fd, path, *identity);
    auto readUpTo = [&](std::string& data, std::size_t limit) {
        std::size_t got = data.size();
        data.resize(limit);
        while (got < limit) {
            ssize_t n = read(fd, data.data() + got, limit - got);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                int error = errno;
                close(fd);
                throw Failure(
                    "The workbook " + quoted + " cannot be read: " + std::strerror(error) + ".");
            }
            if (n == 0)
                break;
            got += std::size_t(n);
        }
        data.resize(got);
    };
    // The first bytes tell whether this can be a workbook at all: a file that is no
    // zip package is described from them, however large it is (a compound file, which
    // may be a protected workbook, from more of it).
    std::string data;
    readUpTo(data, 65536);
    const auto size = std::uint64_t(std::max<off_t>(info.st_size, 0));
    if (!DescribeNonZip(data, BaseName(path)).empty()) {
        if (data.rfind("\xD0\xCF\x11\xE0", 0) == 0)
            readUpTo(data, std::size_t(std::min<std::uint64_t>(size, 64u << 20)));
        close(fd);
        return data;
    }
    if (size > maxSize) {
        close(fd);
        throw Failure("The workbook " + quoted + " is " + Size(double(size)) + ", larger than the "
            + Size(double(maxSize))
            + " this program opens from one workbook. Split it into smaller workbooks in a "
              "spreadsheet program and translate those.");
    }
    // The whole file, and a byte more to find out whether it grew meanwhile.
    std::size_t limit = std::size_t(size) + 1;
    while (true) {
        readUpTo(data, limit);
        if (data.size() < limit)
            break;
        if (limit > maxSize) {
            close(fd);
            throw Failure("The workbook " + quoted + " grew past the " + Size(double(maxSize))
                + " this program opens from one workbook while it was read.");
        }
        limit = std::min(limit + (std::size_t(1) << 20), maxSize + 1);
    }
    close(fd);
    return data;
}

} // namespace tavrello::workbook
