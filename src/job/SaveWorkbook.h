#pragma once
// The save stage: a translated workbook goes over its original (in place) or to its
// target under the output folder, atomically (the workbook component writes a
// temporary file and renames it). A target in one of the formats LibreOffice converts
// (.xls, .ods, ...) is converted back through it (platform/convert).
#include <QString>

namespace tavrello::workbook {
class Workbook;
}

namespace tavrello::job {

struct SaveMode {
    bool inPlace = false; // over the original; an unchanged workbook is not written
    bool replace = false; // an existing target may be replaced
};

// Saves `book` to `target`; returns the file written, empty when nothing was
// (in place and unchanged). `origin` is the user's file when `book` is a converted
// copy of a workbook in another format. An .xlsb target is written as the .xlsx
// beside it, which is what is returned. Throws Failure when the folder cannot be
// made or the file cannot be written.
QString SaveWorkbook(workbook::Workbook& book, const QString& target, const SaveMode& mode,
    const QString& origin = QString());

} // namespace tavrello::job
