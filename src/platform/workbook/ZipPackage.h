#pragma once
// The zip layer of a workbook package (libzip). Reads the file whole, tells what
// kind of file it is when it is not a zip, reads entries with caps on their
// inflated size, and writes a new package in which only the given entries are
// new: every other entry is copied with its compressed bytes as they were.
// Internal to the component; failures throw tavrello::Failure.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct zip;
struct zip_stat;

namespace tavrello::workbook {

// Caps on what reading one package may inflate (zip bombs).
struct InflateLimits {
    std::size_t perEntry = std::size_t(1) << 30; // 1 GiB
    std::size_t total = std::size_t(2) << 30; // 2 GiB
    // A part larger than this that inflates more than `ratio` times is refused before it
    // is inflated: spreadsheet XML shrinks to a fifth or a twentieth of its size, never
    // to a 250th over megabytes, while a zip bomb of repeated elements does.
    std::size_t ratioFrom = std::size_t(64) << 20; // 64 MiB
    std::size_t ratio = 250;
};
// The limits in force (the tests lower them).
InflateLimits& CurrentInflateLimits();

class ZipPackage {
public:
    // Takes the bytes of a file. `displayName` names it in failures. Throws when
    // the bytes are not a zip package (naming what they are), or the zip is damaged.
    ZipPackage(std::string bytes, std::string displayName);
    ~ZipPackage();
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    // The entry name as stored, found ignoring letter case.
    std::optional<std::string> Find(std::string_view name) const;
    bool Has(std::string_view name) const { return Find(name).has_value(); }
    const std::vector<std::string>& Names() const { return names_; }

    // The inflated bytes of an entry. Throws when it is missing, encrypted,
    // damaged, or inflates past its declared size or the caps.
    std::string Read(std::string_view name);

    // A deflated entry's compressed bytes, taken here after the checks Read makes, to be
    // inflated by Inflate on any thread and counted by CountRead when it is used.
    struct Packed {
        std::string entry;
        // The compressed bytes where they lie in the package, which outlives what is read
        // of it; or else (`inPackage` empty) a copy of them in `data`.
        std::string_view inPackage;
        std::string data;
        std::size_t declared = 0; // the inflated size
        std::uint32_t crc = 0;

        std::string_view Compressed() const
        {
            return inPackage.data() ? inPackage : std::string_view(data);
        }
    };
    // nullopt when the entry is not deflated: Read reads it. Throws as Read does.
    std::optional<Packed> ReadPacked(std::string_view name);
    // Throws, as Read does, when the bytes do not inflate to the declared size and CRC.
    static std::string Inflate(const Packed& packed);
    // Counts an entry read through ReadPacked towards the caps, in the order its
    // inflated bytes are used; throws as Read does when they are reached.
    void CountRead(const Packed& packed);

    const std::string& Bytes() const { return bytes_; }

    // Gives back to the system the memory of the compressed bytes of the entry `name`,
    // for an entry the caller holds inflated and writes anew at every save from now on:
    // it can be neither read nor copied any more. Does nothing where those bytes cannot
    // be told apart for sure (a ZIP64 package, a name stored otherwise).
    void Release(std::string_view name);
    bool Released(std::string_view name) const { return released_.count(std::string(name)) != 0; }

    // A part compressed for writing (libdeflate: about as small as zlib's level 6 makes
    // it, several times faster), so that a caller can let go of its text before the
    // next part is made.
    struct CompressedPart {
        struct Free {
            void operator()(char* bytes) const { std::free(bytes); }
        };
        // The compressed bytes, in a block made as large as they could be and cut to
        // their size: they are never copied.
        std::unique_ptr<char, Free> bytes;
        std::size_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        std::string_view Data() const { return { bytes.get(), compressedSize }; }
    };
    static CompressedPart Compress(std::string_view text);

    // Writes a new package to the file `fd` (open for writing, empty): the entries of
    // `changed` replace theirs (or are added at the end), those of `removed` are left
    // out, and every other entry is copied as it was, compressed bytes included. Throws a
    // std::system_error holding the errno when the file cannot be written, a Failure
    // when the package cannot be made.
    void Write(const std::map<std::string, CompressedPart>& changed,
        const std::set<std::string>& removed, int fd) const;

private:
    // The index of an entry after the checks made before it is read, and its stat.
    std::uint64_t Stat(std::string_view name, zip_stat& st) const;
    bool IsDeflated(const zip_stat& st) const;
    [[noreturn]] static void ThrowTooLarge(const std::string& entry);
    std::string ReadEntry(
        std::uint64_t index, const std::string& entry, int flags, std::size_t declared);
    // The deflated entry's compressed bytes, after the checks ReadEntry makes: where they lie
    // in the package when they can be told apart there for sure, else a copy.
    Packed ReadCompressed(std::uint64_t index, const std::string& entry, const zip_stat& st);

    std::string bytes_;
    std::string display_;
    zip* archive_ = nullptr;
    std::vector<std::string> names_;
    std::map<std::string, std::size_t> folded_; // lower-case name -> index
    std::size_t inflated_ = 0;
    std::set<std::string> released_;
};

// The failure text for a file whose bytes are not a zip package, naming what it
// is (a legacy .xls, a password-protected workbook, a web page...), or "" when
// the bytes start like a zip.
std::string DescribeNonZip(std::string_view bytes, const std::string& displayName);

} // namespace tavrello::workbook
