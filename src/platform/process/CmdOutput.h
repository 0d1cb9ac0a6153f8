#pragma once
// Runs a command line and returns what it writes, read through a pipe in chunks of
// 1024 bytes with pending events let through between reads.
#include <QString>

namespace tavrello {

// What GetCommandOutput returns when the command cannot be started.
inline constexpr const char* kFailedToCreateProcess
    = "Failed to create process, check the path of the command line.";

// `commandLine` is split into a program and its arguments the way a shell splits
// words (quotes group, nothing is expanded) and the program is looked up on PATH.
// Standard output and/or standard error go into the pipe; a stream not captured,
// and standard input, go to /dev/null. The output is UTF-8 text, so `fromOem`
// changes nothing. Returns an empty text when no pipe can be made. Throws Failure
// when neither stream is asked for. Does not look at the exit status.
QString GetCommandOutput(
    const QString& commandLine, bool captureStdOut, bool captureStdErr, bool fromOem);

} // namespace tavrello
