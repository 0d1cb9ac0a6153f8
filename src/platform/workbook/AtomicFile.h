#pragma once
// Writing a file so that it is either wholly the old one or wholly the new one:
// the new bytes go into a temporary file in the same folder, are flushed to disk,
// given the permissions (and, where allowed, the owner) of the file they replace,
// and renamed over it. Where the file system allows, the temporary file has no name
// until it is complete, so a save that is killed leaves nothing behind; elsewhere
// it is named ".NAME.XXXXXX" and removed when a hang-up, interrupt or termination
// signal ends the process during the save. Internal to the component; failures
// throw tavrello::Failure and leave the target and the folder as they were.
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <time.h>

namespace tavrello::workbook {

// What the file a workbook was read from was, to find out before writing over it
// whether it still is that file.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    bool link = false; // the path named a symbolic link
    std::string resolved; // the file that was read (the link's target, or the path)
};

// What the file at `path` is now (known false when it cannot be read), for a later
// WriteFileAtomically over it.
FileIdentity IdentifyFile(const std::string& path);

// With `expected`, the file at `path` must still be the one that was read: the same
// device, inode, size and modification time, and no link where there was none; else
// nothing is written and the Failure says so. A link that was there is written
// through to the file it named when the file was read. `written` gets the identity
// of the file written.
void WriteFileAtomically(const std::string& path, std::string_view bytes,
    const FileIdentity* expected = nullptr, FileIdentity* written = nullptr);
// The same with the bytes written by `fill` into the temporary file (open for writing
// at its start). `fill` reports a failure to write as a std::system_error holding the
// errno (told as any failure to write is); anything else it throws goes on as it is,
// the temporary file removed.
void WriteFileAtomically(const std::string& path, const std::function<void(int fd)>& fill,
    const FileIdentity* expected = nullptr, FileIdentity* written = nullptr);
// Writes all of `bytes` at the file's position; throws a std::system_error when it cannot.
void WriteAll(int fd, std::string_view bytes);

// Reads a whole file, after checking that it is a regular file no larger than
// `maxSize` that starts as a zip package does. A file that is no zip is described
// from its first bytes (what it is, what to do) without reading it whole. Throws a
// Failure a user can act on (no such file, no permission, a folder, too large).
std::string ReadWholeFile(
    const std::string& path, std::size_t maxSize, FileIdentity* identity = nullptr);

// For tests: runs once the temporary file is written, before it takes the name.
std::function<void()>& SaveWrittenHook();
// For tests: use a named temporary file even where one without a name can be made.
bool& ForceNamedTemporaryFile();

} // namespace tavrello::workbook
