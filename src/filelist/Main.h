#pragma once
// The file list's path helpers.
#include "filelist/FileList.h"

#include <QString>

namespace tavrello {

// Turns every run of "/" into one "/". A path from the file dialog's folder and a
// name ("/" + "/" + "a.xlsx" for the root folder) or a folder typed with a trailing
// "/" comes out with single separators.
QString CollapseBackslashes(const QString& text);

// True when some entry's text equals the path exactly (letter case significant).
bool IsFileListed(const FileList& list, const QString& path);

} // namespace tavrello
