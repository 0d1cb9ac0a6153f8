// Benchmark of the workbook component on two-sheet workbooks of 500,000 and 2,000,000
// cells (5 columns: a text of its own per row, one of 10 categories, two numbers and
// a formula; 40% text in shared strings). For each size, every job in a process of
// its own, each run several times and the median taken:
//  - the component: open, rewrite every text constant, save;
//  - the component with every text made different, so that no shared string changes
//    in place and the sheets are written anew as well (the hard case);
//  each of these two twice: on one thread as the window program saves (its processor
//  time), and with the save on two threads as tavrello-cli saves (its wall-clock time);
//  - the zlib floor: inflating the sheet and shared-string parts and deflating them
//    again at level 6 with zlib;
//  - the well-formedness check a save makes of every part it rewrote, alone;
//  - reading only: open and read every sheet's cells;
//  - openpyxl (the 500,000-cell workbook only): load_workbook, the same change, save.
// Memory per stored cell is the job's peak resident memory less the bytes of the
// sheets it holds, divided by the stored cells. Last, worksheets made of empty <c/>
// elements (8, 19 and 262 million of them; the last about 1 GB inflated from 1.1 MB)
// are opened and read, to show what such a sheet costs.
// Targets: 15 times faster than openpyxl; the hard case, saved on two threads as the
// batch program saves, within 1.2 times the floor (its wall-clock time against the
// floor's processor time; the floor runs on one thread);
// 64 bytes a stored cell; the large empty-cell sheet refused or read in under 2 s and
// 500 MB.
//
//   bench_workbook [--cells N[,N...]] [--runs N] [folder]
#include "platform/workbook/WellFormed.h"
#include "platform/workbook/Workbook.h"

#include "OrdersWorkbook.h"
#include "TwoSheetWorkbook.h"

#include <zip.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace tavrello::workbook;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSheets = 2;

// A worksheet part made of `rows` rows of 16,384 empty <c/> elements, deflated as it
// is made (it is never held whole), put in place of sheet1.xml of `path`.
struct Streamed {
    std::string data;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::size_t offset = 0;
};

zip_int64_t StreamedSource(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t cmd)
{
    auto* part = static_cast<Streamed*>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        part->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        std::size_t n = std::min<std::size_t>(length, part->data.size() - part->offset);
        std::memcpy(data, part->data.data() + part->offset, n);
        part->offset += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = part->size;
        st->comp_size = part->data.size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = part->crc;
        st->encryption_method = ZIP_EM_NONE;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC
            | ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_FREE:
        delete part;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
            ZIP_SOURCE_STAT, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
        return -1;
    }
}

std::size_t GenerateEmptyCells(const std::string& path, int rows)
{
    std::string small[kSheets];
    for (std::string& x : small)
        x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/>"
            "</worksheet>";
    bench::WriteTwoSheetWorkbook(path, { std::string("Empty cells"), std::string("Other") }, small,
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>",
        bench::kStyles);
    auto* part = new Streamed;
    z_stream z {};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string row = "<row>";
    for (int c = 0; c < 16384; ++c)
        row += "<c/>";
    row += "</row>";
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                             "<worksheet xmlns=\"http://schemas.openxmlformats.org/"
                             "spreadsheetml/2006/main\"><sheetData>";
    const std::string tail = "</sheetData></worksheet>";
    uLong crc = crc32(0, nullptr, 0);
    char buffer[1 << 16];
    auto feed = [&](const std::string& text, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = uInt(text.size());
        crc = crc32(crc, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()));
        part->size += text.size();
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            part->data.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (int r = 0; r < rows; ++r)
        feed(row, Z_NO_FLUSH);
    feed(tail, Z_FINISH);
    deflateEnd(&z);
    part->crc = std::uint32_t(crc);
    const std::size_t compressed = part->data.size();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), 0, &error);
    zip_source_t* source = archive ? zip_source_function(archive, StreamedSource, part) : nullptr;
    if (!source
        || zip_file_replace(archive,
               zip_uint64_t(zip_name_locate(archive, "xl/worksheets/sheet1.xml", 0)), source, 0)
            != 0
        || zip_close(archive) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    return compressed;
}

