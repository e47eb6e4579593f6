// Changing a book's style: modifications, choosing and resetting styles, and
// the saved-style actions. The book is changed in place; a changed saved list
// is handed back for the page to write to its key-value storage, since that
// list is shared by every window and book on the computer.
#include <algorithm>
#include <random>

#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/render/styles.h"

namespace orvelle::render {
namespace {

// Reads a string member: a record that is not an object, a missing key and a non-string value all
// give "", so callers can compare ids without checking types.
std::string text(const Json& record, std::string_view key) {
    if (!record.is_object()) return {};
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns the member, or a shared static null when the record is not an object or lacks the key,
// so chained lookups such as field(copy, "fonts") don't throw.
const Json& field(const Json& record, std::string_view key) {
    // The static lives for the whole program, so the returned reference stays valid after the
    // call.
    static const Json NONE;
    if (!record.is_object()) return NONE;
    auto it = record.find(key);
    return it == record.end() ? NONE : *it;
}

// Null, "" and {} count as clearing a modification; false, 0 and [] are kept as real values.
bool isEmptyValue(const Json& v) {
    return v.is_null() || (v.is_string() && v.get<std::string>().empty()) || (v.is_object() && v.empty());
}

// The record of a saved style: the list's, else the book's own copy.
const Json* savedRecord(const Json& book, const Json& saved, std::string_view id) {
    // The shared list is checked first; the book's copy is used only when the list has no record
    // with this id.
    if (const Json* s = savedById(saved, id)) return s;
    const Json& copy = field(book, "savedStyle");
    // The non-empty test stops an empty id from matching a copy that has no id, since text gives
    // "" for both.
    if (copy.is_object() && text(copy, "id") == id && !id.empty()) return &copy;
    return nullptr;
}

// The built-in style id whose modifications the book is editing: its own, or
// the first style's for an id that is neither built-in nor saved.
std::string builtinIdOf(const Json& book) {
    std::string id = text(book, "styleId");
    // Falls back to the first built-in style's id, as styleMods does for an unknown id, so edits
    // are stored under the key the renderer reads.
    return isBuiltinStyle(id) ? id : text(STYLES()[0], "id");
}

bool usesSavedStyle(const Json& book, const Json& saved) {
    std::string id = text(book, "styleId");
    // Only ids that are not built-in and have a record, in the list or the book's copy, count as
    // saved; other ids fall through to builtinIdOf.
    return !isBuiltinStyle(id) && savedRecord(book, saved, id);
}

std::string styleName(std::string_view id) {
    const Json* s = builtinStyle(id);
    // An id that is not built-in is used as its own name.
    return s ? text(*s, "name") : std::string(id);
}

// The options a saved style carries.
Json savedOpts(const Json& book) {
    Json opts = Json::object();
    const Json& bookOpts = field(book, "opts");
    // Only these four options are kept with a saved style; other keys in the book's opts stay with
    // the book.
    for (const char* key : {"opener", "align", "hyphenate", "hyphenateCaps"})
        if (bookOpts.is_object() && bookOpts.contains(key)) opts[key] = bookOpts[key];
    return opts;
}

void mergeOpts(Json& book, const Json& opts) {
    if (!opts.is_object()) return;
    // A non-object opts value is replaced by an empty object before keys are written; keys the
    // record lacks are left untouched.
    if (!book["opts"].is_object()) book["opts"] = Json::object();
    for (auto& [key, value] : opts.items()) book["opts"][key] = value;
}

void setFonts(Json& book, const Json& fonts) {
    // An empty or non-object fonts value removes the key rather than storing {}, so withFonts
    // leaves the design's fonts as they are.
    if (fonts.is_object() && !fonts.empty()) book["fonts"] = fonts;
    else book.erase("fonts");
}

void setBuiltinMods(Json& book, const std::string& id, const Json& record) {
    // A non-empty record is stored under this style's id; an empty one deletes that entry, so a
    // reset leaves no empty record behind. Other styles' entries are kept.
    if (record.is_object() && !record.empty()) {
        if (!book["styleMods"].is_object()) book["styleMods"] = Json::object();
        book["styleMods"][id] = record;
        return;
    }
    auto all = book.find("styleMods");
    if (all != book.end() && all->is_object()) all->erase(id);
}

// Replaces saved record `id` in the list (returning the new list when it held
// it) and in the book's copy.
std::optional<Json> replaceSaved(Json& book, const Json& saved, std::string_view id, const Json& record) {
    // The book's copy is updated even when the list has no record with this id.
    if (book.contains("savedStyle") && text(book["savedStyle"], "id") == id) book["savedStyle"] = record;
    // Returns nullopt when the list lacks the id, so StyleChange.saved stays empty and nothing
    // needs writing to storage.
    if (!savedById(saved, id)) return std::nullopt;
    // Works on a copy of the list, replacing every entry with this id; the caller's list is
    // unchanged.
    Json list = saved;
    for (Json& s : list)
        if (text(s, "id") == id) s = record;
    return list;
}

std::string savedStyleId() {
    static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // One generator per thread, seeded once from random_device, so threads don't share generator
    // state.
    static thread_local std::mt19937 gen{std::random_device{}()};
    // The range 0 to 35 covers the 36 characters of DIGITS and never reaches the terminating NUL
    // at index 36.
    std::uniform_int_distribution<int> pick(0, 35);
    std::string id = "saved-";
    for (int i = 0; i < 8; ++i) id += DIGITS[pick(gen)];
    return id;
}

// The shared guard for the saved-style actions: finds the record as savedRecord does, or fails
// with a message for the author.
Result<const Json*> requireSaved(const Json& book, const Json& saved, std::string_view id) {
    const Json* sv = savedRecord(book, saved, id);
    if (!sv) return fail("That saved style isn’t on this computer any more.");
    return sv;
}

// For example, Dusk becomes “Dusk”.
std::string curlyQuoted(std::string_view name) { return "“" + std::string(name) + "”"; }

}  // namespace

// Stores a whole modification record for the style the book shows. For a saved style the record
// becomes its mods ({} if not an object), and the new list is returned for storage; otherwise it
// goes into styleMods under builtinIdOf, and saved stays empty.
StyleChange writeStyleMods(Json& book, const Json& saved, const Json& record) {
    StyleChange change;
    std::string id = text(book, "styleId");
    if (usesSavedStyle(book, saved)) {
        // The record is copied so that only mods change; name, base, fonts and opts are kept.
        Json updated = *savedRecord(book, saved, id);
        updated["mods"] = record.is_object() ? record : Json::object();
        change.saved = replaceSaved(book, saved, id, updated);
        return change;
    }
    setBuiltinMods(book, builtinIdOf(book), record);
    return change;
}

// Reads the current record with styleMods, changes one key and writes the whole record back; any
// value isEmptyValue accepts removes the key.
StyleChange setMod(Json& book, const Json& saved, std::string_view key, const Json& value) {
    Json mods = styleMods(book, saved);
    if (isEmptyValue(value)) mods.erase(std::string(key));
    else mods[std::string(key)] = value;
    // The author's ornament picture is kept only while it is the ornament.
    if (key == "ornament" && text(mods, "ornament") != "custom") mods.erase("ornamentImg");
    return writeStyleMods(book, saved, mods);
}

// Only keys in CUSTOM_KEYS may be set; any other key fails and leaves the book unchanged.
Result<StyleChange> setCustom(Json& book, const Json& saved, std::string_view key, const Json& value) {
    const auto& keys = CUSTOM_KEYS();
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) return fail("The heading can’t be changed that way.");
    Json mods = styleMods(book, saved);
    // A custom entry that is not an object is treated as empty and replaced.
    Json custom = mods.contains("custom") && mods["custom"].is_object() ? mods["custom"] : Json::object();
    // Unlike setMod, an empty object is stored here; only null and "" remove the key.
    if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) custom.erase(std::string(key));
    else custom[std::string(key)] = value;
    // Removing the last custom key removes "custom" itself.
    if (custom.empty()) mods.erase("custom");
    else mods["custom"] = custom;
    return writeStyleMods(book, saved, mods);
}

