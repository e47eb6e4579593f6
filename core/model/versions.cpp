// The version history of each book: whole copies of the book kept at moments
// worth returning to, with small metadata records apart from the book text so
// that listing the history never reads the books.
#include <time.h>

#include <algorithm>
#include <map>

#include "core/base/text.h"
#include "core/model/book.h"
#include "core/model/library_index.h"
#include "core/model/store_internal.h"
#include "core/model/util.h"

namespace orvelle::model {

namespace {

// User-facing failure messages. The last one is returned before any database work when a book has
// no id.
constexpr const char* VERSION_MISSING = "That version’s book couldn’t be found.";
constexpr const char* VERSION_UNREADABLE = "That version’s book couldn’t be read.";
constexpr const char* NOT_IN_LIBRARY = "Only a book of the library has a version history.";
constexpr std::int64_t DAY_MS = 86400000;

// Fields that stay as they are now when an older version is restored: the
// codex, the goals and word-count history.
constexpr const char* KEPT_BOOK_FIELDS[] = {"codex",         "codexDeleted", "codexHidden", "codexMerged",
                                            "codexNewScope", "povFillAsked", "stats"};
// The notes on an element's planning card.
constexpr const char* PLANNING_FIELDS[] = {"synopsis", "status", "label", "pov", "when"};

// Counts only elements whose type is exactly "chapter". A book with no elements array counts 0.
std::size_t chapterCount(const Json& book) {
    std::size_t n = 0;
    if (auto elements = book.find("elements"); elements != book.end() && elements->is_array())
        for (const Json& element : *elements)
            if (str(element, "type") == "chapter") ++n;
    return n;
}


// The local calendar day of a time, as one number.
long localDay(std::int64_t ms) {
    // Floors toward minus infinity for times before the epoch, so -1500 ms becomes -2 s, not -1 s.
    std::int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    time_t t = static_cast<time_t>(seconds);
    tm parts{};
    localtime_r(&t, &parts);
    // Packs year, month and day as year*10000 + month*100 + day, so equal numbers mean the same
    // local day and can key a map.
    return (parts.tm_year + 1900L) * 10000 + (parts.tm_mon + 1) * 100 + parts.tm_mday;
}

// Null, "", [] and {} count as empty; false and 0 do not.
bool isEmptyValue(const Json& value) {
    return value.is_null() || (value.is_string() && value.get<std::string>().empty()) ||
           ((value.is_array() || value.is_object()) && value.empty());
}

// Puts the row id first and drops any id stored inside the record, so the row id always wins.
Json withId(std::int64_t id, const Json& record) {
    Json out = Json::object();
    out["id"] = id;
    if (record.is_object())
        for (auto& [key, value] : record.items())
            if (key != "id") out[key] = value;
    return out;
}

}  // namespace

// Signs a book's JSON by its UTF-16 length and a wrapping 31-multiplier hash of its code units.
// For "ab": h = 97*31 + 98 = 3105, giving "2:3105". Equal signatures are taken as unchanged text.
std::string versionSig(std::string_view jsonText) {
    std::u16string units = text::toUtf16(jsonText);
    std::uint32_t h = 0;
    for (char16_t c : units) h = h * 31u + static_cast<std::uint32_t>(c);
    // The hash is printed as a signed 32-bit number, so it may carry a minus sign.
    return std::to_string(units.size()) + ":" + std::to_string(static_cast<std::int32_t>(h));
}

// Returns the ids to delete. A version survives if it is among the SNAP_KEEP newest, is named or
// starred, or is the newest of its local day within the last SNAP_DAYS days. Non-object entries
// are ignored.
std::vector<std::int64_t> versionsToPrune(const Json& versions, std::int64_t now) {
    struct Item {
        std::int64_t id;
        std::int64_t savedAt;
        bool special;
    };
    std::vector<Item> items;
    if (versions.is_array())
        for (const Json& v : versions) {
            if (!v.is_object()) continue;
            bool named = !str(v, "name").empty();
            items.push_back({int64Of(v, "id"), int64Of(v, "savedAt"), named || isTrue(v, "starred")});
        }
    // Newest first, with the higher id first on equal times. The per-day rule below depends on
    // this order.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return a.savedAt != b.savedAt ? a.savedAt > b.savedAt : a.id > b.id;
    });
    std::vector<std::int64_t> doomed;
    std::map<long, bool> dayKept;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        bool keep = i < SNAP_KEEP || item.special;
        // Example: three unnamed versions from one recent day, all past the SNAP_KEEP newest. The
        // first one seen (the newest) takes the day and is kept; the other two are doomed.
        if (now - item.savedAt < SNAP_DAYS * DAY_MS) {
            // The newest version of each recent day; items come newest first.
            bool& taken = dayKept[localDay(item.savedAt)];
            if (!taken) keep = true;
            taken = true;
        }
        // Versions older than SNAP_DAYS days, unnamed, unstarred and past the newest SNAP_KEEP,
        // are all doomed.
        if (!keep) doomed.push_back(item.id);
    }
    return doomed;
}

