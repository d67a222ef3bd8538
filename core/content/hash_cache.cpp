#include "core/content/hash_cache.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/local_time.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/thread_shard.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// What marks the file as this program's hash cache ("QVHC"), and the format of its tables:
// anything else at the cache's name is set aside, a later format too.
constexpr int APPLICATION_ID = 0x51564843;
constexpr int FORMAT_VERSION = 1;

// How long a connection waits for another process's write before it gives up on its own: a
// lookup, or a batch written when the owner flushes or closes the cache, a little; a batch
// written by a hashing thread only briefly, since the batch is kept and tried again with the
// next one.
constexpr int BUSY_TIMEOUT_MS = 2000;
constexpr int BUSY_TIMEOUT_WHILE_HASHING_MS = 50;
// Tries of a batch that another process keeps from being written when the owner flushes or
// closes the cache.
constexpr int BUSY_ATTEMPTS_WHEN_FLUSHING = 3;
// Opening a file that another process is making at the same moment.
constexpr int OPEN_ATTEMPTS = 20;
constexpr auto OPEN_RETRY_PAUSE = std::chrono::milliseconds(20);
// Lookups per read transaction, and its age at most: a reader sees others' stores once it
// takes a new one, and a transaction held open keeps the journal from being reused.
constexpr int SNAPSHOT_READS = 1024;
constexpr auto SNAPSHOT_AGE = std::chrono::milliseconds(500);
// A reader's page cache: lookups in walk order mostly find their page in it.
constexpr const char* READER_CACHE = "PRAGMA cache_size = -8192";
// Stores per transaction: one transaction per file would cost a journal write each.
constexpr std::size_t BATCH_SIZE = 4096;
// Stores kept while another thread writes a batch; more are dropped.
constexpr std::size_t MAX_PENDING = 16 * BATCH_SIZE;
// A file changed this recently may change again within the same tick of its file system's
// clock without its change time moving: its hash is not kept.
constexpr std::int64_t FRESH_SECONDS = 2;
constexpr std::int64_t SECONDS_PER_DAY = 86'400;
constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;

// The entry's key: the identity's parts mixed so that one volume's files keep the order of
// their ids (files of one folder, walked together, mostly share the cache's pages). Two
// identities with one key only displace each other's entry: a lookup checks every part.
std::int64_t key_of(const platform::FileStatus& status) {
    const std::uint64_t mixed = status.file_id.low + status.device * 0x9E3779B97F4A7C15ULL +
                                status.file_id.high * 0xC2B2AE3D27D4EB4FULL;
    return static_cast<std::int64_t>(mixed);
}

std::int64_t signed_of(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

std::uint64_t unsigned_of(sqlite3_stmt* statement, int column) {
    return static_cast<std::uint64_t>(sqlite3_column_int64(statement, column));
}

constexpr const char* SCHEMA = R"sql(
CREATE TABLE hashes (
    key INTEGER PRIMARY KEY,
    device INTEGER NOT NULL,
    id_high INTEGER NOT NULL,
    id_low INTEGER NOT NULL,
    size INTEGER NOT NULL,
    mtime INTEGER NOT NULL,
    ctime INTEGER NOT NULL,
    hash_high INTEGER NOT NULL,
    hash_low INTEGER NOT NULL,
    seen INTEGER NOT NULL
);
CREATE TABLE meta (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
INSERT INTO meta VALUES ('entries', 0), ('pruned', 0);
CREATE TRIGGER hashes_added AFTER INSERT ON hashes
    BEGIN UPDATE meta SET value = value + 1 WHERE name = 'entries'; END;
CREATE TRIGGER hashes_removed AFTER DELETE ON hashes
    BEGIN UPDATE meta SET value = value - 1 WHERE name = 'entries'; END;
)sql";

constexpr const char* SELECT_ENTRY =
    "SELECT device, id_high, id_low, size, mtime, ctime, hash_high, hash_low, seen "
    "FROM hashes WHERE key = ?1";
constexpr const char* UPSERT_ENTRY =
    "INSERT INTO hashes VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT (key) DO UPDATE SET device = ?2, id_high = ?3, id_low = ?4, size = ?5, "
    "mtime = ?6, ctime = ?7, hash_high = ?8, hash_low = ?9, seen = ?10";
constexpr const char* RENEW_ENTRY = "UPDATE hashes SET seen = ?2 WHERE key = ?1 AND seen < ?2";

// What a failed call means to the cache.
enum class Fault {
    none,
    busy,     // another connection holds the file: give up on this step only
    damaged,  // the file is no database, or a damaged one: set it aside
    other,    // a full disk, a read-only file, an I/O error: give up on this step only
};

Fault fault_of(int result) {
    switch (result & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return Fault::none;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Fault::busy;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return Fault::damaged;
        default:
            return Fault::other;
    }
}

// A prepared statement, reset after each use.
class Statement {
public:
    Statement() noexcept = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(statement_); }

    // Prepares `sql` on `db` unless it is prepared; the result.
    int prepare(sqlite3* db, const char* sql) {
        if (statement_ != nullptr) return SQLITE_OK;
        return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr);
    }
    sqlite3_stmt* get() const noexcept { return statement_; }
    void bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    int step() { return sqlite3_step(statement_); }
    void reset() { sqlite3_reset(statement_); }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// An open database handle, closed when it goes.
