#include "job/TranslationTable.h"

#include <algorithm>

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

qsizetype TranslationTable::Intern(std::string_view utf8, std::size_t hash)
{
    if ((m_keys.size() + 1) * 2 > m_slots.size())
        Grow(std::max<std::size_t>(64, m_slots.size() * 2));
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = hash & mask;
    while (const quint32 slot = m_slots[at]) {
        const std::size_t id = slot - 1;
        if (m_hashes[id] == hash && m_keys[id] == utf8)
            return qsizetype(id);
        at = (at + 1) & mask;
    }
    m_slots[at] = quint32(m_keys.size() + 1);
    m_keys.emplace_back(utf8);
    m_hashes.push_back(hash);
    m_entries.emplace_back();
    m_has.push_back(false);
    return qsizetype(m_keys.size() - 1);
}

qsizetype TranslationTable::IdOf(const QString& source) const
{
    if (m_slots.empty())
        return -1;
    const QByteArray bytes = source.toUtf8();
    const std::string_view utf8(bytes.constData(), std::size_t(bytes.size()));
    const std::size_t hash = Hash(utf8);
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask; const quint32 slot = m_slots[at]; at = (at + 1) & mask) {
        const std::size_t id = slot - 1;
        if (m_hashes[id] == hash && m_keys[id] == utf8)
            return qsizetype(id);
    }
    return -1;
}

void TranslationTable::Reserve(qsizetype more)
{
    std::size_t wanted = 64;
    while (wanted < (m_keys.size() + std::size_t(std::max<qsizetype>(0, more)) + 1) * 2)
        wanted *= 2;
    if (wanted > m_slots.size())
        Grow(wanted);
    m_keys.reserve(m_keys.size() + std::size_t(std::max<qsizetype>(0, more)));
    m_hashes.reserve(m_keys.capacity());
}

void TranslationTable::Grow(std::size_t size)
{
    std::vector<quint32> grown(size, 0);
    const std::size_t mask = grown.size() - 1;
    for (std::size_t id = 0; id < m_keys.size(); ++id) {
        std::size_t at = m_hashes[id] & mask;
        while (grown[at])
            at = (at + 1) & mask;
        grown[at] = quint32(id + 1);
    }
    m_slots = std::move(grown);
}

} // namespace tavrello::job
