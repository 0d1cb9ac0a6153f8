#pragma once
// Workbooks in formats the workbook component does not read (.xls, .xlt, .ods, .ots,
// .fods, .xlsb) go through LibreOffice, run headless: converted to .xlsx, worked on
// as usual, and converted back to their own format.
//
// Every conversion works on copies in a private temporary folder of this process,
// under numbered names (so no file name of the user's ever reaches LibreOffice's
// command line, and nothing of LibreOffice's, lock files included, lands beside the
// user's files), with a private temporary profile, run through posix_spawn with an
// argument vector (no shell) and a time limit. The folder goes when the program ends.
//
// LibreOffice is found as "soffice" on the PATH. Waiting for it lets the window's
// events run (a local event loop woken by the process's end, no polling).
// Failures throw tavrello::Failure with a description for the user.
#include "platform/workbook/Workbook.h"

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace tavrello::convert {

struct OtherFormat {
    const char* extension; // lower case, without the dot
    // LibreOffice's import filter. Named, not detected: LibreOffice would read a
    // damaged workbook as plain text rather than fail.
    const char* importFilter;
    // LibreOffice's export filter for --convert-to; null for a format it cannot write.
    const char* exportFilter;
};

// The format of `path` by its extension (any letter case); null for every other name
// (the Office Open XML workbooks among them).
const OtherFormat* FindOtherFormat(const QString& path);
inline bool IsOtherFormat(const QString& path) { return FindOtherFormat(path) != nullptr; }

// The extensions of the other formats, lower case, without the dot.
QStringList OtherFormatExtensions();

// The full path of "soffice" found on the PATH; empty when there is none.
QString SofficeProgram();

// What to tell a user without LibreOffice who asked for `path`: "To translate .xls
// workbooks, install LibreOffice Calc (the package libreoffice-calc)".
QString MissingLibreOfficeMessage(const QString& path);

struct Converted {
    QString xlsx; // the converted copy, in the private folder; empty when it failed
    QString problem; // why it failed
};

// Converts each of `sources` to .xlsx, in one LibreOffice run a format. The result has one
// entry per source, in order. Without LibreOffice every entry carries the message of
// MissingLibreOfficeMessage. A source LibreOffice cannot open (a password, damage)
// gets a problem naming the file; the others are converted still.
std::vector<Converted> ConvertToXlsx(const QStringList& sources);

// Converts the .xlsx at `xlsx` to the format of `target`'s extension, which must be
// one LibreOffice writes, and returns the bytes of the result. Throws a Failure
// naming `target` when it cannot.
std::string ConvertFromXlsx(const QString& xlsx, const QString& target);

// Saves `book` as `target`, a name of one of the other formats, and returns the path
// it was saved under. `origin` is the file the workbook was converted from (empty for
// an .xlsx the component opened itself). A format LibreOffice writes is converted
// from the book's .xlsx (saved first to its private copy, never over a file of the
// user's) and put in place atomically; an unchanged workbook going to its own
// format is copied from `origin` instead, losing nothing. An .xlsb target is saved
// by the component as the .xlsx beside it (see XlsxBeside). An existing file other
// than `origin` is replaced only when `confirmOverwrite` agrees to the component's
// question. Throws a Failure naming the target.
QString SaveAsOtherFormat(workbook::Workbook& book, const QString& origin, const QString& target,
    const workbook::Workbook::ConfirmOverwrite& confirmOverwrite);

// The name an .xlsb workbook is saved under, since LibreOffice cannot write .xlsb:
// the same name with the extension .xlsx ("book.xlsb" -> "book.xlsx").
QString XlsxBeside(const QString& path);

// The notice given when an .xlsb workbook was saved as .xlsx.
QString SavedAsXlsxNotice(const QString& original, const QString& savedTo);

// A fresh path for an .xlsx file in the private folder (nothing is there yet).
QString PrivateXlsxPath();

// For a program that ends at once (without running destructors): stops a LibreOffice
// run under way and removes the private folder with the copies in it.
void EndNow();

// Limits how long one LibreOffice run may take: `base` seconds plus `perFile` for
// each file it converts. Defaults: 120 and 60.
void SetTimeLimit(int baseSeconds, int perFileSeconds);

} // namespace tavrello::convert
