#include "job/TextSource.h"

#include "job/SkipRules.h"
#include "platform/workbook/CellAddress.h"
#include "translation/BatchTranslator.h"

#include <algorithm>
#include <functional>

namespace tavrello::job {

qsizetype TextList::Add(const QString& text, bool markup)
{
    const QByteArray utf8 = text.toUtf8();
    return Add(std::string_view(utf8.constData(), std::size_t(utf8.size())), markup);
}

qsizetype TextList::AddUtf8(std::string_view text) { return Add(text, false); }

qsizetype TextList::AddCellText(std::string_view text)
{
    const qsizetype index = Add(text, false);
    m_inCell[std::size_t(index)] = true;
    return index;
}

qsizetype TextList::Add(std::string_view utf8, bool markup)
{
    if ((m_utf8.size() + 1) * 2 > m_slots.size())
        Grow();
    // Markup never meets a plain text of the same characters.
    const std::size_t hash = TranslationTable::Hash(utf8) ^ (markup ? 0x9e3779b9u : 0u);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = hash & mask;
    while (const quint32 slot = m_slots[at]) {
        const std::size_t index = slot - 1;
        if (m_hashes[index] == hash && m_markup[index] == markup && m_utf8[index] == utf8) {
            ++m_places[index];
            ++m_totalPlaces;
            return qsizetype(index);
        }
        at = (at + 1) & mask;
    }
    m_slots[at] = quint32(m_utf8.size() + 1);
    m_utf8.emplace_back(utf8);
    m_hashes.push_back(hash);
    m_places.push_back(1);
    m_markup.push_back(markup);
    m_inCell.push_back(false);
    ++m_totalPlaces;
    return qsizetype(m_utf8.size() - 1);
}

void TextList::Grow()
{
    std::vector<quint32> grown(std::max<std::size_t>(64, m_slots.size() * 2), 0);
    const std::size_t mask = grown.size() - 1;
    for (std::size_t index = 0; index < m_utf8.size(); ++index) {
        std::size_t at = m_hashes[index] & mask;
        while (grown[at])
            at = (at + 1) & mask;
        grown[at] = quint32(index + 1);
    }
    m_slots = std::move(grown);
}

void TextList::Identify(TranslationTable& table)
{
    m_ids.resize(m_utf8.size());
    table.Reserve(Size());
    std::string markup;
    for (std::size_t i = 0; i < m_utf8.size(); ++i) {
        if (m_markup[i]) {
            // Known to the table as MarkupKey gives it.
            markup.assign(1, '\x01');
            markup += m_utf8[i];
            m_ids[i] = table.Intern(markup);
        } else {
            m_ids[i] = table.Intern(m_utf8[i], m_hashes[i]);
        }
    }
}

qint64 TextList::Characters(qsizetype index) const
{
    const std::string& utf8 = m_utf8[std::size_t(index)];
    qint64 count = 0;
    char32_t c = 0;
    for (std::size_t at = 0; at < utf8.size(); ++count) {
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
