#include "platform/process/CmdOutput.h"

#include "platform/Failure.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringDecoder>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace tavrello {

namespace {

constexpr int kChunk = 1024;

// Children that closed their output but had not ended when it was read to its end;
// reaped on later calls so none is left a zombie and no call waits for one.
std::vector<pid_t>& unreaped()
{
    static std::vector<pid_t> pids;
    return pids;
}

void reap(pid_t pid)
{
    if (::waitpid(pid, nullptr, WNOHANG) == 0)
        unreaped().push_back(pid);
}

void reapLeftovers()
{
    auto& pids = unreaped();
    std::erase_if(pids, [](pid_t p) { return ::waitpid(p, nullptr, WNOHANG) != 0; });
}

} // namespace

QString GetCommandOutput(
    const QString& commandLine, bool captureStdOut, bool captureStdErr, bool fromOem)
{
    Q_UNUSED(fromOem); // the output already is UTF-8 text
    if (!captureStdOut && !captureStdErr)
        throw Failure("Invalid procedure call or argument: no output stream to capture.");
    reapLeftovers();

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return QString();
    const int readEnd = fds[0];
    const int writeEnd = fds[1];

    const QStringList words = QProcess::splitCommand(commandLine);
    std::vector<QByteArray> argBytes;
    for (const QString& w : words)
        argBytes.push_back(w.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (captureStdOut)
        posix_spawn_file_actions_adddup2(&actions, writeEnd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (captureStdErr)
        posix_spawn_file_actions_adddup2(&actions, writeEnd, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;
    const int spawned = argBytes.empty()
        ? ENOENT
        : ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end goes, so the pipe ends when the child's copies close.
    ::close(writeEnd);

    QString result;
    if (spawned != 0) {
        result = QLatin1String(kFailedToCreateProcess);
    } else {
        QStringDecoder decoder(QStringDecoder::Utf8);
        char buffer[kChunk];
        for (;;) {
            QCoreApplication::processEvents();
            const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            result += decoder.decode(QByteArrayView(buffer, n));
        }
        result += decoder.decode(QByteArrayView());
        reap(pid);
    }
    ::close(readEnd);
    return result;
}

} // namespace tavrello
