#pragma once
// The one table of translations a run builds: source text -> translation, for the
// run's one direction, with where each translation came from. Every stage that
// writes text back (cells, and the references that must follow them: formula
// literals, pivot and chart caches, sheet names) reads it, so a text is translated
// the same way everywhere in a run.
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <string>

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

    // The translation of `source`, or nullptr when the run has none (yet).
    const Entry* Find(const QString& source) const
    {
        const auto it = m_entries.constFind(source);
        return it == m_entries.constEnd() ? nullptr : &*it;
    }
    bool Contains(const QString& source) const { return m_entries.contains(source); }

    // A later translation of the same source replaces the earlier one.
    void Insert(const QString& source, std::string translation, Origin origin)
    {
        m_entries.insert(source, Entry { std::move(translation), origin });
    }

    qsizetype Size() const { return m_entries.size(); }

private:
    quint8 m_direction;
    QHash<QString, Entry> m_entries;
};

} // namespace tavrello::job
