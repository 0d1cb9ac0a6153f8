#pragma once
// The one table of translations a run builds: source text -> translation, for the
// run's one direction, with where each translation came from. Every stage that
// writes text back (cells, and the references that must follow them: formula
// literals, pivot and chart caches, sheet names) reads it, so a text is translated
// the same way everywhere in a run.
//
// Memory: the sources and the translations are kept in large blocks of bytes, not a
// string each; a text costs its bytes and about 40 bytes besides.
#include <QString>
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrello::job {

// Where a translation came from, as the change log names it.
enum class Origin : quint8 { Service, Memory, Glossary };

const char* OriginName(Origin origin); // "service", "memory", "glossary"

// Bytes kept in blocks that never move, so a view of them stays valid as long as the
// store lives; what goes in is never taken out.
class ByteStore {
public:
    // A copy of `bytes` in the store.
    std::string_view Keep(std::string_view bytes);
    // Takes `block` whole: views of its bytes stay valid from now on.
    void Adopt(std::vector<char> block);

private:
    static constexpr std::size_t kBlock = std::size_t(1) << 20;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::vector<std::vector<char>> m_adopted;
    char* m_free = nullptr; // in the last block
    std::size_t m_left = 0;
};

class TranslationTable {
public:
    struct Entry {
        std::string_view text; // the translation, UTF-8 as cells take it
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
    qsizetype Intern(std::string_view utf8, std::uint32_t hash);
    static std::uint32_t Hash(std::string_view utf8)
    {
        const std::size_t h = std::hash<std::string_view> {}(utf8);
        return std::uint32_t(h ^ (h >> 32));
    }

    // Room for `more` texts not met yet, of `bytes` bytes in all.
    void Reserve(qsizetype more, std::size_t bytes = 0);

    // Texts the table has not met, each different from the others: each gets the next id,
    // as Intern would give it, with no look-up. Their index is built when a text is next
    // looked up by its bytes (Intern, Find by text), which a run's last workbook never
    // needs. Room for them comes first (ReserveUnmet).
    void ReserveUnmet(qsizetype more, std::size_t bytes);
    qsizetype AddUnmet(std::string_view utf8, std::uint32_t hash)
    {
        m_keys.push_back({ m_keyBytes.size(), std::uint32_t(utf8.size()), hash });
        m_keyBytes.append(utf8);
        m_entries.emplace_back();
        m_has.push_back(false);
        return qsizetype(m_keys.size() - 1);
    }
    qsizetype Texts() const { return qsizetype(m_keys.size()); }

    // The translation of `source`, or nullptr when the run has none (yet). The entry
    // is valid until the next Intern or Insert; the text it views, for the table's life.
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

    // A later translation of the same source replaces the earlier one. The text is
    // copied into the table.
    void Insert(const QString& source, std::string_view translation, Origin origin)
    {
        Insert(Intern(source), translation, origin);
    }
    void Insert(qsizetype id, std::string_view translation, Origin origin)
    {
        Put(id, m_bytes.Keep(translation), origin);
    }
    // The same for a text in bytes the table keeps already (Adopt).
    void InsertKept(qsizetype id, std::string_view translation, Origin origin)
    {
        Put(id, translation, origin);
    }
    // Keeps `block` for the life of the table: translations viewing it go in with
    // InsertKept, with no copy.
    void Adopt(std::vector<char> block) { m_bytes.Adopt(std::move(block)); }

    qsizetype Size() const { return m_size; } // translations

private:
    struct Key {
        std::uint64_t offset;
        std::uint32_t length;
        std::uint32_t hash;
    };
    struct Slot {
        std::uint32_t id = 0; // the id + 1, 0 when free
        std::uint32_t hash = 0;
    };
    qsizetype IdOf(const QString& source) const; // -1 when never met
    std::string_view KeyOf(std::size_t id) const
    {
        return std::string_view(m_keyBytes).substr(m_keys[id].offset, m_keys[id].length);
    }
    void Grow(std::size_t size) const;
    // Puts the texts added unmet into the index.
    void IndexUnmet() const;
    void Put(qsizetype id, std::string_view translation, Origin origin)
    {
        m_entries[std::size_t(id)] = { translation, origin };
        if (!m_has[std::size_t(id)]) {
            m_has[std::size_t(id)] = true;
            ++m_size;
        }
    }

    quint8 m_direction;
    // The texts by id, their bytes one after another, and open addressing over them
    // (the first m_indexed texts: built late, on a look-up, for those added unmet).
    std::string m_keyBytes;
    std::vector<Key> m_keys;
    mutable std::vector<Slot> m_slots;
    mutable std::size_t m_indexed = 0;
    std::vector<Entry> m_entries; // by id
    std::vector<bool> m_has; // by id: the entry holds a translation
    ByteStore m_bytes; // the translations
    qsizetype m_size = 0;
};

} // namespace tavrello::job
