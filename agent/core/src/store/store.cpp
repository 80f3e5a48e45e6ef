/*
 * Keeps the recent repositories in one SQLite table and creates a settings table beside it, with
 * failures handed back as Result values instead of exceptions. open_in prepares a private folder
 * and file and passes on to open, which connects and lets init create the schema. The queries
 * share that one connection, and each prepares a short-lived Statement, binds its values, steps it
 * and drops it before returning. Whether a repository is still on disk is not stored but looked up
 * when the list is read.
 */
#include "core/store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/run_folder.h"

namespace lumvane::core {
namespace {

Error db_error(sqlite3* db) {
    // sqlite3_errmsg describes the latest failed call on the connection, so this has to run before
    // another SQLite call replaces the text.
    return Error::database(db ? sqlite3_errmsg(db) : "sin conexión");
}

// One prepared statement, finalised when dropped.
class Statement {
  public:
    // The only way to get a Statement, so st_ is non-null in every object that has not been moved
    // from.
    static Result<Statement> prepare(sqlite3* db, const char* sql) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return db_error(db);
        return Statement(db, st);
    }
    // Leaves the source with a null st_, so its destructor skips the finalise and the handle is
    // released once.
    Statement(Statement&& o) noexcept : db_(o.db_), st_(std::exchange(o.st_, nullptr)) {}
    ~Statement() {
        if (st_) sqlite3_finalize(st_);
    }
    // Parameters count from 1 while the columns read by text and integer count from 0.
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the string may die before step.
    Result<Unit> bind(int i, const std::string& s) {
        if (sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            return db_error(db_);
        return Unit{};
    }
    Result<Unit> bind(int i, int64_t v) {
        if (sqlite3_bind_int64(st_, i, v) != SQLITE_OK) return db_error(db_);
        return Unit{};
    }
    // true: a row is ready; false: done.
    Result<bool> step() {
        int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        return db_error(db_);
    }
    Result<std::string> text(int col) {
        // The type is checked first because sqlite3_column_text would convert a number silently
        // and give a null pointer for NULL. Both cases end here as errors.
        if (sqlite3_column_type(st_, col) != SQLITE_TEXT)
            return Error::database("valor de columna de tipo no válido");
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, col));
        // The byte count is read after the text pointer, as SQLite requires, and keeps text with
        // an embedded NUL whole.
        return std::string(p, static_cast<size_t>(sqlite3_column_bytes(st_, col)));
    }
    Result<int64_t> integer(int col) {
        if (sqlite3_column_type(st_, col) != SQLITE_INTEGER)
            return Error::database("valor de columna de tipo no válido");
        return static_cast<int64_t>(sqlite3_column_int64(st_, col));
    }

  private:
    Statement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
    sqlite3* db_;
    sqlite3_stmt* st_;
};

}  // namespace

void to_json(lumvane::base::json& j, const RecentRepo& r) {
    j = {{"id", r.id},
         {"name", r.name},
         {"path", r.path},
         {"lastOpened", r.last_opened},
         {"exists", r.exists}};
}

bool looks_like_repository(const std::string& path) {
    struct stat st;
    // Anything named .git counts, file or folder, since linked worktrees and submodules have a
    // file there. A failed stat for whatever reason, a denied folder included, reads as false.
    return ::stat((std::filesystem::path(path) / ".git").c_str(), &st) == 0;
}

// Opens the path as given and creates the file if needed; folder and file modes are the work of
// open_in.
Result<Store> Store::open(const std::string& path) {
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's lock on the connection, so callers must not use one Store from
    // two threads at once.
    int rc =
        sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails. It carries the message and
        // still has to be closed, so the error is built before the close.
        Error e = db ? db_error(db) : Error::database(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return e;
    }
    // A locked database is retried for up to 5 seconds before failing. It is set ahead of init
    // because the switch to WAL and the table creation can meet a lock too.
    sqlite3_busy_timeout(db, 5000);
    return init(db);
}

Result<Store> Store::open_in(const std::filesystem::path& data_dir) {
    LV_TRY(create_private_folders(data_dir));
    const std::filesystem::path file = data_dir / kStoreFile;
    // SQLite makes its journal files with the database's own mode, so the
    // file is made (or narrowed) to 0600 before SQLite opens it.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    // O_NOFOLLOW makes a symbolic link in the file's place fail here instead of opening its
    // target.
    if (fd < 0) return Error::io(std::error_code(errno, std::generic_category()));
    struct stat st;
    // The mask 077 picks the group and other bits: 0644 gives 044 and is narrowed, 0600 gives 0
    // and is left alone. fchmod acts on the descriptor already open, so the file checked is the
    // file changed.
    bool narrowed = ::fstat(fd, &st) == 0 && ((st.st_mode & 077) == 0 || ::fchmod(fd, 0600) == 0);
    ::close(fd);
    if (!narrowed) return Error::io(std::error_code(errno, std::generic_category()));
    // Journals left by an earlier run keep the mode they were made with. Missing ones are normal,
    // and lstat keeps links out of the chmod.
    for (const char* journal : {"-wal", "-shm"}) {
        std::filesystem::path p = file;
        // Appends to the file name itself; the / operator would name a child of the database file.
        p += journal;
        if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
            (void)::chmod(p.c_str(), 0600);
        }
    }
    return open(file.string());
}

