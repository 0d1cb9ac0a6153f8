#pragma once
// The translation of the workbooks of one run, one workbook at a time, as a pipeline:
// collect (the sources list the texts in scope), filter (what goes out), resolve
// (the run's table, the translation memory, then the service in batches), apply (the
// sources write back, references follow), save. The job keeps what lasts across the
// run's workbooks: the table of translations, the texts met so far, the memory and
// the connection to the service.
//
// Threads: the caller's only. Waiting for the service lets events run.
#include "job/CellScope.h"
#include "job/FileOutcome.h"
#include "job/SaveWorkbook.h"
#include "job/TextSource.h"
#include "job/TranslationTable.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace tavrello {
class BatchTranslator;
}

namespace tavrello::job {

class Glossary;
class TranslationMemory;

struct JobSettings {
    quint8 direction = 0; // 0 English to Thai, 1 Thai to English
    CellScope scope;
    bool dryRun = false; // count only: nothing is sent and nothing written
    bool cellsOnly = false; // the cells alone, not the other texts a reader sees
    SaveMode save;
    bool sendAll = false; // send texts that need no translation too
    QString memoryPath; // the translation memory; empty for none
    std::shared_ptr<const Glossary> glossary; // none when null
};

// One change written into a saved workbook, for the change log.
struct Change {
    Place place;
    QString before;
    QString after;
    Origin origin;
};

// Why a file with places that could not be translated was not saved.
QString NotSavedProblem(const FileOutcome& outcome);

class TranslationJob {
public:
    explicit TranslationJob(const JobSettings& settings);
    ~TranslationJob();

    // Opens the translation memory of the settings (read-only for a dry run). Throws
    // Failure naming the file when it cannot be used. Without it no memory is kept.
    void OpenMemory();
    // Waits until every answer is in the memory; for a program about to end at once.
    void KeepAnswers();

    // Translates the workbook at `path` and saves it as `target`; with a dry run only
    // counts. `convertedFrom`, when given, is the user's file that `path` was converted from
    // (a workbook in another format; see platform/convert). Fills `outcome` as it goes. Throws
    // Failure when the file cannot be done at all (it cannot be opened or saved); the outcome then
    // holds what was counted.
    void DoWorkbook(const QString& path, const QString& target, FileOutcome& outcome,
        const QString& convertedFrom = QString());

    // Counts a file's distinct texts and what it adds to the run; returns the texts
    // the run meets here for the first time.
    QStringList CountTexts(const QStringList& distinct, FileOutcome& outcome);

    // Places done of the places of the workbook at hand.
    std::function<void(qint64 done, qint64 total)> onProgress;
    // Something went wrong that does not stop the run (the memory failed and is
    // left out from now on).
    std::function<void(const QString& problem)> onWarning;
    // When set, gets the changes of each workbook once it is saved.
    std::function<void(const FileOutcome& outcome, const std::vector<Change>& changes)> onSaved;

    const JobSettings& Settings() const { return m_settings; }
    const TranslationTable& Table() const { return m_table; }
    qsizetype TextsSeen() const { return m_seenCount; }
    // The characters the service answered in this run.
    qint64 CharactersSent() const;
    bool HasMemory() const { return m_memory != nullptr; }

private:
    BatchTranslator& Service();
    // Counts the text with this id in the table; true when the run meets it first.
    bool See(qsizetype id);

    // From this many texts a workbook the memory is read beside the filtering.
    static constexpr qsizetype kLookUpAheadFrom = 4096;
    // From this many bytes a workbook file the memory's rows are read beside the collecting.
    static constexpr qint64 kReadRowsFrom = qint64(1) << 20;

    JobSettings m_settings;
    TranslationTable m_table;
    // By the table's ids: the texts counted as met in this run.
    std::vector<bool> m_seen;
    qsizetype m_seenCount = 0;
    std::unique_ptr<TranslationMemory> m_memory;
    std::unique_ptr<BatchTranslator> m_service; // made at the first text to send
};

} // namespace tavrello::job
