// Spelling: the rule for a right word, corrections, which English a book
// uses, the words a book accepts, the lists kept in the store, and the whole
// corpus novel with misspellings planted in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "core/aids/spell.h"
#include "core/aids/spell_words.h"
#include "core/commands/registry.h"
#include "core/import/manuscript.h"
#include "core/model/store.h"

namespace orvelle::aids {
namespace {

using json::Json;

// The word lists live under the build tree's assets, relative to ORVELLE_SOURCE_DIR.
std::string wordsFolder() { return std::string(ORVELLE_SOURCE_DIR) + "/build/assets/vendor/words"; }

// The lists come from the set-up script; without them there is nothing to
// check against.
class Spelling : public ::testing::Test {
protected:
    // Both dictionaries are loaded afresh for every test of the fixture.
    std::shared_ptr<const SpellDict> us, gb;
    // The folder must be set with setWordsDir before spellDict is called; ASSERT stops the test
    // with the loader's error if either list fails to load.
    void SetUp() override {
        if (!std::filesystem::exists(wordsFolder() + "/en.txt"))
            GTEST_SKIP() << "the word lists are missing; run scripts/assets-words";
        setWordsDir(wordsFolder());
        auto a = spellDict("us");
        auto b = spellDict("gb");
        ASSERT_TRUE(a.ok()) << a.error();
        ASSERT_TRUE(b.ok()) << b.error();
        us = *a;
        gb = *b;
    }
};

TEST_F(Spelling, RightWords) {
    // The author's name makes "Quillfeather" a known word; the two empty lists add nothing.
    SpellKnown known = spellKnown(Json{{"elements", Json::array()}, {"author", "Ann Quillfeather"}}, {}, {});
    struct Case {
        const char* word;
        bool inUs, inGb;
    };
    // A possessive on a known name is right, but a misspelt name with the same ending is not;
    // "sea-colour" is right only in British because one part is British.
    const Case cases[] = {
        {"colour", false, true},
        {"color", true, false},
        {"harbour", false, true},
        {"the", true, true},
        {"teh", false, false},
        // Contractions and old forms, with either apostrophe and the outer
        // apostrophes gone.
        {"o'clock", true, true},
        {"'twas", true, true},
        {"’tis", true, true},
        {"’Twas", true, true},
        {"won’t", true, true},
        {"ma'am", true, true},
        // Endings on a right word, and a plural with a final apostrophe.
        {"horses'", true, true},
        {"teacher's", true, true},
        {"shouldn't", true, true},
        {"Quillfeather's", true, true},
        {"Quillfeather", true, true},
        {"Qillfeather's", false, false},
        // A hyphenated word is right when both parts are.
        {"well-known", true, true},
        {"sea-colour", false, true},
        {"well-knwon", false, false},
        // Capitals: as written, in lower case, or capitalised.
        {"THE", true, true},
        {"LONDON", true, true},
        {"London", true, true},
        {"TEH", false, false},
        // Too short or holding a digit: never doubted.
        {"x", true, true},
        {"1990s", true, true},
        {"b4", true, true},
    };
    // Every word is checked against both dictionaries with the same known words.
    for (const auto& c : cases) {
        EXPECT_EQ(spellRight(c.word, *us, known), c.inUs) << c.word << " in American";
        EXPECT_EQ(spellRight(c.word, *gb, known), c.inGb) << c.word << " in British";
    }
}

TEST_F(Spelling, SuggestionsKeepTheWordsCaseAndApostrophe) {
    struct Case {
        const char* word;
        const char* first;
    };
    const Case cases[] = {
        // A swap of two letters is the likeliest slip.
        {"Teh", "The"},
        {"teh", "the"},
        {"TEH", "THE"},
        {"recieve", "receive"},
        {"dont", "don't"},
        {"dont’", "don’t"},
        {"Londn", "London"},
        {"beleive", "believe"},
        // Two edits away, for a lower-case word.
        {"acommodate", "accommodate"},
    };
    for (const auto& c : cases) {
        // No limit argument is passed here, so the call uses its default.
        auto got = spellSuggest(c.word, *us);
        ASSERT_FALSE(got.empty()) << c.word;
        EXPECT_EQ(got[0], c.first) << c.word;
        // At most four suggestions come back, and the word itself is never one of them.
        EXPECT_LE(got.size(), 4u);
        EXPECT_EQ(std::count(got.begin(), got.end(), c.word), 0) << c.word;
    }
    // The variant's own spellings are offered in its books only.
    auto british = spellSuggest("coulour", *gb);
    ASSERT_FALSE(british.empty());
    EXPECT_EQ(british[0], "colour");
    // A word too far from any entry gets nothing, and a limit of 0 gives nothing either.
    EXPECT_TRUE(spellSuggest("qzxqzxqzxqzxqzxqzx", *us).empty());
    EXPECT_TRUE(spellSuggest("anything", *us, 0).empty());
}

TEST_F(Spelling, EditsAreEveryOneCharacterChange) {
    auto edits = spellEdits("ab");
    // Looks a candidate up in the list of edits.
    auto has = [&](const char* w) { return std::find(edits.begin(), edits.end(), w) != edits.end(); };
    EXPECT_TRUE(has("a"));    // deletion
    EXPECT_TRUE(has("ba"));   // swap
    EXPECT_TRUE(has("ob"));   // replacement
    EXPECT_TRUE(has("a'b"));  // insertion of an apostrophe
    EXPECT_TRUE(has("abz"));
    EXPECT_FALSE(has("ab"));
    // 2 deletions, 1 swap, 2 × 26 replacements, 3 × 27 insertions.
    EXPECT_EQ(edits.size(), 2u + 1u + 52u + 81u);
}

// Outer punctuation and curly quotes are dropped; outer apostrophes go while inner ones stay; a
// double apostrophe splits a word; a single inner hyphen joins, while doubled or outer hyphens
// split; accented letters and digits stay part of a word.
TEST(SpellWords, WordsOfTextAndWhereTheyStand) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"“Oh! single, my dear,” she said.", {"Oh", "single", "my", "dear", "she", "said"}},
        {"'Twas o'clock — dogs' well-known", {"Twas", "o'clock", "dogs", "well-known"}},
        {"A -- b --c d--", {"A", "b", "c", "d"}},
        {"it''s x-'y", {"it", "s", "x", "y"}},
        {"café naïve 42nd", {"café", "naïve", "42nd"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        for (const auto& w : spellWordsOfText(c.text)) got.push_back(w.word);
        EXPECT_EQ(got, c.words) << c.text;
    }
    // Places are in UTF-16 units, as the page counts: the emoji takes two.
    auto words = spellWordsOfText("😀 Teh cat");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].from, 3u);
    EXPECT_EQ(words[0].to, 6u);
    EXPECT_EQ(words[1].from, 7u);
}

