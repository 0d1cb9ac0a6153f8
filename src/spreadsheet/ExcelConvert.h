#pragma once
// ExcelConvert: what the conversion run needs around the workbook translator:
// opening a listed file in an instance of its own, the warning when a desktop
// spreadsheet program may have the files open, the range prompt, and the file name of
// a path.
#include "spreadsheet/SpreadsheetApp.h"

#include <QString>
#include <QStringList>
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

// True when one of `paths` is open in a desktop spreadsheet program of this user: its
// lock file exists (LibreOffice's ".~lock.NAME#" beside it, naming this user and this
// machine, or the "~$NAME" owner file of other programs) and such a program
// (LibreOffice, Gnumeric, ONLYOFFICE, WPS Spreadsheets) runs for this user, told from
// the process list. A program merely running, a lock file left by one that ended,
// and Tavrello's own LibreOffice converter do not count. False on any failure.
// Nothing is changed or reported.
bool IsExcelRunning(const QStringList& paths);

// The process list is read from /proc; tests point it at a folder laid out the same
// way (PID/status with its "Uid:" line, PID/comm, PID/cmdline, PID/exe). An empty
// text restores /proc.
void SetProcessListRoot(const QString& root);

// When one of `paths` is open in a spreadsheet program (IsExcelRunning), asks (Yes,
// No) whether to go on anyway; true when the user chose not to go on. Asks nothing
// and answers false otherwise.
bool StopForRunningExcel(const QStringList& paths);

// The instance's range prompt, "Highlight a block of cells with mouse" (a cell
// reference). The range marked, or nothing on Cancel and on any failure, which is
// not reported.
std::optional<RangeHandle> PickRange(const SpreadsheetApp& app);

// The characters after the last "/"; the whole path when it has none.
QString FileNameOfPath(const QString& path);

} // namespace tavrello