struct Database {
    sqlite3* db = nullptr;
    Database() = default;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database() { sqlite3_close(db); }
};

// One connection to the cache's file, used by one thread at a time, with its statements,
// which go before the connection closes.
struct Connection {
    Database database;
    Statement select;
    Statement upsert;
    Statement renew;
    // A reader's lookups share one read transaction, up to a count and an age: each
    // transaction takes and frees a lock on the journal's index by a system call, which would
    // otherwise cost more than the lookup itself.
    int snapshot_reads = 0;
    std::chrono::steady_clock::time_point snapshot_taken{};

    sqlite3* db() const noexcept { return database.db; }

    int exec(const char* sql) { return sqlite3_exec(db(), sql, nullptr, nullptr, nullptr); }

    // The integer that `sql` answers in its first row; `result` set on failure, to
    // SQLITE_NOTFOUND when there is no row.
    std::int64_t integer(const char* sql, int& result) {
        sqlite3_stmt* statement = nullptr;
        result = sqlite3_prepare_v2(db(), sql, -1, &statement, nullptr);
        std::int64_t value = 0;
        if (result == SQLITE_OK) {
            result = sqlite3_step(statement);
            if (result == SQLITE_ROW) {
                value = sqlite3_column_int64(statement, 0);
                result = SQLITE_OK;
            } else if (result == SQLITE_DONE) {
                result = SQLITE_NOTFOUND;
            }
        }
        sqlite3_finalize(statement);
        return value;
    }
};

// Opens a connection to `file`, made when `create`; the connection and the result.
std::pair<std::unique_ptr<Connection>, int> connect(const std::string& file, bool create) {
    auto connection = std::make_unique<Connection>();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE |
                      (create ? SQLITE_OPEN_CREATE : 0);
    const int result = sqlite3_open_v2(file.c_str(), &connection->database.db, flags, nullptr);
    if (result != SQLITE_OK) return {nullptr, result};
    sqlite3_busy_timeout(connection->db(), BUSY_TIMEOUT_MS);
    // WAL keeps the file whole when a run is killed at any point, and lets lookups go on
    // while another connection writes. A batch committed is on disk by the next checkpoint:
    // a cache may lose its last entries in a power cut, never its consistency.
    static_cast<void>(connection->exec("PRAGMA synchronous = NORMAL"));
    return {std::move(connection), SQLITE_OK};
}

// A pending write: an entry stored, or only its day renewed.
struct Write {
    platform::FileStatus status;
    ContentHash hash;
    bool renew_only = false;
};

// SQLite counts every allocation under one lock of the whole process unless told not to:
// with several threads looking hashes up, they would queue for it at every lookup. Said
// once, before the library is first used; a library already in use keeps its counting.
void configure_sqlite_once() noexcept {
    static const bool configured = [] {
        static_cast<void>(sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0));
        return true;
    }();
    static_cast<void>(configured);
}

}  // namespace

struct HashCache::Impl {
    fs::path file;
    std::string file_text;
    Clock clock;
    HashCacheLimits limits;
    std::int64_t today = 0;
    std::atomic<bool> usable{false};
    std::atomic<bool> damaged{false};  // found damaged since it was opened
    platform::FileStatus opened;       // the file as opened, the one a close may set aside

