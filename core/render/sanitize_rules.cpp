// The value rules of the safety check: tame, unsafeKey, SAFE_IMG and the link
// checks. Hand-written matchers, because these run over picture data that can
// be megabytes long and over book text that must never meet std::regex.
#include <array>
#include <cstddef>

#include "core/base/text.h"
#include "core/render/sanitize.h"

namespace orvelle::render {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(s[i]) != prefix[i]) return false;
    }
    return true;
}

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// True when s holds none of the characters that could end an attribute or a
// CSS string early: quotes, angle brackets, backtick, backslash, and no white
// space in JavaScript's sense (so U+00A0 and U+2028 count too).
bool freeOfBreakouts(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        unsigned char b = static_cast<unsigned char>(s[pos]);
        if (b < 0x80) {
            char c = static_cast<char>(b);
            if (c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == '\\') return false;
            if (text::isJsWhiteSpace(static_cast<char32_t>(b))) return false;
            ++pos;
            continue;
        }
        if (text::isJsWhiteSpace(text::nextCodePoint(s, pos))) return false;
    }
    return true;
}

constexpr std::array<std::string_view, 8> IMAGE_TYPES = {"png", "jpeg", "jpg", "gif", "webp", "bmp", "avif", "svg+xml"};

}  // namespace

std::string tame(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
            case '\'': out += "\u2019"; break;
            case '"': out += "\u201D"; break;
            case '<': case '>': case ';': case '{': case '}': case '(': case ')': case '\\': case '`': break;
            default: out += c;
        }
    }
    return out;
}

bool unsafeKey(std::string_view key) {
    if (key == "__proto__" || key == "constructor" || key == "prototype") return true;
    return key.find_first_of("<>\"'`;{}()\\") != std::string_view::npos;
}

bool SafeImagePattern::test(std::string_view src) const {
    constexpr std::string_view PREFIX = "data:image/";
    if (!startsWithNoCase(src, PREFIX)) return false;
    std::size_t pos = PREFIX.size();
    // The longest type that fits wins ("jpeg" before "jpg" cannot clash: the
    // character after the type must be ';' or ',').
    bool typed = false;
    for (std::string_view type : IMAGE_TYPES) {
        if (startsWithNoCase(src.substr(pos), type)) {
            std::size_t after = pos + type.size();
            if (after < src.size() && (src[after] == ';' || src[after] == ',')) {
                pos = after;
                typed = true;
                break;
            }
        }
    }
    if (!typed) return false;
    while (pos < src.size() && src[pos] == ';') {
        std::size_t start = ++pos;
        while (pos < src.size() && (isAsciiAlnum(src[pos]) || src[pos] == '=' || src[pos] == '.' ||
                                    src[pos] == '+' || src[pos] == '-')) {
            ++pos;
        }
        if (pos == start) return false;
    }
    if (pos >= src.size() || src[pos] != ',') return false;
    return freeOfBreakouts(src.substr(pos + 1));
}

bool isWebAddress(std::string_view value) {
    return (startsWithNoCase(value, "http://") || startsWithNoCase(value, "https://")) && freeOfBreakouts(value);
}

bool isSafeLink(std::string_view value) {
    return isWebAddress(value) || (startsWithNoCase(value, "mailto:") && freeOfBreakouts(value));
}

}  // namespace orvelle::render
