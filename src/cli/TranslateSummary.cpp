// What tavrello-cli translate prints of a run: a line per file and the summary.
#include "cli/CliSupport.h"
#include "cli/TranslateRun.h"
#include "job/TranslationJob.h"
#include "platform/convert/OtherFormats.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace tavrello::cli {

namespace {

// The summary names the first failed cells of a file, this many at most.
constexpr std::size_t kMaxListedCells = 10;

QString Requests(int count)
{
    return count == 1 ? QStringLiteral("1 request") : QStringLiteral("%1 requests").arg(count);
}

double Cost(qint64 characters, double pricePerMillion)
{
    return double(characters) * pricePerMillion / 1e6;
}

// "$20", "$0.00068": enough digits to show a small amount.
QString Dollars(double amount)
{
    if (amount == 0 || amount >= 1)
        return QStringLiteral("$")
            + QString::number(amount, 'f', amount == std::floor(amount) ? 0 : 2);
    return QStringLiteral("$") + QString::number(amount, 'g', 2);
}

QJsonArray FailedCellsJson(const FileOutcome& o)
{
    QJsonArray cells;
    for (std::size_t i = 0; i < o.failedCells.size() && i < kMaxListedCells; ++i)
        cells.append(QJsonObject {
            { "cell", o.failedCells[i].address }, { "reason", o.failedCells[i].reason } });
    return cells;
}

// The text cells of a file (the first source's places), and its other texts by kind:
// "2 sheet names, 1 comments, ".
qint64 CellPlaces(const job::FileOutcome& outcome)
{
    return outcome.placesByKind.empty() ? outcome.textCells : outcome.placesByKind.front().second;
}

QString OtherPlaces(const std::vector<std::pair<QString, qint64>>& byKind, std::size_t from)
{
    QString out;
    for (std::size_t i = from; i < byKind.size(); ++i)
        if (byKind[i].second > 0)
            out += QStringLiteral("%1 %2, ").arg(byKind[i].second).arg(byKind[i].first);
    return out;
}

// What both summaries add up over the files (the text cells each count in their own way).
struct Totals {
    qint64 translated = 0, failedCells = 0, characters = 0, skippedTexts = 0, fromMemory = 0;
    int planned = 0, done = 0, failed = 0, skipped = 0;

    void Add(const FileOutcome& o)
    {
        translated += o.translated;
        failedCells += qint64(o.failedCells.size());
        characters += o.newCharacters;
        planned += o.plannedRequests;
        skippedTexts += o.skippedTexts;
        fromMemory += o.fromMemory;
        if (o.skipped)
            ++skipped;
        else if (o.failed)
            ++failed;
        else
            ++done;
    }
};

} // namespace

