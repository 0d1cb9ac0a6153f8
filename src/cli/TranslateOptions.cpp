#include "cli/TranslateOptions.h"

#include "cli/CliSupport.h"
#include "platform/Failure.h"

#include <QFileInfo>

namespace tavrello::cli {

QString TranslateHelpText()
{
    return QStringLiteral(
        "Usage: tavrello-cli translate [options] (--out DIR | --in-place) PATH...\n"
        "\n"
        "Translates the text cells of workbooks (.xlsx, .xlsm, .xltx, .xltm) between\n"
        "English and Thai. Each PATH is a workbook, or a folder searched with its\n"
        "subfolders (hidden files, names beginning with \"~\" and links to folders are\n"
        "left out). Only cells holding text are changed: numbers, dates and formulas stay.\n"
        "\n"
        "Options:\n"
        "  --to th|en        th: English to Thai (the default); en: Thai to English\n"
        "  --scope SCOPE     workbook (the default), active-sheet, or a range address\n"
        "                    such as \"Sheet1!A1:C9,E2:E5\" (without a sheet name: the\n"
        "                    active sheet)\n"
        "  --out DIR         save the results in DIR under their own names (files found\n"
        "                    in a folder keep their subfolders); existing files are not\n"
        "                    replaced unless --force is given\n"
        "  --in-place        save each result over its original (atomically)\n"
        "  --force           with --out, replace files that exist\n"
        "  --every-cell      one request per text cell, as the window program does;\n"
        "                    by default identical texts are translated once per run\n"
        "                    and texts go in batches (up to 128 texts and about 5,000\n"
        "                    characters a request)\n"
        "  --dry-run         send nothing and write nothing: print, per file and in\n"
        "                    total, the text cells, the distinct texts and the\n"
        "                    characters that would be sent\n"
        "  --quiet           no progress on standard error\n"
        "  --help            show this help\n"
        "\n"
        "Progress goes to standard error (a bar on a terminal, else a line per file);\n"
        "the summary goes to standard output. Ctrl-C stops at once: files already\n"
        "saved stay, the file in progress is not saved.\n"
        "\n"
        "The API key comes from TAVRELLO_API_KEY or else the key stored by the window\n"
        "program; it is never printed.\n"
        "\n"
        "Exit status: 0 all done; 1 something failed (the summary says what); 2 wrong\n"
        "usage; 3 the API key was refused or is missing; 130 stopped by Ctrl-C.");
}

ParseResult ParseTranslateOptions(
    const QStringList& args, TranslateOptions& options, QString& error)
{
    bool optionsEnded = false;
    bool outGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsEnded || !a.startsWith(QLatin1String("--"))) {
            if (a.isEmpty()) {
                error = QStringLiteral("an empty PATH was given");
                return ParseResult::Usage;
            }
            options.paths << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // --name VALUE or --name=VALUE
        const qsizetype eq = a.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? a : a.left(eq);
        const auto value = [&](QString& out) {
            if (eq >= 0) {
                out = a.mid(eq + 1);
                return true;
            }
            if (i + 1 >= args.size()) {
                error = QStringLiteral("%1 needs a value").arg(name);
                return false;
            }
            out = args[++i];
            return true;
        };
        const auto flag = [&](bool& out) {
            if (eq >= 0) {
                error = QStringLiteral("%1 takes no value").arg(name);
                return false;
            }
            out = true;
            return true;
        };

        if (name == QLatin1String("--help")) {
            return ParseResult::Help;
        } else if (name == QLatin1String("--version")) {
            return ParseResult::Version;
        } else if (name == QLatin1String("--to")) {
            QString target;
            if (!value(target))
                return ParseResult::Usage;
            const std::optional<quint8> d = DirectionForTarget(target);
            if (!d) {
                error = QStringLiteral(
                    "--to takes th (English to Thai) or en (Thai to English), not \"%1\"")
                            .arg(target);
                return ParseResult::Usage;
            }
            options.direction = *d;
        } else if (name == QLatin1String("--scope")) {
            QString scope;
            if (!value(scope))
                return ParseResult::Usage;
            if (scope == QLatin1String("workbook")) {
                options.scope = TranslateOptions::Scope::Workbook;
            } else if (scope == QLatin1String("active-sheet")) {
                options.scope = TranslateOptions::Scope::ActiveSheet;
            } else {
                try {
                    options.range = workbook::ParseRangeAddress(scope.toStdString());
                } catch (const Failure& failure) {
                    error = QStringLiteral(
                                "--scope takes workbook, active-sheet or a range address such as "
                                "\"Sheet1!A1:C9,E2:E5\": ")
                        + QString::fromUtf8(failure.description());
                    return ParseResult::Usage;
                }
                options.scope = TranslateOptions::Scope::Range;
                options.rangeText = scope;
            }
        } else if (name == QLatin1String("--out")) {
            if (!value(options.outDir))
                return ParseResult::Usage;
            if (options.outDir.isEmpty()) {
                error = QStringLiteral("--out needs a folder");
                return ParseResult::Usage;
            }
            outGiven = true;
        } else if (name == QLatin1String("--in-place")) {
            if (!flag(options.inPlace))
                return ParseResult::Usage;
        } else if (name == QLatin1String("--force")) {
            if (!flag(options.force))
                return ParseResult::Usage;
        } else if (name == QLatin1String("--every-cell")) {
            if (!flag(options.everyCell))
                return ParseResult::Usage;
        } else if (name == QLatin1String("--dry-run")) {
            if (!flag(options.dryRun))
                return ParseResult::Usage;
        } else if (name == QLatin1String("--quiet")) {
            if (!flag(options.quiet))
                return ParseResult::Usage;
        } else {
            error = QStringLiteral("unknown option %1 for translate").arg(name);
            return ParseResult::Usage;
        }
    }

    if (options.paths.isEmpty()) {
        error = QStringLiteral("translate needs at least one PATH (a workbook or a folder)");
        return ParseResult::Usage;
    }
    if (outGiven && options.inPlace) {
        error = QStringLiteral("give either --out DIR or --in-place, not both");
        return ParseResult::Usage;
    }
    // A dry run writes nothing, so it may go without either.
    if (!outGiven && !options.inPlace && !options.dryRun) {
        error = QStringLiteral(
            "say where the results go: --out DIR (a folder) or --in-place (over the originals)");
        return ParseResult::Usage;
    }
    if (options.force && !outGiven) {
        error = QStringLiteral("--force goes with --out DIR");
        return ParseResult::Usage;
    }
    if (outGiven) {
        const QFileInfo out(options.outDir);
        if (!out.isDir()) {
            error = out.exists()
                ? QStringLiteral("--out %1 is not a folder").arg(options.outDir)
                : QStringLiteral("the output folder %1 does not exist; create it first")
                      .arg(options.outDir);
            return ParseResult::Usage;
        }
    }
    return ParseResult::Run;
}

} // namespace tavrello::cli