    // The idle readers, in shards (`thread_shard`), as threads look hashes up at once.
    struct Pool {
        std::mutex mutex;
        std::vector<std::unique_ptr<Connection>> idle;
    };
    static constexpr std::size_t POOLS = 16;
    std::array<Pool, POOLS> pools;
    Pool& own_pool() noexcept { return pools[platform::thread_shard(POOLS)]; }

    std::mutex pending_mutex;
    std::vector<Write> pending;

    std::mutex writer_mutex;
    std::unique_ptr<Connection> writer;

    std::mutex notice_mutex;
    std::optional<CacheNotice> notice;

    Impl(const fs::path& folder, Clock clock_in, HashCacheLimits limits_in)
        : file(folder / FILE_NAME),
          file_text(platform::text_of_path(file)),
          clock(std::move(clock_in)),
          limits(limits_in) {
        today = clock.wall() / SECONDS_PER_DAY;
    }

    // Keeps `told` for the owner; a file set aside before the cache turned out unusable
    // stays told.
    void tell(CacheNotice told) {
        const std::lock_guard lock(notice_mutex);
        if (notice && told.aside.empty()) told.aside = notice->aside;
        notice = std::move(told);
    }

    void open(const fs::path& folder);
    Fault open_file();
    Fault make_tables();
    bool set_aside() noexcept;

    std::unique_ptr<Connection> borrow();
    void give_back(std::unique_ptr<Connection> connection);
    void found(Fault fault) noexcept;

    void queue(const Write& write);
    void write_pending(bool wait) noexcept;
    bool write_batch(const std::vector<Write>& batch);
    void keep_bound();
    void prune_when_due() noexcept;
    void close() noexcept;
};

// The file is ours, new, or something to set aside. Only a new file is written to before it
// is known to be ours: another program's database is set aside as it was.
Fault HashCache::Impl::open_file() {
    auto [connection, result] = connect(file_text, true);
    if (!connection) return fault_of(result) == Fault::damaged ? Fault::damaged : Fault::other;
    writer = std::move(connection);
    // The marks and the tables are read in one transaction: read one by one, they could
    // straddle another process's making of the file, and a file half seen as made, with its
    // tables but without its marks, would be set aside as foreign.
    if (const int result = writer->exec("BEGIN"); result != SQLITE_OK) return fault_of(result);
    int failed = SQLITE_OK;
    const std::int64_t application = writer->integer("PRAGMA application_id", failed);
    const std::int64_t version = failed ? 0 : writer->integer("PRAGMA user_version", failed);
    const std::int64_t tables =
        failed ? 0 : writer->integer("SELECT count(*) FROM sqlite_master", failed);
    static_cast<void>(writer->exec(failed == SQLITE_OK ? "COMMIT" : "ROLLBACK"));
    if (failed != SQLITE_OK) return fault_of(failed);
    if (application == 0 && version == 0 && tables == 0) {
        if (const Fault fault = make_tables(); fault != Fault::none) return fault;
    } else if (application != APPLICATION_ID || version != FORMAT_VERSION) {
        return Fault::damaged;
    }
    // Already so for a file this program made; a no-op then.
    static_cast<void>(writer->exec("PRAGMA journal_mode = WAL"));
    opened = platform::full_file_status(file_text);
    return Fault::none;
}

// Makes the tables of a new file, unless another process made them meanwhile.
Fault HashCache::Impl::make_tables() {
    if (const int result = writer->exec("PRAGMA journal_mode = WAL"); result != SQLITE_OK)
        return fault_of(result);
    if (const int result = writer->exec("BEGIN IMMEDIATE"); result != SQLITE_OK)
        return fault_of(result);
    int failed = SQLITE_OK;
    const std::int64_t tables = writer->integer("SELECT count(*) FROM sqlite_master", failed);
    if (failed == SQLITE_OK && tables == 0) {
        const std::string marks = "PRAGMA application_id = " + std::to_string(APPLICATION_ID) +
                                  "; PRAGMA user_version = " + std::to_string(FORMAT_VERSION);
        failed = writer->exec(SCHEMA);
        if (failed == SQLITE_OK) failed = writer->exec(marks.c_str());
    }
    if (failed == SQLITE_OK) failed = writer->exec("COMMIT");
    if (failed != SQLITE_OK) {
        static_cast<void>(writer->exec("ROLLBACK"));
        return fault_of(failed);
    }
    if (tables == 0) return Fault::none;
    // Another process made the file meanwhile: it is ours only if that process was this
    // program.
    const std::int64_t application = writer->integer("PRAGMA application_id", failed);
    const std::int64_t version = failed ? 0 : writer->integer("PRAGMA user_version", failed);
    if (failed != SQLITE_OK) return fault_of(failed);
    return application == APPLICATION_ID && version == FORMAT_VERSION ? Fault::none
                                                                      : Fault::damaged;
}

