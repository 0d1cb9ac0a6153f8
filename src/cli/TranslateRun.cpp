#include "cli/TranslateRun.h"

#include "cli/CliSupport.h"
#include "cli/Interrupt.h"
#include "platform/Failure.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/http/HttpRequest.h"
#include "platform/workbook/Workbook.h"
#include "spreadsheet/ConversionHost.h"
#include "spreadsheet/SpreadsheetApp.h"
#include "spreadsheet/clsWorkbook.h"
#include "translation/BatchTranslator.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/clsGoogleTranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>

#include <set>

namespace tavrello::cli {

namespace {

// Loops over many cells let a Ctrl-C through this often.
constexpr int kPollEvery = 4096;
// The summary names at most this many failed cells of one file.
constexpr std::size_t kMaxListedCells = 200;

QString CellAddress(const std::string& sheet, int row, int column)
{
    return QString::fromStdString(
        workbook::QuoteSheetName(sheet) + "!" + workbook::CellName(row, column));
}

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString Requests(int count)
{
    return count == 1 ? QStringLiteral("1 request") : QStringLiteral("%1 requests").arg(count);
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
        if (m_index < m_walk.size()) {
            m_charactersSent += BatchTranslator::CharacterCount(m_walk[m_index].text);
            if (!m_failedAtIndex)
                ++m_outcome.translated;
        }
        ++m_index;
        m_failedAtIndex = false;
        m_progress.SetCells(qint64(m_index), qint64(m_walk.size()));
    }
    void ProcessEvents() override { QCoreApplication::processEvents(); }

