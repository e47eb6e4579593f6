// The library table, the lookup from stacks to fonts, the measured metrics
// and the paths of the library's files.
#include "core/render/fonts.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/base/data.h"
#include "core/base/text.h"
#include "core/render/fonts_internal.h"

namespace orvelle::render {

using json::Json;
namespace fs = std::filesystem;

namespace {

// Every library list below is read from the "fonts.json" data table.
const Json& table() { return data::table("fonts.json"); }

// Missing fields take empty or false defaults. The file extension comes from the table's FONT_EXT
// map keyed by id, and is "ttf" when the id is not there.
FontEntry entryFromJson(const Json& j) {
    FontEntry e;
    e.id = j.value("id", "");
    e.name = j.value("name", "");
    e.cat = j.value("cat", "");
    for (const Json& v : j.value("variants", Json::array())) e.variants.push_back(v.get<std::string>());
    e.basic = j.value("basic", false);
    e.stack = j.value("stack", "");
    e.builtin = j.value("builtin", "");
    e.ext = table()["FONT_EXT"].value(e.id, std::string("ttf"));
    return e;
}

// Built once, on first use, from FONT_LIB and never changed afterwards, which is why it is read
// without the mutex.
const std::vector<FontEntry>& libraryFonts() {
    static const std::vector<FontEntry> fonts = [] {
        std::vector<FontEntry> out;
        for (const Json& j : table()["FONT_LIB"]) out.push_back(entryFromJson(j));
        return out;
    }();
    return fonts;
}

// The added fonts of this process, shared by every window's commands.
std::mutex userMutex;
// Every access goes through userMutex; the reference escapes the lock only inside functions that
// hold it.
std::vector<FontEntry>& userFonts() {
    static std::vector<FontEntry> fonts;
    return fonts;
}

// The library is searched before the added fonts, so an added font whose id matches a library font
// is never found by id here. The match is returned as a copy, so it outlives the lock.
std::optional<FontEntry> findIf(const std::function<bool(const FontEntry&)>& match) {
    for (const FontEntry& e : libraryFonts())
        if (match(e)) return e;
    std::lock_guard lock(userMutex);
    for (const FontEntry& e : userFonts())
        if (match(e)) return e;
    return std::nullopt;
}

// The stack's first family, without its quotes, trimmed.
std::string firstFamily(std::string_view stack) {
    // Only the text before the first comma is kept. For example, "'EB Garamond', serif" gives "EB
    // Garamond".
    std::string first(stack.substr(0, stack.find(',')));
    first.erase(std::remove_if(first.begin(), first.end(), [](char c) { return c == '\'' || c == '"'; }), first.end());
    return text::trim(first);
}

}  // namespace

namespace detail {

// Replaces an added font with the same id, or else appends, so ids stay unique among added fonts.
void putUserEntry(FontEntry entry) {
    std::lock_guard lock(userMutex);
    auto& fonts = userFonts();
    auto same = std::find_if(fonts.begin(), fonts.end(), [&](const FontEntry& e) { return e.id == entry.id; });
    if (same != fonts.end())
        *same = std::move(entry);
    else
        fonts.push_back(std::move(entry));
}

void dropUserEntry(std::string_view id) {
    std::lock_guard lock(userMutex);
    auto& fonts = userFonts();
    // Removes every added font with this id; an unknown id changes nothing.
    fonts.erase(std::remove_if(fonts.begin(), fonts.end(), [&](const FontEntry& e) { return e.id == id; }), fonts.end());
}

}  // namespace detail

void clearUserFonts() {
    std::lock_guard lock(userMutex);
    userFonts().clear();
}

bool FontEntry::has(std::string_view variant) const {
    return std::find(variants.begin(), variants.end(), variant) != variants.end();
}

Json FontEntry::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["cat"] = cat;
    j["variants"] = variants;
    j["basic"] = basic;
    j["stack"] = stack;
    // "builtin" is written only when set, and the user fields, with "xh" only when known, only for
    // added fonts.
    if (!builtin.empty()) j["builtin"] = builtin;
    j["ext"] = ext;
    if (user) {
        j["user"] = true;
        j["source"] = source;
        if (xh) j["xh"] = *xh;
    }
    return j;
}

// The builtin stacks are read once; each record maps a key to a CSS stack and a font id.
const std::vector<BuiltinStack>& FONTS() {
    static const std::vector<BuiltinStack> stacks = [] {
        std::vector<BuiltinStack> out;
        for (const Json& j : table()["FONTS"]) out.push_back({j["key"], j["stack"], j["font"]});
        return out;
    }();
    return stacks;
}