// Renames the file (with the journal files beside it, which belong to it) to a name of its
// own beside it; false when it cannot be.
bool HashCache::Impl::set_aside() noexcept {
    try {
        const std::string suffix = ".damaged-" + format_local_time(clock.wall(), "%Y%m%d_%H%M%S");
        fs::path aside = file;
        aside += suffix;
        platform::rename_replacing(file, aside);
        for (const char* journal : {"-wal", "-shm", "-journal"}) {
            fs::path from = file;
            from += journal;
            fs::path to = aside;
            to += journal;
            std::error_code error;
            if (platform::entry_type(from, error) != platform::EntryType::missing)
                platform::rename_replacing(from, to);
        }
        tell({CacheNotice::Kind::set_aside, file, aside});
        return true;
    } catch (...) {
        return false;
    }
}

void HashCache::Impl::open(const fs::path& folder) {
    configure_sqlite_once();
    if (sqlite3_threadsafe() == 0) {
        tell({CacheNotice::Kind::unusable, file, {}});
        return;
    }
    try {
        platform::make_folders(folder);
    } catch (...) {
        tell({CacheNotice::Kind::unusable, file, {}});
        return;
    }
    // A damaged file is set aside once; a second damaged one at the name means something
    // keeps putting it there. Two processes that make a new file at once may find each other
    // in the way (each holds the lock the other needs to turn the journal on): the one that
    // gives way tries again.
    bool set_aside_once = false;
    for (int busy = 0; busy < OPEN_ATTEMPTS;) {
        const Fault fault = open_file();
        if (fault == Fault::none) {
            usable = true;
            return;
        }
        writer.reset();
        if (fault == Fault::busy) {
            ++busy;
            std::this_thread::sleep_for(OPEN_RETRY_PAUSE);
        } else if (fault != Fault::damaged || set_aside_once || !set_aside()) {
            break;
        } else {
            set_aside_once = true;
        }
    }
    tell({CacheNotice::Kind::unusable, file, {}});
}

std::unique_ptr<Connection> HashCache::Impl::borrow() {
    {
        Pool& pool = own_pool();
        const std::lock_guard lock(pool.mutex);
        if (!pool.idle.empty()) {
            std::unique_ptr<Connection> connection = std::move(pool.idle.back());
            pool.idle.pop_back();
            return connection;
        }
    }
    // A reader that cannot be made now will not be made by trying at every lookup: the cache
    // gives up for the rest of the run.
    auto [connection, result] = connect(file_text, false);
    if (connection) result = connection->select.prepare(connection->db(), SELECT_ENTRY);
    if (result != SQLITE_OK) {
        found(fault_of(result));
        usable = false;
        return nullptr;
    }
    static_cast<void>(connection->exec(READER_CACHE));
    return std::move(connection);
}

void HashCache::Impl::give_back(std::unique_ptr<Connection> connection) {
    Pool& pool = own_pool();
    const std::lock_guard lock(pool.mutex);
    pool.idle.push_back(std::move(connection));
}

// A damaged file makes the cache unusable for the rest of the run, and is set aside when it
// closes; anything else fails one step only.
void HashCache::Impl::found(Fault fault) noexcept {
    if (fault != Fault::damaged) return;
    damaged = true;
    usable = false;
}

void HashCache::Impl::queue(const Write& write) {
    bool full = false;
    {
        const std::lock_guard lock(pending_mutex);
        if (pending.size() >= MAX_PENDING) return;
        pending.push_back(write);
        full = pending.size() >= BATCH_SIZE;
    }
    // The thread that fills a batch writes it, unless another is writing one: then it goes on
    // hashing, and that writer takes this batch too.
    if (full) write_pending(false);
}

