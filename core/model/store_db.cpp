#include "core/model/store_db.h"

#include <sqlite3.h>

#include <climits>

namespace orvelle::model::db {

namespace {

[[noreturn]] void raise(sqlite3* db, int code) {
    throw SqlError{code & 0xFF, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
}

void check(sqlite3* db, int code) {
    if (code != SQLITE_OK) raise(db, code);
}

}  // namespace

std::string sentenceFor(const SqlError& error) {
    switch (error.code) {
        case SQLITE_FULL:
            return "There’s no room left on this computer’s disk for Orvelle’s library.";
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "Orvelle’s library is busy in another window; try again in a moment.";
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return "Orvelle’s library on this computer is damaged.";
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH:
            return "Orvelle isn’t allowed to write its library on this computer.";
        default:
            return "Orvelle’s library couldn’t be read or written on this computer.";
    }
}

// ---------------------------------------------------------------------------

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    check(db_, sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view text) {
    if (text.size() > INT_MAX) raise(db_, SQLITE_TOOBIG);
    // An empty view may have no data pointer; SQLite reads a null pointer as NULL.
    check(db_, sqlite3_bind_text(stmt_, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    check(db_, sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    if (bytes.size() > INT_MAX) raise(db_, SQLITE_TOOBIG);
    check(db_, sqlite3_bind_blob(stmt_, index, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()),
                                 SQLITE_TRANSIENT));
    return *this;
}

bool Statement::step() {
    int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    raise(db_, code);
}

void Statement::run() {
    while (step()) {
    }
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
    // Blob and text columns both come back as their bytes.
    const void* data = sqlite3_column_blob(stmt_, column);
    int size = sqlite3_column_bytes(stmt_, column);
    return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// ---------------------------------------------------------------------------

Connection::Connection(const std::string& path) {
    int code = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                               nullptr);
    if (code != SQLITE_OK) {
        SqlError error{code & 0xFF, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code)};
        sqlite3_close(db_);
        db_ = nullptr;
        throw error;
    }
    sqlite3_extended_result_codes(db_, 1);
    try {
        // Another window's process may hold the write lock for a moment.
        check(db_, sqlite3_busy_timeout(db_, 5000));
        exec("PRAGMA journal_mode=WAL");
        // Every save is on disk before the page shows "saved".
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA foreign_keys=ON");
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Connection::~Connection() { sqlite3_close(db_); }

void Connection::exec(std::string_view sql) {
    Statement statement(db_, sql);
    statement.run();
}

std::int64_t Connection::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Connection::changes() const { return sqlite3_changes(db_); }

// ---------------------------------------------------------------------------

Transaction::Transaction(Connection& connection, Kind kind) : connection_(connection) {
    connection_.exec(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
    if (!open_) return;
    // A failed rollback leaves SQLite to roll back when the connection closes;
    // there is nothing better to do in a destructor.
    sqlite3_exec(connection_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    connection_.exec("COMMIT");
    open_ = false;
}

// ---------------------------------------------------------------------------
// Schema. Each step takes the database from the version before it to its own
// number; a step is never changed once released, only followed by new ones.

namespace {

const char* const SCHEMA_STEPS[] = {
    // 1: the library.
    "CREATE TABLE books ("
    "  id TEXT PRIMARY KEY,"
    "  data TEXT NOT NULL);"
    // AUTOINCREMENT: a version id is never given out twice, even after the
    // newest versions were deleted, so a page holding an old id can never
    // reach another version by it.
    "CREATE TABLE versions ("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  book_id TEXT NOT NULL,"
    "  saved_at INTEGER NOT NULL,"
    "  record TEXT NOT NULL);"
    "CREATE INDEX versions_by_book ON versions (book_id, id);"
    "CREATE INDEX versions_by_time ON versions (saved_at);"
    "CREATE TABLE version_data ("
    "  id INTEGER PRIMARY KEY REFERENCES versions (id) ON DELETE CASCADE,"
    "  data TEXT NOT NULL);"
    "CREATE TABLE meta ("
    "  key TEXT PRIMARY KEY,"
    "  value TEXT NOT NULL);"
    "CREATE TABLE user_fonts ("
    "  id TEXT PRIMARY KEY,"
    "  record TEXT NOT NULL);"
    "CREATE TABLE user_font_files ("
    "  font_id TEXT NOT NULL REFERENCES user_fonts (id) ON DELETE CASCADE,"
    "  variant TEXT NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY (font_id, variant));",
};

constexpr int SCHEMA_VERSION = static_cast<int>(sizeof SCHEMA_STEPS / sizeof SCHEMA_STEPS[0]);

int storedVersion(Connection& connection) {
    Statement statement(connection.handle(), "PRAGMA user_version");
    return statement.step() ? static_cast<int>(statement.integer(0)) : 0;
}

}  // namespace

int schemaVersion() { return SCHEMA_VERSION; }

bool migrateSchema(Connection& connection) {
    while (true) {
        Transaction transaction(connection, Transaction::Kind::Write);
        // Read inside the write lock: two programs starting at once must not
        // both run the same step.
        int version = storedVersion(connection);
        if (version > SCHEMA_VERSION) return false;
        if (version == SCHEMA_VERSION) return true;
        check(connection.handle(), sqlite3_exec(connection.handle(), SCHEMA_STEPS[version], nullptr, nullptr, nullptr));
        connection.exec("PRAGMA user_version = " + std::to_string(version + 1));
        transaction.commit();
    }
}

}  // namespace orvelle::model::db
