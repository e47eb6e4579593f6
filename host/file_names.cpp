/*
 * Cleans text into part of a file name. cleanedCharacters decodes UTF-8 to code points and turns
 * forbidden, control and white-space characters into at most one space between kept characters.
 * Both public functions then trim the result, cap its length in code points rather than bytes, and
 * encode it back to UTF-8.
 */
#include "host/file_names.h"

#include <vector>

#include "core/base/text.h"

namespace orvelle::host {

bool isUnicodeWhiteSpace(char32_t c) {
    switch (c) {
        case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A);
    }
}

bool isControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

namespace {

constexpr std::u32string_view FORBIDDEN = U"/\\:*?\"<>|";

// Steps shared by file names and labels: forbidden and control characters to
// spaces, white-space runs to single spaces, ends trimmed; code points out.
std::vector<char32_t> cleanedCharacters(std::string_view in) {
    std::vector<char32_t> out;
    bool pendingSpace = false;
    for (std::size_t pos = 0; pos < in.size();) {
        char32_t c = text::nextCodePoint(in, pos);
        if (isControlCharacter(c) || FORBIDDEN.find(c) != std::u32string_view::npos || isUnicodeWhiteSpace(c)) {
            // A run of these characters at the start sets no pending space, and a run at the end
            // is never flushed, which trims both ends: "  a \t b " gives "a b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(U' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return out;
}

std::string toUtf8(const std::vector<char32_t>& characters, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) text::appendUtf8(out, characters[i]);
    return out;
}

}  // namespace

std::string cleanFileName(std::string_view title) {
    constexpr std::size_t MAX_CHARACTERS = 80;
    auto characters = cleanedCharacters(title);
    std::size_t from = 0, to = characters.size();
    while (from < to && characters[from] == U'.') ++from;
    while (to > from && characters[to - 1] == U'.') --to;
    // The cap counts code points, so 80 characters can take more than 80 bytes.
    if (to - from > MAX_CHARACTERS) to = from + MAX_CHARACTERS;
    std::string name = toUtf8(characters, from, to);
    return name.empty() ? "Untitled" : name;
}

std::string cleanBackupLabel(std::string_view label) {
    constexpr std::size_t MAX_CHARACTERS = 60;
    auto characters = cleanedCharacters(label);
    return toUtf8(characters, 0, std::min(characters.size(), MAX_CHARACTERS));
}

}  // namespace orvelle::host
