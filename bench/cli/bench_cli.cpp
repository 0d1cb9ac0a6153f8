// tavrello-cli translate on a large workbook against the fake service answering each
// request after 20 ms, as a user runs it (its own process, real HTTP on loopback).
//
// The workbook: two sheets of 20,000 rows, five text columns (200,000 text cells) and
// two number columns. The texts repeat as order lists do: a status (8 values), a
// category (60), a product (3,000), a customer (6,000) and a note, most notes
// written by hand (unique) and the rest stock phrases.
//
// Measured:
//  - the workbook component alone, in this process: open, write every text cell,
//    save (the floor the program cannot go under);
//  - the default mode (batches, each text once): requests and wall time;
//  - --every-cell (one request a text cell) on a 2,000-cell sample of the same kind,
//    scaled up to 200,000 cells.
//  - the translation memory: a rerun after the service was cut at half the requests
//    (what it sends against the full run's characters); a run whose every text is
//    remembered (requests and wall time); 33,000 look-ups in a memory of 1,000,000
//    rows, in this process.
// Targets: requests <= distinct texts / 100; wall time <= 1.2 x (requests x 20 ms +
// the component's open and save time); the rerun after a cut at 50 % sends at most
// 52 % of the characters; a remembered run sends no request but the key test and
// takes <= 1.3 x the component's open and save time; the look-ups take < 1 s.
//
// Then the batch program's own cost, on the workbooks of bench_workbook (two sheets,
// 40% text; 500,000 and 2,000,000 cells), the fake service answering at once. Every
// figure is wall-clock time, the median of 3 runs (openpyxl: one run), with the
// processor time (user + system, all threads) and peak resident memory of the process
// that did the work (the fake service's own time is not in it; its processor time for
// the every-text-sent run is given on a line of its own):
//  - the component alone, in a process of its own: open, rewrite every text cell, save;
//    on one thread, and on two as tavrello-cli runs it (the ratios are against that);
//  - tavrello-cli translate --out, every text sent to the fake service (one run), then
//    the same with every text found in the translation memory that run filled;
//  - tavrello-cli translate --dry-run (reads only);
//  - openpyxl: load_workbook, rewrite every text cell, save (2,000,000 cells only).
// Targets: the batch program <= 1.25 x the component; --dry-run <= 0.5 x the
// component; tavrello-cli >= 25 x faster than openpyxl.
//
//   bench_cli [ROWS_PER_SHEET]   (default 20,000)
//   bench_cli --cost-only [CELLS...]   (the batch program's own cost alone)
//   bench_cli --generate PATH CELLS    (writes that workbook and ends)
#include "FakeService.h"
#include "job/TranslationMemory.h"
#include "platform/workbook/Workbook.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "OrdersWorkbook.h"
#include "TwoSheetWorkbook.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tavrello;

namespace {

constexpr int kDelayMs = 20;

const char* const kStatus[] = { "Open", "Closed", "Pending review", "Shipped", "Cancelled",
    "On hold", "Returned", "Awaiting payment" };
const char* const kDepartments[] = { "Office", "Hardware", "Software", "Services", "Training",
    "Travel", "Marketing", "Facilities", "Research", "Logistics" };
const char* const kKinds[]
    = { "supplies", "equipment", "licences", "repairs", "subscriptions", "consulting" };
const char* const kAdjectives[] = { "Compact", "Heavy duty", "Wireless", "Ergonomic", "Portable",
    "Premium", "Standard", "Recycled", "Adjustable", "Digital" };
const char* const kNouns[] = { "desk lamp", "office chair", "label printer", "paper shredder",
    "monitor arm", "filing cabinet", "headset", "whiteboard", "router", "projector", "keyboard",
    "webcam", "scanner", "power strip", "bookshelf" };
const char* const kFirst[] = { "Anong", "Boonmee", "Chai", "Daranee", "Ekachai", "Fah", "Kittisak",
    "Lamai", "Malee", "Narong", "Orn", "Pim", "Rattana", "Somchai", "Thida", "Wichai", "Alice",
    "Brian", "Carla", "David", "Emma", "Frank", "Grace", "Henry" };
const char* const kLast[]
    = { "Wongsakul", "Srisuk", "Chaiyaporn", "Thongchai", "Rattanakosin", "Phromma", "Saetang",
          "Kaewkong", "Smith", "Jones", "Taylor", "Brown", "Wilson", "Evans", "Walker", "Wright",
          "Green", "Hall", "Wood", "Clarke", "Lewis", "Young", "King", "Hill", "Moore" };
const char* const kReasons[] = { "the holiday", "a wrong address", "missing paperwork",
    "a customs check", "bad weather", "a supplier delay", "a damaged box", "a system outage" };

// A deterministic generator, so every run measures the same workbook.
struct Lcg {
    unsigned long long state = 20210831;
    unsigned next(unsigned bound)
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return unsigned((state >> 33) % bound);
    }
};

