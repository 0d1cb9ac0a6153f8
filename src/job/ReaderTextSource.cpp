/*
 * Collects the texts of one kind from the workbook into the shared text list, noting for each the
 * component entry and the place it came from, and later writes the resolved translations back.
 * Collect must run before Apply: Apply reads m_all and m_items filled there, and reads resolutions
 * by the text indices that TextList::Add returned.
 */
#include "job/ReaderTextSource.h"

#include "job/RunMarkup.h"
#include "platform/Failure.h"
#include "platform/workbook/Workbook.h"

namespace tavrello::job {

ReaderTextSource::ReaderTextSource(
    workbook::Workbook& book, workbook::TextKind kind, const CellScope& scope)
    : m_book(book)
    , m_kind(kind)
    , m_scope(scope)
{
}

QString ReaderTextSource::KindName() const
{
    return QString::fromUtf8(workbook::TextKindName(m_kind));
}

bool ReaderTextSource::InScope(const workbook::ReaderText& text) const
{
    const auto& sheets = m_book.Sheets();
    // A text whose sheet index names no sheet is never in scope.
    if (text.sheetIndex < 0 || text.sheetIndex >= int(sheets.size()))
        return false;
    switch (m_scope.kind) {
    case CellScope::Kind::Workbook:
        return !m_scope.skipHidden
            || sheets[std::size_t(text.sheetIndex)].state == workbook::SheetState::Visible;
    case CellScope::Kind::ActiveSheet:
        return text.sheetIndex == m_book.ActiveSheetIndex();
    case CellScope::Kind::Range: {
        // A range scope admits only rich cells; every other kind is out of it.
        if (m_kind != workbook::TextKind::RichCell)
            return false;
        const std::string& name = m_scope.range.sheet;
        // An empty sheet name in the range means the active sheet.
        const int s = name.empty() ? m_book.ActiveSheetIndex() : m_book.FindSheet(name);
        if (s != text.sheetIndex)
            return false;
        for (const workbook::CellBlock& block : m_scope.range.blocks)
            if (block.contains(text.row, text.column))
                return true;
        return false;
    }
    }
    return false;
}

void ReaderTextSource::Collect(TextList& texts)
{
    // The full list is kept because Apply needs each original's run count and text.
    m_all = m_book.ReaderTexts(m_kind);
    for (std::size_t i = 0; i < m_all.size(); ++i) {
        const workbook::ReaderText& t = m_all[i];
        if (!InScope(t))
            continue;
        const std::string sheet = m_book.Sheets()[std::size_t(t.sheetIndex)].name;
        Place place { sheet, QString::fromStdString(t.where) };
        // Formatted texts go out as markup; plain ones are skipped when empty.
        if (t.Formatted()) {
            m_items.push_back({ i, texts.Add(RunsToMarkup(t.runs), true), place });
        } else {
            const QString text = QString::fromStdString(t.Text());
            if (text.isEmpty())
                continue;
            m_items.push_back({ i, texts.Add(text), place });
        }
    }
}

void ReaderTextSource::Apply(
    const TextList& texts, const Resolutions& resolutions, ApplyReport& report)
{
    for (const Item& item : m_items) {
        // Stepped once per item before any skip, so progress also counts kept and failed texts.
        report.Step();
        const Resolution& r = resolutions[std::size_t(item.text)];
        const QString where = item.place.item;
        if (r.state == Resolution::State::Kept)
            continue;
        if (r.state != Resolution::State::Translated) {
            report.failures.push_back({ where, r.Reason() });
            continue;
        }
        const workbook::ReaderText& original = m_all[item.index];
        std::vector<workbook::TextRun> runs;
        // The answer's markup is split back into runs, given the original's run count.
        if (texts.IsMarkup(item.text))
            runs = RunsFromMarkup(
                QString::fromUtf8(r.translation.data(), qsizetype(r.translation.size())),
                int(original.runs.size()));
        else
            runs = { { std::string(r.translation), 0 } };
        // A place that rejects its text is reported as kept, and the counters move only on
        // success.
        try {
            m_book.SetReaderText(m_kind, item.index, runs);
            ++report.translated;
            ++report.otherTexts;
            if (report.onChange) {
                std::string after;
                // The runs are joined to give onChange the whole new text.
                for (const auto& run : runs)
                    after += run.text;
                report.onChange(
                    item.place, QString::fromStdString(original.Text()), after, r.origin);
            }
        } catch (const Failure& failure) {
            report.kept.push_back({ where, QString::fromUtf8(failure.description()) });
        }
    }
}

} // namespace tavrello::job
