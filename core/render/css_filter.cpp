// The style attribute check. Content comes from pasted web pages and word
// processors, so style attributes are kept for the looks they carry, but
// nothing in them may make the web view fetch a picture or a stylesheet, or
// run script in old engines. CSS lets the same word be written many ways
// (u\72l(, \75rl(, u/**/rl(), so the test runs on the text as the CSS
// reader would see it: comments removed, then escapes decoded (an escaped
// "/" never starts a comment). A backslash that survives decoding was
// written as an escaped backslash: no honest style needs one, and refusing
// it stops escapes written twice.
#include <array>
#include <cstddef>
#include <string>

#include "core/base/text.h"
#include "core/render/sanitize.h"

namespace orvelle::render {
namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool isCssNewline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool isCssSpace(char c) { return c == ' ' || c == '\t' || isCssNewline(c); }

// CSS escapes as the CSS syntax reads them: a backslash and one to six hex
// digits (one white space after them belongs to the escape; zero, surrogates
// and values past U+10FFFF read as U+FFFD), or a backslash and any other
// character, which stands for itself. A backslash before a line break or at
// the very end is no escape, so it stays, and the style is then refused.
std::string decodeEscapes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= s.size() || isCssNewline(s[i + 1])) {
            out += c;
            ++i;
            continue;
        }
        if (isHexDigit(s[i + 1])) {
            char32_t cp = 0;
            std::size_t j = i + 1;
            for (int n = 0; n < 6 && j < s.size() && isHexDigit(s[j]); ++n, ++j) {
                cp = cp * 16 + static_cast<char32_t>(hexValue(s[j]));
            }
            if (j < s.size() && isCssSpace(s[j])) {
                j += (s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n') ? 2 : 1;
            }
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
            text::appendUtf8(out, cp);
            i = j;
            continue;
        }
        std::size_t j = i + 1;
        text::appendUtf8(out, text::nextCodePoint(s, j));
        i = j;
    }
    return out;
}

// Comments are dropped the way the CSS reader finds them: outside strings
// and not after a backslash, so a "/*" inside a string cannot hide what
// follows it. They are dropped without leaving a space: u/**/rl( then reads
// as url(, stricter than CSS itself and so on the safe side. An unterminated
// comment runs to the end; a string ends at its quote, a line break or the end.
std::string stripComments(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    auto copyEscape = [&] {
        out += s[i++];
        if (i < s.size()) out += s[i++];
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\\') {
            copyEscape();
        } else if (c == '"' || c == '\'') {
            out += s[i++];
            while (i < s.size()) {
                if (s[i] == '\\') {
                    copyEscape();
                    continue;
                }
                const char d = s[i++];
                out += d;
                if (d == c || isCssNewline(d)) break;
            }
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const std::size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos) break;
            i = end + 2;
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// After pos, skips white space in JavaScript's sense and tells whether the
// next character is want.
bool followedBy(std::string_view s, std::size_t pos, char want) {
    while (pos < s.size()) {
        std::size_t at = pos;
        char32_t cp = text::nextCodePoint(s, pos);
        if (!text::isJsWhiteSpace(cp)) return s[at] == want;
    }
    return false;
}

bool containsWordThen(std::string_view s, std::string_view word, char want) {
    for (std::size_t at = s.find(word); at != std::string_view::npos; at = s.find(word, at + 1)) {
        if (followedBy(s, at + word.size(), want)) return true;
    }
    return false;
}

constexpr std::array<std::string_view, 3> FORBIDDEN_WORDS = {"@import", "image-set", "-moz-binding"};

bool hasForbiddenWord(std::string_view lower) {
    for (std::string_view word : FORBIDDEN_WORDS) {
        if (lower.find(word) != std::string_view::npos) return true;
    }
    return containsWordThen(lower, "url", '(') || containsWordThen(lower, "expression", '(') ||
           containsWordThen(lower, "behavior", ':');
}

}  // namespace

bool isSafeStyle(std::string_view css) {
    const std::string decoded = decodeEscapes(stripComments(css));
    if (decoded.find('\\') != std::string::npos) return false;
    // Decoding can spell a comment (u\2f**/rl() that CSS itself never reads
    // as one; the words are looked for both with and without such comments.
    return !hasForbiddenWord(asciiLower(decoded)) && !hasForbiddenWord(asciiLower(stripComments(decoded)));
}

}  // namespace orvelle::render
