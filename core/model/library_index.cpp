/*
 * Derives the per-book index entry, decides whether a fresh entry is worth storing, and merges
 * index lists from several windows. indexEntryOf rebuilds an entry from the full book while
 * carrying over the marks the view set on the previous entry. indexEntryNeedsWrite compares that
 * result with the stored entry. mergeIndex reconciles one window's list with the stored list,
 * three-way when the window's base is known. Values are compared by their serialized JSON text, so
 * nested arrays and objects compare as a whole.
 */
#include "core/model/library_index.h"

#include <cstdlib>
#include <map>

#include "core/aids/counts.h"
#include "core/base/text.h"
#include "core/model/util.h"

namespace orvelle::model {

namespace {

// Listing fields an entry copies.
constexpr const char* PRICES[] = {"ebookPrice", "printPrice", "currency"};
// A change to any of these is written at once.
constexpr const char* LISTED[] = {"title",     "author",   "profileId",   "language",    "seriesName",
                                  "seriesNumber", "bonusFor", "editionLabel", "copyName",  "pubStatus",
                                  "alsoByOff", "releaseDate", "storeIds",   "ebookPrice", "printPrice",
                                  "currency"};
// Marks the library view sets on entries, which a rebuilt entry keeps.
constexpr const char* VIEW_MARKS[] = {"templatePin", "langChecked", "deleted"};

// One minute in milliseconds. An entry saved longer ago than this is rewritten even when nothing
// listed changed.
constexpr std::int64_t ENTRY_FRESH_MS = 60000;
constexpr double WORDS_MOVED = 50;

// Missing or null keys, and records that are not objects, give the fallback. false and "" are
// returned as they are.
Json fieldOr(const Json& record, const char* key, Json fallback) {
    if (!record.is_object()) return fallback;
    auto it = record.find(key);
    return it == record.end() || it->is_null() ? fallback : *it;
}

// Anything that is not a number reads as 0, so an entry with no savedAt always counts as over a
// minute old.
double numberOr(const Json& record, const char* key) {
    auto it = record.is_object() ? record.find(key) : record.end();
    return it != record.end() && it->is_number() ? it->get<double>() : 0;
}

std::string textOf(const Json& value) { return json::stringify(value); }

std::string entryId(const Json& entry) { return str(entry, "id"); }

}  // namespace

// Sums the words of each element. The notes object, or null when there is none, is passed so each
// element can resolve its notes. A book with no elements array counts 0.
std::size_t bookWordCount(const Json& book) {
    std::size_t words = 0;
    auto elements = book.is_object() ? book.find("elements") : book.end();
    auto notes = book.is_object() ? book.find("notes") : book.end();
    const Json* noteMap = notes != book.end() ? &*notes : nullptr;
    if (elements != book.end() && elements->is_array())
        for (const Json& element : *elements) words += aids::wordsOfElement(element, noteMap);
    return words;
}

// For a cover 100 UTF-16 units long, the key is "100:" followed by units 76 to 99. A cover of 10
// units gives "10:" and the whole cover.
std::string coverThumbKey(const Json& book) {
    std::string cover = str(book, "cover");
    if (cover.empty()) return "";
    std::size_t length = text::utf16Length(cover);
    return std::to_string(length) + ":" + text::utf16Slice(cover, length > 24 ? length - 24 : 0);
}

// Missing fields get defaults: title "Untitled", language "en", profileId null, savedAt 0 and ""
// for the texts.
Json indexEntryOf(const Json& book, const Json* old, bool opened) {
    Json entry = Json::object();
    entry["id"] = str(book, "id");
    std::string title = str(book, "title");
    entry["title"] = title.empty() ? "Untitled" : title;
    entry["author"] = fieldOr(book, "author", "");
    entry["savedAt"] = fieldOr(book, "savedAt", 0);
    entry["profileId"] = fieldOr(book, "profileId", nullptr);
    std::string language = str(book, "language");
    entry["language"] = language.empty() ? "en" : language;
    for (const char* key : {"seriesName", "seriesNumber", "bonusFor", "editionLabel"}) entry[key] = fieldOr(book, key, "");
    entry["boxSet"] = isTrue(book, "boxSet");
    entry["storeIds"] = fieldOr(book, "storeIds", "");
    entry["pubStatus"] = fieldOr(book, "pubStatus", "");
    entry["alsoByOff"] = isTrue(book, "alsoByOff");
    entry["releaseDate"] = fieldOr(book, "releaseDate", "");
    std::string fileName = str(book, "fileName");
    // Only a file name that differs from the trimmed title is a copy name. A book stored as "Dune
    // (2)" lists it, while one named "Dune" lists "".
    entry["copyName"] = !fileName.empty() && fileName != text::trim(title) ? fileName : "";
    // The prices come from the book's listing object and are "" when it or the key is absent.
    Json listing = fieldOr(book, "listing", Json::object());
    for (const char* key : PRICES) entry[key] = fieldOr(listing, key, "");

    entry["words"] = bookWordCount(book);

    // The thumbnail is remade by the page when the cover changes; until then
    // the old one stands. Without a cover there is nothing to show.
    bool hasCover = !str(book, "cover").empty();
    // A book whose cover was removed loses its thumbnail; while a cover remains, the old one
    // stands.
    entry["thumb"] = hasCover && old ? fieldOr(*old, "thumb", "") : Json("");
    entry["thumbKey"] = hasCover && old ? fieldOr(*old, "thumbKey", "") : Json("");
    entry["scanned"] = 1;
    entry["detailsRead"] = 1;
    if (old && old->is_object()) {
        for (const char* key : VIEW_MARKS)
            if (auto it = old->find(key); it != old->end()) entry[key] = *it;
        // Opening a book is what clears its hidden mark.
        if (auto hidden = old->find("hidden"); hidden != old->end() && !opened) entry["hidden"] = *hidden;
    }
    return entry;
}

// The word count alone forces a write only from 50 words up: 1000 to 1049 does not, and 1000 to
// 1050 does. An old entry still marked hidden is always written, so its replacement without the
// mark is stored.
bool indexEntryNeedsWrite(const Json& old, const Json& fresh, std::int64_t now) {
    for (const char* key : LISTED)
        if (textOf(fieldOr(old, key, nullptr)) != textOf(fieldOr(fresh, key, nullptr))) return true;
    if (std::abs(numberOr(fresh, "words") - numberOr(old, "words")) >= WORDS_MOVED) return true;
    if (static_cast<double>(now) - numberOr(old, "savedAt") >= ENTRY_FRESH_MS) return true;
    return entryMarked(old, "hidden");
}

// Only true or a non-zero number mark an entry; false, 0, a string or a missing key do not.
bool entryMarked(const Json& entry, const char* key) {
    Json mark = fieldOr(entry, key, false);
    return mark == true || (mark.is_number() && mark != 0);
}

// The first entry with that id. The pointer is into `index` and lasts only while that list is
// unchanged.
const Json* findEntry(const Json& index, std::string_view id) {
    if (!index.is_array()) return nullptr;
    for (const Json& entry : index)
        if (entry.is_object() && entryId(entry) == id) return &entry;
    return nullptr;
}

// collect skips entries without an id. emplace keeps the first of duplicate ids.
Json mergeIndex(const Json* base, const Json& mine, const Json& stored) {
    std::map<std::string, const Json*> storedById, mineById, baseById;
    auto collect = [](const Json& list, std::map<std::string, const Json*>& into) {
        if (!list.is_array()) return;
        for (const Json& entry : list)
            if (entry.is_object() && entry.contains("id")) into.emplace(entryId(entry), &entry);
    };
    collect(stored, storedById);
    collect(mine, mineById);

    Json out = Json::array();
    // Without a base, the stored order is kept. The window's fields override per key, stored keys
    // the window lacks survive, and entries the window dropped stay because stored still has them.
    if (!base || !base->is_array()) {
        if (stored.is_array())
            for (const Json& entry : stored) {
                if (!entry.is_object()) continue;
                Json merged = entry;
                if (auto it = mineById.find(entryId(entry)); it != mineById.end())
                    for (auto& [key, value] : it->second->items()) merged[key] = value;
                out.push_back(std::move(merged));
            }
        if (mine.is_array())
            for (const Json& entry : mine)
                if (entry.is_object() && !storedById.count(entryId(entry))) out.push_back(entry);
        return out;
    }

    collect(*base, baseById);
    // Entries other windows added since the base come first: they are the newest.
    if (stored.is_array())
        for (const Json& entry : stored) {
            std::string id = entryId(entry);
            // Ids in the base but missing from `mine` were removed by this window and are never
            // pushed, so they stay removed.
            if (entry.is_object() && !mineById.count(id) && !baseById.count(id)) out.push_back(entry);
        }
    if (!mine.is_array()) return out;
    for (const Json& entry : mine) {
        if (!entry.is_object()) continue;
        std::string id = entryId(entry);
        auto inBase = baseById.find(id);
        // Entries this window added win over any stored entry with the same id, which the first
        // loop left out for that reason.
        if (inBase == baseById.end()) {
            out.push_back(entry);
            continue;
        }
        // Known before: it follows what is stored, which may mean another
        // window removed it meanwhile.
        auto inStored = storedById.find(id);
        // Dropped even if this window edited it, because the removal elsewhere is newer than its
        // base.
        if (inStored == storedById.end()) continue;
        const Json& before = *inBase->second;
        // Unchanged since the base, so the stored version is taken with any edits other windows
        // made.
        if (textOf(entry) == textOf(before)) {
            out.push_back(*inStored->second);
            continue;
        }
        // Only keys the window changed, added or removed relative to the base apply. With base
        // {title:A, words:10}, mine {title:B, words:10} and stored {title:A, words:20}, the result
        // is {title:B, words:20}.
        Json merged = *inStored->second;
        for (auto& [key, value] : entry.items()) {
            auto was = before.find(key);
            if (was == before.end() || textOf(*was) != textOf(value)) merged[key] = value;
        }
        for (auto& [key, value] : before.items())
            if (!entry.contains(key)) merged.erase(key);
        out.push_back(std::move(merged));
    }
    return out;
}

}  // namespace orvelle::model
