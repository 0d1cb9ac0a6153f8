#pragma once
// The change log of tavrello-cli translate --log FILE: a CSV (UTF-8, RFC 4180
// quoting) of every change written into a saved workbook, a row a change, written
// as each workbook is saved so that a reviewer can check the run:
//   file,sheet,cell,old text,new text,source
// where source is service, memory or glossary.
#include "job/TranslationJob.h"

#include <QFile>
#include <QString>

namespace tavrello::cli {

class ChangeLog {
public:
    // Creates (or replaces) the file and writes the header. Throws Failure naming the
    // file when it cannot be written.
    explicit ChangeLog(const QString& path);

    // The rows of one saved workbook. Throws Failure when the file cannot be written.
    void Write(const QString& file, const std::vector<job::Change>& changes);

    // One CSV field, quoted when it must be.
    static QByteArray Field(const QString& text);

private:
    void Flush(const QByteArray& bytes);

    QFile m_file;
};

} // namespace tavrello::cli
