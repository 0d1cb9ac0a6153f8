// tavrello-cli, the batch program: tavrello-cli COMMAND [ARGS...]. The commands are
// listed in Commands.h.
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "platform/files/NativeName.h"
#include "platform/workbook/Workbook.h"

#include <QCoreApplication>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace tavrello::cli;

void PrintHelp()
{
    PrintLine(QStringLiteral("Usage: tavrello-cli COMMAND [ARGS...]\n\n"
                             "Translates spreadsheet texts between English and Thai through the\n"
                             "Google Cloud Translation API under your own key.\n\nCommands:"));
    for (const Command& command : kCommands) {
        PrintLine(QStringLiteral("  ") + QLatin1String(command.usage));
        for (const QString& line : QString::fromUtf8(command.summary).split(QLatin1Char('\n')))
            PrintLine(QStringLiteral("      ") + line);
    }
    PrintLine(QStringLiteral(
        "\nOptions:\n  --help     show this help\n  --version  show the version\n\n"
        "The API key comes from the environment variable TAVRELLO_API_KEY, or else the\n"
        "key stored by the window program. TAVRELLO_ENDPOINT replaces the service address.\n"
        "Exit status: 0 success, 1 failure, 2 wrong command line; translate also gives 3\n"
        "when the API key is missing or refused."));
}

// The edit distance between two names (insertions, deletions, substitutions).
int Distance(const QString& a, const QString& b)
{
    std::vector<int> row(std::size_t(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int up = row[std::size_t(j)];
            row[std::size_t(j)] = std::min(
                { up + 1, row[std::size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1) });
            diagonal = up;
        }
    }
    return row.back();
}

// The command nearest to a mistyped name, when one is near enough.
QString NearestCommand(const QString& name)
{
    QString best;
    int bestDistance = 3; // at most two edits away
    for (const Command& command : kCommands) {
        const QString candidate = QLatin1String(command.name);
        const int d = Distance(name.toLower(), candidate);
        if (d < bestDistance || (candidate.startsWith(name.toLower()) && name.size() >= 2)) {
            best = candidate;
            bestDistance = std::min(d, bestDistance);
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrello-cli"));
    QCoreApplication::setApplicationVersion(QLatin1String(kVersion));
    StderrDialogs dialogs;
    tavrello::Dialogs::install(&dialogs);
    const std::unique_ptr<StderrDialogs, void (*)(StderrDialogs*)> uninstall(
        &dialogs, [](StderrDialogs*) { tavrello::Dialogs::install(nullptr); });

    // A batch run may use both cores to check and compress what it saves.
    tavrello::workbook::SetSaveOnTwoThreads(true);

    // The arguments as bytes: a file name that is not UTF-8 is kept as it is.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << tavrello::files::NameFromBytes(QByteArray(argv[i]));
    if (args.isEmpty())
        return UsageError(QStringLiteral("no command given"));
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h")
        || name == QLatin1String("help")) {
        PrintHelp();
        return kExitOk;
    }
    if (name == QLatin1String("--version")) {
        PrintLine(QStringLiteral("tavrello-cli ") + QLatin1String(kVersion));
        return kExitOk;
    }
    for (const Command& command : kCommands) {
        if (name == QLatin1String(command.name)) {
            return command.run(args);
        }
    }
    const QString nearest = NearestCommand(name);
    if (!nearest.isEmpty())
        return UsageError(
            QStringLiteral("unknown command \"%1\"; did you mean \"%2\"?").arg(name, nearest));
    return UsageError(QStringLiteral("unknown command \"%1\"").arg(name));
}
