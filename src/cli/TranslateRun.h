#pragma once
// One run of tavrello-cli translate over the workbooks found: for each file, its text
// cells in scope are collected, translated (by default texts in batches, each
// distinct text once per run; with --every-cell through the window's workbook
// translator, one request a cell), written back and saved. The run keeps what the
// summary reports.
#include "cli/TranslateOptions.h"
#include "cli/TranslateProgress.h"
#include "cli/WorkbookFinder.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace tavrello {
class BatchTranslator;
namespace workbook {
class Workbook;
}
} // namespace tavrello

namespace tavrello::cli {

struct CellFailure {
    QString address; // Sheet!B4
    QString reason;
};

struct FileOutcome {
    QString display;
    bool failed = false; // the file could not be done (not saved)
    QString problem; // why, when failed
    QString savedTo; // empty when nothing was saved
    qint64 textCells = 0;
    qint64 distinctTexts = 0; // within the file
    qint64 newCharacters = 0; // of the texts this file adds to the run (what would be sent)
    qint64 newTexts = 0;
    int plannedRequests = 0; // what a run would send for this file
    qint64 translated = 0;
    std::vector<CellFailure> failedCells;
};

class TranslateRun {
public:
    TranslateRun(const TranslateOptions& options, std::vector<FoundWorkbook> workbooks);
    ~TranslateRun();

    // Tests the API key with one request, as the window does before a run. Returns
    // kExitOk, kExitKey (missing or refused; said on standard error) or kExitFailure
    // (the service could not tell).
    int CheckKey();

    // False when no file can be done at all (missing, clashing or existing results):
    // the key then need not be tested.
    bool AnythingToDo() const;

    // Does every file; returns the exit status (0 all done, 1 something failed).
    int Run();

    // The summary on standard output; `stopped` when Ctrl-C ended the run.
    void PrintSummary(bool stopped);
    // For the interrupt routine: the bar off the screen.
    void ClearProgress() { m_progress.Clear(); }

private:
    void DoFile(int index, FileOutcome& outcome);
    // Why the file at `index` cannot be done before it is even opened; empty when it can.
    QString ProblemBeforeOpening(std::size_t index) const;
    void DoFileBatched(const FoundWorkbook& file, const QString& target, FileOutcome& outcome);
    void DoFileEveryCell(const FoundWorkbook& file, const QString& target, FileOutcome& outcome);
    void Save(workbook::Workbook& book, const QString& target, FileOutcome& outcome);
    QString TargetOf(const FoundWorkbook& file) const;
    QString FileLine(const FileOutcome& outcome) const;

    const TranslateOptions& m_options;
    std::vector<FoundWorkbook> m_workbooks;
    std::vector<QString> m_targetProblems; // per workbook: a clash of names under --out
    std::vector<FileOutcome> m_outcomes;
    int m_current = -1;
    TranslateProgress m_progress;

    // Translations of this run (UTF-8, as cells take them), by source text.
    QHash<QString, std::string> m_translations;
    QSet<QString> m_seen; // every text met in this run
    std::unique_ptr<BatchTranslator> m_batch;
    qint64 m_charactersSent = 0; // with --every-cell; the batches count their own
    int m_requests = 0;
};

} // namespace tavrello::cli