// --- inside transactions -------------------------------------------------------

std::int64_t Store::putVersionIn(Json meta, const std::string& jsonText) {
    // The id comes from the database row, never from the caller's metadata.
    meta.erase("id");
    // The signature lives in the small record, so snapshotIn can compare against it without
    // reading the stored book.
    meta["sig"] = versionSig(jsonText);
    db::Statement add(connection_->handle(), "INSERT INTO versions (book_id, saved_at, record) VALUES (?, ?, ?)");
    add.bind(1, str(meta, "bookId")).bind(2, int64Of(meta, "savedAt")).bind(3, json::stringify(meta)).run();
    std::int64_t id = connection_->lastInsertId();
    // The book text goes into a separate table under the same id, keeping history listings free of
    // whole books.
    db::Statement data(connection_->handle(), "INSERT INTO version_data (id, data) VALUES (?, ?)");
    data.bind(1, id).bind(2, jsonText).run();
    return id;
}

// Builds the listing metadata (book id, time, reason, title, word and chapter counts) and stores
// it with the given JSON text. It does not prune or check for changes.
std::int64_t Store::addVersionIn(const Json& book, std::string_view reason, const std::string& jsonText) {
    Json meta = Json::object();
    meta["bookId"] = str(book, "id");
    meta["savedAt"] = now();
    meta["reason"] = reason;
    std::string title = str(book, "title");
    // An empty title is recorded as "Untitled" so the history always has a label.
    meta["title"] = title.empty() ? "Untitled" : title;
    meta["words"] = bookWordCount(book);
    meta["chapters"] = chapterCount(book);
    return putVersionIn(std::move(meta), jsonText);
}

std::optional<Json> Store::versionRecordIn(std::int64_t id) {
    db::Statement read(connection_->handle(), "SELECT record FROM versions WHERE id = ?");
    read.bind(1, id);
    if (!read.step()) return std::nullopt;
    auto record = parseStored(read.text(0));
    // A record that no longer parses still yields {"id": id} rather than nothing, so only a
    // missing row reads as absent.
    return withId(id, record ? *record : Json::object());
}

void Store::writeVersionRecordIn(std::int64_t id, const Json& record) {
    Json stored = record;
    // The id is the row key, so it is kept out of the stored record.
    stored.erase("id");
    db::Statement write(connection_->handle(), "UPDATE versions SET record = ? WHERE id = ?");
    write.bind(1, json::stringify(stored)).bind(2, id).run();
}

// Lists one book's version records newest first, in the same order versionsToPrune sorts them.
Json Store::versionsIn(std::string_view bookId) {
    db::Statement read(connection_->handle(),
                       "SELECT id, record FROM versions WHERE book_id = ? ORDER BY saved_at DESC, id DESC");
    read.bind(1, bookId);
    Json out = Json::array();
    while (read.step()) {
        auto record = parseStored(read.text(1));
        out.push_back(withId(read.integer(0), record ? *record : Json::object()));
    }
    return out;
}

// Applies versionsToPrune to the book's records and returns how many rows it deleted.
int Store::pruneIn(std::string_view bookId) {
    std::vector<std::int64_t> doomed = versionsToPrune(versionsIn(bookId), now());
    for (std::int64_t id : doomed) {
        db::Statement remove(connection_->handle(), "DELETE FROM versions WHERE id = ?");
        remove.bind(1, id).run();
    }
    return static_cast<int>(doomed.size());
}

