#include "platform/workbook/CellAddress.h"

#include "platform/Failure.h"

#include <new>

#include <sys/mman.h>

namespace tavrello::workbook {

namespace detail {

constexpr std::size_t kMappedList = std::size_t(128) << 10;

void* AllocateList(std::size_t bytes)
{
    if (bytes < kMappedList)
        return ::operator new(bytes);
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        throw std::bad_alloc();
    return block;
}

void FreeList(void* block, std::size_t bytes)
{
    if (bytes < kMappedList)
        ::operator delete(block);
    else
        munmap(block, bytes);
}

} // namespace detail

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Reads "$A" / "A" letters; returns the column or 0.
int TakeColumn(std::string_view& s)
{
    std::string_view rest = s;
    if (!rest.empty() && rest.front() == '$')
        rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && IsAsciiLetter(rest[n]))
        ++n;
    if (n == 0 || n > 3)
        return 0;
    int column = ColumnNumber(rest.substr(0, n));
    if (column == 0)
        return 0;
    s = rest.substr(n);
    return column;
}

// Reads "$1" / "1" digits; returns the row or 0.
int TakeRow(std::string_view& s)
{
    std::string_view rest = s;
    if (!rest.empty() && rest.front() == '$')
        rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && IsAsciiDigit(rest[n]))
        ++n;
    if (n == 0 || n > 7 || rest.front() == '0')
        return 0;
    int row = 0;
    for (std::size_t i = 0; i < n; ++i)
        row = row * 10 + (rest[i] - '0');
    if (row > kMaxRow)
        return 0;
    s = rest.substr(n);
    return row;
}

bool LooksLikeCell(std::string_view s)
{
    // A name such as "A1" or "R1C1"-like text must be quoted so it is not read as a cell.
    if (ParseCellName(s))
        return true;
    std::size_t i = 0;
    while (i < s.size() && IsAsciiLetter(s[i]))
        ++i;
    if (i == 0 || i > 3 || i == s.size())
        return false;
    for (std::size_t j = i; j < s.size(); ++j)
        if (!IsAsciiDigit(s[j]))
            return false;
    return true; // up to three letters then digits, e.g. a cell past the last column
}

} // namespace

std::string ColumnName(int column)
{
    if (column < 1 || column > kMaxColumn)
        return {};
    std::string name;
    while (column > 0) {
        int rem = (column - 1) % 26;
        name.insert(name.begin(), char('A' + rem));
        column = (column - 1) / 26;
    }
    return name;
}

int ColumnNumber(std::string_view letters)
{
    if (letters.empty() || letters.size() > 3)
        return 0;
    int column = 0;
    for (char c : letters) {
        if (!IsAsciiLetter(c))
            return 0;
        // ASCII letters: the same in every locale.
        column = column * 26 + ((c & ~0x20) - 'A' + 1);
    }
    return column <= kMaxColumn ? column : 0;
}

std::string CellName(int row, int column)
{
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
        return {};
    return ColumnName(column) + std::to_string(row);
}

std::optional<CellPosition> ParseCellName(std::string_view text)
{
    std::string_view s = text;
    int column = TakeColumn(s);
    if (column == 0)
        return std::nullopt;
    int row = TakeRow(s);
    if (row == 0 || !s.empty())
        return std::nullopt;
    return CellPosition { row, column };
}

std::optional<CellBlock> ParseBlock(std::string_view text)
{
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        auto cell = ParseCellName(text);
        if (!cell)
            return std::nullopt;
        return CellBlock { cell->row, cell->column, cell->row, cell->column };
    }
    std::string_view a = text.substr(0, colon), b = text.substr(colon + 1);
    if (auto first = ParseCellName(a)) {
        auto last = ParseCellName(b);
        if (!last)
            return std::nullopt;
        CellBlock block { std::min(first->row, last->row), std::min(first->column, last->column),
            std::max(first->row, last->row), std::max(first->column, last->column) };
        return block;
    }
    // Whole columns "A:C" or whole rows "2:4".
    std::string_view ca = a, cb = b;
    int c1 = TakeColumn(ca), c2 = TakeColumn(cb);
    if (c1 && c2 && ca.empty() && cb.empty())
        return CellBlock { 1, std::min(c1, c2), kMaxRow, std::max(c1, c2) };
    std::string_view ra = a, rb = b;
    int r1 = TakeRow(ra), r2 = TakeRow(rb);
    if (r1 && r2 && ra.empty() && rb.empty())
        return CellBlock { std::min(r1, r2), 1, std::max(r1, r2), kMaxColumn };
    return std::nullopt;
}

