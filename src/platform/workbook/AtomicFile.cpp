#include "platform/workbook/AtomicFile.h"

#include "platform/Failure.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

} // namespace

void WriteFileAtomically(const std::string& requested, std::string_view bytes)
{
    // Saving over a symbolic link replaces the file it points to, not the link.
    std::string path = requested;
    struct stat linkInfo;
    if (lstat(requested.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(requested.c_str(), resolved))
            path = resolved;
    }
    const std::string folder = Folder(path);
    const std::string name = BaseName(path);
    auto fail = [&](int error, const std::string& tempPath) {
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

    std::string tempPath = folder + "/." + name + ".XXXXXX";
    int fd = mkstemp(tempPath.data());
    if (fd < 0)
        fail(errno, {});
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int error = errno;
            close(fd);
            fail(error, tempPath);
        }
        written += std::size_t(n);
    }
    if (exists && fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        // Only the owner's permissions can be kept when the owner cannot be.
    }
    if (fchmod(fd, mode) != 0 || fsync(fd) != 0) {
        int error = errno;
        close(fd);
        fail(error, tempPath);
    }
    if (close(fd) != 0)
        fail(errno, tempPath);
    if (rename(tempPath.c_str(), path.c_str()) != 0)
        fail(errno, tempPath);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

std::string ReadWholeFile(const std::string& path)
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
    std::string data;
    data.resize(std::size_t(info.st_size) + 1);
    std::size_t got = 0;
    while (true) {
        if (got == data.size())
            data.resize(data.size() + 65536);
        ssize_t n = read(fd, data.data() + got, data.size() - got);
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
    close(fd);
    data.resize(got);
    return data;
}

} // namespace tavrello::workbook
