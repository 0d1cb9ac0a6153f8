#include "job/CellSource.h"

#include "job/Poll.h"
#include "platform/Failure.h"
#include "platform/workbook/Workbook.h"

#include <algorithm>
#include <array>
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
    std::vector<std::uint32_t> sharedTexts;
    // A text not met yet waits a few cells before it goes into the list: its place in
    // the list's index is asked for when it is met and used when it leaves, so that it
    // rarely waits for memory. The texts leave in the order met.
    struct Waiting {
        std::string text;
        std::uint32_t hash = 0;
        std::ptrdiff_t shared = -1;
        std::size_t cell = 0; // in m_cells, when cells are kept
    };
    constexpr std::size_t kWaiting = 8;
    std::array<Waiting, kWaiting> waiting;
    std::size_t first = 0, count = 0;
    const auto settle = [&] {
        Waiting& w = waiting[first];
        const qsizetype index = texts.AddCellText(w.text, w.hash);
        if (w.shared >= 0)
            sharedTexts[std::size_t(w.shared)] = std::uint32_t(index + 1);
        if (!m_scope.countOnly)
            m_cells[w.cell].text = std::uint32_t(index);
        first = (first + 1) % kWaiting;
        --count;
    };
    const auto take = [&](const workbook::CellPosition& at, std::string_view text, bool rich,
                          std::ptrdiff_t shared) {
        if (++met % std::size_t(ApplyReport::kStepEvery) == 0)
            Poll();
        if ((m_scope.richApart && rich) || text.empty())
            return;
        std::uint32_t index = 0; // set when the text leaves the queue, for one not met yet
        if (shared >= 0) {
            if (std::size_t(shared) >= sharedTexts.size())
                sharedTexts.resize(std::max(std::size_t(shared) + 1, sharedTexts.size() * 2), 0);
            index = sharedTexts[std::size_t(shared)];
        }
        if (index) {
            texts.AddPlace(qsizetype(--index));
        } else {
            // A string met again while it waits is found in the list when it leaves.
            if (count == kWaiting)
                settle();
            Waiting& w = waiting[(first + count) % kWaiting];
            w.text.assign(text);
            w.hash = TranslationTable::Hash(text);
            w.shared = shared;
            w.cell = m_cells.size();
            ++count;
            texts.Prefetch(w.hash);
        }
        if (!m_scope.countOnly)
            m_cells.push_back({ std::uint32_t(at.row), std::uint32_t(at.column), index });
    };
    // Room for every stored cell of a sheet read whole, so that the cells kept are not
    // copied as they grow (only the room they take is ever touched).
    const auto makeRoom = [&](const workbook::Worksheet& sheet) {
        if (m_scope.countOnly)
            return;
        const std::size_t needed = m_cells.size() + sheet.StoredCellCount();
        if (needed > m_cells.capacity())
            m_cells.reserve(std::max(needed, m_cells.capacity() * 2));
    };
    // Closes the run of the sheet read last.
    const auto endSheet = [&] {
        if (!m_scope.countOnly
            && (m_sheets.empty() ? !m_cells.empty() : m_sheets.back().end != m_cells.size()))
            m_sheets.push_back({ sheetIndex, m_cells.size() });
    };

    // Takes every text cell of the sheet `s`.
    const auto takeSheet = [&](int s) {
        sheetIndex = s;
        workbook::Worksheet& sheet = m_book.GetWorksheet(s);
        makeRoom(sheet);
        sheet.ForEachTextConstant(take);
        endSheet();
    };

    switch (m_scope.kind) {
    case CellScope::Kind::Workbook:
        for (const int s : m_book.WorksheetIndices()) {
            if (m_scope.skipHidden
                && m_book.Sheets()[std::size_t(s)].state != workbook::SheetState::Visible)
                continue;
            takeSheet(s);
        }
        break;
    case CellScope::Kind::ActiveSheet:
        takeSheet(m_book.ActiveSheetIndex());
        break;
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
        endSheet();
        break;
    }
    }
    while (count > 0)
        settle();
}

void CellSource::Apply(const TextList& texts, const Resolutions& resolutions, ApplyReport& report)
{
    std::size_t from = 0;
    for (const SheetRun& run : m_sheets) {
        workbook::Worksheet& sheet = m_book.GetWorksheet(run.sheet);
        for (std::size_t c = from; c < run.end; ++c) {
            const Cell& cell = m_cells[c];
            report.Step();
            const Resolution& r = resolutions[cell.text];
            const int row = int(cell.row), column = int(cell.column);
            if (r.state == Resolution::State::Kept)
                continue;
            if (r.state != Resolution::State::Translated) {
                report.failures.push_back(
                    { Place { sheet.Name(), CellItem(row, column) }.Display(), r.Reason() });
                continue;
            }
            try {
                sheet.SetValue(row, column, r.translation);
                ++report.translated;
                if (report.onChange)
                    report.onChange(Place { sheet.Name(), CellItem(row, column) },
                        texts.Text(cell.text), r.translation, r.origin);
            } catch (const Failure& failure) {
                report.failures.push_back({ Place { sheet.Name(), CellItem(row, column) }.Display(),
                    QString::fromUtf8(failure.description()) });
            }
        }
        from = run.end;
    }
}

} // namespace tavrello::job