// Stores the book as a new version and then prunes its history. With onlyIfChanged, it returns
// nullopt and stores nothing when the newest version by id has the same signature.
std::optional<std::int64_t> Store::snapshotIn(const Json& book, std::string_view reason, bool onlyIfChanged) {
    std::string id = str(book, "id");
    std::string text = json::stringify(book);
    if (onlyIfChanged) {
        db::Statement newest(connection_->handle(),
                             "SELECT record FROM versions WHERE book_id = ? ORDER BY id DESC LIMIT 1");
        newest.bind(1, id);
        if (newest.step()) {
            auto record = parseStored(newest.text(0));
            // An unreadable newest record never matches, so a snapshot is then taken.
            if (record && str(*record, "sig") == versionSig(text)) return std::nullopt;
        }
    }
    std::int64_t version = addVersionIn(book, reason, text);
    // Pruning follows the insert, so the new version counts among the newest kept.
    pruneIn(id);
    return version;
}

// --- operations ------------------------------------------------------------------

Result<std::int64_t> Store::putVersion(Json meta, const std::string& jsonText) {
    // Metadata without a book id is refused before any transaction is opened.
    if (!meta.is_object() || str(meta, "bookId").empty()) return fail(NOT_IN_LIBRARY);
    return guarded([&]() -> Result<std::int64_t> {
        // The write is committed only after the insert has finished.
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        std::int64_t id = putVersionIn(std::move(meta), jsonText);
        transaction.commit();
        return id;
    });
}

Result<std::optional<std::int64_t>> Store::snapshot(const Json& book, std::string_view reason, bool onlyIfChanged) {
    if (str(book, "id").empty()) return fail(NOT_IN_LIBRARY);
    return guarded([&]() -> Result<std::optional<std::int64_t>> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        auto id = snapshotIn(book, reason, onlyIfChanged);
        transaction.commit();
        return id;
    });
}

// Takes an automatic snapshot when the clock says the book changed and at least SNAP_EVERY has
// passed since clock.lastAt. It returns the new version id, if any, with the updated clock for the
// caller to keep.
Result<std::pair<std::optional<std::int64_t>, VersionClock>> Store::maybeSnapshot(const Json& book,
                                                                                  VersionClock clock) {
    using Out = std::pair<std::optional<std::int64_t>, VersionClock>;
    std::int64_t at = now();
    // Nothing changed, or too soon: the clock is returned untouched.
    if (!clock.changed || at - clock.lastAt < SNAP_EVERY) return Out{std::nullopt, clock};
    auto id = snapshot(book, REASON_AUTO, true);
    if (!id) return fail(id.error());
    // The timer restarts after every attempt, even one that found the text unchanged.
    clock.lastAt = at;
    // The changed flag is cleared only when a version was really stored. An unchanged signature
    // leaves it set.
    if (*id) clock.changed = false;
    return Out{*id, clock};
}

// Keeps a version unconditionally: there is no signature check and no pruning.
Result<std::int64_t> Store::keepVersionOf(const Json& book, std::string_view reason) {
    if (str(book, "id").empty()) return fail(NOT_IN_LIBRARY);
    return guarded([&]() -> Result<std::int64_t> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        // The book is stored exactly as given, under the caller's reason.
        std::int64_t id = addVersionIn(book, reason, json::stringify(book));
        transaction.commit();
        return id;
    });
}

// Saves a starred version, named if name is non-empty. Both marks exempt it from pruning.
Result<std::int64_t> Store::saveNamedVersion(const Json& book, std::string_view name) {
    if (str(book, "id").empty()) return fail(NOT_IN_LIBRARY);
    return guarded([&]() -> Result<std::int64_t> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        std::int64_t id = addVersionIn(book, REASON_SAVED_BY_YOU, json::stringify(book));
        // The record was just written in this transaction, so the row exists.
        Json record = *versionRecordIn(id);
        if (!name.empty()) record["name"] = name;
        record["starred"] = true;
        writeVersionRecordIn(id, record);
        // Pruned after the star, so the new version is safe from it.
        pruneIn(str(book, "id"));
        transaction.commit();
        return id;
    });
}

Result<Json> Store::versions(std::string_view bookId) {
    return guarded([&]() -> Result<Json> { return versionsIn(bookId); });
}

Result<std::optional<Json>> Store::versionRecord(std::int64_t id) {
    return guarded([&]() -> Result<std::optional<Json>> { return versionRecordIn(id); });
}

// Returns the stored book JSON text as saved, without parsing or migrating it.
Result<std::string> Store::versionData(std::int64_t id) {
    return guarded([&]() -> Result<std::string> {
        db::Statement read(connection_->handle(), "SELECT data FROM version_data WHERE id = ?");
        read.bind(1, id);
        if (!read.step()) return fail(VERSION_MISSING);
        return read.text(0);
    });
}

