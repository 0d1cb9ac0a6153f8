#pragma once
// The file system as the file list, the folder scan and start-up see it.
//
// Names are bytes on disk, most of them UTF-8. A name that is not valid UTF-8 is kept
// without loss (NativeName.h): listed, opened and saved under its own bytes.
//
// File attributes are given as the sums the program has always used: read-only 1 (the
// user may not write the file by its permission bits), hidden 2 (the name begins with
// "."), system 4 (neither a regular file nor a folder: device, pipe, socket), folder
// 16, archive 32 (a regular file), reparse point 1024 (a symbolic link). A link carries
// 1024 together with the attributes of what it points to.
//
// Nothing here throws or reports: every failure reads as false, empty or -1.
#include <QString>
#include <QStringList>

namespace tavrello::files {

inline constexpr int kReadOnly = 1;
inline constexpr int kHidden = 2;
inline constexpr int kSystem = 4;
inline constexpr int kFolder = 16;
inline constexpr int kArchive = 32;
inline constexpr int kReparsePoint = 1024;

// The platform's limits for a path (bytes, terminating NUL included) and one name.
inline constexpr int kPathMax = 4096;
inline constexpr int kNameMax = 255;

// True when the last-change time of the file or folder can be read.
bool FileExistsByDate(const QString& path);

// True when the path names a folder (links followed); false when it cannot be read.
bool IsFolderPath(const QString& path);

// The attribute value of a path, or -1 when it cannot be read.
int FileAttributes(const QString& path);

// True for an existing regular file (links followed) that can be opened. Never blocks:
// a named pipe or device is not opened.
bool IsOpenableFile(const QString& path);

// A file name from the disk as the program's text, bytes that are not UTF-8 kept.
QString DecodeFileName(const QByteArray& name);

// The bytes of a path for the system calls.
QByteArray EncodePath(const QString& path);

// The entries of a folder in the order the directory listing returns them, "." and
// ".." left out. `ok` is false and `error` holds errno when the folder cannot be
// listed.
struct DirEntry {
    QString name;
    bool isFolder = false; // a folder itself, not a link to one
};
QList<DirEntry> ListDirectory(const QString& folder, bool* ok = nullptr, int* error = nullptr);

// The folder of the program's files: the skin, the pointers, the samples and the help
// page. Beside the program when its Samples folder is there (the build tree), else
// ../share/tavrello from the program (installed). TAVRELLO_PROGRAM_DIR replaces it
// (tests, running from a build tree with the programs elsewhere).
QString ProgramFolder();

} // namespace tavrello::files
