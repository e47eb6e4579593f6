/*
 * Turns a book record and its resolved style into the print model the typesetter lays out:
 * geometry, font families, style measures, page edges, backgrounds, and one record per printed
 * element with its heading, pictures, blocks and notes. printModel drives the whole pass, reading
 * settings through printPrefs and calling the helpers above it. beginSides settles each element's
 * starting side with the same first-start rule as the main loop. A single Notes value is shared
 * across the element loop: each rewrite of a footnote anchor records the note's text, so the
 * model's notes record is only complete once every element is done. Inline HTML stays HTML, with
 * note anchors rewritten and links unwrapped.
 */
#include "core/print/print_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "core/base/data.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/print/edges.h"
#include "core/render/blocks.h"
#include "core/render/fonts.h"
#include "core/render/include_targets.h"
#include "core/render/markup.h"
#include "core/render/notes.h"
#include "core/render/numbering.h"
#include "core/render/openings.h"
#include "core/render/print_links.h"
#include "core/render/styles.h"
#include "core/render/stylesheet.h"

namespace orvelle::print {

namespace {

using json::Json;
using model::isTrue;
using model::str;

const Json& elementsOf(const Json& book) {
    // Returned by reference, so the empty fallback is a static that outlives the call.
    static const Json none = Json::array();
    auto it = book.find("elements");
    return it != book.end() && it->is_array() ? *it : none;
}

const Json& recordOf(const Json& record, std::string_view key) {
    static const Json none = Json::object();
    // A shared empty object for a non-object record, a missing key or a value of another kind, so
    // lookups can be chained without checks.
    if (!record.is_object()) return none;
    auto it = record.find(key);
    return it != record.end() && it->is_object() ? *it : none;
}

// True only for an explicit false: a missing key or any other value reads as not turned off, which
// is how options like hyphenation default to on.
bool isNot(const Json& record, std::string_view key) {
    if (!record.is_object()) return false;
    auto it = record.find(key);
    return it != record.end() && *it == false;
}

// A number of a record, or the fallback when it is absent or of another kind
// (a hand-edited style may hold anything).
double numberIn(const Json& record, std::string_view key, double fallback) {
    if (!record.is_object()) return fallback;
    auto it = record.find(key);
    return it != record.end() && it->is_number() ? it->get<double>() : fallback;
}

bool typeFlag(std::string_view type, std::string_view flag) {
    const Json* info = model::typeInfo(type);
    return info && isTrue(*info, flag);
}

// A family id the typesetter may turn into a font file: one of the library
// (built-in or added); anything else reads as the fallback.
std::string knownFamily(const std::string& id, const std::string& fallback) {
    // An empty id or one the library doesn't know gives the fallback.
    return !id.empty() && render::fontById(id) ? id : fallback;
}

std::string familyOfStack(const Json& style, std::string_view key, const std::string& fallback) {
    std::string stack = str(style, key);
    // An empty stack gives the fallback; otherwise the stack's family is checked through
    // knownFamily.
    return stack.empty() ? fallback : knownFamily(render::famOf(stack), fallback);
}

// Inline HTML to plain text: tags dropped, references decoded.
std::string plainText(std::string_view html) {
    // Everything from '<' to the next '>' is dropped before references are decoded, so "&lt;b&gt;"
    // survives as the text "<b>". "<i>A &amp; B</i>" gives "A & B".
    std::string out;
    bool inTag = false;
    for (char c : html) {
        if (c == '<') inTag = true;
        else if (c == '>') inTag = false;
        else if (!inTag) out += c;
    }
    return render::unescapeHTML(out);
}

bool chapterLike(std::string_view type) {
    return type == "chapter" || type == "prologue" || type == "part" || type == "volume";
}

// Elements of these types carry running heads (the record's "headers").
const std::set<std::string, std::less<>> HEADER_TYPES = {
    "chapter", "prologue", "epilogue", "foreword", "introduction", "preface", "afterword", "endnotes",
    "bibliography", "uncategorized"};

// A dedication of more words than about six centred lines hold is set as
// prose.
constexpr std::size_t DEDICATION_LINES_WORDS = 60;

// Note anchors as stored: <sup class="noteref" data-note="ID"></sup>.
constexpr std::string_view ANCHOR_OPEN = "<sup class=\"noteref\" data-note=\"";
// The id sits between the two parts: the anchor is recognised only when both are present.
constexpr std::string_view ANCHOR_CLOSE = "\"></sup>";

// Collects notes while the element loop rewrites anchors: index holds each note's element, kind
// and marker, and printed gathers the text of every footnote set at the foot of the page, by id.
struct Notes {
    const Json& book;
    Json index;             // noteIndex
    bool footAtPage = true; // footnotes at the foot of the page
    Json printed = Json::object();

