#pragma once
// Cell and range addresses as the spreadsheet application writes them: "B3",
// "$B$3", "A1:C5", "A1:C5,E2:E9", "Sheet2!B2:D4", "'My Sheet'!A1", "A:C", "2:4".
// One parser shared by the workbook component, its window and the batch program.
//
// Rows and columns count from 1. Nothing here keeps state; the parsers report a
// bad address by throwing tavrello::Failure with a description for the user.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrello::workbook {

inline constexpr int kMaxRow = 1048576; // row 1,048,576
inline constexpr int kMaxColumn = 16384; // column XFD

struct CellPosition {
    int row = 0;
    int column = 0;
    auto operator<=>(const CellPosition&) const = default;
};

// A rectangle of cells, corners included. A valid block has
// 1 <= firstRow <= lastRow <= kMaxRow and 1 <= firstColumn <= lastColumn <= kMaxColumn.
struct CellBlock {
    int firstRow = 1;
    int firstColumn = 1;
    int lastRow = 1;
    int lastColumn = 1;

    int rows() const { return lastRow - firstRow + 1; }
    int columns() const { return lastColumn - firstColumn + 1; }
    std::int64_t count() const { return std::int64_t(rows()) * columns(); }
    bool contains(int row, int column) const
    {
        return row >= firstRow && row <= lastRow && column >= firstColumn && column <= lastColumn;
    }
    bool operator==(const CellBlock&) const = default;
};

// 1 -> "A", 28 -> "AB", 16384 -> "XFD". Empty for a number outside 1..kMaxColumn.
std::string ColumnName(int column);

// "A" -> 1, "xfd" -> 16384 (letters in either case). 0 for anything else,
// including columns past XFD.
int ColumnNumber(std::string_view letters);

// (3, 2) -> "B3". Empty for a position outside the sheet.
std::string CellName(int row, int column);

// "B3", "$B$3", "b3" -> (3, 2). nullopt for anything that is not one cell
// reference inside A1:XFD1048576.
std::optional<CellPosition> ParseCellName(std::string_view text);

// "A1:C5", "B3" (a single cell), "A:C" (whole columns), "2:4" (whole rows), with
// or without "$". nullopt when it is not such a block or lies past XFD1048576.
std::optional<CellBlock> ParseBlock(std::string_view text);

// "A1" for a single cell, "A1:C5" otherwise.
std::string BlockName(const CellBlock& block);

// A range address: the sheet it names (empty when it names none: the active
// sheet is meant) and its blocks, in the order written.
struct RangeAddress {
    std::string sheet;
    std::vector<CellBlock> blocks;
};

// Parses "A1:C5,E2:E9", "Sheet2!B2:D4,F1" (F1 on Sheet2 too), "'My Sheet'!A1". Blanks
// around the parts are allowed. Every block must lie on the same sheet; a block
// written without a sheet after one written with it lies on that sheet.
// Throws tavrello::Failure naming what is wrong with the address.
RangeAddress ParseRangeAddress(std::string_view text);

// The sheet name as an address writes it: quoted ('My Sheet', with ' doubled)
// when it holds anything besides letters, digits, '_' and '.', or looks like a cell.
std::string QuoteSheetName(std::string_view sheet);

// "Sheet2!B2:D4,F1" (no sheet part when the address names none).
std::string FormatRangeAddress(const RangeAddress& address);

} // namespace tavrello::workbook
