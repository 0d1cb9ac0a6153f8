#include "job/TextSource.h"

#include "platform/workbook/CellAddress.h"

namespace tavrello::job {

qsizetype TextList::Add(const QString& text, bool markup)
{
    // One look-up: a text met for the first time gets its slot (0) and then its index + 1.
    qsizetype& slot = m_index[markup ? MarkupKey(text) : text];
    if (slot == 0) {
        m_texts << text;
        m_places.push_back(0);
        m_markup.push_back(markup);
        slot = m_texts.size();
    }
    const qsizetype index = slot - 1;
    ++m_places[std::size_t(index)];
    ++m_totalPlaces;
    return index;
}

QString Place::Display() const
{
    return QString::fromStdString(workbook::QuoteSheetName(sheet)) + QLatin1Char('!') + item;
}

} // namespace tavrello::job
