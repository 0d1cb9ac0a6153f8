#include "job/TranslationMemory.h"

#include "platform/Failure.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tavrello::job {

namespace {

constexpr const char* kStoreSql
    = "INSERT INTO memory (direction, source, translation) VALUES (?1, ?2, ?3) "
      "ON CONFLICT (direction, source) DO UPDATE SET translation = excluded.translation";

[[noreturn]] void FailOn(sqlite3* db, const QString& path, const char* doing, int code)
{
    QString what
        = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(code));
    const int primary = code & 0xff;
    QString advice;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        advice = QStringLiteral("Another program holds it locked; wait for it to finish, or "
                                "give --no-memory.");
    else if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        advice = QStringLiteral("It is damaged or is no translation memory: move it aside (a "
                                "new one is made), choose another file with --memory, or give "
                                "--no-memory.");
    else
        advice = QStringLiteral("Check the file and its folder, choose another file with "
                                "--memory, or give --no-memory.");
    throw Failure(QStringLiteral("The translation memory %1 cannot be %2: %3. %4")
                      .arg(path, QLatin1String(doing), what, advice)
                      .toStdString());
}

const char* DirectionKey(quint8 direction) { return direction == 0 ? "en-th" : "th-en"; }

// SQLite counts every allocation it makes under a lock of its own, for statistics this
// program never asks for: without them a row costs about a tenth less to write. Set
// before the library's first use (afterwards it is refused, and nothing changes).
void LeaveOutMemoryStatistics()
{
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(configured);
}

// Finalizes a statement and rolls back an open transaction when a step fails.
class Transaction {
public:
    Transaction(sqlite3* db, bool write)
        : m_db(db)
    {
        m_code = sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
    }
    ~Transaction()
    {
        if (m_code == SQLITE_OK && !m_done)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    int Begun() const { return m_code; }
    int Commit()
    {
        m_done = true;
        const int code = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (code != SQLITE_OK)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return code;
    }

private:
    sqlite3* m_db;
    int m_code;
    bool m_done = false;
};

} // namespace

QString TranslationMemory::DefaultPath()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/tavrello/memory.sqlite");
}

std::unique_ptr<TranslationMemory> TranslationMemory::Open(
    const QString& path, bool readOnly, int busyTimeoutMs)
{
    LeaveOutMemoryStatistics();
    std::unique_ptr<TranslationMemory> memory(new TranslationMemory);
    memory->m_path = path;
    memory->m_busyTimeoutMs = busyTimeoutMs;
    if (readOnly && !QFileInfo::exists(path))
        return memory; // nothing remembered yet, and nothing is made
    const QString folder = QFileInfo(path).absolutePath();
    if (!readOnly && !QDir().mkpath(folder))
        throw Failure(QStringLiteral("The folder %1 of the translation memory cannot be made. "
                                     "Choose another file with --memory, or give --no-memory.")
                          .arg(folder)
                          .toStdString());
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int code = sqlite3_open_v2(
        QFile::encodeName(path).constData(), &memory->m_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK)
        memory->Fail("opened", code);
    sqlite3_busy_timeout(memory->m_db, busyTimeoutMs);
    sqlite3_extended_result_codes(memory->m_db, 1);
    if (!readOnly) {
        // A new memory gets pages of 16 KiB (a memory made before keeps its own): a row
        // then costs about a sixth less to write, with fewer pages split and written.
        // Only an empty database takes it, and only before the switch to the WAL journal.
        memory->Exec("PRAGMA page_size=16384", "opened");
        memory->Exec("PRAGMA journal_mode=WAL", "opened");
        memory->Exec("PRAGMA synchronous=NORMAL", "opened");
        memory->Exec("CREATE TABLE IF NOT EXISTS memory (direction TEXT NOT NULL, source TEXT "
                     "NOT NULL, translation TEXT NOT NULL, PRIMARY KEY (direction, source)) "
                     "WITHOUT ROWID",
            "opened");
    }
    int prepared = sqlite3_prepare_v3(memory->m_db,
        "SELECT translation FROM memory WHERE direction = ?1 AND source = ?2", -1,
        SQLITE_PREPARE_PERSISTENT, &memory->m_find, nullptr);
    if (prepared != SQLITE_OK)
        memory->Fail("read", prepared);
    if (!readOnly) {
        prepared = sqlite3_prepare_v3(
            memory->m_db, kStoreSql, -1, SQLITE_PREPARE_PERSISTENT, &memory->m_store, nullptr);
        if (prepared != SQLITE_OK)
            memory->Fail("written", prepared);
    }
    return memory;
}

