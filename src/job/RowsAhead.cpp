/*
 * Reads one direction of the translation memory into a single byte buffer of rows, and hashes each
 * row's source with TranslationTable::Hash, so the rows can be matched against a TextList later
 * without hashing again. FindAmong walks the rows in order and looks each source up as plain text
 * and, if the list holds any markup, as markup too. Each index found gets the row's translation,
 * given to SetAt as an offset and length into the buffer moved into the returned Remembered.
 */
#include "job/RowsAhead.h"

namespace tavrello::job {

std::optional<HashedRows> ReadRowsAhead(
    TranslationMemory& memory, quint8 direction, bool answers, std::uint64_t atMostBytes)
{
    std::optional<MemoryRows> read = memory.ReadDirection(direction, answers, atMostBytes);
    if (!read)
        return std::nullopt;
    HashedRows hashed { std::move(*read), {} };
    // hashes is sized to the rows and filled by position, so hashes[r] always belongs to rows[r];
    // FindAmong relies on that pairing.
    hashed.hashes.resize(hashed.read.rows.size());
    for (std::size_t r = 0; r < hashed.read.rows.size(); ++r)
        hashed.hashes[r] = TranslationTable::Hash(hashed.read.Source(hashed.read.rows[r]));
    return hashed;
}

Remembered FindAmong(HashedRows hashed, const TextList& texts)
{
    const std::vector<MemoryRows::Row> rows = std::move(hashed.read.rows);
    const std::vector<std::uint32_t>& hashes = hashed.hashes;
    const char* bytes = hashed.read.bytes.data(); // the buffer stays where it is, with `found`
    Remembered found(std::size_t(texts.Size()), std::move(hashed.read.bytes));
    // The texts' places are asked for a few rows ahead: a row then rarely waits for memory.
    constexpr std::size_t kAhead = 16;
    const bool markup = texts.HasMarkup();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r + kAhead < rows.size())
            texts.Prefetch(hashes[r + kAhead]);
        const MemoryRows::Row& row = rows[r];
        const std::string_view source(bytes + row.offset, row.sourceLength);
        // A row's translation bytes follow its source directly: a row at offset 100 with a 5-byte
        // source has its translation start at 105.
        const std::size_t translation = row.offset + row.sourceLength;
        const qsizetype plain = texts.Find(source, hashes[r], false);
        if (plain >= 0)
            found.SetAt(std::size_t(plain), translation, row.translationLength);
        const qsizetype html = markup ? texts.Find(source, hashes[r], true) : -1;
        if (html >= 0)
            found.SetAt(std::size_t(html), translation, row.translationLength);
    }
    return found;
}

} // namespace tavrello::job