void HashCache::Impl::write_pending(bool wait) noexcept {
    std::unique_lock lock(writer_mutex, std::defer_lock);
    if (wait) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return;
    }
    if (!writer) return;
    sqlite3_busy_timeout(writer->db(), wait ? BUSY_TIMEOUT_MS : BUSY_TIMEOUT_WHILE_HASHING_MS);
    try {
        std::vector<Write> batch;
        for (int busy_left = wait ? BUSY_ATTEMPTS_WHEN_FLUSHING : 1; usable;) {
            {
                // One batch per transaction at most, so that no process holds the file long.
                const std::lock_guard pending_lock(pending_mutex);
                if (pending.empty()) return;
                const auto end = pending.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(pending.size(), BATCH_SIZE));
                batch.assign(pending.begin(), end);
                pending.erase(pending.begin(), end);
            }
            if (write_batch(batch)) continue;
            // Another process writes: the batch goes back before those queued meanwhile, as
            // many as may wait, to be tried again with the next one.
            const std::lock_guard pending_lock(pending_mutex);
            pending.insert(pending.begin(), batch.begin(), batch.end());
            pending.resize(std::min(pending.size(), MAX_PENDING));
            if (--busy_left == 0) return;
        }
    } catch (...) {
        // Out of memory for a batch: what is pending waits for the next try.
    }
}

// Writes `batch` in one transaction; false when another connection held the file too long
// (anything else drops the batch, and a damaged file the cache).
bool HashCache::Impl::write_batch(const std::vector<Write>& batch) {
    // Idle readers let go of their snapshots, so that the journal can be checkpointed and
    // reused instead of growing by every batch of the run.
    for (Pool& pool : pools) {
        const std::lock_guard lock(pool.mutex);
        for (const std::unique_ptr<Connection>& reader : pool.idle) {
            if (reader->snapshot_reads == 0) continue;
            static_cast<void>(reader->exec("COMMIT"));
            reader->snapshot_reads = 0;
        }
    }
    Connection& db = *writer;
    int result = db.upsert.prepare(db.db(), UPSERT_ENTRY);
    if (result == SQLITE_OK) result = db.renew.prepare(db.db(), RENEW_ENTRY);
    if (result == SQLITE_OK) result = db.exec("BEGIN IMMEDIATE");
    if (result != SQLITE_OK) {
        found(fault_of(result));
        return fault_of(result) != Fault::busy;
    }
    for (const Write& write : batch) {
        const platform::FileStatus& status = write.status;
        Statement& statement = write.renew_only ? db.renew : db.upsert;
        statement.bind(1, key_of(status));
        if (write.renew_only) {
            statement.bind(2, today);
        } else {
            statement.bind(2, signed_of(status.device));
            statement.bind(3, signed_of(status.file_id.high));
            statement.bind(4, signed_of(status.file_id.low));
            statement.bind(5, signed_of(status.size));
            statement.bind(6, status.mtime_ns);
            statement.bind(7, status.ctime_ns);
            statement.bind(8, signed_of(write.hash.high));
            statement.bind(9, signed_of(write.hash.low));
            statement.bind(10, today);
        }
        result = statement.step();
        statement.reset();
        if (result != SQLITE_DONE) break;
    }
    if (result == SQLITE_DONE) result = db.exec("COMMIT");
    if (result != SQLITE_OK) {
        static_cast<void>(db.exec("ROLLBACK"));
        found(fault_of(result));
        return fault_of(result) != Fault::busy;
    }
    keep_bound();
    return true;
}

// Keeps the entries within the bound: the longest unseen go, down to nine tenths of it, so
// that the bound is not met again at once.
void HashCache::Impl::keep_bound() {
    int failed = SQLITE_OK;
    const std::int64_t entries =
        writer->integer("SELECT value FROM meta WHERE name = 'entries'", failed);
    if (failed != SQLITE_OK || entries <= limits.max_entries) return;
    const std::string sql =
        "DELETE FROM hashes WHERE key IN (SELECT key FROM hashes ORDER BY seen LIMIT " +
        std::to_string(entries - limits.max_entries / 10 * 9) + ")";
    found(fault_of(writer->exec(sql.c_str())));
}

