#pragma once
// The one exception type of the program. A failing step throws a Failure whose
// description (UTF-8) is written for the user: what went wrong and what to do.
// Routines that run under an error handler catch it and show the error report.
#include <stdexcept>
#include <string>

namespace tavrello {

class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& description) : std::runtime_error(description) {}
    const char* description() const noexcept { return what(); }
};

} // namespace tavrello