// For example, the key "ornament" gives "style:ornament".
std::string modUndoName(std::string_view key) { return "style:" + std::string(key); }

// A saved, non-built-in id loads that style's record into the book. A built-in id only changes
// styleId and drops the opener option. Any other id fails.
Result<StyleChange> selectStyle(Json& book, const Json& saved, std::string_view id) {
    StyleChange change;
    // The saved branch is skipped for built-in ids, so a saved record that carries a built-in id
    // can't replace that design.
    if (const Json* sv = savedRecord(book, saved, id); sv && !isBuiltinStyle(id)) {
        Json copy = *sv;
        book["styleId"] = std::string(id);
        // The whole record is copied into the book, so the book can still resolve the style if the
        // list later loses it.
        book["savedStyle"] = copy;
        setFonts(book, field(copy, "fonts"));
        mergeOpts(book, field(copy, "opts"));
        return change;
    }
    if (!isBuiltinStyle(id)) return fail("That style isn’t known.");
    std::string current = text(book, "styleId");
    // The message appears only when moving from a modified built-in style to a different built-in
    // one; those mods stay in styleMods under the old id.
    if (isBuiltinStyle(current) && current != id && !styleMods(book, saved, current).empty()) {
        std::string name = styleName(current);
        change.message = "Your changes to " + name + " (such as its ornament) are kept with " + name +
                         ": choose it again to get them back, or make the same changes here in Configure.";
    }
    book["styleId"] = std::string(id);
    auto opts = book.find("opts");
    // Only opener is removed from the book's options; align and the hyphenation settings stay.
    if (opts != book.end() && opts->is_object()) opts->erase("opener");
    return change;
}

