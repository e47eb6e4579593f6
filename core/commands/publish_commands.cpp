// Commands of publishing: author profiles and linked back matter, store
// identifiers, reused pages, sneak peeks, box sets and the narrator script.
// The open book travels with each command that changes it and comes back
// changed; other books are read and rewritten in the store.
#include <map>
#include <set>

#include "core/base/picture_size.h"
#include "core/base/text.h"
#include "core/commands/engine.h"
#include "core/ebook/platforms.h"
#include "core/model/book.h"
#include "core/model/library_index.h"
#include "core/model/store.h"
#include "core/model/util.h"
#include "core/publish/library_profiles.h"
#include "core/publish/narrator.h"
#include "core/publish/profiles.h"
#include "core/publish/reuse.h"
#include "core/publish/store_links.h"
#include "core/render/numbering.h"

namespace orvelle::commands {

namespace {

using json::Json;
using model::Store;
using model::str;

// Wraps a handler body so the shared store is fetched on each call, not when the command is
// registered; if the store can't be had, the command fails with that error and the body never
// runs.
Handler withStore(std::function<Result<Reply>(Store&, const Request&)> body) {
    return [body = std::move(body)](const Request& request) -> Result<Reply> {
        auto store = model::sharedStore();
        if (!store) return fail(store.error());
        return body(**store, request);
    };
}

// Reads a required argument that must be JSON text. A missing argument fails with the error from
// requireArg, and any other JSON kind fails with a message naming the argument. An empty string
// passes.
Result<std::string> textArg(const Request& request, std::string_view name) {
    auto value = requireArg(request, name);
    if (!value) return fail(value.error());
    if (!(*value)->is_string()) return fail("The argument “" + std::string(name) + "” must be text.");
    return (*value)->get<std::string>();
}

// Lenient list reader: an absent or non-array argument gives an empty list, and items that aren't
// strings are skipped. For example, ["a", 3, "b"] gives {"a", "b"}. Order and duplicates are kept
// as given.
std::vector<std::string> idsArg(const Request& request, std::string_view name = "ids") {
    std::vector<std::string> ids;
    if (const Json* list = optionalArg(request, name); list && list->is_array())
        for (const Json& id : *list)
            if (id.is_string()) ids.push_back(id.get<std::string>());
    return ids;
}

// Only a real JSON boolean counts; the string "true" or the number 1 gives the fallback instead.
bool flagArg(const Request& request, std::string_view name, bool fallback = false) {
    const Json* value = optionalArg(request, name);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

// The open book, when the command was given one.
Result<std::optional<Json>> openBookArg(const Request& request) {
    // No "book" argument is not an error and gives an empty optional; callers then pass nullptr
    // on. A "book" that is present but rejected by bookArg fails with that error.
    if (!optionalArg(request, "book")) return std::optional<Json>();
    auto book = bookArg(request);
    if (!book) return fail(book.error());
    return std::optional<Json>(std::move(*book));
}

Json changeReply(const publish::LibraryChange& change) {
    return {{"profiles", change.profiles}, {"book", change.book}, {"message", change.message},
            {"booksChanged", change.booksChanged}};
}

// The source books of the open book's reused elements and sneak peeks, read
// once each from the store.
std::map<std::string, Json> sourcesOf(Store& store, const Json& book) {
    // A set, so a source book used by several reused elements or peeks is loaded only once.
    std::set<std::string> ids;
    for (const Json& el : book["elements"]) {
        // Elements without a reuse or peek object are skipped; an empty book id picked up here is
        // dropped in the next loop.
        if (auto r = el.find("reuse"); r != el.end() && r->is_object()) ids.insert(str(*r, "book"));
        if (auto p = el.find("peek"); p != el.end() && p->is_object()) ids.insert(str(*p, "book"));
    }
    std::map<std::string, Json> out;
    for (const std::string& id : ids) {
        if (id.empty()) continue;
        auto loaded = store.loadBook(id);
        // Books that fail to load or are gone are left out without an error. Callers must treat a
        // missing key as a missing source.
        if (loaded && *loaded) out.emplace(id, std::move(**loaded));
    }
    return out;
}

// Keeps two failures apart: a store error passes its own message up, while a book that is no
// longer stored gets the library message.
Result<Json> loadSource(Store& store, const std::string& id) {
    auto loaded = store.loadBook(id);
    if (!loaded) return fail(loaded.error());
    if (!*loaded) return fail("That book isn’t in the Library any more.");
    return std::move(**loaded);
}

std::string pageName(const Json& book, const Json& el) {
    // The element title is filled for this book and trimmed; a blank result falls back to the
    // element's display name.
    std::string title = text::trim(render::fillTitle(book, str(el, "title")));
    return title.empty() ? model::displayName(el) : title;
}

// Refreshes the share map: entries of books gone from the library go, the
// open book's entry is rebuilt from memory and every other book saved since
// its entry was made is read again. Stored only when something changed.
Result<Json> refreshShareMap(Store& store, const Json* openBook) {
    auto stored = store.meta("shareMap");
    if (!stored) return fail(stored.error());
    // An absent or non-object stored map starts from an empty object, so every live book is read
    // again below.
    Json map = *stored && (**stored).is_object() ? **stored : Json::object();
    auto index = store.index();
    if (!index) return fail(index.error());
    bool changed = false;
    std::set<std::string> known;
    // With no open book this is empty, and because index entries with empty ids are skipped, no
    // entry can match it.
    const std::string openId = openBook ? str(*openBook, "id") : "";
    for (const Json& entry : *index) {
        const std::string id = str(entry, "id");
        // Deleted books never enter `known`, so their old entries are swept out below.
        if (id.empty() || model::entryMarked(entry, "deleted")) continue;
        known.insert(id);
        if (id == openId) {
            // The open book's entry is built from memory with -1 and replaces the stored one only
            // when it differs, so an unchanged open book doesn't force a write.
            Json fresh = publish::shareEntry(*openBook, -1);
            if (!map.contains(id) || map[id] != fresh) {
                map[id] = std::move(fresh);
                changed = true;
            }
            continue;
        }
        // A missing savedAt counts as 0, so such an entry is compared against 0.
        const Json savedAt = entry.contains("savedAt") ? entry["savedAt"] : Json(0);
        // Cache hit: the stored "at" equals the index's savedAt, so the book is not reloaded. An
        // entry stamped 1700 with savedAt 1700 is kept, while savedAt 1800 forces a reload.
        if (map.contains(id) && map[id].is_object() && map[id].value("at", Json(nullptr)) == savedAt) continue;
        auto loaded = store.loadBook(id);
        // A book that can't be loaded keeps any old entry and doesn't mark the map changed; it is
        // still in `known`, so the sweep keeps it.
        if (!loaded || !*loaded) continue;
        map[id] = publish::shareEntry(**loaded, 0);
        // Stamping the entry with the savedAt it was built from is what lets the next refresh skip
        // this book.
        map[id]["at"] = savedAt;
        changed = true;
    }
    // erase returns the next iterator, so only the else branch advances.
    for (auto it = map.begin(); it != map.end();) {
        if (!known.count(it.key())) {
            it = map.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    // The map is written only when something changed. A failed write fails the whole refresh, even
    // though the map was updated in memory.
    if (changed)
        if (Status put = store.putMeta("shareMap", map); !put) return fail(put.error());
    return map;
}

}  // namespace

// Every handler that reads or writes the store runs on Thread::Pool inside withStore. The
// Thread::Window handlers work only on their request arguments and data tables. The narrator
// commands run on the pool without the store.
void registerPublishCommands(Registry& r) {
    // --- profiles --------------------------------------------------------------------
    r.add("ov_load_profiles", Thread::Pool, withStore([](Store& store, const Request&) -> Result<Reply> {
        // Replies with the stored profiles together with the list of deleted authors.
        return Reply(Json{{"profiles", publish::loadProfiles(store)}, {"deletedAuthors", publish::deletedAuthors(store)}});
    }));
    r.add("ov_save_profiles", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto profile = requireArg(request, "profile");
        if (!profile) return fail(profile.error());
        auto book = openBookArg(request);
        if (!book) return fail(book.error());
        // The open book, when given, goes in by pointer and comes back changed inside the change;
        // changeReply copies it into the reply with the profiles, message and count of books
        // changed.
        auto change = publish::saveProfile(store, **profile, *book ? &**book : nullptr);
        if (!change) return fail(change.error());
        return Reply(changeReply(*change));
    }));
    r.add("ov_delete_profile", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto id = textArg(request, "id");
        if (!id) return fail(id.error());
        auto book = openBookArg(request);
        if (!book) return fail(book.error());
        auto change = publish::deleteProfile(store, *id, *book ? &**book : nullptr);
        if (!change) return fail(change.error());
        return Reply(changeReply(*change));
    }));
    // The question the delete button asks first.
    r.add("ov_delete_profile_question", Thread::Window, [](const Request& request) -> Result<Reply> {
        // The name is put into the question as given; it is not checked against the stored
        // profiles.
        const std::string name = str(request.args, "name");
        return Reply(Json{{"question", "Delete the author " + name + "? Their books stay in the Library under “No author set”."},
                          {"button", "Delete Author"}});
    });
    // A chosen photo's size from its first bytes (the raw body), before the
    // page draws it: {width, height, tooLarge}, or null for a kind whose
    // header isn't read here.
    r.add("ov_picture_size", Thread::Window, [](const Request& request) -> Result<Reply> {
        // Only the request's raw body is read. A picture kind whose header isn't read here answers
        // null rather than failing.
        auto size = pictureHeaderSize(request.body);
        if (!size) return Reply(Json(nullptr));
        return Reply(Json{{"width", size->width},
                          {"height", size->height},
                          {"tooLarge", pictureTooLarge(request.body)}});
    });
    r.add("ov_clean_profile", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto profile = requireArg(request, "profile");
        if (!profile) return fail(profile.error());
        // A profile that cleanProfile rejects fails the command with its error; otherwise the
        // cleaned profile is the whole reply.
        auto clean = publish::cleanProfile(**profile);
        if (!clean) return fail(clean.error());
        return Reply(std::move(*clean));
    });
    r.add("ov_socials", Thread::Window, [](const Request&) -> Result<Reply> {
        Json out = Json::array();
        // Keys and labels keep the order of publish::SOCIALS.
        for (const auto& s : publish::SOCIALS) out.push_back(Json{{"key", s.key}, {"label", s.label}});
        return Reply(std::move(out));
    });
    r.add("ov_linked_html", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto element = requireArg(request, "element");
        if (!element) return fail(element.error());
        auto profile = requireArg(request, "profile");
        if (!profile) return fail(profile.error());
        // The library index is required here, and a failure to read it fails the command before
        // any HTML is made.
        auto index = store.index();
        if (!index) return fail(index.error());
        return Reply(Json(publish::linkedHTML(**element, **profile, *book, *index)));
    }));
    r.add("ov_refresh_linked", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto index = store.index();
        if (!index) return fail(index.error());
        const Json profiles = publish::loadProfiles(store);
        // "only" is passed through as text; the book comes back in the reply together with the
        // number of changes refreshLinked reported.
        int changes = publish::refreshLinked(*book, profiles, *index, str(request.args, "only"));
        return Reply(Json{{"book", std::move(*book)}, {"changes", changes}});
    }));
    // Every other book of a profile (or of every profile) after the library
    // changed; the open book (`skip`) is refreshed by its window.
    r.add("ov_refresh_library", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        // pid and skip are read as text and passed on even when absent; refreshLibrary decides
        // what empty values mean and returns the count of books.
        auto count = publish::refreshLibrary(store, str(request.args, "pid"), str(request.args, "skip"));
        if (!count) return fail(count.error());
        return Reply(Json{{"books", *count}});
    }));
    r.add("ov_set_auto_back", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // An absent or non-boolean "on" counts as off. The off path never touches the store and
        // always reports one change.
        if (!flagArg(request, "on")) {
            publish::autoBackOff(*book);
            return Reply(Json{{"book", std::move(*book)}, {"changes", 1}});
        }
        auto index = store.index();
        if (!index) return fail(index.error());
        // confirmed is forwarded as given. A non-empty question from autoBackOn is added to the
        // reply with a "Replace" button, and a non-empty message is added as well.
        auto outcome = publish::autoBackOn(*book, publish::loadProfiles(store), *index, flagArg(request, "confirmed"));
        Json out = {{"book", std::move(*book)}, {"changes", outcome.changes}};
        if (!outcome.question.empty()) {
            out["question"] = outcome.question;
            out["button"] = "Replace";
        }
        if (!outcome.message.empty()) out["message"] = outcome.message;
        return Reply(std::move(out));
    }));
    r.add("ov_offer_link_back_matter", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto pid = textArg(request, "pid");
        if (!pid) return fail(pid.error());
        auto book = openBookArg(request);
        if (!book) return fail(book.error());
        // Same arguments as ov_link_back_matter below; this command only asks linkBackMatterOffer
        // for its offer and replies with it as it comes back.
        auto offer = publish::linkBackMatterOffer(store, idsArg(request), *pid, *book ? &**book : nullptr);
        if (!offer) return fail(offer.error());
        return Reply(std::move(*offer));
    }));
    r.add("ov_link_back_matter", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto pid = textArg(request, "pid");
        if (!pid) return fail(pid.error());
        auto book = openBookArg(request);
        if (!book) return fail(book.error());
        auto change = publish::linkBackMatter(store, idsArg(request), *pid, *book ? &**book : nullptr);
        if (!change) return fail(change.error());
        return Reply(changeReply(*change));
    }));

    // --- store links -----------------------------------------------------------------
    r.add("ov_parse_store_input", Thread::Window, [](const Request& request) -> Result<Reply> {
        // The entry is always returned. An error is added only for Invalid input and a chip only
        // for an Entry; other kinds reply with just the entry.
        auto parsed = publish::parseStoreInput(str(request.args, "platform"), str(request.args, "text"));
        Json out = {{"entry", parsed.entry}};
        if (parsed.kind == publish::StoreInput::Kind::Invalid) out["error"] = parsed.message;
        if (parsed.kind == publish::StoreInput::Kind::Entry)
            out["chip"] = publish::storeChip(str(request.args, "platform"), parsed.entry);
        return Reply(std::move(out));
    });
    r.add("ov_detect_store_url", Thread::Window, [](const Request& request) -> Result<Reply> {
        // Text with no store URL found in it answers null, not a failure.
        auto found = publish::detectStoreURL(str(request.args, "text"));
        if (!found) return Reply(Json(nullptr));
        return Reply(Json{{"platform", found->platform}, {"entry", found->entry}});
    });
    // The store-link editor's rows: one per platform of the book, with the
    // entry in `ids` and its chip.
    r.add("ov_store_link_rows", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const Json* ids = optionalArg(request, "ids");
        Json rows = Json::array();
        // The book's own platform list is used when it is an array; otherwise the defaults from
        // platforms.json.
        Json platforms = book->contains("platforms") && (*book)["platforms"].is_array()
                             ? (*book)["platforms"]
                             : data::table("platforms.json").at("defaults");
        // Rows follow the order of ebook::PLATFORMS, not the book's list, and a key in the book's
        // list that isn't in PLATFORMS gets no row.
        for (const auto& p : ebook::PLATFORMS()) {
            if (std::find(platforms.begin(), platforms.end(), Json(p.key)) == platforms.end()) continue;
            // The entry is null when ids is absent, not an object or lacks this platform; a chip
            // is still built for it.
            Json entry = ids && ids->is_object() && ids->contains(p.key) ? (*ids)[p.key] : Json(nullptr);
            rows.push_back(Json{{"platform", p.key}, {"label", p.label}, {"hint", p.hint}, {"entry", entry},
                                {"chip", publish::storeChip(p.key, entry)}});
        }
        return Reply(std::move(rows));
    });

    // --- reused pages ------------------------------------------------------------------
    r.add("ov_reuse_hash", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto element = requireArg(request, "element");
        if (!element) return fail(element.error());
        // The hash is taken from the element as sent, without looking at the store.
        return Reply(Json(publish::reuseHash(**element)));
    });
    // "Reuse Selected": from a library book (`sourceId`, linked) or a file's
    // book (`source`, copied).
    r.add("ov_pick_reuse", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // A file source must be an object with an elements array and must migrate; its elements
        // are copied, so linked becomes false. A library source is loaded by id and stays linked.
        Json source;
        bool linked = true;
        if (const Json* given = optionalArg(request, "source")) {
            if (!given->is_object() || !given->contains("elements") || !(*given)["elements"].is_array())
                return fail("That file isn’t a Orvelle project.");
            auto migrated = model::migrate(*given);
            if (!migrated) return fail("That file isn’t a Orvelle project.");
            source = std::move(*migrated);
            linked = false;
        } else {
            auto id = textArg(request, "sourceId");
            if (!id) return fail(id.error());
            auto loaded = loadSource(store, *id);
            if (!loaded) return fail(loaded.error());
            source = std::move(*loaded);
        }
        // A version of the book is kept in History before anything changes, and a failure stops
        // the command with the book untouched.
        if (auto kept = store.keepVersionOf(*book, "Before reusing elements"); !kept)
            return fail("The book couldn’t be kept in History first: " + kept.error());
        const Json* selected = optionalArg(request, "selected");
        // Only an integer "selected" is used; anything else, including 2.5, gives -1.
        int at = selected && selected->is_number_integer() ? selected->get<int>() : -1;
        auto outcome = publish::reuseElements(*book, source, idsArg(request), linked, at);
        return Reply(Json{{"book", std::move(*book)}, {"message", outcome.message}, {"added", outcome.added}});
    }));
    // Checks every reused element and sneak peek buy link of the open book.
    r.add("ov_check_reuse", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // Sources are read once and shared by the reuse check and the peek link refresh, which may
        // change the book returned.
        auto sources = sourcesOf(store, *book);
        Json statuses = publish::checkReuse(*book, sources);
        int peekLinks = publish::refreshPeekLinks(*book, sources);
        // Each status is counted by adding the comparison's bool as 0 or 1.
        int changed = 0, missing = 0;
        for (const Json& s : statuses) {
            changed += str(s, "status") == "changed";
            missing += str(s, "status") == "missing";
        }
        std::string indicator;
        // Only one indicator is shown, with changed first, then missing, then the reused count.
        // For example, 1 changed and 2 missing shows "↻ 1 changed", and no statuses leave it
        // empty.
        if (changed) indicator = "↻ " + std::to_string(changed) + " changed";
        else if (missing) indicator = "⚠ " + std::to_string(missing) + " missing";
        else if (!statuses.empty()) indicator = "⟲ " + std::to_string(statuses.size()) + " reused";
        return Reply(Json{{"book", std::move(*book)}, {"reused", statuses}, {"indicator", indicator},
                          {"peekLinks", peekLinks}});
    }));
    r.add("ov_update_reused", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto sources = sourcesOf(store, *book);
        const Json* only = optionalArg(request, "id");
        int updated = 0;
        // A string "id" updates just that element; an absent or non-string id updates every reused
        // element.
        if (only && only->is_string()) {
            for (std::size_t i = 0; i < (*book)["elements"].size(); ++i) {
                Json& el = (*book)["elements"][i];
                // The loop doesn't stop at the first match, so each element with that id and a
                // reuse record is updated.
                if (str(el, "id") != only->get<std::string>() || !el.contains("reuse")) continue;
                auto src = sources.find(str(el["reuse"], "book"));
                // A missing source fails the whole command, and no book is returned.
                if (src == sources.end()) return fail("The source book “" + str(el["reuse"], "bookTitle", "Untitled") + "” isn’t in Orvelle any more.");
                // The source element is matched by the reuse record's "el"; if none matches,
                // nothing is updated and no error is given.
                for (const Json& candidate : src->second["elements"])
                    if (str(candidate, "id") == str(el["reuse"], "el")) {
                        publish::updateReused(*book, el, candidate, src->second);
                        ++updated;
                        break;
                    }
            }
        } else {
            updated = publish::updateAllReused(*book, sources);
        }
        return Reply(Json{{"book", std::move(*book)}, {"updated", updated}});
    }));
    r.add("ov_detach_reused", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto id = textArg(request, "id");
        if (!id) return fail(id.error());
        // A false result from detachReused becomes the failure; the book is returned only when an
        // element was detached.
        if (!publish::detachReused(*book, *id)) return fail("That element isn’t reused from another book.");
        return Reply(Json{{"book", std::move(*book)},
                          {"message", "Detached. This element is now an ordinary part of this book and can be edited."}});
    });
    // The other books that use element `el` of the open book, for the offer
    // to update them.
    r.add("ov_reuse_users", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto elId = textArg(request, "el");
        if (!elId) return fail(elId.error());
        const Json* el = nullptr;
        // The last element with the id wins. The pointer stays valid because the book isn't
        // changed after this.
        for (const Json& e : (*book)["elements"])
            if (str(e, "id") == *elId) el = &e;
        if (!el) return fail("That page isn’t in this book any more.");
        // The share map is refreshed with the open book from memory, so unsaved edits to it are
        // counted.
        auto map = refreshShareMap(store, &*book);
        if (!map) return fail(map.error());
        auto index = store.index();
        if (!index) return fail(index.error());
        const std::string page = pageName(*book, *el);
        // Users are found by the open book's id, the element id and the element's current reuse
        // hash.
        Json users = publish::reuseUsers(*map, str(*book, "id"), *elId, publish::reuseHash(*el));
        std::vector<std::string> titles;
        int changed = 0;
        for (Json& u : users) {
            // Title, series and author come from the index when the book is listed there;
            // otherwise the title falls back to "Untitled".
            if (const Json* entry = model::findEntry(*index, str(u, "id"))) {
                u["title"] = str(*entry, "title", "Untitled");
                u["seriesName"] = str(*entry, "seriesName");
                u["seriesNumber"] = entry->value("seriesNumber", Json(""));
                u["author"] = str(*entry, "author");
            }
            titles.push_back(str(u, "title", "Untitled"));
            // Counts the users whose "changed" flag is true.
            changed += model::isTrue(u, "changed");
        }
        Json out = {{"page", page}, {"users", users}, {"changed", changed}};
        // A message is set only when no book uses the page or none has changed; otherwise the
        // title and button carry it.
        if (users.empty()) out["message"] = "No other book uses “" + page + "”.";
        else if (!changed) out["message"] = "Every book that uses “" + page + "” has it as it is now: " + publish::titleList(titles) + ".";
        // For example, one user gives "1 other book" and three give "3 other books".
        const std::string n = users.size() == 1 ? "1 other book" : std::to_string(users.size()) + " other books";
        // The "edited" flag picks between asking after an edit and the plain update heading.
        out["title"] = flagArg(request, "edited") ? "“" + page + "” is used in " + n + ". Update " + (users.size() == 1 ? "it" : "them") + " too?"
                                                  : "Update “" + page + "” in Your Books";
        out["hint"] = "They get the page as it is now in “" + str(*book, "title", "Untitled") +
                      "”. What each book set up for it stays (its title, heading, where it sits), and each keeps its earlier page in Version History.";
        // "Update It" only when exactly one book changed; zero or several give "Update Them".
        out["button"] = changed == 1 ? "Update It" : "Update Them";
        return Reply(std::move(out));
    }));
    // updateSharedIn: the open book is the source; `ids` are the books to
    // update; `elsewhere` are those open in other windows, which update
    // themselves on the window-bus message the page sends.
    r.add("ov_update_shared_in", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto elId = textArg(request, "el");
        if (!elId) return fail(elId.error());
        // As in ov_reuse_users, the last element with the id is taken as the source.
        const Json* source = nullptr;
        for (const Json& e : (*book)["elements"])
            if (str(e, "id") == *elId) source = &e;
        if (!source) return fail("That page isn’t in this book any more.");
        const std::string srcId = str(*book, "id");
        const std::string page = pageName(*book, *source);
        const std::string reason = "Before “" + page + "” was updated from “" + str(*book, "title", "Untitled") + "”";
        const std::vector<std::string> elsewhere = idsArg(request, "elsewhere");
        auto map = refreshShareMap(store, &*book);
        // A failed refresh doesn't stop the update; the map then starts from an empty object.
        Json shareMap = map ? *map : Json::object();
        std::vector<std::string> updated, missed, written;
        for (const std::string& id : idsArg(request)) {
            // Books open in other windows are not written here; they get a bus message below
            // instead.
            if (std::find(elsewhere.begin(), elsewhere.end(), id) != elsewhere.end()) continue;
            auto loaded = store.loadBook(id);
            if (!loaded || !*loaded) {
                // An unloadable book is reported by its id; later failures are reported by its
                // title.
                missed.push_back(id);
                continue;
            }
            Json target = std::move(**loaded);
            const std::string title = str(target, "title", "Untitled");
            // Each target keeps a version before it changes; when that fails, the target is
            // skipped and left unchanged.
            if (!store.keepVersionOf(target, reason)) {
                missed.push_back(title);
                continue;
            }
            // Every element of the target that reuses this exact source book and element is
            // updated, not only the first.
            for (std::size_t i = 0; i < target["elements"].size(); ++i)
                if (Json& el = target["elements"][i]; el.contains("reuse"))
                    if (auto r = el.find("reuse"); r != el.end() && r->is_object() && str(*r, "book") == srcId &&
                                               str(*r, "el") == *elId)
                    publish::updateReused(target, el, *source, *book);
            // savedAt is stamped before the write so the share map entry below can carry the same
            // value.
            target["savedAt"] = store.now();
            if (!store.putBook(target)) {
                missed.push_back(title);
                continue;
            }
            shareMap[id] = publish::shareEntry(target, 0);
            // Matching "at" to savedAt lets the next refreshShareMap skip reloading this book.
            shareMap[id]["at"] = target["savedAt"];
            updated.push_back(title);
            // `written` lists only ids actually saved, while `updated` also gains the windows'
            // titles below.
            written.push_back(id);
        }
        (void)store.putMeta("shareMap", shareMap);
        // An index failure is tolerated, and titles then fall back to the bare id.
        auto index = store.index();
        Json bus = Json::array();
        for (const std::string& id : elsewhere) {
            // One reuseUpdate message per book open elsewhere; those books count as updated in the
            // message even though nothing was written for them here.
            bus.push_back(Json{{"t", "reuseUpdate"}, {"id", id}, {"src", srcId}, {"el", *elId}});
            const Json* entry = index ? model::findEntry(*index, id) : nullptr;
            updated.push_back(entry ? str(*entry, "title", "Untitled") : id);
        }
        return Reply(Json{{"message", publish::sharedUpdateMessage(page, updated, missed)},
                          {"written", written},
                          {"bus", bus}});
    }));
    r.add("ov_peek_sources", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto index = store.index();
        if (!index) return fail(index.error());
        // The book, the index and the profiles go to peekSources, and its result is the reply.
        return Reply(publish::peekSources(*book, *index, publish::loadProfiles(store)));
    }));
    // The chapters a sneak peek can take from a library book.
    r.add("ov_peek_chapters", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto id = textArg(request, "sourceId");
        if (!id) return fail(id.error());
        auto source = loadSource(store, *id);
        if (!source) return fail(source.error());
        const std::string title = str(*source, "title", "Untitled");
        Json chapters = Json::array();
        // Only prologues and chapters not limited to print are offered. The first three are
        // ticked, since the size read before each push is 0, 1 and 2.
        for (const Json& el : (*source)["elements"]) {
            std::string type = str(el, "type");
            if ((type != "prologue" && type != "chapter") || str(el, "includeIn") == "print") continue;
            chapters.push_back(Json{{"id", str(el, "id")}, {"title", model::displayName(el)}, {"ticked", chapters.size() < 3}});
        }
        // A source with no offerable chapters fails rather than answering an empty list.
        if (chapters.empty()) return fail("“" + title + "” has no chapters yet.");
        // noStore is true when storeIds is absent, not an object or empty.
        auto ids = source->find("storeIds");
        return Reply(Json{{"title", title},
                          {"heading", "A Preview of " + title},
                          {"chapters", chapters},
                          {"noStore", ids == source->end() || !ids->is_object() || ids->empty()}});
    }));
    r.add("ov_add_sneak_peek", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto id = textArg(request, "sourceId");
        if (!id) return fail(id.error());
        auto source = loadSource(store, *id);
        if (!source) return fail(source.error());
        // As with reuse, a version is kept first, and a failure leaves the book unchanged.
        if (auto kept = store.keepVersionOf(*book, "Before adding a sneak peek"); !kept)
            return fail("The book couldn’t be kept in History first: " + kept.error());
        // The heading is passed as text and may be empty; an error from addSneakPeek fails the
        // command.
        auto message = publish::addSneakPeek(*book, *source, idsArg(request), str(request.args, "heading"));
        if (!message) return fail(message.error());
        return Reply(Json{{"book", std::move(*book)}, {"message", *message}});
    }));
    // createBoxSet: the books `ids` in the order given become a new library
    // book, answered with its id for the window that opens it.
    r.add("ov_create_box_set", Thread::Pool, withStore([](Store& store, const Request& request) -> Result<Reply> {
        std::vector<Json> books;
        // Books keep the order of `ids`, and unloadable ones are dropped without an error. Three
        // ids with one missing make a box set of two.
        for (const std::string& id : idsArg(request)) {
            auto loaded = store.loadBook(id);
            if (loaded && *loaded) books.push_back(std::move(**loaded));
        }
        if (books.empty()) return fail("Those books couldn’t be opened.");
        publish::BoxSetOptions options;
        options.covers = flagArg(request, "covers");
        // Linking defaults to on, while covers and per-author default to off.
        options.linked = flagArg(request, "linked", true);
        options.perAuthor = flagArg(request, "perAuthor");
        Json box = publish::createBoxSet(books, options, publish::loadProfiles(store));
        auto index = store.index();
        // Links are refreshed only when the index can be read, and the profiles are loaded again
        // for it.
        if (index) publish::refreshLinked(box, publish::loadProfiles(store), *index);
        // The box set goes through migrate, defaults, a book id and a savedAt stamp before it is
        // stored, so it is saved like any other library book.
        auto migrated = model::migrate(box);
        if (!migrated) return fail("The box set couldn’t be made.");
        Json made = std::move(*migrated);
        model::ensureDefaults(made);
        const std::string id = model::ensureBookId(made);
        made["savedAt"] = store.now();
        if (Status put = store.putBook(made); !put) return fail("The box set couldn’t be saved: " + put.error());
        // The message counts the books actually loaded, not the ids asked for.
        return Reply(Json{{"id", id}, {"book", std::move(made)}, {"message", publish::boxSetMessage(books.size())}});
    }));

    // --- narrator script ----------------------------------------------------------------
    r.add("ov_narrator_info", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(Json{{"estimate", publish::narratorEstimate(*book)},
                          {"words", publish::storyWords(*book)},
                          {"narrator", str(*book, "narrator")},
                          {"fileName", publish::narratorFileName(*book)}});
    });
    r.add("ov_narrator_book", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // The narrator name and the front and back flags come from the request, not from the book.
        publish::NarratorOptions options{str(request.args, "narrator"), flagArg(request, "front"), flagArg(request, "back")};
        return Reply(publish::narratorBook(*book, options));
    });
    r.add("ov_narrator_script", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        publish::NarratorOptions options{str(request.args, "narrator"), flagArg(request, "front"), flagArg(request, "back")};
        // The script comes back as .docx bytes with the Word document MIME type, and a failure
        // passes its error up.
        auto bytes = publish::narratorDocx(*book, options);
        if (!bytes) return fail(bytes.error());
        return Reply(Bytes{std::move(*bytes), "application/vnd.openxmlformats-officedocument.wordprocessingml.document"});
    });
}

}  // namespace orvelle::commands