    MsgAnswer message(const QString& text, const QString& title, MsgButtons, MsgIcon) override
    {
        static const QRegularExpression lineOf(QStringLiteral("at line (\\d+)"));
        if (text.startsWith(QLatin1String("Error Number: "))) {
            // A transport failure of the cell at hand.
            const qsizetype at = text.indexOf(QLatin1String("Description: "));
            FailCurrent(at < 0 ? text : text.mid(at + 13));
        } else if (title == QLatin1String("Application Error")) {
            const QString description = text.left(text.indexOf(QLatin1String("\r\n")));
            const int line = lineOf.match(text).captured(1).toInt();
            // The steps from taking the text to showing the status line concern one cell.
            const int firstCellStep = text.contains(QLatin1String(".convertRange ")) ? 116 : 118;
            if (line >= firstCellStep)
                FailCurrent(description);
            else
                fileProblems << description;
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

TranslateRun::TranslateRun(const TranslateOptions& options, std::vector<FoundWorkbook> workbooks)
    : m_options(options)
    , m_workbooks(std::move(workbooks))
    , m_progress(options.quiet, int(m_workbooks.size()))
{
    m_targetProblems.resize(m_workbooks.size());
    if (!m_options.outDir.isEmpty()) {
        // Two workbooks of the run must not end up under one name: the second would
        // replace the first one's result.
        QHash<QString, std::size_t> taken;
        for (std::size_t i = 0; i < m_workbooks.size(); ++i) {
            if (!m_workbooks[i].problem.isEmpty())
                continue;
            const QString target = TargetOf(m_workbooks[i]);
            const auto it = taken.constFind(target);
            if (it != taken.constEnd()) {
                m_targetProblems[i]
                    = QStringLiteral("Its result would replace that of %1 in the output folder. "
                                     "Translate it in a run of its own or into another folder.")
                          .arg(m_workbooks[*it].display);
            } else {
                taken.insert(target, i);
            }
        }
    }
    QObject::connect(&http::SharedNetworkManager(), &QNetworkAccessManager::finished,
        [this](QNetworkReply*) { ++m_requests; });
}

TranslateRun::~TranslateRun() = default;

int TranslateRun::CheckKey()
{
    try {
        CurrentApiKey = ApiKeyForBatch();
    } catch (const Failure& failure) {
        PrintError(QStringLiteral("tavrello-cli: ") + QString::fromUtf8(failure.description()));
        return kExitKey;
    }
    try {
        const auto translator = NewTranslator(kEnglishToThai);
        translator->SetTranslateSource(QStringLiteral("This is a test"));
        QString sentence = translator->TestTranslate();
        if (sentence == QLatin1String("The key is working."))
            return kExitOk;
        if (!sentence.endsWith(QLatin1Char('.')))
            sentence += QLatin1Char('.');
        const int status = translator->ResponseStatus();
        if (sentence.startsWith(QLatin1String("The key could not be tested")) || status == 429
            || status >= 500) {
            PrintError(QStringLiteral("tavrello-cli: ") + sentence
                + QStringLiteral(
                    " The translation service could not check the API key; nothing was "
                    "translated. Try again later."));
            return kExitFailure;
        }
        PrintError(QStringLiteral("tavrello-cli: ") + sentence
            + QStringLiteral(
                " Nothing was translated. Check the key in TAVRELLO_API_KEY or the one "
                "stored by the window program."));
        return kExitKey;
    } catch (const Failure& failure) {
        PrintError(QStringLiteral("tavrello-cli: ") + QString::fromUtf8(failure.description()));
        return kExitFailure;
    }
}

QString TranslateRun::TargetOf(const FoundWorkbook& file) const
{
    if (m_options.inPlace || m_options.outDir.isEmpty())
        return file.path;
    return QDir::cleanPath(QDir(m_options.outDir).absoluteFilePath(file.relative));
}

int TranslateRun::Run()
{
    if (m_workbooks.empty()) {
        PrintError(
            QStringLiteral("tavrello-cli: no workbooks (.xlsx, .xlsm, .xltx, .xltm) were found."));
        PrintSummary(false);
        return kExitOk;
    }
    if (!m_options.dryRun)
        m_batch = std::make_unique<BatchTranslator>(m_options.direction);

    for (int i = 0; i < int(m_workbooks.size()); ++i) {
        m_current = i;
        m_progress.StartFile(i);
        m_outcomes.push_back(FileOutcome { m_workbooks[std::size_t(i)].display });
        FileOutcome& outcome = m_outcomes.back();
        DoFile(i, outcome);
        if (m_options.dryRun) {
            // The line is the result here: on standard output, not twice.
            m_progress.FinishFile(outcome.textCells, QString());
            m_progress.Clear();
            PrintLine(FileLine(outcome));
        } else {
            m_progress.FinishFile(outcome.translated, FileLine(outcome));
        }
    }
    m_current = -1;
    m_progress.Clear();
    PrintSummary(false);

    for (const FileOutcome& outcome : m_outcomes) {
        if (outcome.failed || !outcome.failedCells.empty())
            return kExitFailure;
    }
    return kExitOk;
}

void TranslateRun::DoFile(int index, FileOutcome& outcome)
{
    const FoundWorkbook& file = m_workbooks[std::size_t(index)];
    try {
        const QString problem = ProblemBeforeOpening(std::size_t(index));
        if (!problem.isEmpty())
            throw Failure(problem.toStdString());
        const QString target = TargetOf(file);
        if (m_options.everyCell)
            DoFileEveryCell(file, target, outcome);
        else
            DoFileBatched(file, target, outcome);
    } catch (const Failure& failure) {
        outcome.failed = true;
        outcome.problem = QString::fromUtf8(failure.description());
    }
}

QString TranslateRun::ProblemBeforeOpening(std::size_t index) const
{
    const FoundWorkbook& file = m_workbooks[index];
    if (!file.problem.isEmpty())
        return file.problem;
    if (!m_targetProblems[index].isEmpty())
        return m_targetProblems[index];
    const QString target = TargetOf(file);
    if (!m_options.dryRun && !m_options.inPlace && !m_options.force && QFileInfo::exists(target)) {
        // Refused before anything is sent: the translation would be paid for nothing.
        return QStringLiteral(
            "%1 exists already. Give --force to replace it, or choose another folder.")
            .arg(target);
    }
    return {};
}

bool TranslateRun::AnythingToDo() const
{
    for (std::size_t i = 0; i < m_workbooks.size(); ++i) {
        if (ProblemBeforeOpening(i).isEmpty())
            return true;
    }
    return false;
}

namespace {

// A file's own count of distinct texts and what it adds to the run's; returns the
// texts the run meets here for the first time.
QStringList CountTexts(const QStringList& distinct, QSet<QString>& seen, FileOutcome& outcome)
{
    QStringList added;
    outcome.distinctTexts = distinct.size();
    for (const QString& text : distinct) {
        if (seen.contains(text))
            continue;
        seen.insert(text);
        added << text;
        ++outcome.newTexts;
        outcome.newCharacters += BatchTranslator::CharacterCount(text);
    }
    return added;
}

} // namespace

void TranslateRun::DoFileBatched(
    const FoundWorkbook& file, const QString& target, FileOutcome& outcome)
{
    const std::unique_ptr<workbook::Workbook> book = workbook::Workbook::Open(LocalPath(file.path));

    // The text cells in scope, each once, and the distinct texts among them.
    struct Cell {
        int sheet;
        int row;
        int column;
        qsizetype text;
    };
    std::vector<Cell> cells;
    QStringList texts;
    QHash<QString, qsizetype> textIndex;
    std::vector<qint64> cellsOfText;
    const auto take
        = [&](workbook::Worksheet& sheet, int sheetIndex, const workbook::CellPosition& at) {
              if ((cells.size() + 1) % kPollEvery == 0)
                  PollInterrupt();
              if (!sheet.IsTextConstant(at.row, at.column))
                  return;
              const std::string value = sheet.Value(at.row, at.column);
              if (value.empty())
                  return;
              const QString text = QString::fromStdString(value);
              auto it = textIndex.constFind(text);
              if (it == textIndex.constEnd()) {
                  it = textIndex.insert(text, texts.size());
                  texts << text;
                  cellsOfText.push_back(0);
              }
              ++cellsOfText[std::size_t(*it)];
              cells.push_back({ sheetIndex, at.row, at.column, *it });
          };

    switch (m_options.scope) {
    case TranslateOptions::Scope::Workbook:
        for (const int s : book->WorksheetIndices()) {
            workbook::Worksheet& sheet = book->GetWorksheet(s);
            for (const workbook::CellPosition& at : sheet.StoredCells())
                take(sheet, s, at);
        }
        break;
    case TranslateOptions::Scope::ActiveSheet: {
        const int s = book->ActiveSheetIndex();
        workbook::Worksheet& sheet = book->GetWorksheet(s);
        for (const workbook::CellPosition& at : sheet.StoredCells())
            take(sheet, s, at);
        break;
    }
    case TranslateOptions::Scope::Range: {
        const std::string& name = m_options.range.sheet;
        const int s = name.empty() ? book->ActiveSheetIndex() : book->FindSheet(name);
        if (s < 0)
            throw Failure("There is no sheet named \"" + name + "\" in this workbook, so the range "
                + m_options.rangeText.toStdString() + " cannot be translated.");
        workbook::Worksheet& sheet = book->GetWorksheet(s);
        // A cell inside two blocks of the range is translated once.
        std::set<workbook::CellPosition> met;
        const bool overlapping = m_options.range.blocks.size() > 1;
        for (const workbook::CellBlock& block : m_options.range.blocks) {
            for (const workbook::CellPosition& at : sheet.StoredCells(block)) {
                if (!overlapping || met.insert(at).second)
                    take(sheet, s, at);
            }
        }
        break;
    }
    }

    outcome.textCells = qint64(cells.size());
    const QStringList added = CountTexts(texts, m_seen, outcome);
    if (m_options.dryRun) {
        outcome.plannedRequests = int(BatchTranslator::SplitIntoBatches(added).size());
        return;
    }

    // The texts this run has not translated yet go to the service.
    QStringList toSend;
    qint64 cellsKnown = 0;
    qint64 cellsToSend = 0;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (m_translations.contains(texts[i])) {
            cellsKnown += cellsOfText[std::size_t(i)];
        } else {
            toSend << texts[i];
            cellsToSend += cellsOfText[std::size_t(i)];
        }
    }
    const qint64 total = qint64(cells.size());
    m_progress.SetCells(cellsKnown, total);
    qsizetype textsDone = 0;
    m_batch->onBatchDone = [&](qsizetype count) {
        textsDone += count;
        m_progress.SetCells(
            cellsKnown + cellsToSend * textsDone / std::max<qsizetype>(1, toSend.size()), total);
    };
    const BatchTranslator::Outcome translated = m_batch->Translate(toSend);
    m_batch->onBatchDone = nullptr;
    QHash<QString, QString> failures;
    for (qsizetype i = 0; i < toSend.size(); ++i) {
        const std::size_t at = std::size_t(i);
        if (translated.translations[at])
            m_translations.insert(toSend[i], translated.translations[at]->toStdString());
        else
            failures.insert(toSend[i], translated.failures[at]);
    }

    // Each translation back into its own cells.
    std::vector<workbook::Worksheet*> sheets(book->Sheets().size(), nullptr);
    std::size_t n = 0;
    for (const Cell& cell : cells) {
        if (++n % kPollEvery == 0) {
            PollInterrupt();
            m_progress.SetCells(qint64(n), total);
        }
        workbook::Worksheet*& sheet = sheets[std::size_t(cell.sheet)];
        if (!sheet)
            sheet = &book->GetWorksheet(cell.sheet);
        const QString& text = texts[cell.text];
        const auto it = m_translations.constFind(text);
        if (it == m_translations.constEnd()) {
            outcome.failedCells.push_back(
                { CellAddress(sheet->Name(), cell.row, cell.column), failures.value(text) });
            continue;
        }
        try {
            sheet->SetValue(cell.row, cell.column, *it);
            ++outcome.translated;
        } catch (const Failure& failure) {
            outcome.failedCells.push_back({ CellAddress(sheet->Name(), cell.row, cell.column),
                QString::fromUtf8(failure.description()) });
        }
    }
    Save(*book, target, outcome);
}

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
    CountTexts(distinct, m_seen, outcome);
    qint64 characters = 0;
    for (const auto& cell : walk)
        characters += BatchTranslator::CharacterCount(cell.text);
    // Every cell is sent, repeated texts included.
    outcome.newCharacters = characters;
    outcome.plannedRequests = int(walk.size());
    if (m_options.dryRun)
        return;

    EveryCellHost host(m_options.direction, walk, outcome, m_progress, m_charactersSent);
    {
        const DialogsScope capture(host);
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
    }
    if (!host.fileProblems.isEmpty())
        throw Failure(host.fileProblems.join(QLatin1Char(' ')).toStdString());
    Save(book.Component(), target, outcome);
    app.Quit();
}

void TranslateRun::Save(workbook::Workbook& book, const QString& target, FileOutcome& outcome)
{
    // A Ctrl-C that came while the cells were written stops the run before the save.
    PollInterrupt();
    if (m_options.inPlace) {
        if (!book.IsModified())
            return; // nothing changed: the original is left as it is
        book.Save();
        outcome.savedTo = target;
        return;
    }
    const QFileInfo info(target);
    if (!QDir().mkpath(info.absolutePath()))
        throw Failure(QStringLiteral(
            "The folder %1 cannot be made. Check that the output folder may be written.")
                          .arg(info.absolutePath())
                          .toStdString());
    const bool replace = m_options.force;
    book.SaveAs(
        LocalPath(target), [replace](const std::string&, const std::string&) { return replace; });
    outcome.savedTo = target;
}

QString TranslateRun::FileLine(const FileOutcome& outcome) const
{
    if (outcome.failed)
        return outcome.display + QStringLiteral(": not done: ") + outcome.problem;
    if (m_options.dryRun) {
        return QStringLiteral("%1: %2 text cells, %3 distinct texts, %4 characters to send in %5")
            .arg(outcome.display)
            .arg(outcome.textCells)
            .arg(outcome.distinctTexts)
            .arg(outcome.newCharacters)
            .arg(Requests(outcome.plannedRequests));
    }
    QString line
        = QStringLiteral("%1: %2 cells translated").arg(outcome.display).arg(outcome.translated);
    if (!outcome.failedCells.empty())
        line += QStringLiteral(", %1 failed").arg(outcome.failedCells.size());
    if (!outcome.savedTo.isEmpty())
        line += m_options.inPlace ? QStringLiteral(", saved")
                                  : QStringLiteral(", saved as ") + outcome.savedTo;
    else
        line += QStringLiteral(", nothing changed");
    return line;
}

void TranslateRun::PrintSummary(bool stopped)
{
    m_progress.Clear();
    qint64 cells = 0;
    qint64 translated = 0;
    qint64 failedCells = 0;
    qint64 characters = 0;
    int planned = 0;
    int done = 0;
    int failed = 0;
    for (const FileOutcome& o : m_outcomes) {
        // Nothing of the file in progress when the run was stopped was kept.
        if (stopped && &o == &m_outcomes.back() && m_current >= 0)
            continue;
        cells += o.textCells;
        translated += o.translated;
        failedCells += qint64(o.failedCells.size());
        characters += o.newCharacters;
        planned += o.plannedRequests;
        if (o.failed)
            ++failed;
        else
            ++done;
    }
    const int total = int(m_workbooks.size());

    if (m_options.dryRun) {
        PrintLine(QStringLiteral(
            "Total: %1 files, %2 text cells, %3 distinct texts, %4 characters to send in %5 "
            "(and 1 request for the key test); nothing was sent.")
                      .arg(total)
                      .arg(cells)
                      .arg(m_seen.size())
                      .arg(characters)
                      .arg(Requests(planned)));
    } else {
        QString files
            = QStringLiteral("Files: %1 done, %2 failed, of %3").arg(done).arg(failed).arg(total);
        if (stopped && m_current >= 0)
            files += QStringLiteral("; stopped during %1, which was not saved")
                         .arg(m_workbooks[std::size_t(m_current)].display);
        PrintLine(files);
        PrintLine(QStringLiteral("Cells translated: %1").arg(translated));
        PrintLine(QStringLiteral("Cells failed: %1").arg(failedCells));
        // What went out, the file in progress included: it is paid for all the same.
        const qint64 sent = m_charactersSent + (m_batch ? m_batch->CharactersSent() : 0);
        PrintLine(QStringLiteral("Characters sent: %1").arg(sent));
        PrintLine(QStringLiteral("Requests made: %1 (the key test included)").arg(m_requests));
        PrintLine(QStringLiteral("Time taken: %1")
                      .arg(TranslateProgress::Duration(m_progress.ElapsedMs())));
    }

    bool heading = false;
    for (const FileOutcome& o : m_outcomes) {
        if (!o.failed && o.failedCells.empty())
            continue;
        if (!heading) {
            PrintLine(QStringLiteral("Failed:"));
            heading = true;
        }
        if (o.failed) {
            PrintLine(QStringLiteral("  %1: %2").arg(o.display, o.problem));
            continue;
        }
        std::size_t listed = 0;
        for (const CellFailure& cell : o.failedCells) {
            if (++listed > kMaxListedCells) {
                PrintLine(QStringLiteral("  %1: and %2 more cells")
                              .arg(o.display)
                              .arg(o.failedCells.size() - kMaxListedCells));
                break;
            }
            PrintLine(QStringLiteral("  %1 %2: %3").arg(o.display, cell.address, cell.reason));
        }
    }
}

} // namespace tavrello::cli
