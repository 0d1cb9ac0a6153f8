#pragma once
// Pointer images beside the program: HAND-M.CUR (the hand over push buttons) and
// drag.ico (carrying an entry of the file list). Both are Windows cursor/icon files,
// which Qt reads; the hot spot of a .cur file is taken from its header.
#include <QCursor>
#include <QString>

#include <optional>

namespace tavrello {

// The pointer in the file, or nothing when it is missing or cannot be read.
std::optional<QCursor> LoadPointerFile(const QString& path);

} // namespace tavrello