std::string resetQuestion(const Json& book, const Json& saved) {
    // baseStyle renames the base design to the saved style's name, so the question names the saved
    // style when one is in use.
    return "Reset " + text(baseStyle(book, saved), "name") + " to its original settings?";
}

// An empty record clears every modification: a saved style's mods become {}, and a built-in's
// styleMods entry is deleted.
StyleChange resetStyle(Json& book, const Json& saved) { return writeStyleMods(book, saved, Json::object()); }

// Example: base "Classic" with title "  Rain " gives "Classic (Rain)"; a blank title gives
// "Classic (my book)".
std::string suggestedSavedName(const Json& book, const Json& saved) {
    std::string title = orvelle::text::trim(text(book, "title"));
    return text(baseStyle(book, saved), "name") + " (" + (title.empty() ? "my book" : title) + ")";
}

// Captures the book's current look as a new saved style and switches the book to it. The record
// stores the resolved base design's id, the current mods and fonts, the four saved options, and
// now as its time.
Result<StyleChange> saveStyle(Json& book, const Json& saved, std::string_view name, std::int64_t now) {
    std::string trimmed = orvelle::text::trim(name);
    if (trimmed.empty()) return fail("A saved style needs a name.");
    Json record = {{"id", savedStyleId()},
                   {"name", trimmed},
                   {"base", text(baseStyle(book, saved), "id")},
                   {"mods", styleMods(book, saved)},
                   {"fonts", field(book, "fonts").is_object() ? field(book, "fonts") : Json::object()},
                   {"opts", savedOpts(book)},
                   {"savedAt", isoTime(now)}};
    Json list = saved.is_array() ? saved : Json::array();
    list.push_back(record);
    // Selecting from the extended list, not `saved`, is needed because the new id isn't in storage
    // yet and would otherwise fail as unknown.
    auto selected = selectStyle(book, list, text(record, "id"));
    if (!selected) return fail(selected.error());
    StyleChange change;
    change.saved = std::move(list);
    change.message = "Saved " + curlyQuoted(trimmed) + ". It’s in Saved Styles in every book.";
    return change;
}

