#include "core/base/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::text {
namespace {

const std::string FFFD = "\xEF\xBF\xBD";

// Ill-formed bytes become one U+FFFD per maximal invalid prefix, as a
// browser's decoder gives them, so both sides count the same characters.
TEST(TextUtf8, RepairsLikeABrowserDecoder) {
    struct Case {
        const char* name;
        std::string in;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"valid mixed scripts", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"a genuine U+FFFD stays", FFFD, FFFD},
        {"stray continuation", "a\x80" "b", "a" + FFFD + "b"},
        {"byte never in UTF-8", "\xFF", FFFD},
        {"truncated three-byte sequence is one character", "\xE2\x82" "a", FFFD + "a"},
        {"truncated four-byte sequence at the end", "x\xF0\x9F\x98", "x" + FFFD},
        {"overlong slash, two bytes", "\xC0\xAF", FFFD + FFFD},
        {"overlong three-byte", "\xE0\x80\xAF", FFFD + FFFD + FFFD},
        {"encoded surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
        {"lead followed by ASCII keeps the ASCII", "\xC3(", FFFD + "("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toValidUtf8(c.in), c.expected);
        EXPECT_EQ(isValidUtf8(c.in), c.in == c.expected);
        // Decoding and re-encoding one code point at a time gives the same text.
        std::string rebuilt;
        for (std::size_t pos = 0; pos < c.in.size();) appendUtf8(rebuilt, nextCodePoint(c.in, pos));
        EXPECT_EQ(rebuilt, c.expected);
    }
}

TEST(TextUtf8, EncodesEveryLengthAndRefusesNonCharacters) {
    struct Case {
        char32_t cp;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, FFFD},
        {0xDFFF, FFFD},
        {0x110000, FFFD},
    };
    for (const Case& c : cases) {
        std::string out;
        appendUtf8(out, c.cp);
        EXPECT_EQ(out, c.expected) << std::hex << static_cast<unsigned>(c.cp);
    }
}

TEST(TextUtf16, ConvertsBothWaysAndReplacesLoneSurrogates) {
    EXPECT_EQ(toUtf16("a\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xD83D, 0xDE00}));
    EXPECT_EQ(toUtf16("\xFF"), std::u16string(1, 0xFFFD));
    EXPECT_EQ(fromUtf16(std::u16string{u'a', 0xD83D, 0xDE00}), "a\xF0\x9F\x98\x80");

    const std::vector<std::pair<std::u16string, std::string>> lone = {
        {{0xD800, u'x'}, FFFD + "x"},
        {{u'x', 0xD83D}, "x" + FFFD},
        {{0xDE00, 0xD83D}, FFFD + FFFD},
        {{0xD83D, 0xD83D, 0xDE00}, FFFD + "\xF0\x9F\x98\x80"},
    };
    for (const auto& [in, expected] : lone) EXPECT_EQ(fromUtf16(in), expected);
}

TEST(TextUtf16, LengthCountsCodeUnitsLikeJavaScript) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},                                             // é precomposed
        {"e\xCC\x81", 2},                                            // e + combining acute
        {"\xF0\x9F\x98\x80", 2},                                     // 😀
        {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 5},         // woman, ZWJ, girl
        {"\xE2\x82" "a", 2},                                         // U+FFFD and a
    };
    for (const auto& [s, length] : cases) EXPECT_EQ(utf16Length(s), length) << s;
}

TEST(TextUtf16, SliceClampsAndNeverCutsACharacter) {
    const std::string emoji = "\xF0\x9F\x98\x80";  // units 1 and 2 of "a😀b"
    const std::string s = "a" + emoji + "b";
    struct Case {
        std::size_t start;
        std::size_t end;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {0, std::string::npos, s},
        {0, 1, "a"},
        {0, 2, "a" + emoji},     // end inside the pair moves after it
        {2, 4, emoji + "b"},     // start inside the pair moves before it
        {2, 3, emoji},
        {1, 3, emoji},
        {3, 4, "b"},
        {3, 99, "b"},            // end clamped to the length
        {4, 9, ""},              // start at the end
        {7, 9, ""},              // start past the end
        {3, 1, ""},              // start after end gives nothing, as slice does
        {2, 2, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16Slice(s, c.start, c.end), c.expected) << c.start << ".." << c.end;
    }
}

TEST(TextCase, MapsWithTheBooksLanguage) {
    struct Case {
        const char* in;
        const char* language;
        bool upper;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Stra\xC3\x9F" "e", "", true, "STRASSE"},            // ß has no single capital
        {"Stra\xC3\x9F" "e", "de", true, "STRASSE"},
        {"istanbul", "", true, "ISTANBUL"},
        {"istanbul", "tr", true, "\xC4\xB0STANBUL"},          // dotted capital İ
        {"\xC4\xB0zmir", "tr", false, "izmir"},
        {"IRMAK", "tr", false, "\xC4\xB1rmak"},               // dotless ı
        {"\xC4\xB0", "", false, "i\xCC\x87"},                 // root keeps the dot as a mark
        {"\xCE\xA3\xCE\x91\xCE\xA3", "", false, "\xCF\x83\xCE\xB1\xCF\x82"},  // final sigma
        {"Hello", "not a language tag!", false, "hello"},     // unusable tag: root
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " / " + c.language);
        EXPECT_EQ(c.upper ? toUpper(c.in, c.language) : toLower(c.in, c.language), c.expected);
    }
}

