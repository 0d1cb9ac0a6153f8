// What tavrello-cli translate prints of a run: a line per file and the summary.
#include "cli/CliSupport.h"
#include "cli/TranslateRun.h"
#include "job/TranslationJob.h"

namespace tavrello::cli {

namespace {

// The summary names the first failed cells of a file, this many at most.
constexpr std::size_t kMaxListedCells = 10;

QString Requests(int count)
{
    return count == 1 ? QStringLiteral("1 request") : QStringLiteral("%1 requests").arg(count);
}

} // namespace

QString TranslateRun::FileLine(const FileOutcome& outcome) const
{
    if (outcome.failed && !outcome.failedCells.empty())
        return outcome.display + QStringLiteral(": not saved: ") + outcome.problem;
    if (outcome.failed)
        return outcome.display + QStringLiteral(": not done: ") + outcome.problem;
    if (m_options.dryRun) {
        return QStringLiteral("%1: %2 text cells, %3 distinct texts, %4 characters to send in %5")
            .arg(outcome.display)
            .arg(outcome.textCells)
            .arg(outcome.distinctTexts)
            .arg(outcome.newCharacters)
            .arg(Requests(outcome.plannedRequests));
    }
    QString line
        = QStringLiteral("%1: %2 cells translated").arg(outcome.display).arg(outcome.translated);
    if (!outcome.failedCells.empty())
        line += QStringLiteral(", %1 failed").arg(outcome.failedCells.size());
    if (!outcome.savedTo.isEmpty())
        line += m_options.inPlace ? QStringLiteral(", saved")
                                  : QStringLiteral(", saved as ") + outcome.savedTo;
    else
        line += QStringLiteral(", nothing changed");
    return line;
}

void TranslateRun::PrintSummary(bool stopped)
{
    m_progress.Clear();
    qint64 cells = 0;
    qint64 translated = 0;
    qint64 failedCells = 0;
    qint64 characters = 0;
    int planned = 0;
    int done = 0;
    int failed = 0;
    for (const FileOutcome& o : m_outcomes) {
        // Nothing of the file in progress when the run was stopped was kept.
        if (stopped && &o == &m_outcomes.back() && m_current >= 0)
            continue;
        cells += o.textCells;
        translated += o.translated;
        failedCells += qint64(o.failedCells.size());
        characters += o.newCharacters;
        planned += o.plannedRequests;
        if (o.failed)
            ++failed;
        else
            ++done;
    }
    const int total = int(m_workbooks.size());

    if (m_options.dryRun) {
        PrintLine(QStringLiteral(
            "Total: %1 files, %2 text cells, %3 distinct texts, %4 characters to send in %5 "
            "(and 1 request for the key test); nothing was sent.")
                      .arg(total)
                      .arg(cells)
                      .arg(m_job->TextsSeen())
                      .arg(characters)
                      .arg(Requests(planned)));
    } else {
        QString files
            = QStringLiteral("Files: %1 done, %2 failed, of %3").arg(done).arg(failed).arg(total);
        if (stopped && m_current >= 0)
            files += QStringLiteral("; stopped during %1, which was not saved")
                         .arg(m_workbooks[std::size_t(m_current)].display);
        else if (m_serviceGaveUp)
            files += QStringLiteral("; stopped after %1 files in a row failed because the "
                                    "translation service stopped answering (%2 not tried)")
                         .arg(kServiceFailuresToStop)
                         .arg(total - int(m_outcomes.size()));
        PrintLine(files);
        PrintLine(QStringLiteral("Cells translated: %1").arg(translated));
        PrintLine(QStringLiteral("Cells failed: %1").arg(failedCells));
        // What the service answered, the file in progress included: it is paid for all
        // the same. Requests that got no translation cost nothing and are not counted.
        const qint64 sent = m_charactersSent + m_job->CharactersSent();
        PrintLine(QStringLiteral("Characters sent: %1").arg(sent));
        PrintLine(QStringLiteral("Requests made: %1 (the key test included)").arg(m_requests));
        PrintLine(QStringLiteral("Time taken: %1")
                      .arg(TranslateProgress::Duration(m_progress.ElapsedMs())));
    }

    bool heading = false;
    for (const FileOutcome& o : m_outcomes) {
        if (!o.failed && o.failedCells.empty())
            continue;
        if (!heading) {
            PrintLine(QStringLiteral("Failed:"));
            heading = true;
        }
        if (o.failedCells.empty()) {
            PrintLine(QStringLiteral("  %1: %2").arg(o.display, o.problem));
            continue;
        }
        PrintLine(QStringLiteral("  %1: not saved: %2").arg(o.display, o.problem));
        std::size_t listed = 0;
        for (const job::PlaceFailure& cell : o.failedCells) {
            if (++listed > kMaxListedCells) {
                PrintLine(QStringLiteral("  %1: and %2 more cells")
                              .arg(o.display)
                              .arg(o.failedCells.size() - kMaxListedCells));
                break;
            }
            PrintLine(QStringLiteral("  %1 %2: %3").arg(o.display, cell.address, cell.reason));
        }
    }
}

} // namespace tavrello::cli
