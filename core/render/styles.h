// Book styles: the built-in designs (data/styles.json), heading presets
// (data/headings.json), the option tables behind every style setting
// (data/style_options.json), and the resolution of one book's look into the
// one current style every renderer takes: the base design, then the author's
// modifications of that design, then the fonts chosen by role.
//
// Saved styles live in the web view's key-value storage under
// SAVED_STYLES_KEY, shared by every book on the computer. The engine keeps no
// copy: the page reads that list and passes it in, and takes it back when an
// action changed it. A book that uses a saved style carries a copy in its
// `savedStyle`, so it renders the same where the list lacks it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::render {

using json::Json;

inline constexpr std::string_view SAVED_STYLES_KEY = "vamel-saved-styles";

// --- tables ----------------------------------------------------------------------

// The 36 built-in styles in gallery order.
const Json& STYLES();
// The gallery categories ({id, name}), "saved" and "all" last.
const Json& CATEGORIES();
// The built-in style with this id, or nullptr.
const Json* builtinStyle(std::string_view id);
bool isBuiltinStyle(std::string_view id);
// The heading of every built-in style ({id, name, settings, head}), then the
// five headings of their own ({id, name, settings}).
const Json& HEADING_PRESETS();
const Json* headingPreset(std::string_view id);
// The heading keys a preset replaces, and the keys the heading builder sets.
const std::vector<std::string>& HEAD_KEYS();
const std::vector<std::string>& CUSTOM_KEYS();
// An option table of data/style_options.json by name ("QUOTE_STYLES");
// null when there is no such table.
const Json& styleOption(std::string_view name);

// --- saved styles ------------------------------------------------------------------

// The stored text of SAVED_STYLES_KEY as a list of records; text that is not
// a list reads as empty, and entries that are not records with an id are
// dropped.
Json readSavedStyles(std::string_view storedText);
// The saved record with this id in `saved`, or nullptr.
const Json* savedById(const Json& saved, std::string_view id);
// The saved styles the gallery shows: every saved record ({id, name, base}),
// then the book's own copy marked `recovered` when the list lacks it.
Json savedForGallery(const Json& book, const Json& saved);

// --- resolving ---------------------------------------------------------------------

// The book's built-in design: the style of `styleId`; for a saved style its
// base with the saved style's name; the first built-in style for an id that is
// neither.
Json baseStyle(const Json& book, const Json& saved);
// The modification record of a style (default the book's): a built-in
// style's entry of `styleMods`, a saved style's `mods`. Empty when none.
Json styleMods(const Json& book, const Json& saved, std::string_view styleId = "");
// A style with a modification record applied.
Json applyMods(const Json& style, const Json& mods);
// A style with the chosen fonts (role -> font id) of the library.
Json withFonts(const Json& style, const Json& fonts);
// withFonts(applyMods(baseStyle, styleMods), book.fonts).
Json currentStyle(const Json& book, const Json& saved);

// --- changing a book's style ---------------------------------------------------------

// What an action changed: the book is changed in place; `saved` is the new
// saved list when the action changed it (the page writes it back), and
// `message` what the author is told (may be empty).
struct StyleChange {
    std::optional<Json> saved;
    std::string message;
};

// Stores a whole modification record for the book's current style: in the
// book's `styleMods` for a built-in style, in the saved record (and the book's
// copy) for a saved style. An empty record removes the entry.
StyleChange writeStyleMods(Json& book, const Json& saved, const Json& record);
// Sets one modification of the current style; null, "" and an empty record
// remove it.
StyleChange setMod(Json& book, const Json& saved, std::string_view key, const Json& value);
// Sets one key of the heading builder's `custom` record, removing `custom`
// when it becomes empty. Keys outside CUSTOM_KEYS are refused.
Result<StyleChange> setCustom(Json& book, const Json& saved, std::string_view key, const Json& value);
// The undo step a modification is recorded under ("style:" + key).
std::string modUndoName(std::string_view key);

// Chooses a built-in or saved style. Unknown ids are refused.
Result<StyleChange> selectStyle(Json& book, const Json& saved, std::string_view id);
// The question Reset asks, and Reset itself: removes the current style's
// modification record.
std::string resetQuestion(const Json& book, const Json& saved);
StyleChange resetStyle(Json& book, const Json& saved);

