// Chapter headings and the pictures that go with them.
#include <cstdio>
#include <mutex>
#include <set>

#include "core/base/base64.h"
#include "core/print/pdf_images.h"

#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/block_fields.h"
#include "core/render/markup.h"
#include "core/render/markup_util.h"
#include "core/render/numbering.h"

namespace orvelle::render {

namespace {

using json::Json;
using fields::attr;

// The book's heading picture record named by the element, or nullptr.
const Json* headImageOf(const RenderContext& context, const Json& element) {
    // Needs a non-empty key, a headImages object in the book, and an entry there with a non-empty
    // src.
    std::string key = model::str(element, "headImage");
    if (key.empty() || !context.book) return nullptr;
    auto images = context.book->find("headImages");
    if (images == context.book->end() || !images->is_object()) return nullptr;
    auto it = images->find(key);
    if (it == images->end() || !it->is_object() || model::str(*it, "src").empty()) return nullptr;
    return &*it;
}

std::string headAlignOf(const RenderContext& context, const Json& element) {
    // The element's own align, from headOwnOf, wins over the style's headAlign, which defaults to
    // center.
    std::string align = model::str(headOwnOf(context.style, element), "align");
    if (align.empty()) align = model::str(context.style, "headAlign", "center");
    return align;
}

bool allowsAuthor(std::string_view type) {
    const Json* info = model::typeInfo(type);
    return info && model::isTrue(*info, "author");
}

std::string ornamentBlock(const RenderContext& context) {
    // The context's ornament comes first, then the style's ornamentImg, then
    // context.styleOrnament. With none of them set, no block is written.
    std::string address = context.ornament;
    if (address.empty()) address = model::str(context.style, "ornamentImg");
    if (address.empty()) address = context.styleOrnament;
    if (address.empty()) return {};
    std::string out = "<div class=\"head-ornament\"><img class=\"ornament\"";
    attr(out, "src", address);
    out += " alt=\"\"/></div>";
    return out;
}

std::string imgTag(const RenderContext& context, const Json& picture, std::string_view extraStyle = "") {
    std::string out = "<img";
    attr(out, "src", pictureAddress(context, model::str(picture, "src")));
    attr(out, "alt", model::str(picture, "alt"));
    if (!extraStyle.empty()) attr(out, "style", extraStyle);
    return out + "/>";
}

// The bytes of a picture's data address; empty when it is not one.
std::string dataAddressBytes(const std::string& src) {
    // Base64 data is decoded as a whole. Otherwise percent escapes are decoded, so "%41" gives
    // 'A', and a % without two hex digits after it stays as written.
    if (src.rfind("data:", 0) != 0) return {};
    std::size_t comma = src.find(',');
    if (comma == std::string::npos) return {};
    std::string_view header(src.data(), comma);
    std::string_view data(src.data() + comma + 1, src.size() - comma - 1);
    if (header.find(";base64") != std::string_view::npos) return base64Decode(data);
    std::string out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        // c | 32 lowers ASCII letters, so A–F and a–f both map to 10–15; any other character gives
        // -1.
        auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : (c | 32) >= 'a' && (c | 32) <= 'f' ? (c | 32) - 'a' + 10 : -1; };
        if (data[i] == '%' && i + 2 < data.size() && hex(data[i + 1]) >= 0 && hex(data[i + 2]) >= 0) {
            out += static_cast<char>(hex(data[i + 1]) * 16 + hex(data[i + 2]));
            i += 2;
        } else {
            out += data[i];
        }
    }
    return out;
}

}  // namespace

