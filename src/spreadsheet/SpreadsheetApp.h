#pragma once
// The spreadsheet application as the rest of the program sees it: an instance
// (SpreadsheetApp), its open workbooks (WorkbookHandle), their worksheets
// (WorksheetHandle) and ranges of cells made of one or more blocks (RangeHandle).
// It stands over the built-in workbook component (platform/workbook), so creating
// an instance cannot fail.
//
// Handles are references, cheap to copy: a shared pointer to the open workbook
// plus a sheet position and a block list. The instance owns its workbooks; Quit
// (or letting go of the last copy of the instance) closes them without saving.
// A handle that outlives its workbook, or one that was never set (default
// constructed), stays safe to hold: using it throws a Failure saying so.
//
// Rows and columns count from 1. Texts are QString here and UTF-8 inside the
// component. Every operation that can fail throws tavrello::Failure with a
// description for the user (the component's own for opening and saving).
//
// Threads: none; everything runs on the window's thread.
// moc cannot read <compare>, which the cell address types need; it needs
// nothing from them.
#ifndef Q_MOC_RUN
#include "platform/workbook/CellAddress.h"
#endif

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavrello {

namespace workbook {
class Workbook;
}

namespace spreadsheet_detail {
struct AppState;
struct BookState;
} // namespace spreadsheet_detail

class WorkbookHandle;
class WorksheetHandle;

// One or more blocks of cells on one worksheet. Cell operations (Text, Value,
// SetValue, IsTextConstant) act on the first cell of the first block; Rows,
// Columns, Row, Column and Cells count from the first block; Count counts the
// cells of every block.
class RangeHandle {
public:
    class Lines;
    class AreaList;

    // No range: every operation throws.
    RangeHandle() = default;

    bool IsNull() const { return !m_book; }

    // The rows or the columns of the first block.
    Lines Rows() const;
    Lines Columns() const;
    // The separate blocks of the range, in the order they were marked or written.
    AreaList Areas() const;

    // The number of cells of every block together.
    std::int64_t Count() const;
    // The sheet row and column of the first cell.
    int Row() const;
    int Column() const;

    // One cell counted from the first cell of the first block: Cells(1, 1) is that
    // cell. Throws when the cell would lie outside A1:XFD1048576.
    RangeHandle Cells(int row, int column) const;

    // The displayed text of the first cell; "" when it is empty.
    QString Text() const;
    // The stored value of the first cell as text (a number in its shortest form, a
    // formula's cached result); "" when it is empty.
    QString Value() const;
    // Makes the cell a text cell holding `text`, keeping its style (a formula in it
    // is removed). Only a single cell can be written: a range of more cells throws,
    // as does a text the component refuses (longer than 32,767 characters).
    void SetValue(const QString& text) const;
    // Whether the first cell holds a text constant (a shared, inline or rich
    // string that no formula computes): the only cells that are translated.
    bool IsTextConstant() const;

    // The positions (sheet rows and columns) of the stored cells inside the range:
    // block by block in the order of Areas, within a block rows from the top and
    // columns from the left. Empty positions are never listed, so a block of whole
    // columns costs only what it holds. A snapshot: writing cells does not change it.
    workbook::CellPositions StoredCells() const;

    // "A1:C5,E2:E9"; with the sheet: "Sheet2!A1:C5,E2:E9".
    QString Address(bool withSheet = false) const;
    // The blocks in the order of Areas.
    std::vector<workbook::CellBlock> Blocks() const;

    WorksheetHandle Worksheet() const;
    WorkbookHandle Workbook() const;

private:
    friend class WorksheetHandle;
    friend class WorkbookHandle;
    RangeHandle(std::shared_ptr<spreadsheet_detail::BookState> book, int sheetIndex,
        const std::vector<workbook::CellBlock>& blocks);
    RangeHandle(std::shared_ptr<spreadsheet_detail::BookState> book, int sheetIndex,
        const workbook::CellBlock& block);

    int blockCount() const { return IsNull() ? 0 : 1 + int(m_rest.size()); }
    const workbook::CellBlock& block(int i) const { return i == 0 ? m_first : m_rest[i - 1]; }
    const workbook::CellBlock& first() const;

    std::shared_ptr<spreadsheet_detail::BookState> m_book;
    int m_sheet = -1;
    // Most ranges are one block: it is kept inline, the others (rarely any) after it.
    workbook::CellBlock m_first;
    std::vector<workbook::CellBlock> m_rest;
};

class RangeHandle::Lines {
public:
    int Count() const;
    // The i-th row (or column) of the block, counted from 1, as a range of the
    // block's width (or height). i may pass Count as long as the result stays on
    // the sheet.
    RangeHandle Item(int i) const;
    RangeHandle operator()(int i) const { return Item(i); }

private:
    friend class RangeHandle;
    Lines(RangeHandle range, bool rows)
        : m_range(std::move(range))
        , m_rows(rows)
    {
    }
    RangeHandle m_range;
    bool m_rows;
};

class RangeHandle::AreaList {
public:
    int Count() const;
    // The i-th block, counted from 1, as a range of its own. Throws for an i
    // outside 1..Count.
    RangeHandle Item(int i) const;
    RangeHandle operator()(int i) const { return Item(i); }

private:
    friend class RangeHandle;
    explicit AreaList(RangeHandle range)
        : m_range(std::move(range))
    {
    }
    RangeHandle m_range;
};

// One worksheet of an open workbook (never a chart sheet).
class WorksheetHandle {
public:
    // No worksheet: every operation throws.
    WorksheetHandle() = default;

    bool IsNull() const { return !m_book; }

    QString Name() const;
    // The position of the sheet among all sheets of the workbook (tab order, from 0).
    int SheetIndex() const { return m_sheet; }

    // The block of every stored cell, formatted empty ones included; A1 alone for
    // a sheet that stores none. Reading the sheet's part happens on first use, so
    // a damaged sheet fails here or at the first cell read.
    RangeHandle UsedRange() const;

    // One cell. Throws for a position outside A1:XFD1048576.
    RangeHandle Cells(int row, int column) const;

    // A range from an address: "A1:C5,E2:E9" lies on this sheet; "Sheet2!B2:D4"
    // on the sheet it names, of the same workbook. Throws a Failure that says what
    // is wrong with the address, or that the sheet named is missing or is no
    // worksheet.
    RangeHandle Range(const QString& address) const;
    // A range of these blocks on this sheet, its Areas in this order. Throws for
    // an empty list or a block that is not inside A1:XFD1048576.
    RangeHandle Range(const std::vector<workbook::CellBlock>& blocks) const;

    // The positions of the stored cells in row order (rows from the top, columns
    // from the left), empty positions never listed. A snapshot: writing cells
    // does not change it.
    workbook::CellPositions StoredCells() const;

    WorkbookHandle Workbook() const;

    bool operator==(const WorksheetHandle& other) const
    {
        return m_book == other.m_book && m_sheet == other.m_sheet;
    }

private:
    friend class WorkbookHandle;
    friend class RangeHandle;
    WorksheetHandle(std::shared_ptr<spreadsheet_detail::BookState> book, int sheetIndex)
        : m_book(std::move(book))
        , m_sheet(sheetIndex)
    {
    }

    std::shared_ptr<spreadsheet_detail::BookState> m_book;
    int m_sheet = -1;
};

// One open workbook of an instance.
class WorkbookHandle {
public:
    // No workbook: every operation throws.
    WorkbookHandle() = default;

    bool IsNull() const { return !m_book; }
    // False once the workbook was closed by Quit.
    bool IsOpen() const;

    // The file name alone ("Book1.xlsx") and the full path.
    QString Name() const;
    QString FullName() const;

    // Every worksheet in tab order; chart, dialog and macro sheets are left out.
    std::vector<WorksheetHandle> Worksheets() const;

    // The sheet whose tab is active, as a worksheet. Throws when that sheet is a
    // chart sheet (or another kind that has no cells).
    WorksheetHandle ActiveSheet() const;

    // Writes the workbook over its own file (atomically; the package's kind kept).
    void Save() const;

    // Writes the workbook under `path`, which becomes its FullName. When a file is
    // there already the user is asked, through the dialogs interface, the
    // question "A file named 'NAME' already exists in this location. Do you want
    // to replace it?" with Yes and No; No throws a Failure and writes nothing.
    void SaveAs(const QString& path) const;

    // The workbook component itself, for the workbook's own window and for tests.
    // Throws when the workbook is closed. The reference is valid until Quit.
    workbook::Workbook& Component() const;

    // A handle to the same workbook.
    bool operator==(const WorkbookHandle& other) const { return m_book == other.m_book; }

private:
    friend class SpreadsheetApp;
    friend class RangeHandle;
    friend class WorksheetHandle;
    friend struct spreadsheet_detail::AppState;
    explicit WorkbookHandle(std::shared_ptr<spreadsheet_detail::BookState> book)
        : m_book(std::move(book))
    {
    }

    std::shared_ptr<spreadsheet_detail::BookState> m_book;
};

// One instance of the spreadsheet application. Copies refer to the same
// instance; when the last copy goes, the instance quits.
class SpreadsheetApp {
public:
    // The workbooks open in the instance, in the order they were opened.
    class WorkbookList {
    public:
        // Opens the workbook file `fileName` in the instance and returns it; it
        // becomes the last of the list and the one the visible window shows.
        // `editable` asks for a template to be opened itself rather than as a new
        // workbook made from it; the component always opens the file itself, so
        // it is accepted for the caller's sake and changes nothing. Throws the
        // component's Failure when the file cannot be opened.
        WorkbookHandle Open(const QString& fileName, bool editable = false) const;
        int Count() const;
        // The n-th workbook, counted from 1; Item(Count()) is the one opened last.
        WorkbookHandle Item(int n) const;
        WorkbookHandle operator()(int n) const { return Item(n); }

    private:
        friend class SpreadsheetApp;
        explicit WorkbookList(std::shared_ptr<spreadsheet_detail::AppState> app)
            : m_app(std::move(app))
        {
        }
        std::shared_ptr<spreadsheet_detail::AppState> m_app;
    };

    // A new instance, not visible, with no workbook open.
    SpreadsheetApp();
    // No instance (what a caller holds before opening, or after letting go):
    // every operation throws.
    explicit SpreadsheetApp(std::nullptr_t) { }
    ~SpreadsheetApp();
    SpreadsheetApp(const SpreadsheetApp&);
    SpreadsheetApp& operator=(const SpreadsheetApp&);

    bool IsNull() const { return !m_app; }

    WorkbookList Workbooks() const;

    // Shows (or hides) the instance's window: the workbook opened last, a tab a
    // sheet. Does nothing where no window is installed (the batch program; see
    // SheetWindow.h).
    void SetVisible(bool visible) const;
    bool Visible() const;

    // The range prompt (Type 8, a cell reference): shows `prompt` in the
    // instance's window, made visible for it, and waits until the user marks one or
    // more blocks (or types their address) and presses OK, returning the range
    // whose Areas are the blocks in the order marked; nullopt on Cancel. Other
    // windows of the program keep painting while it waits but take no input.
    // Without an installed window, or with no workbook open, gives nullopt at
    // once. Only Type 8 is offered: another type throws.
    std::optional<RangeHandle> InputBox(const QString& prompt, int type = 8) const;

    // Closes the window and every workbook, without saving. Handles to the
    // workbooks throw from then on. The instance may open workbooks again.
    void Quit() const;

private:
    std::shared_ptr<spreadsheet_detail::AppState> m_app;
};

} // namespace tavrello
