// "Start Changing": the conversion run over the listed files.
//
// Every step runs under the error report with its line number; a failing step is
// reported and the run goes on with the next one: a file that cannot be opened is
// reported (line 144), the steps that need its workbook fail in turn, and the next
// file follows. When the translation service stops answering in a file (shown once
// by the workbook translator), the rest of that file is not sent and the file is not
// saved; after kServiceFailuresToStop such files in a row the run stops. The run ends
// with "Done." only when every file was translated, else with one message listing
// the files not finished and why. Nothing is written but through the workbook's Save
// and SaveAs, which replace a file atomically, so ending the program in the middle of
// a run leaves every file whole.
#include "window/Form1.h"

#include "filelist/Main.h"
#include "platform/Failure.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/ErrorReport.h"
#include "platform/files/FileSystem.h"
#include "platform/workbook/Workbook.h"
#include "spreadsheet/ExcelConvert.h"
#include "spreadsheet/SpreadsheetApp.h"
#include "spreadsheet/clsWorkbook.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/clsGoogleTranslator.h"
#include "window/FileListView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include <memory>
#include <optional>

namespace tavrello {

namespace {

const char* const kRunLocation = "in Lunaspar2021/08/31.Form1.PushButton2_Click ";

const char* const kKeyWorking = "The key is working.";
// Files in a row in which the service stopped answering before the run stops.
constexpr int kServiceFailuresToStop = 3;
const char* const kKeyNotTested = "The key could not be tested.";

// Holds the window's repaints to one a frame while the run goes. Each cell moves the
// progress bar several times (its request's progress, then the status line), and the
// run lets events through between them: painting every change would cost more than
// the translation itself against a fast service, for changes no screen can show.
// What is held back is painted at the end of the frame, and at the latest when the
// run ends, so the last state always shows.
class RepaintLimiter final : public QObject {
public:
    explicit RepaintLimiter(QWidget* window)
        : m_window(window)
    {
        m_release.setSingleShot(true);
        m_release.setTimerType(Qt::PreciseTimer);
        connect(&m_release, &QTimer::timeout, this, &RepaintLimiter::release);
        m_window->installEventFilter(this);
    }
    ~RepaintLimiter() override
    {
        m_window->removeEventFilter(this);
        release();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != m_window || e->type() != QEvent::UpdateRequest)
            return false;
        if (m_lastPaint.isValid() && m_lastPaint.elapsed() < kFrameMs) {
            // The window asks for no further update until this one is delivered, so
            // it must be delivered later: release() sends it again.
            m_held = true;
            if (!m_release.isActive())
                m_release.start(int(kFrameMs - m_lastPaint.elapsed()));
            return true;
        }
        m_lastPaint.start();
        return false;
    }

private:
    static constexpr qint64 kFrameMs = 16;

    void release()
    {
        if (!m_held)
            return;
        m_held = false;
        QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest));
    }

    QWidget* m_window;
    QTimer m_release;
    QElapsedTimer m_lastPaint;
    bool m_held = false;
};

struct Unfinished {
    QString file;
    QString why;
};

// The closing message of a run that did not finish every file.
QString UnfinishedText(const std::vector<Unfinished>& files, bool gaveUp)
{
    QString text;
    if (gaveUp)
        text = QStringLiteral("The run was stopped: the translation service stopped answering "
                              "in %1 files in a row.\n\n")
                   .arg(kServiceFailuresToStop);
    text += files.size() == 1
        ? QStringLiteral("This file was not finished and was left as it was:\n")
        : QStringLiteral("These files were not finished and were left as they were:\n");
    for (const Unfinished& u : files)
        text += QStringLiteral("\n") + u.file + QStringLiteral(": ") + u.why;
    return text;
}

template <typename T> T& Held(const std::unique_ptr<T>& p, const char* what)
{
    if (!p)
        throw Failure(std::string("No ") + what + " is at hand.");
    return *p;
}

} // namespace

