/*
 * Carries out a translate run over the workbooks already found, according to the parsed options.
 * The constructor builds a TranslationJob from the options and marks duplicate output names and
 * inputs to skip. Prepare then adds the glossary, change log and memory, and CheckKey tests the
 * API key with one request. Run converts other formats, takes each file through DoFile, reports
 * progress and prints the summary. Each file's result is collected in a FileOutcome, and the exit
 * status is derived from those outcomes.
 */
#include "cli/TranslateRun.h"
#include "platform/convert/OtherFormats.h"

#include "cli/ChangeLog.h"
#include "cli/CliSupport.h"
#include "cli/Interrupt.h"
#include "job/Glossary.h"
#include "job/Poll.h"
#include "job/TranslationJob.h"
#include "job/TranslationMemory.h"
#include "platform/Failure.h"
#include "platform/files/NativeName.h"
#include "platform/http/HttpRequest.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/clsGoogleTranslator.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <new>

namespace tavrello::cli {

// The order matters here: m_progress is built from m_workbooks, and the duplicate-name and skip
// checks need m_targetProblems sized first.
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
        // The first workbook to claim an output name keeps it. For example, if a/x.xlsx and a
        // second x.xlsx under the same relative name map to one target, the second gets a problem
        // naming the first. Workbooks that already carry a problem claim no name.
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
    // Counts every finished network reply on the shared manager. The count includes replies that
    // are not translation requests.
    QObject::connect(&http::SharedNetworkManager(), &QNetworkAccessManager::finished,
        [this](QNetworkReply*) { ++m_requests; });

    job::JobSettings settings;
    settings.direction = m_options.direction;
    switch (m_options.scope) {
    case TranslateOptions::Scope::Workbook:
        settings.scope.kind = job::CellScope::Kind::Workbook;
        break;
    case TranslateOptions::Scope::ActiveSheet:
        settings.scope.kind = job::CellScope::Kind::ActiveSheet;
        break;
    case TranslateOptions::Scope::Range:
        settings.scope.kind = job::CellScope::Kind::Range;
        break;
    }
    settings.scope.rangeText = m_options.rangeText;
    settings.scope.range = m_options.range;
    settings.dryRun = m_options.dryRun;
    settings.cellsOnly = m_options.cellsOnly;
    settings.scope.skipHidden = m_options.skipHidden;
    settings.save = { m_options.inPlace, m_options.force };
    settings.sendAll = m_options.sendAll;
    // --every-cell works as the window does: every cell is sent, nothing remembered.
    if (!m_options.noMemory && !m_options.everyCell)
        settings.memoryPath = m_options.memoryPath.isEmpty() ? job::TranslationMemory::DefaultPath()
                                                             : m_options.memoryPath;
    m_job = std::make_unique<job::TranslationJob>(settings);
    m_job->onProgress = [this](qint64 done, qint64 total) { m_progress.SetCells(done, total); };
    m_job->onWarning = [this](const QString& problem) {
        m_progress.Clear();
        PrintError(QStringLiteral("tavrello-cli: ") + problem
            + QStringLiteral(" The run goes on without the memory."));
    };
    // Whether to skip an input as existing is decided once, here, from what is on disk when the
    // run is built.
    m_skipped.resize(m_workbooks.size(), 0);
    for (std::size_t i = 0; i < m_workbooks.size(); ++i)
        m_skipped[i] = SkippedAsExisting(i) ? 1 : 0;
    job::SetPollRoutine(&PollInterrupt);
}

TranslateRun::~TranslateRun() = default;

void TranslateRun::KeepAnswers()
{
    if (m_job)
        m_job->KeepAnswers();
}

