#include "job/TranslationJob.h"

#include "job/Apply.h"
#include "job/Resolver.h"
#include "job/Units.h"
#include "platform/workbook/Workbook.h"
#include "translation/BatchTranslator.h"

#include <QFile>

namespace tavrello::job {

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
    resolver.Resolve(texts, resolutions, progress);

    // Apply.
    ApplyReport report;
    report.onProgress = progress;
    ApplyAll(*book, m_table, sources, MakeReferenceUpdates(), texts, resolutions, report);
    outcome.translated = report.translated;
    outcome.failedCells = std::move(report.failures);

    // Save.
    outcome.savedTo = SaveWorkbook(*book, target, m_settings.save);
}

} // namespace tavrello::job
