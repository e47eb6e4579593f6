// Commands over the library store, one for each thing the page does with it,
// and the chapter snapshot comparison the Snapshots dialog shows.
//
// The page keeps what is its own: the quick copy and the "in database" mark in
// the key-value storage, the window bus, and each window's version clock
// ({lastAt, changed}), which it passes in and takes back.
#include <climits>
#include <cstdint>
#include <map>

#include "core/base/ids.h"
#include "core/commands/engine.h"
#include "core/base/base64.h"
#include "core/model/book.h"
#include "core/model/library_index.h"
#include "core/model/snapshot_diff.h"
#include "core/model/store.h"
#include "core/model/util.h"

namespace orvelle::commands {

namespace {

using json::Json;
using model::Store;


// A time in milliseconds as the page sends it; out-of-range numbers are
// clamped rather than converted into undefined values.
std::int64_t toInt64(const Json& value, std::int64_t fallback = 0) {
    // A JSON unsigned value above INT64_MAX cannot fit, so it is clamped. For example,
    // 18446744073709551615 becomes INT64_MAX.
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        return n > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    // Text, booleans, null, arrays and objects all give the fallback rather than failing.
    if (!value.is_number_float()) return fallback;
    double n = value.get<double>();
    // The check is false only for NaN, which has no integer value.
    if (!(n == n)) return fallback;
    // The bounds sit just inside the int64 range (about ±9.223e18), so the cast below never meets
    // an out-of-range value. Infinities are caught here as well.
    if (n >= 9.2e18) return INT64_MAX;
    if (n <= -9.2e18) return INT64_MIN;
    // The cast truncates toward zero: 1234.9 becomes 1234, and -0.5 becomes 0.
    return static_cast<std::int64_t>(n);
}

// An absent or null argument gives the fallback, and so does a present one that is not a number,
// through toInt64.
std::int64_t int64Arg(const Request& request, std::string_view name, std::int64_t fallback = 0) {
    const Json* value = optionalArg(request, name);
    return value ? toInt64(*value, fallback) : fallback;
}

// Version ids must be JSON integers; a float such as 3.0 or a text id fails as not found. A
// missing id fails with requireArg's sentence instead.
Result<std::int64_t> idArg(const Request& request) {
    auto id = requireArg(request, "id");
    if (!id) return fail(id.error());
    if (!(*id)->is_number_integer()) return fail("That version couldn’t be found.");
    return (*id)->get<std::int64_t>();
}

// Unlike the lenient text readers elsewhere, this one requires the argument and demands a string,
// though an empty string is accepted.
Result<std::string> textArg(const Request& request, std::string_view name) {
    auto value = requireArg(request, name);
    if (!value) return fail(value.error());
    if (!(*value)->is_string()) return fail("The argument “" + std::string(name) + "” must be text.");
    return (*value)->get<std::string>();
}

// Without an object, the default VersionClock is used. lastAt is overwritten only when the page
// sent it, and changed is true only when model::isTrue says so.
model::VersionClock clockArg(const Request& request) {
    model::VersionClock clock;
    if (const Json* value = optionalArg(request, "versionClock"); value && value->is_object()) {
        if (auto at = value->find("lastAt"); at != value->end()) clock.lastAt = toInt64(*at);
        clock.changed = model::isTrue(*value, "changed");
    }
    return clock;
}

// These are the same two fields clockArg reads, so the page can pass back exactly what it
// received.
Json clockJson(const model::VersionClock& clock) { return {{"lastAt", clock.lastAt}, {"changed", clock.changed}}; }

// null tells the page that no version was kept.
Json versionIdJson(const std::optional<std::int64_t>& id) { return id ? Json(*id) : Json(nullptr); }

// Every store command runs against the process's store.
Handler withStore(std::function<Result<Reply>(Store&, const Request&)> body) {
    // The store is fetched on every call. If it cannot be had, the command fails with the store's
    // error before its body runs.
    return [body = std::move(body)](const Request& request) -> Result<Reply> {
        auto store = model::sharedStore();
        if (!store) return fail(store.error());
        return body(**store, request);
    };
}

// Commands that only change the store answer true on success.
Result<Reply> done(const Status& status) {
    if (!status) return fail(status.error());
    return Reply(Json(true));
}

// Turns a store result of any JSON-convertible type into a reply, passing its failure through
// unchanged.
template <class T>
Result<Reply> reply(Result<T> result) {
    if (!result) return fail(result.error());
    return Reply(Json(std::move(*result)));
}

// "Download" in the history: the title's slug, the version's UTC date and
// time as year-month-day hour.minute, ".json".
std::string downloadName(const Json& record) {
    // A record with no savedAt is named from time 0. The slices take characters 0–9 of the ISO
    // text for the date, 11–12 for the hour and 14–15 for the minute.
    auto savedAt = record.find("savedAt");
    std::string iso = isoTime(savedAt != record.end() ? toInt64(*savedAt) : 0);
    return titleSlug(model::str(record, "title")) + " " + iso.substr(0, 10) + " " + iso.substr(11, 2) + "." +
           iso.substr(14, 2) + ".json";
}

// For 1 the message reads "1 book that was … put it back"; for 3 it reads "3 books that were … put
// them back". It is called only for a nonzero count.
std::string lostBooksMessage(int count) {
    bool one = count == 1;
    return "Orvelle found " + std::to_string(count) + (one ? " book" : " books") + " that " + (one ? "was" : "were") +
           " missing from the Library, and put " + (one ? "it" : "them") + " back.";
}

// The library view narrows to an edition kind; the entry carries the label
// it is read from, so each answer names the kind by the one rule there is.
Json withKinds(Json index) {
    // An index that is not a list is answered as it came, and entries that are not objects are
    // left alone. "kind" is recomputed from editionLabel on every answer, so a stale kind is never
    // kept.
    if (!index.is_array()) return index;
    for (Json& entry : index)
        if (entry.is_object()) entry["kind"] = model::editionKindOfLabel(model::str(entry, "editionLabel"));
    return index;
}

// These three parts are exactly what ov_store_put_back reads back in.
Json removedJson(const model::RemovedBooks& removed) {
    return {{"books", removed.books}, {"entries", removed.entries}, {"paths", removed.paths}};
}

}  // namespace

// Every store command is wrapped in withStore. ov_snap_diff, at the end, compares two texts and
// does not touch the store.
void registerStoreCommands(Registry& r) {
    // --- a window starts and shows a book -----------------------------------------
    // `quickCopy` is the book from the key-value storage (parsed), `bookId` the
    // book this window shows (none for the library window).
    r.add("ov_store_start", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        // An absent quickCopy reaches startUp as a null pointer, and an absent bookId as an empty
        // string.
        auto read = store.startUp(optionalArg(request, "quickCopy"), model::str(request.args, "bookId"));
        if (!read) return fail(read.error());
        // Any source other than Quick or Stored is reported as "none".
        const char* source = read->choice.source == model::StartChoice::Source::Quick    ? "quick"
                             : read->choice.source == model::StartChoice::Source::Stored ? "stored"
                                                                                         : "none";
        return Reply(Json{{"open", read->open},
                          {"index", withKinds(read->index)},
                          {"profiles", read->profiles},
                          {"deskPaths", read->deskPaths},
                          {"book", read->book ? *read->book : Json(nullptr)},
                          {"source", source},
                          {"keptQuickCopy", read->choice.keepQuickAsVersion}});
    }));
    r.add("ov_store_book_opened", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // The book is moved into the store. The answer is the book as the store opened it, along
        // with the window's starting version clock.
        auto opened = store.bookOpened(std::move(*book));
        if (!opened) return fail(opened.error());
        return Reply(Json{{"book", std::move(opened->first)}, {"versionClock", clockJson(opened->second)}});
    }));
    r.add("ov_store_load_book", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto id = textArg(request, "id");
        if (!id) return fail(id.error());
        auto book = store.loadBook(*id);
        if (!book) return fail(book.error());
        // A book that is not in the store answers null rather than failing.
        return Reply(*book ? std::move(**book) : Json(nullptr));
    }));
    r.add("ov_store_book_ids", Thread::Pool, withStore([](Store& store, const Request&) -> Result<Reply> {
        return reply(store.bookIds());
    }));

    // --- saving ----------------------------------------------------------------------
    // `seen`: the newest savedAt this window has seen of the book;
    // `unsavedEdits`: the window had edits not yet saved (kept as a version if
    // another window's copy is taken over).
    r.add("ov_store_save_book", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // Without "seen" the window is taken to have seen time 0, and without a clock the default
        // one is used.
        auto saved = store.saveBook(std::move(*book), int64Arg(request, "seen"), clockArg(request),
                                    model::isTrue(request.args, "unsavedEdits"));
        if (!saved) return fail(saved.error());
        // When another window's copy was taken over, the answer is that book for the page to show,
        // with no id, version or clock. Otherwise the save's id, savedAt, kept version and new
        // clock come back.
        if (saved->tookOver)
            return Reply(Json{{"tookOver", true}, {"book", std::move(saved->book)}, {"savedAt", saved->savedAt}});
        return Reply(Json{{"tookOver", false},
                          {"id", model::str(saved->book, "id")},
                          {"savedAt", saved->savedAt},
                          {"versionId", versionIdJson(saved->versionId)},
                          {"versionClock", clockJson(saved->clock)}});
    }));
    // A book no window shows, changed by the library: its record and entry.
    r.add("ov_store_put_book", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return done(store.putBook(*book));
    }));

    // --- library index ----------------------------------------------------------------
    r.add("ov_store_index", Thread::Pool, withStore([](Store& store, const Request&) -> Result<Reply> {
        auto index = store.index();
        if (!index) return fail(index.error());
        return Reply(withKinds(std::move(*index)));
    }));
    r.add("ov_store_touch_index", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // "opened" is true only when model::isTrue accepts it; it is passed through to touchIndex.
        auto entry = store.touchIndex(*book, model::isTrue(request.args, "opened"));
        if (!entry) return fail(entry.error());
        // The page remakes the thumbnail when the entry's is not of this cover.
        std::string key = model::coverThumbKey(*book);
        // An empty key never marks the thumbnail stale. An entry with no thumbKey reads as empty
        // and so differs from any real key, which does mark it stale.
        bool stale = !key.empty() && model::str(*entry, "thumbKey") != key;
        return Reply(Json{{"entry", std::move(*entry)}, {"thumbStale", stale}, {"thumbKey", key}});
    }));
    // `base`: the index as this window last read or wrote it.
    r.add("ov_store_save_index", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto index = requireArg(request, "index");
        if (!index) return fail(index.error());
        if (!(*index)->is_array()) return fail("The library index must be a list.");
        // An absent or null base reaches saveIndex as a null pointer.
        auto saved = store.saveIndex(**index, optionalArg(request, "base"));
        if (!saved) return fail(saved.error());
        return Reply(withKinds(std::move(*saved)));
    }));
    r.add("ov_store_set_thumb", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto id = textArg(request, "id");
        if (!id) return fail(id.error());
        // A missing thumb or thumbKey is stored as an empty string.
        return done(store.setThumb(*id, model::str(request.args, "thumb"), model::str(request.args, "thumbKey")));
    }));
    r.add("ov_store_recover_lost_books", Thread::Pool, withStore([](Store& store, const Request&) -> Result<Reply> {
        auto found = store.recoverLostBooks();
        if (!found) return fail(found.error());
        // The message is empty when no books were recovered.
        return Reply(Json{{"count", *found}, {"message", *found ? lostBooksMessage(*found) : ""}});
    }));
    // Removing books answers what "Undo" hands back to ov_store_put_back.
    r.add("ov_store_remove_books", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        std::vector<std::string> ids;
        // Ids that are not text are skipped, and a missing or non-list "ids" hands removeBooks an
        // empty list.
        if (const Json* list = optionalArg(request, "ids"); list && list->is_array())
            for (const Json& id : *list)
                if (id.is_string()) ids.push_back(id.get<std::string>());
        auto removed = store.removeBooks(ids);
        if (!removed) return fail(removed.error());
        return Reply(removedJson(*removed));
    }));
    r.add("ov_store_put_back", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto removed = requireArg(request, "removed");
        if (!removed) return fail(removed.error());
        model::RemovedBooks back;
        // Missing parts default to an empty object or list. A "removed" that is not an object, or
        // a part of the wrong kind, makes json::value throw, which Registry::call turns into its
        // wrong-arguments sentence.
        back.books = (*removed)->value("books", Json::object());
        back.entries = (*removed)->value("entries", Json::array());
        back.paths = (*removed)->value("paths", Json::object());
        return done(store.putBack(back));
    }));

    // --- versions ------------------------------------------------------------------------
    r.add("ov_store_versions", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto bookId = textArg(request, "bookId");
        if (!bookId) return fail(bookId.error());
        return reply(store.versions(*bookId));
    }));
    // One version: its record, its book (migrated) and the name to download it under.
    r.add("ov_store_version", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto id = idArg(request);
        if (!id) return fail(id.error());
        // A record that is missing is reported separately from data that cannot be read. Both
        // parsing and migration must succeed before the book is answered.
        auto record = store.versionRecord(*id);
        if (!record) return fail(record.error());
        if (!*record) return fail("That version’s book couldn’t be found.");
        auto text = store.versionData(*id);
        if (!text) return fail(text.error());
        auto parsed = json::parse(*text);
        std::optional<Json> book = parsed ? model::migrate(std::move(*parsed)) : std::nullopt;
        if (!book) return fail("That version’s book couldn’t be read.");
        // The download name is built from the record rather than the book, so it follows the
        // version's own title and savedAt.
        std::string name = downloadName(**record);
        return Reply(Json{{"record", std::move(**record)}, {"book", std::move(*book)}, {"downloadName", name}});
    }));
    // `onlyIfChanged`: nothing is kept when the newest version is the same book.
    r.add("ov_store_snapshot", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto reason = textArg(request, "reason");
        if (!reason) return fail(reason.error());
        // When onlyIfChanged suppresses the snapshot, versionId answers null. "at" is the store's
        // current time either way.
        auto id = store.snapshot(*book, *reason, model::isTrue(request.args, "onlyIfChanged"));
        if (!id) return fail(id.error());
        return Reply(Json{{"versionId", versionIdJson(*id)}, {"at", store.now()}});
    }));
    // The page's 30-second check: an "Auto-save" version when one is due.
    r.add("ov_store_maybe_snapshot", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // The page keeps the returned clock and sends it back on its next check. versionId is null
        // when no auto-save was due.
        auto taken = store.maybeSnapshot(*book, clockArg(request));
        if (!taken) return fail(taken.error());
        return Reply(Json{{"versionId", versionIdJson(taken->first)}, {"versionClock", clockJson(taken->second)}});
    }));
    // keepVersionOf: any book, any reason, no pruning.
    r.add("ov_store_keep_version", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto reason = textArg(request, "reason");
        if (!reason) return fail(reason.error());
        return reply(store.keepVersionOf(*book, *reason));
    }));
    // "Save Version" in the history.
    r.add("ov_store_save_version", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        std::string name = model::str(request.args, "name");
        auto id = store.saveNamedVersion(*book, name);
        if (!id) return fail(id.error());
        // An unnamed save gets its own message, and a named one quotes the name.
        std::string message = name.empty() ? "Version saved and starred" : "Saved “" + name + "”";
        return Reply(Json{{"versionId", *id}, {"message", message}});
    }));
    r.add("ov_store_name_version", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto id = idArg(request);
        if (!id) return fail(id.error());
        // A missing name is passed on as an empty string.
        return done(store.nameVersion(*id, model::str(request.args, "name")));
    }));
    r.add("ov_store_star_version", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto id = idArg(request);
        if (!id) return fail(id.error());
        // A missing or false "starred" unstars the version.
        return done(store.starVersion(*id, model::isTrue(request.args, "starred")));
    }));
    r.add("ov_store_delete_version", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto id = idArg(request);
        if (!id) return fail(id.error());
        return done(store.deleteVersion(*id));
    }));
    r.add("ov_store_prune_versions", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto bookId = textArg(request, "bookId");
        if (!bookId) return fail(bookId.error());
        return reply(store.pruneVersions(*bookId));
    }));
    // "Restore": the book to show and save, the current one kept first.
    r.add("ov_store_restore_version", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto id = idArg(request);
        if (!id) return fail(id.error());
        return reply(store.restoreVersion(*book, *id));
    }));

    // --- meta records -------------------------------------------------------------------
    r.add("ov_store_get_meta", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto key = textArg(request, "key");
        if (!key) return fail(key.error());
        auto value = store.meta(*key);
        if (!value) return fail(value.error());
        // A key with no record answers null rather than failing.
        return Reply(*value ? std::move(**value) : Json(nullptr));
    }));
    r.add("ov_store_put_meta", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto key = textArg(request, "key");
        if (!key) return fail(key.error());
        // requireArg treats null as missing, so a meta value cannot be set to null here;
        // ov_store_delete_meta removes it instead.
        auto value = requireArg(request, "value");
        if (!value) return fail(value.error());
        return done(store.putMeta(*key, **value));
    }));
    r.add("ov_store_delete_meta", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto key = textArg(request, "key");
        if (!key) return fail(key.error());
        return done(store.deleteMeta(*key));
    }));
    // Records by key prefix ("win:" for the books to reopen).
    r.add("ov_store_list_meta", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        return reply(store.metaWithPrefix(model::str(request.args, "prefix")));
    }));
    // One entry of the desktop path table (`path` null removes it); answers
    // the whole table.
    r.add("ov_store_set_desk_path", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto id = textArg(request, "id");
        if (!id) return fail(id.error());
        const Json* path = optionalArg(request, "path");
        std::optional<std::string> value;
        // An absent, null or non-text path becomes std::nullopt, the removal case.
        if (path && path->is_string()) value = path->get<std::string>();
        return reply(store.setDeskPath(*id, value));
    }));
    r.add("ov_store_note_stamp", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto id = textArg(request, "id");
        if (!id) return fail(id.error());
        // A missing stamp is stored as empty text, and a missing savedAt as 0.
        return done(store.noteStamp(*id, model::str(request.args, "stamp"), int64Arg(request, "savedAt")));
    }));
    r.add("ov_store_known_stamp", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto id = textArg(request, "id");
        if (!id) return fail(id.error());
        auto stamp = store.knownStamp(*id);
        if (!stamp) return fail(stamp.error());
        // An id with no stamp answers null.
        return Reply(*stamp ? std::move(**stamp) : Json(nullptr));
    }));
    r.add("ov_store_add_profiles", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto profiles = requireArg(request, "profiles");
        if (!profiles) return fail(profiles.error());
        return reply(store.addProfiles(**profiles));
    }));

    // --- added fonts -------------------------------------------------------------------
    r.add("ov_store_user_fonts", Thread::Pool, withStore([](Store& store, const Request&) -> Result<Reply> {
        return reply(store.userFonts());
    }));
    r.add("ov_store_font_file", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto id = textArg(request, "id");
        if (!id) return fail(id.error());
        auto variant = textArg(request, "variant");
        if (!variant) return fail(variant.error());
        // A font or variant the store does not hold fails with this sentence. The bytes are always
        // labelled font/ttf.
        auto bytes = store.userFontFile(*id, *variant);
        if (!bytes) return fail(bytes.error());
        if (!*bytes) return fail("That font file isn’t in Orvelle any more.");
        return Reply(Bytes{std::move(**bytes), "font/ttf"});
    }));
    // `files`: variant -> the font file's bytes in base-64.
    r.add("ov_store_save_user_font", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto record = requireArg(request, "record");
        if (!record) return fail(record.error());
        std::map<std::string, std::string> files;
        // Entries whose value is not text are skipped, and each remaining value is decoded from
        // base-64 before saving.
        if (const Json* list = optionalArg(request, "files"); list && list->is_object())
            for (auto& [variant, data] : list->items())
                if (data.is_string()) files.emplace(variant, base64Decode(data.get<std::string>()));
        // The check runs after decoding, so a font whose only "regular" entry was not text also
        // fails here.
        if (!files.count("regular")) return fail("One file needs to be the Regular style");
        return done(store.saveUserFont(**record, files));
    }));
    r.add("ov_store_remove_user_font", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto id = textArg(request, "id");
        if (!id) return fail(id.error());
        return done(store.removeUserFont(*id));
    }));

    // --- chapter snapshots ---------------------------------------------------------------
    r.add("ov_snap_diff", Thread::Pool, [](const Request& request) -> Result<Reply> {
        // A missing "old" or "new" is compared as empty text.
        model::SnapDiff diff = model::snapDiffHTML(model::str(request.args, "old"), model::str(request.args, "new"));
        return Reply(Json{{"html", diff.html},
                          {"message", diff.message},
                          {"added", diff.added},
                          {"removed", diff.removed},
                          {"summary", diff.summary}});
    });
}

}  // namespace orvelle::commands
