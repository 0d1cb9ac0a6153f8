// A "Start Changing" run of a workbook with 5,000 text cells through the real main
// window (shown, offscreen, no dialogs), against the fake translation service on
// loopback with no delay, beside the translation client's own rate for the same
// 5,000 texts: StartTranslate back to back, as the translation benchmark measures it,
// and with one event pass between requests, as the walk drives it (the faster of the
// two is the reference). What is left is what the sheet walk, the workbook component,
// the window and the run add per cell. Also the longest time
// the window's event loop left a queued event waiting during the run: another thread
// posts a time-stamped event every 2 ms and the window's thread notes how late each
// one ran.
//
//   bench_conversion [CELLS]     (default 5000; 3 rounds, best kept)
#include "FakeService.h"

#include "platform/shell/Shell.h"
#include "platform/workbook/Workbook.h"
#include "spreadsheet/ExcelConvert.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/clsGoogleTranslator.h"
#include "window/FileListView.h"
#include "window/Form1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace tavrello;

namespace {

using Clock = std::chrono::steady_clock;

QString TextOf(int i)
{
    static const char* words[]
        = { "Name", "Date", "Total", "Price", "Quantity", "Customer", "Monthly sales report" };
    return i % 2 ? QString::fromLatin1(words[i % 7]) : QStringLiteral("Row %1 of the sheet").arg(i);
}

// A workbook of `cells` text cells: the shipped invoice sample with text cells added,
// five to a row, by the workbook component.
QString MakeWorkbook(const QString& folder, int cells)
{
    const QString sample = QStringLiteral(TAVRELLO_SOURCE_DIR)
        + QStringLiteral("/resources/Samples/Invoice (English).xlsx");
    auto book = workbook::Workbook::Open(sample.toStdString());
    const int sheet = book->WorksheetIndices().front();
    auto& ws = book->GetWorksheet(sheet);
    int present = 0;
    for (int index : book->WorksheetIndices()) {
        auto& each = book->GetWorksheet(index);
        for (const auto& at : each.StoredCells())
            present
                += each.IsTextConstant(at.row, at.column) && !each.Text(at.row, at.column).empty();
    }
    for (int i = 0; i < cells - present; ++i)
        ws.SetValue(100 + i / 5, 1 + i % 5, TextOf(i).toStdString());
    const QString path = folder + QStringLiteral("/bench.xlsx");
    book->SaveAs(path.toStdString(), [](const std::string&, const std::string&) { return true; });
    return path;
}

// Every text cell of the workbook, in the order the run sends them.
QStringList TextsOf(const QString& path)
{
    auto book = workbook::Workbook::Open(path.toStdString());
    QStringList texts;
    for (int index : book->WorksheetIndices()) {
        auto& ws = book->GetWorksheet(index);
        for (const auto& at : ws.StoredCells()) {
            if (ws.IsTextConstant(at.row, at.column)) {
                const QString text = QString::fromStdString(ws.Text(at.row, at.column));
                if (!text.isEmpty())
                    texts << text;
            }
        }
    }
    return texts;
}

// StartTranslate in a loop: back to back as the translation benchmark calls it, or
// with one pass of the event loop between requests, as the sheet walk calls it.
double TranslatorRate(const QStringList& texts, bool eventPass)
{
    auto t = NewTranslator(kEnglishToThai);
    QElapsedTimer clock;
    clock.start();
    for (const QString& text : texts) {
        t->SetTranslateSource(text);
        t->StartTranslate();
        if (eventPass)
            QCoreApplication::processEvents();
    }
    return texts.size() / (clock.nsecsElapsed() / 1e9);
}

// Notes how late each posted event runs on the window's thread.
class LatencyProbe : public QObject {
public:
    struct Stamp : QEvent {
        explicit Stamp(Clock::time_point at)
            : QEvent(QEvent::User)
            , at(at)
        {
        }
        Clock::time_point at;
    };

    std::atomic<bool> running { false };
    double worstMs = 0;
    int delivered = 0;

