// Benchmark: a workbook of two sheets of 50,000 rows by 5 columns (200,000 text
// cells in shared strings, numbers and formulas). One run measures
//  - this component: open, rewrite every text constant, save;
//  - openpyxl: load_workbook, the same change, save;
//  - the zlib floor: inflating the sheet and shared-string parts and deflating
//    them again at the level the component writes with;
// and prints the times, their ratios and each job's peak memory (every job in a
// process of its own). Targets: 15 times faster than openpyxl, within 1.5 times
// the floor, under 150 MB.
#include "platform/workbook/Workbook.h"

#include "TwoSheetWorkbook.h"

#include <zip.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace tavrello::workbook;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 50000;
constexpr int kSheets = 2;

void Generate(const std::string& path)
{
    static const char* categories[] = { "Hardware", "Software", "Services", "Training", "Support",
        "Licences", "Travel", "Office", "Marketing", "Research" };
    std::vector<std::string> strings;
    std::string sheets[kSheets];
    for (int s = 0; s < kSheets; ++s) {
        std::string& x = sheets[s];
        x = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
            "relationships\"><dimension ref=\"A1:E"
            + std::to_string(kRows) + "\"/><sheetData>";
        for (int r = 1; r <= kRows; ++r) {
            std::string row = std::to_string(r);
            int name = int(strings.size());
            strings.push_back("Order line " + std::to_string(s * kRows + r) + " for customer "
                + std::to_string(r % 977));
            int category = 0; // shared strings of the categories are added first below
            category = int(r % 10);
            x += "<row r=\"" + row + "\" spans=\"1:5\"><c r=\"A" + row + "\" t=\"s\"><v>"
                + std::to_string(name + 10) + "</v></c><c r=\"B" + row + "\" t=\"s\"><v>"
                + std::to_string(category) + "</v></c><c r=\"C" + row + "\"><v>"
                + std::to_string(r % 250) + "</v></c><c r=\"D" + row + "\" s=\"1\"><v>"
                + std::to_string(r * 1.25) + "</v></c><c r=\"E" + row + "\" s=\"1\"><f>C" + row
                + "*D" + row + "</f><v>" + std::to_string((r % 250) * r * 1.25) + "</v></c></row>";
        }
        x += "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
             "header=\"0.3\" "
             "footer=\"0.3\"/></worksheet>";
    }
    std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
                      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\""
        + std::to_string(kSheets * kRows * 2) + "\" uniqueCount=\""
        + std::to_string(strings.size() + 10) + "\">";
    for (const char* c : categories)
        sst += std::string("<si><t>") + c + "</t></si>";
    for (const std::string& s : strings)
        sst += "<si><t>" + s + "</t></si>";
    sst += "</sst>";
    std::string styles
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<styleSheet "
          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts "
          "count=\"1\"><font>"
          "<sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills "
          "count=\"2\"><fill><patternFill "
          "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
          "<borders "
          "count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
          "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
          "</cellStyleXfs><cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
          "borderId=\"0\" xfId=\"0\"/><xf numFmtId=\"4\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
          "xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>";
    bench::WriteTwoSheetWorkbook(
        path, { std::string("Orders"), std::string("Archive") }, sheets, sst, styles);
}

// The component's job; prints the number of cells rewritten. With `unique`, every
// cell gets a text of its own, so that no shared string can change in place and the
// sheets must be written anew (the hard case).
int ComponentJob(const std::string& source, const std::string& target, bool unique = false)
{
    auto book = Workbook::Open(source);
    long changed = 0;
    for (int index : book->WorksheetIndices()) {
        Worksheet& sheet = book->GetWorksheet(index);
        for (CellPosition p : sheet.StoredCells()) {
            if (!sheet.IsTextConstant(p.row, p.column))
                continue;
            sheet.SetValue(p.row, p.column,
                sheet.Text(p.row, p.column)
                    + (unique ? " [th " + std::to_string(p.row) + "]" : " [th]"));
            ++changed;
        }
    }
    book->SaveAs(target, [](const std::string&, const std::string&) { return true; });
    std::printf("%ld\n", changed);
    return 0;
}

