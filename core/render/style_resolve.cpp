// Resolving a book's look: base design, then the author's modifications in a
// fixed order, then the fonts chosen by role. Every renderer (reader markup,
// stylesheet, print) reads only the result, so the order here decides what
// wins when two settings touch the same property.
#include <cmath>

#include "core/base/data.h"
#include "core/render/fonts.h"
#include "core/render/styles.h"

namespace orvelle::render {
namespace {

std::string text(const Json& record, std::string_view key) {
    if (!record.is_object()) return {};
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A modification that counts as set: present and not null.
const Json* modOf(const Json& mods, std::string_view key) {
    if (!mods.is_object()) return nullptr;
    auto it = mods.find(key);
    return it == mods.end() || it->is_null() ? nullptr : &*it;
}

double number(const Json& record, std::string_view key, double fallback) {
    if (!record.is_object()) return fallback;
    auto it = record.find(key);
    return it != record.end() && it->is_number() ? it->get<double>() : fallback;
}

// Products of sizes are kept to six decimals, so 1.2 × 3 is 3.6 and not
// 3.5999999999999996 in the record the page and print read.
double tidy(double x) { return std::round(x * 1e6) / 1e6; }

// `base` overlaid with the entries of `over` (null entries remove a key).
void overlay(Json& base, const Json& over) {
    if (!over.is_object()) return;
    for (auto& [key, value] : over.items()) {
        if (value.is_null()) base.erase(key);
        else base[key] = value;
    }
}

const Json& defaults() { return styleOption("MOD_DEFAULTS"); }

// The record's value, else the base style's, else the table's default.
Json chosen(const Json& style, const Json& mods, std::string_view modKey, std::string_view styleKey) {
    if (const Json* v = modOf(mods, modKey)) return *v;
    if (style.contains(styleKey) && !style[std::string(styleKey)].is_null()) return style[std::string(styleKey)];
    auto it = defaults().find(modKey);
    return it == defaults().end() ? Json() : *it;
}

const Json* savedRecord(const Json& book, const Json& saved, std::string_view id) {
    if (const Json* s = savedById(saved, id)) return s;
    auto copy = book.find("savedStyle");
    if (copy != book.end() && copy->is_object() && text(*copy, "id") == id) return &*copy;
    return nullptr;
}

}  // namespace

Json baseStyle(const Json& book, const Json& saved) {
    std::string id = text(book, "styleId");
    if (const Json* s = builtinStyle(id)) return *s;
    if (const Json* sv = savedRecord(book, saved, id)) {
        const Json* base = builtinStyle(text(*sv, "base"));
        Json style = base ? *base : STYLES()[0];
        if (!text(*sv, "name").empty()) style["name"] = text(*sv, "name");
        return style;
    }
    return STYLES()[0];
}

Json styleMods(const Json& book, const Json& saved, std::string_view styleId) {
    std::string id = styleId.empty() ? text(book, "styleId") : std::string(styleId);
    if (!isBuiltinStyle(id)) {
        if (const Json* sv = savedRecord(book, saved, id)) {
            auto mods = sv->find("mods");
            return mods != sv->end() && mods->is_object() ? *mods : Json::object();
        }
        // An unknown id renders as the first style, with that style's changes.
        id = text(STYLES()[0], "id");
    }
    auto all = book.find("styleMods");
    if (all == book.end() || !all->is_object()) return Json::object();
    auto mine = all->find(id);
    return mine != all->end() && mine->is_object() ? *mine : Json::object();
}

Json applyMods(const Json& base, const Json& mods) {
    Json style = base;
    // 1. A heading preset replaces every heading key; keys it lacks go away.
    if (const Json* h = modOf(mods, "heading"); h && h->is_string()) {
        if (const Json* preset = headingPreset(h->get<std::string>())) {
            const Json& settings = (*preset)["settings"];
            for (const std::string& key : HEAD_KEYS()) {
                if (settings.contains(key)) style[key] = settings[key];
                else style.erase(key);
            }
            if (preset->contains("head")) style["head"] = (*preset)["head"];
        }
    }
    // 2. Number format and opening. Older books kept a top-level heading
    //    alignment; only a non-centred one still means something.
    for (const char* key : {"number", "opener"})
        if (const Json* v = modOf(mods, key)) style[key] = *v;
    if (const Json* a = modOf(mods, "headAlign"); a && a->is_string() && *a != "center") style["headAlign"] = *a;
    // 3. The heading builder.
    if (const Json* custom = modOf(mods, "custom"); custom && custom->is_object())
        for (const std::string& key : CUSTOM_KEYS())
            if (const Json* v = modOf(*custom, key)) style[key] = *v;
    // 4.
    if (const Json* v = modOf(mods, "dropLines")) style["dropLines"] = *v;
    // 5. Heading and title size scale what the design (and builder) set.
    double hs = number(mods, "headingSize", 1);
    double ts = number(mods, "textSize", 1);
    style["numSize"] = tidy(number(style, "numSize", 1) * hs);
    style["titleSize"] = tidy(number(style, "titleSize", 1) * hs * ts);
    style["topSpace"] = tidy(number(style, "topSpace", 3) * hs);
    // 6. Subheads: the defaults per level, each overlaid by the record's.
    Json subhead = styleOption("SUBHEAD_DEFAULT");
    if (const Json* own = modOf(mods, "subhead"); own && own->is_object())
        for (auto& [level, entry] : own->items())
            if (subhead.contains(level)) overlay(subhead[level], entry);
    style["subhead"] = subhead;
    // 7. Paragraphs.
    if (const Json* v = modOf(mods, "afterBreak")) style["afterBreak"] = *v;
    else if (!style.contains("afterBreak")) style["afterBreak"] = "smallcaps";
    if (const Json* v = modOf(mods, "spacing")) style["spaced"] = *v == "space";
    for (const char* key : {"indentSize", "paraSpace", "links"})
        if (const Json* v = modOf(mods, key)) style[key] = *v;
    // 8. Title page and contents: defaults, the design's, the author's.
    for (auto [key, table] : {std::pair{"titlePage", "TITLE_PAGE_DEFAULT"}, std::pair{"toc", "TOC_DEFAULT"}}) {
        Json merged = styleOption(table);
        if (base.contains(key)) overlay(merged, base[key]);
        if (const Json* own = modOf(mods, key)) overlay(merged, *own);
        style[key] = merged;
    }
    // 9. Ornament; the author's picture only counts with the custom ornament.
    if (const Json* v = modOf(mods, "ornament")) style["ornament"] = *v;
    style.erase("ornamentImg");
    if (text(style, "ornament") == "custom")
        if (const Json* img = modOf(mods, "ornamentImg")) style["ornamentImg"] = *img;
    style["ornamentSize"] = number(mods, "ornamentSize", 1);
    // 10. The rest, each with its default.
    for (const char* key : {"quote", "verse", "texts"}) style[key] = chosen(base, mods, key, key);
    for (auto [mod, key] : {std::pair{"note", "wnote"}, std::pair{"note2", "wnote2"}, std::pair{"note3", "wnote3"},
                            std::pair{"hand", "whand"}, std::pair{"hand2", "whand2"}, std::pair{"hand3", "whand3"}})
        style[key] = chosen(base, mods, mod, key);
    const Json* clarify = modOf(mods, "clarify");
    style["clarify"] = !(clarify && clarify->is_boolean() && !clarify->get<bool>());
    for (const char* key : {"emojiFont", "photo", "portrait", "caption"}) style[key] = chosen(base, mods, key, key);
    if (const Json* v = modOf(mods, "ruleColor")) style["ruleColor"] = *v;
    for (const char* key : {"bubbleMe", "bubbleThem", "headImgSize", "headImgPos", "headImgInclude", "headImgExtent"})
        style[key] = chosen(base, mods, key, key);
    return style;
}

Json withFonts(const Json& style, const Json& fonts) {
    if (!fonts.is_object() || fonts.empty()) return style;
    auto stackOf = [&](std::string_view role) -> std::optional<std::string> {
        std::string id = text(fonts, role);
        if (id.empty()) return std::nullopt;
        auto entry = fontById(id);
        if (!entry) return std::nullopt;
        return entry->stack;
    };
    Json out = style;
    if (auto s = stackOf("num")) out["numFont"] = *s;
    if (auto s = stackOf("head")) {
        // Drop capitals drawn in the heading face follow it to the new one; a
        // design with a drop face of its own keeps it.
        std::string drop = text(style, "dropFont");
        if (drop.empty() || drop == text(style, "head")) out["dropFont"] = *s;
        out["head"] = *s;
    }
    if (auto s = stackOf("body")) out["body"] = *s;
    if (auto s = stackOf("drop")) out["dropFont"] = *s;
    return out;
}

Json currentStyle(const Json& book, const Json& saved) {
    auto fonts = book.find("fonts");
    return withFonts(applyMods(baseStyle(book, saved), styleMods(book, saved)),
                     fonts != book.end() ? *fonts : Json::object());
}

}  // namespace orvelle::render