    void start()
    {
        worstMs = 0;
        delivered = 0;
        running = true;
        m_poster = std::thread([this] {
            while (running) {
                QCoreApplication::postEvent(this, new Stamp(Clock::now()));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void stop()
    {
        running = false;
        m_poster.join();
        QCoreApplication::removePostedEvents(this);
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        const double ms
            = std::chrono::duration<double, std::milli>(Clock::now() - static_cast<Stamp*>(e)->at)
                  .count();
        worstMs = std::max(worstMs, ms);
        ++delivered;
        return true;
    }

private:
    std::thread m_poster;
};

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("TAVRELLO_NO_KEYRING", "1");
    qputenv("TAVRELLO_ONLINE_HOST", "127.0.0.1");
    qputenv("TAVRELLO_PROGRAM_DIR", QFile::encodeName(home.path()));
    if (qEnvironmentVariableIsEmpty("TAVRELLO_FAKE_SERVICE"))
        qputenv("TAVRELLO_FAKE_SERVICE", TAVRELLO_FAKE_SERVICE_PATH);
    QApplication app(argc, argv);
    const int cells = argc > 1 ? atoi(argv[1]) : 5000;

    test::FakeService fake;
    fake.useAsEndpoint();
    shell::SetOpener([](const QString&) {});
    Form1::SetHomePageDraw([] { return 1; });
    SetProcessListRoot(home.filePath(QStringLiteral("proc"))); // no spreadsheet program runs

    const QString book = MakeWorkbook(home.path(), cells);
    const QStringList texts = TextsOf(book);

    Form1 form;
    form.Form_Load();
    form.Option3->setChecked(true);
    form.Option1->setChecked(true);
    CurrentApiKey = QStringLiteral("bench-key");
    form.ListView1->Add(book);
    form.show();

    CurrentApiKey = QStringLiteral("bench-key");
    TranslatorRate(texts.mid(0, 200), true); // warm up every path

    // One run into a fresh folder; its cells per second.
    int round = 0;
    const auto run = [&] {
        const QString out = home.filePath(QStringLiteral("out%1").arg(round++));
        QDir().mkpath(out);
        form.Text1->setText(out);
        QElapsedTimer clock;
        clock.start();
        form.PushButton2_Click();
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (!QFile::exists(out + QStringLiteral("/bench.xlsx")))
            qFatal("the run saved nothing");
        return texts.size() / seconds;
    };

    // The rates in turn, so that all see the same machine.
    double bestClient = 0, bestClientPass = 0, bestRun = 0;
    for (int i = 0; i < 3; ++i) {
        bestClient = std::max(bestClient, TranslatorRate(texts, false));
        bestClientPass = std::max(bestClientPass, TranslatorRate(texts, true));
        bestRun = std::max(bestRun, run());
    }
    const double reference = std::max(bestClient, bestClientPass);

    // The waits, in a run of their own: the probe's wake-ups would cost the rates.
    LatencyProbe probe;
    fake.reset();
    probe.start();
    run();
    QCoreApplication::processEvents();
    probe.stop();
    // Every cell went to the service, after the key test.
    if (fake.requests().size() != texts.size() + 1)
        qFatal("the run sent %d requests for %d cells", int(fake.requests().size()),
            int(texts.size()));

    std::printf("text cells:                                 %d (3 rounds, best kept)\n",
        int(texts.size()));
    std::printf("StartTranslate back to back:                %.0f texts/s\n", bestClient);
    std::printf("StartTranslate, an event pass between:      %.0f texts/s\n", bestClientPass);
    std::printf("run through the window (open to save):      %.0f cells/s\n", bestRun);
    std::printf("ratio to the faster client (target 0.80):   %.2f\n", bestRun / reference);
    std::printf(
        "longest wait of a queued event in a run:    %.1f ms (target < 50 ms; %d events probed)\n",
        probe.worstMs, probe.delivered);
    return 0;
}
