// The font library: the 98 fonts that come with Orvelle (data/fonts.json) and
// the fonts the author adds, their CSS stacks, the lookup from a stack to a
// font, the measured metrics that body sizing and drop capitals rely on, the
// files the ebook and print writers load, and the reading of a font file's
// own data.
//
// The metric tables (FONT_XHEIGHT, FONT_CAPS, DROP_INK) are measured at build
// time from the very font files that ship (tools/font_metrics) and read from
// the assets folder on first use; when they are missing the lookups answer
// "unknown" and the documented defaults.
//
// Added fonts are entries of the same library for the life of the process;
// their records and files live in the store.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::model {
class Store;
}

namespace orvelle::render {

// --- the library ---------------------------------------------------------------

// The variants in the order every list names them.
inline constexpr std::array<std::string_view, 4> FONT_VARIANT_ORDER = {"regular", "italic", "bold", "bolditalic"};

// One font of the library.
struct FontEntry {
    std::string id;                     // lower case, hyphenated ("eb-garamond")
    std::string name;                   // the family name CSS uses
    std::string cat;                    // serif, sans, display, script, mono
    std::vector<std::string> variants;  // always with "regular"
    bool basic = false;                 // Western European languages only
    std::string stack;                  // its CSS font-family list
    std::string builtin;                // the FONTS key of a built-in face, else empty
    std::string ext = "ttf";            // file extension (FONT_EXT)
    // Added fonts only.
    bool user = false;
    std::string source;                 // "yours" or "google"
    std::optional<double> xh;           // x-height measured from its own file

