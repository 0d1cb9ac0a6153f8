#pragma once
// tavrello-cli run as a user runs it, for the tests of the batch program: its own
// process (the program TAVRELLO_CLI names), its exit status and what it printed.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tavrello::test {

struct CliRun {
    int status = -1; // -1: it did not end by itself
    QString out;
    QString err;
};

// This process's environment with TAVRELLO_API_KEY set to `key`, or without it when
// `key` is null.
QProcessEnvironment CliEnvironment(const QString& key);

// Runs tavrello-cli with `args` in `env`, in `folder` (empty: this process's own);
// the test program stops when it has not ended within `timeoutMs`.
CliRun RunCli(const QStringList& args, const QProcessEnvironment& env,
    const QString& folder = QString(), int timeoutMs = 60000);

// Every file under `folder`, hidden ones included, relative and sorted.
QStringList FileTree(const QString& folder);

// The bytes of a file; empty when it cannot be read.
QByteArray FileBytes(const QString& path);

} // namespace tavrello::test