TEST(SpellWords, ContentLeavesOutWhatIsNotChecked) {
    // Tracked deletions, noteref superscripts, pre and code are left out, and a br separates the
    // words on either side of it.
    auto words = spellWordsOf(
        "<p>kept<del class=\"tc\">gonne</del> one<sup class=\"noteref\" data-note=\"n1\">xyzq</sup></p>"
        "<pre>codde</pre><p>line<br>next <code>varr</code></p><ul><li>item</li></ul>");
    EXPECT_EQ(words, (std::vector<std::string>{"kept", "one", "line", "next", "item"}));
}

TEST(SpellVariant, FromTheBooksSpellingAndLanguage) {
    struct Case {
        Json book;
        const char* variant;
        bool english;
    };
    // The region picks the variant (GB, AU and IN give gb; US and CA give us), and bare "en" or no
    // language gives none; a "spelling" key overrides the language, but only in an English book;
    // "eng" is not taken for English.
    const Case cases[] = {
        {Json{{"language", "en-GB"}}, "gb", true},
        {Json{{"language", "en-au"}}, "gb", true},
        {Json{{"language", "EN-IN"}}, "gb", true},
        {Json{{"language", "en-US"}}, "us", true},
        {Json{{"language", "en-CA"}}, "us", true},
        {Json{{"language", "en"}}, "", true},
        {Json::object(), "", true},
        {Json{{"language", "en-GB"}, {"spelling", "us"}}, "us", true},
        {Json{{"language", "en"}, {"spelling", "gb"}}, "gb", true},
        {Json{{"language", "fr"}, {"spelling", "gb"}}, "", false},
        {Json{{"language", "eng"}}, "", false},
    };
    for (const auto& c : cases) {
        // Dumping the book into the message names the failing case.
        EXPECT_EQ(declaredVariant(c.book), c.variant) << c.book.dump();
        EXPECT_EQ(isEnglishBook(c.book), c.english) << c.book.dump();
    }
}

