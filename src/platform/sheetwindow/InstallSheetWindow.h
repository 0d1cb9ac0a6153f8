#pragma once
// Gives spreadsheet instances their visible window (WorkbookWindow). The window
// program calls InstallSheetWindow() once at start-up, after the QApplication
// exists; until then (and in the batch program, which never calls it) Visible does
// nothing and the range prompt gives no range.
namespace tavrello {

void InstallSheetWindow();

} // namespace tavrello
