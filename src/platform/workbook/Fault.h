#pragma once
// A fault found inside a package: its description says what is wrong where ("the
// part xl/workbook.xml is damaged at line 3: ..."), and the operation that met it
// turns it into a Failure that names the workbook and says what to do.
// Internal to the component.
#include "platform/Failure.h"

#include <string>

namespace tavrello::workbook {

class Fault : public Failure {
public:
    using Failure::Failure;
};

[[noreturn]] inline void ThrowFault(const std::string& what) { throw Fault(what); }

} // namespace tavrello::workbook