    // Rewrites the anchors of one piece of inline HTML.
    std::string rewrite(std::string_view html) {
        std::string out;
        std::size_t at = 0;
        for (;;) {
            std::size_t open = html.find(ANCHOR_OPEN, at);
            // An opening without a matching close ends the scan, and the rest is copied as it
            // stands.
            if (open == std::string_view::npos) break;
            std::size_t idStart = open + ANCHOR_OPEN.size();
            std::size_t close = html.find(ANCHOR_CLOSE, idStart);
            if (close == std::string_view::npos) break;
            out.append(html.substr(at, open - at));
            std::string id = render::unescapeHTML(html.substr(idStart, close - idStart));
            at = close + ANCHOR_CLOSE.size();
            auto entry = index.find(id);
            // The anchor is dropped and scanning goes on after it.
            if (entry == index.end()) continue;  // the note is gone: nothing prints
            std::string marker = render::escapeHTML(str(*entry, "marker"));
            // Page footnotes get a data-fn superscript the typesetter pairs with printed[id].
            // Endnotes, and footnotes gathered at the chapter's end, print their marker alone. For
            // a foot note "n1" with marker 1, the anchor becomes <sup class="fn"
            // data-fn="n1">1</sup>.
            if (str(*entry, "kind") == "foot" && footAtPage) {
                out += "<sup class=\"fn\" data-fn=\"" + render::escapeHTML(id) + "\">" + marker + "</sup>";
                const Json& note = recordOf(recordOf(book, "notes"), id);
                printed[id] = render::noteHTML(note);
            } else {
                out += "<sup>" + marker + "</sup>";
            }
        }
        out.append(html.substr(at));
        return out;
    }

    // Rewrites every inline HTML field a non-paragraph block can hold: list items, attribution,
    // title, caption and table cells. It recurses into object-valued subs. Links are unwrapped
    // after each rewrite.
    void rewriteItems(Json& block) {
        for (const char* key : {"items"}) {
            auto it = block.find(key);
            if (it == block.end() || !it->is_array()) continue;
            for (Json& item : *it) {
                if (item.is_string()) item = unwrapLinks(rewrite(item.get<std::string>()));
                else if (item.is_object() && item.contains("html") && item["html"].is_string())
                    item["html"] = unwrapLinks(rewrite(item["html"].get<std::string>()));
            }
        }
        if (block.contains("attribution") && block["attribution"].is_string())
            block["attribution"] = unwrapLinks(rewrite(block["attribution"].get<std::string>()));
        if (block.contains("title") && block["title"].is_string())
            block["title"] = unwrapLinks(rewrite(block["title"].get<std::string>()));
        if (block.contains("caption") && block["caption"].is_string())
            block["caption"] = unwrapLinks(rewrite(block["caption"].get<std::string>()));
        auto rows = block.find("rows");
        if (rows != block.end() && rows->is_array())
            for (Json& row : *rows)
                if (row.is_array())
                    for (Json& cell : row)
                        if (cell.is_string()) cell = unwrapLinks(rewrite(cell.get<std::string>()));
        auto subs = block.find("subs");
        if (subs != block.end() && subs->is_object())
            for (auto& [key, sub] : subs->items())
                if (sub.is_object()) rewriteItems(sub);
    }

