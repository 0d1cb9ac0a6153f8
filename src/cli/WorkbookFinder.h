#pragma once
// The workbooks named on the command line of tavrello-cli translate: files as given,
// and folders searched with their subfolders.
#include <QString>
#include <QStringList>
#include <vector>

namespace tavrello::cli {

struct FoundWorkbook {
    QString path; // to open: absolute, clean
    QString display; // as the user sees it: the PATH given, or the folder given + the way down
    QString
        relative; // the name under --out DIR: the file name, or the way down from the folder given
    QString
        problem; // set when the PATH cannot be used (missing, unreadable); the rest may be empty
};

// Every PATH in order: a file is taken as it is, whatever its name; a folder gives
// the .xlsx, .xlsm, .xltx and .xltm files and those of the formats LibreOffice
// converts (.xls, .xlt, .ods, .ots, .fods, .xlsb; any letter case) in it and its
// subfolders, each folder's files before its subfolders, names in order. Hidden
// files and folders (names beginning with "."), names beginning with "~" (the lock
// files of spreadsheet programs) and links to folders are left out. A file met twice
// is listed once.
// Folders in `leftOut` (the output folder of the run) are not searched: results must
// not be taken for inputs.
std::vector<FoundWorkbook> FindWorkbooks(const QStringList& paths, const QStringList& leftOut = {});

// True for the extensions a folder search takes.
bool IsWorkbookName(const QString& name);

} // namespace tavrello::cli
