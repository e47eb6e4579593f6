#include "core/base/text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace orvelle::text {

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The UTF-16 length of a code point as nextCodePoint gives it.
std::size_t unitsOf(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

icu::UnicodeString toIcu(std::string_view s) {
    std::u16string units = toUtf16(s);
    return icu::UnicodeString(units.data(), static_cast<int32_t>(units.size()));
}

std::string fromIcu(const icu::UnicodeString& u) {
    return fromUtf16(std::u16string_view(u.getBuffer(), static_cast<std::size_t>(u.length())));
}

// An empty tag means the root locale, never the process's own, so that the
// same book gives the same text on every machine.
icu::Locale localeOf(std::string_view language) {
    if (language.empty()) return icu::Locale::getRoot();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(
        icu::StringPiece(language.data(), static_cast<int32_t>(language.size())), status);
    if (U_FAILURE(status) || locale.isBogus()) return icu::Locale::getRoot();
    return locale;
}

using NormalizerGetter = const icu::Normalizer2* (*)(UErrorCode&);

icu::UnicodeString normalize(const icu::UnicodeString& u, NormalizerGetter getter) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = getter(status);
    icu::UnicodeString result;
    if (U_SUCCESS(status)) result = normalizer->normalize(u, status);
    // The normalisation data is linked into the program; without it the build is broken.
    if (U_FAILURE(status)) throw std::logic_error(std::string("ICU normalisation failed: ") + u_errorName(status));
    return result;
}

}  // namespace

// Ill-formed input is replaced the way a browser's UTF-8 decoder does it: one
// U+FFFD for each maximal prefix of a valid sequence, so that lengths and
// offsets agree with what the page sees after decoding the same bytes.
char32_t nextCodePoint(std::string_view s, std::size_t& pos) {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byteAt(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t need;
    char32_t cp;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        ++pos;
        return REPLACEMENT;
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        if (i >= s.size()) {
            pos = i;
            return REPLACEMENT;
        }
        unsigned char b = byteAt(i);
        bool fits = k == 0 ? (b >= low && b <= high) : isContinuation(b);
        if (!fits) {
            pos = i;
            return REPLACEMENT;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || isSurrogate(cp)) cp = REPLACEMENT;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool isValidUtf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t start = pos;
        if (nextCodePoint(s, pos) == REPLACEMENT && s.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

std::string toValidUtf8(std::string_view s) {
    if (isValidUtf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t pos = 0;
    while (pos < s.size()) appendUtf8(out, nextCodePoint(s, pos));
    return out;
}

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp = nextCodePoint(s, pos);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);  // a lone surrogate comes out as U+FFFD
    }
    return out;
}

std::size_t utf16Length(std::string_view s) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < s.size()) units += unitsOf(nextCodePoint(s, pos));
    return units;
}

std::string utf16Slice(std::string_view s, std::size_t start, std::size_t end) {
    if (start >= end) return {};
    // Walk code points; a character starts the slice when its last unit is at
    // or after start, and ends it when its first unit is before end, so a
    // bound inside a surrogate pair takes the whole character.
    std::size_t units = 0;
    std::size_t pos = 0;
    std::size_t from = s.size();
    while (pos < s.size()) {
        std::size_t at = pos;
        std::size_t next = units + unitsOf(nextCodePoint(s, pos));
        if (next > start) {
            from = at;
            units = next;
            break;
        }
        units = next;
    }
    if (from == s.size()) return {};
    std::size_t to = pos;
    while (to < s.size() && units < end) {
        units += unitsOf(nextCodePoint(s, to));
    }
    return std::string(s.substr(from, to - from));
}

std::string toLower(std::string_view s, std::string_view language) {
    icu::UnicodeString u = toIcu(s);
    u.toLower(localeOf(language));
    return fromIcu(u);
}

std::string toUpper(std::string_view s, std::string_view language) {
    icu::UnicodeString u = toIcu(s);
    u.toUpper(localeOf(language));
    return fromIcu(u);
}

std::string normalizeNFC(std::string_view s) {
    return fromIcu(normalize(toIcu(s), &icu::Normalizer2::getNFCInstance));
}

std::string normalizeNFD(std::string_view s) {
    return fromIcu(normalize(toIcu(s), &icu::Normalizer2::getNFDInstance));
}

std::string normalizeNFKC(std::string_view s) {
    return fromIcu(normalize(toIcu(s), &icu::Normalizer2::getNFKCInstance));
}

std::string removeAccents(std::string_view s) {
    icu::UnicodeString decomposed = normalize(toIcu(s), &icu::Normalizer2::getNFDInstance);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
        i += U16_LENGTH(c);
    }
    return fromIcu(kept);
}

bool isLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }

bool isDigit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

bool isLetterOrDigit(char32_t c) { return isLetter(c) || isDigit(c); }

// Exactly the characters JavaScript's \s and trim() take: WhiteSpace and
// LineTerminator. Zero-width space and U+0085 are not among them.
bool isJsWhiteSpace(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

bool isPunctuation(char32_t c) { return u_ispunct(static_cast<UChar32>(c)); }

std::string trim(std::string_view s) {
    std::size_t from = s.size();
    std::size_t to = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        std::size_t at = pos;
        if (!isJsWhiteSpace(nextCodePoint(s, pos))) {
            if (from == s.size()) from = at;
            to = pos;
        }
    }
    if (from >= to) return {};
    return std::string(s.substr(from, to - from));
}

std::size_t countWords(std::string_view s) {
    // One pass with a look-behind and a look-ahead of one code point: a hyphen
    // between two letters separates like white space, so "well-known" is two.
    const auto isHyphen = [](char32_t c) { return c == U'-' || c == 0x2010 || c == 0x2011; };
    std::size_t words = 0;
    bool inPiece = false;
    bool pieceCounts = false;
    char32_t previous = 0;
    std::size_t pos = 0;
    char32_t current = pos < s.size() ? nextCodePoint(s, pos) : 0;
    bool haveCurrent = !s.empty();
    while (haveCurrent) {
        bool haveNext = pos < s.size();
        char32_t next = haveNext ? nextCodePoint(s, pos) : 0;
        bool separates = isJsWhiteSpace(current) ||
                         (isHyphen(current) && isLetter(previous) && haveNext && isLetter(next));
        if (separates) {
            if (inPiece && pieceCounts) ++words;
            inPiece = false;
            pieceCounts = false;
        } else {
            inPiece = true;
            pieceCounts = pieceCounts || isLetterOrDigit(current);
        }
        previous = current;
        current = next;
        haveCurrent = haveNext;
    }
    if (inPiece && pieceCounts) ++words;
    return words;
}

}  // namespace orvelle::text
