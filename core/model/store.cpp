// Opening the store, meta records, book records and the save routine.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/model/book.h"
#include "core/model/library_index.h"
#include "core/model/store_internal.h"
#include "core/model/util.h"

namespace orvelle::model {

namespace {

constexpr const char* APP_FOLDER = "app.orvelle.desktop";
constexpr const char* DATABASE_FILE = "vamel.sqlite";
constexpr const char* NEWER_SCHEMA = "This library was made by a newer version of Orvelle, so this one can’t open it.";
constexpr const char* NO_FOLDER = "Orvelle couldn’t make the folder for its library on this computer.";

// Uses HOME when it is set and non-empty, then the password entry of the current user, and "/"
// when neither gives a folder.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// The meta key of a book's save mark, the savedAt of its newest save from any window.
std::string savedKey(std::string_view id) { return "saved:" + std::string(id); }

}  // namespace

// Text that is not JSON gives nothing, so callers decide whether that means missing or unreadable.
std::optional<Json> parseStored(const std::string& text) {
    auto parsed = json::parse(text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

std::string defaultStorePath() {
    // Relative values are to be ignored, as the base directory rules say.
    const char* data = std::getenv("XDG_DATA_HOME");
    // Only a value starting with '/' is taken, so an empty XDG_DATA_HOME also falls back to
    // ~/.local/share.
    std::filesystem::path base = data && *data == '/' ? std::filesystem::path(data)
                                                       : std::filesystem::path(homeFolder()) / ".local" / "share";
    return (base / APP_FOLDER / DATABASE_FILE).string();
}

// The path is worked out again on every call, so a changed XDG_DATA_HOME opens a new store.
// Holders of the old shared pointer keep theirs. When opening fails, the error is returned and the
// previous store stays in place.
Result<std::shared_ptr<Store>> sharedStore() {
    static std::mutex mutex;
    static std::shared_ptr<Store> store;
    std::lock_guard lock(mutex);
    std::string path = defaultStorePath();
    if (!store || store->path() != path) {
        auto opened = Store::open(path);
        if (!opened) return fail(opened.error());
        store = std::move(*opened);
    }
    return store;
}

Store::Store(std::string path, Clock clock) : path_(std::move(path)), clock_(std::move(clock)) {}

Store::~Store() = default;

// A clock given to open takes precedence; with none, the system time in milliseconds is used.
std::int64_t Store::now() const { return clock_ ? clock_() : nowMs(); }

Result<std::unique_ptr<Store>> Store::open(const std::string& path, Clock clock) {
    // A bare file name has no parent, and then no folder is made or changed.
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) return fail(NO_FOLDER);
        // Books are private: the folder is the author's alone, whatever the umask.
        ::chmod(folder.c_str(), 0700);
    }
    // The constructor is private, so the store is built with new rather than make_unique.
    std::unique_ptr<Store> store(new Store(path, std::move(clock)));
    try {
        // Both opening the connection and migrating the schema can throw SqlError, which becomes a
        // sentence for the user. A false result from migration means the schema is newer than this
        // build knows.
        store->connection_ = std::make_unique<db::Connection>(path);
        if (!db::migrateSchema(*store->connection_)) return fail(NEWER_SCHEMA);
    } catch (const db::SqlError& error) {
        return fail(db::sentenceFor(error));
    }
    return store;
}

// --- meta --------------------------------------------------------------------

std::optional<Json> Store::metaIn(std::string_view key) {
    // A missing row and a stored value that is not JSON both give nothing. The In helpers run
    // inside their caller's guarded section and transaction.
    db::Statement read(connection_->handle(), "SELECT value FROM meta WHERE key = ?");
    read.bind(1, key);
    if (!read.step()) return std::nullopt;
    return parseStored(read.text(0));
}

void Store::putMetaIn(std::string_view key, const Json& value) {
    // The upsert replaces the value of an existing key in place.
    db::Statement write(connection_->handle(),
                        "INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    write.bind(1, key).bind(2, json::stringify(value)).run();
}

void Store::deleteMetaIn(std::string_view key) {
    db::Statement remove(connection_->handle(), "DELETE FROM meta WHERE key = ?");
    remove.bind(1, key).run();
}

Result<std::optional<Json>> Store::meta(std::string_view key) {
    return guarded([&]() -> Result<std::optional<Json>> { return metaIn(key); });
}

Status Store::putMeta(std::string_view key, const Json& value) {
    return guarded([&]() -> Status {
        putMetaIn(key, value);
        return ok();
    });
}

Status Store::deleteMeta(std::string_view key) {
    return guarded([&]() -> Status {
        deleteMetaIn(key);
        return ok();
    });
}

// Comparing the leading characters, rather than using LIKE, makes % and _ in the prefix match only
// themselves. An empty prefix matches every key. Values that are not JSON are skipped.
Result<Json> Store::metaWithPrefix(std::string_view prefix) {
    return guarded([&]() -> Result<Json> {
        db::Statement read(connection_->handle(),
                           "SELECT key, value FROM meta WHERE substr(key, 1, length(?1)) = ?1 ORDER BY key");
        read.bind(1, prefix);
        Json out = Json::object();
        while (read.step())
            if (auto value = parseStored(read.text(1))) out[read.text(0)] = std::move(*value);
        return out;
    });
}

// --- books -------------------------------------------------------------------

std::optional<std::string> Store::bookTextIn(std::string_view id) {
    db::Statement read(connection_->handle(), "SELECT data FROM books WHERE id = ?");
    read.bind(1, id);
    if (!read.step()) return std::nullopt;
    return read.text(0);
}

void Store::putBookTextIn(std::string_view id, const std::string& text) {
    db::Statement write(connection_->handle(),
                        "INSERT INTO books (id, data) VALUES (?, ?) ON CONFLICT (id) DO UPDATE SET data = excluded.data");
    write.bind(1, id).bind(2, text).run();
}

// A missing record is a success with nothing in it; only a record that cannot be parsed is an
// error.
Result<std::optional<Json>> Store::storedBook(std::string_view id) {
    return guarded([&]() -> Result<std::optional<Json>> {
        auto text = bookTextIn(id);
        if (!text) return std::optional<Json>();
        auto parsed = parseStored(*text);
        if (!parsed) return fail(UNREADABLE_BOOK);
        return parsed;
    });
}

Result<std::optional<Json>> Store::loadBook(std::string_view id) {
    auto stored = storedBook(id);
    if (!stored) return fail(stored.error());
    if (!*stored) return std::optional<Json>();
    // A record that parses but that migrate rejects is also reported as unreadable.
    auto book = migrate(std::move(**stored));
    if (!book) return fail(UNREADABLE_BOOK);
    return book;
}

Result<std::vector<std::string>> Store::bookIds() {
    return guarded([&]() -> Result<std::vector<std::string>> {
        // An upsert updates the existing row, so rowid order is the order in which books were
        // first stored.
        db::Statement read(connection_->handle(), "SELECT id FROM books ORDER BY rowid");
        std::vector<std::string> ids;
        while (read.step()) ids.push_back(read.text(0));
        return ids;
    });
}

Status Store::putBook(const Json& book) {
    std::string id = str(book, "id");
    // Unlike saveBook, putBook gives no id; a book without one is refused before the database is
    // touched.
    if (id.empty()) return fail(UNREADABLE_BOOK);
    return guarded([&]() -> Status {
        // Commit is reached only after both the record and the index entry were written.
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        putBookTextIn(id, json::stringify(book));
        touchIndexIn(book, false);
        transaction.commit();
        return ok();
    });
}

Result<SaveOutcome> Store::saveBook(Json book, std::int64_t seen, VersionClock clock, bool unsavedEdits) {
    if (!book.is_object()) return fail(UNREADABLE_BOOK);
    auto saved = guarded([&]() -> Result<SaveOutcome> {
        SaveOutcome out;
        out.clock = clock;
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        std::string id = ensureBookId(book);
        // With no save mark yet, the mark counts as 0, so any save proceeds.
        std::int64_t mark = asInt64(metaIn(savedKey(id)).value_or(0));
        // A savedAt already carried by the book counts as seen. With seen 100 and savedAt 150, a
        // mark of 200 means another window saved since, while a mark of 150 lets this save go
        // ahead.
        std::int64_t known = std::max(seen, int64Of(book, "savedAt"));
        if (mark > known) {
            // Another window saved this book after this one loaded it. Its copy
            // wins; this one is kept in the history when it held edits.
            auto text = bookTextIn(id);
            // If the stored text is missing, unparsable or rejected by migrate, newer stays empty
            // and the code falls through to an ordinary save.
            std::optional<Json> stored = text ? parseStored(*text) : std::nullopt;
            std::optional<Json> newer = stored ? migrate(std::move(*stored)) : std::nullopt;
            // With the stored record gone there is nothing to take over, and
            // saving keeps this copy rather than losing it.
            if (newer) {
                // This copy is added to the history in the same transaction that keeps the stored
                // record unchanged.
                if (unsavedEdits) addVersionIn(book, REASON_TAB_COPY, json::stringify(book));
                transaction.commit();
                out.tookOver = true;
                out.book = std::move(*newer);
                out.savedAt = mark;
                return out;
            }
        }
        // Save marks only move forward, even when two saves share a millisecond
        // or the clock stepped back.
        std::int64_t savedAt = std::max(now(), mark + 1);
        // With a mark of 1000 and a clock reading of 1000 or earlier, savedAt becomes 1001. The
        // value is put into the book before it is written, so the stored text, the index and the
        // save mark all carry the same time.
        book["savedAt"] = savedAt;
        putBookTextIn(id, json::stringify(book));
        touchIndexIn(book, false);
        putMetaIn(savedKey(id), savedAt);
        transaction.commit();
        out.savedAt = savedAt;
        out.book = std::move(book);
        return out;
    });
    // Errors and take-overs go back unchanged: a take-over wrote no new save, so no automatic
    // version is tried.
    if (!saved || saved->tookOver) return saved;
    // A version that cannot be kept is simply missing; the save stands.
    auto version = maybeSnapshot(saved->book, saved->clock);
    // The automatic version runs after the save's transaction has been committed. When it fails,
    // the outcome keeps the clock the caller passed in.
    if (version) {
        saved->versionId = version->first;
        saved->clock = version->second;
    }
    return saved;
}

// --- desktop path table and stamps --------------------------------------------

Result<Json> Store::deskPaths() {
    return guarded([&]() -> Result<Json> {
        auto paths = metaIn("deskPaths");
        // A stored table that is not an object is treated as empty rather than as an error.
        return paths && paths->is_object() ? *paths : Json::object();
    });
}

Result<Json> Store::setDeskPath(std::string_view id, const std::optional<std::string>& path) {
    return guarded([&]() -> Result<Json> {
        // The table is read, changed and written back in one transaction, so another change cannot
        // land between the read and the write.
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        auto stored = metaIn("deskPaths");
        Json paths = stored && stored->is_object() ? *stored : Json::object();
        if (path) paths[std::string(id)] = *path;
        else paths.erase(std::string(id));
        putMetaIn("deskPaths", paths);
        transaction.commit();
        return paths;
    });
}

Status Store::noteStamp(std::string_view id, std::string_view stamp, std::int64_t savedAt) {
    // An empty stamp leaves any earlier stamp record as it was.
    if (stamp.empty()) return ok();
    return putMeta("deskStamp:" + std::string(id), Json{{"stamp", stamp}, {"savedAt", savedAt}});
}

Result<std::optional<Json>> Store::knownStamp(std::string_view id) {
    auto record = meta("deskStamp:" + std::string(id));
    if (!record) return fail(record.error());
    // A record that is not an object, or whose stamp is empty, is reported as unknown rather than
    // failing.
    if (!*record || !(*record)->is_object() || str(**record, "stamp").empty()) return std::optional<Json>();
    return record;
}

// --- author profiles ---------------------------------------------------------

Result<Json> Store::profiles() {
    return guarded([&]() -> Result<Json> {
        auto list = metaIn("profiles");
        return list && list->is_array() ? *list : Json::array();
    });
}

Result<int> Store::addProfiles(const Json& list) {
    // A list that is not an array adds nothing and does not touch the database.
    if (!list.is_array()) return 0;
    return guarded([&]() -> Result<int> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        auto stored = metaIn("profiles");
        Json profiles = stored && stored->is_array() ? *stored : Json::array();
        // Names are compared after trimming and lower-casing, so "Ann " and "ann" are the same
        // author.
        auto nameKey = [](const Json& profile) { return text::toLower(text::trim(str(profile, "name"))); };
        int added = 0;
        for (const Json& profile : list) {
            std::string id = str(profile, "id");
            std::string name = nameKey(profile);
            if (id.empty() || name.empty()) continue;
            // The check also covers profiles added earlier from this same list, so duplicates
            // within the list are added once.
            bool known = std::any_of(profiles.begin(), profiles.end(), [&](const Json& p) {
                return str(p, "id") == id || nameKey(p) == name;
            });
            if (known) continue;
            profiles.push_back(profile);
            ++added;
        }
        // The list is written only when something was added; the transaction is committed either
        // way.
        if (added) putMetaIn("profiles", profiles);
        transaction.commit();
        return added;
    });
}

}  // namespace orvelle::model
