#include "job/TextSource.h"

#include "platform/workbook/CellAddress.h"

namespace tavrello::job {

qsizetype TextList::Add(const QString& text)
{
    auto it = m_index.constFind(text);
    if (it == m_index.constEnd()) {
        it = m_index.insert(text, m_texts.size());
        m_texts << text;
        m_places.push_back(0);
    }
    ++m_places[std::size_t(*it)];
    ++m_totalPlaces;
    return *it;
}

QString Place::Display() const
{
    return QString::fromStdString(workbook::QuoteSheetName(sheet)) + QLatin1Char('!') + item;
}

} // namespace tavrello::job