TranslationMemory::~TranslationMemory()
{
    m_writer.reset(); // what is queued is written first
    sqlite3_finalize(m_find);
    sqlite3_finalize(m_store);
    if (m_db)
        sqlite3_close_v2(m_db);
}

void TranslationMemory::Fail(const char* doing, int code) const
{
    FailOn(m_db, m_path, doing, code);
}

// The thread that writes what Store is given, on a connection of its own.
class TranslationMemory::Writer {
public:
    Writer(const TranslationMemory& memory, sqlite3* db, sqlite3_stmt* store)
        : m_memory(memory)
        , m_db(db)
        , m_store(store)
        , m_thread([this] { Run(); })
    {
    }
    ~Writer()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join(); // what is queued is written first
        sqlite3_finalize(m_store);
        sqlite3_close_v2(m_db);
    }

    void Add(Rows rows)
    {
        {
            const std::lock_guard lock(m_mutex);
            ThrowFailure();
            m_queue.push_back(std::move(rows));
        }
        m_wake.notify_one();
    }

    void Wait(bool quiet)
    {
        std::unique_lock lock(m_mutex);
        m_commitWanted = true;
        m_wake.notify_one();
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy && !m_open; });
        if (!quiet)
            ThrowFailure();
    }

private:
    void ThrowFailure()
    {
        if (!m_failure.empty()) {
            const std::string failure = std::exchange(m_failure, std::string());
            m_failed = true;
            throw Failure(failure);
        }
    }

    // Answers come in every fraction of a millisecond when the service is quick: a
    // commit each time would cost more than the rows. A transaction stays open for
    // what follows until it holds kCommitRows rows or kCommitAfter has passed since
    // it began, so a run killed outright loses at most that last moment's answers;
    // Flush (and so a stopped run) commits at once.
    static constexpr std::size_t kCommitRows = 4096;
    static constexpr std::chrono::milliseconds kCommitAfter { 100 };

    void Run()
    {
        using Clock = std::chrono::steady_clock;
        Clock::time_point due;
        std::size_t rows = 0; // in the open transaction
        std::unique_lock lock(m_mutex);
        while (true) {
            const auto ready = [this] { return m_stop || m_commitWanted || !m_queue.empty(); };
            if (m_open)
                m_wake.wait_until(lock, due, ready);
            else
                m_wake.wait(lock, ready);
            std::vector<Rows> items = std::exchange(m_queue, {});
            if (m_failed || !m_failure.empty())
                items.clear(); // nothing more is written
            const bool commit = m_stop || std::exchange(m_commitWanted, false);
            if (items.empty() && !m_open) {
                m_idle.notify_all();
                if (m_stop)
                    return; // stopped, nothing left
                continue;
            }
            bool open = m_open;
            m_busy = true;
            lock.unlock();
            std::string failure;
            try {
                if (!items.empty() && !open) {
                    const int code
                        = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
                    if (code != SQLITE_OK)
                        FailOn(m_db, m_memory.m_path, "written", code);
                    open = true;
                    due = Clock::now() + kCommitAfter;
                    rows = 0;
                }
                for (const Rows& item : items) {
                    m_memory.Write(m_db, m_store, item);
                    rows += item.lengths.size();
                }
                if (open && (commit || rows >= kCommitRows || Clock::now() >= due)) {
                    open = false;
                    const int code = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
                    if (code != SQLITE_OK)
                        FailOn(m_db, m_memory.m_path, "written", code);
                }
            } catch (const Failure& f) {
                failure = f.description();
                if (!sqlite3_get_autocommit(m_db))
                    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
                open = false;
            }
            lock.lock();
            m_busy = false;
            m_open = open;
            if (!failure.empty())
                m_failure = failure;
            if (m_queue.empty() && !m_open)
                m_idle.notify_all();
        }
    }

    const TranslationMemory& m_memory;
    sqlite3* m_db;
    sqlite3_stmt* m_store;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<Rows> m_queue;
    bool m_busy = false;
    bool m_open = false; // a transaction holds rows not committed yet
    bool m_commitWanted = false; // by Wait
    bool m_stop = false;
    bool m_failed = false; // a failure was thrown: nothing more is written
    std::string m_failure; // not thrown yet
    std::thread m_thread; // last: starts once the rest is made
};

