#pragma once
// The small workbooks the facade and window tests use, made by openpyxl
// (make_books.py) into a temporary folder.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tavrello::test {

// Writes book.xlsx (sheets Data, Second, Chart1 a chart sheet, Quiet hidden,
// My Sheet empty), chart-active.xlsx (the same, the chart sheet active) and
// tall.xlsx (cells A1 and C1048576) into `folder`. Returns "" or what went wrong.
inline QString MakeTestBooks(const QString& folder)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(TAVRELLO_SPREADSHEET_TESTS "/make_books.py"), folder });
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0)
        return QStringLiteral("make_books.py failed: ") + QString::fromUtf8(python.readAll());
    return {};
}

// Reads one cell's value with openpyxl, as an independent reader: "None" for empty.
inline QString OpenpyxlValue(const QString& path, const QString& sheet, const QString& cell)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import sys, openpyxl\n"
                           "wb = openpyxl.load_workbook(sys.argv[1])\n"
                           "sys.stdout.write(str(wb[sys.argv[2]][sys.argv[3]].value))\n"),
            path, sheet, cell });
    python.waitForFinished(60000);
    return QString::fromUtf8(python.readAllStandardOutput());
}

} // namespace tavrello::test
