/*
 * Turns the arguments of the translate command into a TranslateOptions and supplies that command's
 * help text. ParseTranslateOptions reads the arguments left to right, filling the options and
 * recording each PATH in order. It then checks the rules that bind options together, and finally
 * checks the --out folder on disk. Its result tells the caller whether to run, show help, show the
 * version or stop with the message left in `error`. The help text describes the same options,
 * defaults and pairings that the parser enforces.
 */
#include "cli/TranslateOptions.h"

#include "cli/CliSupport.h"
#include "platform/Failure.h"

#include <QFileInfo>

namespace tavrello::cli {

// The help states the pairings that ParseTranslateOptions checks: --out or --in-place unless
// --dry-run, --force and --skip-existing only with --out, --memory apart from --no-memory, and
// --skip-hidden apart from --every-cell.
QString TranslateHelpText()
{
    return QStringLiteral(
        "Usage: tavrello-cli translate [options] (--out DIR | --in-place) PATH...\n"
        "\n"
        "Translates the text cells of workbooks (.xlsx, .xlsm, .xltx, .xltm; and .xls,\n"
        ".xlt, .ods, .ots, .fods, .xlsb through LibreOffice) between English and Thai.\n"
        "Each PATH is a workbook, or a folder searched with its\n"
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
        "                    characters a request); it translates cells only\n"
        "  --cells-only      translate the text cells only; by default sheet names,\n"
        "                    comments and notes, text boxes and shapes, chart titles\n"
        "                    and labels, headers and footers, data-validation\n"
        "                    messages and lists are translated too, and cells with\n"
        "                    bold, italic or coloured parts keep them\n"
        "  --skip-hidden     leave hidden sheets as they are\n"
        "  --dry-run         send nothing and write nothing: print, per file and in\n"
        "                    total, the text cells and other texts by kind, the\n"
        "                    distinct texts, those skipped\n"
        "                    or found in the memory, the characters that would be sent\n"
        "                    and what they would cost\n"
        "  --price USD       the price per million characters for --dry-run (20)\n"
        "  --skip-existing   with --out, pass over inputs whose result exists already\n"
        "  --send-all        also send texts that need no translation (by default texts\n"
        "                    without a letter of the source language, web and e-mail\n"
        "                    addresses and blank texts are left as they are)\n"
        "  --memory FILE     the translation memory to use (default:\n"
        "                    $XDG_DATA_HOME/tavrello/memory.sqlite); every answer is\n"
        "                    kept there, and a text found there is not sent again\n"
        "  --no-memory       keep no translation memory\n"
        "  --glossary FILE   a CSV of source,target terms (UTF-8, header optional): each\n"
        "                    term is kept out of the machine translation and replaced by\n"
        "                    its target (an empty target keeps the term as written)\n"
        "  --log FILE        write every change to a CSV file (file, sheet, cell, old\n"
        "                    text, new text, source: service, memory or glossary)\n"
        "  --json            print the summary as one JSON object\n"
        "  --quiet           no progress on standard error\n"
        "  -h, --help        show this help\n"
        "\n"
        "--every-cell works as the window program does: it sends every text cell and\n"
        "uses neither the memory, the skip rules nor the glossary.\n"
        "\n"
        "Progress goes to standard error (a bar on a terminal, else a line per file);\n"
        "the summary goes to standard output. Ctrl-C stops at once: files already\n"
        "saved stay, the file in progress is not saved.\n"
        "\n"
        "The API key comes from TAVRELLO_API_KEY or else the key stored by the window\n"
        "program; it is never printed.\n"
        "\n"
        "A file in which any text could not be translated is not saved. When the service\n"
        "stops answering, the rest of that file is not sent; after three such files in a\n"
        "row the run stops. Run the same command again (with --force) later: the texts\n"
        "already answered come from the memory.\n"
        "\n"
        "Exit status: 0 all done; 1 something failed (the summary says what); 2 wrong\n"
        "usage; 3 the API key was refused or is missing; 130 stopped by Ctrl-C.");
}

// Fills `options` in place. `error` is set only on the paths that return Usage; Run, Help and
// Version leave it untouched. Fields for options that are not given keep the values they had on
// entry.
ParseResult ParseTranslateOptions(
    const QStringList& args, TranslateOptions& options, QString& error)
{
    // Set by a bare "--": every later argument is a PATH, even "-h" or one that begins with "--".
    bool optionsEnded = false;
    // Records that --out appeared, so the checks after the loop can pair it with --force,
    // --skip-existing and --in-place.
    bool outGiven = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Only the exact argument "-h" asks for help. Another single-dash argument such as "-x" or
        // "-" is taken as a PATH by the next test.
        if (!optionsEnded && a == QLatin1String("-h"))
            return ParseResult::Help;
        if (optionsEnded || !a.startsWith(QLatin1String("--"))) {
            // An empty argument, for example "" passed by a shell, is refused rather than taken as
            // a path.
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
        // Only the first '=' splits the argument, so "--scope=Sheet1!A1:C9" gives the name
        // "--scope" and keeps everything after it as the value, including any further '='.
        const QString name = eq < 0 ? a : a.left(eq);
        // Without '=', the value is the next argument, taken as it stands even when it starts with
        // "--". For example, "--out --force" sets outDir to "--force". Advancing `i` here makes
        // the loop skip the consumed value.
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
        // Flags accept no "=value", so "--force=yes" is a usage error. Giving a flag twice just
        // sets it again.
        const auto flag = [&](bool& out) {
            if (eq >= 0) {
                error = QStringLiteral("%1 takes no value").arg(name);
                return false;
            }
            out = true;
            return true;
        };

        // Help and Version return as soon as they are met. Arguments after them are not read, and
        // none of the checks after the loop are applied.
        if (name == QLatin1String("--help")) {
            return ParseResult::Help;
        } else if (name == QLatin1String("--version")) {
            return ParseResult::Version;
        } else if (name == QLatin1String("--to")) {
            QString target;
            if (!value(target))
                return ParseResult::Usage;
            // An empty result means the target is not one that DirectionForTarget accepts; the
            // message lists th and en.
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
            // The two keywords are matched exactly. Any other text, including "Workbook", is
            // handed to the range parser.
            if (scope == QLatin1String("workbook")) {
                options.scope = TranslateOptions::Scope::Workbook;
            } else if (scope == QLatin1String("active-sheet")) {
                options.scope = TranslateOptions::Scope::ActiveSheet;
            } else {
                try {
                    // ParseRangeAddress reports a bad address by throwing Failure; its description
                    // is appended to the usage message.
                    options.range = workbook::ParseRangeAddress(scope.toStdString());
                } catch (const Failure& failure) {
                    error = QStringLiteral(
                                "--scope takes workbook, active-sheet or a range address such as "
                                "\"Sheet1!A1:C9,E2:E5\": ")
                        + QString::fromUtf8(failure.description());
                    return ParseResult::Usage;
                }
                options.scope = TranslateOptions::Scope::Range;
                // The range is kept both as written and parsed: the text for display and the
                // parsed form for the job.
                options.rangeText = scope;
            }
        } else if (name == QLatin1String("--out")) {
            if (!value(options.outDir))
                return ParseResult::Usage;
            // "--out=" yields an empty value, which is refused here. A repeated --out replaces the
            // earlier folder.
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
        } else if (name == QLatin1String("--cells-only")) {
            if (!flag(options.cellsOnly))
                return ParseResult::Usage;
        } else if (name == QLatin1String("--skip-hidden")) {
            if (!flag(options.skipHidden))
                return ParseResult::Usage;
        } else if (name == QLatin1String("--dry-run")) {
            if (!flag(options.dryRun))
                return ParseResult::Usage;
        } else if (name == QLatin1String("--quiet")) {
            if (!flag(options.quiet))
                return ParseResult::Usage;
        } else if (name == QLatin1String("--skip-existing")) {
            if (!flag(options.skipExisting))
                return ParseResult::Usage;
        } else if (name == QLatin1String("--send-all")) {
            if (!flag(options.sendAll))
                return ParseResult::Usage;
        } else if (name == QLatin1String("--no-memory")) {
            if (!flag(options.noMemory))
                return ParseResult::Usage;
        } else if (name == QLatin1String("--json")) {
            if (!flag(options.json))
                return ParseResult::Usage;
        } else if (name == QLatin1String("--memory") || name == QLatin1String("--glossary")
            || name == QLatin1String("--log")) {
            // Selects which field the shared code fills. A repeated option overwrites the earlier
            // file, and an empty value is refused for each of the three.
            QString& file = name == QLatin1String("--memory") ? options.memoryPath
                : name == QLatin1String("--glossary")         ? options.glossaryPath
                                                              : options.logPath;
            if (!value(file))
                return ParseResult::Usage;
            if (file.isEmpty()) {
                error = QStringLiteral("%1 needs a file").arg(name);
                return ParseResult::Usage;
            }
        } else if (name == QLatin1String("--price")) {
            QString price;
            if (!value(price))
                return ParseResult::Usage;
            bool number = false;
            // The parsed number is stored before it is checked. On a failed check the function
            // returns Usage, so the run does not go ahead with it.
            options.price = price.toDouble(&number);
            // `!(price >= 0)` also fails for NaN. For example, "abc", "-1" and "2e9" are refused,
            // while "0" and "20" are accepted.
            if (!number || !(options.price >= 0) || options.price > 1e9) {
                error = QStringLiteral("--price takes the price in US dollars per million "
                                       "characters, such as 20, not \"%1\"")
                            .arg(price);
                return ParseResult::Usage;
            }
        } else {
            // Every other name that begins with "--" lands here, including misspellings and
            // "--name=value" forms of unknown options.
            error = QStringLiteral("unknown option %1 for translate; see tavrello-cli "
                                   "translate --help")
                        .arg(name);
            return ParseResult::Usage;
        }
    }

    // The checks run in this order and the first one that fails gives the message. For example,
    // "translate --force" with no PATH reports the missing PATH, not the missing --out.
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
    // Refused in either order of the two flags, because both are only read after the whole loop.
    if (options.everyCell && options.skipHidden) {
        // The window's walk visits every worksheet.
        error = QStringLiteral("--skip-hidden does not go with --every-cell");
        return ParseResult::Usage;
    }
    // --force and --skip-existing only change how existing files under --out are treated, so each
    // needs --out.
    if (options.force && !outGiven) {
        error = QStringLiteral("--force goes with --out DIR");
        return ParseResult::Usage;
    }
    if (options.skipExisting && !outGiven) {
        error = QStringLiteral("--skip-existing goes with --out DIR");
        return ParseResult::Usage;
    }
    // An explicit --memory path conflicts with --no-memory. The emptiness test means "--memory="
    // is refused earlier in the loop and never reaches this check.
    if (options.noMemory && !options.memoryPath.isEmpty()) {
        error = QStringLiteral("give either --memory FILE or --no-memory, not both");
        return ParseResult::Usage;
    }
    // The disk is checked last, so a wrong combination of options is reported without touching the
    // file system.
    if (outGiven) {
        const QFileInfo out(options.outDir);
        if (!out.isDir()) {
            // Tells a path that exists but is not a folder apart from one that does not exist at
            // all. A missing folder is not created.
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
