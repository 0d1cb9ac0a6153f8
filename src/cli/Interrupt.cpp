#include "cli/Interrupt.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace tavrello::cli {

namespace {

volatile std::sig_atomic_t g_signal = 0;
int g_pipe[2] = { -1, -1 };
std::function<void(int)>* g_stop = nullptr;

extern "C" void OnSignal(int signal)
{
    g_signal = signal;
    if (g_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(g_pipe[1], &byte, 1);
    }
}

} // namespace

void InstallInterruptHandler(std::function<void(int signal)> stop)
{
    static std::function<void(int)> routine;
    routine = std::move(stop);
    g_stop = &routine;
    if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier
            = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { PollInterrupt(); });
    }
    struct sigaction action { };
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal stops the run as Ctrl-C does (a save under way completes),
    // unless the run was started to ignore it (nohup).
    struct sigaction hangup { };
    if (sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &action, nullptr);
    // A parent may have started us with these blocked (the mask is inherited).
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
}

void PollInterrupt()
{
    if (g_signal != 0 && g_stop && *g_stop)
        (*g_stop)(int(g_signal));
}

} // namespace tavrello::cli
