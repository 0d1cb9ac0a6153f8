#pragma once
// What tavrello-cli translate shows while it works, on standard error: on a terminal
// a bar redrawn in place (files and cells done, percent, elapsed time, time left),
// otherwise one line per file; nothing with --quiet.
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

namespace tavrello::cli {

class TranslateProgress {
public:
    // `files`: how many files the run will take. The bar shows only when standard
    // error is a terminal and `quiet` is false.
    TranslateProgress(bool quiet, int files);

    // The file at `index` (from 0) begins.
    void StartFile(int index);
    // Within the file at hand, `done` of `total` cells are done; the bar never goes
    // back within a file. Cheap to call often.
    void SetCells(qint64 done, qint64 total);
    // The file at hand is done; `line` says how it went (shown when there is no bar;
    // an empty line is not shown).
    void FinishFile(qint64 cellsDone, const QString& line);
    // Takes the bar off the screen so that other text can follow.
    void Clear();

    qint64 ElapsedMs() const { return m_clock.elapsed(); }

    // "3.2 s", "2 min 5 s", "1 h 2 min".
    static QString Duration(qint64 ms);

private:
    void Draw(bool force);

    bool m_quiet;
    bool m_bar;
    int m_files;
    int m_fileIndex = -1;
    qint64 m_cellsBefore = 0; // cells done in the files before this one
    qint64 m_cellsDone = 0;
    qint64 m_cellsTotal = 0;
    bool m_drawn = false;
    QElapsedTimer m_clock;
    QElapsedTimer m_lastDraw;
};

} // namespace tavrello::cli
