#pragma once
// The texts of a workbook as the translation job sees them. A TextSource is one kind
// of text (cells, and later sheet names, comments, ...): it lists its texts with
// where each lives, and writes back what became of them. The job in between decides
// per distinct text whether it is sent, kept as it is, or found in the run's table.
//
// Ownership: a source holds a reference to the open workbook it reads; the job owns
// the sources and drops them before the workbook is closed.
#include "job/Poll.h"
#include "job/TranslationTable.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrello::job {

// The distinct texts of one workbook. Sources add each text they hold and keep the
// index they get back; the same text from two places (or two sources) has one index.
// Texts are told apart by their UTF-8 bytes, hashed once; a text met again costs no
// conversion. The texts' bytes lie one after another in one buffer; a text costs
// about 40 bytes besides.
class TextList {
public:
    // With `markup`, the text is HTML (formatted runs as tags, RunMarkup.h): it goes
    // to the service as HTML, and never shares an index with a plain text.
    qsizetype Add(const QString& text, bool markup = false);
    qsizetype AddUtf8(std::string_view text); // a plain text
    // A plain text that a cell holds. Formula literals follow only such texts: a
    // sheet name or a comment that happens to read like a literal is no reason to
    // change what a formula compares with.
    qsizetype AddCellText(std::string_view text);
    // The same with its TranslationTable::Hash, when the caller has it already.
    qsizetype AddCellText(std::string_view text, std::uint32_t hash);
    // One more place holding the text at `index`, as if it were added again.
    void AddPlace(qsizetype index)
    {
        ++m_places[std::size_t(index)];
        ++m_totalPlaces;
    }
    bool InCell(qsizetype index) const { return m_items[std::size_t(index)].inCell; }

    // The text at `index`, made from its UTF-8 at each call: most texts never need it.
    QString Text(qsizetype index) const
    {
        const std::string_view utf8 = Utf8(index);
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    }
    // Valid while the list lives and nothing is added.
    std::string_view Utf8(qsizetype index) const
    {
        const Item& item = m_items[std::size_t(index)];
        return std::string_view(m_bytes.data() + item.offset, item.length);
    }
    // The characters of the text at `index` as the service counts them.
    qint64 Characters(qsizetype index) const;
    bool IsMarkup(qsizetype index) const { return m_items[std::size_t(index)].markup; }
    static QString MarkupKey(const QString& markup) { return QChar(1) + markup; }
    qsizetype Size() const { return qsizetype(m_items.size()); }
    // How many places hold the text at `index`, and all places together.
    qint64 PlacesOf(qsizetype index) const { return m_places[std::size_t(index)]; }
    qint64 Places() const { return m_totalPlaces; }

    // The index of the text `utf8` (whose TranslationTable::Hash is `hash`) of the kind
    // asked for, -1 when it is not in the list. Read only: a second thread may look up
    // while this one reads the list (nothing is added meanwhile).
    qsizetype Find(std::string_view utf8, std::uint32_t hash, bool markup) const;
    bool HasMarkup() const { return m_markupTexts > 0; }
    // Readies the place where a text with `hash` is looked for (Find soon after).
    void Prefetch(std::uint32_t hash) const
    {
        if (m_slots.empty())
            return;
        const Slot* slot = &m_slots[hash & (m_slots.size() - 1)];
        __builtin_prefetch(slot);
        // Else the compiler takes this for a function without effects, and drops its
        // calls (and the prefetch with them).
        asm volatile("" : : "r"(slot));
    }

    // The id of each text in the run's table; given once every source has collected.
    void Identify(TranslationTable& table);
    qsizetype IdOf(qsizetype index) const { return m_ids[std::size_t(index)]; }

private:
    struct Item {
        std::uint64_t offset : 62; // in m_bytes
        std::uint64_t markup : 1;
        std::uint64_t inCell : 1;
        std::uint32_t length;
        std::uint32_t hash; // TranslationTable::Hash of the text (markup: changed)
    };
    struct Slot {
        std::uint32_t index = 0; // the index + 1, 0 when free
        std::uint32_t hash = 0;
    };
    qsizetype Add(std::string_view utf8, bool markup);
    qsizetype Add(std::string_view utf8, bool markup, std::uint32_t hash);
    void Grow();