// An unknown key gives an empty stack.
std::string builtinStack(std::string_view key) {
    for (const BuiltinStack& s : FONTS())
        if (s.key == key) return s.stack;
    return "";
}

// Returns a snapshot, library first, taken under the lock, so callers can walk it without holding
// the mutex.
std::vector<FontEntry> FONT_LIB() {
    std::vector<FontEntry> all = libraryFonts();
    std::lock_guard lock(userMutex);
    all.insert(all.end(), userFonts().begin(), userFonts().end());
    return all;
}

const std::vector<std::string>& BASIC_FONTS() {
    static const std::vector<std::string> ids = table()["BASIC_FONTS"].get<std::vector<std::string>>();
    return ids;
}

const std::vector<FontCat>& FONT_CATS() {
    static const std::vector<FontCat> cats = [] {
        std::vector<FontCat> out;
        for (const Json& j : table()["FONT_CATS"]) out.push_back({j["key"], j["label"]});
        return out;
    }();
    return cats;
}

// Matches the stack text exactly against the builtin stacks and gives that stack's font id.
std::optional<std::string> FONT_FILE(std::string_view stack) {
    for (const BuiltinStack& s : FONTS())
        if (s.stack == stack) return s.fontId;
    return std::nullopt;
}

// An unknown id falls back to "ttf".
std::string FONT_EXT(std::string_view id) {
    auto font = fontById(id);
    return font ? font->ext : "ttf";
}

std::string_view categoryFallback(std::string_view cat) {
    if (cat == "sans") return "Arial, sans-serif";
    if (cat == "script") return "cursive";
    if (cat == "mono") return "Courier, monospace";
    // Any other category, including an empty one, falls back to serif.
    return "Georgia, serif";
}

// Writes the name as a single-quoted CSS string. For example, O'Neil becomes 'O\'Neil', and a "<"
// becomes the escape "\3c " followed by a space that ends it.
std::string quoteFamily(std::string_view name) {
    std::string out = "'";
    for (char c : name) {
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += c;
        } else if (c == '\n' || c == '\r' || c == '\f') {
            out += "\\a ";  // a line break cannot stand in a CSS string
        } else if (c == '<') {
            out += "\\3c ";  // no "</style>" when the sheet sits in a page
        } else {
            out += c;
        }
    }
    return out + "'";
}

// For example, name "Lora" in category "sans" gives "'Lora', Arial, sans-serif".
std::string stackFor(std::string_view name, std::string_view cat) {
    return quoteFamily(name) + ", " + std::string(categoryFallback(cat));
}

std::optional<FontEntry> fontById(std::string_view id) {
    return findIf([&](const FontEntry& e) { return e.id == id; });
}

// Tries in order: a builtin stack's font id, then a font whose stack matches exactly, then a font
// named like the stack's first family.
std::optional<FontEntry> fontOfStack(std::string_view stack) {
    if (auto id = FONT_FILE(stack)) return fontById(*id);
    if (auto exact = findIf([&](const FontEntry& e) { return e.stack == stack; })) return exact;
    std::string first = firstFamily(stack);
    if (first.empty()) return std::nullopt;
    return findIf([&](const FontEntry& e) { return e.name == first; });
}

std::string famOf(std::string_view stack) {
    auto font = fontOfStack(stack);
    // A stack that matches no font is taken as "eb-garamond".
    return font ? font->id : "eb-garamond";
}

// Keeps the variants whose italic state matches the wanted one, or all of them when none match,
// then picks the first whose bold state matches, or else the first kept. For example, variants
// {regular, italic, bold} with "bolditalic" wanted give "italic".
std::string pickVariant(const std::vector<std::string>& variants, std::string_view wanted) {
    if (variants.empty()) return "";
    auto italic = [](std::string_view v) { return v.find("italic") != std::string_view::npos; };
    auto bold = [](std::string_view v) { return v.starts_with("bold"); };
    std::vector<std::string> same;
    for (const std::string& v : variants)
        if (italic(v) == italic(wanted)) same.push_back(v);
    if (same.empty()) same = variants;
    for (const std::string& v : same)
        if (bold(v) == bold(wanted)) return v;
    return same.front();
}

// --- metrics ---------------------------------------------------------------------

const Json* fontMetricsTables() {
    // Loaded once per process. A missing assets folder, a missing file or a parse failure is kept
    // as no tables for the rest of the run; parsing is done without throwing.
    static const std::optional<Json> tables = []() -> std::optional<Json> {
        auto dir = assetsDir();
        if (!dir) return std::nullopt;
        std::ifstream file(fs::path(*dir) / "print/fonts/metrics.json", std::ios::binary);
        if (!file) return std::nullopt;
        std::stringstream bytes;
        bytes << file.rdbuf();
        Json parsed = Json::parse(bytes.str(), nullptr, false);
        if (!parsed.is_object()) return std::nullopt;
        return parsed;
    }();
    return tables ? &*tables : nullptr;
}

