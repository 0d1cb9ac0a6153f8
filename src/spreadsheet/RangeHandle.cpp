// RangeHandle and WorksheetHandle of SpreadsheetApp.h.
#include "platform/Failure.h"
#include "spreadsheet/SpreadsheetApp.h"
#include "spreadsheet/SpreadsheetState.h"

namespace tavrello {

using workbook::CellBlock;
using workbook::CellPosition;

namespace {

[[noreturn]] void Fail(const QString& description) { throw Failure(description.toStdString()); }

spreadsheet_detail::BookState& Book(
    const std::shared_ptr<spreadsheet_detail::BookState>& book, const char* what)
{
    if (!book)
        Fail(QString::fromUtf8(what));
    return *book;
}

workbook::Worksheet& SheetOf(
    const std::shared_ptr<spreadsheet_detail::BookState>& book, int sheetIndex, const char* what)
{
    return Book(book, what).get().GetWorksheet(sheetIndex);
}

constexpr const char* kNoRange = "No range of cells is at hand.";
constexpr const char* kNoWorksheet = "No worksheet is at hand.";

bool OnSheet(int row, int column)
{
    return row >= 1 && row <= workbook::kMaxRow && column >= 1 && column <= workbook::kMaxColumn;
}

void CheckOnSheet(int row, int column)
{
    if (!OnSheet(row, column))
        Fail(QStringLiteral("Row %1, column %2 lies outside the sheet: a sheet has rows 1 to "
                            "1,048,576 and columns A to XFD.")
                 .arg(row)
                 .arg(column));
}

void CheckBlock(const CellBlock& block)
{
    if (!(OnSheet(block.firstRow, block.firstColumn) && OnSheet(block.lastRow, block.lastColumn)
            && block.firstRow <= block.lastRow && block.firstColumn <= block.lastColumn))
        Fail(QStringLiteral("The block of rows %1 to %2 and columns %3 to %4 is not a block on "
                            "the sheet (A1:XFD1048576).")
                 .arg(block.firstRow)
                 .arg(block.lastRow)
                 .arg(block.firstColumn)
                 .arg(block.lastColumn));
}

} // namespace

// ---- RangeHandle

RangeHandle::RangeHandle(std::shared_ptr<spreadsheet_detail::BookState> book, int sheetIndex,
    const std::vector<CellBlock>& blocks)
    : m_book(std::move(book))
    , m_sheet(sheetIndex)
    , m_first(blocks.front())
    , m_rest(blocks.begin() + 1, blocks.end())
{
}

RangeHandle::RangeHandle(
    std::shared_ptr<spreadsheet_detail::BookState> book, int sheetIndex, const CellBlock& block)
    : m_book(std::move(book))
    , m_sheet(sheetIndex)
    , m_first(block)
{
}

const CellBlock& RangeHandle::first() const
{
    Book(m_book, kNoRange);
    return m_first;
}

RangeHandle::Lines RangeHandle::Rows() const { return Lines(*this, true); }
RangeHandle::Lines RangeHandle::Columns() const { return Lines(*this, false); }
RangeHandle::AreaList RangeHandle::Areas() const { return AreaList(*this); }

int RangeHandle::Lines::Count() const
{
    const CellBlock& block = m_range.first();
    return m_rows ? block.rows() : block.columns();
}

RangeHandle RangeHandle::Lines::Item(int i) const
{
    CellBlock line = m_range.first();
    if (m_rows) {
        line.firstRow = line.lastRow = m_range.m_first.firstRow + i - 1;
        CheckOnSheet(line.firstRow, line.firstColumn);
    } else {
        line.firstColumn = line.lastColumn = m_range.m_first.firstColumn + i - 1;
        CheckOnSheet(line.firstRow, line.firstColumn);
    }
    return RangeHandle(m_range.m_book, m_range.m_sheet, line);
}

int RangeHandle::AreaList::Count() const
{
    Book(m_range.m_book, kNoRange);
    return m_range.blockCount();
}

RangeHandle RangeHandle::AreaList::Item(int i) const
{
    const int count = Count();
    if (i < 1 || i > count)
        Fail(count == 1
                ? QStringLiteral("There is no block %1 in this range: it has one block.").arg(i)
                : QStringLiteral("There is no block %1 in this range: it has %2 blocks.")
                      .arg(i)
                      .arg(count));
    return RangeHandle(m_range.m_book, m_range.m_sheet, m_range.block(i - 1));
}

std::int64_t RangeHandle::Count() const
{
    Book(m_book, kNoRange);
    std::int64_t count = 0;
    for (int i = 0; i < blockCount(); ++i)
        count += block(i).count();
    return count;
}

int RangeHandle::Row() const { return first().firstRow; }
int RangeHandle::Column() const { return first().firstColumn; }

RangeHandle RangeHandle::Cells(int row, int column) const
{
    const CellBlock& from = first();
    // Computed in 64 bits: a far relative index must fail, not wrap around.
    const std::int64_t r = std::int64_t(from.firstRow) + row - 1;
    const std::int64_t c = std::int64_t(from.firstColumn) + column - 1;
    if (r < 1 || r > workbook::kMaxRow || c < 1 || c > workbook::kMaxColumn)
        Fail(QStringLiteral("The cell %1 rows and %2 columns from %3 lies outside the sheet: a "
                            "sheet has rows 1 to 1,048,576 and columns A to XFD.")
                 .arg(row - 1)
                 .arg(column - 1)
                 .arg(QString::fromStdString(workbook::CellName(from.firstRow, from.firstColumn))));
    return RangeHandle(m_book, m_sheet, CellBlock { int(r), int(c), int(r), int(c) });
}

QString RangeHandle::Text() const
{
    const CellBlock& cell = first();
    return QString::fromStdString(
        SheetOf(m_book, m_sheet, kNoRange).Text(cell.firstRow, cell.firstColumn));
}

QString RangeHandle::Value() const
{
    const CellBlock& cell = first();
    return QString::fromStdString(
        SheetOf(m_book, m_sheet, kNoRange).Value(cell.firstRow, cell.firstColumn));
}

void RangeHandle::SetValue(const QString& text) const
{
    const CellBlock& cell = first();
    const std::int64_t count = Count();
    if (count != 1)
        Fail(QStringLiteral("Only one cell can be written at a time; the range %1 holds %2 cells.")
                 .arg(Address())
                 .arg(count));
    SheetOf(m_book, m_sheet, kNoRange)
        .SetValue(cell.firstRow, cell.firstColumn, text.toStdString());
    if (m_book->app && m_book->app->window)
        m_book->app->window->CellWritten(
            WorkbookHandle(m_book), m_sheet, cell.firstRow, cell.firstColumn);
}

bool RangeHandle::IsTextConstant() const
{
    const CellBlock& cell = first();
    return SheetOf(m_book, m_sheet, kNoRange).IsTextConstant(cell.firstRow, cell.firstColumn);
}

workbook::CellPositions RangeHandle::StoredCells() const
{
    const workbook::Worksheet& sheet = SheetOf(m_book, m_sheet, kNoRange);
    if (blockCount() == 1)
        return sheet.StoredCells(m_first);
    std::vector<workbook::CellPositions> blocks;
    for (int i = 0; i < blockCount(); ++i)
        blocks.push_back(sheet.StoredCells(block(i)));
    return workbook::CellPositions::Joined(blocks);
}

std::vector<CellBlock> RangeHandle::Blocks() const
{
    Book(m_book, kNoRange);
    std::vector<CellBlock> blocks;
    blocks.reserve(std::size_t(blockCount()));
    for (int i = 0; i < blockCount(); ++i)
        blocks.push_back(block(i));
    return blocks;
}

QString RangeHandle::Address(bool withSheet) const
{
    workbook::RangeAddress address;
    address.blocks = Blocks();
    if (withSheet)
        address.sheet = Book(m_book, kNoRange).get().Sheets().at(std::size_t(m_sheet)).name;
    return QString::fromStdString(workbook::FormatRangeAddress(address));
}

WorksheetHandle RangeHandle::Worksheet() const
{
    Book(m_book, kNoRange);
    return WorksheetHandle(m_book, m_sheet);
}

WorkbookHandle RangeHandle::Workbook() const
{
    Book(m_book, kNoRange);
    return WorkbookHandle(m_book);
}

// ---- WorksheetHandle

QString WorksheetHandle::Name() const
{
    return QString::fromStdString(
        Book(m_book, kNoWorksheet).get().Sheets().at(std::size_t(m_sheet)).name);
}

RangeHandle WorksheetHandle::UsedRange() const
{
    return RangeHandle(m_book, m_sheet, SheetOf(m_book, m_sheet, kNoWorksheet).UsedRange());
}

RangeHandle WorksheetHandle::Cells(int row, int column) const
{
    Book(m_book, kNoWorksheet);
    CheckOnSheet(row, column);
    return RangeHandle(m_book, m_sheet, CellBlock { row, column, row, column });
}

RangeHandle WorksheetHandle::Range(const QString& address) const
{
    auto& book = Book(m_book, kNoWorksheet).get();
    const workbook::RangeAddress parsed = workbook::ParseRangeAddress(address.toStdString());
    int sheet = m_sheet;
    if (!parsed.sheet.empty()) {
        sheet = book.FindSheet(parsed.sheet);
        if (sheet < 0)
            Fail(QStringLiteral("The workbook \"%1\" has no sheet named \"%2\".")
                     .arg(QString::fromStdString(book.Name()),
                         QString::fromStdString(parsed.sheet)));
        const auto& info = book.Sheets().at(std::size_t(sheet));
        if (info.kind != workbook::SheetKind::Worksheet)
            Fail(QStringLiteral("\"%1\" is a %2, not a worksheet: it has no cells to mark.")
                     .arg(QString::fromStdString(info.name),
                         spreadsheet_detail::SheetKindName(info.kind)));
    }
    if (parsed.blocks.empty())
        Fail(QStringLiteral("The address \"%1\" names no cells.").arg(address));
    return RangeHandle(m_book, sheet, parsed.blocks);
}

RangeHandle WorksheetHandle::Range(const std::vector<CellBlock>& blocks) const
{
    Book(m_book, kNoWorksheet);
    if (blocks.empty())
        Fail(QStringLiteral("A range needs at least one block of cells."));
    for (const auto& block : blocks)
        CheckBlock(block);
    return RangeHandle(m_book, m_sheet, blocks);
}

workbook::CellPositions WorksheetHandle::StoredCells() const
{
    return SheetOf(m_book, m_sheet, kNoWorksheet).StoredCells();
}

WorkbookHandle WorksheetHandle::Workbook() const
{
    Book(m_book, kNoWorksheet);
    return WorkbookHandle(m_book);
}

} // namespace tavrello
