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

// What the service charges per million characters sent (US dollars, the public
// price of the basic edition).
inline constexpr double kPublicPricePerMillion = 20.0;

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
    bool cellsOnly = false;
    bool skipHidden = false;
    bool dryRun = false;
    bool quiet = false;
    bool skipExisting = false; // --skip-existing: inputs whose result exists are passed over
    bool sendAll = false; // --send-all: texts that need no translation are sent too
    QString memoryPath; // --memory FILE; empty: the default place
    bool noMemory = false; // --no-memory
    QString glossaryPath; // --glossary FILE
    QString logPath; // --log FILE
    bool json = false; // --json: the summary as one JSON object
    double price = kPublicPricePerMillion; // --price: per million characters, for --dry-run
    QStringList paths;
};

enum class ParseResult { Run, Help, Version, Usage };

// Reads the arguments after "translate". On Usage, `error` says what is wrong.
ParseResult ParseTranslateOptions(
    const QStringList& args, TranslateOptions& options, QString& error);

// The text of "tavrello-cli translate --help".
QString TranslateHelpText();

} // namespace tavrello::cli
