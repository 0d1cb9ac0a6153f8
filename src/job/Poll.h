#pragma once
// Long loops of the job (over every cell of a workbook) call Poll() now and then so
// that the program can stop at once (Ctrl-C in the batch program) even where no
// events run. What a poll does is set by the program; by default nothing.
namespace tavrello::job {

void SetPollRoutine(void (*routine)());
void Poll();

} // namespace tavrello::job