// Sets a version's name. An empty name removes it, which takes away the protection from pruning
// that a name gives.
Status Store::nameVersion(std::int64_t id, std::string_view name) {
    return guarded([&]() -> Status {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        auto record = versionRecordIn(id);
        if (!record) return fail(VERSION_MISSING);
        // A missing row fails with VERSION_MISSING and writes nothing.
        if (name.empty()) record->erase("name");
        else (*record)["name"] = name;
        writeVersionRecordIn(id, *record);
        transaction.commit();
        return ok();
    });
}

// Stars or unstars a version. Unstarring removes the key rather than storing false, and a named
// version stays protected either way.
Status Store::starVersion(std::int64_t id, bool starred) {
    return guarded([&]() -> Status {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        auto record = versionRecordIn(id);
        if (!record) return fail(VERSION_MISSING);
        if (starred) (*record)["starred"] = true;
        else record->erase("starred");
        writeVersionRecordIn(id, *record);
        transaction.commit();
        return ok();
    });
}

// Deletes the listing row by id. It reports success even when no row matched.
Status Store::deleteVersion(std::int64_t id) {
    return guarded([&]() -> Status {
        db::Statement remove(connection_->handle(), "DELETE FROM versions WHERE id = ?");
        remove.bind(1, id).run();
        return ok();
    });
}

// Runs pruneIn in its own write transaction and returns how many were removed.
Result<int> Store::pruneVersions(std::string_view bookId) {
    return guarded([&]() -> Result<int> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        int gone = pruneIn(bookId);
        transaction.commit();
        return gone;
    });
}

// Rebuilds an older version as the current book and returns it; the caller stores it. The current
// book must have an id and an elements field.
Result<Json> Store::restoreVersion(const Json& current, std::int64_t id) {
    std::string bookId = str(current, "id");
    if (bookId.empty() || !current.contains("elements")) return fail(NOT_IN_LIBRARY);
    return guarded([&]() -> Result<Json> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        db::Statement read(connection_->handle(), "SELECT data FROM version_data WHERE id = ?");
        read.bind(1, id);
        if (!read.step()) return fail(VERSION_MISSING);
        auto parsed = parseStored(read.text(0));
        // The stored text is passed through migrate, so an old format is brought up to date before
        // being merged. A parse or migration failure gives VERSION_UNREADABLE.
        std::optional<Json> old = parsed ? migrate(std::move(*parsed)) : std::nullopt;
        if (!old) return fail(VERSION_UNREADABLE);
        // The book as it is now goes into the history first, so the author can
        // switch back.
        snapshotIn(current, REASON_BEFORE_RESTORING, false);
        // The snapshot of the current book is committed here, before the restored book is
        // assembled and returned.
        transaction.commit();

        Json& book = *old;
        // The restored book keeps the current id, even if the stored copy carried another one.
        book["id"] = bookId;
        // savedAt is taken from the current book when present; otherwise the version's own value
        // stays.
        if (current.contains("savedAt")) book["savedAt"] = current["savedAt"];
        // Each kept field mirrors the current book exactly: it is copied if present and removed if
        // absent, so no old codex or stats come back.
        for (const char* key : KEPT_BOOK_FIELDS) {
            if (current.contains(key)) book[key] = current[key];
            else book.erase(key);
        }
        // Maps each current element's id to that element. For duplicate ids, emplace keeps the
        // first.
        std::map<std::string, const Json*> nowById;
        if (current["elements"].is_array())
            for (const Json& element : current["elements"])
                if (element.is_object()) nowById.emplace(str(element, "id"), &element);
        // Only old elements that still exist now, by id, take current planning data. Elements gone
        // from the current book keep their old cards.
        for (Json& element : book["elements"]) {
            if (!element.is_object()) continue;
            auto found = nowById.find(str(element, "id"));
            if (found == nowById.end()) continue;
            const Json& now = *found->second;
            // An empty current value removes the field, so the card matches what the author sees
            // now rather than the old notes.
            for (const char* key : PLANNING_FIELDS) {
                auto value = now.find(key);
                if (value == now.end() || isEmptyValue(*value)) element.erase(key);
                else element[key] = *value;
            }
            // Current element snapshots replace the old ones only when the current list is
            // non-empty.
            if (auto snaps = now.find("snapshots"); snaps != now.end() && snaps->is_array() && !snaps->empty())
                element["snapshots"] = *snaps;
        }
        return book;
    });
}

}  // namespace orvelle::model
