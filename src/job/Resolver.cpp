/*
 * Resolves pending texts from three sources in turn: the run's table, the translation memory, then
 * the batch service. Collect builds a Wanted list of distinct outgoing texts, each with the text
 * indices it stands for. LookUp asks the memory or uses answers looked up ahead. Resolve takes the
 * remembered answers into the table, sends the rest in plain and HTML batches, and then copies
 * table entries into every resolution still Pending. Plan walks the same path without sending. A
 * memory failure sets m_memory to null and is reported through onMemoryFailure, so later steps go
 * on without it.
 */
#include "job/Resolver.h"

#include "job/Glossary.h"
#include "job/TranslationMemory.h"
#include "platform/Failure.h"
#include "translation/BatchTranslator.h"
#include "translation/TranslatorText.h"

#include <QHash>
#include <algorithm>
#include <deque>

namespace tavrello::job {

Resolver::Resolver(TranslationTable& table, BatchTranslator* service, TranslationMemory* memory)
    : m_table(table)
    , m_service(service)
    , m_memory(memory)
{
}

Resolver::Wanted Resolver::Collect(const TextList& texts, const Resolutions& resolutions) const
{
    Wanted wanted;
    // Texts sent as they are are distinct already; only glossary placeholders can make
    // two texts go out as one, so only then is what goes out told apart again.
    bool protectedTexts = false;
    for (const Resolution& r : resolutions)
        protectedTexts = protectedTexts || (r.extra && !r.extra->outgoing.isEmpty());
    QHash<QString, qsizetype> index;
    std::vector<std::vector<qsizetype>> grouped; // with placeholders: per outgoing text
    // The index is only needed when placeholders can merge texts.
    if (protectedTexts)
        index.reserve(texts.Size());
    // At most every text goes out: the lists are not copied as they grow, and only the
    // room they take is ever touched.
    const std::size_t most = std::size_t(texts.Size());
    wanted.utf8.reserve(most);
    wanted.members.reserve(most);
    wanted.start.reserve(most + 1);
    wanted.markup.reserve(most);
    for (qsizetype i = 0; i < texts.Size(); ++i) {
        const Resolution& r = resolutions[std::size_t(i)];
        if (r.state != Resolution::State::Pending)
            continue;
        if (m_table.Contains(texts.IdOf(i))) {
            wanted.placesKnown += texts.PlacesOf(i);
            continue;
        }
        const bool markup = texts.IsMarkup(i);
        if (!protectedTexts) {
            wanted.utf8.push_back(texts.Utf8(i));
            wanted.members.push_back(i);
            // Without placeholders each text is its own outgoing text: pending texts 3 and 7 give
            // members {3, 7} and start {0, 1, 2}.
            wanted.start.push_back(qsizetype(wanted.members.size()));
            wanted.markup.push_back(markup);
            continue;
        }
        const QString given = r.Outgoing();
        // A text with no placeholders goes out as its own text.
        const QString outgoing = given.isEmpty() ? texts.Text(i) : given;
        // One look-up; the index + 1, 0 when new.
        qsizetype& slot = index[markup ? TextList::MarkupKey(outgoing) : outgoing];
        if (slot == 0) {
            wanted.given << outgoing;
            // owned is a deque, so the views into earlier strings stay valid as it grows.
            wanted.utf8.push_back(wanted.owned.emplace_back(outgoing.toStdString()));
            grouped.emplace_back();
            wanted.markup.push_back(markup);
            slot = wanted.given.size();
        }
        grouped[std::size_t(slot - 1)].push_back(i);
    }
    // Members are laid out group by group: texts 2 and 5 both going out as "⟦1⟧ sale" and text 3
    // as "x" give members {2, 5, 3} and start {0, 2, 3}.
    for (const std::vector<qsizetype>& group : grouped) {
        wanted.members.insert(wanted.members.end(), group.begin(), group.end());
        wanted.start.push_back(qsizetype(wanted.members.size()));
    }
    return wanted;
}

Remembered Resolver::LookUp(const Wanted& wanted, bool* byText)
{
    const std::vector<std::string_view>& outgoing = wanted.utf8;
    // A future yields once; after get(), later look-ups go to the memory itself.
    if (m_lookedUp.valid()) {
        // Waited for in any case: the memory is used by one thread at a time.
        try {
            Remembered all = m_lookedUp.get();
            // The answers looked up ahead are by text index, so they serve only when no
            // placeholders made texts go out differently.
            if (m_memory && wanted.given.isEmpty()) {
                if (byText) {
                    *byText = true;
                    return all;
                }
                // Each outgoing text is the text of its one member.
                std::vector<std::size_t> of(outgoing.size());
                for (std::size_t w = 0; w < outgoing.size(); ++w)
                    of[w] = std::size_t(wanted.TextsOf(w).front());
                return std::move(all).Pick(of);
            }
        } catch (const Failure& failure) {
            m_memory = nullptr;
            if (onMemoryFailure)
                onMemoryFailure(QString::fromUtf8(failure.description()));
        }
    }
    if (m_memory) {
        try {
            return m_memory->Look(m_table.Direction(), outgoing);
        } catch (const Failure& failure) {
            m_memory = nullptr;
            if (onMemoryFailure)
                onMemoryFailure(QString::fromUtf8(failure.description()));
        }
    }
    // Reached when there is no memory, it failed, or the answers looked up ahead could not be
    // used.
    return Remembered(outgoing.size());
}

Resolver::Counts Resolver::Plan(const TextList& texts, const Resolutions& resolutions)
{
    // Texts that go out as they are were looked up ahead each on its own: they are counted
    // in one walk, with no list of them made.
    const bool protectedTexts = std::any_of(resolutions.begin(), resolutions.end(),
        [](const Resolution& r) { return r.extra && !r.extra->outgoing.isEmpty(); });
    if (m_lookedUp.valid() && !protectedTexts) {
        Remembered all;
        try {
            // If getting the answers fails, the memory is dropped and the check below then counts
            // every text as one to send.
            all = m_lookedUp.get();
        } catch (const Failure& failure) {
            m_memory = nullptr;
            if (onMemoryFailure)
                onMemoryFailure(QString::fromUtf8(failure.description()));
        }
        Counts counts;
        for (qsizetype i = 0; i < texts.Size(); ++i) {
            if (resolutions[std::size_t(i)].state != Resolution::State::Pending
                || m_table.Contains(texts.IdOf(i)))
                continue;
            // The size check guards against answers looked up ahead for fewer texts than the list
            // holds.
            if (m_memory && std::size_t(i) < all.Size() && all.Has(std::size_t(i))) {
                ++counts.fromMemory;
            } else {
                const QString outgoing = texts.Text(i);
                (texts.IsMarkup(i) ? counts.markupOutgoing : counts.outgoing) << outgoing;
                counts.characters += BatchTranslator::CharacterCount(outgoing);
            }
        }
        counts.toSend = counts.outgoing.size() + counts.markupOutgoing.size();
        return counts;
    }
    const Wanted wanted = Collect(texts, resolutions);
    const auto found = LookUp(wanted);
    Counts counts;
    // Here fromMemory counts every text an outgoing text stands for, not outgoing texts.
    for (std::size_t w = 0; w < wanted.Size(); ++w) {
        if (found.Has(w)) {
            counts.fromMemory += qsizetype(wanted.TextsOf(w).size());
        } else {
            const QString outgoing = wanted.Outgoing(w);
            (wanted.markup[w] ? counts.markupOutgoing : counts.outgoing) << outgoing;
            counts.characters += BatchTranslator::CharacterCount(outgoing);
        }
    }
    counts.toSend = counts.outgoing.size() + counts.markupOutgoing.size();
    return counts;
}

void Resolver::Take(const TextList& texts, Resolutions& resolutions, std::span<const qsizetype> of,
    const QString& answer, Origin origin)
{
    for (const qsizetype i : of) {
        Resolution& r = resolutions[std::size_t(i)];
        // Each member is restored with its own targets: "Acme sells" and "Bolt sells" both go out
        // as "⟦1⟧ sells", yet each gets back its own term.
        const std::optional<QString> restored = Glossary::Restore(answer, r.Targets());
        if (!restored) {
            // Only this text fails; the other members of the group still get their answers.
            r.Fail(QStringLiteral("The translation service changed the placeholders of "
                                  "the glossary terms, so the terms cannot be put back: %1")
                       .arg(answer));
            continue;
        }
        m_table.Insert(texts.IdOf(i), restored->toStdString(), origin);
    }
}

void Resolver::Take(const TextList& texts, Resolutions& resolutions, std::span<const qsizetype> of,
    std::string_view answer, Origin origin, bool kept)
{
    // Without placeholders the answer goes in as it is, with no conversion.
    for (const qsizetype i : of) {
        // If any member has placeholders, the QString overload handles the whole group, hence the
        // return.
        if (resolutions[std::size_t(i)].HasTargets())
            return Take(texts, resolutions, of,
                QString::fromUtf8(answer.data(), qsizetype(answer.size())), origin);
    }
    for (const qsizetype i : of) {
        // With kept, InsertKept stores a view of bytes the table owns already.
        if (kept)
            m_table.InsertKept(texts.IdOf(i), answer, origin);
        else
            m_table.Insert(texts.IdOf(i), answer, origin);
    }
}

QString Resolver::Resolve(const TextList& texts, Resolutions& resolutions,
    const std::function<void(qint64 placesDone)>& onProgress, qsizetype& fromMemory)
{
    const Wanted wanted = Collect(texts, resolutions);
    qint64 placesKnown = wanted.placesKnown;

    // The memory first.
    bool byText = false;
    auto found = LookUp(wanted, &byText);
    // Formatted runs go as HTML, in requests of their own. A text goes out as QString
    // would write it (workbook texts are valid UTF-8 but for a rare exception).
    std::vector<std::string_view> toSend, markupToSend;
    std::deque<std::string> rewritten;
    std::vector<std::size_t> sentIndex, markupIndex;
    qint64 placesToSend = 0;
    for (std::size_t w = 0; w < wanted.Size(); ++w) {
        qint64 places = 0;
        const std::span<const qsizetype> of = wanted.TextsOf(w);
        for (const qsizetype i : of)
            places += texts.PlacesOf(i);
        // With byText, the answers are indexed by the text list's index, so the first (only)
        // member selects the answer.
        const std::size_t at = byText ? std::size_t(of.front()) : w;
        if (found.Has(at)) {
            // Taken as kept: these answers' bytes pass to the table at Adopt below.
            Take(texts, resolutions, of, found.Text(at), Origin::Memory, true);
            fromMemory += qsizetype(of.size());
            placesKnown += places;
        } else {
            std::string_view outgoing = wanted.utf8[w];
            // A text that is not plain UTF-8 is re-encoded through QString; the deque keeps each
            // rewritten string in place for the views.
            if (!translation::IsPlainUtf8(outgoing)) {
                rewritten.push_back(wanted.Outgoing(w).toStdString());
                outgoing = rewritten.back();
            }
            (wanted.markup[w] ? markupToSend : toSend).push_back(outgoing);
            (wanted.markup[w] ? markupIndex : sentIndex).push_back(w);
            placesToSend += places;
        }
    }
    // The answers' bytes stay with the table, which the translations taken view.
    m_table.Adopt(found.TakeBytes());
    if (onProgress)
        onProgress(placesKnown);

    // Then the service.
    QString stopped;
    const qsizetype sending = qsizetype(toSend.size() + markupToSend.size());
    // Without a service the unsent texts stay Pending, and the final loop fails them.
    if (sending > 0 && m_service) {
        qsizetype textsDone = 0;
        // Progress in places: with 100 known, 50 to send over 10 texts and 4 done, it reports 100
        // + 50 * 4 / 10 = 120.
        m_service->onBatchDone = [&](qsizetype count) {
            textsDone += count;
            if (onProgress)
                onProgress(
                    placesKnown + placesToSend * textsDone / std::max<qsizetype>(1, sending));
        };
        m_service->onAnswered = [&](std::span<const std::string_view> sent,
                                    std::span<const std::string_view> answers) {
            // Answers go into the memory as they arrive, unless it has failed.
            if (!m_memory)
                return;
            try {
                m_memory->StoreUtf8(m_table.Direction(), sent, answers);
            } catch (const Failure& failure) {
                m_memory = nullptr;
                if (onMemoryFailure)
                    onMemoryFailure(QString::fromUtf8(failure.description()));
            }
        };
        const auto send = [&](const std::vector<std::string_view>& list,
                              const std::vector<std::size_t>& index,
                              BatchTranslator::Format format) {
            if (list.empty())
                return;
            // Each answer goes into the table as it comes.
            BatchTranslator::Utf8Outcome translated;
            // Once the service has stopped, the HTML list is not sent; each of its texts fails
            // with that reason.
            if (stopped.isEmpty()) {
                translated = m_service->TranslateUtf8(
                    list, format, [&](std::size_t s, std::string_view answer) {
                        // index[s] maps a batch position back to its outgoing text, whose members
                        // all get the answer.
                        Take(texts, resolutions, wanted.TextsOf(index[s]), answer, Origin::Service);
                    });
                stopped = translated.stopped;
            } else {
                translated.failures.assign(list.size(),
                    QStringLiteral("Not sent, since the translation service failed: ") + stopped);
            }
            // An empty failure means that position was answered.
            for (std::size_t s = 0; s < list.size(); ++s) {
                if (translated.failures[s].isEmpty())
                    continue;
                for (const qsizetype i : wanted.TextsOf(index[s]))
                    resolutions[std::size_t(i)].Fail(translated.failures[s]);
            }
        };
        send(toSend, sentIndex, BatchTranslator::Format::Text);
        send(markupToSend, markupIndex, BatchTranslator::Format::Html);
        // The handlers capture locals by reference, so they are cleared before those locals end.
        m_service->onBatchDone = nullptr;
        m_service->onAnswered = nullptr;
        // The answers are in the memory before the file is done, or the user learns why not.
        if (m_memory) {
            try {
                m_memory->Flush();
            } catch (const Failure& failure) {
                m_memory = nullptr;
                if (onMemoryFailure)
                    onMemoryFailure(QString::fromUtf8(failure.description()));
            }
        }
    }

    // Entries are looked up once every insertion is done: the table may move them.
    for (qsizetype i = 0; i < texts.Size(); ++i) {
        Resolution& r = resolutions[std::size_t(i)];
        if (r.state != Resolution::State::Pending)
            continue;
        if (const TranslationTable::Entry* entry = m_table.Find(texts.IdOf(i))) {
            r.state = Resolution::State::Translated;
            r.translation = entry->text;
            r.origin = entry->origin;
        } else {
            r.Fail(QStringLiteral("No translation was given."));
        }
    }
    // Empty when the service never stopped.
    return stopped;
}

} // namespace tavrello::job
