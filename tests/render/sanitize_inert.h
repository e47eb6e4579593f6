// What "safe" means for the output of safeHTML, written independently of the
// sanitiser's own tables: the output is parsed again the way the editor takes
// it (innerHTML of a body element) and every node is inspected. Used by the
// corpus tests and by the fuzz target.
#pragma once
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/html.h"
#include "core/base/json.h"

namespace orvelle::render::testing {

// Only A to Z are changed, so bytes of multibyte UTF-8 pass untouched.
inline std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Also strips vertical tab; an all-space input gives an empty string.
inline std::string trimAsciiSpace(std::string_view s) {
    const char* ws = " \t\n\r\f\v";
    std::size_t a = s.find_first_not_of(ws);
    if (a == std::string_view::npos) return {};
    std::size_t b = s.find_last_not_of(ws);
    return std::string(s.substr(a, b - a + 1));
}

// Plain substring search; true if any needle occurs anywhere.
inline bool containsAny(std::string_view s, std::initializer_list<std::string_view> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](std::string_view n) { return s.find(n) != std::string_view::npos; });
}

// Elements that run script, load something, submit something or change how
// the rest of the markup is parsed.
inline bool isDangerousElement(std::string_view name) {
    // Compared against names already lowered by inertProblem; anything not listed passes this
    // check.
    static const std::vector<std::string_view> DANGEROUS = {
        "script", "style",  "iframe",  "frame",    "frameset", "object", "embed",    "applet",   "svg",
        "math",   "form",   "input",   "button",   "textarea", "select", "option",   "template", "video",
        "audio",  "source", "track",   "picture",  "link",     "meta",   "base",     "noscript", "noembed",
        "noframes", "xmp",  "plaintext", "title",  "dialog",   "slot",   "portal",   "fencedframe", "param",
        "keygen", "isindex", "bgsound", "selectedcontent"};
    return std::find(DANGEROUS.begin(), DANGEROUS.end(), name) != DANGEROUS.end();
}

// Trims and lowers first, so a value like "  HTTPS:" counts; "#" admits a fragment on the same
// page.
inline bool isSafeHref(std::string_view value) {
    std::string v = lowerAscii(trimAsciiSpace(value));
    return v.starts_with("http:") || v.starts_with("https:") || v.starts_with("mailto:") || v.starts_with('#');
}

// CSS as a browser reads it, reduced to what matters here: escapes decoded,
// strings kept with their quotes (a quote ends a word), comments outside
// strings gone.
inline std::string cssAsRead(std::string_view s) {
    // escape() is called with i on a backslash. A backslash that is last or before a line break is
    // kept as itself. A non-hex escape yields the next character. Up to six hex digits yield one
    // code point and swallow one following space, so "u\72l(" reads as "url(". A string is copied
    // through its closing quote or up to a line break, and an unclosed comment swallows the rest
    // of the text.
    std::string out;
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    std::size_t i = 0;
    auto escape = [&] {
        if (i + 1 >= s.size() || s[i + 1] == '\n' || s[i + 1] == '\r' || s[i + 1] == '\f') {
            out += s[i++];
            return;
        }
        if (!isHex(s[i + 1])) {
            out += s[i + 1];
            i += 2;
            return;
        }
        unsigned long cp = 0;
        std::size_t j = i + 1;
        for (int n = 0; n < 6 && j < s.size() && isHex(s[j]); ++n, ++j) {
            const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(s[j])));
            cp = cp * 16 + static_cast<unsigned long>(h <= '9' ? h - '0' : h - 'a' + 10);
        }
        if (j < s.size() && isSpace(s[j])) ++j;
        // Only ASCII can spell one of the words; anything else stands in as '?'.
        out += cp < 0x80 && cp > 0 ? static_cast<char>(cp) : '?';
        i = j;
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\\') {
            escape();
        } else if (c == '"' || c == '\'') {
            out += s[i++];
            while (i < s.size()) {
                if (s[i] == '\\') {
                    escape();
                    continue;
                }
                const char d = s[i++];
                out += d;
                if (d == c || d == '\n') break;
            }
        } else if (s.substr(i).starts_with("/*")) {
            std::size_t end = s.find("*/", i + 2);
            i = end == std::string_view::npos ? s.size() : end + 2;
        } else {
            out += c;
            ++i;
        }
    }
    return lowerAscii(out);
}