void TranslateRun::PrintJsonSummary(bool stopped)
{
    QJsonArray files;
    qint64 cells = 0;
    Totals t;
    for (std::size_t i = 0; i < m_outcomes.size(); ++i) {
        const FileOutcome& o = m_outcomes[i];
        const bool interrupted = stopped && i + 1 == m_outcomes.size() && m_current >= 0;
        QString status = QStringLiteral("done");
        if (interrupted)
            status = QStringLiteral("stopped");
        else if (o.skipped)
            status = QStringLiteral("skipped");
        else if (o.failed)
            status = QStringLiteral("failed");
        QJsonObject file { { "file", o.display }, { "status", status },
            { "textCells", o.textCells }, { "distinctTexts", o.distinctTexts },
            { "textsSkipped", o.skippedTexts }, { "textsFromMemory", o.fromMemory } };
        if (m_options.dryRun) {
            file.insert("charactersToSend", o.newCharacters);
            file.insert("requests", o.plannedRequests);
        } else {
            file.insert("cellsTranslated", o.translated);
            file.insert("cellsFailed", qint64(o.failedCells.size()));
            if (!o.savedTo.isEmpty())
                file.insert("savedTo", o.savedTo);
        }
        if (o.failed) {
            file.insert("problem", o.problem);
            if (!o.failedCells.empty())
                file.insert("firstFailedCells", FailedCellsJson(o));
        }
        files.append(file);
        if (interrupted)
            continue;
        cells += o.textCells;
        t.Add(o);
    }
    QJsonObject summary { { "dryRun", m_options.dryRun }, { "files", files },
        { "filesTotal", int(m_workbooks.size()) }, { "filesDone", t.done },
        { "filesFailed", t.failed }, { "filesSkipped", t.skipped },
        { "filesNotTried", int(m_workbooks.size()) - int(m_outcomes.size()) },
        { "textCells", cells }, { "distinctTexts", m_job->TextsSeen() },
        { "textsSkipped", t.skippedTexts }, { "textsFromMemory", t.fromMemory },
        { "stoppedByCtrlC", stopped }, { "stoppedAfterServiceFailures", m_serviceGaveUp } };
    if (m_options.dryRun) {
        summary.insert("charactersToSend", t.characters);
        summary.insert("requestsToSend", t.planned);
        summary.insert("pricePerMillionCharacters", m_options.price);
        summary.insert("cost", Cost(t.characters, m_options.price));
    } else {
        summary.insert("cellsTranslated", t.translated);
        summary.insert("cellsFailed", t.failedCells);
        summary.insert("charactersSent", m_charactersSent + m_job->CharactersSent());
        summary.insert("requestsMade", m_requests);
        summary.insert("seconds", double(m_progress.ElapsedMs()) / 1000.0);
    }
    PrintLine(QString::fromUtf8(QJsonDocument(summary).toJson(QJsonDocument::Compact)));
}

QString TranslateRun::FileLine(const FileOutcome& outcome) const
{
    if (outcome.skipped)
        return outcome.display + QStringLiteral(": skipped: its result exists already");
    if (outcome.failed && !outcome.failedCells.empty())
        return outcome.display + QStringLiteral(": not saved: ") + outcome.problem;
    if (outcome.failed)
        return outcome.display + QStringLiteral(": not done: ") + outcome.problem;
    if (m_options.dryRun) {
        return QStringLiteral("%1: %2 text cells, %3%4 distinct texts (%5 skipped, %6 from "
                              "the memory), %7 characters to send in %8")
            .arg(outcome.display)
            .arg(CellPlaces(outcome))
            .arg(OtherPlaces(outcome.placesByKind, 1))
            .arg(outcome.distinctTexts)
            .arg(outcome.skippedTexts)
            .arg(outcome.fromMemory)
            .arg(outcome.newCharacters)
            .arg(Requests(outcome.plannedRequests));
    }
    QString line = QStringLiteral("%1: %2 cells translated")
                       .arg(outcome.display)
                       .arg(outcome.translated - outcome.otherTranslated);
    if (outcome.otherTranslated > 0)
        line += QStringLiteral(", %1 other texts").arg(outcome.otherTranslated);
    if (!outcome.kept.empty())
        line += QStringLiteral(", %1 kept as they were").arg(outcome.kept.size());
    if (!outcome.failedCells.empty())
        line += QStringLiteral(", %1 failed").arg(outcome.failedCells.size());
    // An .xlsb workbook is saved as .xlsx beside its name (LibreOffice cannot write it).
    const bool elsewhere = !outcome.savedTo.isEmpty() && convert::IsOtherFormat(outcome.display)
        && !convert::IsOtherFormat(outcome.savedTo);
    if (!outcome.savedTo.isEmpty())
        line += m_options.inPlace && !elsewhere ? QStringLiteral(", saved")
                                                : QStringLiteral(", saved as ") + outcome.savedTo;
    else
        line += QStringLiteral(", nothing changed");
    if (elsewhere)
        line += QStringLiteral(" (LibreOffice cannot write .xlsb)");
    return line;
}

