#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP for tavrello-cli translate: the run stops at once.
//
// The signal handler only notes the signal and wakes the event loop through a pipe;
// the stop itself happens on the program's thread, either while events run (every
// wait for the service lets them run) or where a long loop polls. It calls the
// routine given to InstallInterruptHandler, which prints what it must and ends the
// process. Workbooks are written only by a save, which never lets events run, so a
// stop can never come in the middle of one: every file saved before stays, the file
// in progress is not saved, and no original is touched.
#include <functional>

namespace tavrello::cli {

// `stop` runs on the program's thread once a signal came; it must not return (it
// ends the process). Call once, after the application object exists.
void InstallInterruptHandler(std::function<void(int signal)> stop);

// Runs the stop routine when a signal came; for loops that do not let events run.
void PollInterrupt();

} // namespace tavrello::cli