// The name Save suggests: the base style's name and, in brackets, the book's
// title or "my book".
std::string suggestedSavedName(const Json& book, const Json& saved);
// Saves the current look as a new saved style (id "saved-" + 8 base-36
// characters) and selects it. `now` is the time in milliseconds.
Result<StyleChange> saveStyle(Json& book, const Json& saved, std::string_view name, std::int64_t now);
// Adds the book's recovered copy to the saved list.
Result<StyleChange> addRecoveredStyle(Json& book, const Json& saved);
// Sets the book back to the saved style's base.
Result<StyleChange> selectOriginalStyle(Json& book, const Json& saved);
// Copies the saved style's modifications, fonts and options onto its base in
// this book and selects the base.
Result<StyleChange> applyToOriginalStyle(Json& book, const Json& saved);
// Renames a saved style in the list and in the book's copy.
Result<StyleChange> renameSavedStyle(Json& book, const Json& saved, std::string_view id, std::string_view name);
// Removes a saved style from the list; a book using it keeps its look on the
// base style.
Result<StyleChange> removeSavedStyle(Json& book, const Json& saved, std::string_view id);
// Editing a saved style: the saved modifications go onto the base style in
// this book while editing; the base's own record is returned to be handed
// back to finishEditingSavedStyle, which stores the edits (when `keep`) and
// always restores the base's own record and selects the saved style again.
Result<Json> beginEditingSavedStyle(Json& book, const Json& saved, std::string_view id);
Result<StyleChange> finishEditingSavedStyle(Json& book, const Json& saved, std::string_view id,
                                            const Json& baseOwnMods, bool keep, std::int64_t now);

// The sentence when the saved list could not be written.
inline constexpr const char* SAVED_STYLES_FULL = "Couldn’t save the style on this computer. Its storage may be full.";
// The sentence for configuring a saved style in place.
inline constexpr const char* SAVED_STYLE_LOCKED = "To change a saved style, choose Edit Style… in its ⌄ menu.";

// --- other books using a saved style ---------------------------------------------------

// A library book that uses a saved style, judged against that style.
struct SavedStyleUser {
    std::string id;
    std::string title;
    bool differs = false;      // its fonts or first-paragraph options differ
    bool outdated = false;     // does not differ, but holds an older copy
    std::string ownChanges;    // "its own fonts", "its own first paragraph", ...
};
// The users of saved style `sv` among `books` (full book records).
std::vector<SavedStyleUser> savedStyleUsers(const Json& books, const Json& sv);
// Writes the saved style into a book: styleId, savedStyle, fonts and options.
void updateBookToSavedStyle(Json& book, const Json& sv);
// The reason of the version kept first.
std::string savedStyleVersionReason(std::string_view name);

// The words around updating other books. A listed book: its title, marked
// when it is the open book.
struct ListedBook {
    std::string title;
    bool thisBook = false;
};
// Titles quoted and joined by ", ", "(this book)" after the open one, and
// after six "and <n> more".
std::string listedTitles(const std::vector<ListedBook>& books);
// From the menu, when no user differs: who uses the style and that they are
// up to date, or "No book uses “<name>” yet.".
std::string savedStyleUpToDate(std::string_view name, const std::vector<ListedBook>& users);
// The dialog's question and its explanation for `count` differing books.
std::string savedStyleUpdateQuestion(std::size_t count);
std::string savedStyleUpdateExplanation(std::string_view name);
// After updating: who was updated and who couldn't be.
std::string savedStyleUpdated(std::string_view name, const std::vector<ListedBook>& updated,
                              const std::vector<ListedBook>& failed);
// The note on books of the open book's series that use another style (none:
// empty), which begins with a space.
std::string savedStyleSeriesNote(std::string_view name, const std::vector<ListedBook>& others);

// --- helpers the renderers share --------------------------------------------------------

// The handwriting font record ({id, name, size}); Caveat's for unknown ids.
Json handFont(std::string_view id);
// The font id a written note of variant 1 to 3 uses, or "" for the book's fonts.
std::string noteFontOf(const Json& style, int variant);
// The resolved text-message style: its TEXT_STYLES entry, with the style's
// bubble colours where the entry has none.
Json textStyleOf(const Json& style);
// An ornament drawing in one colour (a hex colour; others give the default).
// Unknown ids draw the dots.
std::string ornamentSVG(std::string_view id, std::string_view colour = "");
// The drawing as a data address ("data:image/svg+xml;utf8," + percent-encoded).
std::string ornamentDataAddress(std::string_view id, std::string_view colour = "");
// True for "#rgb", "#rgba", "#rrggbb" and "#rrggbbaa".
bool isHexColour(std::string_view s);

// --- backgrounds and borders ------------------------------------------------------------

// A new background record of a kind (border, heading, page) with its
// defaults; a border takes `preset` (single, double, corners) or none for a
// picture border. Unknown kinds are refused.
Result<Json> newBackground(std::string_view kind, std::string_view preset = "");
// The ideal picture size in pixels at 300 per inch for a background's extent,
// given the trim size, bleed and text block in inches.
struct PictureSize {
    int width = 0;
    int height = 0;
};
PictureSize idealPictureSize(std::string_view extent, double trimWidth, double trimHeight, double bleed,
                             double textWidth, double textHeight);

}  // namespace orvelle::render