// Entries unseen for too long go, once a day at most, whichever process comes first.
void HashCache::Impl::prune_when_due() noexcept {
    try {
        int failed = SQLITE_OK;
        const std::int64_t pruned =
            writer->integer("SELECT value FROM meta WHERE name = 'pruned'", failed);
        if (failed != SQLITE_OK || pruned >= today) return;
        if (writer->exec("BEGIN IMMEDIATE") != SQLITE_OK) return;
        const std::string sql =
            "DELETE FROM hashes WHERE seen < " + std::to_string(today - limits.keep_days) +
            "; UPDATE meta SET value = " + std::to_string(today) + " WHERE name = 'pruned'";
        const int result = writer->exec(sql.c_str());
        if (result != SQLITE_OK || writer->exec("COMMIT") != SQLITE_OK) {
            static_cast<void>(writer->exec("ROLLBACK"));
            found(fault_of(result));
            return;
        }
        keep_bound();
    } catch (...) {
        // Out of memory for a statement's text: pruning waits for another day.
    }
}

void HashCache::Impl::close() noexcept {
    write_pending(true);
    {
        const std::lock_guard lock(writer_mutex);
        if (usable && writer) prune_when_due();
        usable = false;
        writer.reset();
    }
    for (Pool& pool : pools) {
        const std::lock_guard lock(pool.mutex);
        pool.idle.clear();
    }
    if (!damaged.exchange(false)) return;
    // Only the file this cache opened: another process may have set it aside and made a new
    // one meanwhile.
    const platform::FileStatus now = platform::full_file_status(file_text);
    if (now.identified && now.device == opened.device && now.file_id == opened.file_id)
        static_cast<void>(set_aside());
}

HashCache::HashCache() noexcept = default;

HashCache::HashCache(const fs::path& folder, Clock clock, HashCacheLimits limits)
    : impl_(std::make_unique<Impl>(folder, std::move(clock), limits)) {
    impl_->open(folder);
}

HashCache::HashCache(HashCache&&) noexcept = default;
HashCache& HashCache::operator=(HashCache&& other) noexcept {
    if (this != &other) {
        close();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

HashCache::~HashCache() {
    close();
}

bool HashCache::usable() const noexcept {
    return impl_ && impl_->usable;
}

std::optional<ContentHash> HashCache::lookup(const platform::FileStatus& status) noexcept {
    if (!impl_ || !impl_->usable || !status.identified) return std::nullopt;
    try {
        std::unique_ptr<Connection> connection = impl_->borrow();
        if (!connection) return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        if (connection->snapshot_reads == 0) {
            static_cast<void>(connection->exec("BEGIN"));
            connection->snapshot_taken = now;
        }
        Statement& select = connection->select;
        select.bind(1, key_of(status));
        const int result = select.step();
        std::optional<ContentHash> hash;
        bool renew = false;
        if (result == SQLITE_ROW) {
            sqlite3_stmt* row = select.get();
            const platform::FileStatus kept{unsigned_of(row, 3),
                                            sqlite3_column_int64(row, 4),
                                            sqlite3_column_int64(row, 5),
                                            unsigned_of(row, 0),
                                            {unsigned_of(row, 1), unsigned_of(row, 2)},
                                            true};
            if (kept == status) {
                hash = ContentHash{unsigned_of(row, 6), unsigned_of(row, 7)};
                renew = sqlite3_column_int64(row, 8) <= impl_->today - impl_->limits.renew_days;
            }
        }
        select.reset();
        if (++connection->snapshot_reads >= SNAPSHOT_READS || fault_of(result) != Fault::none ||
            now - connection->snapshot_taken > SNAPSHOT_AGE) {
            static_cast<void>(connection->exec("COMMIT"));
            connection->snapshot_reads = 0;
        }
        impl_->found(fault_of(result));
        impl_->give_back(std::move(connection));
        if (renew) impl_->queue({status, {}, true});
        return hash;
    } catch (...) {
        return std::nullopt;  // out of memory for a connection: a miss
    }
}

void HashCache::store(const platform::FileStatus& status, const ContentHash& hash) noexcept {
    if (!impl_ || !impl_->usable || !status.identified) return;
    try {
        if (status.ctime_ns >= (impl_->clock.wall() - FRESH_SECONDS) * NS_PER_SECOND) return;
        impl_->queue({status, hash, false});
    } catch (...) {
        // Out of memory for the queue: the hash is not kept.
    }
}

void HashCache::flush() noexcept {
    if (impl_) impl_->write_pending(true);
}

void HashCache::close() noexcept {
    if (impl_) impl_->close();
}

std::optional<CacheNotice> HashCache::take_notice() {
    if (!impl_) return std::nullopt;
    const std::lock_guard lock(impl_->notice_mutex);
    return std::exchange(impl_->notice, std::nullopt);
}

}  // namespace quelvar
