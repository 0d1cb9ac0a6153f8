/*
 * Holds the one routine Poll calls, when the program has set one.
 */
#include "job/Poll.h"

namespace tavrello::job {

namespace {
void (*g_routine)() = nullptr;
}

void SetPollRoutine(void (*routine)()) { g_routine = routine; }

void Poll()
{
    if (g_routine)
        g_routine();
}

} // namespace tavrello::job
