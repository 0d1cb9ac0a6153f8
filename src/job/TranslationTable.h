#pragma once
// The one table of translations a run builds: source text -> translation, for the
// run's one direction, with where each translation came from. Every stage that
// writes text back (cells, and the references that must follow them: formula
// literals, pivot and chart caches, sheet names) reads it, so a text is translated
// the same way everywhere in a run.
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <deque>
#include <string>
#include <vector>

namespace tavrello::job {

// Where a translation came from, as the change log names it.
enum class Origin : quint8 { Service, Memory, Glossary };

const char* OriginName(Origin origin); // "service", "memory", "glossary"

class TranslationTable {
public:
    struct Entry {
        std::string text; // the translation, UTF-8 as cells take it
        Origin origin = Origin::Service;
    };

    // 0 English to Thai, 1 Thai to English (as the window's direction list).
    explicit TranslationTable(quint8 direction)
        : m_direction(direction)
    {
    }

    quint8 Direction() const { return m_direction; }

    // Every text the run meets has one id here, given the first time (Intern), whether
    // or not it gets a translation; the stages after collecting work on ids, so a
    // text is hashed once a workbook.
    qsizetype Intern(const QString& source)
    {
        qsizetype& slot = m_ids[source]; // one look-up; the id + 1, 0 when new
        if (slot == 0) {
            m_entries.emplace_back();
            m_has.push_back(false);
            slot = qsizetype(m_entries.size());
        }
        return slot - 1;
    }

    // Room for `more` texts not met yet.
    void Reserve(qsizetype more) { m_ids.reserve(m_ids.size() + more); }

    // The translation of `source`, or nullptr when the run has none (yet).
    const Entry* Find(const QString& source) const
    {
        const auto it = m_ids.constFind(source);
        return it == m_ids.constEnd() ? nullptr : Find(*it - 1);
    }
    const Entry* Find(qsizetype id) const
    {
        return m_has[std::size_t(id)] ? &m_entries[std::size_t(id)] : nullptr;
    }
    bool Contains(const QString& source) const { return Find(source) != nullptr; }
    bool Contains(qsizetype id) const { return m_has[std::size_t(id)]; }

    // A later translation of the same source replaces the earlier one. Entries stay
    // where they are: what Find gave stays valid.
    void Insert(const QString& source, std::string translation, Origin origin)
    {
        Insert(Intern(source), std::move(translation), origin);
    }
    void Insert(qsizetype id, std::string translation, Origin origin)
    {
        Entry& entry = m_entries[std::size_t(id)];
        entry.text = std::move(translation);
        entry.origin = origin;
        if (!m_has[std::size_t(id)]) {
            m_has[std::size_t(id)] = true;
            ++m_size;
        }
    }

    qsizetype Size() const { return m_size; } // translations

private:
    quint8 m_direction;
    QHash<QString, qsizetype> m_ids; // text -> its id + 1
    std::deque<Entry> m_entries; // by id
    std::vector<bool> m_has; // by id: the entry holds a translation
    qsizetype m_size = 0;
};

} // namespace tavrello::job
