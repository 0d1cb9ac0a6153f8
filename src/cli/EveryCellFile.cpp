// tavrello-cli translate --every-cell: the window's workbook translator does the file,
// one request a text cell, in the order the window walks them.
#include "cli/CliSupport.h"
#include "cli/TranslateRun.h"
#include "job/SaveWorkbook.h"
#include "job/TranslationJob.h"
#include "platform/Failure.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/ErrorReport.h"
#include "platform/workbook/Workbook.h"
#include "spreadsheet/ConversionHost.h"
#include "spreadsheet/SpreadsheetApp.h"
#include "spreadsheet/clsWorkbook.h"
#include "translation/BatchTranslator.h"

#include <QCoreApplication>
#include <QSet>

namespace tavrello::cli {

namespace {

QString CellAddress(const std::string& sheet, int row, int column)
{
    return QString::fromStdString(
        workbook::QuoteSheetName(sheet) + "!" + workbook::CellName(row, column));
}

// The progress host of the window's workbook translator in the batch program: the
// direction of --to, the status line counts the cells done, events run.
// Whatever the translator reports through the dialogs is pinned on the cell at hand.
class EveryCellHost : public ConversionHost, public Dialogs {
public:
    struct WalkCell {
        QString address;
        QString text;
    };

    EveryCellHost(int direction, const std::vector<WalkCell>& walk, FileOutcome& outcome,
        TranslateProgress& progress, qint64& charactersSent)
        : m_direction(direction)
        , m_walk(walk)
        , m_outcome(outcome)
        , m_progress(progress)
        , m_charactersSent(charactersSent)
    {
    }

    QStringList fileProblems;

    int DirectionIndex() const override { return m_direction; }
    void SetProgressBar1(int) override { }
    void SetProgressText(const QString&) override
    {
        // Every text cell ends with its status line, whether it was translated or not.
        if (m_index < m_walk.size() && !m_failedAtIndex) {
            // Only answered requests count: a refused one costs nothing.
            m_charactersSent += BatchTranslator::CharacterCount(m_walk[m_index].text);
            ++m_outcome.translated;
        }
        ++m_index;
        m_failedAtIndex = false;
        m_progress.SetCells(qint64(m_index), qint64(m_walk.size()));
    }
    void ProcessEvents() override { QCoreApplication::processEvents(); }

    // An error report as the translator made it, before its text is shown: where it
    // happened is read from the data, never from the text, which holds the service's
    // own words.
    void Reported(const ErrorReportData& report)
    {
        // The steps from taking the text to showing the status line concern one cell.
        const int firstCellStep
            = report.location.contains(QLatin1String(".convertRange ")) ? 116 : 118;
        if (report.line >= firstCellStep)
            FailCurrent(report.description);
        else
            fileProblems << report.description;
        m_reportTaken = true;
    }

    MsgAnswer message(const QString& text, const QString& title, MsgButtons, MsgIcon) override
    {
        if (text.startsWith(QLatin1String("Error Number: "))) {
            // A transport failure of the cell at hand.
            const qsizetype at = text.indexOf(QLatin1String("Description: "));
            FailCurrent(at < 0 ? text : text.mid(at + 13));
        } else if (title == QLatin1String("Application Error") && m_reportTaken) {
            m_reportTaken = false; // taken as data by Reported
        } else {
            fileProblems << NormalizeLineBreaks(text);
        }
        return MsgAnswer::Ok;
    }
    std::optional<QString> input(const QString&, const QString&, const QString&, bool) override
    {
        return {};
    }
    QStringList openFiles(const QString&, const QString&, const QString&) override { return {}; }
    QString pickFolder(const QString&, const QString&) override { return {}; }

private:
    void FailCurrent(const QString& reason)
    {
        if (m_index >= m_walk.size() || m_failedAtIndex)
            return;
        m_failedAtIndex = true;
        m_outcome.failedCells.push_back({ m_walk[m_index].address, reason });
    }