TEST_F(Spelling, APlainEnglishBookIsGuessedFromItsText) {
    auto bookOf = [](const char* html) {
        return Json{{"language", "en"},
                    {"elements", Json::array({Json{{"id", "a"}, {"type", "chapter"}, {"html", html}}})}};
    };
    // "colour" and "harbour" are two British hits and "color" one American hit, so the guess is
    // British.
    auto british = guessVariant(bookOf("<p>The colour of the harbour, and the color.</p>"));
    ASSERT_TRUE(british.ok());
    EXPECT_EQ(british->variant, "gb");
    EXPECT_EQ(british->gbHits, 2u);
    EXPECT_EQ(british->usHits, 1u);
    // With no hits either way, the guess is American.
    auto none = guessVariant(bookOf("<p>Nothing to tell.</p>"));
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->variant, "us");
    EXPECT_EQ(none->gbHits + none->usHits, 0u);
}

TEST_F(Spelling, KnownWordsComeFromEveryLevel) {
    // Known words are drawn from the title, author, series, contributors, the book's ignore list
    // and the codex, whose aliases may be an array or a comma-separated string.
    Json book = {{"title", "The Glimmerhaven Chronicle"},
                 {"author", "Ottoline Brackwater"},
                 {"seriesName", "Veldmoor Tales"},
                 {"contributors", Json::array({Json{{"name", "Zebediah Quaintance"}, {"role", "ill"}}})},
                 {"spellIgnore", Json::array({"frobnicate"})},
                 {"codex", Json::array({Json{{"name", "Thessaly Vorn"}, {"aliases", Json::array({"Thess", "Vornling"})}},
                                        Json{{"name", "Brindlemark"}, {"aliases", "Old Brindle, Markling"}}})},
                 {"elements", Json::array()}};
    // The two extra lists add grimlock’s, written with a curly apostrophe, and skyrend.
    SpellKnown known = spellKnown(book, {"grimlock’s"}, {"skyrend"});
    // Capitalised and lower-case forms of known words are accepted, and the curly apostrophe in
    // the list matches the straight one checked here.
    for (const char* word : {"Glimmerhaven", "Brackwater", "Veldmoor", "Quaintance", "frobnicate", "Frobnicate",
                             "Thessaly", "Vorn", "Vornling", "Brindlemark", "Markling", "grimlock's", "skyrend",
                             "Skyrend", "glimmerhaven"})
        EXPECT_TRUE(spellRight(word, *gb, known)) << word;
    // Near misses of known names, a truncated ignored word and a shortened contributor name are
    // still flagged.
    for (const char* word : {"Glimerhaven", "frobnicat", "Zebedia"}) EXPECT_FALSE(spellRight(word, *gb, known)) << word;
}