int TranslateRun::Prepare()
{
    try {
        // The glossary is known only after the job exists, so the job is rebuilt with new
        // settings. Its progress and warning callbacks are carried over. onSaved is set
        // afterwards, on the new job.
        if (!m_options.glossaryPath.isEmpty() && !m_options.everyCell) {
            job::JobSettings settings = m_job->Settings();
            settings.glossary
                = std::make_shared<job::Glossary>(job::Glossary::Load(m_options.glossaryPath));
            auto onProgress = std::move(m_job->onProgress);
            auto onWarning = std::move(m_job->onWarning);
            m_job = std::make_unique<job::TranslationJob>(settings);
            m_job->onProgress = std::move(onProgress);
            m_job->onWarning = std::move(onWarning);
        }
        if (!m_options.logPath.isEmpty() && !m_options.dryRun) {
            m_log = std::make_unique<ChangeLog>(m_options.logPath);
            // Each saved file's changes go to the log. If writing fails, the callback removes
            // itself, so later files are saved without logging and the run continues.
            m_job->onSaved
                = [this](const FileOutcome& outcome, const std::vector<job::Change>& changes) {
                      try {
                          m_log->Write(outcome.display, changes);
                      } catch (const Failure& failure) {
                          m_progress.Clear();
                          PrintError(QStringLiteral("tavrello-cli: ")
                              + QString::fromUtf8(failure.description())
                              + QStringLiteral(" The run goes on without the log."));
                          m_job->onSaved = nullptr;
                      }
                  };
        }
    } catch (const Failure& failure) {
        return UsageError(QString::fromUtf8(failure.description()));
    }
    try {
        // The memory is opened on the job as finally built, so it also applies to a job rebuilt
        // for the glossary.
        m_job->OpenMemory();
    } catch (const Failure& failure) {
        PrintError(QStringLiteral("tavrello-cli: ") + QString::fromUtf8(failure.description())
            + QStringLiteral(" Nothing was translated."));
        return kExitFailure;
    }
    return kExitOk;
}

bool TranslateRun::SkippedAsExisting(std::size_t index) const
{
    const FoundWorkbook& file = m_workbooks[index];
    return m_options.skipExisting && file.problem.isEmpty() && m_targetProblems[index].isEmpty()
        && files::Exists(TargetOf(file));
}

int TranslateRun::CheckKey()
{
    try {
        // A key that cannot be obtained gives kExitKey before any request is made.
        CurrentApiKey = ApiKeyForBatch();
    } catch (const Failure& failure) {
        PrintError(QStringLiteral("tavrello-cli: ") + QString::fromUtf8(failure.description()));
        return kExitKey;
    }
    try {
        const auto translator = NewTranslator(kEnglishToThai);
        translator->SetTranslateSource(QStringLiteral("This is a test"));
        QString sentence = translator->TestTranslate();
        // Only this exact sentence counts as success; any other answer is a problem with the key
        // or with the service.
        if (sentence == QLatin1String("The key is working."))
            return kExitOk;
        if (!sentence.endsWith(QLatin1Char('.')))
            sentence += QLatin1Char('.');
        const int status = translator->ResponseStatus();
        // An untestable key, a 429 or any 5xx status is blamed on the service and gives exit 1.
        // Any other answer, for example status 403, is taken as a refused key and gives 3.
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
    // Without an output folder the result goes over the input. Otherwise it is the relative name
    // under the folder, made absolute and cleaned. For example, "out" with "sub/a.xlsx" gives
    // <current folder>/out/sub/a.xlsx.
    if (m_options.inPlace || m_options.outDir.isEmpty())
        return file.path;
    return QDir::cleanPath(QDir(m_options.outDir).absoluteFilePath(file.relative));
}

int TranslateRun::Run()
{
    // An empty run is not an error: the summary is still printed and the exit status is 0.
    if (m_workbooks.empty()) {
        PrintError(
            QStringLiteral("tavrello-cli: no workbooks (.xlsx, .xlsm, .xltx, .xltm, .xls, .xlt, "
                           ".ods, .ots, .fods, .xlsb) were found."));
        PrintSummary(false);
        return kExitOk;
    }
    // Conversion happens once, before the loop, so every converted file is ready when its turn
    // comes.
    ConvertOtherFormats();
    int serviceFailures = 0; // files in a row
    for (int i = 0; i < int(m_workbooks.size()) && !m_serviceGaveUp; ++i) {
        m_current = i;
        m_progress.StartFile(i);
        // The outcome is pushed before DoFile, so a file that fails still has its entry. Files not
        // reached after the run gives up get none.
        m_outcomes.push_back(FileOutcome { m_workbooks[std::size_t(i)].display });
        FileOutcome& outcome = m_outcomes.back();
        DoFile(i, outcome);
        if (m_options.dryRun) {
            // The line is the result here: on standard output, not twice.
            m_progress.FinishFile(outcome.textCells, QString());
            m_progress.Clear();
            if (!m_options.json)
                PrintLine(FileLine(outcome));
        } else {
            m_progress.FinishFile(outcome.translated, FileLine(outcome));
        }
        // The count rises on each file where the service stopped and drops to 0 only after a file
        // that neither failed nor was skipped. Failed or skipped files leave it unchanged, so with
        // kServiceFailuresToStop at 3, stop, fail, stop, stop ends the run.
        if (!outcome.serviceStopped.isEmpty())
            m_serviceGaveUp = ++serviceFailures >= kServiceFailuresToStop;
        else if (!outcome.failed && !outcome.skipped)
            serviceFailures = 0;
    }
    m_current = -1;
    m_progress.Clear();
    PrintSummary(false);

    if (m_serviceGaveUp)
        return kExitFailure;
    // The run fails if it gave up, or if any file failed or left cells untranslated.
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
        if (m_skipped[std::size_t(index)]) {
            outcome.skipped = true;
            return;
        }
        const QString problem = ProblemBeforeOpening(std::size_t(index));
        // A problem found before opening is thrown, so it is recorded by the same catch as
        // failures raised while translating.
        if (!problem.isEmpty())
            throw Failure(problem.toStdString());
        const QString target = TargetOf(file);
        if (m_options.everyCell)
            DoFileEveryCell(file, target, outcome);
        else if (convert::IsOtherFormat(file.path))
            m_job->DoWorkbook(Converted(std::size_t(index)), target, outcome, file.path);
        else
            m_job->DoWorkbook(file.path, target, outcome);
    } catch (const Failure& failure) {
        outcome.failed = true;
        outcome.problem = QString::fromUtf8(failure.description());
    } catch (const std::bad_alloc&) {
        // The next file may well fit: this one fails alone.
        outcome.failed = true;
        outcome.problem = QStringLiteral(
            "There is not enough memory to translate this workbook. Close other programs and "
            "try again, or split it into smaller workbooks.");
    }
}

