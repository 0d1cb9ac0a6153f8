/*
 * Implements TextList as an open-addressing hash table over one UTF-8 byte buffer. Add hashes a
 * text, markup hashes being altered, and probes linearly from hash & mask. It either counts one
 * more place for an equal text or appends the text's bytes and an Item. Find probes the same way
 * without changing anything, and Grow doubles the slot array so the table stays at most half full.
 * Identify maps each index to an id in the run's TranslationTable.
 */
#include "job/TextSource.h"

#include "job/SkipRules.h"
#include "platform/workbook/CellAddress.h"
#include "translation/BatchTranslator.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace tavrello::job {

namespace {

// Markup never meets a plain text of the same characters: its hash differs.
constexpr std::uint32_t kMarkupHash = 0x9e3779b9u;

} // namespace

qsizetype TextList::Add(const QString& text, bool markup)
{
    const QByteArray utf8 = text.toUtf8();
    return Add(std::string_view(utf8.constData(), std::size_t(utf8.size())), markup);
}

qsizetype TextList::AddUtf8(std::string_view text) { return Add(text, false); }

qsizetype TextList::AddCellText(std::string_view text)
{
    return AddCellText(text, TranslationTable::Hash(text));
}

qsizetype TextList::AddCellText(std::string_view text, std::uint32_t hash)
{
    const qsizetype index = Add(text, false, hash);
    m_items[std::size_t(index)].inCell = true;
    return index;
}

qsizetype TextList::Add(std::string_view utf8, bool markup)
{
    return Add(utf8, markup, TranslationTable::Hash(utf8));
}

qsizetype TextList::Add(std::string_view utf8, bool markup, std::uint32_t hash)
{
    // The table grows before inserting, keeping items+1 at most half the slots, so a free slot
    // always ends the probe; the first Add turns the empty array into 64 slots, the 32nd item
    // still fits in 64, and the 33rd grows it to 128.
    if ((m_items.size() + 1) * 2 > m_slots.size())
        Grow();
    if (markup)
        hash ^= kMarkupHash;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = hash & mask;
    // A slot stores index+1, so 0 means free and stops the probe; the stored hash is compared
    // first, so most collisions skip the byte comparison.
    while (const std::uint32_t slot = m_slots[at].index) {
        const std::size_t index = slot - 1;
        if (m_slots[at].hash == hash && m_items[index].markup == markup
            && Utf8(qsizetype(index)) == utf8) {
            ++m_places[index];
            ++m_totalPlaces;
            return qsizetype(index);
        }
        at = (at + 1) & mask;
    }
    m_slots[at] = { std::uint32_t(m_items.size() + 1), hash };
    Item item;
    item.offset = m_bytes.size();
    item.markup = markup;
    item.inCell = false;
    item.length = std::uint32_t(utf8.size());
    item.hash = hash;
    m_items.push_back(item);
    m_bytes.append(utf8);
    m_places.push_back(1);
    ++m_totalPlaces;
    m_markupTexts += markup ? 1 : 0;
    return qsizetype(m_items.size() - 1);
}

qsizetype TextList::Find(std::string_view utf8, std::uint32_t hash, bool markup) const
{
    // With no slots yet, size()-1 would wrap to a mask of all ones.
    if (m_slots.empty())
        return -1;
    if (markup)
        hash ^= kMarkupHash;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask; const std::uint32_t slot = m_slots[at].index;
         at = (at + 1) & mask) {
        const std::size_t index = slot - 1;
        if (m_slots[at].hash == hash && m_items[index].markup == markup
            && Utf8(qsizetype(index)) == utf8)
            return qsizetype(index);
    }
    return -1;
}

void TextList::Grow()
{
    std::vector<Slot> grown(std::max<std::size_t>(64, m_slots.size() * 2));
    const std::size_t mask = grown.size() - 1;
    for (const Slot& slot : m_slots) {
        if (!slot.index)
            continue;
        // Slots carry their hashes, so they are placed again without rereading any bytes; item
        // indices stay unchanged.
        std::size_t at = slot.hash & mask;
        while (grown[at].index)
            at = (at + 1) & mask;
        grown[at] = slot;
    }
    m_slots = std::move(grown);
}

void TextList::Identify(TranslationTable& table)
{
    m_ids.resize(m_items.size());
    if (table.Texts() == 0 && m_markupTexts == 0) {
        // The run's first workbook: its texts are all new to the table, and differ.
        table.ReserveUnmet(Size(), m_bytes.size());
        for (std::size_t i = 0; i < m_items.size(); ++i)
            m_ids[i] = std::uint32_t(table.AddUnmet(Utf8(qsizetype(i)), m_items[i].hash));
        return;
    }
    // Each markup text gets one prefix byte, hence the extra m_markupTexts bytes reserved.
    table.Reserve(Size(), m_bytes.size() + std::size_t(m_markupTexts));
    std::string markup;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].markup) {
            // Known to the table as MarkupKey gives it.
            markup.assign(1, '\x01');
            markup += Utf8(qsizetype(i));
            // Markup is interned by its prefixed string alone, since its stored hash was altered
            // by kMarkupHash and does not match that string.
            m_ids[i] = std::uint32_t(table.Intern(markup));
        } else {
            m_ids[i] = std::uint32_t(table.Intern(Utf8(qsizetype(i)), m_items[i].hash));
        }
    }
}

qint64 TextList::Characters(qsizetype index) const
{
    const std::string_view utf8 = Utf8(index);
    // ASCII, the most of texts, is a character a byte: looked for eight bytes at a time.
    std::size_t at = 0;
    // Whole 8-byte words without a high bit are ASCII; the byte loop then finds the first
    // non-ASCII byte exactly: 'Hello, world!' passes one word, then five bytes.
    for (std::uint64_t word = 0; at + sizeof word <= utf8.size(); at += sizeof word) {
        std::memcpy(&word, utf8.data() + at, sizeof word);
        if (word & 0x8080808080808080u)
            break;
    }
    while (at < utf8.size() && static_cast<unsigned char>(utf8[at]) < 0x80)
        ++at;
    qint64 count = qint64(at);
    char32_t c = 0;
    for (; at < utf8.size(); ++count) {
        // Invalid UTF-8 falls back to converting the whole text and counting it by
        // BatchTranslator's rule.
        if (!NextCodePoint(utf8, at, c))
            return BatchTranslator::CharacterCount(Text(index));
    }
    return count;
}

QString Place::Display() const
{
    return QString::fromStdString(workbook::QuoteSheetName(sheet)) + QLatin1Char('!') + item;
}

} // namespace tavrello::job