    // The note paragraphs of an element: its endnotes (when no Endnotes page
    // prints) and its footnotes (when they go at the end of the chapter).
    Json notesOf(int elementIndex, bool endnotes, bool footnotes) {
        Json out = Json::array();
        for (const auto& [id, entry] : index.items()) {
            // Only entries of this element; entries lacking "el" compare as -1 and never match.
            if (!entry.is_object() || entry.value("el", -1) != elementIndex) continue;
            bool foot = str(entry, "kind") == "foot";
            if (foot ? !footnotes : !endnotes) continue;
            const Json& note = recordOf(recordOf(book, "notes"), id);
            // The note's own HTML is rewritten too, so anchors inside it follow the same rules.
            std::string text = rewrite(render::noteHTML(note));
            out.push_back(Json{{"type", "notepara"},
                               {"html", render::escapeHTML(str(entry, "marker")) + ".\u00A0" + unwrapLinks(text)}});
        }
        return out;
    }
};

// The entry of a style option table (PHOTO_FRAMES, CAPTION_STYLES) for a
// value, else the entry of the fallback value: the typesetter reads the
// record's measures and never has to know the table.
Json optionRecord(std::string_view table, const std::string& value, std::string_view fallback) {
    const Json& all = data::table("style_options.json");
    auto list = all.find(table);
    // When the table is missing, or holds neither value, the result is the fallback name itself as
    // a JSON string rather than a record.
    if (list == all.end() || !list->is_array()) return fallback;
    for (std::string_view wanted : {std::string_view(value), fallback})
        for (const Json& entry : *list)
            if (entry.is_object() && str(entry, "value") == wanted) return entry;
    return fallback;
}

Json styleValues(const Json& book, const Json& style) {
    const Json& opts = recordOf(book, "opts");
    const bool accessible = isTrue(style, "accessible");
    Json out = Json::object();
    auto copy = [&](const char* key, const Json& fallback) {
        auto it = style.find(key);
        // A missing or null style value takes the fallback.
        out[key] = it != style.end() && !it->is_null() ? *it : fallback;
    };
    // Accessible styles always align left. Otherwise the book's own option wins, then the style's.
    std::string align = accessible ? "left" : str(opts, "align");
    if (align.empty()) align = str(style, "align");
    out["align"] = align;
    copy("headAlign", "center");
    for (const char* key : {"number", "numSize", "numWeight", "titleSize", "titleCase", "titlePage", "toc",
                            "titleStyle", "titleWeight", "rules", "topRule", "spaced"})
        copy(key, nullptr);
    copy("indentSize", 1.3);
    copy("paraSpace", 0.7);
    out["accessible"] = accessible;
    copy("dropScale", nullptr);
    // A drop-cap weight of 600 or more counts as bold.
    out["dropBold"] = numberIn(style, "dropWeight", 0) >= 600;
    std::optional<double> topSpace;
    if (style.contains("topSpace") && style["topSpace"].is_number()) topSpace = style["topSpace"].get<double>();
    std::optional<double> presetTop;
    if (const Json* preset = render::headingPreset(str(style, "heading")))
        if (preset->contains("topSpace") && (*preset)["topSpace"].is_number())
            presetTop = (*preset)["topSpace"].get<double>();
    out["sink"] = headingSink(topSpace, presetTop);
    copy("bottomSpace", nullptr);
    for (const char* key : {"titleTrack", "numRule", "titleRule", "ruleColor"}) copy(key, nullptr);
    copy("numFrame", nullptr);
    for (const char* key : {"numFlank", "headSplit", "numColor"}) out[key] = isTrue(style, key);
    copy("numStyle", "normal");
    for (const char* key : {"numCase", "partCase", "headOrnament"}) copy(key, "");
    for (const char* key : {"bubbleMe", "bubbleThem", "headImgSize", "headImgPos", "subhead", "afterBreak", "photo",
                            "portrait", "caption", "quote", "verse", "texts", "wnote", "wnote2", "wnote3", "clarify"})
        copy(key, nullptr);
    out["photoFrame"] = optionRecord("PHOTO_FRAMES", str(style, "photo"), "none");
    out["captionStyle"] = optionRecord("CAPTION_STYLES", str(style, "caption"), "italic");
    out["textStyle"] = render::textStyleOf(style);
    // One factor per note variant (1, 2, 3).
    Json scales = Json::array();
    // Style keys "whand", "whand2", "whand3": each hand font's size, default 1, times 0.92.
    for (int variant = 1; variant <= 3; ++variant) {
        std::string suffix = variant == 1 ? "" : std::to_string(variant);
        Json hand = render::handFont(str(style, "whand" + suffix));
        scales.push_back(hand.value("size", 1.0) * 0.92);
    }
    out["handScale"] = scales;
    copy("ornamentSize", 1);
    double ornamentSize = out["ornamentSize"].is_number() ? out["ornamentSize"].get<double>() : 1;
    // Ornamental scene breaks keep the ebook's proportions, in print leadings:
    // the line height is the one the ebook stylesheet gives the body.
    double lh = numberIn(style, "lineHeight", 1.4);
    // Guards against zero, negative and NaN line heights.
    if (!(lh > 0)) lh = 1.4;
    if (!accessible) {
        double scale = render::bodyScale(style);
        if (!(scale > 0)) scale = 1;
        // The body scale divides the line height, rounded to three places and floored at 1.3;
        // accessible styles keep the raw value.
        lh = std::max(1.3, round3(lh / scale));
    }
    double img = 1.2 * ornamentSize / lh;
    // With line height 1.4 and ornament size 1: img 1.2/1.4 ≈ 0.857, around 1.3/1.4 ≈ 0.929, box
    // max(1, 0.857 + 0.179) ≈ 1.036.
    out["breakLines"] = Json{{"img", img}, {"around", 1.3 / lh}, {"box", std::max(1.0, img + 0.25 / lh)}};
    return out;
}

// The book's backgrounds that can print: a picture, a drawn border, or a
// white-text page (which prints on black).
Json printedBackgrounds(const Json& book) {
    Json out = Json::array();
    auto it = book.find("backgrounds");
    if (it == book.end() || !it->is_array()) return out;
    for (const Json& bg : *it) {
        // A background without an id can never be chosen, so it is left out.
        if (!bg.is_object() || str(bg, "id").empty()) continue;
        if (!str(bg, "image").empty() || !str(bg, "preset").empty() || str(bg, "textColor") == "white")
            out.push_back(bg);
    }
    return out;
}

// Which background of each kind applies to an element: its own choice when
// that background exists with the right kind, else the first of the kind
// applied to the whole book (never for headings) or to its kind of element.
Json backgroundsFor(const Json& backgrounds, const Json& el, const std::string& type) {
    Json out = Json::object();
    const Json* own = el.contains("bg") && el["bg"].is_object() ? &el["bg"] : nullptr;
    // Only chapters, parts and volumes have a group a background can name.
    const std::string group = type == "chapter" ? "chapters" : type == "part" ? "parts" : type == "volume" ? "volumes" : "";
    for (const char* kind : {"heading", "page", "border"}) {
        std::string chosen;
        if (own && own->contains(kind) && (*own)[kind].is_string()) {
            const std::string id = (*own)[kind].get<std::string>();
            for (const Json& bg : backgrounds)
                if (str(bg, "id") == id && str(bg, "kind") == kind) chosen = id;
        }
        if (chosen.empty())
            for (const Json& bg : backgrounds) {
                if (str(bg, "kind") != kind) continue;
                // A missing applyTo means the whole book for borders and chapters for the other
                // kinds. A heading background set for the book is never taken.
                std::string applies = str(bg, "applyTo", std::string(kind) == "border" ? "book" : "chapters");
                if ((applies == "book" && std::string(kind) != "heading") || (!group.empty() && applies == group)) {
                    chosen = str(bg, "id");
                    break;
                }
            }
        if (!chosen.empty()) out[kind] = chosen;
    }
    return out;
}

// The share of the column a title-page logo spans, by its size.
double logoWidth(std::string_view size) {
    // Any size other than small or large, including none, gets the middle width.
    if (size == "small") return 0.22;
    if (size == "large") return 0.5;
    return 0.34;
}

// What the title page prints, as plain text lines: the typesetter sets them
// as they are, so nothing here is markup.
Json titlePageRecord(const Json& book) {
    Json t = {{"bodyLines", true}, {"title", str(book, "title")}, {"subtitle", str(book, "subtitle")}};
    const std::string seriesName = str(book, "seriesName");
    const std::string seriesNumber = str(book, "seriesNumber");
    // Series name and number print unless explicitly turned off, and a number prints only beside a
    // name.
    t["series"] = !seriesName.empty() && !model::isFalse(book, "seriesNameOnTitle") ? seriesName : "";
    t["seriesNumber"] = !seriesName.empty() && !seriesNumber.empty() && !model::isFalse(book, "seriesNumberOnTitle")
                            ? render::term(book, "book") + " " + seriesNumber
                            : "";
    // A blank author gives way to the contributors. Those with role "aut" join with " & ", so
    // author "A" and contributor "B" read "A & B". Other roles print with their byline.
    std::string authors = text::trim(str(book, "author")).empty() ? "" : str(book, "author");
    Json contributors = Json::array();
    if (auto list = book.find("contributors"); list != book.end() && list->is_array())
        for (const Json& c : *list) {
            const std::string name = str(c, "name"), role = str(c, "role");
            if (text::trim(name).empty()) continue;
            if (role == "aut") {
                authors += (authors.empty() ? "" : " & ") + name;
            } else {
                const std::string byline = render::bylineOf(book, role);
                contributors.push_back(byline.empty() ? name : byline + " " + name);
            }
        }
    t["authors"] = authors;
    t["contributors"] = contributors;
    t["publisher"] = str(book, "publisher");
    const Json& logo = recordOf(book, "titleLogo");
    if (!str(logo, "src").empty()) {
        std::string place = str(logo, "place");
        // Any place other than top or middle prints at the bottom.
        if (place != "top" && place != "middle") place = "bottom";
        t["logo"] = {{"src", str(logo, "src")}, {"place", place}, {"width", logoWidth(str(logo, "size"))}};
    }
    return t;
}

// An About the Author page's links as the short addresses a reader can type,
// or empty when there are none or the author hid them in print. The result is
// inline HTML, so each address is escaped.
std::string socialsLine(const Json& el) {
    if (model::isFalse(el, "socialsPrint")) return {};
    auto list = el.find("socials");
    if (list == el.end() || !list->is_array()) return {};
    std::string out;
    for (const Json& entry : *list) {
        std::string address = render::socialURL(str(entry, "service"), str(entry, "value"));
        if (address.empty()) continue;
        // Addresses are joined by a middle dot held between no-break spaces; entries that give no
        // address are skipped.
        if (!out.empty()) out += " &#160;\u00B7&#160; ";
        out += render::escapeHTML(render::shortAddress(address));
    }
    return out;
}

// A heading picture that prints: with the heading (`headImage` and its
// position) or on a page, or a spread, of its own before the opening.
void headPicture(Json& p, const Json& book, const Json& style, const Json& el, const std::string& type) {
    const std::string key = str(el, "headImage");
    // Nothing prints when the picture is meant for the ebook only, or when there is no picture.
    if (key.empty() || str(style, "headImgInclude") == "ebook") return;
    // Parts carry their picture even when their heading is hidden; other elements need a shown
    // heading.
    if (type != "part" && !render::showsHeading(el)) return;
    const Json& picture = recordOf(recordOf(book, "headImages"), key);
    const std::string src = str(picture, "src");
    if (src.empty()) return;
    std::string pos = str(el, "headImagePos");
    if (pos.empty()) pos = str(style, "headImgPos");
    // The element's position beats the style's, and anything unknown reads as above the heading.
    if (pos != "below" && pos != "fullpage" && pos != "spread") pos = "above";
    if (pos == "fullpage" || pos == "spread") {
        std::string extent = str(el, "headImageExtent");
        if (extent.empty()) extent = str(style, "headImgExtent");
        // An unknown extent reads as within the margins.
        if (extent != "safe" && extent != "bleed") extent = "margins";
        p["picturePage"] = src;
        p["picturePageExtent"] = extent;
        p["pictureSpread"] = pos == "spread";
    } else {
        p["headImage"] = src;
        p["headImgPos"] = pos;
    }
}


std::string hexColour(const Json& record, std::string_view key) {
    std::string value = str(record, key);
    // Anything that isn't a hex colour gives an empty string, so callers test emptiness only.
    return render::isHexColour(value) ? value : "";
}

// The printed page edges: what the typesetter needs to paint a strip of the
// edge picture (or colour) into each leaf's outer bleed; null when edges are
// off or there is nothing to print on them.
Json edgesRecord(const Json& book, const Geometry& g) {
    const Json& edges = recordOf(book, "edges");
    if (!isTrue(edges, "on")) return nullptr;
    const std::string a = str(edges, "a"), colour = hexColour(edges, "color");
    const bool tbOn = isTrue(edges, "tbOn");
    const std::string tb = tbOn ? hexColour(edges, "tb") : "";
    if (a.empty() && colour.empty() && tb.empty()) return nullptr;
    std::string mode = str(edges, "mode");
    // Any unknown mode reads as single.
    if (mode != "dual" && mode != "split" && mode != "series") mode = "single";
    Json out = {{"mode", mode}, {"a", a}};
    if (mode == "dual" || mode == "split") out["b"] = str(edges, "b");
    // A flat colour goes out only when there is no edge picture.
    if (a.empty()) out["color"] = colour;
    // Top and bottom edges on without a valid colour print white.
    if (tbOn) out["tb"] = tb.empty() ? "#ffffff" : tb;
    out["fit"] = str(edges, "fit") == "stretch" ? "stretch" : "fill";
    double inside = 0.0625;
    if (auto it = edges.find("inside"); it != edges.end() && it->is_number() && it->get<double>() > 0)
        inside = it->get<double>();
    // Default 0.0625 times 72, which is 4.5 points.
    out["inside"] = inside * 72;
    double pages = 200;
    if (auto it = book.find("printPageCount"); it != book.end() && it->is_number() && it->get<double>() > 0)
        pages = std::round(it->get<double>());
    // Without a positive page count the model assumes 200 pages. Counts below 24 are raised to 24,
    // since the aspect must never be too thin.
    pages = std::max(24.0, pages);
    out["aspect"] = pages * edgePaperThickness(str(edges, "paper")) / g.trim.h;
    const std::string splitAt = str(edges, "splitAt");
    if (mode == "split" && !splitAt.empty()) {
        const Json& els = elementsOf(book);
        // The split point is the element's index in the array; an id not found leaves splitAt out.
        for (std::size_t i = 0; i < els.size(); ++i)
            if (str(els[i], "id") == splitAt) {
                out["splitAt"] = static_cast<int>(i);
                break;
            }
    }
    auto count = [&](std::string_view key, int fallback) {
        auto it = edges.find(key);
        // Non-integers are truncated, and anything below 1 is raised to 1.
        int n = it != edges.end() && it->is_number() ? static_cast<int>(it->get<double>()) : fallback;
        return std::max(1, n);
    };
    out["part"] = count("part", 1);
    out["of"] = count("of", 2);
    return out;
}

}  // namespace

std::string unwrapLinks(std::string_view html) {
    std::string out;
    std::size_t at = 0;
    // Removes only a-tags and keeps their content: "<a href=x>site</a>" gives "site", while
    // "<abbr>" stays as it matches neither "<a " nor "<a>".
    while (at < html.size()) {
        std::size_t lt = html.find('<', at);
        if (lt == std::string_view::npos) break;
        std::size_t gt = html.find('>', lt);
        // A '<' with no '>' after it ends the scan, and the rest is copied as it stands.
        if (gt == std::string_view::npos) break;
        std::string_view tag = html.substr(lt, gt - lt + 1);
        bool anchor = tag == "<a>" || tag == "</a>" || tag.rfind("<a ", 0) == 0 || tag.rfind("</a ", 0) == 0;
        out.append(html.substr(at, lt - at));
        if (!anchor) out.append(tag);
        at = gt + 1;
    }
    out.append(html.substr(at));
    return out;
}

bool isAttribution(std::string_view plain) {
    std::size_t pos = 0;
    char32_t first = text::nextCodePoint(plain, pos);
    // An em dash or en dash at the start is always an attribution.
    if (first == U'\u2014' || first == U'\u2013') return true;
    if (first != U'-') return false;
    std::size_t after = pos;
    if (after < plain.size() && plain[after] == '-') ++after;
    if (after >= plain.size()) return false;
    std::size_t next = after;
    // One or two hyphens must be followed by whitespace: "-- Name" and "- Name" qualify, "-5" and
    // a bare "--" don't.
    return text::isJsWhiteSpace(text::nextCodePoint(plain, next));
}

std::string printBodyStack(const Json& book, const Json& style) {
    // The book's own print body font wins when the library knows it; otherwise the style's body
    // stack.
    std::string chosen = str(recordOf(book, "fonts"), "printBody");
    if (!chosen.empty())
        if (auto entry = render::fontById(chosen)) return entry->stack;
    return str(style, "body");
}

BodyFont bodyFontOf(const Json& book, const Json& style) {
    BodyFont body;
    std::string stack = printBodyStack(book, style);
    body.family = render::famOf(stack);
    body.xHeight = render::fontXHeight(stack);
    body.accessible = isTrue(style, "accessible");
    return body;
}

Geometry bookGeometry(const Json& book, const Json& style) {
    // A non-object book reads as an empty one.
    Json copy = book.is_object() ? book : Json::object();
    return printGeometry(printPrefs(copy), bodyFontOf(book, style));
}

std::vector<std::string> beginSides(const Json& book, const Json& style) {
    Json copy = book;
    const Json settings = printPrefs(copy);
    // A missing rule reads as "first".
    const std::string rule = str(settings, "chapterBegin", "first");
    const Json& els = elementsOf(book);
    // Elements not in print keep an empty side, so indices match the elements array.
    std::vector<std::string> sides(els.size());
    bool startSeen = false;
    (void)style;
    for (std::size_t i = 0; i < els.size(); ++i) {
        const Json& el = els[i];
        if (!render::inPrint(book, static_cast<int>(i))) continue;
        std::string type = str(el, "type");
        // The book's first printed chapter, prologue or part is its start, found by the same test
        // as in printModel.
        bool start = !startSeen && (type == "chapter" || type == "prologue" || type == "part");
        if (start) startSeen = true;
        std::string side = "right";
        if (type == "copyright" || (rule == "any" && chapterLike(type))) {
            side = "either";
        } else if ((type == "chapter" || type == "prologue" || type == "volume") && !start && rule != "every") {
            // The element just before (printed or not); none counts as a chapter.
            std::string before = i == 0 ? "chapter" : str(els[i - 1], "type");
            // A chapter after front matter or a part keeps the right-hand page; after any other
            // element it may begin on either side. The first element counts as following a
            // chapter.
            if (model::zoneOf(before) != "front" && before != "part") side = "either";
        }
        // A volume starts on the right whatever the rule.
        if (type == "volume") side = "right";
        if (!chapterLike(type)) {
            std::string own = str(el, "beginOn");
            // Only elements that are not chapter-like may choose their own side; other values are
            // ignored.
            if (own == "right" || own == "left" || own == "either") side = own;
        }
        // A spread begins on a left page so its halves face each other, overriding beginOn too.
        if (type == "fullimage" && str(el, "span") == "spread") side = "left";
        sides[i] = side;
    }
    return sides;
}

Json printModel(const Json& book, const Json& style) {
    // printPrefs gets a copy, so the caller's book stays as it was.
    Json copy = book.is_object() ? book : Json::object();
    const Json settings = printPrefs(copy);
    const BodyFont body = bodyFontOf(book, style);
    const Geometry g = printGeometry(settings, body);
    const Json& opts = recordOf(book, "opts");
    const bool accessible = isTrue(style, "accessible");

    Json model = Json::object();
    model["lang"] = render::bookLanguageOf(book);
    // On unless the book's options turn it off or the style asks for no hyphens.
    model["hyphenate"] = !isNot(opts, "hyphenate") && !isTrue(style, "noHyphens");
    model["hyphenateCaps"] = !isNot(opts, "hyphenateCaps");
    Json geometry = geometryJson(g);
    // Geometry keys sit at the top level of the model.
    for (const auto& [key, value] : geometry.items()) model[key] = value;

    // Unknown families fall back in a chain: the body falls back to eb-garamond, headings to the
    // body, drop caps and numbers to the heading family.
    const std::string bodyFamily = knownFamily(body.family, "eb-garamond");
    const std::string head = familyOfStack(style, "head", bodyFamily);
    Json fonts = {{"body", bodyFamily},
                  {"head", head},
                  {"drop", familyOfStack(style, "dropFont", head)},
                  {"num", familyOfStack(style, "numFont", head)},
                  {"sans", "manrope"},
                  {"mono", "ibm-plex-mono"}};
    // Keys note, note2 and note3, each falling back to the body family.
    for (int variant = 1; variant <= 3; ++variant)
        fonts[variant == 1 ? "note" : "note" + std::to_string(variant)] =
            knownFamily(render::noteFontOf(style, variant), bodyFamily);
    model["fonts"] = fonts;
    model["style"] = styleValues(book, style);
    model["chapterBegin"] = settings["chapterBegin"];
    model["pageNumbering"] = settings["pageNumbering"];
    model["bleed"] = bleedIn(settings) * 72;
    model["bleedAlways"] = str(settings, "bleed") == "always";
    // "Line breaks": first fit unless the book asks for even spacing.
    model["breaker"] = str(settings, "lineBreaks") == "even" ? "total" : "first";
    model["tpSnug"] = true;
    model["colorImages"] = str(settings, "images") == "color";
    model["header"] = settings["header"];
    // An ornament picture replaces the drawn ornament; only one of the two keys is set.
    std::string ornamentImg = str(style, "ornamentImg");
    if (!ornamentImg.empty())
        model["ornamentImg"] = ornamentImg;
    else
        model["ornamentSVG"] = render::ornamentSVG(str(style, "ornament"), "#111111");
    model["edges"] = edgesRecord(book, g);
    model["backgrounds"] = printedBackgrounds(book);
    model["book"] = {{"title", str(book, "title")}, {"author", str(book, "author")}};

    const Json& els = elementsOf(book);
    const std::vector<long> numbers = render::numbering(book);
    const std::vector<std::string> sides = beginSides(book, style);
    // Accessible styles never get an opening. Otherwise the book's option wins, then the style's,
    // then none.
    std::string opening = accessible ? "none" : str(opts, "opener");
    if (opening.empty()) opening = str(style, "opener", "none");
    std::string afterBreak = str(style, "afterBreak", "smallcaps");
    // An after-break opening the renderer doesn't know reads as small caps.
    if (!render::paraOpening(afterBreak)) afterBreak = "smallcaps";
    const int dropLines = static_cast<int>(numberIn(style, "dropLines", 0));

    // Only text elements feed the note index.
    Notes notes{book, render::noteIndex(book, [](const Json& el) { return model::kindOf(str(el, "type")) == "text"; })};
    // Footnotes sit at the page foot unless the print place is "chapter".
    notes.footAtPage = str(recordOf(book, "notePlace"), "print", "page") != "chapter";
    // When a printed Endnotes page exists, each element's endnotes are left to that page.
    bool endnotesPage = false;
    for (std::size_t i = 0; i < els.size(); ++i)
        if (str(els[i], "type") == "endnotes" && render::inPrint(book, static_cast<int>(i))) endnotesPage = true;

    Json printed = Json::array();
    bool startSeen = false;
    for (std::size_t i = 0; i < els.size(); ++i) {
        const int index = static_cast<int>(i);
        const Json& el = els[i];
        // Skipped elements keep their original array index in "index", so numbers and sides stay
        // aligned.
        if (!el.is_object() || !render::inPrint(book, index)) continue;
        const std::string type = str(el, "type");
        const Json* info = model::typeInfo(type);
        const bool bodyMatter = info && isTrue(*info, "bodyMatter");
        const bool flourish = info && isTrue(*info, "flourish") && opening != "none";
        const long number = i < numbers.size() ? numbers[i] : 0;

        Json p = {{"index", index}, {"id", str(el, "id")}, {"type", type}};
        // How a warning names the element ("A picture in “Chapter 3”…").
        p["name"] = render::displayTitle(book, style, el, number);
        p["special"] = info && info->contains("special") ? (*info)["special"] : Json(nullptr);
        p["bodyMatter"] = bodyMatter;
        p["flourish"] = flourish;
        p["headers"] = HEADER_TYPES.count(type) > 0;
        bool start = !startSeen && (type == "chapter" || type == "prologue" || type == "part");
        if (start) startSeen = true;
        p["isStart"] = start;
        p["beginOn"] = sides[i];

        if (render::showsHeading(el)) {
            Json h = Json::object();
            // Only chapters carry a number label here.
            h["label"] = type == "chapter" ? render::chapterLabel(book, style, number) : "";
            std::string title = str(el, "title");
            // An untitled chapter, part or volume prints its number label
            // alone; its display title would only repeat that label.
            const bool labelled = type == "chapter" || ((type == "part" || type == "volume") && number > 0);
            // An untitled labelled element gets an empty title. Chapters use the filled-in title,
            // other types their display title.
            h["title"] = labelled && text::trim(render::fillTitle(book, title)).empty()
                             ? ""
                             : type == "chapter" ? render::fillTitle(book, title)
                                                 : render::displayTitle(book, style, el, number);
            h["subtitle"] = str(el, "subtitle");
            h["author"] = typeFlag(type, "author") ? str(el, "author") : "";
            p["head"] = h;
        }
        // The credit line prints unless explicitly turned off.
        if (type == "copyright" && !isNot(el, "credit")) p["credit"] = render::term(book, "credit");
        if (type == "about") {
            std::string socials = socialsLine(el);
            if (!socials.empty()) p["socials"] = socials;
        }
        if (type == "title") p["titlePage"] = titlePageRecord(book);
        // A part or volume left out of the numbering has no number to show.
        if (type == "part") p["partLabel"] = number > 0 ? render::partNumberText(book, number) : "";
        if (type == "volume") p["partLabel"] = number > 0 ? render::volumeLabel(book, number) : "";
        headPicture(p, book, style, el, type);
        // Elements inside a volume take their running title and author from it.
        int volume = render::volIndexOf(book, index);
        if (volume >= 0) {
            p["runTitle"] = str(els[static_cast<std::size_t>(volume)], "title");
            p["runAuthor"] = str(els[static_cast<std::size_t>(volume)], "author");
        }
        Json own = render::headOwnOf(style, el);
        if (!own.is_null()) p["headOwn"] = own;
        Json bg = backgroundsFor(model["backgrounds"], el, type);
        if (!bg.empty()) p["bg"] = bg;
        if (type == "fullimage") {
            p["image"] = str(el, "image");
            p["span"] = str(el, "span", "single");
            p["extent"] = str(el, "extent", "margins");
            p["scale"] = str(el, "scale", "fit");
        }

        Json blocks = Json::array();
        if (model::kindOf(type) == "text") {
            Json all = render::toBlocks(str(el, "html"));
            const std::string bookTitle = text::toLower(text::trim(str(book, "title")));
            Json shown = Json::array();
            for (const Json& b : all) {
                if (!b.is_object() || !render::showsIn(str(b, "include"), "print")) continue;
                // Under excludeCurrent, an Also By paragraph naming this book, compared trimmed
                // and lower-cased, is left out.
                if (type == "alsoby" && isTrue(el, "excludeCurrent") && str(b, "type") == "p" &&
                    text::toLower(text::trim(plainText(str(b, "html")))) == bookTitle)
                    continue;
                shown.push_back(b);
            }
            std::string special = str(p, "special");
            auto roles = render::paragraphRoles(shown, bodyMatter, special == "bibliography" || special == "glossary");
            for (std::size_t k = 0; k < shown.size(); ++k) {
                Json b = shown[k];
                if (!roles[k].empty()) b["role"] = roles[k];
                if (str(b, "type") == "p") {
                    // The print HTML is preferred. Notes are rewritten before links are unwrapped,
                    // and attribution is tested on the plain text of the result.
                    std::string html = str(b, "printHtml");
                    if (html.empty()) html = str(b, "html");
                    html = unwrapLinks(notes.rewrite(html));
                    if (isAttribution(plainText(html))) b["attr"] = true;
                    // The first paragraph of a flourished element gets its opening: first-line
                    // styles are flagged for the typesetter, others are wrapped into the HTML with
                    // the drop-cap lines.
                    if (roles[k] == "first" && flourish) {
                        if (render::isFirstLineOpening(opening))
                            b["firstLine"] = true;
                        else
                            html = render::openerHTML(html, opening, dropLines, style);
                    } else if (roles[k] == "after-break" && bodyMatter && !accessible) {
                        if (render::isFirstLineOpening(afterBreak))
                            b["firstLine"] = true;
                        else if (afterBreak != "indent" && afterBreak != "noindent")
                            html = render::openerHTML(html, afterBreak, 0, style);
                    }
                    // Both fields hold the final HTML, so the typesetter reads the same text from
                    // either.
                    b["html"] = html;
                    b["printHtml"] = html;
                } else {
                    notes.rewriteItems(b);
                }
                blocks.push_back(std::move(b));
            }
            // Endnotes come here when no Endnotes page prints, and footnotes when they go at the
            // chapter's end, under a "notes" subhead.
            Json trailing = notes.notesOf(index, !endnotesPage, !notes.footAtPage);
            if (!trailing.empty()) {
                blocks.push_back(Json{{"type", "subhead"}, {"level", 1}, {"html", render::escapeHTML(render::term(book, "notes"))}});
                for (Json& n : trailing) blocks.push_back(std::move(n));
            }
        } else if (type == "endnotes") {
            for (std::size_t k = 0; k < els.size(); ++k) {
                // Gathers every element's endnotes, never footnotes, under that element's display
                // title; elements without notes add nothing.
                Json group = notes.notesOf(static_cast<int>(k), true, false);
                if (group.empty()) continue;
                long n = k < numbers.size() ? numbers[k] : 0;
                blocks.push_back(Json{{"type", "subhead"}, {"level", 1},
                                      {"html", render::escapeHTML(render::displayTitle(book, style, els[k], n))}});
                for (Json& note : group) blocks.push_back(std::move(note));
            }
        } else if (type == "toc") {
            if (render::showsHeading(el)) {
                std::string title = str(el, "title");
                // An untitled contents page takes the book's term for "contents".
                p["head"]["title"] = title.empty() ? render::term(book, "contents") : render::fillTitle(book, title);
            }
            Json entries = Json::array();
            const Json& tocOptions = recordOf(el, "tocOptions");
            std::string numberStyle = "dot";
            if (auto toc = style.find("toc"); toc != style.end() && toc->is_object())
                numberStyle = str(*toc, "numbers", "dot");
            // Entries come only from elements after the contents page that are listed in contents
            // by type, not opted out and in print.
            for (std::size_t k = i + 1; k < els.size(); ++k) {
                const Json& later = els[k];
                std::string laterType = str(later, "type");
                if (!typeFlag(laterType, "toc") || isNot(later, "toc") || !render::inPrint(book, static_cast<int>(k)))
                    continue;
                bool partOrVolume = laterType == "part" || laterType == "volume";
                bool inPart = render::partIndexOf(book, static_cast<int>(k)) >= 0;
                bool inVolume = render::volIndexOf(book, static_cast<int>(k)) >= 0;
                if (inPart && isNot(tocOptions, "chaptersInParts")) continue;
                if (inVolume && isNot(tocOptions, "chaptersInVolumes")) continue;
                long n = k < numbers.size() ? numbers[k] : 0;
                std::string text = render::displayTitle(book, style, later, n);
                // A titled, numbered chapter gets its number in front unless numbers are off:
                // number 3 in the dot style reads "3. " before the title, otherwise "3 ".
                if (laterType == "chapter" && n > 0 && numberStyle != "none" &&
                    !render::fillTitle(book, str(later, "title")).empty())
                    text = std::to_string(n) + (numberStyle == "dot" ? "." : "") + " " + text;
                Json entry = {{"id", str(later, "id")},
                              {"text", text},
                              {"nested", inPart && !partOrVolume},
                              {"level", render::outlineLevel(book, static_cast<int>(k))},
                              {"part", partOrVolume}};
                if (typeFlag(laterType, "author")) entry["author"] = str(later, "author");
                if (isTrue(tocOptions, "subtitles")) entry["subtitle"] = str(later, "subtitle");
                entries.push_back(std::move(entry));
            }
            p["tocEntries"] = entries;
        }
        if (str(p, "special") == "dedication") {
            // A dedication is a few centred lines on a page of its own; one
            // that runs on (a letter to a patron) reads as prose: justified,
            // from the top, with the page's folio like any page of text.
            std::size_t words = 0;
            // Words of every block count, so a long dedication is found whatever its paragraphs.
            for (const Json& b : blocks) words += text::countWords(plainText(str(b, "html")));
            if (words > DEDICATION_LINES_WORDS) {
                p["prose"] = true;
                p["headers"] = true;
            }
        }
        p["blocks"] = blocks;
        printed.push_back(std::move(p));
    }
    model["elements"] = printed;
    // Written after the loop, since printed fills as each element's anchors are rewritten.
    model["notes"] = notes.printed;
    auto formats = render::noteFormats(book);
    auto restart = render::noteRestart(book);
    model["footFormat"] = formats.foot;
    model["footRestart"] = restart.foot;
    return model;
}

std::string printJobLabel(const Json& book) {
    Json copy = book.is_object() ? book : Json::object();
    const Json settings = printPrefs(copy);
    // A book without a trim setting is labelled as 5x8.
    return "Print edition (" + trimText(trimOf(str(settings, "trim", "5x8")), usesMillimetres(settings)) + ")";
}

std::string printFileName(const Json& book, std::string_view stamp) {
    // The stamp is the Generate dialog's date; anything but letters, digits,
    // hyphens and underscores is dropped so it can never make a path.
    std::string kept;
    // For example, "-1 2/3" keeps "-123".
    for (char c : stamp)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') kept += c;
    return titleSlug(str(book, "title")) + "-Print" + kept + ".pdf";
}

std::string printWritingNote(int page, int pages) {
    return "Writing page " + std::to_string(page) + " of " + std::to_string(pages) + " of the paperback…";
}

}  // namespace orvelle::print
