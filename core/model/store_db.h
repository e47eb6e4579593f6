// The store's thin layer over SQLite, private to the store's own files.
// Statements always bind their values; a failed call throws SqlError, which
// never leaves the store: every public Store operation catches it and returns
// the sentence the author sees.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace orvelle::model::db {

struct SqlError {
    int code = 0;         // the primary SQLite result code
    std::string detail;   // SQLite's own message, for tests and diagnostics
};

// The sentence for a failed store operation.
std::string sentenceFor(const SqlError& error);

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bindBlob(int index, std::string_view bytes);

    // Advances to the next row; false when there is none.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
public:
    // Opens (creating when missing) the database file with the store's
    // settings: write-ahead log, full sync, foreign keys, a busy wait for other
    // processes.
    explicit Connection(const std::string& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    void exec(std::string_view sql);
    std::int64_t lastInsertId() const;
    int changes() const;

private:
    sqlite3* db_ = nullptr;
};

// One transaction: BEGIN IMMEDIATE for changes (the write lock is taken at the
// start, so a compare-and-set cannot interleave with another process), or a
// deferred one for consistent reads. Rolled back unless committed.
class Transaction {
public:
    enum class Kind { Read, Write };
    Transaction(Connection& connection, Kind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& connection_;
    bool open_ = true;
};

// Brings the schema up to the newest version this program knows, each step in
// a transaction of its own. Returns false when the file was made by a newer
// program (its schema version is above ours).
bool migrateSchema(Connection& connection);
int schemaVersion();

}  // namespace orvelle::model::db