    bool has(std::string_view variant) const;
    // {id, name, cat, variants, basic, stack, builtin?, ext, user?, source?, xh?}
    json::Json toJson() const;
};

// A built-in stack: FONTS key, its CSS stack, and its font id (FONT_FILE).
struct BuiltinStack {
    std::string key;
    std::string stack;
    std::string fontId;
};

// A category of the font list: key and label ("sans", "Sans serif").
struct FontCat {
    std::string key;
    std::string label;
};

// The eleven built-in stacks, in the table's order.
const std::vector<BuiltinStack>& FONTS();
// The stack of a FONTS key ("garamond"); empty when there is no such key.
std::string builtinStack(std::string_view key);
// The library as it is now: the 98 fonts in their order, then the added fonts
// in the order they were registered.
std::vector<FontEntry> FONT_LIB();
// The ids of the fonts that cover Western European languages only.
const std::vector<std::string>& BASIC_FONTS();
// The font list's categories, "all" first.
const std::vector<FontCat>& FONT_CATS();
// FONT_FILE: the font id of a built-in stack, or nothing for any other stack.
std::optional<std::string> FONT_FILE(std::string_view stack);
// FONT_EXT: the file extension of a font's files ("ttf", or "otf" for
// OpenDyslexic and for added OpenType fonts); "ttf" for unknown ids.
std::string FONT_EXT(std::string_view id);

// The fallback after a font's own name, by category: serif and display
// "Georgia, serif", sans "Arial, sans-serif", script "cursive", mono
// "Courier, monospace"; any other category "Georgia, serif".
std::string_view categoryFallback(std::string_view cat);
// A quoted CSS family name: the name in single quotes, with backslashes,
// quotes, line breaks and "<" escaped so that no name can end the
// declaration, or the style element the sheet may sit in.
std::string quoteFamily(std::string_view name);
// The stack of a font that is not a built-in face: its quoted name, ", " and
// the category's fallback.
std::string stackFor(std::string_view name, std::string_view cat);

std::optional<FontEntry> fontById(std::string_view id);
// The entry a stack names: a built-in stack through FONT_FILE, else the entry
// with exactly that stack, else the entry whose name is the stack's first
// family (quotes removed, trimmed, compared exactly). Nothing when none fits.
std::optional<FontEntry> fontOfStack(std::string_view stack);
// famOf: fontOfStack's id, "eb-garamond" for unknown stacks.
std::string famOf(std::string_view stack);

// pickVariant: among `variants` with the italic-ness of `wanted` (all of them
// when none has it), the first with its boldness, else the first of them.
// Empty only when `variants` is.
std::string pickVariant(const std::vector<std::string>& variants, std::string_view wanted);

// --- metrics ---------------------------------------------------------------------

// Ascent, descent and cap height in em.
struct CapMetrics {
    double ascent = 0.92;
    double descent = 0.26;
    double capHeight = 0.66;
};
// A drop capital's ink beyond its advance box, in em of the capital's size.
struct DropInk {
    double left = 0;     // ink left of the box, to be pushed back
    double right = 0;    // ink right of the box, that would touch the text
    double descent = 0;  // depth below the baseline
};
// A drop-capital font's ascent and descent in em.
struct DropMetrics {
    double ascent = 0.9;
    double descent = 0.25;
};

// The x-height in em of the font a stack names: an added font's measured `xh`,
// else FONT_XHEIGHT. Nothing when the font or its value is unknown.
std::optional<double> fontXHeight(std::string_view stack);
// FONT_CAPS of the font a stack names; the defaults above for unknown fonts.
CapMetrics capMetrics(std::string_view stack);
// The ink of the first character of `character` after canonical decomposition
// (É uses E) in the font's bold table when `bold` and there is one, else its
// regular table; zeros for characters not listed.
DropInk dropInk(std::string_view fontId, std::string_view character, bool bold);
// The `_` entry of the same table, or the defaults above.
DropMetrics dropMetrics(std::string_view fontId, bool bold);
// The three tables as measured ({FONT_XHEIGHT, FONT_CAPS, DROP_INK}), or
// nothing when the metrics file is not in the assets folder.
const json::Json* fontMetricsTables();

// --- files -----------------------------------------------------------------------

// The assets folder: $ORVELLE_ASSETS, else "assets" beside the program's own
// folder (build/bin -> build/assets), else share/orvelle of the installation.
// Nothing when none exists.
std::optional<std::string> assetsDir();
// A library font's file name within the assets: "print/fonts/" + id + "-" +
// variant + "." + FONT_EXT(id).
std::string fontFileName(std::string_view id, std::string_view variant);
// The monochrome emoji font's file name within the assets.
inline constexpr std::string_view EMOJI_FONT_FILE = "print/fonts/noto-emoji-regular.ttf";
// The full path of a library font's file for a variant (pickVariant applied
// first, so a font without the variant gives its closest one). Fails with a
// sentence when the font is unknown or its file is not installed.
Result<std::string> fontFilePath(std::string_view id, std::string_view variant);
// The bytes of a font's file for a variant: a library font from the assets,
// an added font from the store.
Result<std::string> fontFileBytes(std::string_view id, std::string_view variant, model::Store* store = nullptr);

// --- the font chooser ------------------------------------------------------------

// The library filtered for the chooser: `cat` "all", "mine" (added from
// files), "google" (added from Google) or a category; `search` a piece of
// the name, ignoring case. In library order.
std::vector<FontEntry> fontList(std::string_view cat, std::string_view search);
// What the chooser writes after a font's name for a role ("head", "body",
// "drop", "num", "printBody"): " · yours", " · no italic", ...
std::string fontListNotes(const FontEntry& font, std::string_view role);
// The sample each entry is drawn with: body text, the drop capitals' letters,
// else the book's title or "Chapter One".
std::string fontSample(std::string_view role, std::string_view title);

// --- screen faces ----------------------------------------------------------------

// One @font-face rule: the family name quoted (quoteFamily), the address in
// double quotes with its quotes, backslashes and line breaks escaped, format
// "opentype" for ext "otf" else "truetype", weight 700 for the bold variants
// and 400 otherwise, style italic for the italic ones, display swap.
std::string fontFaceRule(std::string_view name, std::string_view url, std::string_view ext, std::string_view variant);
// The faces every window declares at start: one per variant of each library
// font except the built-in interface faces (OpenDyslexic included), with
// `base` + the file name as address ("print/fonts/lora-italic.ttf").
std::string screenFontFaces(std::string_view base = "");

// --- reading a font file ---------------------------------------------------------

struct FontInfo {
    std::string family;
    std::string subfamily;
    int weight = 400;
    bool italic = false;
    bool bold = false;
    int fsType = 0;
    bool noEmbed = false;   // restricted licence, or bitmap embedding only
    bool editOnly = false;  // preview-and-print embedding only
};

inline constexpr const char* WEB_FONT = "web font";
inline constexpr const char* NOT_A_FONT = "not a font";
// readFontInfo: fails with WEB_FONT or NOT_A_FONT (the reason the font list
// shows after the file's name).
Result<FontInfo> readFontInfo(std::string_view bytes);
// sfntXHeight: sxHeight / unitsPerEm rounded to three decimals, kept only
// between 0.2 and 0.9; 0 otherwise.
double sfntXHeight(std::string_view bytes);
// sfntKind: "otf" when the file starts with OTTO, else "ttf".
std::string sfntKind(std::string_view bytes);

// --- added fonts -------------------------------------------------------------------

// registerUserFont: puts an added font's entry into the library (replacing
// one with the same id): its stack from its name and category, its variants
// from the files it has, its x-height and extension from its regular file.
// Fails when the record has no id or there is no regular file.
Status registerUserFont(const json::Json& record, const std::map<std::string, std::string>& files);
// Forgets every added font (a store switch, tests).
void clearUserFonts();
// loadUserFonts: registers every added font in the store; a record without a
// regular file stays out of the library. Returns the entries registered.
Result<std::vector<FontEntry>> loadUserFonts(model::Store& store);
// saveUserFont: stores a font's record and files and registers it. A storage
// failure gives "Couldn’t save the font on this computer."
Status saveUserFont(model::Store& store, const json::Json& record, const std::map<std::string, std::string>& files);
// removeUserFont: deletes the font's record and files and takes it out of the
// library.
Status removeUserFont(model::Store& store, std::string_view id);
// installBackupFonts: the fonts a book file carried (unpackBook's `userFonts`)
// that are not installed yet, stored with `fromBackup` and registered; when
// storing fails they are only registered. Returns their records.
Result<json::Json> installBackupFonts(model::Store& store, const json::Json& userFonts);

// A font file the author picked, examined.
struct FontFile {
    std::string name;      // the file's name (inside a zip: its path there)
    std::string bytes;
    FontInfo info;
    std::string weightName;  // "Light", "SemiBold", or the subfamily's own word
};
// What a set of picked paths gave: the usable files, and a sentence listing
// the others with their reasons ("Couldn’t use: a.woff (web font: use the
// .ttf or .otf version)"), empty when every file was usable.
struct PickedFonts {
    std::vector<FontFile> files;
    std::string couldntUse;
};
// Reads the picked .ttf, .otf and .zip files (zips: their .ttf and .otf
// entries, only those under a "static" folder when there are any, never
// __MACOSX or dot files).
PickedFonts readPickedFonts(const std::vector<std::string>& paths);
// The same for files already read: (name, bytes) pairs, as the page passes
// the files the author chose.
PickedFonts examinePickedFonts(const std::vector<std::pair<std::string, std::string>>& files);

// A file's place in the fonts being added: one of the four variants, its own
// font named after its weight, or left out.
struct FontFileRole {
    enum class Kind { Variant, Own, Skip } kind = Kind::Skip;
    std::string variant;  // for Kind::Variant
};
// The dialog's first guess: each file's role (step 3 of the adding rules).
std::vector<FontFileRole> suggestRoles(const std::vector<FontFile>& files);
// The suggested family name and category for the picked files.
std::string suggestFamilyName(const std::vector<FontFile>& files);
std::string suggestCategory(std::string_view name);

// What the author confirmed in the dialog.
struct AddFontsRequest {
    std::string name;
    std::string cat;
    bool rights = false;
    std::vector<FontFile> files;
    std::vector<FontFileRole> roles;  // one per file
};
// Why the add button is still disabled, or nothing when it may be pressed:
// "One file needs to be the Regular style", "Two files have the same style",
// "Tick the licence box first", or a missing name.
std::optional<std::string> addFontsBlocker(const AddFontsRequest& request);
// Saves the main font and each separate weight (keeping the id of an added
// font of the same name), registers them and returns their records. Fails
// with the blocker, the library-name sentence or the storage sentence.
Result<json::Json> addFontFiles(model::Store& store, const AddFontsRequest& request, std::int64_t now);

// --- Google fonts --------------------------------------------------------------------

// The catalogue's address of its font files and its entries.
struct GoogleFont {
    std::string family;
    std::string category;                        // serif, sans, display, script
    std::map<std::string, std::string> paths;    // variant -> path (only those it has)
};
struct GoogleCatalogue {
    std::string base;
    std::vector<GoogleFont> fonts;
};
inline constexpr const char* CATALOGUE_UNREADABLE = "The list of Google fonts couldn’t be opened.";
// The catalogue at assets vendor/google-fonts.json.
Result<GoogleCatalogue> googleCatalogue();
Result<GoogleCatalogue> parseGoogleCatalogue(std::string_view text);
// "g-" + the family in lower case, each run of characters other than letters
// and digits turned into one hyphen.
std::string googleFontId(std::string_view family);

// An HTTPS download: the bytes, or a failure. The default goes through
// libcurl, HTTPS only, with a time-out and a size cap.
using Download = std::function<Result<std::string>(const std::string& url)>;
Result<std::string> httpsGet(const std::string& url);
// Downloads the family's files and saves it as an added font with source
// "google". Fails with the family + " couldn’t be downloaded. Check the
// internet connection and try again." (or the storage sentence).
Result<json::Json> addGoogleFont(model::Store& store, const GoogleCatalogue& catalogue, std::string_view family,
                                 const Download& download, std::int64_t now);

}  // namespace orvelle::render
