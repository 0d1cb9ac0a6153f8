#pragma once
// Writing a file so that it is either wholly the old one or wholly the new one:
// a temporary file in the same folder, written, flushed to disk, given the
// permissions (and, where allowed, the owner) of the file it replaces, and
// renamed over it. Internal to the component; failures throw tavrello::Failure
// and leave the target and the folder as they were.
#include <string>
#include <string_view>

namespace tavrello::workbook {

void WriteFileAtomically(const std::string& path, std::string_view bytes);

// Reads a whole file. Throws a Failure a user can act on (no such file, no
// permission, a folder).
std::string ReadWholeFile(const std::string& path);

} // namespace tavrello::workbook
