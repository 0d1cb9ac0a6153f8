#pragma once
// One run of tavrello-cli translate over the workbooks found: for each file the
// translation job (src/job) collects the texts in scope, translates them (by default
// in batches, each distinct text once per run; with --every-cell through the
// window's workbook translator, one request a cell), writes them back and saves. The
// run keeps what the summary reports.
#include "cli/TranslateOptions.h"
#include "cli/TranslateProgress.h"
#include "cli/WorkbookFinder.h"
#include "job/FileOutcome.h"
#include "platform/convert/OtherFormats.h"

#include <QString>
#include <memory>
#include <vector>

namespace tavrello::job {
class TranslationJob;
}

namespace tavrello::cli {

class ChangeLog;
using job::FileOutcome;

// A run stops after this many files in a row failed because the translation service
// stopped answering: it is down, or the key or quota is refused.
inline constexpr int kServiceFailuresToStop = 3;

class TranslateRun {
public:
    TranslateRun(const TranslateOptions& options, std::vector<FoundWorkbook> workbooks);
    ~TranslateRun();

    // Reads the glossary, opens the translation memory and the change log. Returns
    // kExitOk, or the exit status after saying on standard error what is wrong
    // (kExitUsage for a glossary or log that cannot be used, kExitFailure for the
    // memory).
    int Prepare();

    // Tests the API key with one request, as the window does before a run. Returns
    // kExitOk, kExitKey (missing or refused; said on standard error) or kExitFailure
    // (the service could not tell).
    int CheckKey();

    // False when no file can be done at all (missing, clashing or existing results):
    // the key then need not be tested.
    bool AnythingToDo() const;

    // Does every file; returns the exit status (0 all done, 1 something failed).
    int Run();

    // The summary on standard output (one JSON object with --json); `stopped` when
    // Ctrl-C ended the run.
    void PrintSummary(bool stopped);
    // For the interrupt routine: the bar off the screen, and the answers had so far
    // in the memory.
    void ClearProgress() { m_progress.Clear(); }
    void KeepAnswers();

private:
    void DoFile(int index, FileOutcome& outcome);
    // Why the file at `index` cannot be done before it is even opened; empty when it can.
    QString ProblemBeforeOpening(std::size_t index) const;
    // --every-cell (EveryCellFile.cpp).
    void DoFileEveryCell(const FoundWorkbook& file, const QString& target, FileOutcome& outcome);
    QString TargetOf(const FoundWorkbook& file) const;
    // Workbooks in other formats (.xls, .ods, ...) converted to .xlsx before the first
    // file, and the converted copy of one of them (throws why it could not be made).
    void ConvertOtherFormats();
    QString Converted(std::size_t index) const;
    QString FileLine(const FileOutcome& outcome) const;
    void PrintJsonSummary(bool stopped);
    // Whether --skip-existing passes over the file at `index`.
    bool SkippedAsExisting(std::size_t index) const;

    const TranslateOptions& m_options;
    std::vector<FoundWorkbook> m_workbooks;
    std::vector<convert::Converted> m_converted; // per workbook, for the other formats
    std::vector<QString> m_targetProblems; // per workbook: a clash of names under --out
    std::vector<FileOutcome> m_outcomes;
    int m_current = -1;
    bool m_serviceGaveUp = false; // the run stopped after kServiceFailuresToStop files
    TranslateProgress m_progress;

    std::unique_ptr<job::TranslationJob> m_job;
    std::unique_ptr<ChangeLog> m_log;
    std::vector<char> m_skipped; // per workbook: passed over by --skip-existing
    qint64 m_charactersSent = 0; // with --every-cell; the job counts its own
    int m_requests = 0;
};

} // namespace tavrello::cli
