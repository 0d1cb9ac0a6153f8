#pragma once
// The visible window of a spreadsheet instance, as the facade sees it. The window
// itself is a widget (platform/sheetwindow) and lives in the GUI library; this
// core library only knows this interface and a factory that the window program
// installs at start-up (tavrello::InstallSheetWindow()). Without a factory, as in
// the batch program, an instance has no window: Visible does nothing and the range
// prompt gives no range.
//
// Ownership: each SpreadsheetApp instance makes its window on first need and owns
// it; Quit destroys it before the workbooks close, so a window never reads a
// closed workbook.
#include "spreadsheet/SpreadsheetApp.h"

#include <QString>
#include <memory>
#include <optional>

namespace tavrello {

class SheetWindow {
public:
    virtual ~SheetWindow() = default;

    // Shows this workbook (a tab a sheet), or none for a null handle.
    virtual void ShowWorkbook(const WorkbookHandle& book) = 0;

    // A cell of a workbook of the instance was written (the window repaints it
    // when it shows that workbook).
    virtual void CellWritten(const WorkbookHandle& book, int sheetIndex, int row, int column) = 0;

    virtual void SetVisible(bool visible) = 0;
    virtual bool IsVisible() const = 0;

    // The range prompt: shows `prompt`, lets the user mark blocks or type an
    // address and waits (a local event loop) for OK, which gives the range, or
    // Cancel (or closing the window), which gives nullopt. Shows the window when
    // it is hidden.
    virtual std::optional<RangeHandle> AskForRange(const QString& prompt) = 0;
};

using SheetWindowFactory = std::unique_ptr<SheetWindow> (*)();

// Installs the factory (nullptr removes it). It is asked when an instance first
// needs its window: on SetVisible(true) or the range prompt.
void SetSheetWindowFactory(SheetWindowFactory factory);
SheetWindowFactory InstalledSheetWindowFactory();

} // namespace tavrello