std::optional<double> fontXHeight(std::string_view stack) {
    auto font = fontOfStack(stack);
    if (!font) return std::nullopt;
    // An added font carries its own x-height, which may be unset, and never uses the shipped
    // tables.
    if (font->user) return font->xh;
    const Json* tables = fontMetricsTables();
    if (!tables) return std::nullopt;
    const Json& xh = (*tables)["FONT_XHEIGHT"];
    auto it = xh.find(font->id);
    if (it == xh.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

CapMetrics capMetrics(std::string_view stack) {
    auto font = fontOfStack(stack);
    const Json* tables = fontMetricsTables();
    if (!font || !tables) return {};
    const Json& caps = (*tables)["FONT_CAPS"];
    auto it = caps.find(font->id);
    // A capital entry must be an array of exactly three numbers, or the default metrics are
    // returned.
    if (it == caps.end() || !it->is_array() || it->size() != 3) return {};
    return {(*it)[0].get<double>(), (*it)[1].get<double>(), (*it)[2].get<double>()};
}

namespace {

// A bold request prefers the font's "-bold" ink table and falls back to the regular one.
const Json* inkTable(std::string_view fontId, bool bold) {
    const Json* tables = fontMetricsTables();
    if (!tables) return nullptr;
    const Json& ink = (*tables)["DROP_INK"];
    if (bold) {
        auto it = ink.find(std::string(fontId) + "-bold");
        if (it != ink.end()) return &*it;
    }
    auto it = ink.find(std::string(fontId));
    return it == ink.end() ? nullptr : &*it;
}

}  // namespace

DropInk dropInk(std::string_view fontId, std::string_view character, bool bold) {
    const Json* table = inkTable(fontId, bold);
    if (!table || character.empty()) return {};
    // Decomposition lets an accented capital use its base letter's ink, so "É" is looked up as
    // "E".
    std::string decomposed = text::normalizeNFD(character);
    std::size_t pos = 0;
    char32_t first = text::nextCodePoint(decomposed, pos);
    std::string key;
    text::appendUtf8(key, first);
    auto it = table->find(key);
    // "_" is refused as a character because that key holds the table's two-number metrics, which
    // dropMetrics reads.
    if (key == "_" || it == table->end() || !it->is_array() || it->size() != 3) return {};
    return {(*it)[0].get<double>(), (*it)[1].get<double>(), (*it)[2].get<double>()};
}

DropMetrics dropMetrics(std::string_view fontId, bool bold) {
    const Json* table = inkTable(fontId, bold);
    if (!table) return {};
    auto it = table->find("_");
    if (it == table->end() || !it->is_array() || it->size() != 2) return {};
    return {(*it)[0].get<double>(), (*it)[1].get<double>()};
}

// --- the font chooser --------------------------------------------------------------

namespace {

bool isBodyRole(std::string_view role) { return role == "body" || role == "printBody"; }

}  // namespace

std::vector<FontEntry> fontList(std::string_view cat, std::string_view search) {
    std::string wanted = text::toLower(text::trim(search));
    std::vector<FontEntry> out;
    for (FontEntry& e : FONT_LIB()) {
        // "all" or an empty category matches every font. "mine" matches added fonts not from
        // Google, "google" matches added Google fonts, and any other value is compared with the
        // font's category. The search is a case-insensitive substring test, so an empty search
        // matches all.
        bool inCat = cat == "all" || cat.empty() || (cat == "mine" && e.user && e.source != "google") ||
                     (cat == "google" && e.user && e.source == "google") || e.cat == cat;
        if (inCat && text::toLower(e.name).find(wanted) != std::string::npos) out.push_back(std::move(e));
    }
    return out;
}

std::string fontListNotes(const FontEntry& font, std::string_view role) {
    std::string notes;
    // Notes are appended in a fixed order, each starting with " · ".
    if (font.user) notes += font.source == "google" ? " · from Google ☁" : " · yours";
    if (!font.has("italic")) notes += isBodyRole(role) ? " · no italic: Orvelle slants it" : " · no italic";
    if (isBodyRole(role) && (font.cat == "script" || font.cat == "display")) notes += " · may be hard to read as body text";
    if (font.basic) notes += " · Western European languages only";
    return notes;
}

std::string fontSample(std::string_view role, std::string_view title) {
    // Body roles get a sentence, "drop" gets capitals, and other roles get the trimmed title or
    // "Chapter One".
    if (isBodyRole(role)) return "It was a bright cold day in April";
    if (role == "drop") return "A B C D E F G";
    std::string t = text::trim(title);
    return t.empty() ? "Chapter One" : t;
}

// --- screen faces ------------------------------------------------------------------

std::string fontFaceRule(std::string_view name, std::string_view url, std::string_view ext, std::string_view variant) {
    // The address goes in a double-quoted CSS string: quotes and backslashes are escaped, a line
    // break becomes "\a " and "<" becomes "\3c ".
    std::string address = "\"";
    for (char c : url) {
        if (c == '"' || c == '\\') address += '\\';
        if (c == '\n' || c == '\r' || c == '\f' || c == '<') {
            address += c == '<' ? "\\3c " : "\\a ";
            continue;
        }
        address += c;
    }
    address += '"';
    // Bold and italic are read from the variant name the same way pickVariant reads them.
    bool bold = variant.starts_with("bold"), italic = variant.find("italic") != std::string_view::npos;
    return "@font-face{font-family:" + quoteFamily(name) + ";src:url(" + address + ") format(\"" +
           (ext == "otf" ? "opentype" : "truetype") + "\");font-weight:" + (bold ? "700" : "400") +
           ";font-style:" + (italic ? "italic" : "normal") + ";font-display:swap}";
}

std::string screenFontFaces(std::string_view base) {
    std::string css;
    for (const FontEntry& e : libraryFonts()) {
        // The interface carries its own faces; OpenDyslexic's come from here.
        if (!e.builtin.empty() && e.id != "opendyslexic") continue;
        for (const std::string& v : e.variants)
            css += fontFaceRule(e.name, std::string(base) + fontFileName(e.id, v), e.ext, v) + "\n";
    }
    return css;
}

// --- files -------------------------------------------------------------------------

std::optional<std::string> assetsDir() {
    std::error_code error;
    // A non-empty ORVELLE_ASSETS wins. If it is not a folder, the result is no folder, with no
    // fallback to the executable's location.
    if (const char* env = std::getenv("ORVELLE_ASSETS"); env && *env) {
        if (fs::is_directory(env, error)) return std::string(env);
        return std::nullopt;
    }
    // Reads the executable's path from /proc, a Linux facility; any error there gives no folder.
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    // Two levels up from the executable: /usr/bin/orvelle gives /usr, which is then tried as
    // /usr/assets and /usr/share/orvelle.
    fs::path prefix = exe.parent_path().parent_path();
    for (const fs::path& candidate : {prefix / "assets", prefix / "share" / "orvelle"})
        if (fs::is_directory(candidate, error)) return candidate.string();
    return std::nullopt;
}

std::string fontFileName(std::string_view id, std::string_view variant) {
    // The id, a hyphen, the variant and the font's extension under "print/fonts/", for example
    // "print/fonts/x-italic.ttf" when id x uses ttf.
    return "print/fonts/" + std::string(id) + "-" + std::string(variant) + "." + FONT_EXT(id);
}

Result<std::string> fontFilePath(std::string_view id, std::string_view variant) {
    auto font = fontById(id);
    // Only library fonts have files in the installation; unknown and added fonts are refused.
    if (!font || font->user) return fail("The font “" + std::string(id) + "” is not one that comes with Orvelle.");
    auto dir = assetsDir();
    // The variant goes through pickVariant, so a variant the font lacks falls back to its closest
    // one.
    std::string name = fontFileName(id, pickVariant(font->variants, variant));
    std::error_code error;
    if (!dir || !fs::exists(fs::path(*dir) / name, error))
        return fail("The font file " + name + " is missing from this installation of Orvelle.");
    return (fs::path(*dir) / name).string();
}

Result<std::string> fontFileBytes(std::string_view id, std::string_view variant, model::Store* store) {
    auto font = fontById(id);
    // Added fonts are read from the store, and cannot be read when no store is given.
    if (font && font->user) {
        if (!store) return fail("The font “" + font->name + "” is kept on this computer only.");
        return detail::userFontBytes(*store, *font, pickVariant(font->variants, variant));
    }
    auto path = fontFilePath(id, variant);
    if (!path) return fail(path.error());
    std::ifstream file(*path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // The stream state is checked after reading, so a file that fails to open or read is reported
    // as a failure.
    if (!file) return fail("The font file " + fontFileName(id, variant) + " couldn’t be read.");
    return bytes.str();
}

}  // namespace orvelle::render
