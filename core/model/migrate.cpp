// Bringing a stored book of any age up to the current shape.
#include <map>

#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/sanitize.h"

namespace orvelle::model {

namespace {

// The first storage shape: a flat list of chapters with the copyright page as
// plain text.
Json fromChapterList(Json& data) {
    Json book = Json::object();
    book["title"] = data.contains("title") ? data["title"] : Json("");
    book["subtitle"] = "";
    book["author"] = data.contains("author") ? data["author"] : Json("");
    if (data.contains("styleId")) book["styleId"] = data["styleId"];
    book["opts"] = data.contains("opts") && data["opts"].is_object() ? data["opts"] : Json::object();
    if (data.contains("uuid")) book["uuid"] = data["uuid"];

    Json els = Json::array();
    els.push_back(newElement("title"));
    std::string copyright;
    std::string old = str(data, "copyright");
    std::size_t start = 0;
    // The condition uses <=, so text after the last newline is still read. Each non-blank line,
    // trimmed and escaped, becomes its own paragraph, and blank lines vanish. "Jo Doe\n\nAll
    // rights reserved" gives two paragraphs.
    while (start <= old.size()) {
        std::size_t end = old.find('\n', start);
        if (end == std::string::npos) end = old.size();
        std::string line = text::trim(std::string_view(old).substr(start, end - start));
        if (!line.empty()) copyright += "<p>" + html::escapeText(line) + "</p>";
        start = end + 1;
    }
    Json page = newElement("copyright");
    page["title"] = "Copyright";
    page["html"] = copyright;
    els.push_back(std::move(page));

    // migrate has already checked that chapters is an array. Non-record chapters are dropped, a
    // missing id is generated, and a title or html that is not text becomes "".
    for (Json& old : data["chapters"]) {
        if (!old.is_object()) continue;
        Json chapter = newElement("chapter");
        std::string id = str(old, "id");
        chapter["id"] = id.empty() ? uid() : id;
        chapter["title"] = old.contains("title") && old["title"].is_string() ? old["title"] : Json("");
        chapter["html"] = old.contains("html") && old["html"].is_string() ? old["html"] : Json("");
        els.push_back(std::move(chapter));
    }
    book["elements"] = std::move(els);

    // Whatever else the old record held is carried over untouched.
    for (auto& [key, value] : data.items())
        if (key != "chapters" && key != "copyright" && !book.contains(key)) book[key] = std::move(value);
    return book;
}

// True when the HTML begins, after white space, with a figure holding a picture.
bool startsWithFigureImage(std::string_view html) {
    // Tag names match case-insensitively and must end at '>', '/', white space or the end of the
    // text, so "<figures" does not count. The figure's attributes are skipped up to its first '>'.
    // "  <FIGURE class=x>\n<img src=a>" is true, while "<figure><p><img" is false.
    std::size_t i = 0;
    auto skipSpace = [&] {
        while (i < html.size() && (html[i] == ' ' || html[i] == '\n' || html[i] == '\t' || html[i] == '\r')) ++i;
    };
    auto startsTag = [&](std::string_view tag) {
        // i never passes the end, so the subtraction can't wrap.
        if (html.size() - i < tag.size() + 1 || html[i] != '<') return false;
        for (std::size_t k = 0; k < tag.size(); ++k)
            if (std::tolower(static_cast<unsigned char>(html[i + 1 + k])) != tag[k]) return false;
        std::size_t after = i + 1 + tag.size();
        return after == html.size() || html[after] == '>' || html[after] == ' ' || html[after] == '/' ||
               html[after] == '\t' || html[after] == '\n' || html[after] == '\r';
    };
    skipSpace();
    if (!startsTag("figure")) return false;
    std::size_t close = html.find('>', i);
    if (close == std::string_view::npos) return false;
    i = close + 1;
    skipSpace();
    return startsTag("img");
}

}  // namespace

// A record that already has an elements array is only sanitized. One with a chapters array is
// converted from the chapter-list shape. Anything else gives no book. Defaults are not filled in
// here.
std::optional<Json> migrate(Json data) {
    if (!data.is_object()) return std::nullopt;
    if (auto els = data.find("elements"); els != data.end() && els->is_array()) {
        render::sanitizeBook(data);
        return data;
    }
    auto chapters = data.find("chapters");
    if (chapters == data.end() || !chapters->is_array()) return std::nullopt;
    Json book = fromChapterList(data);
    render::sanitizeBook(book);
    return book;
}

// The first "border" background is kept, and so is the first of every other kind, since all
// non-border kinds share one slot. Later ones are removed and element references to them are
// repointed. With backgrounds [b1 border, b2 border] and an element bg {border:"b2"}, the result
// is [b1] and {border:"b1"}. The pointers into the old list stay valid because that list is
// replaced only at the end.
void mergeDuplicateFrames(Json& book) {
    auto list = book.find("backgrounds");
    if (list == book.end() || !list->is_array()) return;
    const Json* border = nullptr;
    const Json* picture = nullptr;
    std::map<std::string, const Json*> replacedBy;
    Json kept = Json::array();
    std::vector<const Json*> keptPointers;
    for (const Json& bg : *list) {
        if (!bg.is_object()) continue;
        const Json*& slot = str(bg, "kind") == "border" ? border : picture;
        if (!slot) {
            slot = &bg;
            kept.push_back(bg);
        } else {
            replacedBy[str(bg, "id")] = slot;
        }
    }
    if (!replacedBy.empty())
        for (Json& el : book["elements"]) {
            auto bgMap = el.find("bg");
            if (bgMap == el.end() || !bgMap->is_object()) continue;
            Json updated = Json::object();
            std::vector<const Json*> adopt;
            for (auto& [kind, id] : bgMap->items()) {
                auto hit = id.is_string() ? replacedBy.find(id.get<std::string>()) : replacedBy.end();
                if (hit == replacedBy.end()) updated[kind] = id;
                else adopt.push_back(hit->second);
            }
            // Each repointed reference is filed under the kept background's kind, overwriting any
            // entry of that kind.
            for (const Json* keep : adopt) updated[str(*keep, "kind")] = str(*keep, "id");
            *bgMap = std::move(updated);
        }
    *list = std::move(kept);
}

// A part whose text opens with a figure holding a picture becomes a volume. The body elements
// after it join that volume, up to the next volume, another such part, or an element outside the
// body zone.
void repairVellumVolumes(Json& book) {
    Json& els = book["elements"];
    auto isVolumePart = [](const Json& el) {
        return str(el, "type") == "part" && startsWithFigureImage(str(el, "html"));
    };
    for (std::size_t i = 0; i < els.size(); ++i) {
        if (!isVolumePart(els[i])) continue;
        els[i]["type"] = "volume";
        els[i].erase("numbered");
        std::string id = str(els[i], "id");
        for (std::size_t j = i + 1; j < els.size(); ++j) {
            std::string type = str(els[j], "type");
            if (type == "volume" || isVolumePart(els[j]) || zoneOf(type) != "body") break;
            els[j]["vol"] = id;
        }
    }
    // A volume with empty text takes the text of the next element when that element is an
    // uncategorized element of the same volume with the same title. It must also be one that
    // isFalse reports for both showHeading and toc. That element is then removed.
    for (std::size_t i = 0; i + 1 < els.size(); ++i) {
        Json& vol = els[i];
        if (str(vol, "type") != "volume") continue;
        const Json& next = els[i + 1];
        if (str(next, "type") == "uncategorized" && str(next, "vol") == str(vol, "id") &&
            isFalse(next, "showHeading") && isFalse(next, "toc") && str(next, "title") == str(vol, "title") &&
            text::trim(str(vol, "html")).empty()) {
            vol["html"] = str(next, "html");
            els.erase(els.begin() + static_cast<long>(i) + 1);
        }
    }
    // A non-empty cover becomes a full-page picture figure put before the volume's text. The cover
    // key is removed either way.
    for (Json& vol : els) {
        if (str(vol, "type") != "volume" || !vol.contains("cover")) continue;
        std::string cover = str(vol, "cover");
        if (!cover.empty())
            vol["html"] = "<figure class=\"image\" contenteditable=\"false\" data-kind=\"photo\" data-size=\"4\" "
                          "data-page=\"1\"><img src=\"" + html::escapeAttr(cover) + "\" alt=\"\"></figure>" +
                          str(vol, "html");
        vol.erase("cover");
    }
}

// absent means missing or null, so false, "" or 0 stay as stored.
Json& ensureDefaults(Json& book) {
    auto absent = [&](const char* key) { return !book.contains(key) || book[key].is_null(); };
    if (absent("opts")) book["opts"] = Json::object();
    if (absent("platforms")) book["platforms"] = data::table("platforms.json").at("defaults");
    if (absent("store")) book["store"] = Json{{"amazonStore", "com"}, {"amazonTag", ""}, {"appleToken", ""}};
    if (absent("numbering")) book["numbering"] = Json{{"initial", 1}, {"resetParts", false}};
    if (absent("language")) book["language"] = "en";
    if (absent("terms")) book["terms"] = Json::object();
    if (absent("contributors")) book["contributors"] = Json::array();
    if (absent("smartQuotes")) book["smartQuotes"] = true;

    Json& els = book["elements"];
    if (!els.is_array()) els = Json::array();
    // An entry that is not a record can't be shown or saved as an element; one
    // without an id couldn't be selected, linked or kept in history.
    Json kept = Json::array();
    for (Json& el : els) {
        if (!el.is_object()) continue;
        if (str(el, "id").empty()) el["id"] = uid();
        kept.push_back(std::move(el));
    }
    els = std::move(kept);

    // "sneakpeek" becomes uncategorized. An unknown type is kept in newerType while the element is
    // uncategorized, and an uncategorized element whose newerType is now a known type gets it
    // back: "map" unknown gives uncategorized with newerType "map".
    for (Json& el : els) {
        std::string type = str(el, "type");
        if (type == "sneakpeek") type = "uncategorized";
        if (!isType(type)) {
            if (!type.empty()) el["newerType"] = type;
            type = "uncategorized";
        }
        if (type == "uncategorized") {
            std::string newer = str(el, "newerType");
            if (isType(newer)) {
                type = newer;
                el.erase("newerType");
            }
        }
        el["type"] = type;
    }
    // Both repairs rely on the elements being records with ids, which the steps above ensure.
    mergeDuplicateFrames(book);
    repairVellumVolumes(book);
    return book;
}

// Entries of the old characters list join the codex typed as characters, and non-record entries
// are dropped. The list is erased even when it is not an array, so a second call adds nothing
// twice.
Json& readCodex(Json& book) {
    if (!book.contains("codex") || !book["codex"].is_array()) book["codex"] = Json::array();
    if (auto old = book.find("characters"); old != book.end()) {
        if (old->is_array())
            for (Json entry : *old) {
                if (!entry.is_object()) continue;
                entry["type"] = "character";
                book["codex"].push_back(std::move(entry));
            }
        book.erase("characters");
    }
    return book["codex"];
}

// "guillemets" reads as "angle-in"; every other value, including an absent one read as "", is
// returned unchanged.
std::string quoteStyleOf(const Json& book) {
    std::string style = str(book, "quoteStyle");
    return style == "guillemets" ? "angle-in" : style;
}

}  // namespace orvelle::model