// Fails when there is no copy or the list already holds its id, so no duplicate entry is added.
Result<StyleChange> addRecoveredStyle(Json& book, const Json& saved) {
    const Json& copy = field(book, "savedStyle");
    if (!copy.is_object() || text(copy, "id").empty()) return fail("This book has no style to recover.");
    if (savedById(saved, text(copy, "id"))) return fail("That style is already in Saved Styles.");
    StyleChange change;
    Json list = saved.is_array() ? saved : Json::array();
    list.push_back(copy);
    change.saved = std::move(list);
    return change;
}

Result<StyleChange> selectOriginalStyle(Json& book, const Json& saved) {
    // Moves to the base built-in without the saved style's mods; a base that isn't built-in fails
    // in selectStyle.
    auto sv = requireSaved(book, saved, text(book, "styleId"));
    if (!sv) return fail(sv.error());
    return selectStyle(book, saved, text(**sv, "base"));
}

// Unlike selectOriginalStyle, this carries the saved mods, fonts and options onto the base design,
// overwriting the base's own mods; the list and the book's copy are unchanged.
Result<StyleChange> applyToOriginalStyle(Json& book, const Json& saved) {
    auto found = requireSaved(book, saved, text(book, "styleId"));
    if (!found) return fail(found.error());
    Json sv = **found;
    std::string base = text(sv, "base");
    // A base that isn't built-in falls back to the first style, as baseStyle does.
    if (!isBuiltinStyle(base)) base = text(STYLES()[0], "id");
    setBuiltinMods(book, base, field(sv, "mods"));
    setFonts(book, field(sv, "fonts"));
    book["styleId"] = base;
    mergeOpts(book, field(sv, "opts"));
    return StyleChange{};
}

// Renames the record in both the list and the book's copy; saved is set only when the list held
// the id.
Result<StyleChange> renameSavedStyle(Json& book, const Json& saved, std::string_view id, std::string_view name) {
    std::string trimmed = orvelle::text::trim(name);
    if (trimmed.empty()) return fail("A saved style needs a name.");
    auto found = requireSaved(book, saved, id);
    if (!found) return fail(found.error());
    Json record = **found;
    record["name"] = trimmed;
    StyleChange change;
    change.saved = replaceSaved(book, saved, id, record);
    return change;
}

Result<StyleChange> removeSavedStyle(Json& book, const Json& saved, std::string_view id) {
    auto found = requireSaved(book, saved, id);
    if (!found) return fail(found.error());
    Json sv = **found;
    StyleChange change;
    // A style held only in the book's copy leaves the list untouched and saved empty.
    if (savedById(saved, id)) {
        Json list = Json::array();
        for (const Json& s : saved)
            if (text(s, "id") != id) list.push_back(s);
        change.saved = std::move(list);
    }
    if (text(book, "styleId") == id) {
        // The book keeps its look: the saved changes move onto the base style.
        std::string base = text(sv, "base");
        if (!isBuiltinStyle(base)) base = text(STYLES()[0], "id");
        // This overwrites any mods the base style already had.
        setBuiltinMods(book, base, field(sv, "mods"));
        book["styleId"] = base;
    }
    // Dropping the copy as well means savedRecord can no longer find the style from this book.
    if (text(field(book, "savedStyle"), "id") == id) book.erase("savedStyle");
    return change;
}

// Shows the saved style as its base built-in style carrying the saved mods, fonts and options.
// Returns the base's own mods from before, which the caller must keep and pass to
// finishEditingSavedStyle as baseOwnMods.
Result<Json> beginEditingSavedStyle(Json& book, const Json& saved, std::string_view id) {
    auto found = requireSaved(book, saved, id);
    if (!found) return fail(found.error());
    Json sv = **found;
    std::string base = text(sv, "base");
    if (!isBuiltinStyle(base)) base = text(STYLES()[0], "id");
    // Read before setBuiltinMods below overwrites them; swapping the two lines would lose the
    // base's own changes.
    Json own = styleMods(book, saved, base);
    setBuiltinMods(book, base, field(sv, "mods"));
    setFonts(book, field(sv, "fonts"));
    mergeOpts(book, field(sv, "opts"));
    book["styleId"] = base;
    return own;
}

