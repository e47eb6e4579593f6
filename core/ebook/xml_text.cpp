/*
 * XML escaping for text and attribute values, plus small string helpers for writing ebook markup
 * and CSS. escape makes the input valid UTF-8, drops characters XML forbids and escapes markup
 * characters. In attribute mode it also escapes the double quote and the newline.
 */
#include "core/ebook/xml_text.h"

#include "core/base/text.h"

namespace orvelle::ebook {

namespace {

std::string escape(std::string_view s, bool attribute) {
    std::string valid = text::toValidUtf8(s);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(valid[i]);
        // C0 control characters other than tab, newline and carriage return are dropped.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        // U+FFFE and U+FFFF are not XML characters either.
        if (c == 0xEF && i + 2 < valid.size() && static_cast<unsigned char>(valid[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(valid[i + 2]) == 0xBE || static_cast<unsigned char>(valid[i + 2]) == 0xBF)) {
            // Skips the three UTF-8 bytes of that character.
            i += 2;
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // The apostrophe is never escaped, so attribute values must be written inside double
            // quotes.
            case '"': out += attribute ? "&quot;" : "\""; break;
            // Inside an attribute a raw newline would be normalised to a space when parsed, so it
            // is written as a character reference.
            case '\n': out += attribute ? "&#10;" : "\n"; break;
            default: out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

std::string xmlText(std::string_view s) { return escape(s, false); }
std::string xmlAttr(std::string_view s) { return escape(s, true); }

std::string cssCommentSafe(std::string_view s) {
    std::string out(s);
    for (auto at = out.find("*/"); at != std::string::npos; at = out.find("*/", at + 3)) out.replace(at, 2, "* /");
    return out;
}

// Runs of whitespace become one space. Leading whitespace is dropped because out is still empty,
// and trailing whitespace because a space is added only before a following character.
std::string collapseSpaces(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Empty pieces are kept: "a,,b" gives {"a", "", "b"}, and an empty string gives {""}.
std::vector<std::string> splitOn(std::string_view s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) {
            out.emplace_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

}  // namespace orvelle::ebook