Result<Store> Store::init(sqlite3* connection) {
    // The connection goes into the Store before the schema runs, so the error return below has no
    // handle of its own to close.
    Store store(connection);
    // Runs on every open: IF NOT EXISTS leaves existing tables and their rows untouched, which
    // also means that a column added here would not reach an old database.
    static const char* kSchema =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS repositories (id TEXT PRIMARY KEY, path TEXT NOT NULL UNIQUE, "
        "name TEXT NOT NULL, last_opened INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);";
    char* msg = nullptr;
    if (sqlite3_exec(connection, kSchema, nullptr, nullptr, &msg) != SQLITE_OK) {
        Error e = Error::database(msg ? msg : sqlite3_errmsg(connection));
        // The message belongs to SQLite's allocator and is freed once the error is built;
        // sqlite3_free accepts null.
        sqlite3_free(msg);
        return e;
    }
    return store;
}

// Newest first, without touching the disk; exists is left for recent to fill in. A negative limit
// means no limit to SQLite, and 0 gives an empty list.
Result<std::vector<RecentRepo>> Store::recent_rows(int64_t limit) {
    auto st = Statement::prepare(
        db_.get(),
        "SELECT id, name, path, last_opened FROM repositories ORDER BY last_opened DESC LIMIT ?1");
    if (!st) return std::move(st).error();
    LV_TRY(st->bind(1, limit));
    std::vector<RecentRepo> rows;
    for (;;) {
        auto more = st->step();
        if (!more) return std::move(more).error();
        if (!*more) break;
        RecentRepo r;
        // The column numbers follow the SELECT list above, so reordering one means reordering the
        // other.
        auto id = st->text(0);
        auto name = st->text(1);
        auto path = st->text(2);
        auto last = st->integer(3);
        if (!id) return std::move(id).error();
        if (!name) return std::move(name).error();
        if (!path) return std::move(path).error();
        if (!last) return std::move(last).error();
        r.id = std::move(*id);
        r.name = std::move(*name);
        r.path = std::move(*path);
        r.last_opened = *last;
        rows.push_back(std::move(r));
    }
    return rows;
}

Result<std::vector<RecentRepo>> Store::recent(int64_t limit) {
    auto rows = recent_rows(limit);
    if (!rows) return rows;
    // By now the statement is finalised, so slow disk lookups hold no read lock. Vanished
    // repositories stay in the list with exists false.
    for (auto& r : *rows) r.exists = looks_like_repository(r.path);
    return rows;
}

// Tells three outcomes apart: an error, an empty optional for an unknown id, and the path. One
// step is enough because id is the primary key.
Result<std::optional<std::string>> Store::path_of(const std::string& id) {
    auto st = Statement::prepare(db_.get(), "SELECT path FROM repositories WHERE id = ?1");
    if (!st) return std::move(st).error();
    LV_TRY(st->bind(1, id));
    auto row = st->step();
    if (!row) return std::move(row).error();
    if (!*row) return std::optional<std::string>();
    auto path = st->text(0);
    if (!path) return std::move(path).error();
    return std::optional<std::string>(std::move(*path));
}

Result<Unit> Store::remember(const std::string& id, const std::string& path,
                             const std::string& name, int64_t last_opened) {
    // A known id gets the new name and time but keeps its stored path. The conflict clause covers
    // id only, so a path already held by another id breaks UNIQUE and comes back as an error.
    auto st = Statement::prepare(
        db_.get(),
        "INSERT INTO repositories (id, path, name, last_opened) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(id) DO UPDATE SET last_opened = excluded.last_opened, name = excluded.name");
    if (!st) return std::move(st).error();
    LV_TRY(st->bind(1, id));
    LV_TRY(st->bind(2, path));
    LV_TRY(st->bind(3, name));
    LV_TRY(st->bind(4, last_opened));
    auto r = st->step();
    if (!r) return std::move(r).error();
    return Unit{};
}

// Deleting an id that is not there succeeds too, since SQLite reports a finished statement either
// way.
Result<Unit> Store::forget(const std::string& id) {
    auto st = Statement::prepare(db_.get(), "DELETE FROM repositories WHERE id = ?1");
    if (!st) return std::move(st).error();
    LV_TRY(st->bind(1, id));
    auto r = st->step();
    if (!r) return std::move(r).error();
    return Unit{};
}

}  // namespace lumvane::core