    int m_direction;
    const std::vector<WalkCell>& m_walk;
    FileOutcome& m_outcome;
    TranslateProgress& m_progress;
    qint64& m_charactersSent;
    std::size_t m_index = 0;
    bool m_failedAtIndex = false;
    bool m_reportTaken = false;
};

// Puts a Dialogs in place for a while and the one before back afterwards.
class DialogsScope {
public:
    explicit DialogsScope(Dialogs& dialogs)
        : m_previous(&Dialogs::instance())
    {
        Dialogs::install(&dialogs);
    }
    ~DialogsScope() { Dialogs::install(m_previous); }

private:
    Dialogs* m_previous;
};

} // namespace

void TranslateRun::DoFileEveryCell(
    const FoundWorkbook& file, const QString& target, FileOutcome& outcome)
{
    SpreadsheetApp app;
    const WorkbookHandle book = app.Workbooks().Open(file.path);

    // The cells the workbook translator will send, in the order it walks them.
    std::vector<EveryCellHost::WalkCell> walk;
    const auto sheetCells = [&](const WorksheetHandle& sheet) {
        const std::string name = sheet.Name().toStdString();
        for (const workbook::CellPosition& at : sheet.StoredCells()) {
            const RangeHandle cell = sheet.Cells(at.row, at.column);
            if (!cell.IsTextConstant())
                continue;
            const QString text = cell.Text();
            if (!text.isEmpty())
                walk.push_back({ CellAddress(name, at.row, at.column), text });
        }
    };
    RangeHandle range;
    switch (m_options.scope) {
    case TranslateOptions::Scope::Workbook:
        for (const WorksheetHandle& sheet : book.Worksheets())
            sheetCells(sheet);
        break;
    case TranslateOptions::Scope::ActiveSheet:
        sheetCells(book.ActiveSheet());
        break;
    case TranslateOptions::Scope::Range: {
        const std::string& name = m_options.range.sheet;
        if (name.empty()) {
            range = book.ActiveSheet().Range(m_options.rangeText);
        } else {
            const std::vector<WorksheetHandle> sheets = book.Worksheets();
            if (sheets.empty())
                throw Failure("The workbook has no worksheet.");
            range = sheets.front().Range(m_options.rangeText);
        }
        const RangeHandle::AreaList areas = range.Areas();
        for (int i = 1; i <= areas.Count(); ++i) {
            const RangeHandle area = areas.Item(i);
            const WorksheetHandle sheet = area.Worksheet();
            const std::string sheetName = sheet.Name().toStdString();
            for (const workbook::CellPosition& at : area.StoredCells()) {
                const RangeHandle cell = sheet.Cells(at.row, at.column);
                if (!cell.IsTextConstant())
                    continue;
                const QString value = cell.Value();
                if (!value.isEmpty())
                    walk.push_back({ CellAddress(sheetName, at.row, at.column), value });
            }
        }
        break;
    }
    }

    outcome.textCells = qint64(walk.size());
    QStringList distinct;
    {
        QSet<QString> inFile;
        for (const auto& cell : walk) {
            if (!inFile.contains(cell.text)) {
                inFile.insert(cell.text);
                distinct << cell.text;
            }
        }
    }
    m_job->CountTexts(distinct, outcome);
    qint64 characters = 0;
    for (const auto& cell : walk)
        characters += BatchTranslator::CharacterCount(cell.text);
    // Every cell is sent, repeated texts included.
    outcome.newCharacters = characters;
    outcome.plannedRequests = int(walk.size());
    if (m_options.dryRun)
        return;

    EveryCellHost host(m_options.direction, walk, outcome, m_progress, m_charactersSent);
    workbook::TranslationTable translations;
    {
        const DialogsScope capture(host);
        ErrorReportListener() = [&host](const ErrorReportData& report) { host.Reported(report); };
        struct ListenerReset {
            ~ListenerReset() { ErrorReportListener() = nullptr; }
        } resetListener;
        clsWorkbook translator(host);
        switch (m_options.scope) {
        case TranslateOptions::Scope::Workbook:
            translator.convertWorkbook(book);
            break;
        case TranslateOptions::Scope::ActiveSheet:
            translator.convertActiveSheet(book);
            break;
        case TranslateOptions::Scope::Range:
            translator.convertRange(book, range);
            break;
        }
        outcome.serviceStopped = translator.ServiceStopped();
        translations = translator.Translations();
    }
    if (!host.fileProblems.isEmpty())
        throw Failure(host.fileProblems.join(QLatin1Char(' ')).toStdString());
    // Formulas, pivot caches and chart caches follow the cells it translated.
    if (outcome.failedCells.empty()) {
        try {
            for (const std::string& note :
                book.Component().FollowTranslations(translations).refused)
                outcome.notes << QString::fromStdString(note);
        } catch (const Failure& failure) {
            outcome.failedCells.push_back(
                { QStringLiteral("formulas"), QString::fromUtf8(failure.description()) });
        }
    }
    if (!outcome.failedCells.empty()) {
        // As in batches: a file with a text left untranslated is not saved.
        outcome.failed = true;
        outcome.translated = 0;
        outcome.problem = job::NotSavedProblem(outcome);
        return;
    }
    outcome.savedTo = job::SaveWorkbook(
        book.Component(), target, { m_options.inPlace, m_options.force }, file.path);
    app.Quit();
}

} // namespace tavrello::cli
