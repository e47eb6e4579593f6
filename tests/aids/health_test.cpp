// The Manuscript Health Check: the text it reads, words, sentences and
// syllables, each analysis on small texts made to show one fault, the English
// rule by primary subtag, and the corpus novel against a count made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "core/aids/health.h"
#include "core/commands/registry.h"
#include "core/import/manuscript.h"

namespace orvelle::aids {
namespace {

using json::Json;

// A corpus of one element whose blocks are the given paragraphs.
std::vector<HealthElement> corpusOf(std::vector<std::string> blocks) {
    // Element index 3 and the title "Chapter One" are what the phrase and long-sentence tests
    // expect to see reported back.
    return {HealthElement{3, "Chapter One", std::move(blocks)}};
}

// Returns the first row whose text matches exactly, or null so a test can assert that a row is
// absent.
const HealthCount* rowOf(const std::vector<HealthCount>& rows, const std::string& text) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const HealthCount& r) { return r.text == text; });
    return it == rows.end() ? nullptr : &*it;
}

// Syllables are counted as vowel groups with adjustments. A silent final -e and -ed are dropped
// ("named", "hated"), "y" counts as a vowel in "rhythm", and a bare number counts as one syllable.
TEST(Health, SyllableEstimates) {
    const std::pair<const char*, int> cases[] = {
        {"named", 1}, {"makes", 1}, {"yesterday", 3},  // the product's own examples
        {"cat", 1},   {"apple", 2}, {"hated", 1},     {"rhythm", 1}, {"Reading", 2},
        {"don't", 1}, {"42", 1},    {"beautiful", 4},  // three vowels in a row count as two groups
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(syllables(word), expected) << word;
}

// Words are lowercased, including accented capitals such as É. Apostrophes inside a word are kept,
// whether straight or curly. A leading curly apostrophe ("’tis") and a trailing straight one
// ("o'") are stripped. An em dash splits "stop—it's" into two words. Text with only punctuation
// gives no words.
TEST(Health, WordsKeepApostrophePartsAndLowerCase) {
    EXPECT_EQ(healthWords("Don’t stop—it's Mary's 2nd ’tis o'"),
              (std::vector<std::string>{"don’t", "stop", "it's", "mary's", "2nd", "tis", "o"}));
    EXPECT_EQ(healthWords("Élan, naïve café."), (std::vector<std::string>{"élan", "naïve", "café"}));
    EXPECT_TRUE(healthWords(" … — !").empty());
}

// A cut falls after a run of . ? ! or … plus any closing quotes or brackets, then whitespace, but
// only when the next character, after an optional opening quote or bracket, is a capital or a
// digit. That rule keeps "3.50" together, leaves "(Quite so.) done" whole, and leaves the
// lowercase final case as one sentence.
TEST(Health, SentencesAreCutBeforeACapitalOrADigit) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"He left. She stayed.", {"He left.", "She stayed."}},
        {"“Stop!” he cried. Then silence.", {"“Stop!” he cried.", "Then silence."}},
        {"Wait… Then go.", {"Wait…", "Then go."}},
        {"It cost 3.50 dollars. 4 were left.", {"It cost 3.50 dollars.", "4 were left."}},
        {"He said, \"No.\" \"Yes,\" she said.", {"He said, \"No.\"", "\"Yes,\" she said."}},
        {"Really?! (Quite so.) done", {"Really?!", "(Quite so.) done"}},
        {"As good as a Lord! ’Tis said.", {"As good as a Lord!", "’Tis said."}},
        {"no cut.lower case. still one", {"no cut.lower case. still one"}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(splitSentences(text), expected) << text;
}

