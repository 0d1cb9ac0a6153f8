#pragma once
// Ending the program at once: closing the main window, and a start-up that cannot go
// on. Every setting is written when it changes and saves are atomic, so nothing is
// lost by ending in the middle of work; no handler runs after this.
#include <functional>

namespace tavrello {

void EndProgram(int exitCode);

// Tests replace the ending with a recorder (the hook must return). An empty function
// restores the default, which ends the process.
void SetEndProgramHook(std::function<void(int exitCode)> hook);

} // namespace tavrello
