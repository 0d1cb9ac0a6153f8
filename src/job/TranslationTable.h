#pragma once
// The one table of translations a run builds: source text -> translation, for the
// run's one direction, with where each translation came from. Every stage that
// writes text back (cells, and the references that must follow them: formula
// literals, pivot and chart caches, sheet names) reads it, so a text is translated
// the same way everywhere in a run.
#include <QString>
#include <QtGlobal>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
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
    // text is hashed once a workbook. Texts are told apart by their UTF-8 bytes.
    qsizetype Intern(const QString& source)
    {
        const QByteArray utf8 = source.toUtf8();
        return Intern(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    }
    qsizetype Intern(std::string_view utf8) { return Intern(utf8, Hash(utf8)); }
    // `hash` is Hash(utf8), when the caller has it already.
    qsizetype Intern(std::string_view utf8, std::size_t hash);
    static std::size_t Hash(std::string_view utf8) { return std::hash<std::string_view> {}(utf8); }

    // Room for `more` texts not met yet.
    void Reserve(qsizetype more);

    // The translation of `source`, or nullptr when the run has none (yet).
    const Entry* Find(const QString& source) const
    {
        const qsizetype id = IdOf(source);
        return id < 0 ? nullptr : Find(id);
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
    qsizetype IdOf(const QString& source) const; // -1 when never met
    void Grow(std::size_t size);

    quint8 m_direction;
    // The texts by id, and open addressing over them: id + 1, 0 when free.
    std::vector<std::string> m_keys;
    std::vector<std::size_t> m_hashes;
    std::vector<quint32> m_slots;
    std::deque<Entry> m_entries; // by id
    std::vector<bool> m_has; // by id: the entry holds a translation
    qsizetype m_size = 0;
};

} // namespace tavrello::job