// Only the primary subtag before "-" or "_" is compared, ignoring case, so "EN_au" counts as
// English while "eng" does not. An empty or missing language tag counts as English.
TEST(Health, EnglishByPrimarySubtag) {
    const std::pair<const char*, bool> cases[] = {{"en", true},  {"en-GB", true}, {"en-us", true}, {"EN_au", true},
                                                  {"", true},    {"de", false},   {"fr-CA", false}, {"eng", false}};
    for (const auto& [tag, english] : cases)
        EXPECT_EQ(healthEnglish(Json{{"language", tag}, {"elements", Json::array()}}), english) << tag;
    EXPECT_TRUE(healthEnglish(Json{{"elements", Json::array()}}));
}

// A British book must not lose the checks that need the English word lists;
// a German one has none of them.
TEST(Health, OnlyEnglishBooksGetTheEnglishChecks) {
    commands::Registry registry;
    commands::registerEngineCommands(registry);
    // The same two-sentence chapter is checked under each tag. Adverb, crutch-word and
    // reading-ease results must be missing entirely for the non-English book, not just empty.
    for (const auto& [tag, english] : {std::pair{"en-GB", true}, std::pair{"de", false}}) {
        Json book = {{"language", tag},
                     {"elements", Json::array({Json{{"id", "c1"}, {"type", "chapter"},
                                                    {"html", "<p>He really quickly left. She just smiled.</p>"}}})}};
        commands::Request request;
        request.args = {{"book", book}, {"scope", "book"}};
        auto reply = registry.call("ov_health", request);
        ASSERT_TRUE(reply.ok()) << reply.error();
        const Json& out = std::get<Json>(*reply);
        EXPECT_EQ(out["english"], english) << tag;
        EXPECT_EQ(out.contains("adverbs"), english) << tag;
        EXPECT_EQ(out.contains("crutch"), english) << tag;
        EXPECT_EQ(out.contains("readingEase"), english) << tag;
        if (english) {
            ASSERT_EQ(out["adverbs"].size(), 2u);  // "really" is an -ly adverb too
            EXPECT_EQ(out["adverbs"][1]["text"], "quickly");
            EXPECT_EQ(out["crutch"].size(), 3u);  // really, just, smiled
        }
        // The word count does not depend on the language: 4 + 3 words.
        EXPECT_EQ(out["words"], 7);
    }
}

TEST(Health, TheCommandSaysWhatItCannotDo) {
    commands::Registry registry;
    commands::registerEngineCommands(registry);
    const Json book = {{"elements", Json::array({Json{{"id", "c"}, {"type", "chapter"}, {"html", "<p>One. Two.</p>"}}})}};
    // Each of these arguments is refused with the message the user sees: an unknown scope, a
    // long-sentence threshold of 0, and a book with no elements.
    const std::pair<Json, const char*> refused[] = {
        {Json{{"book", book}, {"scope", "everything"}}, "The check runs on the whole story or on this chapter."},
        {Json{{"book", book}, {"threshold", 0}}, "Long sentences are counted from one word up."},
        {Json{{"book", Json{{"title", "x"}}}}, "That book couldn’t be read."},
    };
    for (const auto& [args, sentence] : refused) {
        commands::Request request;
        request.args = args;
        auto reply = registry.call("ov_health", request);
        ASSERT_FALSE(reply.ok()) << args.dump();
        EXPECT_EQ(reply.error(), sentence);
    }
    // A chapter that isn't there, however it is written, checks the whole story.
    for (const Json& selected : {Json(7), Json(1e300), Json("0"), Json(-1)}) {
        commands::Request request;
        request.args = {{"book", book}, {"scope", "chapter"}, {"selected", selected}};
        auto reply = registry.call("ov_health", request);
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(std::get<Json>(*reply)["scope"], "book") << selected.dump();
        EXPECT_EQ(std::get<Json>(*reply)["words"], 2);
    }
}

