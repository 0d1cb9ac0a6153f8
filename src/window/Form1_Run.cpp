// "Start Changing": the conversion run over the listed files.
#include "window/Form1.h"

namespace tavrello {

void Form1::PushButton2_Click() {}

} // namespace tavrello