// The store's lists, reached through the commands as the page reaches them,
// and still there when the library is opened again.
class SpellingStore : public Spelling {
protected:
    std::filesystem::path dir;
    commands::Registry registry;
    void SetUp() override {
        Spelling::SetUp();
        // A skip in the base SetUp leaves dir empty, so TearDown has nothing to remove.
        if (IsSkipped()) return;
        // A folder of its own for every test: the process's store follows the path.
        static int serial = 0;
        // The process id and a counter give every test a folder of its own.
        dir = std::filesystem::temp_directory_path() /
              ("orvelle-spell-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
        // Anything left from an earlier run of the same name is removed before the folder is made.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        commands::registerEngineCommands(registry);
    }
    void TearDown() override {
        // The folder is removed only if SetUp got far enough to choose one.
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Wraps a registry call, passing a failure on as the Result's error and unwrapping the Json of
    // a success.
    Result<Json> call(const char* name, Json args) {
        commands::Request request;
        request.args = std::move(args);
        auto reply = registry.call(name, request);
        if (!reply) return fail(reply.error());
        return std::get<Json>(*reply);
    }
    // The chapter holds two unknown names, one of them in two written forms.
    static Json bookIn(const char* series, const char* author = "Ann Lee") {
        return Json{{"author", author},
                    {"seriesName", series},
                    {"language", "en-US"},
                    {"elements", Json::array({Json{{"id", "c1"}, {"type", "chapter"},
                                                   {"html", "<p>Zorbly met Quixle at the zorbly gate.</p>"}}})}};
    }
};

TEST_F(SpellingStore, AcceptedWordsStayAtTheirLevelAfterTheLibraryIsOpenedAgain) {
    Json first = bookIn("The Quiet Sea");
    auto before = call("ov_spell_check_book", {{"book", first}});
    ASSERT_TRUE(before.ok()) << before.error();
    // Each written form is its own row: "Zorbly", "Quixle" and "zorbly".
    EXPECT_EQ((*before)["words"].size(), 3u);
    EXPECT_EQ((*before)["total"], 3);

    // The spaces around the word are trimmed before it is stored.
    ASSERT_TRUE(call("ov_spell_add_word", {{"book", first}, {"level", "my"}, {"word", " Zorbly "}}).ok());
    auto lists = call("ov_spell_add_word", {{"book", first}, {"level", "series"}, {"word", "Quixle"}});
    ASSERT_TRUE(lists.ok()) << lists.error();
    EXPECT_EQ((*lists)["myWords"], Json::array({"Zorbly"}));
    EXPECT_EQ((*lists)["seriesWords"], Json::array({"Quixle"}));
    // The series key is the author and the series name in lower case, joined by "|".
    EXPECT_EQ((*lists)["seriesKey"], "ann lee|the quiet sea");

    // Another library handle on the same file, as after a restart.
    auto reopened = model::Store::open((*model::sharedStore())->path());
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    EXPECT_EQ(*myWords(**reopened), std::vector<std::string>{"Zorbly"});
    EXPECT_EQ(*seriesWords(**reopened, first), std::vector<std::string>{"Quixle"});

    struct Case {
        Json book;
        std::size_t doubtful;
    };
    // In another series only Quixle is doubtful: Zorbly, in My Words, also covers the lower-case
    // "zorbly"; the French book has nothing to check.
    const Case cases[] = {
        {bookIn("The Quiet Sea"), 0},
        {bookIn("the quiet sea  "), 0},               // the series key ignores case and outer spaces
        {bookIn("Another Series"), 1},                // only My Words reach other series
        {bookIn("The Quiet Sea", "Bo Yates"), 1},     // another author's series of that name
        {Json{{"language", "fr"}, {"elements", Json::array()}}, 0},
    };
    for (const auto& c : cases) {
        auto report = call("ov_spell_check_book", {{"book", c.book}});
        ASSERT_TRUE(report.ok()) << report.error();
        EXPECT_EQ((*report).value("words", Json::array()).size(), c.doubtful) << c.book.dump();
    }

    // Taking a word out of the series' last list removes the list; the
    // settings page names the series by its key, with no book open.
    auto removed = call("ov_spell_remove_word", {{"book", {{"elements", Json::array()}}},
                                                  {"level", "series"},
                                                  {"seriesKey", "ann lee|the quiet sea"},
                                                  {"word", "Quixle"}});
    ASSERT_TRUE(removed.ok()) << removed.error();
    EXPECT_EQ((*removed)["allSeries"], Json::object());
}

TEST_F(SpellingStore, WordsThatCannotBeKeptAreRefusedInTheProductsWords) {
    Json book = bookIn("");
    struct Case {
        const char* level;
        const char* word;
        const char* error;
    };
    // A word that is only spaces, more than one word, 61 characters, a series word for a book with
    // no series, and an unknown level are each refused with their own message.
    const Case cases[] = {
        {"my", "   ", "Type a word to add."},
        {"my", "two words", "One word at a time, please."},
        {"my", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "A word can be up to 60 characters long."},
        {"series", "word", "This book isn’t in a series."},
        {"everywhere", "word", "Choose My Words or the series' words."},
    };
    for (const auto& c : cases) {
        auto reply = call("ov_spell_add_word", {{"book", book}, {"level", c.level}, {"word", c.word}});
        ASSERT_FALSE(reply.ok()) << c.word;
        EXPECT_EQ(reply.error(), c.error);
    }
    // After all the refusals, My Words is still empty.
    auto lists = call("ov_spell_words", {{"book", book}});
    ASSERT_TRUE(lists.ok());
    EXPECT_EQ((*lists)["myWords"], Json::array());
}

TEST_F(SpellingStore, ParagraphsComeBackWithTheirDoubtfulWords) {
    Json book = {{"language", "en-GB"}, {"elements", Json::array()}, {"spellIgnore", Json::array({"Quixle"})}};
    // Each text gets its own array of doubtful words, so an empty text still gets an empty entry.
    auto reply = call("ov_spell_check_texts", {{"book", book}, {"texts", Json::array({"The color of Quixle’s 😀 boat", "", "Fine."})}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    ASSERT_EQ(reply->size(), 3u);
    ASSERT_EQ((*reply)[0].size(), 1u);
    // "color" is doubtful in British, at UTF-16 units 4 to 9; Quixle’s is accepted through the
    // book's ignore list, and the emoji after it does not move earlier offsets.
    EXPECT_EQ((*reply)[0][0], (Json{{"from", 4}, {"to", 9}, {"word", "color"}}));
    EXPECT_TRUE((*reply)[1].empty());
    // The variant the dialog chose wins over the book's.
    auto american = call("ov_spell_check_texts", {{"book", book}, {"variant", "us"}, {"texts", Json::array({"The color"})}});
    ASSERT_TRUE(american.ok());
    EXPECT_TRUE((*american)[0].empty());
    // Suggestions come back as one list for each word, in the order the words were given.
    auto suggestions = call("ov_spell_suggest", {{"variant", "gb"}, {"words", Json::array({"color", "Teh"})}});
    ASSERT_TRUE(suggestions.ok());
    EXPECT_EQ((*suggestions)[0][0], "colour");
    EXPECT_EQ((*suggestions)[1][0], "The");
}

// The corpus novel, in British spelling, with its people and places in the
// codex as an author would keep them: the correct period words it flags must
// be few, and misspellings planted in it must all be flagged, most with the
// intended word first.
TEST_F(Spelling, TheCorpusNovelWithPlantedMisspellings) {
    // The corpus sits outside the checkout, relative to the source folder, so the test is skipped
    // when it is absent.
    std::filesystem::path file = std::filesystem::path(ORVELLE_SOURCE_DIR) / "../shared/corpus/pride-and-prejudice.md";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "the shared corpus is not beside the checkout";
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first book of the import is used.
    auto imported = import::importFile("pride-and-prejudice.md", bytes, nullptr);
    ASSERT_TRUE(imported.ok() && !imported->empty());
    Json book = (*imported)[0].book;
    // British spelling is set explicitly rather than left to the language.
    book["spelling"] = "gb";
    Json codex = Json::array();
    for (const char* name : {"Bennet", "Bingley", "Darcy", "Netherfield", "Longbourn", "Meryton", "Lucas", "Wickham",
                             "Collins", "Gardiner", "Pemberley", "Rosings", "Hunsford", "Fitzwilliam", "Forster",
                             "Lydia", "Kitty", "Jane", "Elizabeth", "Lizzy", "Eliza", "Charlotte", "Georgiana",
                             "Philips", "Hurst", "Lambton", "Catherine", "Bourgh", "Jenkinson", "Reynolds",
                             "Denny", "Chamberlayne", "Haggerston", "Harriet", "Pratt", "Metcalf", "Younge",
                             "Annesley", "Brighton", "Gracechurch", "Derbyshire", "Hertfordshire", "Kympton",
                             "Grantley", "Stoke", "Nicholls", "Dawson", "Pope", "Webbs", "Robinson", "Watson",
                             "Long", "King", "Goulding", "Harrington", "Carter", "Chapman", "Maria", "Mary"})
        codex.push_back(Json{{"name", name}});
    book["codex"] = codex;

    // Flagged before anything is planted. Names the codex above leaves out
    // are the author's to add; the lower-case words are correct words the
    // lists lack: rare ones beyond their size, period spellings ("suspence",
    // "developement") and the -ize spellings British lists write with -ise.
    auto clean = checkBookSpelling(book, *gb, spellKnown(book, {}, {}));
    std::string flagged;
    std::size_t lower = 0, times = 0;
    for (const auto& d : clean) {
        // Words starting with a capital are names and are left out; lower counts distinct flagged
        // words, and times counts how often they occur.
        if (std::isupper(static_cast<unsigned char>(d.word[0]))) continue;
        ++lower;
        times += d.count;
        flagged += d.word + " ";
    }
    // The report is printed so the flagged words can be read even when the test passes.
    std::printf("[ flagged ] %zu correct lower-case words of the novel, %zu times: %s\n", lower, times, flagged.c_str());
    EXPECT_LE(lower, 100u) << flagged;
    EXPECT_LE(times, 250u);
    // The trailing space makes the search match only a whole flagged word, not the start of a
    // longer one.
    for (const char* common : {"o'clock", "can't", "won't", "shan't", "ma'am", "'tis", "'twas"})
        EXPECT_EQ(flagged.find(std::string(common) + " "), std::string::npos) << common;

    // Intended word and its misspelling.
    const std::pair<const char*, const char*> planted[] = {
        {"receive", "recieve"},       {"believe", "beleive"},     {"friend", "freind"},
        {"neighbourhood", "neighbourhod"}, {"acquaintance", "aquaintance"}, {"separate", "seperate"},
        {"marriage", "marraige"},     {"daughter", "daugther"},   {"certainly", "certianly"},
        {"gentleman", "gentelman"},   {"assembly", "assemby"},    {"carriage", "carriag"},
        {"fortune", "fortnue"},       {"behaviour", "behavour"},  {"colour", "colur"},
        {"favourite", "favourit"},    {"sister", "sistr"},        {"letter", "lettre"},
        {"happiness", "hapiness"},    {"immediately", "immediatly"}, {"affection", "affectoin"},
        {"honour", "honuor"},         {"which", "whcih"},         {"their", "thier"},
        {"because", "becuase"},       {"beautiful", "beautifull"}, {"although", "althogh"},
        {"extremely", "extremly"},    {"conversation", "conversaton"}, {"pleasure", "plesure"},
    };
    // All the misspellings go into a single paragraph, each followed by a space.
    std::string html = "<p>";
    for (const auto& [right, wrong] : planted) html += std::string(wrong) + " ";
    html += "</p>";
    Json& elements = book["elements"];
    // Only the first chapter gets the paragraph, hence the break.
    for (auto& element : elements)
        if (element.value("type", "") == "chapter") {
            element["html"] = element["html"].get<std::string>() + html;
            break;
        }
    auto doubtful = checkBookSpelling(book, *gb, spellKnown(book, {}, {}));
    std::map<std::string, std::size_t> found;
    for (const auto& d : doubtful) found[d.word] = d.count;
    std::size_t firstRight = 0;
    std::string misses;
    for (const auto& [right, wrong] : planted) {
        EXPECT_TRUE(found.count(wrong)) << wrong << " was not flagged";
        // Suggestions are taken straight from the British dictionary for each misspelling.
        auto suggestions = spellSuggest(wrong, *gb);
        if (!suggestions.empty() && suggestions[0] == right) ++firstRight;
        else misses += std::string(wrong) + " → " + (suggestions.empty() ? "(none)" : suggestions[0]) + "; ";
    }
    std::size_t total = std::size(planted);
    std::printf("[ planted ] %zu of %zu (%.0f%%) have the intended word first; others: %s\n", firstRight, total,
                100.0 * firstRight / total, misses.c_str());
    // Integer arithmetic checks for at least 80 percent: with 30 planted words, 24 must have the
    // intended word first.
    EXPECT_GE(firstRight * 10, total * 8) << misses;
}

}  // namespace
}  // namespace orvelle::aids
