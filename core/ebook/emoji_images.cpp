/*
 * Turns emoji in the body text of a finished XHTML page into <img> references to PNG pictures, for
 * the platforms emojiPlatform accepts. bookHasEmoji lets a caller skip loading the picture set for
 * books without emoji. emojiImages walks the page once, copying comments and tags unchanged while
 * tagEnd and tagName track whether it is inside <body> and how deep inside <svg>. Only text
 * between tags there is searched. The caller's `used` map can be passed to every page, so each
 * key's PNG is fetched once and later pages reuse it.
 */
#include "core/ebook/emoji_images.h"

#include <vector>

#include "core/ebook/xml_text.h"
#include "core/model/util.h"
#include "core/print/pdf_emoji.h"

namespace orvelle::ebook {

using json::Json;

bool emojiPlatform(std::string_view platform) {
    return platform == "kindle" || platform == "kobo" || platform == "nook";
}

bool bookHasEmoji(const Json& book) {
    auto it = book.find("elements");
    if (it == book.end() || !it->is_array()) return false;
    for (const Json& el : *it) {
        if (!el.is_object()) continue;
        // Each element's "html" and "title" fields are checked; the first emoji found ends the
        // whole scan.
        for (const char* field : {"html", "title"})
            if (!print::findEmoji(model::str(el, field)).empty()) return true;
    }
    return false;
}

namespace {

// The end of the tag that starts at `at` ('<'), past its '>'; quoted
// attribute values may hold '>'.
std::size_t tagEnd(std::string_view s, std::size_t at) {
    // Holds the quote that opened the current attribute value, or 0 outside one; in <a
    // title="x>y">, the '>' after x is skipped because quote is '"'.
    char quote = 0;
    for (std::size_t i = at + 1; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    // An unclosed tag runs to the end of the page, so the caller copies the rest as it is.
    return s.size();
}

// The element name of the tag at `at` in lower case, with "/" before it for
// an end tag; empty for comments and processing instructions.
std::string tagName(std::string_view s, std::size_t at, std::size_t end) {
    std::size_t i = at + 1;
    std::string name;
    if (i < end && s[i] == '/') name += '/', ++i;
    for (; i < end; ++i) {
        char c = s[i];
        // Stops at the first character outside letters, digits, ':' and '-', so "<body class=..."
        // gives "body" and "<!DOCTYPE" gives "" because '!' ends it at once.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '-'))
            break;
        name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return name;
}

}  // namespace

std::string emojiImages(std::string_view page, const print::EmojiIndex& index,
                        std::map<std::string, std::string>& used) {
    std::string out;
    out.reserve(page.size());
    bool inBody = false;
    int svgDepth = 0;
    std::size_t pos = 0;
    while (pos < page.size()) {
        // Comments are copied whole before the tag branch, so an emoji or '>' inside them is never
        // touched; an unclosed comment takes the rest of the page.
        if (page.substr(pos, 4) == "<!--") {
            std::size_t close = page.find("-->", pos + 4);
            std::size_t end = close == std::string_view::npos ? page.size() : close + 3;
            out.append(page.substr(pos, end - pos));
            pos = end;
            continue;
        }
        if (page[pos] == '<') {
            std::size_t end = tagEnd(page, pos);
            std::string name = tagName(page, pos, end);
            // A tag ending in "/>", such as <svg .../>, opens nothing, so it must not raise
            // svgDepth.
            bool selfClosing = end >= 2 && page[end - 2] == '/';
            if (name == "body") inBody = true;
            if (name == "/body") inBody = false;
            if (name == "svg" && !selfClosing) ++svgDepth;
            if (name == "/svg" && svgDepth > 0) --svgDepth;
            out.append(page.substr(pos, end - pos));
            pos = end;
            continue;
        }
        std::size_t next = page.find('<', pos);
        if (next == std::string_view::npos) next = page.size();
        std::string_view text = page.substr(pos, next - pos);
        if (!inBody || svgDepth > 0) {
            out.append(text);
            pos = next;
            continue;
        }
        std::size_t done = 0;
        for (const print::EmojiMatch& m : print::findEmoji(text)) {
            auto picture = used.find(m.key);
            if (picture == used.end()) {
                std::string png = print::emojiPNG(index, m.key);
                if (png.empty()) continue;  // no picture: stays text
                picture = used.emplace(m.key, std::move(png)).first;
            }
            // Match offsets index into this text run; `done` marks how much of it is already
            // copied, so the text between matches is appended in order.
            std::string_view cluster = text.substr(m.start, m.length);
            out.append(text.substr(done, m.start - done));
            out += "<img class=\"emoji\" src=\"images/emoji/" + m.key + ".png\" alt=\"" + xmlAttr(cluster) + "\"/>";
            done = m.start + m.length;
        }
        out.append(text.substr(done));
        pos = next;
    }
    return out;
}

}  // namespace orvelle::ebook