// The floor: inflate the sheets and shared strings, deflate them again (level 6).
int FloorJob(const std::string& source)
{
    int error = 0;
    zip_t* archive = zip_open(source.c_str(), ZIP_RDONLY, &error);
    std::size_t total = 0;
    for (const char* name :
        { "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/sharedStrings.xml" }) {
        zip_stat_t st;
        zip_stat(archive, name, 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen(archive, name, 0);
        zip_fread(f, data.data(), data.size());
        zip_fclose(f);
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
    std::printf("%zu\n", total);
    return 0;
}

struct Run {
    double seconds
        = 0; // processor time (user and system): other work on the machine does not count
    double wall = 0;
    long peakKb = 0;
    std::string output;
};

// Runs a job in a process of its own; its time and peak resident memory.
Run Measure(const std::vector<std::string>& argv)
{
    int pipefd[2];
    if (pipe(pipefd) != 0)
        std::exit(1);
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(pipefd[1]);
    Run run;
    char buffer[256];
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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(1);
    }
    while (!run.output.empty() && (run.output.back() == '\n'))
        run.output.pop_back();
    return run;
}

Run Best(const std::vector<std::string>& argv, int times)
{
    Run best;
    for (int i = 0; i < times; ++i) {
        Run r = Measure(argv);
        if (i == 0 || r.seconds < best.seconds)
            best = r;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--component") == 0)
        return ComponentJob(argv[2], argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "--component-unique") == 0)
        return ComponentJob(argv[2], argv[3], true);
    if (argc >= 3 && std::strcmp(argv[1], "--floor") == 0)
        return FloorJob(argv[2]);

    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    self[length] = '\0';
    // The workbooks go to the folder given, or to a temporary one removed at the end.
    std::string folder = argc >= 2 ? argv[1] : std::string();
    const bool temporary = folder.empty();
    if (temporary) {
        char pattern[] = "/tmp/bench_workbook.XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            return 1;
        folder = made;
    }
    const std::string source = folder + "/orders.xlsx";
    auto t0 = Clock::now();
    Generate(source);
    std::printf("workbook: %d sheets x %d rows x 5 columns, %d text cells (%s), made in %.2f s\n",
        kSheets, kRows, kSheets * kRows * 2, source.c_str(),
        std::chrono::duration<double>(Clock::now() - t0).count());
    std::fflush(stdout);

    Run component = Best({ self, "--component", source, folder + "/component.xlsx" }, 3);
    Run unique = Best({ self, "--component-unique", source, folder + "/unique.xlsx" }, 3);
    Run floor = Best({ self, "--floor", source }, 3);
    std::printf(
        "times are processor time (user + system) of each job's process; wall-clock in brackets\n");
    std::printf("component  %7.3f s (%6.3f s)  peak %6.1f MB  (%s cells rewritten)\n",
        component.seconds, component.wall, component.peakKb / 1024.0, component.output.c_str());
    std::printf("zlib floor %7.3f s (%6.3f s)  peak %6.1f MB\n", floor.seconds, floor.wall,
        floor.peakKb / 1024.0);
    std::printf("component, every text made different so the sheets are rewritten too: %.3f s "
                "(%.3f s), peak %.1f "
                "MB, %.2fx the floor\n",
        unique.seconds, unique.wall, unique.peakKb / 1024.0, unique.seconds / floor.seconds);
    std::fflush(stdout);
    Run openpyxl = Measure({ "/usr/bin/python3", std::string(BENCH_DIR) + "/openpyxl_job.py",
        source, folder + "/openpyxl.xlsx" });
    std::printf("openpyxl   %7.3f s (%6.3f s)  peak %6.1f MB  (%s cells rewritten)\n",
        openpyxl.seconds, openpyxl.wall, openpyxl.peakKb / 1024.0, openpyxl.output.c_str());
    const double speedup = openpyxl.seconds / component.seconds;
    const double overFloor = component.seconds / floor.seconds;
    const double peakMb = component.peakKb / 1024.0;
    std::printf("speed-up over openpyxl: %.1fx (target >= 15x) %s\n", speedup,
        speedup >= 15 ? "ok" : "MISSED");
    std::printf("time over the zlib floor: %.2fx (target <= 1.5x) %s\n", overFloor,
        overFloor <= 1.5 ? "ok" : "MISSED");
    std::printf(
        "peak memory: %.1f MB (target < 150 MB) %s\n", peakMb, peakMb < 150 ? "ok" : "MISSED");
    if (temporary) {
        for (const char* name : { "orders.xlsx", "component.xlsx", "unique.xlsx", "openpyxl.xlsx" })
            unlink((folder + "/" + name).c_str());
        rmdir(folder.c_str());
    }
    return 0;
}