// Only body-matter elements are kept: the chapter and the epilogue, but not the dedication, the
// about page or the image page. Each keeps its position in the element array as its index.
TEST(Health, TheStoryIsTheBodyMatterAndOneChapterIsOneElement) {
    Json book = {{"elements",
                  Json::array({
                      Json{{"id", "d"}, {"type", "dedication"}, {"html", "<p>For Anne, always.</p>"}},
                      Json{{"id", "c1"},
                           {"type", "chapter"},
                           {"title", "Arrival"},
                           {"html", "<p>One two<sup class=\"noteref\" data-note=\"n1\">1</sup> three.</p>"
                                    "<ul><li><p>Inner item.</p></li><li>Bare   item</li></ul>"
                                    "<blockquote><p>Quoted <del class=\"tc\">gone</del>words.</p></blockquote>"
                                    "<p>   </p><p>Line<br>break</p>"}},
                      Json{{"id", "i"}, {"type", "fullimage"}},
                      Json{{"id", "e"}, {"type", "epilogue"}, {"html", "<p>The end.</p>"}},
                      Json{{"id", "a"}, {"type", "about"}, {"html", "<p>The author lives here.</p>"}},
                  })}};
    // In the block text, note-reference markers and tracked deletions are removed and line breaks
    // become spaces. Runs of spaces collapse to one, and blank paragraphs are skipped. A paragraph
    // nested in a list item gives a single block.
    auto corpus = healthCorpus(book, Json::object(), "book", -1);
    ASSERT_EQ(corpus.size(), 2u);
    EXPECT_EQ(corpus[0].index, 1u);
    EXPECT_EQ(corpus[0].title, "Arrival");
    EXPECT_EQ(corpus[0].blocks,
              (std::vector<std::string>{"One two three.", "Inner item.", "Bare item", "Quoted words.", "Line break"}));
    EXPECT_EQ(corpus[1].index, 3u);

    // Choosing element 4 returns that element alone, even though the whole-story scope leaves it
    // out.
    auto one = healthCorpus(book, Json::object(), "chapter", 4);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].index, 4u);
    // A picture page has no text: the whole story is checked instead.
    EXPECT_EQ(healthCorpus(book, Json::object(), "chapter", 2).size(), 2u);
    EXPECT_EQ(healthCorpus(book, Json::object(), "chapter", 99).size(), 2u);
}

// "in the middle of the" said three times holds "the middle of the" three
// times: only the longer one is an echo worth showing. The shorter one stays
// when it also comes back on its own.
TEST(Health, APhraseInsideAKeptOneIsDroppedUnlessMoreFrequent) {
    std::vector<std::string> blocks = {"He stood in the middle of the road.", "She sat in the middle of the room.",
                                       "They met in the middle of the night."};
    // All three sentences share the five-word run, and every shorter run inside it occurs just as
    // often. Only the longest survives, reported from element 3.
    auto r = analyseHealth(corpusOf(blocks), true, 35);
    ASSERT_EQ(r.phrases.size(), 1u);
    EXPECT_EQ(r.phrases[0].text, "in the middle of the");
    EXPECT_EQ(r.phrases[0].count, 3u);
    EXPECT_EQ(r.phrases[0].element, 3u);

    // The fourth sentence lifts "the middle of the" to 4, more often than the five-word phrase
    // that contains it, so it is kept as well. "middle of the" also occurs 4 times but sits inside
    // a kept phrase with the same count, so it is dropped.
    blocks.push_back("Noon came at the middle of the day.");
    r = analyseHealth(corpusOf(blocks), true, 35);
    ASSERT_NE(rowOf(r.phrases, "the middle of the"), nullptr);
    EXPECT_EQ(rowOf(r.phrases, "the middle of the")->count, 4u);
    EXPECT_EQ(rowOf(r.phrases, "middle of the"), nullptr);  // inside the four-word one, as often
    // count × length orders them: 4 × 4 before 3 × 5.
    EXPECT_EQ(r.phrases[0].text, "the middle of the");

    // Runs of stop words alone are never phrases in English; five-word runs
    // need to come back only once.
    r = analyseHealth(corpusOf({"And then he was there.", "And then he was there.", "And then he was there.",
                                "Grey rain fell on Paris.", "Grey rain fell on Paris."}),
                      true, 35);
    // "and then he was there" is made only of stop words, so none of its runs are reported. The
    // Paris sentence repeats just once, yet its five-word run is kept, and its shorter runs drop
    // out inside it.
    EXPECT_EQ(rowOf(r.phrases, "and then he"), nullptr);
    ASSERT_EQ(r.phrases.size(), 1u);
    EXPECT_EQ(r.phrases[0].text, "grey rain fell on paris");
}

