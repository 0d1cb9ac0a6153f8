#pragma once
// What the conversion tests share: the fixtures (made by openpyxl), openpyxl as the
// reader of every saved workbook, a process list laid out like /proc, a stand-in for
// the spreadsheet instance's window that answers the range prompt from a script, and
// the main window with its status lines recorded.
#include "spreadsheet/SheetWindow.h"
#include "window/Form1.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

namespace convtest {

// Writes the fixtures of workbooks.py (kinds.xlsx, thai.xlsx, block.xlsx, long.xlsx,
// sparse.xlsx, template.xltx) into `folder`.
bool MakeFixtures(const QString& folder);

// The workbook as openpyxl reads it (see workbooks.py dump); empty on failure.
QJsonObject Dump(const QString& path);

// Compares what openpyxl reads from `saved` with `original`: the same sheets in the
// same order, and every cell the same (kind, value, number format) except those named
// in `changes` ("Sheet!A1" -> the new text), which must be text cells holding it with
// their number format kept. Empty when they match, else what differs.
QString CompareWorkbooks(
    const QJsonObject& original, const QJsonObject& saved, const QMap<QString, QString>& changes);

// A file's bytes; empty when it cannot be read.
QByteArray ReadAll(const QString& path);
// The names of every file in a folder (hidden ones too), sorted.
QStringList FilesIn(const QString& folder);

// A copy of a workbook of the corpus (TAVRELLO_CORPUS_DIR/excel-made/NAME).
QString CorpusFile(const QString& name);

// A process list in `root` laid out like /proc: PID/status, PID/comm, PID/cmdline and
// the PID/exe link. `argument` follows argv0 on the command line.
void AddProcess(const QString& root, int pid, const QString& comm, const QString& argv0,
    const QString& exe, long long uid, char state = 'S',
    const QString& argument = QStringLiteral("--some-argument"));

// Writes `bytes` to a new file at `path`.
void WriteFile(const QString& path, const QByteArray& bytes);

// The spreadsheet instance's window, played by a script: the range prompt answers
// with the next address queued (on the active sheet of the workbook shown; "Sheet!A1"
// names another), or cancels when nullopt or nothing is queued.
struct RangePromptScript {
    static std::deque<std::optional<QString>> answers;
    static QStringList prompts; // every prompt shown
    static int windowsMade;
    static bool lastVisible;
    static void install();
    static void reset();
};

// The main window with every status line and the progress value at each
// "Processing: " recorded; onStatus runs after each status line is shown.
class RunForm : public tavrello::Form1 {
public:
    QStringList statuses;
    QList<int> progressAtProcessing;
    QList<int> progressValues; // every value set through SetProgressBar1
    std::function<void(const QString&)> onStatus;

    void SetProgressText(const QString& text) override;
    void SetProgressBar1(int mVal) override;
};

} // namespace convtest
