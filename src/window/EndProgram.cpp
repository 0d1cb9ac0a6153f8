#include "window/EndProgram.h"

#include "platform/convert/OtherFormats.h"

#include <cstdio>
#include <cstdlib>

namespace tavrello {

namespace {

std::function<void(int)>& hook()
{
    static std::function<void(int)> h;
    return h;
}

} // namespace

void EndProgram(int exitCode)
{
    if (hook()) {
        hook()(exitCode);
        return;
    }
    // The copies of workbooks converted through LibreOffice go with the program.
    convert::EndNow();
    std::fflush(nullptr);
    // At once: no event loop unwinds, so a run in progress does not go on.
    std::_Exit(exitCode);
}

void SetEndProgramHook(std::function<void(int)> h) { hook() = std::move(h); }

} // namespace tavrello
