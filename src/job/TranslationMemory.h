#pragma once
// The translation memory: every translation the service answered, kept in an SQLite
// database (the system's libsqlite3, WAL journal) with one row per direction and
// source text, so that a later run does not pay for it again. Rows are written as
// the answers arrive: a run that is killed keeps what it paid for.
//
// Several runs may use one database at once: writers wait for each other a while
// (kBusyTimeoutMs) before a write fails. Every statement binds its values; no text
// ever becomes part of SQL.
//
// Failures throw Failure naming the file and saying what to do: a file that is not
// a database or is damaged, a database locked past the wait, a folder that cannot be
// made. Nothing is thrown from the destructor.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tavrello::job {

// What a look-up in the memory found, for each text asked about in the order asked:
// whether it is remembered and its translation, the translations one after another in
// one buffer (a text costs 16 bytes and its translation's bytes, and no allocation).
class Remembered {
public:
    explicit Remembered(std::size_t texts = 0)
        : m_spans(texts)
    {
    }

    std::size_t Size() const { return m_spans.size(); }
    bool Has(std::size_t i) const { return m_spans[i].offset != kNone; }
    // Valid while the buffer lives: until this is destroyed, or for as long as who
    // took the buffer (TakeBytes) keeps it.
    std::string_view Text(std::size_t i) const
    {
        const Span& span = m_spans[i];
        return span.offset == kNone || span.length == 0
            ? std::string_view()
            : std::string_view(m_bytes.data() + span.offset, span.length);
    }

    void Set(std::size_t i, std::string_view text)
    {
        m_spans[i] = { m_bytes.size(), text.size() };
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    }
    void SetSameAs(std::size_t i, std::size_t other) { m_spans[i] = m_spans[other]; }
    // Found, at `offset` in the buffer given to the constructor below.
    void SetAt(std::size_t i, std::size_t offset, std::size_t length)
    {
        m_spans[i] = { offset, length };
    }
    // Answers that lie in `bytes` (SetAt).
    Remembered(std::size_t texts, std::vector<char> bytes)
        : m_bytes(std::move(bytes))
        , m_spans(texts)
    {
    }
    // The answers for `indices`, in their order, sharing this buffer (which is moved).
    Remembered Pick(const std::vector<std::size_t>& indices) &&;
    // The buffer, to be kept by whoever uses the views of Text beyond this object's life.
    std::vector<char> TakeBytes() { return std::move(m_bytes); }

private:
    static constexpr std::size_t kNone = ~std::size_t(0);
    struct Span {
        std::size_t offset = kNone;
        std::size_t length = 0;
    };
    std::vector<char> m_bytes;
    std::vector<Span> m_spans;
};

// Every row of one direction, read before the texts to look up are known (the batch
// program reads them beside the workbook's cells): the source and, unless only counting,
// the translation of each row, one after another in one buffer.
struct MemoryRows {
    struct Row {
        std::size_t offset; // of the source; the translation follows it
        std::uint32_t sourceLength;
        std::uint32_t translationLength;
    };
    std::vector<char> bytes;
    std::vector<Row> rows;

    std::string_view Source(const Row& row) const
    {
        return std::string_view(bytes.data() + row.offset, row.sourceLength);
    }
};

class TranslationMemory {
public:
    static constexpr int kBusyTimeoutMs = 10000;

    // $XDG_DATA_HOME/tavrello/memory.sqlite, ~/.local/share/tavrello/memory.sqlite
    // when XDG_DATA_HOME is unset or empty.
    static QString DefaultPath();

    // Opens the database at `path`, made (with its folder) when missing unless
    // `readOnly`; a read-only memory that does not exist opens empty.
    // A write waits up to `busyTimeoutMs` for another run's write to end.
    static std::unique_ptr<TranslationMemory> Open(
        const QString& path, bool readOnly = false, int busyTimeoutMs = kBusyTimeoutMs);

    ~TranslationMemory();
    TranslationMemory(const TranslationMemory&) = delete;
    TranslationMemory& operator=(const TranslationMemory&) = delete;

    const QString& Path() const { return m_path; }

    // The translation of each text in `direction` (0 English to Thai, 1 Thai to
    // English), in the order given; nullopt where there is none.
    std::vector<std::optional<std::string>> Find(quint8 direction, const QStringList& texts);
    std::vector<std::optional<std::string>> FindUtf8(
        quint8 direction, const std::vector<std::string>& texts);
    // With `answers` false only whether each text is remembered is told: a text found
    // gives an empty translation (a count costs no copy of what is remembered).
    std::vector<std::optional<std::string>> FindUtf8(
        quint8 direction, const std::vector<std::string_view>& texts, bool answers = true);
    // Reads every row of `direction` (with `answers` false, the sources alone) when the
    // database takes at most `atMostBytes`; nullopt, reading nothing, when it takes more.
    // Answers still being written (WriteBehind) are not waited for, and a failure to
    // write them is left for the next Store, Find or Flush to tell: the texts they
    // answer are in the run's table already.
    std::optional<MemoryRows> ReadDirection(
        quint8 direction, bool answers, std::uint64_t atMostBytes);
    // The same, all answers in one buffer (the batch program: many texts at once).
    Remembered Look(
        quint8 direction, const std::vector<std::string_view>& texts, bool answers = true);

    // Keeps these answers (one transaction); a text kept before gets the new one.
    void Store(quint8 direction, const QStringList& texts, const QStringList& translations);
    void StoreUtf8(quint8 direction, std::span<const std::string_view> texts,
        std::span<const std::string_view> translations);

    // From now on Store hands the answers to a thread of the memory's own, which writes
    // whatever came in meanwhile in one transaction, so that the caller does not wait
    // for the database; rows are still written as the answers come. A write that
    // fails is thrown by the next Store, Find or Flush, and nothing more is written.
    // (The batch program: its second core writes the memory.)
    void WriteBehind();
    // Waits until every answer given to Store is written; throws what failed. Never
    // throws with `quiet` (for a program about to end).
    void Flush(bool quiet = false);

    qint64 RowCount();

private:
    TranslationMemory() = default;
    [[noreturn]] void Fail(const char* doing, int code) const;
    void Exec(const char* sql, const char* doing);
    // Finds `texts` by reading every row of the direction `key`, when they are many
    // against the rows; false (nothing done) when look-ups are cheaper.
    bool ScanDirection(const char* key, const std::vector<std::string_view>& texts,
        Remembered& found, bool answers);
    // The bytes the database takes (its pages), within a read transaction.
    std::uint64_t DatabaseBytes();
    static constexpr std::size_t kScanFrom = 4096; // texts
    // Writes the answers on the connection `db` with its statement `store`.
    // Rows to write: each text and its translation (UTF-8), one after the other in one
    // buffer.
    struct Rows {
        quint8 direction = 0;
        std::string bytes;
        std::vector<std::pair<std::size_t, std::size_t>> lengths; // text, translation
        void Add(std::string_view text, std::string_view translation)
        {
            bytes.append(text);
            bytes.append(translation);
            lengths.emplace_back(text.size(), translation.size());
        }
    };
    void Store(Rows rows);
    void Write(sqlite3* db, sqlite3_stmt* store, const Rows& rows) const;

    class Writer;
    std::unique_ptr<Writer> m_writer;

    QString m_path;
    int m_busyTimeoutMs = kBusyTimeoutMs;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_find = nullptr;
    sqlite3_stmt* m_store = nullptr;
};

} // namespace tavrello::job
