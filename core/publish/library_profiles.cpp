// Cross-book profile changes. Each book is read, changed and written back
// through the store, so a window showing one of them takes the new copy on its
// next version check; the window bus message that makes it reload at once is
// the page's to send.
#include "core/publish/library_profiles.h"

#include <algorithm>

#include "core/base/text.h"
#include "core/model/library_changes.h"
#include "core/model/library_index.h"
#include "core/model/util.h"
#include "core/publish/profiles.h"

namespace orvelle::publish {

namespace {

using model::str;

// Comparison key for author names: trimmed and lower-cased, so "  Jane Doe " and "jane doe" match.
// Name clashes, the deleted-author list and rename matching all compare through it.
std::string key(std::string_view s) { return text::toLower(text::trim(s)); }

// Linear scan by id. The pointer points into `profiles` and stays valid only until that array is
// changed.
const Json* findProfile(const Json& profiles, std::string_view id) {
    for (const Json& p : profiles)
        if (str(p, "id") == id) return &p;
    return nullptr;
}

// Turns the store's index read into a Result, so callers can pass its failure straight on with
// `fail`.
Result<Json> indexOf(model::Store& store) {
    auto index = store.index();
    if (!index) return fail(index.error());
    return *index;
}

}  // namespace

// An unreadable or non-array meta value gives an empty list, and non-string entries are dropped.
// Each name is normalised with `key`, so `key(name)` lookups against it match.
Json deletedAuthors(model::Store& store) {
    Json out = Json::array();
    auto stored = store.meta("deletedAuthors");
    if (stored && *stored && (**stored).is_array())
        for (const Json& name : **stored)
            if (name.is_string()) out.push_back(key(name.get<std::string>()));
    return out;
}

// The stored list is filtered on every load: only objects with a non-empty id are kept, each
// passed through checkedProfile.
Json loadProfiles(model::Store& store) {
    Json profiles = Json::array();
    if (auto stored = store.meta("profiles"); stored && *stored && (**stored).is_array()) profiles = **stored;
    auto migrated = store.meta("profilesMigrated");
    // Migration runs when the flag read succeeds and the flag is not literally true (missing, null
    // or another type counts as not done). A failed flag read skips migration for this load. So
    // does a failed index read, and then the flag is not set, so it is tried again.
    if (migrated && !(*migrated && (**migrated).is_boolean() && (**migrated).get<bool>())) {
        if (auto index = store.index()) {
            Json fresh = migrateProfiles(profiles, *index);
            // A one-time tidy-up: when it can't be written it simply runs again
            // next time, so its failures are not the author's concern.
            if (fresh.size() != profiles.size()) (void)store.putMeta("profiles", fresh);
            (void)store.putMeta("profilesMigrated", true);
            profiles = std::move(fresh);
        }
    }
    // Entries that are not objects, or have no id, are dropped here rather than rejected, so a
    // damaged entry never blocks the rest.
    Json out = Json::array();
    for (const Json& p : profiles)
        if (p.is_object() && !str(p, "id").empty()) out.push_back(checkedProfile(p));
    return out;
}

// Skips entries without an id, the `skipId` book and books marked deleted. It also skips books
// whose profile doesn't match `pid`. A book is written back only when refreshLinked reports a
// change. The first failed write returns at once; books already written stay written.
Result<int> refreshLibrary(model::Store& store, std::string_view pid, std::string_view skipId) {
    auto index = indexOf(store);
    if (!index) return fail(index.error());
    const Json profiles = loadProfiles(store);
    int rewritten = 0;
    for (const Json& entry : *index) {
        const std::string id = str(entry, "id");
        if (id.empty() || id == skipId || model::entryMarked(entry, "deleted")) continue;
        const Json* profile = profileOf(entry, profiles);
        if (!profile || (!pid.empty() && str(*profile, "id") != pid)) continue;
        auto loaded = store.loadBook(id);
        // A book that can't be loaded is passed over silently rather than failing the whole
        // refresh.
        if (!loaded || !*loaded) continue;
        Json book = std::move(**loaded);
        if (refreshLinked(book, profiles, *index) == 0) continue;
        if (Status put = store.putBook(book); !put)
            return fail("Couldn’t update the back matter of “" + str(book, "title", "Untitled") + "”: " + put.error());
        ++rewritten;
    }
    return rewritten;
}

// Order of steps: clean the input, reject a name clash, add or replace the profile, write the
// list, and take the name off the deleted list. Then apply a rename to the open book in memory and
// to the other stored books, and finally regenerate linked pages. Each write failure returns at
// once, leaving the earlier steps written.
Result<LibraryChange> saveProfile(model::Store& store, const Json& profile, Json* openBook) {
    auto clean = cleanProfile(profile);
    if (!clean) return fail(clean.error());
    Json saved = std::move(*clean);
    const std::string id = str(saved, "id"), name = str(saved, "name");

    LibraryChange out;
    out.profiles = loadProfiles(store);
    // `before` is read for the old name here, before push_back below can move the array it points
    // into.
    const Json* before = findProfile(out.profiles, id);
    const bool isNew = before == nullptr;
    const std::string oldName = before ? str(*before, "name") : "";
    // Two profiles of one name would split an author's books between them.
    for (const Json& p : out.profiles)
        if (str(p, "id") != id && key(str(p, "name")) == key(name))
            return fail("There’s already an author called " + str(p, "name") + " in the Library.");
    if (isNew) {
        // A new profile without a colour cycles through the palette by the count of existing
        // profiles. A fourth profile gets the entry at 3 modulo the palette size.
        if (!saved.contains("color")) saved["color"] = PROFILE_COLORS[out.profiles.size() % PROFILE_COLORS.size()];
        out.profiles.push_back(saved);
    } else {
        for (Json& p : out.profiles)
            if (str(p, "id") == id) p = saved;
    }
    if (Status put = store.putMeta("profiles", out.profiles); !put)
        return fail("Couldn’t save " + name + ": " + put.error());

    // Saving a name that was once deleted takes it off the deleted list, compared by `key`.
    Json deleted = deletedAuthors(store);
    if (std::find(deleted.begin(), deleted.end(), Json(key(name))) != deleted.end()) {
        Json kept = Json::array();
        for (const Json& n : deleted)
            if (n != Json(key(name))) kept.push_back(n);
        if (Status put = store.putMeta("deletedAuthors", kept); !put)
            return fail("Couldn’t save " + name + ": " + put.error());
    }

    // A rename reaches every book of the profile and every book still filed
    // under the old name, assigned to the profile or not.
    const Json change = {{"author", name}, {"profileId", id}};
    // A record follows the profile by its link id, or by an author name equal to the old name
    // after trimming and lower-casing.
    auto follows = [&](const Json& record) {
        return str(record, "profileId") == id || (!oldName.empty() && key(str(record, "author")) == key(oldName));
    };
    const std::string openId = openBook ? str(*openBook, "id") : "";
    // Only an existing profile whose name changed is propagated. The open book is changed in
    // memory, and its stored copy is skipped through `openId` so the window's save isn't
    // overwritten.
    if (!isNew && oldName != name) {
        if (openBook && follows(*openBook)) model::applyLibraryChange(*openBook, change);
        auto index = indexOf(store);
        if (!index) return fail(index.error());
        for (const Json& entry : *index) {
            const std::string bookId = str(entry, "id");
            if (bookId.empty() || bookId == openId || !follows(entry)) continue;
            auto loaded = store.loadBook(bookId);
            if (!loaded || !*loaded) continue;
            Json book = std::move(**loaded);
            model::applyLibraryChange(book, change);
            if (Status put = store.putBook(book); !put)
                return fail("Couldn’t rename the author of “" + str(book, "title", "Untitled") + "”: " + put.error());
            ++out.booksChanged;
        }
    }
    // The index is read again after any renames were written, so linked pages are built from the
    // entries as they now stand.
    auto index = indexOf(store);
    if (!index) return fail(index.error());
    if (openBook) refreshLinked(*openBook, out.profiles, *index);
    // The open book is skipped here because it was refreshed in memory above. The count of
    // rewritten books is added to those renamed.
    auto refreshed = refreshLibrary(store, id, openId);
    if (!refreshed) return fail(refreshed.error());
    out.booksChanged += *refreshed;
    if (openBook) out.book = *openBook;
    out.message = (isNew ? "Added " : "Saved ") + name;
    return out;
}

// Removes the profile from the list and adds its name to the deleted list once. It then drops
// `profileId` from the open book in memory and from every stored book linked to it. The books'
// author names are left as they are.
Result<LibraryChange> deleteProfile(model::Store& store, std::string_view id, Json* openBook) {
    LibraryChange out;
    Json profiles = loadProfiles(store);
    const Json* gone = findProfile(profiles, id);
    if (!gone) return fail("That author isn’t in the Library any more.");
    const std::string name = str(*gone, "name");
    for (const Json& p : profiles)
        if (str(p, "id") != id) out.profiles.push_back(p);
    if (Status put = store.putMeta("profiles", out.profiles); !put)
        return fail("Couldn’t delete " + name + ": " + put.error());
    Json deleted = deletedAuthors(store);
    // The name is added only when absent, so deleting the same name twice leaves one entry.
    if (std::find(deleted.begin(), deleted.end(), Json(key(name))) == deleted.end()) deleted.push_back(key(name));
    if (Status put = store.putMeta("deletedAuthors", deleted); !put)
        return fail("Couldn’t delete " + name + ": " + put.error());

    const std::string openId = openBook ? str(*openBook, "id") : "";
    if (openBook && str(*openBook, "profileId") == id) openBook->erase("profileId");
    auto index = indexOf(store);
    if (!index) return fail(index.error());
    for (const Json& entry : *index) {
        const std::string bookId = str(entry, "id");
        if (bookId.empty() || bookId == openId || str(entry, "profileId") != id) continue;
        auto loaded = store.loadBook(bookId);
        if (!loaded || !*loaded) continue;
        Json book = std::move(**loaded);
        book.erase("profileId");
        if (Status put = store.putBook(book); !put)
            return fail("Couldn’t update “" + str(book, "title", "Untitled") + "”: " + put.error());
        ++out.booksChanged;
    }
    if (openBook) out.book = *openBook;
    out.message = "Deleted " + name;
    return out;
}

namespace {

// Totals for an offer: the unlinked pages found, and how many books have at least one.
struct Plan {
    std::size_t pages = 0;
    std::size_t books = 0;
};

// The open book is read from memory rather than the store, since the window's copy is the current
// one. Ids that can't be loaded count nothing. Example: books with 2, 0 and 1 unlinked pages give
// pages 3, books 2.
Plan planFor(model::Store& store, const std::vector<std::string>& ids, std::string_view pid, const Json* openBook) {
    Plan plan;
    const std::string openId = openBook ? str(*openBook, "id") : "";
    for (const std::string& id : ids) {
        std::size_t n = 0;
        if (id == openId) {
            n = unlinkedPages(*openBook, pid).size();
        } else if (auto loaded = store.loadBook(id); loaded && *loaded) {
            n = unlinkedPages(**loaded, pid).size();
        }
        if (n) {
            plan.pages += n;
            ++plan.books;
        }
    }
    return plan;
}

}  // namespace

// Fails when the profile is gone. The question and button are added only when some page would be
// linked; otherwise only the zero counts come back.
Result<Json> linkBackMatterOffer(model::Store& store, const std::vector<std::string>& ids, std::string_view pid,
                                 const Json* openBook) {
    const Json profiles = loadProfiles(store);
    const Json* profile = findProfile(profiles, pid);
    if (!profile) return fail("That author isn’t in the Library any more.");
    Plan plan = planFor(store, ids, pid, openBook);
    Json out = {{"pages", plan.pages}, {"books", plan.books}};
    if (plan.pages) {
        const std::string name = str(*profile, "name");
        out["question"] = "Keep the About the Author and Also By pages up to date from " + name + "? That’s " +
                          countText(plan.pages, "page", "pages") + " in " + countText(plan.books, "book", "books") +
                          ". Their text is replaced by " + name + "’s bio, links and books, and changes when you change " +
                          name + " in the Library. The text from before stays in each book’s History.";
        out["button"] = "Keep Them Up to Date";
    }
    return out;
}

// For each listed book with unlinked pages: keep the current version, link the pages, drop
// `autoBack` and regenerate the linked pages. Stored books are written back; the open book is only
// changed in memory and returned.
Result<LibraryChange> linkBackMatter(model::Store& store, const std::vector<std::string>& ids, std::string_view pid,
                                     Json* openBook) {
    LibraryChange out;
    out.profiles = loadProfiles(store);
    const Json* profile = findProfile(out.profiles, pid);
    if (!profile) return fail("That author isn’t in the Library any more.");
    const std::string name = str(*profile, "name");
    const std::string reason = "Before its back matter followed " + name;
    auto index = indexOf(store);
    if (!index) return fail(index.error());
    const std::string openId = openBook ? str(*openBook, "id") : "";
    std::size_t pages = 0;
    for (const std::string& id : ids) {
        if (id == openId) {
            if (unlinkedPages(*openBook, pid).empty()) continue;
            // The version is kept before linkPages replaces the text, so a failure here returns
            // before the book is changed.
            if (auto kept = store.keepVersionOf(*openBook, reason); !kept)
                return fail("Couldn’t keep the earlier pages of “" + str(*openBook, "title", "Untitled") + "”: " + kept.error());
            pages += linkPages(*openBook, pid);
            openBook->erase("autoBack");
            refreshLinked(*openBook, out.profiles, *index);
            continue;
        }
        auto loaded = store.loadBook(id);
        if (!loaded || !*loaded) continue;
        Json book = std::move(**loaded);
        if (unlinkedPages(book, pid).empty()) continue;
        if (auto kept = store.keepVersionOf(book, reason); !kept)
            return fail("Couldn’t keep the earlier pages of “" + str(book, "title", "Untitled") + "”: " + kept.error());
        pages += linkPages(book, pid);
        book.erase("autoBack");
        refreshLinked(book, out.profiles, *index);
        if (Status put = store.putBook(book); !put)
            return fail("Couldn’t update “" + str(book, "title", "Untitled") + "”: " + put.error());
        ++out.booksChanged;
    }
    if (openBook) out.book = *openBook;
    // Verb agrees with the page count: 1 gives "1 page now follows Ann", 3 gives "3 pages now
    // follow Ann".
    out.message = countText(pages, "page", "pages") + (pages == 1 ? " now follows " : " now follow ") + name;
    return out;
}

}  // namespace orvelle::publish