TEST(Health, DialogueCrutchWordsAdverbsAndLongSentences) {
    // The threshold of 12 is inclusive. The sentences with 12 and 14 words count as long and the
    // others do not. Dialogue counts words between straight or curly quotes: "Hello there" and "Go
    // now" give 4.
    auto r = analyseHealth(corpusOf({"“Hello there,” she said quietly. \"Go now,\" he replied, and began to smile.",
                                     "He began tomorrow and only slowly, truly, nodded. The ugly holly family stayed.",
                                     "Short one. Here are twelve words that make this one long enough to count. "
                                     "This sentence has all of twelve words in it to be long enough here."}),
                        true, 12);
    EXPECT_EQ(r.dialogueWords, 4u);
    ASSERT_NE(rowOf(r.crutch, "began to"), nullptr);
    EXPECT_EQ(rowOf(r.crutch, "began to")->count, 1u);  // "began tomorrow" is not it
    EXPECT_EQ(rowOf(r.crutch, "only")->count, 1u);
    EXPECT_EQ(rowOf(r.crutch, "nodded")->count, 1u);
    EXPECT_EQ(rowOf(r.crutch, "really"), nullptr);  // only those found
    std::set<std::string> adverbs;
    for (const auto& a : r.adverbs) adverbs.insert(a.text);
    // Only words ending in -ly are candidates. "only", "ugly", "holly" and "family" are still left
    // out, so the three adverbs found are the true ones.
    EXPECT_EQ(adverbs, (std::set<std::string>{"quietly", "slowly", "truly"}));
    EXPECT_EQ(r.adverbTotal, 3u);
    ASSERT_EQ(r.longSentences.size(), 2u);
    EXPECT_EQ(r.longSentences[0].words, 14u);  // longest first
    EXPECT_EQ(r.longSentences[1].words, 12u);
    EXPECT_EQ(r.longSentences[1].title, "Chapter One");
}

TEST(Health, ReadingEaseAndItsLabel) {
    // 6 words, 2 sentences, 6 syllables: 206.835 − 3.045 − 84.6 = 119.19.
    auto r = analyseHealth(corpusOf({"The cat sat. The dog ran."}), true, 35);
    ASSERT_TRUE(r.hasEase);
    EXPECT_EQ(r.readingEase, 119);
    EXPECT_EQ(r.syllableTotal, 6u);
    // The expected labels mark these boundaries: 80 and above is "very easy", 79 is "easy", 60 is
    // "plain English", 50 is "fairly hard" and 49 is "hard".
    const std::pair<long, const char*> labels[] = {{119, "very easy"}, {80, "very easy"}, {79, "easy"},
                                                   {60, "plain English"}, {50, "fairly hard"}, {49, "hard"}};
    for (const auto& [score, label] : labels) EXPECT_EQ(easeLabel(score), label) << score;
    // With no sentences there is no score, and an empty result still reports a word count of 0.
    EXPECT_FALSE(analyseHealth(corpusOf({}), true, 35).hasEase);
    EXPECT_EQ(healthJson(analyseHealth({}, true, 35))["words"], 0);
}

// ---- the corpus novel against a count made here ---------------------------------

// Plain ASCII counting over the element markup: tags out, typographic marks
// made ASCII, any other non-ASCII byte read as part of a letter.
struct Independent {
    // Counts per word for the whole book, plus totals for words, sentences, sentences of 35 words
    // or more, and the longest sentence.
    std::map<std::string, long> words;
    long total = 0, sentences = 0, longOnes = 0, longest = 0;
};