std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

struct Generated {
    long long textCells = 0;
    long long distinct = 0;
};

Generated Generate(const std::string& path, int rows)
{
    Lcg random;
    std::vector<std::string> strings;
    std::map<std::string, int> index;
    const auto id = [&](const std::string& text) {
        const auto it = index.find(text);
        if (it != index.end())
            return it->second;
        const int n = int(strings.size());
        strings.push_back(text);
        index.emplace(text, n);
        return n;
    };
    Generated g;
    std::string sheets[2];
    for (int s = 0; s < 2; ++s) {
        std::string& x = sheets[s];
        x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
        for (int r = 1; r <= rows; ++r) {
            const std::string row = std::to_string(r);
            const std::string texts[5] = {
                kStatus[random.next(8)],
                std::string(kDepartments[random.next(10)]) + " " + kKinds[random.next(6)],
                std::string(kAdjectives[random.next(10)]) + " " + kNouns[random.next(15)]
                    + " model " + std::to_string(random.next(20) + 1),
                std::string(kFirst[random.next(24)]) + " " + kLast[random.next(25)] + " ("
                    + std::to_string(random.next(10) + 1) + ")",
                random.next(10) < 6
                    ? "Delivered late because of " + std::string(kReasons[random.next(8)])
                        + ", ref " + std::to_string(100000 + s * rows + r)
                    : "Stock note " + std::to_string(random.next(200) + 1)
                        + ": call before delivery",
            };
            x += "<row r=\"" + row + "\">";
            for (int c = 0; c < 5; ++c) {
                x += "<c r=\"" + std::string(1, char('A' + c)) + row + "\" t=\"s\"><v>"
                    + std::to_string(id(texts[c])) + "</v></c>";
            }
            x += "<c r=\"F" + row + "\"><v>" + std::to_string(random.next(250)) + "</v></c><c r=\"G"
                + row + "\"><v>" + std::to_string(random.next(100000) / 100.0) + "</v></c></row>";
            g.textCells += 5;
        }
        x += "</sheetData></worksheet>";
    }
    g.distinct = (long long)strings.size();
    std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
                      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\""
        + std::to_string(g.textCells) + "\" uniqueCount=\"" + std::to_string(strings.size())
        + "\">";
    for (const std::string& t : strings)
        sst += "<si><t>" + Escape(t) + "</t></si>";
    sst += "</sst>";

    const std::string styles
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet "
          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts "
          "count=\"1\"><font><sz "
          "val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills count=\"1\"><fill><patternFill "
          "patternType=\"none\"/></fill></fills><borders "
          "count=\"1\"><border/></borders><cellStyleXfs "
          "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
          "borderId=\"0\"/></cellStyleXfs><cellXfs "
          "count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
          "xfId=\"0\"/></cellXfs></styleSheet>";

    bench::WriteTwoSheetWorkbook(
        path, { std::string("Orders 2023"), std::string("Orders 2024") }, sheets, sst, styles);
    return g;
}

struct ComponentTimes {
    double open = 0;
    double write = 0;
    double save = 0;
};

// The component alone: open, every text cell given a new text, save.
ComponentTimes Component(const std::string& source, const std::string& target)
{
    ComponentTimes t;
    QElapsedTimer clock;
    clock.start();
    auto book = workbook::Workbook::Open(source);
    std::vector<std::pair<workbook::Worksheet*, workbook::CellPosition>> cells;
    for (int s : book->WorksheetIndices()) {
        workbook::Worksheet& sheet = book->GetWorksheet(s);
        for (const workbook::CellPosition& at : sheet.StoredCells()) {
            if (sheet.IsTextConstant(at.row, at.column))
                cells.push_back({ &sheet, at });
        }
    }
    t.open = clock.nsecsElapsed() / 1e9;
    clock.restart();
    for (const auto& [sheet, at] : cells)
        sheet->SetValue(at.row, at.column, "[th] " + sheet->Value(at.row, at.column));
    t.write = clock.nsecsElapsed() / 1e9;
    clock.restart();
    book->SaveAs(target, [](const std::string&, const std::string&) { return true; });
    t.save = clock.nsecsElapsed() / 1e9;
    return t;
}