// Ends an edit started by beginEditingSavedStyle. With keep, the base's current mods, fonts and
// options go into the saved record. Either way the base's own mods are restored and the book
// returns to the saved style.
Result<StyleChange> finishEditingSavedStyle(Json& book, const Json& saved, std::string_view id,
                                            const Json& baseOwnMods, bool keep, std::int64_t now) {
    auto found = requireSaved(book, saved, id);
    if (!found) return fail(found.error());
    Json sv = **found;
    std::string base = text(sv, "base");
    if (!isBuiltinStyle(base)) base = text(STYLES()[0], "id");
    StyleChange change;
    Json list = saved;
    if (keep) {
        // The edits were made on the base style, so they are read from its styleMods entry.
        sv["mods"] = styleMods(book, saved, base);
        sv["fonts"] = field(book, "fonts").is_object() ? field(book, "fonts") : Json::object();
        sv["opts"] = savedOpts(book);
        sv["savedAt"] = isoTime(now);
        if (auto updated = replaceSaved(book, saved, id, sv)) {
            // list follows the update so that selectStyle below loads the new record.
            list = *updated;
            change.saved = *updated;
        }
        change.message = "Saved your changes to " + text(sv, "name") + ".";
    } else {
        change.message = text(sv, "name") + " is as it was.";
    }
    setBuiltinMods(book, base, baseOwnMods);
    // When the list lacks the id, the copy is set to sv so selectStyle can still find it.
    if (!savedById(list, id)) book["savedStyle"] = sv;
    // selectStyle resets fonts and merges options from the record, replacing the values used
    // during the edit.
    auto selected = selectStyle(book, list, id);
    if (!selected) return fail(selected.error());
    return change;
}

// --- other books using a saved style -----------------------------------------------------