// Searching resumes after the text just written in, so a replacement is never scanned again.
// Entities and non-breaking spaces become plain spaces.
std::string asciiMarks(std::string s) {
    const std::pair<const char*, const char*> marks[] = {{"“", "\""}, {"”", "\""}, {"‘", "'"}, {"’", "'"},
                                                         {"…", "..."}, {"—", "-"}, {"–", "-"}, {"⸻", "-"}, {"&nbsp;", " "},
                                                         {"&amp;", " "}, {"&lt;", " "}, {"&gt;", " "}, {"\u00A0", " "}};
    for (const auto& [from, to] : marks)
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + std::strlen(to)))
            s.replace(at, std::strlen(from), to);
    return s;
}

// The counter mirrors the checker's rules with regexes. It keeps the same body-matter element
// types, turns breaks into spaces and block ends into newlines, strips tags, and cuts sentences on
// punctuation followed by a capital or digit. It counts words as ASCII letters and digits or any
// high byte, with apostrophe parts.
Independent countIndependently(const Json& book) {
    Independent out;
    const std::regex blockEnd("</(p|h[1-6]|li|pre|td|th|figcaption)>|<br ?/?>");
    const std::regex tag("<[^>]*>");
    const std::regex word("[a-z0-9\\x80-\\xff]+(?:'[a-z\\x80-\\xff]+)*");
    const std::regex cut("[.?!]+[\"')\\]]*\\s+(?=[\"'(\\[]?[A-Z0-9])");
    for (const Json& el : book["elements"]) {
        std::string type = el.value("type", "");
        if (type != "chapter" && type != "prologue" && type != "epilogue" && type != "uncategorized" && type != "volume")
            continue;
        // Curly quotes and dashes are made ASCII first. Otherwise their high bytes would match the
        // word pattern and join the words on either side.
        std::string html = asciiMarks(el.value("html", ""));
        html = std::regex_replace(html, std::regex("<br ?/?>"), " ");
        html = std::regex_replace(html, blockEnd, "\n");
        html = std::regex_replace(html, tag, "");
        std::size_t start = 0;
        // Using <= lets the text after the last newline be read as a block too, even when it is
        // empty.
        while (start <= html.size()) {
            std::size_t end = html.find('\n', start);
            if (end == std::string::npos) end = html.size();
            std::string block = html.substr(start, end - start);
            start = end + 1;
            std::sregex_token_iterator it(block.begin(), block.end(), cut, -1), stop;
            for (; it != stop; ++it) {
                std::string sentence = *it;
                std::transform(sentence.begin(), sentence.end(), sentence.begin(),
                               [](unsigned char c) { return c < 0x80 ? std::tolower(c) : c; });
                long n = 0;
                for (std::sregex_iterator w(sentence.begin(), sentence.end(), word), end; w != end; ++w) {
                    ++out.words[w->str()];
                    ++n;
                }
                // Pieces with no words, such as blank blocks, count neither as sentences nor
                // toward the longest.
                if (n == 0) continue;
                out.total += n;
                ++out.sentences;
                if (n >= 35) ++out.longOnes;
                out.longest = std::max(out.longest, n);
            }
        }
    }
    return out;
}

