#pragma once
// ExcelConvert: what the conversion run needs around the workbook translator:
// opening a listed file in an instance of its own, the warning when a desktop
// spreadsheet program may have the files open, the range prompt, and the file name of
// a path.
#include "spreadsheet/SpreadsheetApp.h"

#include <QString>
#include <optional>

namespace tavrello {

// A new instance with the file at `path` open in it: the last of its Workbooks. A
// path ending in "xlt" (exactly, letter case significant) is opened with Editable, so
// that a template is opened itself. Failures (a file the component cannot open) go
// to the caller; the instance made for it is let go with the failure.
SpreadsheetApp OpenWorkbookInExcel(const QString& path);

// The "xlt" rule of OpenWorkbookInExcel: true when the last three characters are
// exactly "xlt".
bool OpensAsEditable(const QString& path);

// True when a desktop spreadsheet program (LibreOffice, Gnumeric, ONLYOFFICE, WPS
// Spreadsheets) runs for this user, told from the process list. False on any failure.
// Nothing is changed or reported.
bool IsExcelRunning();

// The process list is read from /proc; tests point it at a folder laid out the same
// way (PID/status with its "Uid:" line, PID/comm, PID/cmdline, PID/exe). An empty
// text restores /proc.
void SetProcessListRoot(const QString& root);

// When a spreadsheet program runs, asks (Yes, No) whether to go on anyway; true when
// the user chose not to go on. Asks nothing and answers false when none runs.
bool StopForRunningExcel();

// The instance's range prompt, "Highlight a block of cells with mouse" (a cell
// reference). The range marked, or nothing on Cancel and on any failure, which is
// not reported.
std::optional<RangeHandle> PickRange(const SpreadsheetApp& app);

// The characters after the last "/"; the whole path when it has none.
QString FileNameOfPath(const QString& path);

} // namespace tavrello