// The job's own peak resident memory (its VmHWM, which, unlike the peak that wait4
// reports, does not count the pages of the benchmark it was forked from), printed on a
// line of its own for Measure.
void PrintPeak()
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            std::printf("peak-kb %ld\n", std::atol(line + 6));
    if (f)
        std::fclose(f);
}

// The component's job; prints the cells rewritten, the stored cells and the bytes of
// the sheets held. With `unique`, every cell gets a text of its own, so that no
// shared string can change in place and the sheets must be written anew.
int ComponentJob(const std::string& source, const std::string& target, bool unique)
{
    const auto start = Clock::now();
    auto book = Workbook::Open(source);
    long changed = 0;
    std::size_t stored = 0;
    for (int index : book->WorksheetIndices()) {
        Worksheet& sheet = book->GetWorksheet(index);
        stored += sheet.StoredCellCount();
        for (CellPosition p : sheet.StoredCells()) {
            if (!sheet.IsTextConstant(p.row, p.column))
                continue;
            sheet.SetValue(p.row, p.column,
                sheet.Text(p.row, p.column)
                    + (unique ? " [th " + std::to_string(p.row) + "]" : " [th]"));
            ++changed;
        }
    }
    const auto saving = Clock::now();
    book->SaveAs(target, [](const std::string&, const std::string&) { return true; });
    const auto saved = Clock::now();
    // The save's own share of the job's wall-clock time, and the processor time of this
    // (the calling) thread alone, in microseconds.
    timespec own {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
    std::printf("%ld %zu %lld %lld %lld\n", changed, stored,
        (long long)std::chrono::duration_cast<std::chrono::microseconds>(saved - saving).count(),
        (long long)std::chrono::duration_cast<std::chrono::microseconds>(saved - start).count(),
        (long long)own.tv_sec * 1000000 + own.tv_nsec / 1000);
    PrintPeak();
    return 0;
}

// Open and read every sheet's stored cells; prints the text cells and the stored cells,
// or "refused" and the failure's text.
int ReadJob(const std::string& source)
{
    try {
        auto book = Workbook::Open(source);
        long texts = 0;
        std::size_t stored = 0;
        for (int index : book->WorksheetIndices()) {
            Worksheet& sheet = book->GetWorksheet(index);
            stored += sheet.StoredCellCount();
            for (CellPosition p : sheet.StoredCells())
                texts += sheet.IsTextConstant(p.row, p.column) ? 1 : 0;
        }
        std::printf("%ld %zu\n", texts, stored);
    } catch (const std::exception& e) {
        std::printf("refused: %s\n", e.what());
    }
    PrintPeak();
    return 0;
}

// The inflated bytes of the part `name` of the package.
std::string InflatedPart(zip_t* archive, const char* name)
{
    zip_stat_t st;
    zip_stat(archive, name, 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen(archive, name, 0);
    zip_fread(f, data.data(), data.size());
    zip_fclose(f);
    return data;
}

// The floor: inflate the sheets and shared strings, deflate them again (level 6);
// prints the bytes of the sheets.
int FloorJob(const std::string& source)
{
    int error = 0;
    zip_t* archive = zip_open(source.c_str(), ZIP_RDONLY, &error);
    std::size_t total = 0, sheets = 0;
    for (const char* name :
        { "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml" }) {
        std::string data = InflatedPart(archive, name);
        if (std::strstr(name, "worksheets"))
            sheets += data.size();
        z_stream z {};
        deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&z, uLong(data.size())), '\0');
        z.next_in = reinterpret_cast<Bytef*>(data.data());
        z.avail_in = uInt(data.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        deflate(&z, Z_FINISH);
        total += z.total_out;
        deflateEnd(&z);
    }
    zip_discard(archive);
    std::printf("%zu %zu\n", sheets, total);
    PrintPeak();
    return 0;
}

// The check a save makes of each part it rewrote (a strict parse by a parser other
// than the component's), over the inflated sheets and shared strings; prints the
// processor time of the check alone, in microseconds.
int CheckJob(const std::string& source)
{
    int error = 0;
    zip_t* archive = zip_open(source.c_str(), ZIP_RDONLY, &error);
    std::vector<std::string> parts;
    for (const char* name :
        { "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml" }) {
        parts.push_back(InflatedPart(archive, name));
    }
    zip_discard(archive);
    const std::clock_t start = std::clock();
    for (const std::string& part : parts)
        if (CheckWellFormed(part))
            return 1;
    std::printf("%lld\n", (long long)((std::clock() - start) * 1000000.0 / CLOCKS_PER_SEC));
    return 0;
}

struct Run {
    double seconds = 0; // processor time (user and system) of the job's process
    double wall = 0;
    long peakKb = 0; // the job's own peak resident memory

    std::string output;
};

// Runs a job in a process of its own, with at most `memoryCap` bytes of address space
// (0: no cap) and 120 s of processor time; its time and peak resident memory.
Run Measure(const std::vector<std::string>& argv, std::size_t memoryCap = 0)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        std::exit(1);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        if (memoryCap) {
            struct rlimit limit {
                memoryCap, memoryCap
            };
            setrlimit(RLIMIT_AS, &limit);
        }
        struct rlimit cpu {
            120, 120
        };
        setrlimit(RLIMIT_CPU, &cpu);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipefd[1]);
    Run run;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, std::size_t(n));
    close(pipefd[0]);
    int status = 0;
    struct rusage usage { };
    wait4(pid, &status, 0, &usage);
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.peakKb = usage.ru_maxrss;
    const std::size_t peak = run.output.rfind("peak-kb ");
    if (peak != std::string::npos) {
        run.peakKb = std::atol(run.output.c_str() + peak + 8);
        run.output.erase(peak);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (memoryCap) {
            run.output = "killed ("
                + std::string(WIFSIGNALED(status)
                        ? strsignal(WTERMSIG(status))
                        : "exit status " + std::to_string(WEXITSTATUS(status)))
                + ")";
            return run;
        }
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(1);
    }
    while (!run.output.empty() && (run.output.back() == '\n'))
        run.output.pop_back();
    return run;
}

