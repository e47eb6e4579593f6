#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/print/hyphen.h"
#include "core/base/text.h"
#include "tests/print/hyphen_dir.h"

namespace orvelle::print {
namespace {

class ShippedPatterns : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::useFetchedPatterns())
            GTEST_SKIP() << "no hyphenation patterns: run scripts/assets-hyphenation BUILD/assets/hyphenation";
    }
    static std::vector<int> points(const std::string& language, const std::string& word) {
        auto h = loadHyphenator(language);
        EXPECT_TRUE(h.ok()) << h.error();
        EXPECT_TRUE(*h) << language;
        return hyphenPoints(h->get(), word);
    }
};

// Writes the word with its breaks, so failures read as "hy-phen-ation".
std::string marked(const std::string& word, const std::vector<int>& breaks) {
    std::u32string letters;
    std::size_t pos = 0;
    while (pos < word.size()) letters.push_back(text::nextCodePoint(word, pos));
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < letters.size(); ++i) {
        if (next < breaks.size() && static_cast<std::size_t>(breaks[next]) == i) {
            out += '-';
            ++next;
        }
        text::appendUtf8(out, letters[i]);
    }
    return out;
}

TEST_F(ShippedPatterns, KnownWordsBreakAsInPrint) {
    struct Case {
        const char* language;
        const char* word;
        const char* expected;
    };
    const Case cases[] = {
        {"en", "hyphenation", "hy-phen-ation"},
        {"en", "typesetting", "type-set-ting"},
        // No break leaves fewer than three letters for the next line.
        {"en", "characteristically", "char-ac-ter-is-ti-cally"},
        {"en-GB", "Mediterranean", "Mediter-ranean"},
        {"de", "Zusammenarbeit", "Zu-sam-men-ar-beit"},
        // Portuguese keeps at least four letters after a break.
        {"pt", "computador", "com-pu-tador"},
        {"pt-BR", "computador", "com-pu-tador"},
        // Five letters never break; six may.
        {"en", "water", "water"},
        {"en", "nation", "na-tion"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(marked(c.word, points(c.language, c.word)), c.expected) << c.language << " " << c.word;
}

TEST_F(ShippedPatterns, EveryLanguageLoadsWithItsMinimums) {
    struct Case {
        const char* language;
        int leftmin;
        int rightmin;
    };
    // Stored right minimums of 2 are raised to 3; Portuguese keeps its 4 and
    // English and French their 3.
    const Case cases[] = {{"da", 2, 3}, {"de", 2, 3}, {"en", 2, 3}, {"es", 2, 3}, {"fi", 2, 3}, {"fr", 2, 3},
                          {"it", 2, 3}, {"no", 2, 3}, {"nl", 2, 3}, {"pl", 2, 3}, {"pt", 2, 4}, {"sv", 2, 3}};
    for (const auto& c : cases) {
        auto h = loadHyphenator(c.language);
        ASSERT_TRUE(h.ok()) << h.error();
        ASSERT_TRUE(*h) << c.language;
        EXPECT_EQ((*h)->leftmin(), c.leftmin) << c.language;
        EXPECT_EQ((*h)->rightmin(), c.rightmin) << c.language;
    }
}

TEST_F(ShippedPatterns, BreaksNeverCrowdTheEnds) {
    const char* words[] = {"extraordinarily", "incomprehensibilities", "Donaudampfschifffahrt", "anticonstitucional"};
    for (const char* language : {"en", "de", "es", "pt", "fr"}) {
        auto h = loadHyphenator(language);
        ASSERT_TRUE(h.ok() && *h);
        for (const char* word : words) {
            auto breaks = hyphenPoints(h->get(), word);
            int length = static_cast<int>(text::utf16Length(word));
            for (int p : breaks) {
                EXPECT_GE(p, (*h)->leftmin()) << language << " " << word;
                EXPECT_LE(p, length - (*h)->rightmin()) << language << " " << word;
            }
            EXPECT_TRUE(std::is_sorted(breaks.begin(), breaks.end()));
        }
    }
}

TEST_F(ShippedPatterns, NorwegianExceptionsOverrideThePatterns) {
    // The exceptions list gives "aviser" no break at all and "bortan‧for" one
    // break, whatever the patterns would say; its breaks still keep the
    // minimums ("atten‧de" leaves two letters, so it does not break).
    EXPECT_EQ(marked("aviser", points("no", "aviser")), "aviser");
    EXPECT_EQ(marked("bortanfor", points("no", "bortanfor")), "bortan-for");
    EXPECT_EQ(marked("Danskøya", points("no", "Danskøya")), "Dansk-øya");
    EXPECT_EQ(marked("NØYEREGNENDE", points("no", "NØYEREGNENDE")), "NØYE-REG-NENDE");
    EXPECT_EQ(marked("attende", points("no-NO", "attende")), "attende");
}

TEST_F(ShippedPatterns, LanguagesWithoutPatternsHaveNoHyphenator) {
    for (const char* language : {"ca", "ru", "", "x"}) {
        auto h = loadHyphenator(language);
        ASSERT_TRUE(h.ok()) << h.error();
        EXPECT_FALSE(*h) << language;
        EXPECT_TRUE(hyphenPoints(h->get(), "Mediterranean").empty());
    }
}

TEST_F(ShippedPatterns, CapitalsBreakLikeLowerCaseAndAreCachedApart) {
    auto h = loadHyphenator("en");
    ASSERT_TRUE(h.ok() && *h);
    EXPECT_EQ(hyphenPoints(h->get(), "HYPHENATION"), hyphenPoints(h->get(), "hyphenation"));
    EXPECT_EQ(hyphenPoints(h->get(), "Hyphenation"), hyphenPoints(h->get(), "hyphenation"));
}

// Small hand-made pattern files show the reading rules on their own.
TEST(PatternFile, PiecesAreCutByLengthAndLaterPatternsWin) {
    // Group 3 holds "1ba" and a trailing remainder "2" that is not a pattern;
    // group 4 holds "a1bc" then "a3bc" for the same letters: the later wins,
    // so the break after "a" has priority 3 (odd) instead of 1 (odd) then 2.
    auto h = Hyphenator::fromJson(R"({"leftmin":1,"rightmin":1,
        "patterns":{"3":"1ba2","4":"a1bca2bc"}})", "test");
    ASSERT_TRUE(h.ok()) << h.error();
    // a2bc replaces a1bc: even priority, no break between a and b.
    EXPECT_EQ(hyphenPoints(h->get(), "xxabcxx"), std::vector<int>({}));
    // 1ba breaks before "ba".
    EXPECT_EQ(hyphenPoints(h->get(), "xxxbaxx"), std::vector<int>({3}));
}

TEST(PatternFile, WordBoundaryMarksAndMultiDigitPriorities) {
    auto h = Hyphenator::fromJson(R"({"patterns":{"3":"_a1","5":"n11g_"}})", "test");
    ASSERT_TRUE(h.ok()) << h.error();
    // "_a1" breaks after a word-initial a, but the left minimum of 2 forbids
    // it; "n11g_" (priority 11, odd) breaks before a final g but the right
    // minimum of 3 forbids that too.
    EXPECT_TRUE(hyphenPoints(h->get(), "abcdefng").empty());
}

TEST(PatternFile, ExceptionsHonourTheMinimums) {
    auto h = Hyphenator::fromJson(
        "{\"patterns\":{},\"exceptions\":\"ab\u2027cdef\u2027gh, Frog\u2027spawn ,tad\u2027poles\"}", "test");
    ASSERT_TRUE(h.ok()) << h.error();
    // The break leaving two letters at the end is dropped.
    EXPECT_EQ(hyphenPoints(h->get(), "abcdefgh"), std::vector<int>({2}));
    EXPECT_EQ(hyphenPoints(h->get(), "FROGSPAWN"), std::vector<int>({4}));
    EXPECT_EQ(hyphenPoints(h->get(), "tadpoles"), std::vector<int>({3}));
}

TEST(PatternFile, BrokenFilesAreRefusedWithASentence) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"{", "The hyphenation patterns “xx” couldn’t be read: they aren’t valid JSON."},
        {"[]", "The hyphenation patterns “xx” couldn’t be read: they aren’t a record."},
        {"{\"id\":\"xx\"}", "The hyphenation patterns “xx” couldn’t be read: there are no patterns."},
        {"{\"patterns\":{\"two\":\"ab\"}}", "The hyphenation patterns “xx” couldn’t be read: “two” isn’t a pattern length."},
        {"{\"patterns\":{\"0\":\"ab\"}}", "The hyphenation patterns “xx” couldn’t be read: “0” isn’t a pattern length."},
        {"{\"patterns\":{\"2\":[1]}}", "The hyphenation patterns “xx” couldn’t be read: the patterns of length 2 aren’t text."},
        {"{\"patterns\":{},\"leftmin\":\"2\"}", "The hyphenation patterns “xx” couldn’t be read: its “leftmin” isn’t a whole number."},
    };
    for (const auto& c : cases) {
        auto h = Hyphenator::fromJson(c.text, "xx");
        ASSERT_FALSE(h.ok()) << c.text;
        EXPECT_EQ(h.error(), c.message);
    }
}

TEST(PatternFile, MissingOrBrokenFilesAreErrors) {
    std::string dir = ::testing::TempDir() + "/orvelle-patterns";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto missing = readHyphenatorFile(dir, "sv");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "The hyphenation patterns “sv” couldn’t be found.");
    {
        std::ofstream out(dir + "/sv.json");
        out << "{\"patterns\": 3}";
    }
    auto broken = readHyphenatorFile(dir, "sv");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "The hyphenation patterns “sv” couldn’t be read: there are no patterns.");
}

}  // namespace
}  // namespace orvelle::print
