#include "job/TranslationJob.h"

#include "job/Apply.h"
#include "job/Resolver.h"
#include "job/Units.h"
#include "platform/workbook/Workbook.h"
#include "translation/BatchTranslator.h"

#include <QFile>

namespace tavrello::job {

QString NotSavedProblem(const FileOutcome& outcome)
{
    if (!outcome.serviceStopped.isEmpty())
        return QStringLiteral("the translation service stopped answering, so the rest of the "
                              "file was not sent. ")
            + outcome.serviceStopped;
    return QStringLiteral("%1 of its %2 texts could not be translated.")
        .arg(outcome.failedCells.size())
        .arg(outcome.textCells);
}

TranslationJob::TranslationJob(const JobSettings& settings)
    : m_settings(settings)
    , m_table(settings.direction)
{
}

TranslationJob::~TranslationJob() = default;

BatchTranslator& TranslationJob::Service()
{
    // Made late: it takes the API key as it is when it is made.
    if (!m_service)
        m_service = std::make_unique<BatchTranslator>(m_settings.direction);
    return *m_service;
}

qint64 TranslationJob::CharactersSent() const
{
    return m_service ? m_service->CharactersSent() : 0;
}

QStringList TranslationJob::CountTexts(const QStringList& distinct, FileOutcome& outcome)
{
    QStringList added;
    outcome.distinctTexts = distinct.size();
    for (const QString& text : distinct) {
        if (m_seen.contains(text))
            continue;
        m_seen.insert(text);
        added << text;
        ++outcome.newTexts;
        outcome.newCharacters += BatchTranslator::CharacterCount(text);
    }
    return added;
}

void TranslationJob::DoWorkbook(const QString& path, const QString& target, FileOutcome& outcome)
{
    const std::unique_ptr<workbook::Workbook> book
        = workbook::Workbook::Open(QFile::encodeName(path).toStdString());

    // Collect.
    TextList texts;
    const Sources sources = MakeSources(*book, m_settings.scope);
    for (const auto& source : sources)
        source->Collect(texts);
    outcome.textCells = texts.Places();
    const QStringList added = CountTexts(texts.Texts(), outcome);
    if (m_settings.dryRun) {
        outcome.plannedRequests = int(BatchTranslator::SplitIntoBatches(added).size());
        return;
    }

    // Filter: every text goes out.
    Resolutions resolutions(std::size_t(texts.Size()));

    // Resolve.
    const qint64 total = texts.Places();
    const auto progress = [&](qint64 done) {
        if (onProgress)
            onProgress(done, total);
    };
    Resolver resolver(m_table, Service());
    outcome.serviceStopped = resolver.Resolve(texts, resolutions, progress);

    // Apply.
    ApplyReport report; // the bar stays full meanwhile: it never goes back
    ApplyAll(*book, m_table, sources, MakeReferenceUpdates(), texts, resolutions, report);
    outcome.failedCells = std::move(report.failures);

    // Save only a workbook whose every text was translated; anything less would
    // look done and be half done. The original (or an earlier result) stays as it is.
    if (!outcome.failedCells.empty()) {
        outcome.failed = true;
        outcome.problem = NotSavedProblem(outcome);
        return;
    }
    outcome.translated = report.translated;
    outcome.savedTo = SaveWorkbook(*book, target, m_settings.save);
}

} // namespace tavrello::job