namespace {

// Sorted role/id pairs with empty ids skipped, so key order and empty roles don't affect
// comparison; {"head":"a","body":""} gives [("head","a")].
std::vector<std::pair<std::string, std::string>> fontChoices(const Json& fonts) {
    std::vector<std::pair<std::string, std::string>> out;
    if (fonts.is_object())
        for (auto& [role, id] : fonts.items())
            if (id.is_string() && !id.get<std::string>().empty()) out.emplace_back(role, id.get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
}

// The first-paragraph options as compared: the two hyphenation options count
// as on unless false.
Json openingOptions(const Json& opts) {
    Json out = Json::object();
    out["opener"] = field(opts, "opener");
    out["align"] = field(opts, "align");
    for (const char* key : {"hyphenate", "hyphenateCaps"}) {
        const Json& v = field(opts, key);
        // Missing or non-boolean values count as true, so a book without the key matches a style
        // that sets it to true.
        out[key] = !(v.is_boolean() && !v.get<bool>());
    }
    return out;
}

}  // namespace

// For each book on the saved style, reports whether its fonts or opening options differ from sv;
// if they match, whether its stored copy differs. An sv with an empty id matches no book.
std::vector<SavedStyleUser> savedStyleUsers(const Json& books, const Json& sv) {
    std::vector<SavedStyleUser> users;
    if (!books.is_array()) return users;
    std::string id = text(sv, "id");
    auto svFonts = fontChoices(field(sv, "fonts"));
    Json svOpts = openingOptions(field(sv, "opts"));
    for (const Json& book : books) {
        if (text(book, "styleId") != id || id.empty()) continue;
        SavedStyleUser user;
        user.id = text(book, "id");
        user.title = text(book, "title");
        auto fonts = fontChoices(field(book, "fonts"));
        Json opts = openingOptions(field(book, "opts"));
        user.differs = fonts != svFonts || opts != svOpts;
        const Json& copy = field(book, "savedStyle");
        if (user.differs) {
            // A difference from the book's own copy counts as the book's own change; a difference
            // only from sv leaves ownChanges empty.
            bool ownFonts = fonts != fontChoices(field(copy, "fonts"));
            bool ownOpening = opts != openingOptions(field(copy, "opts"));
            if (ownFonts && ownOpening) user.ownChanges = "its own fonts and first paragraph";
            else if (ownFonts) user.ownChanges = "its own fonts";
            else if (ownOpening) user.ownChanges = "its own first paragraph";
        } else {
            // This compares whole records, so a changed name or mods also marks the book outdated.
            user.outdated = copy != sv;
        }
        users.push_back(std::move(user));
    }
    return users;
}

// Id, copy and fonts are replaced (missing fonts become {}); options are merged, so options sv
// lacks stay.
void updateBookToSavedStyle(Json& book, const Json& sv) {
    book["styleId"] = text(sv, "id");
    book["savedStyle"] = sv;
    book["fonts"] = field(sv, "fonts").is_object() ? field(sv, "fonts") : Json::object();
    mergeOpts(book, field(sv, "opts"));
}

std::string savedStyleVersionReason(std::string_view name) {
    return "Before the style " + curlyQuoted(name) + " was updated";
}

std::string listedTitles(const std::vector<ListedBook>& books) {
    // At most six titles are listed; for nine books, six follow and then ", and 3 more".
    constexpr std::size_t SHOWN = 6;
    std::string out;
    for (std::size_t i = 0; i < books.size() && i < SHOWN; ++i) {
        if (i) out += ", ";
        out += curlyQuoted(books[i].title);
        if (books[i].thisBook) out += " (this book)";
    }
    if (books.size() > SHOWN) out += ", and " + std::to_string(books.size() - SHOWN) + " more";
    return out;
}

std::string savedStyleUpToDate(std::string_view name, const std::vector<ListedBook>& users) {
    if (users.empty()) return "No book uses " + curlyQuoted(name) + " yet.";
    bool one = users.size() == 1;
    // One user gives "This book uses “X”, and it has it as saved: …"; three give "These 3 books
    // use … all have …".
    std::string who = one ? "This book uses " : "These " + std::to_string(users.size()) + " books use ";
    return who + curlyQuoted(name) + ", and " + (one ? "it has" : "all have") + " it as saved: " + listedTitles(users) +
           ".";
}

std::string savedStyleUpdateQuestion(std::size_t count) {
    bool one = count == 1;
    // A count of 1 gives "1 other book uses this style. Update it too?"; 4 gives "4 other books
    // use … Update them too?"
    return (one ? std::string("1 other book uses") : std::to_string(count) + " other books use") + " this style. Update " +
           (one ? "it" : "them") + " too?";
}

std::string savedStyleUpdateExplanation(std::string_view name) {
    return "They get " + curlyQuoted(name) +
           " exactly as saved, fonts and first paragraph included. Their text and print settings stay as they are, "
           "and each book keeps its earlier style in Version History.";
}

std::string savedStyleUpdated(std::string_view name, const std::vector<ListedBook>& updated,
                              const std::vector<ListedBook>& failed) {
    // An empty updated list reads "none"; the second sentence appears only when some books failed.
    std::string out = "Updated to " + curlyQuoted(name) + ": " + (updated.empty() ? "none" : listedTitles(updated)) + ".";
    if (failed.empty()) return out;
    return out + " Couldn’t be updated: " + listedTitles(failed) + ". Open " + (failed.size() == 1 ? "it" : "each") +
           " and choose the style again.";
}

std::string savedStyleSeriesNote(std::string_view name, const std::vector<ListedBook>& others) {
    // Returns "" when there are no other books; otherwise the note starts with a space so it can
    // follow another sentence.
    if (others.empty()) return {};
    bool one = others.size() == 1;
    std::string out = one ? " " + curlyQuoted(others[0].title) + ", in this series, uses another style"
                          : " " + std::to_string(others.size()) + " books in this series use another style";
    return out + ", so " + (one ? "it isn’t" : "they aren’t") + " changed: choose “" + std::string(name) + "” in " +
           (one ? "it" : "them") + " first.";
}

}  // namespace orvelle::render
