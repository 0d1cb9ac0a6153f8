/*
 * Reads a workbook's zip package held whole in memory and writes a changed copy of it to a file.
 * The constructor first rejects bytes that are not a zip, with a message naming what they look
 * like. It then opens them through libzip and indexes entry names case-blind, refusing names that
 * clash. Reads go through Stat, which applies the shared limits from CurrentInflateLimits and the
 * package's running total in inflated_. Deflated parts are inflated with libdeflate in one call,
 * from bytes taken in place where the headers allow; other parts go through libzip's reader. Parts
 * to save are compressed by Compress, and Write hands them to libzip as already-deflated sources
 * over a function source that keeps the unchanged head of the old package and streams the rest to
 * a file descriptor.
 */
#include "platform/workbook/ZipPackage.h"

#include "platform/Failure.h"
#include "platform/workbook/Fault.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>

namespace tavrello::workbook {

namespace {

// libdeflate's level 5 for the small parts: within half a percent of zlib's level 6,
// several times faster. Its level 4, faster again by a third, for a part of a megabyte
// or more: on large sheets and shared strings it gives what zlib's level 6 gives, or less.
constexpr int kCompressionLevel = 5;
constexpr int kLargePartLevel = 4;
// Compress compares the input size with this: 1 << 20 bytes (1 MiB) or more is compressed at
// kLargePartLevel.
constexpr std::size_t kLargePart = std::size_t(1) << 20;

// ASCII-only lower-casing, the key under which entry names are indexed and looked up:
// "XL/Workbook.XML" becomes "xl/workbook.xml", and bytes outside A to Z, UTF-8 included, stay as
// they are.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

bool StartsWith(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool Contains(std::string_view haystack, std::string_view needle)
{
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end())
        != haystack.end();
}

// Widens ASCII to UTF-16LE by following each byte with a zero byte, so "AB" becomes 'A', 0, 'B',
// 0; DescribeNonZip uses it to find stream names stored in that form.
std::string Utf16Le(std::string_view ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// Owns a libzip error record for the length of a scope, initialised on construction and finalised
// on destruction, so every return and throw in the constructor and in Write releases it.
class ZipError {
public:
    ZipError() { zip_error_init(&error_); }
    ~ZipError() { zip_error_fini(&error_); }
    zip_error_t* get() { return &error_; }
    std::string text() { return zip_error_strerror(&error_); }
    int code() { return zip_error_code_zip(&error_); }

private:
    zip_error_t error_;
};

// A part handed to libzip as data already compressed, so that libzip copies it
// (it would deflate at level 9 an entry that keeps its method).
struct Deflated {
    // The caller's CompressedPart must outlive the libzip source; Write passes entries of its
    // `changed` map, which stay alive until zip_close returns.
    const ZipPackage::CompressedPart* part = nullptr;
    // Read position within the compressed bytes, reset on every open so that libzip can read the
    // part more than once.
    std::size_t offset = 0;
    zip_error_t error;
};

// libzip callback that serves one Deflated part. STAT reports deflate as the method, together with
// the stored size, compressed size and CRC, which is what lets libzip copy the bytes instead of
// compressing them. FREE deletes the Deflated, so once zip_source_function has succeeded the
// source owns it.
zip_int64_t DeflatedSource(
    void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* part = static_cast<Deflated*>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        part->offset = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const std::string_view bytes = part->part->Data();
        // At the end of the part this returns fewer bytes than asked, and zero once offset has
        // reached the size, which libzip takes as the end of the data.
        std::size_t n = std::min<std::size_t>(std::size_t(length), bytes.size() - part->offset);
        std::memcpy(data, bytes.data() + part->offset, n);
        part->offset += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = part->part->size;
        st->comp_size = part->part->compressedSize;
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = part->part->crc;
        st->encryption_method = ZIP_EM_NONE;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC
            | ZIP_STAT_ENCRYPTION_METHOD;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&part->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&part->error);
        delete part;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
        // Any command not listed under SUPPORTS is refused; libzip then reads the code through
        // ERROR.
        zip_error_set(&part->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// The package as a libzip source that reads the file's bytes where they are and writes
// the new package to a file: libzip keeps the unchanged start of the old package
// (cloning it, as its buffer source does) and writes the rest after it. What it writes
// is gathered a megabyte at a time; the new package is never held whole.
struct Repackage {
    // The old package's bytes, read in place; they are also what the cloned head is copied from.
    std::string_view in;
    zip_uint64_t readAt = 0;
    int fd = -1;
    std::string pending; // written to the file at pendingAt on the next flush
    zip_uint64_t pendingAt = 0;
    // Where libzip's next write lands. Seeks move it, and only RepackageSource advances it, after
    // Write has accepted the bytes.
    zip_uint64_t writeAt = 0;
    zip_uint64_t size = 0; // of the new package so far
    int writeError = 0; // the errno of a failed write
    // Set on commit; Write checks it after zip_close to tell a completed package from one libzip
    // left unfinished.
    bool committed = false;
    time_t mtime = time(nullptr);
    zip_error_t error;

    static constexpr std::size_t kGather = std::size_t(1) << 20;

    // Writes all n bytes at `at` with pwrite, looping over short writes and retrying on EINTR. Any
    // other error records errno, both for Write's system_error and in the libzip error.
    bool WriteAt(const char* data, std::size_t n, zip_uint64_t at)
    {
        while (n > 0) {
            const ssize_t done = pwrite(fd, data, n, off_t(at));
            if (done < 0) {
                if (errno == EINTR)
                    continue;
                writeError = errno;
                zip_error_set(&error, ZIP_ER_WRITE, errno);
                return false;
            }
            data += done;
            n -= std::size_t(done);
            at += zip_uint64_t(done);
        }
        return true;
    }
    // Writes out the gathered bytes and empties the buffer, even when the write fails.
    bool Flush()
    {
        const bool ok = WriteAt(pending.data(), pending.size(), pendingAt);
        pending.clear();
        return ok;
    }
    // Gathers a write into `pending` when it continues the gathered run. Example: pending holds
    // 300 KB from offset 0 and libzip seeks back to offset 100 to patch a header. writeAt is then
    // not 300 KB past pendingAt, so the run is flushed and a new one starts at 100. A write of
    // kGather bytes or more flushes the run and goes straight to the file, and a run that reaches
    // kGather is flushed at once. This does not move writeAt.
    bool Write(const char* data, std::size_t n)
    {
        if (!pending.empty() && writeAt != pendingAt + pending.size() && !Flush())
            return false;
        if (pending.empty())
            pendingAt = writeAt;
        if (n >= kGather)
            return Flush() && WriteAt(data, n, writeAt);
        pending.append(data, n);
        return pending.size() < kGather || Flush();
    }
};

// libzip callback over a Repackage: reads serve the old package from `in`, and writes go to the
// file through Repackage::Write. libzip reads the archive through OPEN, READ, SEEK and TELL, and
// writes the new one between BEGIN_WRITE or BEGIN_WRITE_CLONING and COMMIT_WRITE.
zip_int64_t RepackageSource(
    void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* p = static_cast<Repackage*>(userdata);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        p->readAt = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const zip_uint64_t n = std::min<zip_uint64_t>(length, p->in.size() - p->readAt);
        std::memcpy(data, p->in.data() + p->readAt, std::size_t(n));
        p->readAt += n;
        return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    // zip_source_seek_compute_offset turns libzip's seek request in `data` into an absolute offset
    // from the current position and the size. It sets the error and returns below zero when it
    // cannot.
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t at
            = zip_source_seek_compute_offset(p->readAt, p->in.size(), data, length, &p->error);
        if (at < 0)
            return -1;
        p->readAt = zip_uint64_t(at);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(p->readAt);
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = p->in.size();
        st->comp_size = p->in.size();
        st->comp_method = ZIP_CM_STORE;
        st->encryption_method = ZIP_EM_NONE;
        st->mtime = p->mtime;
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD
            | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_BEGIN_WRITE_CLONING: {
        // With cloning, `length` is the count of leading bytes libzip leaves unchanged. They are
        // copied from the old package to the start of the file, and writing resumes after them;
        // plain BEGIN_WRITE keeps none. Example: length 40000 copies bytes 0 to 39999 and sets
        // writeAt and size to 40000.
        const zip_uint64_t keep = command == ZIP_SOURCE_BEGIN_WRITE ? 0 : length;
        // libzip cannot keep more bytes than the old package has.
        if (keep > p->in.size()) {
            zip_error_set(&p->error, ZIP_ER_INVAL, 0);
            return -1;
        }
        // Writer state is reset so that each write session starts from its kept head alone.
        p->pending.clear();
        p->writeAt = 0;
        p->size = 0;
        if (!p->WriteAt(p->in.data(), std::size_t(keep), 0))
            return -1;
        p->writeAt = keep;
        p->size = keep;
        p->committed = false;
        return 0;
    }
    case ZIP_SOURCE_WRITE:
        try {
            if (!p->Write(static_cast<const char*>(data), std::size_t(length)))
                return -1;
        } catch (const std::bad_alloc&) {
            zip_error_set(&p->error, ZIP_ER_MEMORY, 0);
            return -1;
        }
        // size is the furthest byte written so far, so seeking back to patch a header and
        // rewriting it leaves size unchanged.
        p->writeAt += length;
        p->size = std::max(p->size, p->writeAt);
        return zip_int64_t(length);
    case ZIP_SOURCE_SEEK_WRITE: {
        const zip_int64_t at
            = zip_source_seek_compute_offset(p->writeAt, p->size, data, length, &p->error);
        if (at < 0)
            return -1;
        p->writeAt = zip_uint64_t(at);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(p->writeAt);
    case ZIP_SOURCE_COMMIT_WRITE:
        // Gathered bytes reach the file before the commit is acknowledged; a failed flush fails
        // the close.
        if (!p->Flush())
            return -1;
        p->committed = true;
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
        p->pending = std::string();
        return 0;
    case ZIP_SOURCE_REMOVE:
        p->committed = true;
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&p->error, data, length);
    case ZIP_SOURCE_FREE:
        return 0; // owned by Write
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
            ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_STAT, ZIP_SOURCE_BEGIN_WRITE,
            ZIP_SOURCE_BEGIN_WRITE_CLONING, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
            ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE,
            ZIP_SOURCE_REMOVE, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&p->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

// One InflateLimits for the whole program, made on first use. Callers may change it through the
// reference, and Stat and CountRead read it at the time of each call.
InflateLimits& CurrentInflateLimits()
{
    static InflateLimits limits;
    return limits;
}

// Names what the bytes look like when they are not a zip package. It returns an empty string when
// they start with a zip local header or an end-of-central-directory record (an empty archive).
// Checks run from the most specific signature to plain text, and the first match decides.
std::string DescribeNonZip(std::string_view bytes, const std::string& name)
{
    const std::string quoted = "'" + name + "'";
    const std::string saveAs
        = " Open it in a spreadsheet program and save it as an Excel workbook (.xlsx) first.";
    if (bytes.empty())
        return "The file " + quoted
            + " is empty, so it holds no workbook. Choose the workbook itself, or "
              "restore it from a backup.";
    if (StartsWith(bytes, "PK\x03\x04") || StartsWith(bytes, std::string_view("PK\x05\x06", 4)))
        return {};
    // A compound-file signature. Such a file holding the stream names EncryptedPackage or
    // EncryptionInfo, stored as UTF-16LE, is reported as password-protected; any other is reported
    // as the legacy binary format.
    if (StartsWith(bytes, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
        if (Contains(bytes, Utf16Le("EncryptedPackage"))
            || Contains(bytes, Utf16Le("EncryptionInfo")))
            return "The workbook " + quoted
                + " is protected with a password, so it cannot be read. Open it "
                  "in a spreadsheet program, remove the password (save a copy "
                  "without one) and try again with that copy.";
        return "The file " + quoted
            + " is a workbook in the legacy binary format (.xls), which this "
              "program does not open."
            + saveAs;
    }
    // Only the first kilobyte is matched against the text formats, without a UTF-8 byte-order mark
    // and leading white space, and lower-cased so that "<HTML" and "%PDF" match too.
    std::string_view head = bytes.substr(0, 1024);
    if (StartsWith(head, "\xEF\xBB\xBF"))
        head.remove_prefix(3);
    std::string lower = Lower(head);
    std::size_t first = lower.find_first_not_of(" \t\r\n");
    std::string_view start
        = first == std::string::npos ? std::string_view {} : std::string_view(lower).substr(first);
    if (StartsWith(start, "{\\rtf"))
        return "The file " + quoted + " is a rich-text document (RTF), not a workbook." + saveAs;
    if (StartsWith(start, "%pdf"))
        return "The file " + quoted
            + " is a PDF document, not a workbook. Choose the workbook itself.";
    // An HTML tag anywhere in that kilobyte counts, not only one at its start.
    if (Contains(lower, "<html") || StartsWith(start, "<!doctype html")
        || StartsWith(start, "<table"))
        return "The file " + quoted
            + " is a web page (HTML) with a spreadsheet's name, not a workbook." + saveAs;
    // Any leading '<' is taken as XML. The spreadsheet namespace is sought in the first 4 KB of
    // the raw bytes, not in the lower-cased head.
    if (StartsWith(start, "<?xml") || StartsWith(start, "<")) {
        if (Contains(std::string_view(bytes.data(), std::min<std::size_t>(bytes.size(), 4096)),
                "urn:schemas-microsoft-com:office:spreadsheet"))
            return "The file " + quoted
                + " is an XML Spreadsheet 2003 file, not an Excel workbook package." + saveAs;
        return "The file " + quoted + " is an XML document, not an Excel workbook package."
            + saveAs;
    }
    // The last test: no zero byte in the head means text, such as CSV; anything else gets the
    // generic message.
    if (head.find('\0') == std::string_view::npos)
        return "The file " + quoted + " is a text file (for example CSV), not an Excel workbook."
            + saveAs;
    return "The file " + quoted
        + " is not an Excel workbook: it is not a zip package as .xlsx, .xlsm, "
          ".xltx and .xltm files are."
        + saveAs;
}

// Keeps the bytes in bytes_ for the object's life: libzip, the in-place views of ReadCompressed
// and Write all read them there.
ZipPackage::ZipPackage(std::string bytes, std::string displayName)
    : bytes_(std::move(bytes))
    , display_(std::move(displayName))
{
    // Non-zip input fails here with DescribeNonZip's message, before libzip sees it.
    std::string other = DescribeNonZip(bytes_, display_);
    if (!other.empty())
        throw Failure(other);
    ZipError error;
    // The last argument 0 leaves ownership of bytes_ with this object; libzip only reads them.
    zip_source_t* source = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, error.get());
    if (!source)
        throw Failure("Not enough memory to open the workbook '" + display_ + "'.");
    // If the open fails, the source is still the caller's, so it is freed here.
    archive_ = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, error.get());
    if (!archive_) {
        zip_source_free(source);
        // libzip reports clashing entry names as ZIP_ER_EXISTS.
        if (error.code() == ZIP_ER_EXISTS)
            ThrowFault("its zip package holds two entries with the same name");
        ThrowFault("its zip package cannot be read (" + error.text() + ")");
    }
    try {
        zip_int64_t count = zip_get_num_entries(archive_, 0);
        names_.reserve(std::size_t(std::max<zip_int64_t>(count, 0)));
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(archive_, zip_uint64_t(i), 0);
            if (!name)
                ThrowFault("an entry name of its zip package cannot be read");
            names_.emplace_back(name);
            // names_[i] matches libzip's index i, and folded_ maps the lower-cased name to that
            // index. A second name with the same key, such as "xl/Workbook.xml" after
            // "xl/workbook.xml", fails the open.
            auto [it, inserted] = folded_.emplace(Lower(name), std::size_t(i));
            if (!inserted)
                ThrowFault("its zip package holds the entries \"" + names_[it->second] + "\" and \""
                    + name + "\", whose names differ only in letter case or not at all");
        }
    } catch (...) {
        // No destructor runs for an object whose constructor throws.
        zip_discard(archive_);
        archive_ = nullptr;
        throw;
    }
}

namespace {

// Little-endian 16-bit read at `at`. Callers keep at + 1 (at + 3 for Le32) within the bytes.
std::uint32_t Le16(std::string_view b, std::size_t at)
{
    return std::uint32_t(static_cast<unsigned char>(b[at]))
        | std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 8;
}

std::uint32_t Le32(std::string_view b, std::size_t at)
{
    return Le16(b, at) | Le16(b, at + 2) << 16;
}

// Where the compressed bytes of the entry `name` lie in the package `b`, read from its
// central directory and the entry's local header; nullopt when anything there is not
// as expected (ZIP64 sizes or offsets, bytes before the package, another name). `crc`,
// when given, gets the CRC the central directory holds for the entry.
std::optional<std::pair<std::size_t, std::size_t>> EntryData(
    std::string_view b, std::string_view name, std::uint32_t* crc = nullptr)
{
    // Fixed sizes of the end-of-central-directory record, of a central directory header and of a
    // local header, each without its variable name, extra and comment fields.
    constexpr std::size_t kEnd = 22, kCentral = 46, kLocal = 30;
    if (b.size() < kEnd)
        return std::nullopt;
    // The end record lies within the last 22 + 65535 bytes, since its comment is at most 65535
    // bytes long. The search runs backwards from the last place a whole record fits and takes the
    // first signature it finds.
    const std::size_t lowest = b.size() >= kEnd + 65535 ? b.size() - kEnd - 65535 : 0;
    std::size_t end = std::string_view::npos;
    for (std::size_t i = b.size() - kEnd + 1; i-- > lowest;)
        if (Le32(b, i) == 0x06054b50) {
            end = i;
            break;
        }
    if (end == std::string_view::npos)
        return std::nullopt;
    // Offset 10 of the end record holds the total entry count and offset 16 the directory's
    // offset; the values 0xFFFF and 0xFFFFFFFF there mark ZIP64 values and give nullopt.
    const std::size_t count = Le16(b, end + 10);
    const std::size_t directory = Le32(b, end + 16);
    if (count == 0xFFFF || directory == 0xFFFFFFFF || directory > end)
        return std::nullopt;
    std::size_t at = directory;
    for (std::size_t k = 0; k < count; ++k) {
        if (at + kCentral > end || Le32(b, at) != 0x02014b50)
            return std::nullopt;
        // Central header fields: CRC at 16, compressed size at 20, the name, extra and comment
        // lengths at 28, 30 and 32, and the local header offset at 42.
        const std::size_t compressed = Le32(b, at + 20);
        const std::size_t nameLength = Le16(b, at + 28);
        const std::size_t next = at + kCentral + nameLength + Le16(b, at + 30) + Le16(b, at + 32);
        const std::size_t local = Le32(b, at + 42);
        if (next > end)
            return std::nullopt;
        // The name is compared byte for byte, letter case included.
        if (b.substr(at + kCentral, nameLength) == name) {
            if (compressed == 0xFFFFFFFF || local == 0xFFFFFFFF || local + kLocal > b.size()
                || Le32(b, local) != 0x04034b50 || Le16(b, local + 26) != nameLength
                || b.substr(local + kLocal, nameLength) != name)
                return std::nullopt;
            // The local header's own extra-field length at 28 can differ from the central one, so
            // the data start is computed from the local header. Example: a local header at 0 with
            // a 19-byte name and no extra field puts the data at 49, and the data must end before
            // the central directory.
            const std::size_t start = local + kLocal + nameLength + Le16(b, local + 28);
            if (start + compressed > directory)
                return std::nullopt;
            if (crc)
                *crc = std::uint32_t(Le32(b, at + 16));
            return std::make_pair(start, compressed);
        }
        at = next;
    }
    return std::nullopt;
}

} // namespace

// Marks a part as no longer needed and hands back the pages lying wholly inside its compressed
// bytes. A part EntryData cannot locate is left as it is and is not marked. Read and ReadPacked
// refuse a released part from then on.
void ZipPackage::Release(std::string_view name)
{
    if (Released(name))
        return;
    const auto span = EntryData(bytes_, name);
    if (!span)
        return;
    released_.emplace(name);
    // The whole pages inside the entry's bytes; they read as zeros from now on.
    static const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto from = std::uintptr_t(bytes_.data() + span->first);
    // Rounds the start up and the end down to page bounds. Example with 4096-byte pages: from
    // 0x1010 and 10000 bytes gives first 0x2000 and last 0x3000, so exactly one page is dropped; a
    // part smaller than a page drops none.
    const std::uintptr_t first = (from + page - 1) & ~(page - 1);
    const std::uintptr_t last = (from + span->second) & ~(page - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

ZipPackage::~ZipPackage()
{
    if (archive_)
        zip_discard(archive_);
}

// Returns the spelling the package stores for a case-blind match, or nullopt.
std::optional<std::string> ZipPackage::Find(std::string_view name) const
{
    auto it = folded_.find(Lower(name));
    if (it == folded_.end())
        return std::nullopt;
    return names_[it->second];
}

// Looks a part up case-blind, stats it through libzip and enforces the inflate limits before any
// byte is read. It returns the libzip index, which also indexes names_. A missing, unreadable or
// encrypted part throws a fault.
std::uint64_t ZipPackage::Stat(std::string_view name, zip_stat_t& st) const
{
    auto it = folded_.find(Lower(name));
    if (it == folded_.end())
        ThrowFault("the part " + std::string(name) + " is missing");
    const std::string& entry = names_[it->second];
    const zip_uint64_t index = it->second;
    const InflateLimits& limits = CurrentInflateLimits();
    zip_stat_init(&st);
    if (zip_stat_index(archive_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        ThrowFault("the part " + entry + " cannot be read from the zip package");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        ThrowFault("the part " + entry + " is encrypted");
    // The total also counts what this package has already inflated: with 90 MB read and a 20 MB
    // part, a total cap of 100 MB is exceeded.
    if (st.size > limits.perEntry || inflated_ + st.size > limits.total)
        ThrowTooLarge(entry);
    // The ratio test applies only to parts larger than ratioFrom. A 10 KB entry declaring 50 MB
    // has a ratio of 5120; the max with 1 avoids a division by zero for a zero compressed size.
    if (st.size > limits.ratioFrom && (st.valid & ZIP_STAT_COMP_SIZE)
        && st.size / std::max<zip_uint64_t>(st.comp_size, 1) > limits.ratio)
        ThrowFault("the part " + entry + " would inflate from "
            + std::to_string(st.comp_size / 1024) + " KB to "
            + std::to_string(st.size / (1024 * 1024))
            + " MB, far more than any real part does (a zip bomb or a damaged file)");
    return index;
}

// True only when libzip reports deflate as the method with a known compressed size and CRC, and
// the compressed size fits within the package.
bool ZipPackage::IsDeflated(const zip_stat_t& st) const
{
    return (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE
        && (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_CRC)
        && st.comp_size <= bytes_.size();
}

// Deflated parts are inflated with libdeflate; stored parts, and those whose method is not known,
// are read through libzip. inflated_ grows only after a successful read, so a failed one is not
// counted.
std::string ZipPackage::Read(std::string_view name)
{
    zip_stat_t st;
    const std::uint64_t index = Stat(name, st);
    const std::string& entry = names_[index];
    if (Released(entry))
        ThrowFault("the part " + entry + " is no longer held as it was read");
    const std::size_t declared = std::size_t(st.size);
    std::string data;
    if (IsDeflated(st)) {
        // Deflated parts are inflated here in one call, which is several times faster
        // than libzip's streaming inflate; the checks are the same.
        data = Inflate(ReadCompressed(index, entry, st));
    } else {
        data = ReadEntry(index, entry, 0, declared);
    }
    inflated_ += data.size();
    return data;
}

// Returns a deflated part's compressed bytes and CRC without inflating, or nullopt for a part that
// is not deflated. It adds nothing to inflated_; a caller that inflates the part itself charges it
// with CountRead.
std::optional<ZipPackage::Packed> ZipPackage::ReadPacked(std::string_view name)
{
    zip_stat_t st;
    const std::uint64_t index = Stat(name, st);
    if (!IsDeflated(st))
        return std::nullopt;
    const std::string& entry = names_[index];
    if (Released(entry))
        ThrowFault("the part " + entry + " is no longer held as it was read");
    return ReadCompressed(index, entry, st);
}

ZipPackage::Packed ZipPackage::ReadCompressed(
    std::uint64_t index, const std::string& entry, const zip_stat_t& st)
{
    Packed packed;
    packed.entry = entry;
    packed.declared = std::size_t(st.size);
    packed.crc = st.crc;
    // libzip opens the entry as it does to read it, and fails as it would; the bytes are
    // then taken where they lie when the central directory and the local header find
    // them as libzip does (same size and CRC), so that they are not copied.
    zip_file_t* file = zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED);
    // A failed open falls through to ReadEntry, which reports libzip's error.
    if (file) {
        zip_fclose(file);
        std::uint32_t crc = 0;
        const auto span = EntryData(bytes_, entry, &crc);
        if (span && span->second == st.comp_size && crc == st.crc) {
            // The view points into bytes_: it holds while this package lives and the part is not
            // released.
            packed.inPackage = std::string_view(bytes_).substr(span->first, span->second);
            return packed;
        }
    }
    // When the headers do not agree with libzip, the compressed bytes are copied out through
    // libzip instead.
    packed.data = ReadEntry(index, entry, ZIP_FL_COMPRESSED, std::size_t(st.comp_size));
    return packed;
}

// Charges a packed part's declared size against the total cap, as Read does for the parts it
// inflates itself.
void ZipPackage::CountRead(const Packed& packed)
{
    if (inflated_ + packed.declared > CurrentInflateLimits().total)
        ThrowTooLarge(packed.entry);
    inflated_ += packed.declared;
}

void ZipPackage::ThrowTooLarge(const std::string& entry)
{
    ThrowFault("the part " + entry
        + " would inflate to more than this program reads from one workbook "
          "(a zip bomb or a damaged file)");
}

// Inflates into a buffer of exactly the declared size, so a stream that would produce more stops
// with LIBDEFLATE_INSUFFICIENT_SPACE instead of growing. The count produced must then equal the
// declared size, and the output's CRC-32 must match the central directory's.
std::string ZipPackage::Inflate(const Packed& packed)
{
    const std::string& entry = packed.entry;
    const std::size_t declared = packed.declared;
    std::string data;
    data.resize(declared);
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!inflater)
        throw std::bad_alloc();
    std::size_t got = 0;
    const std::string_view compressed = packed.Compressed();
    const libdeflate_result result = libdeflate_deflate_decompress(
        inflater.get(), compressed.data(), compressed.size(), data.data(), declared, &got);
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
        ThrowFault("the part " + entry
            + " inflates to more than its declared size (a zip bomb or a damaged file)");
    if (result != LIBDEFLATE_SUCCESS)
        ThrowFault("the part " + entry + " is damaged (its compressed data is not valid)");
    if (got != declared)
        ThrowFault("the part " + entry + " is shorter than its declared size");
    if (libdeflate_crc32(0, data.data(), data.size()) != packed.crc)
        ThrowFault("the part " + entry + " is damaged (CRC error)");
    return data;
}

// Reads an entry through libzip's streaming reader: inflated, or as stored with ZIP_FL_COMPRESSED.
// `declared` is the size the data must have. Example: with declared 100, a stream giving 101 bytes
// stops at 101 and fails as too large, and one ending at 90 fails as too short.
std::string ZipPackage::ReadEntry(
    std::uint64_t index, const std::string& entry, int flags, std::size_t declared)
{
    zip_file_t* file = zip_fopen_index(archive_, index, zip_flags_t(flags));
    if (!file) {
        zip_error_t* e = zip_get_error(archive_);
        std::string why = zip_error_strerror(e);
        // The error text is copied first, then cleared from the archive so that a later call does
        // not find it.
        zip_error_clear(archive_);
        ThrowFault("the part " + entry + " cannot be read from the zip package (" + why + ")");
    }
    std::string data;
    // The declared size is within the caps; one byte more shows a part that inflates past it.
    data.resize(declared + 1);
    std::size_t got = 0;
    while (true) {
        if (got == data.size()) {
            if (got > declared)
                break;
            data.resize(std::min(declared + 1, std::max<std::size_t>(data.size() * 2, 4096)));
        }
        zip_int64_t n = zip_fread(file, data.data() + got, data.size() - got);
        if (n < 0) {
            std::string why = zip_file_strerror(file);
            zip_fclose(file);
            ThrowFault("the part " + entry + " is damaged (" + why + ")");
        }
        if (n == 0)
            break;
        got += std::size_t(n);
        if (got > declared)
            break;
    }
    zip_fclose(file);
    if (got > declared)
        ThrowFault("the part " + entry
            + " inflates to more than its declared size (a zip bomb or a damaged file)");
    if (got != declared)
        ThrowFault("the part " + entry + " is shorter than its declared size");
    data.resize(got);
    return data;
}

// Deflates one part with libdeflate, choosing the level by size: a 2 MB part uses level 4, a 200
// KB one level 5. The result carries the compressed bytes, both sizes and the input's CRC-32,
// which is all that DeflatedSource reports to libzip.
ZipPackage::CompressedPart ZipPackage::Compress(std::string_view input)
{
    CompressedPart out;
    const std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> deflater(
        libdeflate_alloc_compressor(
            input.size() >= kLargePart ? kLargePartLevel : kCompressionLevel),
        libdeflate_free_compressor);
    if (!deflater)
        throw Failure("Not enough memory to save the workbook.");
    // The output goes to a block as large as it could ever need, left uninitialised: only
    // the pages the compressed bytes fill are ever touched, and the block is then cut to
    // them where it lies (a large block is mapped on its own and shrinks in place).
    const std::size_t bound = libdeflate_deflate_compress_bound(deflater.get(), input.size());
    out.bytes.reset(static_cast<char*>(std::malloc(bound)));
    if (!out.bytes)
        throw std::bad_alloc();
    const std::size_t size = libdeflate_deflate_compress(
        deflater.get(), input.data(), input.size(), out.bytes.get(), bound);
    // libdeflate returns 0 when the output does not fit in the space given, and with the bound as
    // that space this ends the save.
    if (size == 0)
        throw Failure("A part of the workbook could not be compressed.");
    if (char* cut = static_cast<char*>(std::realloc(out.bytes.get(), size))) {
        // A successful realloc has already freed or moved the old block, so the owner lets go of
        // it before taking the new pointer. If realloc fails, the old block stays owned and valid.
        out.bytes.release();
        out.bytes.reset(cut);
    }
    out.compressedSize = size;
    out.size = input.size();
    out.crc = libdeflate_crc32(0, input.data(), input.size());
    return out;
}

// Writes the package to fd with the `removed` entries deleted and the `changed` ones replaced or
// added. libzip opens the old package through RepackageSource, and zip_close does the writing:
// entries before the first change are kept by cloning, and changed parts are copied as already
// deflated. A failed file write throws system_error with its errno; other failures throw Failure.
void ZipPackage::Write(const std::map<std::string, CompressedPart>& changed,
    const std::set<std::string>& removed, int fd) const
{
    ZipError error;
    Repackage package;
    package.in = bytes_;
    package.fd = fd;
    package.pending.reserve(Repackage::kGather);
    // ErrorFree finalises this record on every exit, throws included.
    zip_error_init(&package.error);
    struct ErrorFree {
        zip_error_t* error;
        ~ErrorFree() { zip_error_fini(error); }
    } errorFree { &package.error };
    zip_source_t* source = zip_source_function_create(RepackageSource, &package, error.get());
    if (!source)
        throw Failure("Not enough memory to save the workbook.");
    zip_t* out = zip_open_from_source(source, 0, error.get());
    if (!out) {
        zip_source_free(source);
        throw Failure("The workbook's package cannot be written (" + error.text() + ").");
    }
    auto fail = [&](const std::string& why) {
        zip_discard(out);
        throw Failure("The workbook's package cannot be written (" + why + ").");
    };
    for (const std::string& name : removed) {
        // With no flags, zip_name_locate matches the exact spelling; a removed name that is not in
        // the package is skipped.
        zip_int64_t index = zip_name_locate(out, name.c_str(), 0);
        if (index >= 0 && zip_delete(out, zip_uint64_t(index)) != 0)
            fail(zip_strerror(out));
    }
    for (const auto& [name, data] : changed) {
        // Freed here if the source cannot be made; after that the source deletes it on FREE,
        // including when zip_source_free drops a part that failed to be replaced or added.
        auto* deflated = new Deflated;
        deflated->part = &data;
        zip_error_init(&deflated->error);
        zip_source_t* part = zip_source_function(out, DeflatedSource, deflated);
        if (!part) {
            zip_error_fini(&deflated->error);
            delete deflated;
            fail(zip_strerror(out));
        }
        zip_int64_t index = zip_name_locate(out, name.c_str(), 0);
        // Replacing keeps the entry's place in the package, while a new name is added with its
        // UTF-8 flag set.
        if (index >= 0) {
            if (zip_file_replace(out, zip_uint64_t(index), part, 0) != 0) {
                zip_source_free(part);
                fail(zip_strerror(out));
            }
        } else {
            index = zip_file_add(out, name.c_str(), part, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(part);
                fail(zip_strerror(out));
            }
        }
    }
    // The new package is written during this call, through the source's write commands.
    if (zip_close(out) != 0) {
        if (package.writeError) {
            zip_discard(out);
            throw std::system_error(package.writeError, std::generic_category());
        }
        fail(zip_strerror(out));
    }
    // A close that reports success without a committed write still leaves the file incomplete, so
    // it fails.
    if (!package.committed)
        throw Failure(
            "The workbook's package cannot be written (the new package was not completed).");
}

} // namespace tavrello::workbook
