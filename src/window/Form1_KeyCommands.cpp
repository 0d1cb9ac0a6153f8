// The API key commands: Help, Enter Your API Key, Test Your API Key.
#include "window/Form1.h"

namespace tavrello {

void Form1::PushButton4_Click() {}

void Form1::PushButton6_Click() {}

void Form1::PushButton8_Click() {}

} // namespace tavrello
