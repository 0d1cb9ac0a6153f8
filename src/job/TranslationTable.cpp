#include "job/TranslationTable.h"

#include <algorithm>
#include <cstring>

namespace tavrello::job {

const char* OriginName(Origin origin)
{
    switch (origin) {
    case Origin::Service:
        return "service";
    case Origin::Memory:
        return "memory";
    case Origin::Glossary:
        return "glossary";
    }
    return "service";
}

std::string_view ByteStore::Keep(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    if (bytes.size() > m_left) {
        // A text larger than a block gets a block of its own; the rest of the last
        // block is left unused.
        const std::size_t size = std::max(kBlock, bytes.size());
        m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size));
        m_free = m_blocks.back().get();
        m_left = size;
    }
    char* at = m_free;
    std::memcpy(at, bytes.data(), bytes.size());
    m_free += bytes.size();
    m_left -= bytes.size();
    return std::string_view(at, bytes.size());
}

void ByteStore::Adopt(std::vector<char> block)
{
    if (!block.empty())
        m_adopted.push_back(std::move(block)); // its buffer stays where it is
}

qsizetype TranslationTable::Intern(std::string_view utf8, std::uint32_t hash)
{
    IndexUnmet();
    if ((m_keys.size() + 1) * 2 > m_slots.size())
        Grow(std::max<std::size_t>(64, m_slots.size() * 2));
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = hash & mask;
    while (const std::uint32_t id = m_slots[at].id) {
        if (m_slots[at].hash == hash && KeyOf(id - 1) == utf8)
            return qsizetype(id - 1);
        at = (at + 1) & mask;
    }
    m_slots[at] = { std::uint32_t(m_keys.size() + 1), hash };
    m_keys.push_back({ m_keyBytes.size(), std::uint32_t(utf8.size()), hash });
    m_keyBytes.append(utf8);
    m_entries.emplace_back();
    m_has.push_back(false);
    m_indexed = m_keys.size();
    return qsizetype(m_keys.size() - 1);
}

qsizetype TranslationTable::IdOf(const QString& source) const
{
    IndexUnmet();
    if (m_slots.empty())
        return -1;
    const QByteArray bytes = source.toUtf8();
    const std::string_view utf8(bytes.constData(), std::size_t(bytes.size()));
    const std::uint32_t hash = Hash(utf8);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask; const std::uint32_t id = m_slots[at].id;
         at = (at + 1) & mask) {
        if (m_slots[at].hash == hash && KeyOf(id - 1) == utf8)
            return qsizetype(id - 1);
    }
    return -1;
}

void TranslationTable::Reserve(qsizetype more, std::size_t bytes)
{
    IndexUnmet();
    if (m_keyBytes.size() + bytes > m_keyBytes.capacity())
        m_keyBytes.reserve(std::max(m_keyBytes.size() + bytes, m_keyBytes.capacity() * 3 / 2));
    const std::size_t texts = m_keys.size() + std::size_t(std::max<qsizetype>(0, more));
    std::size_t wanted = 64;
    while (wanted < (texts + 1) * 2)
        wanted *= 2;
    if (wanted > m_slots.size())
        Grow(wanted);
    m_keys.reserve(texts);
    m_entries.reserve(texts);
    m_has.reserve(texts);
}

void TranslationTable::ReserveUnmet(qsizetype more, std::size_t bytes)
{
    if (m_keyBytes.size() + bytes > m_keyBytes.capacity())
        m_keyBytes.reserve(std::max(m_keyBytes.size() + bytes, m_keyBytes.capacity() * 3 / 2));
    const std::size_t texts = m_keys.size() + std::size_t(std::max<qsizetype>(0, more));
    m_keys.reserve(texts);
    m_entries.reserve(texts);
    m_has.reserve(texts);
}

void TranslationTable::IndexUnmet() const
{
    if (m_indexed == m_keys.size())
        return;
    std::size_t wanted = std::max<std::size_t>(64, m_slots.size());
    while (wanted < (m_keys.size() + 1) * 2)
        wanted *= 2;
    if (wanted > m_slots.size())
        Grow(wanted);
    const std::size_t mask = m_slots.size() - 1;
    for (; m_indexed < m_keys.size(); ++m_indexed) {
        const std::uint32_t hash = m_keys[m_indexed].hash;
        std::size_t at = hash & mask;
        while (m_slots[at].id)
            at = (at + 1) & mask;
        m_slots[at] = { std::uint32_t(m_indexed + 1), hash };
    }
}

void TranslationTable::Grow(std::size_t size) const
{
    std::vector<Slot> grown(size);
    const std::size_t mask = grown.size() - 1;
    for (const Slot& slot : m_slots) {
        if (!slot.id)
            continue;
        std::size_t at = slot.hash & mask;
        while (grown[at].id)
            at = (at + 1) & mask;
        grown[at] = slot;
    }
    m_slots = std::move(grown);
}

} // namespace tavrello::job