struct CliRun {
    double seconds = 0;
    int requests = 0;
    int status = -1;
    long long characters = 0; // "Characters sent" of the summary
};

// The memory of the runs: a folder of the benchmark's own (XDG_DATA_HOME), so that
// the user's memory is neither read nor written.
QString g_dataHome;

// `cutAfter` >= 0: the service answers the key test and that many requests, then
// resets every connection.
CliRun Cli(
    test::FakeService& fake, const QString& folder, const QStringList& args, int cutAfter = -1)
{
    fake.reset();
    if (cutAfter >= 0) {
        fake.addFault(QStringLiteral("delay:%1").arg(kDelayMs), {}, 1 + cutAfter);
        fake.addFault(QStringLiteral("reset"), {}, -1);
    } else {
        fake.setDelay(kDelayMs);
    }
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVRELLO_API_KEY"), QStringLiteral("bench-key"));
    env.insert(QStringLiteral("TAVRELLO_NO_KEYRING"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), g_dataHome);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(TAVRELLO_CLI_PATH),
        QStringList { QStringLiteral("translate"), QStringLiteral("--quiet"),
            QStringLiteral("--out"), folder }
            + args);
    p.waitForFinished(-1);
    CliRun run;
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.status = p.exitCode();
    run.requests = int(fake.requests().size());
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression sent(QStringLiteral("Characters sent: (\\d+)"));
    run.characters = sent.match(out).captured(1).toLongLong();
    if (run.status != 0 && cutAfter < 0)
        std::fprintf(
            stderr, "tavrello-cli exited with %d:\n%s\n", run.status, out.toUtf8().constData());
    return run;
}

// A command run under /usr/bin/time, which reports the peak resident memory of the
// command's own process (a process started from this benchmark would count the pages
// it shares with it).
struct Measured {
    double seconds = 0; // wall-clock
    double processor = 0; // user + system time of the command's process, all its threads
    double peakMb = 0;
    int status = -1;
    QString output;
};

Measured Run(const QString& program, const QStringList& args)
{
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("peak"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAVRELLO_API_KEY"), QStringLiteral("bench-key"));
    env.insert(QStringLiteral("TAVRELLO_NO_KEYRING"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), g_dataHome);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral("/usr/bin/time"),
        QStringList { QStringLiteral("-f"), QStringLiteral("%U %S %M"), QStringLiteral("-o"),
            report, program }
            + args);
    p.waitForFinished(-1);
    Measured m;
    m.seconds = clock.nsecsElapsed() / 1e9;
    m.status = p.exitCode();
    m.output = QString::fromUtf8(p.readAll());
    QFile f(report);
    if (f.open(QIODevice::ReadOnly)) {
        const QStringList figures
            = QString::fromUtf8(f.readAll()).trimmed().split('\n').last().split(' ');
        if (figures.size() == 3) {
            m.processor = figures[0].toDouble() + figures[1].toDouble();
            m.peakMb = figures[2].toDouble() / 1024.0;
        }
    }
    if (m.status != 0)
        std::fprintf(stderr, "%s exited with %d:\n%s\n", qPrintable(program), m.status,
            qPrintable(m.output));
    return m;
}

// User + system seconds a process has used so far (Linux), 0 when it cannot be read.
double ProcessorSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // After the command name in parentheses: fields 3 onwards; utime and stime are 14 and 15.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