void TranslateRun::ConvertOtherFormats()
{
    // One LibreOffice start a format for all the run's workbooks in other formats: each
    // start costs seconds. (--every-cell opens each through the window's facade.)
    m_converted.assign(m_workbooks.size(), {});
    if (m_options.everyCell)
        return;
    QStringList sources;
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < m_workbooks.size(); ++i) {
        if (convert::IsOtherFormat(m_workbooks[i].path) && ProblemBeforeOpening(i).isEmpty()) {
            sources << m_workbooks[i].path;
            indices.push_back(i);
        }
    }
    // Results are matched to their workbooks by position, one per source in the order the sources
    // were collected.
    const std::vector<convert::Converted> converted = convert::ConvertToXlsx(sources);
    for (std::size_t k = 0; k < indices.size(); ++k)
        m_converted[indices[k]] = converted[k];
}

QString TranslateRun::Converted(std::size_t index) const
{
    const convert::Converted& converted = m_converted[index];
    // An empty xlsx means the conversion did not succeed, and its problem becomes this file's
    // failure.
    if (converted.xlsx.isEmpty())
        throw Failure(converted.problem.toStdString());
    return converted.xlsx;
}

QString TranslateRun::ProblemBeforeOpening(std::size_t index) const
{
    const FoundWorkbook& file = m_workbooks[index];
    // The order is the file's own problem, then a shared output name, then an existing result. Dry
    // runs, --in-place and --force never refuse an existing target.
    if (!file.problem.isEmpty())
        return file.problem;
    if (!m_targetProblems[index].isEmpty())
        return m_targetProblems[index];
    const QString target = TargetOf(file);
    if (!m_options.dryRun && !m_options.inPlace && !m_options.force && files::Exists(target)) {
        // Refused before anything is sent: the translation would be paid for nothing.
        return QStringLiteral(
            "%1 exists already. Give --force to replace it, or choose another folder.")
            .arg(target);
    }
    return {};
}

bool TranslateRun::AnythingToDo() const
{
    // True as soon as one workbook is neither skipped nor refused before opening.
    for (std::size_t i = 0; i < m_workbooks.size(); ++i) {
        if (!m_skipped[i] && ProblemBeforeOpening(i).isEmpty())
            return true;
    }
    return false;
}

} // namespace tavrello::cli