TEST(TextNormalisation, ComposesDecomposesAndRemovesAccents) {
    EXPECT_EQ(normalizeNFC("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(normalizeNFD("\xC3\xA9"), "e\xCC\x81");
    EXPECT_EQ(normalizeNFKC("\xEF\xAC\x81"), "fi");           // ﬁ ligature
    EXPECT_EQ(normalizeNFKC("\xE2\x91\xA0"), "1");            // circled one
    EXPECT_EQ(normalizeNFC("a\xFF"), "a" + FFFD);

    const std::vector<std::pair<std::string, std::string>> accents = {
        {"\xC3\x85ngstr\xC3\xB6m \xC3\x89mile \xC3\x87\xC3\xA0", "Angstrom Emile Ca"},
        {"na\xC3\xAFve caf\xC3\xA9", "naive cafe"},
        {"e\xCC\x81\xCC\xA3", "e"},                            // stacked marks all go
        {"\xC3\x98resund", "\xC3\x98resund"},                  // Ø has no decomposition
        {"Stra\xC3\x9F" "e", "Stra\xC3\x9F" "e"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const auto& [in, expected] : accents) EXPECT_EQ(removeAccents(in), expected) << in;
}

TEST(TextClasses, FollowUnicodeAndJavaScript) {
    struct Case {
        char32_t c;
        bool letter, digit, space, punctuation;
    };
    const std::vector<Case> cases = {
        {U'a', true, false, false, false},
        {0xE9, true, false, false, false},      // é
        {0x4E2D, true, false, false, false},    // 中
        {U'5', false, true, false, false},
        {0x0663, false, true, false, false},    // Arabic-Indic three
        {0xBD, false, false, false, false},     // ½ is a number but not a decimal digit
        {0x0301, false, false, false, false},   // combining acute
        {U'-', false, false, false, true},
        {0x2014, false, false, false, true},    // em dash
        {0xAB, false, false, false, true},      // «
        {U' ', false, false, true, false},
        {U'\t', false, false, true, false},
        {0x0B, false, false, true, false},
        {0xA0, false, false, true, false},
        {0x1680, false, false, true, false},
        {0x2000, false, false, true, false},
        {0x200A, false, false, true, false},
        {0x2028, false, false, true, false},
        {0x2029, false, false, true, false},
        {0x202F, false, false, true, false},
        {0x205F, false, false, true, false},
        {0x3000, false, false, true, false},
        {0xFEFF, false, false, true, false},
        {0x200B, false, false, false, false},   // zero-width space is not \s
        {0x85, false, false, false, false},     // next line is not \s either
        {0x180E, false, false, false, false},   // no longer a space separator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.c));
        EXPECT_EQ(isLetter(c.c), c.letter);
        EXPECT_EQ(isDigit(c.c), c.digit);
        EXPECT_EQ(isLetterOrDigit(c.c), c.letter || c.digit);
        EXPECT_EQ(isJsWhiteSpace(c.c), c.space);
        EXPECT_EQ(isPunctuation(c.c), c.punctuation);
    }
}

TEST(TextTrim, RemovesJavaScriptWhiteSpaceAtBothEnds) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {" \t\n ", ""},
        {"\xC2\xA0\t a b \xE3\x80\x80\xEF\xBB\xBF", "a b"},      // NBSP, ideographic space, BOM
        {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width spaces stay
        {"  \xFF  ", "\xFF"},                                     // bytes inside are kept as they are
        {"word", "word"},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(trim(in), expected) << in;
}

TEST(TextCountWords, CountsAsTheEditorDoes) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"   \n\t ", 0},
        {"hello world", 2},
        {"  leading and trailing  ", 3},
        {"well-known", 2},
        {"well\xE2\x80\x90known", 2},          // U+2010 hyphen
        {"well\xE2\x80\x91known", 2},          // U+2011 non-breaking hyphen
        {"mother-in-law", 3},
        {"3-4", 1},                            // only a hyphen between letters splits
        {"A-1", 1},
        {"-dash", 1},
        {"x - y", 2},                          // a lone hyphen is not a word
        {"\xE2\x80\x94", 0},                   // an em dash alone
        {"wait \xE2\x80\x94 what", 2},
        {"wait\xE2\x80\x94what", 1},           // only hyphens split, not dashes
        {"2026", 1},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87", 1},  // CJK without spaces
        {"\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E", 2},
        {"\xD9\xA3\xD9\xA4", 1},               // Arabic-Indic digits
        {"one\xC2\xA0two", 2},                 // NBSP separates
        {"one\xE2\x80\x8Btwo", 1},             // zero-width space does not
        {"\xE2\x80\x9CQuoted,\xE2\x80\x9D she said.", 3},
        {"... !!! ???", 0},
    };
    for (const auto& [in, words] : cases) EXPECT_EQ(countWords(in), words) << in;
}

}  // namespace
}  // namespace orvelle::text