Measured MedianOf(int times, const std::function<Measured()>& run)
{
    std::vector<Measured> runs;
    for (int i = 0; i < times; ++i)
        runs.push_back(run());
    std::sort(runs.begin(), runs.end(),
        [](const Measured& a, const Measured& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

// The batch program's own cost against the component's on one workbook size.
bool BatchProgramCost(test::FakeService& fake, const QTemporaryDir& dir, int cells)
{
    const std::string source
        = dir.filePath(QStringLiteral("orders-%1.xlsx").arg(cells)).toStdString();
    bench::GenerateOrders(source, cells);
    const QString src = QString::fromStdString(source);
    std::printf("\nworkbook of bench_workbook: 2 sheets, %d cells, 40%% text (%d text cells)\n",
        cells, cells / 10 * 4);
    // The component: in a process of its own, so that its peak is its own.
    // On one thread, and on two as tavrello-cli runs it (SetSaveOnTwoThreads): the
    // targets are against the second.
    const Measured oneThread = MedianOf(3, [&] {
        return Run(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--component"), src, dir.filePath(QStringLiteral("component.xlsx")) });
    });
    const Measured component = MedianOf(3, [&] {
        return Run(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--component"), src, dir.filePath(QStringLiteral("component.xlsx")),
                QStringLiteral("--two-threads") });
    });
    fake.reset();
    fake.setDelay(0);
    const QString out = dir.filePath(QStringLiteral("out"));
    const auto translate = [&] {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        return Run(QStringLiteral(TAVRELLO_CLI_PATH),
            { QStringLiteral("translate"), QStringLiteral("--quiet"), QStringLiteral("--out"), out,
                src });
    };
    // The first run sends every text (the memory holds none of them), the next ones
    // find every text in the memory.
    const QString memory = g_dataHome + QStringLiteral("/tavrello/memory.sqlite");
    for (const char* suffix : { "", "-wal", "-shm" })
        QFile::remove(memory + QLatin1String(suffix));
    const double fakeBefore = ProcessorSeconds(fake.processId());
    const Measured sent = translate();
    const double fakeProcessor = ProcessorSeconds(fake.processId()) - fakeBefore;
    const Measured cli = MedianOf(3, translate);
    const Measured dry = MedianOf(3, [&] {
        return Run(QStringLiteral(TAVRELLO_CLI_PATH),
            { QStringLiteral("translate"), QStringLiteral("--quiet"), QStringLiteral("--dry-run"),
                src });
    });
    std::printf("  (wall-clock seconds, the median of 3 runs unless said; processor: user + system "
                "seconds of that run's process, all its threads)\n");
    std::printf(
        "  component alone, open + rewrite every text + save         %6.2f s  processor %5.2f s  "
        "peak %6.1f MB  (one thread)\n",
        oneThread.seconds, oneThread.processor, oneThread.peakMb);
    std::printf(
        "  the same on two threads, as tavrello-cli runs it          %6.2f s  processor %5.2f s  "
        "peak %6.1f MB  (the ratios below are against this)\n",
        component.seconds, component.processor, component.peakMb);
    std::printf(
        "  tavrello-cli translate, every text sent (fake, no delay)  %6.2f s  processor %5.2f s  "
        "peak %6.1f MB  %.2fx the component (one run)\n",
        sent.seconds, sent.processor, sent.peakMb, sent.seconds / component.seconds);
    std::printf(
        "    the fake service answering it, in its own process          processor %5.2f s\n",
        fakeProcessor);
    std::printf(
        "  tavrello-cli translate, every text from the memory        %6.2f s  processor %5.2f s  "
        "peak %6.1f MB  %.2fx the component (target <= 1.25x: %s)\n",
        cli.seconds, cli.processor, cli.peakMb, cli.seconds / component.seconds,
        cli.seconds <= 1.25 * component.seconds ? "met" : "MISSED");
    std::printf(
        "  tavrello-cli translate --dry-run                          %6.2f s  processor %5.2f s  "
        "peak %6.1f MB  %.2fx the component (target <= 0.5x: %s)\n",
        dry.seconds, dry.processor, dry.peakMb, dry.seconds / component.seconds,
        dry.seconds <= 0.5 * component.seconds ? "met" : "MISSED");
    bool ok = sent.status == 0 && cli.status == 0 && dry.status == 0;
    if (cells >= 2000000) {
        const Measured openpyxl = Run(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(BENCH_WORKBOOK_DIR "/openpyxl_job.py"), src,
                dir.filePath(QStringLiteral("openpyxl.xlsx")) });
        std::printf(
            "  openpyxl, load_workbook + rewrite every text + save       %6.2f s  processor "
            "%5.2f s  peak %6.1f MB (one run)\n",
            openpyxl.seconds, openpyxl.processor, openpyxl.peakMb);
        std::printf("  tavrello-cli against openpyxl: %.1fx faster with every text sent, %.1fx "
                    "with every text from the memory (target >= 25x: %s)\n",
            openpyxl.seconds / sent.seconds, openpyxl.seconds / cli.seconds,
            openpyxl.seconds >= 25 * sent.seconds ? "met" : "MISSED");
        ok = ok && openpyxl.status == 0;
    }
    std::fflush(stdout);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--component") == 0) {
        if (argc >= 5 && std::strcmp(argv[4], "--two-threads") == 0)
            workbook::SetSaveOnTwoThreads(true);
        Component(argv[2], argv[3]);
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--generate") == 0) {
        // The workbook of the cost measurement alone, to profile tavrello-cli on it.
        bench::GenerateOrders(argv[2], std::max(10, std::atoi(argv[3])));
        return 0;
    }
    QCoreApplication app(argc, argv);
    const bool costOnly = argc > 1 && std::strcmp(argv[1], "--cost-only") == 0;
    const int rows = argc > 1 && !costOnly ? std::max(1, std::atoi(argv[1])) : 20000;
    if (qEnvironmentVariableIsEmpty("TAVRELLO_FAKE_SERVICE"))
        qputenv("TAVRELLO_FAKE_SERVICE", TAVRELLO_FAKE_SERVICE_PATH);
    test::FakeService fake;
    fake.useAsEndpoint();

    QTemporaryDir dir;
    g_dataHome = dir.filePath(QStringLiteral("data"));
    const QString memoryFile = g_dataHome + QStringLiteral("/tavrello/memory.sqlite");
    const auto forgetMemory = [&] {
        for (const char* suffix : { "", "-wal", "-shm" })
            QFile::remove(memoryFile + QLatin1String(suffix));
    };
    if (costOnly) {
        std::vector<int> sizes;
        for (int i = 2; i < argc; ++i)
            sizes.push_back(std::max(10, std::atoi(argv[i])));
        if (sizes.empty())
            sizes = { 500000, 2000000 };
        bool ok = true;
        for (int cells : sizes)
            ok = BatchProgramCost(fake, dir, cells) && ok;
        return ok ? 0 : 1;
    }
    const std::string big = dir.filePath(QStringLiteral("orders.xlsx")).toStdString();
    const std::string sample = dir.filePath(QStringLiteral("sample.xlsx")).toStdString();
    const Generated g = Generate(big, rows);
    const Generated s = Generate(sample, 200); // 2 sheets x 200 rows x 5 texts = 2,000 cells
    std::printf("workbook: 2 sheets, %lld text cells, %lld distinct texts (%.1f%%)\n", g.textCells,
        g.distinct, 100.0 * double(g.distinct) / double(g.textCells));

    ComponentTimes best { 1e9, 1e9, 1e9 };
    for (int i = 0; i < 3; ++i) {
        const ComponentTimes t
            = Component(big, dir.filePath(QStringLiteral("component.xlsx")).toStdString());
        best.open = std::min(best.open, t.open);
        best.write = std::min(best.write, t.write);
        best.save = std::min(best.save, t.save);
    }
    const double component = best.open + best.save;
    std::printf("component alone: open %.2f s, write every text cell %.2f s, save %.2f s\n",
        best.open, best.write, best.save);

    forgetMemory();
    const CliRun batched
        = Cli(fake, dir.filePath(QStringLiteral("out-batched")), { QString::fromStdString(big) });
    QList<test::RecordedRequest> fullRequests = fake.requests();
    fullRequests.removeFirst(); // the key test
    const double budget = 1.2 * (batched.requests * kDelayMs / 1000.0 + component);
    std::printf("default mode: %d requests (the key test included), %.2f s wall\n",
        batched.requests, batched.seconds);
    std::printf("  target requests <= distinct / 100 = %lld: %s\n", g.distinct / 100,
        batched.requests <= g.distinct / 100 ? "met" : "MISSED");
    std::printf("  target wall <= 1.2 x (%d x %d ms + %.2f s) = %.2f s: %s (%.2f of the budget)\n",
        batched.requests, kDelayMs, component, budget, batched.seconds <= budget ? "met" : "MISSED",
        batched.seconds / budget);

    const CliRun every = Cli(fake, dir.filePath(QStringLiteral("out-every")),
        { QStringLiteral("--every-cell"), QString::fromStdString(sample) });
    const double scale = double(g.textCells) / double(s.textCells);
    std::printf("--every-cell on %lld cells: %d requests, %.2f s wall; scaled to %lld cells: %.0f "
                "requests, %.0f s "
                "(%.0f times the default mode's requests, %.0f times its time)\n",
        s.textCells, every.requests, every.seconds, g.textCells, every.requests * scale,
        every.seconds * scale, every.requests * scale / batched.requests,
        every.seconds * scale / batched.seconds);

    // Everything remembered: the same run again.
    QElapsedTimer clock;
    double rememberedBest = 1e9;
    int rememberedRequests = 0;
    int rememberedStatus = 0;
    for (int i = 0; i < 3; ++i) {
        const CliRun remembered = Cli(
            fake, dir.filePath(QStringLiteral("out-remembered")), { QString::fromStdString(big) });
        rememberedBest = std::min(rememberedBest, remembered.seconds);
        rememberedRequests = remembered.requests;
        rememberedStatus |= remembered.status;
    }
    std::printf("fully remembered run: %d requests (the key test included), %.2f s wall (best "
                "of 3)\n",
        rememberedRequests, rememberedBest);
    const double withWrites = component + best.write;
    std::printf("  target requests == 1: %s; target wall <= 1.3 x open and save %.2f s = %.2f s: "
                "%s (%.1f x); against open, write and save %.2f s: %.1f x\n",
        rememberedRequests == 1 ? "met" : "MISSED", component, 1.3 * component,
        rememberedBest <= 1.3 * component ? "met" : "MISSED", rememberedBest / component,
        withWrites, rememberedBest / withWrites);

    // A cut once half the characters were answered, then the same command again. The
    // cut point comes from the requests of the full run, in the order they came.
    std::vector<long long> perRequest;
    for (const test::RecordedRequest& q : fullRequests) {
        long long characters = 0;
        for (const QString& t : q.texts())
            characters += t.toUcs4().size();
        perRequest.push_back(characters);
    }
    int cutAfter = 0;
    long long before = 0;
    while (cutAfter < int(perRequest.size()) && 2 * before < batched.characters)
        before += perRequest[std::size_t(cutAfter++)];
    forgetMemory();
    const CliRun cut = Cli(
        fake, dir.filePath(QStringLiteral("out-cut")), { QString::fromStdString(big) }, cutAfter);
    const CliRun rerun
        = Cli(fake, dir.filePath(QStringLiteral("out-cut")), { QString::fromStdString(big) });
    const double share = double(rerun.characters) / double(std::max(1LL, batched.characters));
    std::printf("cut after %d of %zu requests (%.1f%% of the characters): exit %d, %lld "
                "characters answered; the rerun: exit %d, %d requests, %lld characters (sent "
                "twice: %lld)\n",
        cutAfter, perRequest.size(), 100.0 * double(before) / double(batched.characters),
        cut.status, cut.characters, rerun.status, rerun.requests, rerun.characters,
        cut.characters + rerun.characters - batched.characters);
    std::printf("  target rerun <= 52%% of the full run's %lld characters: %.1f%% %s\n",
        batched.characters, 100.0 * share, share <= 0.52 ? "met" : "MISSED");

    // Look-ups in a large memory, in this process.
    {
        const QString path = dir.filePath(QStringLiteral("large.sqlite"));
        auto memory = job::TranslationMemory::Open(path);
        QElapsedTimer fill;
        fill.start();
        for (int chunk = 0; chunk < 100; ++chunk) {
            QStringList texts;
            QStringList answers;
            for (int i = 0; i < 10000; ++i) {
                const int n = chunk * 10000 + i;
                texts
                    << QStringLiteral("Delivered late because of a supplier delay, ref %1").arg(n);
                answers << QStringLiteral("[th] Delivered late, ref %1").arg(n);
            }
            memory->Store(0, texts, answers);
        }
        const double filled = fill.nsecsElapsed() / 1e9;
        Lcg random;
        QStringList wanted;
        for (int i = 0; i < 33000; ++i) {
            // Two in three are in the memory.
            const unsigned n = random.next(1500000);
            wanted << QStringLiteral("Delivered late because of a supplier delay, ref %1").arg(n);
        }
        memory.reset();
        memory = job::TranslationMemory::Open(path);
        clock.start();
        const auto found = memory->Find(0, wanted);
        const double lookups = clock.nsecsElapsed() / 1e9;
        long long hits = 0;
        for (const auto& f : found)
            hits += f ? 1 : 0;
        std::printf("memory of %lld rows (filled in %.1f s): 33,000 look-ups (%lld found) in %.3f "
                    "s: %s\n",
            memory->RowCount(), filled, hits, lookups, lookups < 1.0 ? "met" : "MISSED");
    }
    bool ok
        = batched.status == 0 && every.status == 0 && rememberedStatus == 0 && rerun.status == 0;
    for (int cells : { 500000, 2000000 })
        ok = BatchProgramCost(fake, dir, cells) && ok;
    return ok ? 0 : 1;
}
