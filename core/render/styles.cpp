// The style tables, saved-style lists, and the small lookups the renderers
// share (handwriting fonts, note fonts, message styles, backgrounds).
#include "core/render/styles.h"

#include <cmath>

#include "core/base/data.h"
#include "core/base/ids.h"

namespace orvelle::render {
namespace {

const Json& stylesTable() { return data::table("styles.json"); }
const Json& headingsTable() { return data::table("headings.json"); }

// Gives a reference to one shared static null value when the table is not an object or lacks the
// key, so callers can always chain lookups without checking for a missing member.
const Json& member(const Json& table, std::string_view key) {
    static const Json NONE;
    if (!table.is_object()) return NONE;
    auto it = table.find(key);
    return it == table.end() ? NONE : *it;
}

std::vector<std::string> stringList(const Json& list) {
    std::vector<std::string> out;
    if (!list.is_array()) return out;
    for (const Json& v : list)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// Reads only string values: a missing key, a non-object record or a number stored under the key
// all give "".
std::string text(const Json& record, std::string_view key) {
    if (!record.is_object()) return {};
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

const Json& STYLES() { return member(stylesTable(), "STYLES"); }
const Json& CATEGORIES() { return member(stylesTable(), "CATEGORIES"); }

// Linear scan in gallery order that returns the first record whose "id" text matches; records
// without a string id never match.
const Json* builtinStyle(std::string_view id) {
    for (const Json& s : STYLES())
        if (text(s, "id") == id) return &s;
    return nullptr;
}

bool isBuiltinStyle(std::string_view id) { return builtinStyle(id) != nullptr; }

const std::vector<std::string>& HEAD_KEYS() {
    static const std::vector<std::string> keys = stringList(member(headingsTable(), "HEAD_KEYS"));
    return keys;
}

const std::vector<std::string>& CUSTOM_KEYS() {
    static const std::vector<std::string> keys = stringList(member(headingsTable(), "CUSTOM_KEYS"));
    return keys;
}

// The built-in styles' headings are derived from STYLES rather than typed a
// second time, so a design and its preset can never drift apart.
const Json& HEADING_PRESETS() {
    // Built once, on first call, as a function-local static: later calls return the same list. The
    // built-in styles come first, in STYLES order, and the table's own PRESETS are appended after
    // them.
    static const Json presets = [] {
        Json list = Json::array();
        for (const Json& s : STYLES()) {
            Json settings = Json::object();
            for (const std::string& key : HEAD_KEYS())
                if (s.contains(key)) settings[key] = s[key];
            list.push_back({{"id", s["id"]}, {"name", s["name"]}, {"settings", settings}, {"head", s["head"]}});
        }
        for (const Json& p : member(headingsTable(), "PRESETS")) list.push_back(p);
        return list;
    }();
    return presets;
}

const Json* headingPreset(std::string_view id) {
    for (const Json& p : HEADING_PRESETS())
        if (text(p, "id") == id) return &p;
    return nullptr;
}

const Json& styleOption(std::string_view name) { return member(data::table("style_options.json"), name); }

// --- saved styles -------------------------------------------------------------------

Json readSavedStyles(std::string_view storedText) {
    Json out = Json::array();
    // Text that fails to parse, or parses to anything but an array, yields an empty list rather
    // than an error.
    auto parsed = json::parse(storedText);
    if (!parsed || !parsed->is_array()) return out;
    for (Json& entry : *parsed)
        if (entry.is_object() && !text(entry, "id").empty()) out.push_back(std::move(entry));
    return out;
}

const Json* savedById(const Json& saved, std::string_view id) {
    // An empty id matches nothing, even though dropped entries could not have one anyway.
    if (!saved.is_array() || id.empty()) return nullptr;
    for (const Json& s : saved)
        if (text(s, "id") == id) return &s;
    return nullptr;
}

Json savedForGallery(const Json& book, const Json& saved) {
    Json out = Json::array();
    if (saved.is_array())
        for (const Json& s : saved)
            if (s.is_object()) out.push_back({{"id", s["id"]}, {"name", text(s, "name")}, {"base", text(s, "base")}});
    // The book's embedded copy is shown as recovered only when it has an id that the saved list
    // lacks; a copy that is still in the list is not shown twice.
    auto copy = book.find("savedStyle");
    if (copy != book.end() && copy->is_object()) {
        std::string id = text(*copy, "id");
        if (!id.empty() && !savedById(saved, id))
            out.push_back({{"id", id}, {"name", text(*copy, "name")}, {"base", text(*copy, "base")}, {"recovered", true}});
    }
    return out;
}

// --- shared lookups -------------------------------------------------------------------

Json handFont(std::string_view id) {
    const Json& fonts = styleOption("HAND_FONTS");
    for (const Json& f : fonts)
        if (text(f, "id") == id) return f;
    // Unknown ids fall back to the first HAND_FONTS entry; an empty table gives an empty object,
    // so text() on the result reads "".
    return fonts.empty() ? Json::object() : fonts[0];
}

std::string noteFontOf(const Json& style, int variant) {
    // Variant 1 (or anything lower) reads the unsuffixed keys; variant 2 reads "wnote2" and
    // "whand2", and so on.
    std::string suffix = variant <= 1 ? "" : std::to_string(variant);
    std::string look = text(style, "wnote" + suffix);
    if (look == "handwriting") return text(handFont(text(style, "whand" + suffix)), "id");
    if (look == "typewriter") return "special-elite";
    return {};
}

Json textStyleOf(const Json& style) {
    const Json& table = styleOption("TEXT_STYLES");
    std::string want = text(style, "texts");
    Json entry = table.empty() ? Json::object() : table[0];
    // The loop does not break, so the last entry with a matching value wins. When nothing matches,
    // the first table entry is used.
    for (const Json& t : table)
        if (text(t, "value") == want) entry = t;
    const Json& defaults = styleOption("MOD_DEFAULTS");
    auto colourOr = [&](std::string_view modKey) {
        std::string c = text(style, modKey);
        // An invalid or missing colour on the style falls back to the MOD_DEFAULTS value for the
        // same key.
        return isHexColour(c) ? c : text(defaults, modKey);
    };
    if (!entry.contains("me")) entry["me"] = colourOr("bubbleMe");
    if (!entry.contains("them")) entry["them"] = colourOr("bubbleThem");
    return entry;
}

bool isHexColour(std::string_view s) {
    // Allows only the lengths of "#rgb", "#rgba", "#rrggbb" and "#rrggbbaa". This check also keeps
    // an empty string from reaching s[0].
    if (s.size() != 4 && s.size() != 5 && s.size() != 7 && s.size() != 9) return false;
    if (s[0] != '#') return false;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (!isHexDigit(s[i])) return false;
    return true;
}

// --- backgrounds and borders ------------------------------------------------------------

Result<Json> newBackground(std::string_view kind, std::string_view preset) {
    std::string name;
    // The kind must be one of the BG_KINDS values; its label becomes the record's name, and the
    // last match wins.
    for (const Json& k : styleOption("BG_KINDS"))
        if (text(k, "value") == kind) name = text(k, "label");
    if (name.empty()) return fail("That kind of background isn’t known.");
    Json bg = {{"id", "bg" + uid()}, {"kind", std::string(kind)}, {"name", name}};
    if (kind == "border") {
        bg["applyTo"] = "book";
        bg["extent"] = "safe";
        bg["where"] = "all";
        if (!preset.empty()) {
            std::string presetName;
            // A preset that is given must be a BORDER_PRESETS value. An empty preset keeps the
            // border as a picture border named after its kind.
            for (const Json& p : styleOption("BORDER_PRESETS"))
                if (text(p, "value") == preset) presetName = text(p, "label");
            if (presetName.empty()) return fail("That border isn’t known.");
            bg["preset"] = std::string(preset);
            bg["name"] = presetName;
        }
    } else {
        bg["applyTo"] = "chapters";
        bg["scale"] = "fill";
        bg["presence"] = 0.85;
        bg["extent"] = "bleed";
        bg["textColor"] = "default";
    }
    return bg;
}

PictureSize idealPictureSize(std::string_view extent, double trimWidth, double trimHeight, double bleed,
                             double textWidth, double textHeight) {
    constexpr double DPI = 300;
    double w = textWidth, h = textHeight;
    // Example with trim 6×9 and bleed 0.125: w = 6.125 and h = 9.25, which gives 1838×2775 pixels
    // after lround. Any other extent uses the text block size.
    if (extent == "bleed") {
        // Only the outer edge bleeds on an interior page; top and bottom both do.
        w = trimWidth + bleed;
        h = trimHeight + 2 * bleed;
    } else if (extent == "safe") {
        // Example with trim 6×9: 5.375×8.5 inches, which gives 1613×2550 pixels.
        w = trimWidth - 0.625;
        h = trimHeight - 0.5;
    }
    // Negative sizes, such as a trim smaller than the safe margins, clamp to 0 pixels.
    return {static_cast<int>(std::lround(std::max(0.0, w) * DPI)),
            static_cast<int>(std::lround(std::max(0.0, h) * DPI))};
}

}  // namespace orvelle::render
