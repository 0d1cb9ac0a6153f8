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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tavrello::job {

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

    // Keeps these answers (one transaction); a text kept before gets the new one.
    void Store(quint8 direction, const QStringList& texts, const QStringList& translations);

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
        std::vector<std::optional<std::string>>& found, bool answers);
    static constexpr std::size_t kScanFrom = 4096; // texts
    // Writes the answers on the connection `db` with its statement `store`.
    void Write(sqlite3* db, sqlite3_stmt* store, quint8 direction, const QStringList& texts,
        const QStringList& translations) const;

    class Writer;
    std::unique_ptr<Writer> m_writer;

    QString m_path;
    int m_busyTimeoutMs = kBusyTimeoutMs;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_find = nullptr;
    sqlite3_stmt* m_store = nullptr;
};

} // namespace tavrello::job
