#include "job/CellSource.h"

#include "job/Poll.h"
#include "platform/Failure.h"
#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <set>

namespace tavrello::job {

namespace {

QString CellItem(int row, int column)
{
    return QString::fromStdString(workbook::CellName(row, column));
}

} // namespace

CellSource::CellSource(workbook::Workbook& book, const CellScope& scope)
    : m_book(book)
    , m_scope(scope)
{
}

void CellSource::Collect(TextList& texts)
{
    std::size_t met = 0; // text cells, for a stop now and then
    int sheetIndex = 0;
    // By shared-string index: the text's index in `texts` + 1, 0 when not met yet. Cells
    // sharing a string hold one text, which is hashed once.
    std::vector<qsizetype> sharedTexts;
    const auto take = [&](const workbook::CellPosition& at, std::string_view text, bool rich,
                          std::ptrdiff_t shared) {
        if (++met % std::size_t(ApplyReport::kStepEvery) == 0)
            Poll();
        if ((m_scope.richApart && rich) || text.empty())
            return;
        qsizetype index;
        if (shared >= 0) {
            if (std::size_t(shared) >= sharedTexts.size())
                sharedTexts.resize(std::max(std::size_t(shared) + 1, sharedTexts.size() * 2), 0);
            qsizetype& known = sharedTexts[std::size_t(shared)];
            if (known) {
                index = known - 1;
                texts.AddPlace(index);
            } else {
                index = texts.AddCellText(text);
                known = index + 1;
            }
        } else {
            index = texts.AddCellText(text);
        }
        if (!m_scope.countOnly)
            m_cells.push_back({ sheetIndex, at.row, at.column, index });
    };

    switch (m_scope.kind) {
    case CellScope::Kind::Workbook:
        for (const int s : m_book.WorksheetIndices()) {
            if (m_scope.skipHidden
                && m_book.Sheets()[std::size_t(s)].state != workbook::SheetState::Visible)
                continue;
            sheetIndex = s;
            m_book.GetWorksheet(s).ForEachTextConstant(take);
        }
        break;
    case CellScope::Kind::ActiveSheet: {
        sheetIndex = m_book.ActiveSheetIndex();
        m_book.GetWorksheet(sheetIndex).ForEachTextConstant(take);
        break;
    }
    case CellScope::Kind::Range: {
        const std::string& name = m_scope.range.sheet;
        const int s = name.empty() ? m_book.ActiveSheetIndex() : m_book.FindSheet(name);
        if (s < 0)
            throw Failure("There is no sheet named \"" + name + "\" in this workbook, so the range "
                + m_scope.rangeText.toStdString() + " cannot be translated.");
        workbook::Worksheet& sheet = m_book.GetWorksheet(s);
        sheetIndex = s;
        // A cell inside two blocks of the range is translated once.
        std::set<workbook::CellPosition> taken;
        const bool overlapping = m_scope.range.blocks.size() > 1;
        for (const workbook::CellBlock& block : m_scope.range.blocks) {
            sheet.ForEachTextConstant(
                [&](const workbook::CellPosition& at, std::string_view text, bool rich,
                    std::ptrdiff_t shared) {
                    if (!overlapping || taken.insert(at).second)
                        take(at, text, rich, shared);
                },
                &block);
        }
        break;
    }
    }
}

void CellSource::Apply(const TextList& texts, const Resolutions& resolutions, ApplyReport& report)
{
    std::vector<workbook::Worksheet*> sheets(m_book.Sheets().size(), nullptr);
    for (const Cell& cell : m_cells) {
        report.Step();
        workbook::Worksheet*& sheet = sheets[std::size_t(cell.sheet)];
        if (!sheet)
            sheet = &m_book.GetWorksheet(cell.sheet);
        const Resolution& r = resolutions[std::size_t(cell.text)];
        if (r.state == Resolution::State::Kept)
            continue;
        if (r.state != Resolution::State::Translated) {
            report.failures.push_back(
                { Place { sheet->Name(), CellItem(cell.row, cell.column) }.Display(), r.reason });
            continue;
        }
        try {
            sheet->SetValue(cell.row, cell.column, r.translation->text);
            ++report.translated;
            if (report.onChange)
                report.onChange(Place { sheet->Name(), CellItem(cell.row, cell.column) },
                    texts.Text(cell.text), r.translation->text, r.translation->origin);
        } catch (const Failure& failure) {
            report.failures.push_back(
                { Place { sheet->Name(), CellItem(cell.row, cell.column) }.Display(),
                    QString::fromUtf8(failure.description()) });
        }
    }
}

} // namespace tavrello::job
