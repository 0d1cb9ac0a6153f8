/*
 * Shows how far a translate run has got, on standard error. On a terminal it redraws one bar line
 * in place; otherwise it prints one line per finished file; with quiet it prints nothing. Calls
 * are expected in the order StartFile, any number of SetCells, then FinishFile for each file, with
 * Clear before other text is printed.
 */
#include "cli/TranslateProgress.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace tavrello::cli {

namespace {

constexpr int kBarWidth = 24;
constexpr qint64 kRedrawMs = 100;

void WriteErr(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    fflush(stderr);
}

// Formats elapsed time as m:ss, or h:mm:ss from one hour up. For example, 3725000 ms gives
// "1:02:05".
QString Clock(qint64 ms)
{
    const qint64 s = ms / 1000;
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TranslateProgress::TranslateProgress(bool quiet, int files)
    : m_quiet(quiet)
    , m_bar(!quiet && isatty(STDERR_FILENO))
    , m_files(files)
{
    m_clock.start();
    m_lastDraw.start();
}

// For example, 3200 gives "3.2 s", 125000 gives "2 min 5 s" and 3725000 gives "1 h 2 min".
QString TranslateProgress::Duration(qint64 ms)
{
    if (ms < 60000)
        return QStringLiteral("%1 s").arg(double(ms) / 1000.0, 0, 'f', 1);
    const qint64 s = ms / 1000;
    if (s < 3600)
        return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60);
}

void TranslateProgress::StartFile(int index)
{
    m_fileIndex = index;
    m_cellsDone = 0;
    m_cellsTotal = 0;
    Draw(true);
}

void TranslateProgress::SetCells(qint64 done, qint64 total)
{
    // Within a file the bar only moves forward, whichever stage reports.
    m_cellsDone = std::max(total == m_cellsTotal ? m_cellsDone : 0, std::min(done, total));
    m_cellsTotal = total;
    Draw(false);
}

void TranslateProgress::FinishFile(qint64 cellsDone, const QString& line)
{
    // The file's cells are added to the running count even when quiet, so later bars include them.
    m_cellsBefore += cellsDone;
    m_cellsDone = 0;
    m_cellsTotal = 0;
    if (m_quiet)
        return;
    if (m_bar) {
        // The index is raised only for this drawing so the bar counts the file as finished. The
        // next StartFile sets the index again in any case.
        m_fileIndex += 1; // this file counts as done
        Draw(true);
        m_fileIndex -= 1;
    } else if (!line.isEmpty()) {
        WriteErr(QStringLiteral("[%1/%2] ").arg(m_fileIndex + 1).arg(m_files) + line
            + QLatin1Char('\n'));
    }
}

void TranslateProgress::Clear()
{
    if (m_drawn) {
        WriteErr(QStringLiteral("\r\033[K"));
        m_drawn = false;
    }
}

void TranslateProgress::Draw(bool force)
{
    if (!m_bar || (!force && m_lastDraw.elapsed() < kRedrawMs))
        return;
    m_lastDraw.restart();
    const int filesDone = std::max(0, m_fileIndex);
    // Finished files plus this file's share. For example, 4 files, index 1 and 50 of 200 cells
    // give 0.25 + 0.25/4 = 0.3125, which fills 7 of the 24 places.
    double fraction = m_files > 0 ? double(filesDone) / m_files : 1.0;
    if (m_files > 0 && m_cellsTotal > 0 && m_fileIndex < m_files)
        fraction += double(m_cellsDone) / double(m_cellsTotal) / m_files;
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int filled = int(fraction * kBarWidth);
    const qint64 elapsed = m_clock.elapsed();
    QString left = QStringLiteral("--:--");
    // The time left is the elapsed time scaled by the remaining fraction, and is shown only after
    // half a second so the first estimates are not wildly off.
    if (fraction > 0.0 && elapsed > 500)
        left = Clock(qint64(double(elapsed) * (1.0 - fraction) / fraction));
    const QString text
        = QStringLiteral("\r\033[K[%1%2] %3/%4 files, %5 cells, %6%, %7 elapsed, %8 left")
              .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('.')))
              .arg(std::min(filesDone, m_files))
              .arg(m_files)
              .arg(m_cellsBefore + m_cellsDone)
              .arg(int(fraction * 100))
              .arg(Clock(elapsed), left);
    WriteErr(text);
    m_drawn = true;
}

} // namespace tavrello::cli