// For each heading picture that lacks numeric w and h, decodes the bytes of its data address and
// fills them in; returns true when any were added. The failed set is shared across calls and
// threads under the mutex, but decoding runs outside the lock, so two threads may decode the same
// picture at once.
bool headImageSizes(Json& book) {
    // Pictures that failed once are not decoded again in this run.
    static std::mutex lock;
    static std::set<std::string> failed;
    auto images = book.find("headImages");
    if (images == book.end() || !images->is_object()) return false;
    bool added = false;
    for (auto& [key, picture] : images->items()) {
        if (!picture.is_object()) continue;
        auto w = picture.find("w");
        auto h = picture.find("h");
        if (w != picture.end() && h != picture.end() && w->is_number() && h->is_number()) continue;
        std::string src = model::str(picture, "src");
        if (src.empty()) continue;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (failed.count(src)) continue;
        }
        auto pixels = print::decodePicture(dataAddressBytes(src));
        if (!pixels || pixels->width <= 0 || pixels->height <= 0) {
            std::lock_guard<std::mutex> guard(lock);
            failed.insert(src);
            continue;
        }
        picture["w"] = pixels->width;
        picture["h"] = pixels->height;
        added = true;
    }
    return added;
}

// Each non-empty value becomes " own-<key>-<value>", with a leading space so the result can follow
// another class. For example, align left and size small give " own-align-left own-size-small".
std::string ownClasses(const Json& own, std::initializer_list<std::string_view> keys) {
    std::string out;
    for (std::string_view key : keys) {
        std::string value = model::str(own, key);
        if (value.empty()) continue;
        out += " own-" + std::string(key) + "-";
        // Values become class names: keep them to the letters and digits the
        // settings use, so a hand-edited record cannot open the attribute.
        for (char c : value)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') out += c;
    }
    return out;
}

// A non-empty headOwn on the element is returned unchanged. Otherwise body-zone elements and
// epilogues get nothing. Other matter gets the reduced set only while matterHead is "reduced", its
// default: size small and space less, adjusted by matterSpace, matterSize and matterAlign. For
// example, matterSpace full with matterSize large gives {"size": "large"}.
Json headOwnOf(const Json& style, const Json& element) {
    auto own = element.find("headOwn");
    if (own != element.end() && own->is_object() && !own->empty()) return *own;
    std::string type = model::str(element, "type");
    if (model::zoneOf(type) == "body" || type == "epilogue") return Json::object();
    std::string matterHead = model::str(style, "matterHead", "reduced");
    if (matterHead != "reduced") return Json::object();
    Json reduced = {{"size", "small"}, {"space", "less"}};
    std::string space = model::str(style, "matterSpace");
    if (space == "none") reduced["space"] = "none";
    else if (space == "full") reduced.erase("space");
    std::string size = model::str(style, "matterSize");
    if (size == "same") reduced.erase("size");
    else if (size == "large") reduced["size"] = "large";
    std::string align = model::str(style, "matterAlign");
    if (align == "left" || align == "center" || align == "right") reduced["align"] = align;
    return reduced;
}

std::string headImagePosition(const RenderContext& context, const Json& element) {
    std::string pos = model::str(element, "headImagePos");
    if (pos.empty()) pos = model::str(context.style, "headImgPos");
    // The element's choice wins over the style's. Unknown values become above, and below is kept
    // only for centered headings.
    if (pos != "below" && pos != "fullpage" && pos != "spread") pos = "above";
    if (pos == "below" && headAlignOf(context, element) != "center") pos = "above";
    return pos;
}

std::string headImageHTML(const RenderContext& context, const Json& element) {
    const Json* picture = headImageOf(context, element);
    // Full-page and spread pictures are left to headPictureHTML, and print-only pictures are left
    // out here.
    if (!picture || model::str(context.style, "headImgInclude") == "print") return {};
    std::string pos = headImagePosition(context, element);
    if (pos == "fullpage" || pos == "spread") return {};
    std::string cap;
    auto w = picture->find("w");
    auto h = picture->find("h");
    if (w != picture->end() && h != picture->end() && w->is_number() && h->is_number() && h->get<double>() > 0 &&
        w->get<double>() > 0) {
        // Never taller than 45% of the screen: the width that gives that height.
        char buffer[32];
        // A 1200 × 800 picture gives 45 × 1.5 = 67.5, so max-width 67.5vh, the width at which its
        // height is 45vh. The preview uses cqh instead, so the cap follows the preview container's
        // height.
        std::snprintf(buffer, sizeof buffer, "%.1f", 45.0 * w->get<double>() / h->get<double>());
        cap = "max-width:" + std::string(buffer) + (context.preview ? "cqh" : "vh");
    }
    return std::string("<div class=\"heading-image") + (pos == "below" ? " below" : "") + "\">" +
           imgTag(context, *picture, cap) + "</div>";
}

