#include "job/TranslationJob.h"

#include "job/Apply.h"
#include "job/Filter.h"
#include "job/Resolver.h"
#include "job/RowsAhead.h"
#include "job/TranslationMemory.h"
#include "job/Units.h"
#include "platform/files/NativeName.h"
#include "platform/workbook/Workbook.h"
#include "translation/BatchTranslator.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <future>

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

void TranslationJob::OpenMemory()
{
    if (m_settings.memoryPath.isEmpty())
        return;
    m_memory = TranslationMemory::Open(m_settings.memoryPath, m_settings.dryRun);
    if (!m_settings.dryRun)
        m_memory->WriteBehind();
}

void TranslationJob::KeepAnswers()
{
    if (m_memory)
        m_memory->Flush(true);
}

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

bool TranslationJob::See(qsizetype id)
{
    if (std::size_t(id) >= m_seen.size())
        m_seen.resize(std::max(std::size_t(id) + 1, m_seen.size() * 2), false);
    if (m_seen[std::size_t(id)])
        return false;
    m_seen[std::size_t(id)] = true;
    ++m_seenCount;
    return true;
}

QStringList TranslationJob::CountTexts(const QStringList& distinct, FileOutcome& outcome)
{
    QStringList added;
    outcome.distinctTexts = distinct.size();
    for (const QString& text : distinct) {
        if (!See(m_table.Intern(text)))
            continue;
        added << text;
        ++outcome.newTexts;
        outcome.newCharacters += BatchTranslator::CharacterCount(text);
    }
    return added;
}