void TranslationMemory::WriteBehind()
{
    if (!m_store || m_writer)
        return;
    sqlite3* db = nullptr;
    int code = sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        const QString path = m_path;
        const auto close = qScopeGuard([db] { sqlite3_close_v2(db); });
        FailOn(db, path, "opened", code);
    }
    sqlite3_busy_timeout(db, m_busyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* store = nullptr;
    code = sqlite3_prepare_v3(db, kStoreSql, -1, SQLITE_PREPARE_PERSISTENT, &store, nullptr);
    if (code != SQLITE_OK) {
        const auto close = qScopeGuard([db] { sqlite3_close_v2(db); });
        FailOn(db, m_path, "written", code);
    }
    m_writer = std::make_unique<Writer>(*this, db, store);
}

void TranslationMemory::Flush(bool quiet)
{
    if (m_writer)
        m_writer->Wait(quiet);
}

void TranslationMemory::Exec(const char* sql, const char* doing)
{
    // Another run making the same new file at the same moment can hold it locked in a
    // way SQLite does not wait for (the switch to the WAL journal): such a lock is
    // waited for here, as long as any other.
    QElapsedTimer waited;
    waited.start();
    while (true) {
        const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
        if (code == SQLITE_OK)
            return;
        const int primary = code & 0xff;
        if ((primary != SQLITE_BUSY && primary != SQLITE_LOCKED)
            || waited.elapsed() >= m_busyTimeoutMs)
            Fail(doing, code);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::optional<std::string>> TranslationMemory::Find(
    quint8 direction, const QStringList& texts)
{
    std::vector<std::string> utf8;
    utf8.reserve(std::size_t(texts.size()));
    for (const QString& text : texts)
        utf8.push_back(text.toStdString());
    return FindUtf8(direction, utf8);
}

std::vector<std::optional<std::string>> TranslationMemory::FindUtf8(
    quint8 direction, const std::vector<std::string>& texts)
{
    return FindUtf8(direction, std::vector<std::string_view>(texts.begin(), texts.end()));
}

std::vector<std::optional<std::string>> TranslationMemory::FindUtf8(
    quint8 direction, const std::vector<std::string_view>& texts, bool answers)
{
    const Remembered remembered = Look(direction, texts, answers);
    std::vector<std::optional<std::string>> found(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (remembered.Has(i))
            found[i].emplace(remembered.Text(i));
    }
    return found;
}

Remembered Remembered::Pick(const std::vector<std::size_t>& indices) &&
{
    Remembered picked(indices.size());
    picked.m_bytes = std::move(m_bytes);
    for (std::size_t i = 0; i < indices.size(); ++i)
        picked.m_spans[i] = m_spans[indices[i]];
    return picked;
}

Remembered TranslationMemory::Look(
    quint8 direction, const std::vector<std::string_view>& texts, bool answers)
{
    Flush();
    Remembered found(texts.size());
    if (!m_db || texts.empty())
        return found;
    // One read transaction for all: far cheaper than one a look-up.
    Transaction transaction(m_db, false);
    if (transaction.Begun() != SQLITE_OK)
        Fail("read", transaction.Begun());
    const char* key = DirectionKey(direction);
    if (texts.size() >= kScanFrom && ScanDirection(key, texts, found, answers))
        return found; // the transaction ends with it
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string_view source = texts[i];
        sqlite3_reset(m_find);
        sqlite3_bind_text(m_find, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_text(m_find, 2, source.data(), int(source.size()), SQLITE_STATIC);
        const int code = sqlite3_step(m_find);
        if (code == SQLITE_ROW && !answers) {
            found.Set(i, {});
        } else if (code == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_find, 0));
            found.Set(i,
                std::string_view(text ? text : "", std::size_t(sqlite3_column_bytes(m_find, 0))));
        } else if (code != SQLITE_DONE) {
            sqlite3_reset(m_find);
            Fail("read", code);
        }
    }
    sqlite3_reset(m_find);
    sqlite3_clear_bindings(m_find);
    transaction.Commit();
    return found;
}

