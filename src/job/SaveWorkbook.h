#pragma once
// The save stage: a translated workbook goes over its original (in place) or to its
// target under the output folder, atomically (the workbook component writes a
// temporary file and renames it).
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
// (in place and unchanged). Throws Failure when the folder cannot be made or the
// file cannot be written.
QString SaveWorkbook(workbook::Workbook& book, const QString& target, const SaveMode& mode);

} // namespace tavrello::job
