#pragma once
// The folder scan: the subfolders of a folder at every depth, the files of one
// folder that match a wildcard pattern, and the tests the scan applies to names and
// files. Used by "Add All Excel Files In Folder", by folders dropped onto the list and
// by the sample files.
//
// The scan never follows a symbolic link to a folder, never enters a folder it has
// already seen (same device and inode) and never enters a kernel pseudo file system
// (proc, sysfs, devtmpfs and the like); the folders it is given are always scanned.
// Unreadable folders are left out. Pending events run while it works.
#include "filelist/FileList.h"

#include <QString>
#include <QStringList>

namespace tavrello {

// Where a failure of the scan's own steps is reported.
inline constexpr const char* kGetSubDirectoriesLocation
    = "in Brommet2021/08/31.AddFolder.GetSubDirectories2016 ";

// `folders` holds folder paths each ending with "/". Removes the ones that cannot be
// listed and appends the accepted subfolders level by level (children grouped by
// parent, then grandchildren, ...), each ending with "/". With `recurse` false only
// the children are appended.
void GetSubDirectories2016(QStringList& folders, bool recurse);

// The names (no folder) of the openable files of `folder` that match `pattern`, in
// the order of the directory listing; empty when there are none. "*" is any run of
// characters, "?" one character, letter case is ignored and "*.*" matches every
// name. A pattern "*.abc" with a three-letter extension also matches longer
// extensions that begin with it ("*.xls" finds Book.xlsx), as the short names of the
// system it was made for always did.
QStringList ListFolderFiles(const QString& folder, const QString& pattern);

// The wildcard test of ListFolderFiles on one name.
bool WildcardMatch(const QString& name, const QString& pattern);

// True when the name holds a control character (below 32 or 127 to 159) or "?",
// which is also how a name that is not valid UTF-8 reads.
bool HasBadNameChars(const QString& name);

// True for an existing regular file that can be opened; never blocks.
bool IsOpenableFile(const QString& path);

// Lists the files of every folder of `folders` (each ending with "/") that match
// `pattern`: names beginning with "~" and hidden writable files (attribute value
// exactly 34) are left out, each path goes through CollapseBackslashes and is
// appended. Nothing checks for paths already listed.
void AddFolderFiles(FileList& list, const QStringList& folders, const QString& pattern);

// The folder dialog: the chosen folder, ending with "/" only for the root folder, or
// an empty text when the user cancels. `initialFolder` is preselected when not empty.
QString PickFolder(const QString& title, const QString& initialFolder);

} // namespace tavrello