bool TranslationMemory::ScanDirection(
    const char* key, const std::vector<std::string_view>& texts, Remembered& found, bool answers)
{
    // Reading every row of the direction once beats a look-up a text when the texts
    // are about as many as the rows. The size of the database tells, at no cost (a
    // count of the rows reads every page): a row takes about a hundred bytes, so up
    // to 512 bytes a text is about four rows a text.
    if (DatabaseBytes() > 512 * std::uint64_t(texts.size()))
        return false;
    int code = SQLITE_OK;
    // Open addressing over the texts, each slot with the text's hash beside its place, so
    // that a row that is not asked about is mostly told apart without reading a text.
    struct Slot {
        std::uint32_t place = 0; // + 1, 0 when free
        std::uint32_t hash = 0;
    };
    const auto hashOf = [](std::string_view text) {
        const std::size_t h = std::hash<std::string_view> {}(text);
        return std::uint32_t(h ^ (h >> 32));
    };
    std::size_t size = 64;
    while (size < texts.size() * 2)
        size *= 2;
    const std::size_t mask = size - 1;
    std::vector<Slot> table(size);
    std::vector<std::pair<std::size_t, std::size_t>> repeated; // (place, first place)
    const auto lookUp = [&](std::string_view text, std::uint32_t hash) -> Slot& {
        std::size_t at = hash & mask;
        while (table[at].place) {
            if (table[at].hash == hash && texts[table[at].place - 1] == text)
                break;
            at = (at + 1) & mask;
        }
        return table[at];
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::uint32_t hash = hashOf(texts[i]);
        Slot& slot = lookUp(texts[i], hash);
        if (slot.place)
            repeated.emplace_back(i, slot.place - 1);
        else
            slot = { std::uint32_t(i + 1), hash };
    }
    sqlite3_stmt* all = nullptr;
    if (sqlite3_prepare_v2(
            m_db, "SELECT source, translation FROM memory WHERE direction = ?1", -1, &all, nullptr)
        != SQLITE_OK)
        Fail("read", sqlite3_errcode(m_db));
    const auto finalizeAll = qScopeGuard([all] { sqlite3_finalize(all); });
    sqlite3_bind_text(all, 1, key, -1, SQLITE_STATIC);
    while ((code = sqlite3_step(all)) == SQLITE_ROW) {
        const auto* source = reinterpret_cast<const char*>(sqlite3_column_text(all, 0));
        const std::string_view text(
            source ? source : "", std::size_t(sqlite3_column_bytes(all, 0)));
        const std::uint32_t place = lookUp(text, hashOf(text)).place;
        if (!place)
            continue;
        if (!answers) {
            found.Set(place - 1, {});
            continue;
        }
        const auto* translation = reinterpret_cast<const char*>(sqlite3_column_text(all, 1));
        found.Set(place - 1,
            std::string_view(
                translation ? translation : "", std::size_t(sqlite3_column_bytes(all, 1))));
    }
    if (code != SQLITE_DONE)
        Fail("read", code);
    for (const auto& [place, first] : repeated)
        found.SetSameAs(place, first);
    return true;
}

std::uint64_t TranslationMemory::DatabaseBytes()
{
    const auto pragma = [this](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            Fail("read", sqlite3_errcode(m_db));
        const auto finalize = qScopeGuard([statement] { sqlite3_finalize(statement); });
        const int code = sqlite3_step(statement);
        if (code != SQLITE_ROW)
            Fail("read", code);
        return std::uint64_t(sqlite3_column_int64(statement, 0));
    };
    return pragma("PRAGMA page_count") * pragma("PRAGMA page_size");
}