// The run of median processor time (or, with `byWall`, wall-clock time) out of `times`.
Run Median(const std::vector<std::string>& argv, int times, bool byWall = false)
{
    std::vector<Run> runs;
    for (int i = 0; i < times; ++i)
        runs.push_back(Measure(argv));
    std::sort(runs.begin(), runs.end(), [byWall](const Run& a, const Run& b) {
        return byWall ? a.wall < b.wall : a.seconds < b.seconds;
    });
    return runs[runs.size() / 2];
}

std::vector<long long> Numbers(const std::string& text)
{
    std::vector<long long> out;
    const char* p = text.c_str();
    char* end = nullptr;
    for (long long v = std::strtoll(p, &end, 10); end != p; v = std::strtoll(p, &end, 10)) {
        out.push_back(v);
        p = end;
    }
    return out;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

} // namespace

int main(int argc, char** argv)
{
    // A component job saves on two threads, as tavrello-cli does, when told so.
    if (argc >= 5 && std::strcmp(argv[4], "--two-threads") == 0)
        SetSaveOnTwoThreads(true);
    if (argc >= 4 && std::strcmp(argv[1], "--component") == 0)
        return ComponentJob(argv[2], argv[3], false);
    if (argc >= 4 && std::strcmp(argv[1], "--component-unique") == 0)
        return ComponentJob(argv[2], argv[3], true);
    if (argc >= 3 && std::strcmp(argv[1], "--read") == 0)
        return ReadJob(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "--floor") == 0)
        return FloorJob(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "--check") == 0)
        return CheckJob(argv[2]);

    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    self[length] = '\0';
    std::vector<int> sizes { 500000, 2000000 };
    int runs = 3;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cells") == 0 && i + 1 < argc) {
            sizes.clear();
            std::string list = argv[++i];
            std::replace(list.begin(), list.end(), ',', ' ');
            for (long long n : Numbers(list))
                sizes.push_back(int(std::max(10LL, n)));
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            folder = argv[i];
        }
    }
    // The workbooks go to the folder given, or to a temporary one removed at the end.
    const bool temporary = folder.empty();
    if (temporary) {
        char pattern[] = "/tmp/bench_workbook.XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            return 1;
        folder = made;
    }
    std::vector<std::string> made;
    std::printf("every figure: the median of %d runs of a job in a process of its own; times are "
                "processor time (user + system), wall-clock in brackets; peak is the job's peak "
                "resident memory\n",
        runs);
    for (int cells : sizes) {
        const std::string source = folder + "/orders-" + std::to_string(cells) + ".xlsx";
        made.push_back(source);
        auto t0 = Clock::now();
        bench::GenerateOrders(source, cells);
        std::printf("\nworkbook %s: 2 sheets x %d rows x 5 columns = %d cells, 40%% text, made "
                    "in %.1f s\n",
            source.c_str(), cells / 10, cells / 10 * 10,
            std::chrono::duration<double>(Clock::now() - t0).count());
        std::fflush(stdout);
        const std::string out = folder + "/out.xlsx";
        made.push_back(out);
        Run component = Median({ self, "--component", source, out }, runs);
        auto fileSize = [](const std::string& path) {
            struct stat info { };
            return stat(path.c_str(), &info) == 0 ? double(info.st_size) : 0.0;
        };
        Run component2 = Median({ self, "--component", source, out, "--two-threads" }, runs, true);
        const double rewriteSize = fileSize(out);
        Run unique = Median({ self, "--component-unique", source, out }, runs);
        Run unique2
            = Median({ self, "--component-unique", source, out, "--two-threads" }, runs, true);
        const double uniqueSize = fileSize(out);
        Run read = Median({ self, "--read", source }, runs);
        Run floor = Median({ self, "--floor", source }, runs);
        Run check = Median({ self, "--check", source }, runs);
        const auto counts = Numbers(component.output);
        const auto floorFigures = Numbers(floor.output);
        const double stored = counts.size() > 1 ? double(counts[1]) : 1;
        const double sheetBytes = floorFigures.empty() ? 0 : double(floorFigures[0]);
        auto perCell = [&](const Run& r) { return (r.peakKb * 1024.0 - sheetBytes) / stored; };
        // The save's share of a job's wall-clock time.
        auto saveShare = [](const Run& r) {
            const auto n = Numbers(r.output);
            return n.size() > 3 && n[3] > 0 ? double(n[2]) / double(n[3]) : 0.0;
        };
        auto printJob = [&](const char* what, const Run& one, const Run& two, bool target) {
            std::printf("  %s\n", what);
            std::printf("    processor time, one thread (as the window saves)       %6.2f s "
                        "(%6.2f s)  peak %6.1f MB  %.2fx the floor%s\n",
                one.seconds, one.wall, one.peakKb / 1024.0, one.seconds / floor.seconds,
                target ? " (target <= 1.2x applies to the wall, two threads)" : "");
            std::printf("    wall, two threads as tavrello-cli saves                %6.2f s "
                        "(processor time %.2f s, save %.0f%% of the wall)  peak %6.1f MB  "
                        "%.2fx the floor",
                two.wall, two.seconds, 100 * saveShare(two), two.peakKb / 1024.0,
                two.wall / floor.seconds);
            if (target)
                std::printf(" (target <= 1.2x: %s)", Verdict(two.wall <= 1.2 * floor.seconds));
            std::printf("\n");
            // What the calling thread ran itself: the wall on an idle machine is this plus
            // the moments it waits for the other thread, whatever else the machine runs.
            const auto n = Numbers(two.output);
            if (n.size() > 4)
                std::printf("      of which on the calling thread                       %6.2f s "
                            "processor time  %.2fx the floor\n",
                    double(n[4]) / 1e6, double(n[4]) / 1e6 / floor.seconds);
        };
        std::printf("  zlib floor (inflate + zlib deflate-6 of both sheets and the shared "
                    "strings, one thread)  %6.2f s (%6.2f s)  peak %6.1f MB; each ratio below is "
                    "against its processor time\n",
            floor.seconds, floor.wall, floor.peakKb / 1024.0);
        const std::string rewriteName = "component, open + rewrite "
            + std::to_string(counts.empty() ? 0 : counts[0]) + " texts + save";
        printJob(rewriteName.c_str(), component, component2, false);
        printJob(
            "component, every text made different (sheets rewritten too)", unique, unique2, true);
        const auto checkMicros = Numbers(check.output);
        const double checkSeconds = checkMicros.empty() ? 0 : double(checkMicros[0]) / 1e6;
        std::printf("  the well-formedness check alone of the rewritten parts (both sheets "
                    "and the shared strings)  %6.2f s, %.2fx the floor\n",
            checkSeconds, checkSeconds / floor.seconds);
        std::printf("  files: the workbook %.2f MB; saved, rewritten %.2f MB, every text "
                    "different %.2f MB\n",
            fileSize(source) / 1048576.0, rewriteSize / 1048576.0, uniqueSize / 1048576.0);
        std::printf("  component, open + read every sheet's cells                             "
                    "%6.2f s (%6.2f s)  peak %6.1f MB  %.2fx the rewrite\n",
            read.seconds, read.wall, read.peakKb / 1024.0, read.seconds / component.seconds);
        std::printf("  memory per stored cell beyond the %.0f MB of sheet text held (%.0f stored "
                    "cells): rewrite %.0f bytes, every text different %.0f bytes, read %.0f "
                    "bytes (target <= 64: %s)\n",
            sheetBytes / 1048576.0, stored, perCell(component), perCell(unique), perCell(read),
            Verdict(perCell(component) <= 64 && perCell(unique) <= 64));
        if (cells <= 500000) {
            const std::string target = folder + "/openpyxl.xlsx";
            made.push_back(target);
            Run openpyxl = Measure({ "/usr/bin/python3",
                std::string(BENCH_DIR) + "/openpyxl_job.py", source, target });
            std::printf("  openpyxl, load_workbook + rewrite %s texts + save                   "
                        "%6.2f s (%6.2f s)  peak %6.1f MB (one run)\n",
                openpyxl.output.c_str(), openpyxl.seconds, openpyxl.wall, openpyxl.peakKb / 1024.0);
            std::printf("  speed-up over openpyxl (processor time): %.1fx (target >= 15x: %s)\n",
                openpyxl.seconds / component.seconds,
                Verdict(openpyxl.seconds >= 15 * component.seconds));
        }
        std::fflush(stdout);
    }

    // Sheets of empty cells: what an index that keeps such cells would spend.
    std::printf("\nworksheets of rows of 16,384 empty <c/> cells (open + read, one run, under a "
                "4 GiB address-space cap and 120 s of processor time):\n");
    for (int rows : { 500, 1160, 16000 }) {
        const std::string path = folder + "/empty-cells-" + std::to_string(rows) + ".xlsx";
        made.push_back(path);
        const std::size_t compressed = GenerateEmptyCells(path, rows);
        Run r = Measure({ self, "--read", path }, std::size_t(4) << 30);
        const double inflated = double(rows) * (16384 * 4 + 11);
        std::printf("  %d rows, %.0f million cells, %.0f KB deflated, %.0f MB inflated: %.2f s "
                    "(%.2f s), peak %.1f MB: %s\n",
            rows, rows * 16384 / 1e6, compressed / 1024.0, inflated / 1048576.0, r.seconds, r.wall,
            r.peakKb / 1024.0, r.output.c_str());
        if (rows == 16000)
            std::printf("  target: refused or read, in under 2 s and 500 MB: %s\n",
                Verdict(r.output.rfind("killed", 0) != 0 && r.wall < 2 && r.peakKb < 500 * 1024));
    }
    if (temporary) {
        for (const std::string& path : made)
            unlink(path.c_str());
        rmdir(folder.c_str());
    }
    return 0;
}