std::string BlockName(const CellBlock& block)
{
    std::string first = CellName(block.firstRow, block.firstColumn);
    if (block.firstRow == block.lastRow && block.firstColumn == block.lastColumn)
        return first;
    return first + ":" + CellName(block.lastRow, block.lastColumn);
}

RangeAddress ParseRangeAddress(std::string_view text)
{
    RangeAddress address;
    bool sheetSeen = false;
    std::string_view rest = Trim(text);
    if (rest.empty())
        throw Failure("No range was given. Type a range such as A1:C5 or Sheet2!B2:D4, or mark "
                      "one with the mouse.");
    const std::string shown(text);
    while (true) {
        rest = Trim(rest);
        std::string sheet;
        bool hasSheet = false;
        if (!rest.empty() && rest.front() == '\'') {
            std::size_t i = 1;
            bool closed = false;
            while (i < rest.size()) {
                if (rest[i] == '\'') {
                    if (i + 1 < rest.size() && rest[i + 1] == '\'') {
                        sheet += '\'';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                sheet += rest[i++];
            }
            if (!closed || i >= rest.size() || rest[i] != '!')
                throw Failure("The range \"" + shown
                    + "\" is not valid: a quoted sheet name must "
                      "end with ' followed by !, as in 'My Sheet'!A1.");
            rest.remove_prefix(i + 1);
            hasSheet = true;
        } else {
            std::size_t bang = rest.find('!');
            std::size_t comma = rest.find(',');
            if (bang != std::string_view::npos
                && (comma == std::string_view::npos || bang < comma)) {
                sheet = std::string(Trim(rest.substr(0, bang)));
                rest.remove_prefix(bang + 1);
                hasSheet = true;
            }
        }
        if (hasSheet && sheet.empty())
            throw Failure(
                "The range \"" + shown + "\" is not valid: the sheet name before ! is empty.");
        std::size_t comma = rest.find(',');
        std::string_view part = Trim(rest.substr(0, comma));
        auto block = ParseBlock(part);
        if (!block)
            throw Failure("The range \"" + shown + "\" is not valid: \"" + std::string(part)
                + "\" is not a cell or block of cells such as A1 or A1:C5 within "
                  "A1:XFD1048576.");
        if (hasSheet) {
            if (sheetSeen && sheet != address.sheet)
                throw Failure("The range \"" + shown
                    + "\" is not valid: all of its blocks must "
                      "be on one sheet.");
            if (!sheetSeen && !address.blocks.empty())
                throw Failure("The range \"" + shown
                    + "\" is not valid: all of its blocks must "
                      "be on one sheet.");
            address.sheet = sheet;
            sheetSeen = true;
        }
        address.blocks.push_back(*block);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return address;
}

std::string QuoteSheetName(std::string_view sheet)
{
    bool plain = !sheet.empty() && !IsAsciiDigit(sheet.front()) && !LooksLikeCell(sheet);
    for (char c : sheet)
        if (!(IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == '.'))
            plain = false;
    if (plain)
        return std::string(sheet);
    std::string quoted = "'";
    for (char c : sheet) {
        if (c == '\'')
            quoted += '\'';
        quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string FormatRangeAddress(const RangeAddress& address)
{
    std::string text;
    for (const CellBlock& block : address.blocks) {
        if (!text.empty())
            text += ',';
        if (!address.sheet.empty())
            text += QuoteSheetName(address.sheet) + "!";
        text += BlockName(block);
    }
    return text;
}

} // namespace tavrello::workbook