void Form1::PushButton2_Click()
{
    ErrorSteps steps { QLatin1String(kRunLocation) };

    // --- Checks ---
    bool noKey = false;
    steps.run(100, [&] { noKey = CurrentApiKey.isEmpty(); });
    if (noKey) {
        steps.run(214, [&] {
            MsgBox(QStringLiteral(
                "You must enter your own Google Translate API Key to use this software"));
        });
        return;
    }
    if (RunInProgress) // 102
        return;
    steps.run(104, [&] { RunInProgress = true; });

    // The run's own guard ends with the run whatever path it takes (the end step, 212).
    const auto endStep = [&] { steps.run(212, [&] { RunInProgress = false; }); };

    // Key test: always English to Thai, whatever the direction chosen.
    std::unique_ptr<clsGoogleTranslator> tester;
    QString verdict;
    bool keyPassed = false;
    steps.run(106, [&] { tester = NewTranslator(kEnglishToThai); });
    steps.run(108,
        [&] { Held(tester, "translator").SetTranslateSource(QStringLiteral("This is a test")); });
    steps.run(110, [&] {
        try {
            verdict = Held(tester, "translator").TestTranslate();
        } catch (const Failure& f) {
            // The request could not even be made: the key was not tested.
            verdict = QLatin1String(kKeyNotTested) + QStringLiteral(" Reason: ")
                + QString::fromUtf8(f.description());
        }
    });
    bool working = false;
    steps.run(112, [&] { working = verdict == QLatin1String(kKeyWorking); });
    steps.run(114, [&] { keyPassed = working; });
    steps.run(116, [&] { tester.reset(); });

    bool stop = false;
    steps.run(118, [&] { stop = !keyPassed; });
    if (stop) {
        steps.run(120, [&] {
            // A test that could not be made says why, instead of blaming the key.
            MsgBox(verdict.startsWith(QLatin1String(kKeyNotTested))
                    ? verdict
                    : QStringLiteral(
                        "You must enter valid Google Translate API Key to use this software"));
        });
        endStep();
        return;
    }

    steps.run(122, [&] { stop = ListView1->Count() == 0; });
    if (stop) {
        endStep();
        return;
    }

    steps.run(124, [&] { stop = Option1->isChecked() && !files::IsFolderPath(Text1->text()); });
    if (stop) {
        steps.run(126, [&] {
            MsgBox(QStringLiteral("Folder does not exist. Please select another folder."));
        });
        endStep();
        return;
    }

    steps.run(128, [&] {
        QStringList listed;
        for (int i = 1; i <= ListView1->Count(); ++i)
            listed << ListView1->TextAt(i);
        stop = StopForRunningExcel(listed);
    });
    if (stop) {
        endStep();
        return;
    }

    // --- Conversion ---
    const RepaintLimiter oneFrameAtATime(this);
    bool RangeNotSelected = false;
    steps.run(130, [&] { RangeNotSelected = false; });
    int count = 0;
    steps.run(132, [&] { count = ListView1->Count(); });

    std::vector<Unfinished> unfinished;
    int serviceFailures = 0; // files in a row
    bool gaveUp = false;
    for (int index = 1; index <= count; ++index) {
        // Each file's steps act on what was opened for that file only.
        SpreadsheetApp app(nullptr);
        WorkbookHandle book;
        QString path;

        steps.run(134, [&] {
            const int now = ListView1->Count();
            if (now == 0)
                throw Failure("The file list is empty: there is no file to work on.");
            SetProgressBar1(int(qint64(index) * 100 / now)); // 33, 66, 100 for three files
        });
        steps.run(136, [&] {
            if (index > ListView1->Count())
                throw Failure("The file list holds no file number " + std::to_string(index)
                    + ": entries were removed during the run.");
            path = ListView1->TextAt(index);
        });
        steps.run(
            138, [&] { SetProgressText(QStringLiteral("Processing: ") + FileNameOfPath(path)); });
        steps.run(140, [&] { ProcessEvents(); });
        steps.run(142, [&] { SetMousePointer(Pointer::Hourglass); });
        QString problem; // why this file is not finished
        if (!steps.run(144, [&] { app = OpenWorkbookInExcel(path); }))
            problem = steps.lastFailure();
        steps.run(146, [&] { SetMousePointer(Pointer::Hourglass); });
        steps.run(148, [&] { book = app.Workbooks()(app.Workbooks().Count()); });
        steps.run(150, [&] { SetMousePointer(Pointer::Hourglass); });

        // The part to translate, by the option chosen at this moment.
        std::unique_ptr<clsWorkbook> translator;
        QString serviceStopped;
        workbook::TranslationTable translations;
        const auto keepWhatItDid = [&] {
            if (!translator)
                return;
            serviceStopped = translator->ServiceStopped();
            translations = translator->Translations();
        };
        if (Option3->isChecked()) { // 152
            steps.run(154, [&] { translator = std::make_unique<clsWorkbook>(*this); });
            steps.run(156, [&] { Held(translator, "workbook translator").convertWorkbook(book); });
            keepWhatItDid();
            steps.run(158, [&] { translator.reset(); });
        } else if (Option4->isChecked()) { // 160
            steps.run(162, [&] { translator = std::make_unique<clsWorkbook>(*this); });
            steps.run(
                164, [&] { Held(translator, "workbook translator").convertActiveSheet(book); });
            keepWhatItDid();
            steps.run(166, [&] { translator.reset(); });
        } else if (Option5->isChecked()) { // 168
            std::optional<RangeHandle> range;
            steps.run(170, [&] { app.SetVisible(true); });
            steps.run(172, [&] { range = PickRange(app); });
            if (range) { // 174
                steps.run(176, [&] { RangeNotSelected = false; });
                steps.run(178, [&] { translator = std::make_unique<clsWorkbook>(*this); });
                steps.run(180,
                    [&] { Held(translator, "workbook translator").convertRange(book, *range); });
                keepWhatItDid();
            } else {
                steps.run(182, [&] { RangeNotSelected = true; });
                steps.run(184, [&] {
                    MsgBox(QStringLiteral("You did not select a range. Please try again."));
                });
            }
            steps.run(186, [&] { translator.reset(); });
        }

        // Formulas, pivot caches and chart caches follow the translated cells, so
        // that the workbook computes the same numbers (reported at 187 if it fails;
        // the translated cells are saved all the same).
        steps.run(187, [&] {
            if (serviceStopped.isEmpty() && !translations.Empty())
                book.Component().FollowTranslations(translations);
        });

        // Saving, by the option chosen at this moment; after a cancelled block prompt
        // the workbook is saved unchanged. A workbook the service stopped answering
        // in is not saved: its original (or an earlier result) stays as it was.
        if (!serviceStopped.isEmpty()) {
            problem = serviceStopped;
        } else if (Option1->isChecked()) { // 188
            if (!steps.run(190,
                    [&] {
                        book.SaveAs(CollapseBackslashes(
                            Text1->text() + QLatin1Char('/') + FileNameOfPath(path)));
                    })
                && problem.isEmpty())
                problem = steps.lastFailure();
        } else if (Option2->isChecked()) { // 192
            if (!steps.run(194, [&] { book.Save(); }) && problem.isEmpty())
                problem = steps.lastFailure();
        }
        if (!problem.isEmpty())
            unfinished.push_back({ FileNameOfPath(path), problem });
        if (!serviceStopped.isEmpty())
            gaveUp = ++serviceFailures >= kServiceFailuresToStop;
        else if (problem.isEmpty())
            serviceFailures = 0;

        steps.run(196, [&] { app.Quit(); });
        steps.run(198, [&] { app = SpreadsheetApp(nullptr); });
        if (gaveUp) {
            for (int rest = index + 1; rest <= ListView1->Count(); ++rest)
                unfinished.push_back(
                    { FileNameOfPath(ListView1->TextAt(rest)), QStringLiteral("not started.") });
            break;
        }
    }

    steps.run(202, [&] { SetMousePointer(Pointer::Default); });
    steps.run(204, [&] { SetProgressBar1(0); });
    steps.run(206, [&] { SetProgressText(QStringLiteral("Progress Bar")); });
    if (!unfinished.empty()) {
        steps.run(210, [&] { MsgBox(UnfinishedText(unfinished, gaveUp)); });
    } else if (!RangeNotSelected) { // 208
        steps.run(210, [&] { MsgBox(QStringLiteral("Done.")); });
    }
    endStep();
}

} // namespace tavrello
