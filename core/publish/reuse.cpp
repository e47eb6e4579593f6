// Reused elements: signatures, copying, updating, checking and the share map.
#include "core/publish/reuse.h"

#include <algorithm>
#include <set>

#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/publish/profiles.h"
#include "core/render/numbering.h"

namespace orvelle::publish {

namespace {

using model::str;

// What reuseHash leaves out: the element's place in this book and its
// planning notes, none of which is the page's content.
constexpr const char* UNSIGNED[] = {"id",  "reuse",  "fromImport", "excludeCurrent", "vol",      "status",
                                    "label", "synopsis", "pov",     "when",           "snapshots"};

// What updateReused keeps of this book's element: its own settings for the
// page, its planning notes and snapshots (which the signature ignores, so an
// update must not overwrite them) and its link to the source.
constexpr const char* KEPT[] = {"type",  "numbered", "showHeading", "headOwn", "subtitle", "includeIn",
                                "beginOn", "toc",    "peek",        "id",      "excludeCurrent", "vol",
                                "status", "label",   "synopsis",    "pov",     "when",     "snapshots",
                                "reuse"};

// Writes n in base 36, most significant digit first, by prepending each remainder. Zero needs its
// own case because the loop would not run. Example: 71 gives 71 % 36 = 35, which is 'z', then 71 /
// 36 = 1, which is '1', so the result is "1z".
std::string base36(std::uint32_t n) {
    if (n == 0) return "0";
    std::string out;
    while (n) {
        out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
        n /= 36;
    }
    return out;
}

// Linear search by id that returns a pointer into the book's element array. It returns null when
// there is no `elements` array or no match. Don't hold the pointer across edits to the book, since
// those can move its fields.
Json* elementById(Json& book, std::string_view id) {
    if (!book.contains("elements") || !book["elements"].is_array()) return nullptr;
    for (Json& el : book["elements"])
        if (str(el, "id") == id) return &el;
    return nullptr;
}

// The const lookup uses find rather than operator[], so searching never adds an `elements` field
// to the book.
const Json* elementIn(const Json& book, std::string_view id) {
    auto els = book.find("elements");
    if (els == book.end() || !els->is_array()) return nullptr;
    for (const Json& el : *els)
        if (str(el, "id") == id) return &el;
    return nullptr;
}

// Blank titles, including titles of spaces only, show as "Untitled" in messages and reuse records.
std::string titleOf(const Json& book) {
    std::string t = text::trim(str(book, "title"));
    return t.empty() ? "Untitled" : t;
}

// True when `type` is listed under "onePerBook" in types.json; entries that are not strings never
// match.
bool isOnePerBook(std::string_view type) {
    const Json& list = data::table("types.json").at("onePerBook");
    for (const Json& t : list)
        if (t.is_string() && t.get_ref<const std::string&>() == type) return true;
    return false;
}

// The notes an updated element cites, copied from its source. A note id that
// another element of this book also cites belongs to that element (a box set
// gives two books' notes ids of their own): the source's note then comes in
// under a fresh id and the element's references follow it.
void takeNotes(Json& book, Json& element, const Json& sourceBook) {
    // Without any data-note text there are no notes to bring over, so the HTML is never parsed.
    const std::string htmlText = str(element, "html");
    if (htmlText.find("data-note") == std::string::npos) return;
    // Gathers the note ids cited by every other element of the book; a hit here means the id is
    // taken.
    std::set<std::string> elsewhere;
    for (const Json& other : book["elements"]) {
        // Compared by address, so the element's own references never count as cited elsewhere.
        if (&other == &element) continue;
        const std::string otherHtml = str(other, "html");
        if (otherHtml.find("data-note") == std::string::npos) continue;
        auto fragment = html::parseFragment(otherHtml);
        for (html::Node* ref : fragment->querySelectorAll("[data-note]")) elsewhere.insert(ref->attrOr("data-note"));
    }
    // A source without a notes object leaves the element's references as they are, pointing at
    // whatever this book holds under those ids.
    auto notes = sourceBook.find("notes");
    if (notes == sourceBook.end() || !notes->is_object()) return;
    if (!book.contains("notes") || !book["notes"].is_object()) book["notes"] = Json::object();
    Json& mine = book["notes"];
    auto fragment = html::parseFragment(htmlText);
    bool renamed = false;
    for (html::Node* ref : fragment->querySelectorAll("[data-note]")) {
        const std::string id = ref->attrOr("data-note");
        auto note = notes->find(id);
        if (note == notes->end()) continue;
        std::string to = id;
        // Draws fresh "n"+uid ids until one is free in this book's notes and among the ids cited
        // elsewhere. Example: the element cites n1 and chapter 3 also cites n1, so the reference
        // becomes n<uid> and the source's n1 is stored under that id.
        if (elsewhere.count(id)) {
            while (mine.contains(to) || elsewhere.count(to)) to = "n" + uid();
            ref->setAttr("data-note", to);
            renamed = true;
        }
        // With no clash, the source's note overwrites this book's note of the same id.
        mine[to] = *note;
    }
    // The HTML is reserialized only after a rename, so otherwise the element's markup is left
    // untouched.
    if (renamed) element["html"] = html::innerHTML(*fragment);
}

}  // namespace

// 32-bit FNV-1a over the UTF-16 code units of the element's serialized JSON, after the UNSIGNED
// fields are removed. Each 16-bit unit is XORed in whole, and the multiply wraps modulo 2^32. A
// non-object hashes as an empty object. Two elements that differ only in id or status therefore
// sign alike.
std::string reuseHash(const Json& element) {
    Json copy = element.is_object() ? element : Json::object();
    for (const char* field : UNSIGNED) copy.erase(field);
    std::u16string units = text::toUtf16(json::stringify(copy));
    std::uint32_t h = 2166136261u;
    for (char16_t u : units) {
        h ^= static_cast<std::uint32_t>(u);
        h *= 16777619u;
    }
    return base36(h);
}

// Copies only the notes that htmlText cites and that `from` holds, creating this book's notes
// object on first need. When overwrite is false, a note id this book already has keeps its
// existing note.
void copyReferencedNotes(Json& book, const Json& from, std::string_view htmlText, bool overwrite) {
    if (htmlText.find("data-note") == std::string_view::npos) return;
    auto notes = from.find("notes");
    if (notes == from.end() || !notes->is_object()) return;
    auto fragment = html::parseFragment(htmlText);
    for (html::Node* ref : fragment->querySelectorAll("[data-note]")) {
        std::string id = ref->attrOr("data-note");
        auto note = notes->find(id);
        if (note == notes->end()) continue;
        if (!book.contains("notes") || !book["notes"].is_object()) book["notes"] = Json::object();
        if (overwrite || !book["notes"].contains(id)) book["notes"][id] = *note;
    }
}

// Returns how many copies were added and how many replaced one of this book's pages, plus the
// sentence to show.
ReuseOutcome reuseElements(Json& book, const Json& source, const std::vector<std::string>& ids, bool linked,
                           int selected) {
    ReuseOutcome out;
    // Copying notes may add the book's `notes` field, which moves the other
    // fields of the record: the element list is looked up afresh each time.
    auto elements = [&book]() -> Json& { return book["elements"]; };
    const Json& els = elements();
    const std::string sourceId = str(source, "id");
    const int count = static_cast<int>(els.size());
    // A selection past the end means the last page. With an empty book this becomes -1, which
    // means no selection.
    if (selected >= count) selected = count - 1;
    std::string_view selZone = selected >= 0 ? model::zoneOf(str(els[selected], "type")) : "";

    // Where chapters go: before the first chapter, after the last one when a
    // back-matter page is chosen, else after the chosen page.
    int bodyAt = -1;
    // With no selection or a front page chosen, chapters go before the first body element; without
    // one, placeFor picks the spot.
    if (selected < 0 || selZone == "front") {
        for (int i = 0; i < count && bodyAt < 0; ++i)
            if (model::zoneOf(str(els[i], "type")) == "body") bodyAt = i;
        if (bodyAt < 0) bodyAt = model::placeFor(book, "chapter", -1);
    } else if (selZone == "back") {
        // The loop keeps overwriting, so bodyAt ends just after the last body element.
        for (int i = 0; i < count; ++i)
            if (model::zoneOf(str(els[i], "type")) == "body") bodyAt = i + 1;
        if (bodyAt < 0) bodyAt = model::placeFor(book, "chapter", -1);
    } else {
        bodyAt = selected + 1;
    }

    for (const std::string& id : ids) {
        const Json* original = elementIn(source, id);
        if (!original || !original->is_object()) continue;
        Json copy = *original;
        copy.erase("fromImport");
        copy.erase("reuse");
        // The link is made only when the source has an id. It records the source's signature now,
        // so checkReuse can later tell whether the source changed.
        if (linked && !sourceId.empty())
            copy["reuse"] = Json{{"book", sourceId}, {"el", id}, {"bookTitle", titleOf(source)}, {"sig", reuseHash(*original)}};
        const std::string type = str(copy, "type");
        copyReferencedNotes(book, source, str(copy, "html"), false);

        bool placed = false;
        // A one-per-book type replaces the first page of that type in this book that is not
        // linked, and takes a fresh id. It counts as both replaced and added. If only linked pages
        // of that type exist, the copy is inserted instead.
        if (isOnePerBook(type))
            for (Json& own : elements())
                if (str(own, "type") == type && !own.contains("reuse")) {
                    copy["id"] = uid();
                    own = std::move(copy);
                    ++out.replaced;
                    placed = true;
                    break;
                }
        if (placed) {
            ++out.added;
            continue;
        }
        // The source's id is kept unless this book already uses it.
        if (elementById(book, str(copy, "id"))) copy["id"] = uid();
        int at;
        // Body copies go at bodyAt, clamped to the list, and bodyAt advances so several chapters
        // keep their order. Other pages go where placeFor says; one inserted at or before bodyAt
        // pushes it along. Example: with bodyAt 4, a front page inserted at 2 makes bodyAt 5.
        if (model::zoneOf(type) == "body") {
            at = std::clamp(bodyAt, 0, static_cast<int>(elements().size()));
            ++bodyAt;
        } else {
            at = model::placeFor(book, type, -1);
            if (at <= bodyAt) ++bodyAt;
        }
        elements().insert(elements().begin() + at, std::move(copy));
        ++out.added;
    }
    // For example, "Reused 3 elements from “Title”".
    out.message = std::string(linked ? "Reused " : "Copied ") + countText(out.added, "element", "elements") +
                  " from “" + titleOf(source) + "”";
    if (out.replaced)
        out.message += std::string("; ") +
                       (out.replaced == 1 ? "it takes the place of this book’s own page"
                                          : std::to_string(out.replaced) + " take the place of this book’s own pages") +
                       " (History keeps the old one)";
    return out;
}

// Takes the source element's content but lays this book's KEPT fields back over it, and also the
// title when reuse.ownTitle is true. The signature and bookTitle are refreshed, so a later
// checkReuse reports "ok" until the source changes again.
void updateReused(Json& book, Json& element, const Json& sourceElement, const Json& sourceBook) {
    Json kept = Json::object();
    for (const char* field : KEPT)
        if (element.contains(field)) kept[field] = element[field];
    const bool ownTitle = element.contains("reuse") && model::isTrue(element["reuse"], "ownTitle");
    if (ownTitle && element.contains("title")) kept["title"] = element["title"];

    Json fresh = sourceElement;
    fresh.erase("fromImport");
    for (const char* field : KEPT) fresh.erase(field);
    if (ownTitle) fresh.erase("title");
    for (auto it = kept.begin(); it != kept.end(); ++it) fresh[it.key()] = it.value();
    // Makes sure `reuse` is an object before the signature and bookTitle are written into it.
    if (!fresh.contains("reuse") || !fresh["reuse"].is_object()) fresh["reuse"] = Json::object();
    fresh["reuse"]["sig"] = reuseHash(sourceElement);
    fresh["reuse"]["bookTitle"] = titleOf(sourceBook);
    element = std::move(fresh);
    // Runs last because takeNotes reads the new HTML and may rewrite its note references.
    takeNotes(book, element, sourceBook);
}

// One row per linked element. The status is "missing" when the source book is not in `sources` or
// no longer has the element, and "changed" when its signature differs. When the source is found,
// the element's stored bookTitle is refreshed in the book itself.
Json checkReuse(Json& book, const std::map<std::string, Json>& sources) {
    Json out = Json::array();
    if (!book.contains("elements") || !book["elements"].is_array()) return out;
    for (Json& el : book["elements"]) {
        auto reuse = el.find("reuse");
        if (reuse == el.end() || !reuse->is_object()) continue;
        const std::string src = str(*reuse, "book"), id = str(*reuse, "el");
        std::string status = "missing";
        auto found = sources.find(src);
        if (found != sources.end() && found->second.is_object()) {
            (*reuse)["bookTitle"] = titleOf(found->second);
            if (const Json* source = elementIn(found->second, id))
                status = reuseHash(*source) == str(*reuse, "sig") ? "ok" : "changed";
        }
        out.push_back(Json{{"id", str(el, "id")}, {"status", status}, {"book", src}, {"el", id},
                           {"bookTitle", str(*reuse, "bookTitle", "Untitled")}});
    }
    return out;
}

// Skips links whose source book isn't supplied, whose element is gone, or whose signature still
// matches. It returns how many elements were updated.
int updateAllReused(Json& book, const std::map<std::string, Json>& sources) {
    int updated = 0;
    if (!book.contains("elements") || !book["elements"].is_array()) return 0;
    // By index: updating may add the book's `notes`, which moves its fields.
    for (std::size_t i = 0; i < book["elements"].size(); ++i) {
        Json& el = book["elements"][i];
        auto reuse = el.find("reuse");
        if (reuse == el.end() || !reuse->is_object()) continue;
        auto found = sources.find(str(*reuse, "book"));
        if (found == sources.end()) continue;
        const Json* source = elementIn(found->second, str(*reuse, "el"));
        if (!source || reuseHash(*source) == str(*reuse, "sig")) continue;
        updateReused(book, el, *source, found->second);
        ++updated;
    }
    return updated;
}

// Returns false when there is no such element or it has no link. The content stays; only checks
// and updates stop seeing it.
bool detachReused(Json& book, std::string_view elementId) {
    Json* el = elementById(book, elementId);
    if (!el || !el->contains("reuse")) return false;
    el->erase("reuse");
    return true;
}

// This book's entry in the share map, stamped with `at`. It records its reuse links (source book,
// element, signature) and its profile-linked pages (profile id, page type).
Json shareEntry(const Json& book, double at) {
    Json reuses = Json::array(), linked = Json::array();
    if (book.contains("elements") && book["elements"].is_array())
        for (const Json& el : book["elements"]) {
            if (auto r = el.find("reuse"); r != el.end() && r->is_object())
                reuses.push_back(Json{{"book", str(*r, "book")}, {"el", str(*r, "el")}, {"sig", str(*r, "sig")}});
            if (auto l = el.find("linked"); l != el.end() && l->is_object())
                linked.push_back(Json{{"pid", str(*l, "pid")}, {"type", str(el, "type")}});
        }
    return Json{{"at", at}, {"reuses", reuses}, {"linked", linked}};
}

// Lists each other book in the share map whose reuses cite element `el` of `src`, once per book.
// It is marked changed when any recorded signature differs from `sig`.
Json reuseUsers(const Json& shareMap, std::string_view src, std::string_view el, std::string_view sig) {
    Json out = Json::array();
    if (!shareMap.is_object()) return out;
    for (auto it = shareMap.begin(); it != shareMap.end(); ++it) {
        if (it.key() == src || !it.value().is_object()) continue;
        auto reuses = it.value().find("reuses");
        if (reuses == it.value().end() || !reuses->is_array()) continue;
        bool uses = false, changed = false;
        for (const Json& r : *reuses)
            if (str(r, "book") == src && str(r, "el") == el) {
                uses = true;
                changed = changed || str(r, "sig") != sig;
            }
        if (uses) out.push_back(Json{{"id", it.key()}, {"changed", changed}});
    }
    return out;
}

// Quotes up to six titles, separated by commas, then adds " and N more". For example, eight titles
// give six and " and 2 more". An empty list gives an empty string.
std::string titleList(const std::vector<std::string>& titles) {
    std::string out;
    const std::size_t shown = std::min<std::size_t>(titles.size(), 6);
    for (std::size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + std::string("“") + titles[i] + "”";
    if (titles.size() > shown) out += " and " + std::to_string(titles.size() - shown) + " more";
    return out;
}

// Says "no books" when nothing was updated. Any missed books get the added instruction, with "it"
// or "each" chosen by their count.
std::string sharedUpdateMessage(std::string_view page, const std::vector<std::string>& updated,
                                const std::vector<std::string>& missed) {
    std::string out = "Updated “" + std::string(page) + "” in " + (updated.empty() ? "no books" : titleList(updated)) + ".";
    if (!missed.empty())
        out += " Couldn’t update " + titleList(missed) + ": open " + (missed.size() == 1 ? "it" : "each") +
               " and use Update there.";
    return out;
}

}  // namespace orvelle::publish