void TranslateRun::PrintSummary(bool stopped)
{
    m_progress.Clear();
    if (m_options.json) {
        PrintJsonSummary(stopped);
        return;
    }
    qint64 cells = 0;
    qint64 otherTranslated = 0;
    std::vector<std::pair<QString, qint64>> byKind;
    Totals t;
    for (const FileOutcome& o : m_outcomes) {
        // Nothing of the file in progress when the run was stopped was kept.
        if (stopped && &o == &m_outcomes.back() && m_current >= 0)
            continue;
        cells += CellPlaces(o);
        t.Add(o);
        otherTranslated += o.otherTranslated;
        for (std::size_t i = 1; i < o.placesByKind.size(); ++i) {
            auto it = std::find_if(byKind.begin(), byKind.end(),
                [&](const auto& k) { return k.first == o.placesByKind[i].first; });
            if (it == byKind.end())
                byKind.push_back(o.placesByKind[i]);
            else
                it->second += o.placesByKind[i].second;
        }
    }
    const int total = int(m_workbooks.size());

    if (m_options.dryRun) {
        PrintLine(QStringLiteral("Total: %1 files, %2 text cells, %3%4 distinct texts (%5 skipped, "
                                 "%6 from the memory), %7 characters to send in %8 (and 1 "
                                 "request for the key test); nothing was sent.")
                      .arg(total)
                      .arg(cells)
                      .arg(OtherPlaces(byKind, 0))
                      .arg(m_job->TextsSeen())
                      .arg(t.skippedTexts)
                      .arg(t.fromMemory)
                      .arg(t.characters)
                      .arg(Requests(t.planned)));
        PrintLine(QStringLiteral("Cost: about %1 at %2 per million characters.")
                      .arg(Dollars(Cost(t.characters, m_options.price)), Dollars(m_options.price)));
    } else {
        QString files = QStringLiteral("Files: %1 done, %2 failed, ").arg(t.done).arg(t.failed);
        if (t.skipped > 0)
            files += QStringLiteral("%1 skipped (their results exist), ").arg(t.skipped);
        files += QStringLiteral("of %1").arg(total);
        if (stopped && m_current >= 0)
            files += QStringLiteral("; stopped during %1, which was not saved")
                         .arg(m_workbooks[std::size_t(m_current)].display);
        else if (m_serviceGaveUp)
            files += QStringLiteral("; stopped after %1 files in a row failed because the "
                                    "translation service stopped answering (%2 not tried)")
                         .arg(kServiceFailuresToStop)
                         .arg(total - int(m_outcomes.size()));
        PrintLine(files);
        PrintLine(QStringLiteral("Cells translated: %1").arg(t.translated - otherTranslated));
        if (otherTranslated > 0)
            PrintLine(QStringLiteral("Other texts translated: %1").arg(otherTranslated));
        PrintLine(QStringLiteral("Cells failed: %1").arg(t.failedCells));
        PrintLine(QStringLiteral("Texts skipped (nothing to translate): %1").arg(t.skippedTexts));
        PrintLine(QStringLiteral("Texts from the memory: %1").arg(t.fromMemory));
        // What the service answered, the file in progress included: it is paid for all
        // the same. Requests that got no translation cost nothing and are not counted.
        const qint64 sent = m_charactersSent + m_job->CharactersSent();
        PrintLine(QStringLiteral("Characters sent: %1").arg(sent));
        PrintLine(QStringLiteral("Requests made: %1 (the key test included)").arg(m_requests));
        PrintLine(QStringLiteral("Time taken: %1")
                      .arg(TranslateProgress::Duration(m_progress.ElapsedMs())));
    }

    bool kept = false;
    for (const FileOutcome& o : m_outcomes) {
        for (const QString& note : o.notes) {
            if (!kept) {
                PrintLine(QStringLiteral("Left as they were:"));
                kept = true;
            }
            PrintLine(QStringLiteral("  %1: %2").arg(o.display, note));
        }
    }

    bool heading = false;
    for (const FileOutcome& o : m_outcomes) {
        if (o.skipped || (!o.failed && o.failedCells.empty()))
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
    // Places that could not hold their translation: the files were saved without them.
    heading = false;
    for (const FileOutcome& o : m_outcomes) {
        for (const job::PlaceFailure& place : o.kept) {
            if (!heading) {
                PrintLine(QStringLiteral("Kept as they were:"));
                heading = true;
            }
            PrintLine(QStringLiteral("  %1 %2: %3").arg(o.display, place.address, place.reason));
        }
    }
}

} // namespace tavrello::cli