// A style is inert when a browser reading it meets none of the words that
// fetch or run.
inline bool isInertStyle(std::string_view value) {
    // Lowered text is searched, so "URL(" and "Url (" match as well.
    const std::string css = cssAsRead(value);
    if (containsAny(css, {"@import", "image-set", "-moz-binding"})) return false;
    // Each word counts only when its follower comes next after optional white space. Searching
    // again from at + 1 checks every occurrence, so an earlier harmless "url" cannot hide a later
    // "url(".
    for (auto [word, next] : {std::pair{"url", '('}, std::pair{"expression", '('}, std::pair{"behavior", ':'}}) {
        for (std::size_t at = css.find(word); at != std::string::npos; at = css.find(word, at + 1)) {
            std::size_t k = at + std::string_view(word).size();
            while (k < css.size() && std::string_view(" \t\n\r\f").find(css[k]) != std::string_view::npos) ++k;
            if (k < css.size() && css[k] == next) return false;
        }
    }
    return true;
}

// The accepted shape is an object of objects of strings. custom must be an http or https address,
// and every other field must be free of markup characters; anything unreadable or differently
// shaped fails.
inline bool isCleanStoreIds(std::string_view value) {
    auto parsed = json::parse(value);
    if (!parsed.ok() || !parsed->is_object()) return false;
    for (const auto& [platform, entry] : parsed->items()) {
        if (!entry.is_object()) return false;
        for (const auto& [field, text] : entry.items()) {
            if (!text.is_string()) return false;
            const std::string& s = text.get_ref<const std::string&>();
            if (field == "custom" && !(lowerAscii(s).starts_with("http://") || lowerAscii(s).starts_with("https://"))) {
                return false;
            }
            if (field != "custom" && s.find_first_of("<>\"'`;{}()\\") != std::string::npos) return false;
        }
    }
    return true;
}

// Checks run in a fixed order and the first failure is reported with the element and attribute.
// Names are compared lowered, and the closing sequences are sought in the lowered value, where
// "]>" also covers "]]>".
inline std::string attributeProblem(const html::Node& element, const html::Attribute& attr) {
    const std::string name = lowerAscii(attr.name);
    const std::string& value = attr.value;
    const std::string where = "<" + element.name + " " + attr.name + "=\"" + value + "\">";
    if (name.starts_with("on")) return "event handler " + where;
    for (std::string_view forbidden :
         {"srcset", "action", "formaction", "ping", "background", "poster", "target", "usemap", "xlink:href",
          "srcdoc", "dynsrc", "lowsrc", "data", "codebase", "formtarget"}) {
        if (name == forbidden) return "forbidden attribute " + where;
    }
    if (containsAny(lowerAscii(value), {"-->", "--!>", "]>", "</script", "</style", "</title", "</textarea",
                                        "</noscript", "</iframe", "</xmp", "</noembed", "</noframes"})) {
        return "value that closes markup " + where;
    }
    if (name == "href" && !isSafeHref(value)) return "unsafe address " + where;
    // A picture must be on img, start with "data:image/" in any case, and hold no white space,
    // quotes, angle brackets, backtick or backslash.
    if (name == "src" && (element.name != "img" || !lowerAscii(value).starts_with("data:image/") ||
                          value.find_first_of(" \t\n\r\f\"'<>`\\") != std::string::npos)) {
        return "unsafe picture " + where;
    }
    if (name == "style" && !isInertStyle(value)) return "style that can fetch or run " + where;
    if (name == "data-ids" && !isCleanStoreIds(value)) return "unclean store ids " + where;
    if (name.starts_with("data-") && name != "data-ids" && value.find_first_of("<>\"'`;{}()\\") != std::string::npos) {
        return "data attribute with markup characters " + where;
    }
    if (name == "is" && !value.empty()) return "customised element " + where;
    return {};
}

// Empty when the markup is inert, else a description of the first problem.
inline std::string inertProblem(std::string_view safeMarkup) {
    // Parsed as a fragment, the way innerHTML reads it. An explicit stack stands in for recursion
    // so deeply nested output cannot exhaust the call stack; children are popped last-first, so
    // the first problem reported is found depth-first from the last child.
    std::unique_ptr<html::Node> root = html::parseFragment(safeMarkup);
    std::vector<const html::Node*> stack{root.get()};
    while (!stack.empty()) {
        const html::Node* node = stack.back();
        stack.pop_back();
        if (node->type == html::NodeType::Comment) return "comment <!--" + node->text + "-->";
        if (node->isElement()) {
            // Anything outside the HTML namespace, such as an svg or math subtree, fails even when
            // its name is not on the list.
            if (node->ns != html::Namespace::Html) return "foreign element <" + node->name + ">";
            const std::string name = lowerAscii(node->name);
            if (isDangerousElement(name)) return "element <" + name + ">";
            // A dash marks a custom element name and a colon a prefixed one; either fails.
            if (name.find('-') != std::string::npos || name.find(':') != std::string::npos) {
                return "custom element <" + name + ">";
            }
            for (const html::Attribute& attr : node->attrs) {
                if (std::string problem = attributeProblem(*node, attr); !problem.empty()) return problem;
            }
        }
        for (const auto& child : node->children) stack.push_back(child.get());
    }
    return {};
}

}  // namespace orvelle::render::testing
