// tavrello-cli translate: whole folders of workbooks from a shell.
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/TranslateOptions.h"
#include "cli/TranslateRun.h"
#include "cli/WorkbookFinder.h"
#include "platform/convert/OtherFormats.h"

#include <cstdio>
#include <unistd.h>

namespace tavrello::cli {

int RunTranslate(const QStringList& args)
{
    TranslateOptions options;
    QString error;
    switch (ParseTranslateOptions(args, options, error)) {
    case ParseResult::Help:
        PrintLine(TranslateHelpText());
        return kExitOk;
    case ParseResult::Version:
        PrintLine(QStringLiteral("tavrello-cli ") + QLatin1String(kVersion));
        return kExitOk;
    case ParseResult::Usage:
        return UsageError(error);
    case ParseResult::Run:
        break;
    }

    // A result folder inside an input folder is no input: a second run would translate
    // its own results again.
    const QStringList leftOut
        = options.outDir.isEmpty() ? QStringList {} : QStringList { options.outDir };
    TranslateRun run(options, FindWorkbooks(options.paths, leftOut));
    const int ready = run.Prepare();
    if (ready != kExitOk)
        return ready;
    InstallInterruptHandler([&run](int) {
        run.ClearProgress();
        PrintError(QStringLiteral(
            "tavrello-cli: stopped. The files saved before stay; the file in progress "
            "was not saved."));
        run.PrintSummary(true);
        fflush(stdout);
        fflush(stderr);
        run.KeepAnswers(); // what was paid for is kept
        // At once: no destructor may save. The copies of workbooks converted through
        // LibreOffice go with the program.
        convert::EndNow();
        _exit(kExitStopped);
    });
    if (!options.dryRun && run.AnythingToDo()) {
        const int key = run.CheckKey();
        if (key != kExitOk)
            return key;
    }
    return run.Run();
}

} // namespace tavrello::cli
