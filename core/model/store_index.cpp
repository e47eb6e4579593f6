// The library index in the store: refreshed after saves, merged with what
// other windows stored, repaired from the book records, and the removal of
// books from the library with what "Undo" needs.
#include <set>

#include "core/model/library_index.h"
#include "core/model/store_internal.h"
#include "core/model/util.h"

namespace orvelle::model {

namespace {

// The meta value holding the library index, a JSON array of entries. touchIndexIn moves the entry
// it rewrites to the front.
constexpr const char* INDEX_KEY = "index";
// The meta value mapping book ids to paths, a JSON object keyed by id.
constexpr const char* PATHS_KEY = "deskPaths";
// The record the first versions kept their single book under.
constexpr const char* LEGACY_BOOK = "current";

// Tells book records apart from other rows in books. Only an object with an "elements" array
// counts; for a non-object, the iterator is record.end(), so the result is false.
bool hasElementList(const Json& record) {
    auto elements = record.is_object() ? record.find("elements") : record.end();
    return elements != record.end() && elements->is_array();
}

}  // namespace

// A missing or non-array stored index reads as empty, so every caller can iterate it, and the
// caller's next write replaces the malformed value.
Json Store::indexIn() {
    auto index = metaIn(INDEX_KEY);
    return index && index->is_array() ? *index : Json::array();
}

// Must run inside a write transaction. When an entry exists and indexEntryNeedsWrite declines, the
// stored index is left untouched and the old entry is returned.
Json Store::touchIndexIn(const Json& book, bool opened) {
    Json index = indexIn();
    std::string id = str(book, "id");
    const Json* old = findEntry(index, id);
    Json fresh = indexEntryOf(book, old, opened);
    if (old && !indexEntryNeedsWrite(*old, fresh, now())) return *old;
    Json updated = Json::array();
    updated.push_back(fresh);
    // Any other entries with the same id are dropped, so duplicates collapse into the one fresh
    // entry at the front.
    for (const Json& entry : index)
        if (!(entry.is_object() && str(entry, "id") == id)) updated.push_back(entry);
    putMetaIn(INDEX_KEY, updated);
    return fresh;
}

Result<Json> Store::index() {
    return guarded([&]() -> Result<Json> { return indexIn(); });
}

Result<Json> Store::touchIndex(const Json& book, bool opened) {
    // A book without an id is rejected before the lock or any transaction.
    if (str(book, "id").empty()) return fail(UNREADABLE_BOOK);
    return guarded([&]() -> Result<Json> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        Json entry = touchIndexIn(book, opened);
        transaction.commit();
        return entry;
    });
}

// Reading and writing inside one write transaction keeps another window's save from landing
// between them. The merged index is returned so the caller can adopt it.
Result<Json> Store::saveIndex(const Json& mine, const Json* base) {
    return guarded([&]() -> Result<Json> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        Json merged = mergeIndex(base, mine, indexIn());
        putMetaIn(INDEX_KEY, merged);
        transaction.commit();
        return merged;
    });
}

// Only the first entry with this id is changed. With no matching entry nothing is written, and the
// call still succeeds.
Status Store::setThumb(std::string_view id, const std::string& thumb, const std::string& thumbKey) {
    return guarded([&]() -> Status {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        Json index = indexIn();
        for (Json& entry : index)
            if (entry.is_object() && str(entry, "id") == id) {
                entry["thumb"] = thumb;
                entry["thumbKey"] = thumbKey;
                putMetaIn(INDEX_KEY, index);
                break;
            }
        transaction.commit();
        return ok();
    });
}

// Returns how many book rows were missing from the index and have now been appended to its end.
// The legacy record is never listed here, since startUp moves it to an id of its own.
Result<int> Store::recoverLostBooks() {
    return guarded([&]() -> Result<int> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        Json index = indexIn();
        std::set<std::string> listed;
        for (const Json& entry : index) listed.insert(str(entry, "id"));
        std::vector<std::string> missing;
        {
            db::Statement ids(connection_->handle(), "SELECT id FROM books ORDER BY rowid");
            while (ids.step()) {
                std::string id = ids.text(0);
                if (id != LEGACY_BOOK && !listed.count(id)) missing.push_back(std::move(id));
            }
        }
        int found = 0;
        for (const std::string& id : missing) {
            auto text = bookTextIn(id);
            std::optional<Json> record = text ? parseStored(*text) : std::nullopt;
            // Records that are not books are left alone, not listed.
            if (!record || !hasElementList(*record)) continue;
            Json entry = indexEntryOf(*record, nullptr);
            // The row's key becomes the entry's id, whatever id the record itself carries.
            entry["id"] = id;
            index.push_back(std::move(entry));
            ++found;
        }
        if (found) putMetaIn(INDEX_KEY, index);
        transaction.commit();
        return found;
    });
}

Result<RemovedBooks> Store::removeBooks(const std::vector<std::string>& ids) {
    return guarded([&]() -> Result<RemovedBooks> {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        RemovedBooks removed;
        // The set removes duplicate ids. Ids with no book, entry or path simply leave nothing in
        // `removed` for them.
        std::set<std::string> gone(ids.begin(), ids.end());
        for (const std::string& id : gone) {
            if (auto text = bookTextIn(id)) removed.books[id] = *text;
            db::Statement drop(connection_->handle(), "DELETE FROM books WHERE id = ?");
            drop.bind(1, id).run();
        }
        Json index = indexIn();
        Json kept = Json::array();
        for (const Json& entry : index) {
            if (gone.count(str(entry, "id"))) removed.entries.push_back(entry);
            else kept.push_back(entry);
        }
        // The index is written only when something was actually taken out; the desk paths below
        // follow the same rule.
        if (kept.size() != index.size()) putMetaIn(INDEX_KEY, kept);
        auto paths = metaIn(PATHS_KEY);
        if (paths && paths->is_object()) {
            Json left = Json::object();
            for (auto& [id, path] : paths->items()) {
                if (gone.count(id)) removed.paths[id] = path;
                else left[id] = path;
            }
            if (left.size() != paths->size()) putMetaIn(PATHS_KEY, left);
        }
        transaction.commit();
        return removed;
    });
}

// Undoes removeBooks from what it returned. Entries go back to the front of the index, except ids
// already listed again meanwhile. Saved paths replace any current path for the same id.
Status Store::putBack(const RemovedBooks& removed) {
    return guarded([&]() -> Status {
        db::Transaction transaction(*connection_, db::Transaction::Kind::Write);
        if (removed.books.is_object())
            for (auto& [id, text] : removed.books.items())
                if (text.is_string()) putBookTextIn(id, text.get<std::string>());
        if (removed.entries.is_array() && !removed.entries.empty()) {
            Json index = indexIn();
            Json restored = Json::array();
            for (const Json& entry : removed.entries)
                if (entry.is_object() && !findEntry(index, str(entry, "id"))) restored.push_back(entry);
            for (const Json& entry : index) restored.push_back(entry);
            putMetaIn(INDEX_KEY, restored);
        }
        if (removed.paths.is_object() && !removed.paths.empty()) {
            auto stored = metaIn(PATHS_KEY);
            Json paths = stored && stored->is_object() ? *stored : Json::object();
            for (auto& [id, path] : removed.paths.items()) paths[id] = path;
            putMetaIn(PATHS_KEY, paths);
        }
        transaction.commit();
        return ok();
    });
}

}  // namespace orvelle::model
