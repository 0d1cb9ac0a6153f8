#pragma once
// The resolve stage: finds a translation for every text the filter let through:
// first the run's table (texts met earlier in the run, glossary terms), then the
// translation memory, then the service in batches. What the memory or the service
// gives goes into the table; what the service answers also goes into the memory as
// it arrives; what it refuses is marked Failed with the reason.
//
// The memory and the service see the text as it goes out (with glossary
// placeholders); the table holds the text as it is in the workbook.
#include "job/TextSource.h"
#include "job/TranslationMemory.h"
#include "job/TranslationTable.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string_view>

namespace tavrello {
class BatchTranslator;
}

namespace tavrello::job {

class Resolver {
public:
    // None is owned; `memory` may be null (none kept). All outlive the resolver.
    Resolver(TranslationTable& table, BatchTranslator* service, TranslationMemory* memory);

    // A memory that fails while the run goes on is reported here once and then left
    // out: the run's workbooks matter more than the memory.
    std::function<void(const QString& problem)> onMemoryFailure;

    struct Counts {
        qsizetype fromMemory = 0; // texts
        qsizetype toSend = 0; // texts
        qint64 characters = 0; // of the texts to send
        QStringList outgoing; // what would go out, in order
        QStringList markupOutgoing; // and what would go out as HTML
    };
    // What the Pending texts need, without sending anything (a dry run).
    Counts Plan(const TextList& texts, const Resolutions& resolutions);

    // Resolves every Pending text. `onProgress` gets the places resolved so far.
    // Returns, when the service stopped answering, what happened (the texts not sent
    // are then Failed too); else an empty text.
    QString Resolve(const TextList& texts, Resolutions& resolutions,
        const std::function<void(qint64 placesDone)>& onProgress, qsizetype& fromMemory);

    TranslationMemory* Memory() const { return m_memory; }

    // The memory's answers for every text of the list (by index), looked up ahead
    // (on a second thread, while the texts were filtered); used instead of a look-up
    // when what goes out is the texts as they are.
    void UseLookedUp(std::future<Remembered> lookedUp) { m_lookedUp = std::move(lookedUp); }

private:
    // The texts to look up or send: Pending, not in the table; each outgoing text once.
    struct Wanted {
        // What goes out, as UTF-8 (the text list's, or `owned`); with glossary
        // placeholders also as given (`given`).
        std::vector<std::string_view> utf8;
        std::deque<std::string> owned;
        QStringList given;
        // The text indices of outgoing text w: members[start[w]] up to members[start[w + 1]].
        std::vector<qsizetype> members;
        std::vector<qsizetype> start { 0 };
        std::vector<bool> markup; // per outgoing text: HTML (formatted runs)
        qint64 placesKnown = 0;

        std::size_t Size() const { return utf8.size(); }
        QString Outgoing(std::size_t w) const
        {
            return given.isEmpty() ? QString::fromUtf8(utf8[w].data(), qsizetype(utf8[w].size()))
                                   : given[qsizetype(w)];
        }
        std::span<const qsizetype> TextsOf(std::size_t w) const
        {
            return std::span<const qsizetype>(members).subspan(
                std::size_t(start[w]), std::size_t(start[w + 1] - start[w]));
        }
    };
    Wanted Collect(const TextList& texts, const Resolutions& resolutions) const;
    // By outgoing text; with `byText`, by the text list's index instead when each
    // outgoing text is its one member's text and the answers were looked up ahead
    // (`*byText` then true): they are taken as they are.
    Remembered LookUp(const Wanted& wanted, bool* byText = nullptr);
    // Puts an answer for outgoing text `w` into the table for each of its texts.
    void Take(const TextList& texts, Resolutions& resolutions, std::span<const qsizetype> of,
        const QString& answer, Origin origin);
    // With `kept`, the answer's bytes are the table's already (TranslationTable::Adopt).
    void Take(const TextList& texts, Resolutions& resolutions, std::span<const qsizetype> of,
        std::string_view answer, Origin origin, bool kept = false);

    TranslationTable& m_table;
    BatchTranslator* m_service;
    TranslationMemory* m_memory;
    std::future<Remembered> m_lookedUp;
};

} // namespace tavrello::job