    std::string m_bytes; // the texts as UTF-8, one after another
    std::vector<Item> m_items;
    std::vector<Slot> m_slots; // open addressing over the items
    std::vector<std::uint32_t> m_places;
    std::vector<std::uint32_t> m_ids;
    qint64 m_totalPlaces = 0;
    qsizetype m_markupTexts = 0;
};

// What becomes of one distinct text (by its index in the TextList).
struct Resolution {
    enum class State : quint8 {
        Pending, // to be translated: the filter let it through, nothing answered yet
        Translated,
        Kept, // needs no translation: left as it is
        Failed,
    };
    // What few texts have: why one failed, or what is sent instead of the text
    // (glossary placeholders) and what the placeholders stand for.
    struct Extra {
        QString reason; // when Failed: why, in words for the user
        QString outgoing; // empty when the text goes as it is
        QStringList targets;
    };

    State state = State::Pending;
    Origin origin = Origin::Service; // when Translated
    std::string_view translation; // when Translated: the text in the run's table
    std::unique_ptr<Extra> extra; // none for most texts

    QString Reason() const { return extra ? extra->reason : QString(); }
    void Fail(const QString& reason)
    {
        state = State::Failed;
        More().reason = reason;
    }
    QString Outgoing() const { return extra ? extra->outgoing : QString(); }
    QStringList Targets() const { return extra ? extra->targets : QStringList(); }
    bool HasTargets() const { return extra && !extra->targets.isEmpty(); }
    Extra& More()
    {
        if (!extra)
            extra = std::make_unique<Extra>();
        return *extra;
    }
};
using Resolutions = std::vector<Resolution>;

// A place in a workbook as a user finds it: the sheet and, within it, the cell ("B4")
// or what else holds the text.
struct Place {
    std::string sheet; // UTF-8, as the workbook names it
    QString item;

    // "Sheet1!B4", "'My sheet'!B4".
    QString Display() const;
};

struct PlaceFailure {
    QString address; // Place::Display()
    QString reason;
};

// What sources report while they write back; the job reads it afterwards.
class ApplyReport {
public:
    qint64 translated = 0; // places written with a translation
    qint64 otherTexts = 0; // of them, places besides cells (sheet names, comments...)
    std::vector<PlaceFailure> failures; // places left as they were, in the order met
    // What a reference update left as it was on purpose, and why (not a failure).
    QStringList notes;
    // Places that keep their text because they cannot hold its translation (a sheet
    // name that cannot be made valid, a validation title past its length): reported,
    // and no reason not to save the rest.
    std::vector<PlaceFailure> kept;

    // Every change, for a change log; empty when nobody keeps one (sources then skip
    // building the place and the texts).
    std::function<void(
        const Place& place, const QString& before, std::string_view after, Origin origin)>
        onChange;
    // Called now and then with the places dealt with so far.
    std::function<void(qint64 placesDone)> onProgress;

    // A source calls this once for each place it deals with (it lets a stop through
    // now and then).
    void Step()
    {
        if (++m_steps % kStepEvery == 0) {
            Poll();
            if (onProgress)
                onProgress(m_steps);
        }
    }
    qint64 Steps() const { return m_steps; }

    static constexpr qint64 kStepEvery = 4096;

private:
    qint64 m_steps = 0;
};

class TextSource {
public:
    virtual ~TextSource() = default;

    // What the source's places are, for counts: "text cells", "sheet names"...
    virtual QString KindName() const = 0;

    // Adds every text in scope to `texts`. Called once, before anything is written.
    virtual void Collect(TextList& texts) = 0;

    // Writes back: a place whose text was Translated gets its translation, a Kept one
    // is left alone, a Failed (or still Pending) one is left as it was and reported
    // in `report.failures` with its reason. A place that cannot take its translation
    // is reported the same way; nothing is thrown for one place.
    virtual void Apply(const TextList& texts, const Resolutions& resolutions, ApplyReport& report)
        = 0;
};

} // namespace tavrello::job