void TranslationJob::DoWorkbook(
    const QString& path, const QString& target, FileOutcome& outcome, const QString& convertedFrom)
{
    // Collect. A large workbook's texts are mostly found in the memory: its rows are read
    // (and hashed) on a second thread while its texts are collected, and the texts are
    // looked up among them once they are known. A dry run only counts what is remembered;
    // it reads them from now on, while the workbook is opened (the memory needs nothing of
    // it: the rows fill the time this thread reads the package alone, before the workbook
    // reads its sheets on both). A full run, which opens it in full and reads the answers
    // too, reads them once the first sheet is read, as the workbook's second thread goes
    // on alone. A memory far larger than the workbook is not read whole: its texts are
    // looked up.
    std::future<std::optional<HashedRows>> rowsRead;
    const qint64 fileBytes = QFileInfo(path).size();
    const auto readRows = [&] {
        if (m_memory && fileBytes >= kReadRowsFrom)
            rowsRead = std::async(std::launch::async,
                [memory = m_memory.get(), direction = m_settings.direction,
                    answers = !m_settings.dryRun, atMost = 4 * std::uint64_t(fileBytes)] {
                    return ReadRowsAhead(*memory, direction, answers, atMost);
                });
    };
    if (m_settings.dryRun)
        readRows();

    // A dry run only counts the texts: the sheets need no index of their other cells. A
    // whole workbook is read from its first sheet on, any other scope from the active sheet.
    const std::unique_ptr<workbook::Workbook> book
        = workbook::Workbook::Open(files::NameToBytes(path).toStdString(),
            m_settings.dryRun ? workbook::OpenMode::TextsOnly : workbook::OpenMode::Full,
            m_settings.scope.kind != CellScope::Kind::Workbook);
    if (!m_settings.dryRun)
        readRows();

    TextList texts;
    CellScope scope = m_settings.scope;
    scope.richApart = !m_settings.cellsOnly;
    scope.countOnly = m_settings.dryRun;
    const Sources sources = MakeSources(*book, scope, m_settings.cellsOnly);
    for (const auto& source : sources) {
        const qint64 before = texts.Places();
        source->Collect(texts);
        outcome.placesByKind.emplace_back(source->KindName(), texts.Places() - before);
    }
    outcome.textCells = texts.Places();
    // The texts are looked up in the memory on a second thread meanwhile: most go to it.
    // A dry run's texts are judged (whether they need a translation at all) here once they
    // have their ids, or beside that when the memory is not looked up.
    struct Judged {
        std::vector<char> needsNone;
        bool done = false;
    } judged;
    const bool judgeAhead
        = m_settings.dryRun && !m_settings.sendAll && texts.Size() >= kLookUpAheadFrom;
    const auto judge = [&judged, &texts, direction = m_settings.direction] {
        JudgeTexts(texts, direction, judged.needsNone);
        judged.done = true;
    };
    std::future<void> judging;
    std::future<Remembered> lookedUp;
    if (m_memory && texts.Size() >= kLookUpAheadFrom) {
        lookedUp = std::async(std::launch::async,
            [memory = m_memory.get(), direction = m_settings.direction, &texts,
                answers = !m_settings.dryRun, rowsRead = std::move(rowsRead)]() mutable {
                if (rowsRead.valid()) {
                    if (std::optional<HashedRows> rows = rowsRead.get())
                        return FindAmong(std::move(*rows), texts);
                }
                std::vector<std::string_view> all(std::size_t(texts.Size()));
                for (qsizetype i = 0; i < texts.Size(); ++i)
                    all[std::size_t(i)] = texts.Utf8(i);
                return memory->Look(direction, all, answers);
            });
    } else {
        if (rowsRead.valid())
            rowsRead.wait(); // the memory is used by one thread at a time
        if (judgeAhead)
            judging = std::async(std::launch::async, judge);
    }
    texts.Identify(m_table);
    outcome.distinctTexts = texts.Size();
    for (qsizetype i = 0; i < texts.Size(); ++i) {
        // Counted as texts: formatted runs as their markup, like any text met. A dry run
        // counts the characters of what it would send instead (Plan).
        const qsizetype seen = texts.IsMarkup(i) ? m_table.Intern(texts.Text(i)) : texts.IdOf(i);
        if (See(seen)) {
            ++outcome.newTexts;
            if (!m_settings.dryRun)
                outcome.newCharacters += texts.Characters(i);
        }
    }

    // Filter.
    if (judging.valid())
        judging.wait();
    else if (judgeAhead)
        judge();
    Resolutions resolutions(std::size_t(texts.Size()));
    outcome.skippedTexts = FilterTexts(texts, resolutions, m_table,
        { m_settings.sendAll, m_settings.glossary.get(),
            judged.done ? &judged.needsNone : nullptr });

    Resolver resolver(m_table, m_settings.dryRun ? nullptr : &Service(), m_memory.get());
    if (lookedUp.valid())
        resolver.UseLookedUp(std::move(lookedUp));
    resolver.onMemoryFailure = [this](const QString& problem) {
        m_memory.reset();
        if (onWarning)
            onWarning(problem);
    };
    if (m_settings.dryRun) {
        const Resolver::Counts counts = resolver.Plan(texts, resolutions);
        outcome.fromMemory = counts.fromMemory;
        outcome.newCharacters = counts.characters;
        // Formatted runs go in requests of their own.
        outcome.plannedRequests = int(BatchTranslator::SplitIntoBatches(counts.outgoing).size()
            + BatchTranslator::SplitIntoBatches(counts.markupOutgoing).size());
        // Counted once a run: later files find these texts known.
        for (qsizetype i = 0; i < texts.Size(); ++i) {
            if (resolutions[std::size_t(i)].state == Resolution::State::Pending
                && !m_table.Contains(texts.IdOf(i)))
                m_table.Insert(texts.IdOf(i), std::string_view(), Origin::Service);
        }
        return;
    }

    // Resolve.
    const qint64 total = texts.Places();
    qsizetype fromMemory = 0;
    outcome.serviceStopped = resolver.Resolve(
        texts, resolutions,
        [&](qint64 done) {
            if (onProgress)
                onProgress(done, total);
        },
        fromMemory);
    outcome.fromMemory = fromMemory;

    // Apply. The bar stays full meanwhile: it never goes back.
    ApplyReport report;
    std::vector<Change> changes;
    if (onSaved) {
        report.onChange = [&](const Place& place, const QString& before, std::string_view after,
                              Origin origin) {
            changes.push_back({ place, before,
                QString::fromUtf8(after.data(), qsizetype(after.size())), origin });
        };
    }
    ApplyAll(*book, m_table, sources, MakeReferenceUpdates(), texts, resolutions, report);
    outcome.failedCells = std::move(report.failures);
    outcome.notes = std::move(report.notes);
    outcome.kept = std::move(report.kept);
    outcome.otherTranslated = report.otherTexts;

    // Save only a workbook whose every text was translated; anything less would look
    // done and be half done. The original (or an earlier result) stays as it is.
    if (!outcome.failedCells.empty()) {
        outcome.failed = true;
        outcome.problem = NotSavedProblem(outcome);
        return;
    }
    outcome.translated = report.translated;
    outcome.savedTo = SaveWorkbook(*book, target, m_settings.save, convertedFrom);
    if (onSaved && !outcome.savedTo.isEmpty())
        onSaved(outcome, changes);
}

} // namespace tavrello::job
