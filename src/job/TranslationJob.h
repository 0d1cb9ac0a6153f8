#pragma once
// The translation of the workbooks of one run, one workbook at a time, as a pipeline:
// collect (the sources list the texts in scope), filter (what goes out), resolve
// (the run's table, then the service in batches), apply (the sources write back,
// references follow), save. The job keeps what lasts across the run's workbooks: the
// table of translations, the texts met so far and the connection to the service.
//
// Threads: the caller's only. Waiting for the service lets events run.
#include "job/CellScope.h"
#include "job/FileOutcome.h"
#include "job/SaveWorkbook.h"
#include "job/TranslationTable.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tavrello {
class BatchTranslator;
}

namespace tavrello::job {

struct JobSettings {
    quint8 direction = 0; // 0 English to Thai, 1 Thai to English
    CellScope scope;
    bool dryRun = false; // count only: nothing is sent and nothing written
    SaveMode save;
};

// Why a file with places that could not be translated was not saved.
QString NotSavedProblem(const FileOutcome& outcome);

class TranslationJob {
public:
    explicit TranslationJob(const JobSettings& settings);
    ~TranslationJob();

    // Translates the workbook at `path` and saves it as `target`; with a dry run only
    // counts. Fills `outcome` as it goes. Throws Failure when the file cannot be done
    // at all (it cannot be opened or saved); the outcome then holds what was counted.
    void DoWorkbook(const QString& path, const QString& target, FileOutcome& outcome);

    // Counts a file's distinct texts and what it adds to the run; returns the texts
    // the run meets here for the first time.
    QStringList CountTexts(const QStringList& distinct, FileOutcome& outcome);

    // Places done of the places of the workbook at hand.
    std::function<void(qint64 done, qint64 total)> onProgress;

    const JobSettings& Settings() const { return m_settings; }
    const TranslationTable& Table() const { return m_table; }
    qsizetype TextsSeen() const { return m_seen.size(); }
    // The characters the service was sent in this run.
    qint64 CharactersSent() const;

private:
    BatchTranslator& Service();

    JobSettings m_settings;
    TranslationTable m_table;
    QSet<QString> m_seen; // every text met in this run
    std::unique_ptr<BatchTranslator> m_service; // made at the first text to send
};

} // namespace tavrello::job
