// libFuzzer target over the workbook component; the check itself is in
// WorkbookFuzzCheck.cpp, where the meaning of an input is told.
#include "WorkbookFuzzCheck.h"

#include "platform/workbook/ZipPackage.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace tavrello::workbook;

namespace {
std::string TempDir()
{
    static std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/fuzz_workbook.XXXXXX";
        const char* made = mkdtemp(pattern.data());
        return std::string(made ? made : "/tmp");
    }();
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CurrentInflateLimits() = InflateLimits { std::size_t(64) << 20, std::size_t(256) << 20 };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string problem = CheckWorkbookInput(data, size, TempDir());
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
