#pragma once
// Cell and range addresses as the spreadsheet application writes them: "B3",
// "$B$3", "A1:C5", "A1:C5,E2:E9", "Sheet2!B2:D4", "'My Sheet'!A1", "A:C", "2:4".
// One parser shared by the workbook component, its window and the batch program.
//
// Rows and columns count from 1. Nothing here keeps state; the parsers report a
// bad address by throwing tavrello::Failure with a description for the user.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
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

namespace detail {
// The storage of the long lists below. A block of 128 KB or more is mapped on its own, so
// that it goes back to the system as soon as it is let go of: the heap would keep it, in
// the middle of what was allocated during the walk, through the save that follows.
void* AllocateList(std::size_t bytes);
void FreeList(void* block, std::size_t bytes);

template <class T> struct ListAllocator {
    using value_type = T;
    ListAllocator() = default;
    template <class U> ListAllocator(const ListAllocator<U>&) { }
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateList(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n) { FreeList(block, n * sizeof(T)); }
    template <class U> bool operator==(const ListAllocator<U>&) const { return true; }
};
} // namespace detail

// Cell positions in the order they were added, held compactly for long lists (the
// stored cells of a sheet, in row order): each span of cells side by side in one row
// once, as its row, its first column and how many cells it holds, so that a list of
// rows of cells next to one another takes eight bytes a row.
// Walked with a forward iterator that gives each CellPosition by value.
class CellPositions {
    struct Span {
        std::uint32_t row = 0;
        std::uint16_t column = 0; // of its first cell
        std::uint16_t count = 0; // a row holds at most 16,384 cells
    };

public:
    class const_iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag; // gives its positions by value
        using value_type = CellPosition;
        using difference_type = std::ptrdiff_t;
        using reference = CellPosition;

        const_iterator() = default;
        CellPosition operator*() const
        {
            return { int(m_span->row), int(m_span->column) + int(m_offset) };
        }
        const_iterator& operator++()
        {
            if (++m_offset == m_span->count) {
                ++m_span;
                m_offset = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const
        {
            return m_span == other.m_span && m_offset == other.m_offset;
        }

    private:
        friend class CellPositions;
        explicit const_iterator(const Span* span)
            : m_span(span)
        {
        }
        const Span* m_span = nullptr;
        std::uint32_t m_offset = 0; // the cell within the span
    };
    using iterator = const_iterator;
    using value_type = CellPosition;
    using size_type = std::size_t;

    const_iterator begin() const { return const_iterator(m_spans.data()); }
    const_iterator end() const { return const_iterator(m_spans.data() + m_spans.size()); }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    // Room for `spans` spans of cells side by side in one row, so that adding them
    // allocates once.
    void reserve(std::size_t spans) { m_spans.reserve(spans); }
    // Whether `at` would extend the span `before` ends (the position last added).
    static bool Extends(CellPosition before, CellPosition at)
    {
        return at.row == before.row && at.column == before.column + 1;
    }
    // Adds a position inside A1:XFD1048576 after the others.
    void push_back(CellPosition at)
    {
        ++m_size;
        if (!m_spans.empty()) {
            Span& last = m_spans.back();
            if (last.row == std::uint32_t(at.row) && int(last.column) + last.count == at.column) {
                ++last.count;
                return;
            }
        }
        m_spans.push_back({ std::uint32_t(at.row), std::uint16_t(at.column), 1 });
    }
    // The positions of `parts` one after the other, in their order.
    static CellPositions Joined(const std::vector<CellPositions>& parts)
    {
        std::size_t spans = 0;
        for (const CellPositions& part : parts)
            spans += part.m_spans.size();
        CellPositions all;
        all.reserve(spans);
        for (const CellPositions& part : parts)
            for (CellPosition at : part)
                all.push_back(at);
        return all;
    }

private:
    std::vector<Span, detail::ListAllocator<Span>> m_spans;
    std::size_t m_size = 0;
};

static_assert(std::forward_iterator<CellPositions::const_iterator>);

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