TEST(Health, TheCorpusNovelMatchesAnIndependentCount) {
    // The test is skipped, not failed, when the shared corpus file is not found relative to the
    // source directory.
    std::filesystem::path file = std::filesystem::path(ORVELLE_SOURCE_DIR) / "../shared/corpus/pride-and-prejudice.md";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "the shared corpus is not beside the checkout";
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto imported = import::importFile("pride-and-prejudice.md", bytes, nullptr);
    ASSERT_TRUE(imported.ok() && !imported->empty());
    const Json book = (*imported)[0].book;

    const Independent mine = countIndependently(book);
    // The real path goes through import, the whole-story scope and the book's own language rule,
    // with the same threshold of 35 used by the independent count.
    auto r = analyseHealth(healthCorpus(book, Json::object(), "book", -1), healthEnglish(book), 35);
    ASSERT_GT(mine.total, 100000);
    EXPECT_EQ(static_cast<long>(r.words), mine.total);
    EXPECT_EQ(static_cast<long>(r.sentences.size()), mine.sentences);
    EXPECT_EQ(static_cast<long>(r.longSentences.size()), mine.longOnes);
    ASSERT_FALSE(r.longSentences.empty());
    EXPECT_EQ(static_cast<long>(r.longSentences[0].words), mine.longest);

    // The most used words: every one reported has the count made here, and no
    // word left out (longer than two letters, not everyday, not a number) is
    // used more often than the last one listed.
    static const std::set<std::string> everyday = {
        "a", "about", "above", "after", "again", "against", "all", "am", "an", "and", "any", "are", "as", "at", "be",
        "because", "been", "before", "being", "below", "between", "both", "but", "by", "can", "could", "did", "do",
        "does", "doing", "down", "during", "each", "few", "for", "from", "further", "had", "has", "have", "having", "he",
        "her", "here", "hers", "herself", "him", "himself", "his", "how", "i", "if", "in", "into", "is", "it", "its",
        "itself", "just", "me", "more", "most", "my", "myself", "no", "nor", "not", "now", "of", "off", "on", "once",
        "only", "or", "other", "our", "ours", "ourselves", "out", "over", "own", "same", "she", "should", "so", "some",
        "such", "than", "that", "the", "their", "theirs", "them", "themselves", "then", "there", "these", "they", "this",
        "those", "through", "to", "too", "under", "until", "up", "very", "was", "we", "were", "what", "when", "where",
        "which", "while", "who", "whom", "why", "will", "with", "would", "you", "your", "yours", "yourself",
        "yourselves", "i'm", "it's", "don't", "didn't", "can't", "won't", "i'd", "i'll", "he'd", "she'd", "they'd",
        "we'd", "you'd", "he's", "she's", "that's", "there's", "wasn't", "isn't", "couldn't", "wouldn't", "said", "says",
        "say", "one", "two", "also", "like", "back", "get", "got", "go", "went", "going", "come", "came", "know", "knew",
        "think", "thought", "see", "saw", "look", "looked", "make", "made", "take", "took", "want", "let", "us", "oh",
        "yes", "mr", "mrs", "ms"};
    // The list of most-used words must be full, holding exactly OVERUSED_LIMIT rows.
    ASSERT_EQ(r.overused.size(), OVERUSED_LIMIT);
    for (const auto& row : r.overused) {
        // Reported words may contain curly apostrophes, while the independent count keys them with
        // straight ones, so the text is converted before the lookup.
        std::string ascii = asciiMarks(row.text);
        EXPECT_EQ(static_cast<long>(row.count), mine.words.at(ascii)) << row.text;
    }
    const long last = static_cast<long>(r.overused.back().count);
    std::set<std::string> listed;
    for (const auto& row : r.overused) listed.insert(asciiMarks(row.text));
    for (const auto& [w, n] : mine.words) {
        // These are the same exclusions the checker applies: two letters or fewer, the everyday
        // list, and all digits. Any word that passes them and is not listed must be used no more
        // often than the last listed word.
        if (w.size() <= 2 || everyday.count(w) || listed.count(w) || std::all_of(w.begin(), w.end(), ::isdigit)) continue;
        EXPECT_LE(n, last) << w;
    }
    EXPECT_EQ(r.overused[0].text, "elizabeth");
    // Prints the measured totals and the top two words for the test log.
    std::printf("[ health  ] %ld words, %ld sentences, %ld of 35 words or more, reading ease %ld; top: %s %zu, %s %zu\n",
                mine.total, mine.sentences, mine.longOnes, r.readingEase, r.overused[0].text.c_str(),
                r.overused[0].count, r.overused[1].text.c_str(), r.overused[1].count);
}

}  // namespace
}  // namespace orvelle::aids