std::optional<MemoryRows> TranslationMemory::ReadDirection(
    quint8 direction, bool answers, std::uint64_t atMostBytes)
{
    MemoryRows read;
    if (!m_db)
        return read;
    // Every page is read once: mapped, not copied.
    Exec(("PRAGMA mmap_size=" + std::to_string(atMostBytes)).c_str(), "read");
    const auto unmap = qScopeGuard(
        [this] { sqlite3_exec(m_db, "PRAGMA mmap_size=0", nullptr, nullptr, nullptr); });
    Transaction transaction(m_db, false);
    if (transaction.Begun() != SQLITE_OK)
        Fail("read", transaction.Begun());
    const std::uint64_t bytes = DatabaseBytes();
    if (bytes > atMostBytes)
        return std::nullopt;
    // The rows' texts take less than their pages: the buffer is not grown on the way.
    // Nor is the list of rows, but for rows far shorter than usual: a row takes its two
    // texts and a dozen bytes besides in its page. (Only the room used is ever touched.)
    read.bytes.reserve(std::size_t(bytes));
    read.rows.reserve(std::size_t(bytes / 32));
    sqlite3_stmt* all = nullptr;
    if (sqlite3_prepare_v2(m_db,
            answers ? "SELECT source, translation FROM memory WHERE direction = ?1"
                    : "SELECT source FROM memory WHERE direction = ?1",
            -1, &all, nullptr)
        != SQLITE_OK)
        Fail("read", sqlite3_errcode(m_db));
    const auto finalizeAll = qScopeGuard([all] { sqlite3_finalize(all); });
    sqlite3_bind_text(all, 1, DirectionKey(direction), -1, SQLITE_STATIC);
    int code = SQLITE_OK;
    const auto append = [&](int column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(all, column));
        const auto length = std::size_t(sqlite3_column_bytes(all, column));
        if (text)
            read.bytes.insert(read.bytes.end(), text, text + length);
        return std::uint32_t(text ? length : 0);
    };
    while ((code = sqlite3_step(all)) == SQLITE_ROW) {
        MemoryRows::Row row { read.bytes.size(), 0, 0 };
        row.sourceLength = append(0);
        if (answers)
            row.translationLength = append(1);
        read.rows.push_back(row);
    }
    if (code != SQLITE_DONE)
        Fail("read", code);
    return read;
}

void TranslationMemory::Store(
    quint8 direction, const QStringList& texts, const QStringList& translations)
{
    Rows rows;
    rows.direction = direction;
    for (qsizetype i = 0; i < texts.size() && i < translations.size(); ++i)
        rows.Add(texts[i].toStdString(), translations[i].toStdString());
    Store(std::move(rows));
}

void TranslationMemory::StoreUtf8(quint8 direction, std::span<const std::string_view> texts,
    std::span<const std::string_view> translations)
{
    Rows rows;
    rows.direction = direction;
    const std::size_t count = std::min(texts.size(), translations.size());
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i)
        bytes += texts[i].size() + translations[i].size();
    rows.bytes.reserve(bytes);
    rows.lengths.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        rows.Add(texts[i], translations[i]);
    Store(std::move(rows));
}

void TranslationMemory::Store(Rows rows)
{
    if (!m_store || rows.lengths.empty())
        return;
    if (m_writer)
        return m_writer->Add(std::move(rows));
    Transaction transaction(m_db, true);
    if (transaction.Begun() != SQLITE_OK)
        Fail("written", transaction.Begun());
    Write(m_db, m_store, rows);
    const int code = transaction.Commit();
    if (code != SQLITE_OK)
        Fail("written", code);
}

void TranslationMemory::Write(sqlite3* db, sqlite3_stmt* store, const Rows& rows) const
{
    const char* key = DirectionKey(rows.direction);
    const char* at = rows.bytes.data();
    for (const auto& [sourceLength, translationLength] : rows.lengths) {
        sqlite3_reset(store);
        sqlite3_bind_text(store, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_text(store, 2, at, int(sourceLength), SQLITE_STATIC);
        at += sourceLength;
        sqlite3_bind_text(store, 3, at, int(translationLength), SQLITE_STATIC);
        at += translationLength;
        const int code = sqlite3_step(store);
        if (code != SQLITE_DONE) {
            sqlite3_reset(store);
            FailOn(db, m_path, "written", code);
        }
    }
    sqlite3_reset(store);
    sqlite3_clear_bindings(store);
}

qint64 TranslationMemory::RowCount()
{
    Flush();
    if (!m_db)
        return 0;
    sqlite3_stmt* count = nullptr;
    if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM memory", -1, &count, nullptr) != SQLITE_OK)
        Fail("read", sqlite3_errcode(m_db));
    const int code = sqlite3_step(count);
    const qint64 rows = code == SQLITE_ROW ? sqlite3_column_int64(count, 0) : 0;
    sqlite3_finalize(count);
    if (code != SQLITE_ROW)
        Fail("read", code);
    return rows;
}

} // namespace tavrello::job
