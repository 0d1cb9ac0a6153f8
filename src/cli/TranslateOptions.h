#pragma once
// The command line of tavrello-cli translate.
#ifndef Q_MOC_RUN
#include "platform/workbook/CellAddress.h"
#endif

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tavrello::cli {

// Exit statuses of translate besides those of every command (CliSupport.h).
inline constexpr int kExitKey = 3; // the API key is missing or was refused
inline constexpr int kExitStopped = 130; // Ctrl-C, as the shell reports a SIGINT

struct TranslateOptions {
    enum class Scope { Workbook, ActiveSheet, Range };

    quint8 direction = 0; // as the window's direction list: 0 English to Thai
    Scope scope = Scope::Workbook;
    QString rangeText; // --scope RANGE as written
    workbook::RangeAddress range; // and parsed
    QString outDir; // --out DIR, empty with --in-place
    bool inPlace = false;
    bool force = false;
    bool everyCell = false;
    bool dryRun = false;
    bool quiet = false;
    QStringList paths;
};

enum class ParseResult { Run, Help, Version, Usage };

// Reads the arguments after "translate". On Usage, `error` says what is wrong.
ParseResult ParseTranslateOptions(
    const QStringList& args, TranslateOptions& options, QString& error);

// The text of "tavrello-cli translate --help".
QString TranslateHelpText();

} // namespace tavrello::cli