std::string headPictureHTML(const RenderContext& context, const Json& element) {
    const Json* picture = headImageOf(context, element);
    // Written only for full-page or spread positions, never when picture pages are placed apart,
    // and only for parts or elements whose heading is shown.
    if (!picture || context.picturePagesApart || model::str(context.style, "headImgInclude") == "print") return {};
    std::string pos = headImagePosition(context, element);
    if (pos != "fullpage" && pos != "spread") return {};
    if (model::str(element, "type") != "part" && !showsHeading(element)) return {};
    return "<figure class=\"full-image heading-picture\">" + imgTag(context, *picture) + "</figure>";
}

std::string headHTML(const RenderContext& context, const Json& element, long number) {
    const Json& book = *context.book;
    const Json& style = context.style;
    std::string type = model::str(element, "type");
    // Only chapters get a number label.
    std::string label = type == "chapter" ? chapterLabel(book, style, number) : std::string();
    std::string title = fillTitle(book, model::str(element, "title"));
    std::string headOrnament = model::str(style, "headOrnament");
    std::string ornament = headOrnament == "above" || headOrnament == "below" ? ornamentBlock(context) : "";

    std::string inner;
    std::string picture = headImageHTML(context, element);
    // Placement depends on the class string that headImageHTML writes; if that string changes
    // there, below pictures move above the heading.
    const bool pictureBelow = picture.find("heading-image below") != std::string::npos;
    if (!pictureBelow) inner += picture;
    if (headOrnament == "above") inner += ornament;

    // A split heading puts label and title into one h1 whenever either is present.
    if (model::isTrue(style, "headSplit") && type == "chapter" && (!label.empty() || !title.empty())) {
        inner += "<h1 class=\"chapter-split\"><span class=\"split-num\">" + escaped(label) +
                 "</span> <span class=\"split-sub\">" + escaped(title) + "</span></h1>";
    } else {
        if (!label.empty()) {
            std::string frame = model::str(style, "numFrame");
            std::string content = escaped(label);
            std::string cls = "chapter-number";
            // A frame style wraps the number in nested spans and takes precedence over numFlank,
            // which adds an empty span on each side.
            if (frame == "circle" || frame == "diamond" || frame == "square") {
                cls += " framed";
                content = "<span class=\"frame " + frame + "\"><span>" + content + "</span></span>";
            } else if (model::isTrue(style, "numFlank")) {
                cls += " flanked";
                content = "<span class=\"flank\"></span>" + content + "<span class=\"flank\"></span>";
            }
            inner += "<p class=\"" + cls + "\"";
            // With no title, no h1 follows, so the number paragraph becomes the level-1 heading
            // for assistive tools and is labelled with the full display title.
            if (title.empty()) {
                inner += " role=\"heading\" aria-level=\"1\"";
                attr(inner, "aria-label", displayTitle(book, style, element, number));
            }
            inner += ">" + content + "</p>";
        }
        // With neither label nor title, an h1 carries the display title instead.
        if (!title.empty()) inner += "<h1 class=\"chapter-title\">" + escaped(title) + "</h1>";
        else if (label.empty())
            inner += "<h1 class=\"chapter-title\">" + escaped(displayTitle(book, style, element, number)) + "</h1>";
    }
    if (!model::str(element, "subtitle").empty())
        inner += "<p class=\"chapter-subtitle\">" + escaped(model::str(element, "subtitle")) + "</p>";
    // The author line appears only for types whose type info allows an author.
    if (allowsAuthor(type) && !model::str(element, "author").empty())
        inner += "<p class=\"chapter-author\">" + escaped(model::str(element, "author")) + "</p>";
    if (headOrnament == "below") inner += ornament;
    if (pictureBelow) inner += picture;

    // The own classes come from headOwnOf, so the reduced matter settings also reach the header as
    // classes.
    return "<header class=\"chapter-head" + ownClasses(headOwnOf(style, element), {"align", "size", "space"}) + "\">" +
           inner + "</header>";
}

}  // namespace orvelle::render
