// The Manuscript Health Check: words and sentences of the story (or of one
// chapter) and what tends to weaken prose, each row with the element it first
// stands in so the dialog can find it in the text. The word lists are
// English; books in other languages get only the checks that need none.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/base/json.h"

namespace orvelle::aids {

// One checked element: its index in the book, its display title and its
// blocks of plain text (white space collapsed, empty blocks dropped).
struct HealthElement {
    std::size_t index = 0;
    std::string title;
    std::vector<std::string> blocks;
};

// Whether the book's language is English by its primary subtag ("en",
// "en-GB", "EN_us"); a book without a language is English.
bool healthEnglish(const json::Json& book);

// The text to check: with scope "book" every text element of the body
// matter, with "chapter" only element `selected` (the whole story when that
// is not a text element). `style` gives the display titles.
std::vector<HealthElement> healthCorpus(const json::Json& book, const json::Json& style, std::string_view scope,
                                        long selected);

// The words of a text, lower-cased: runs of letters and digits, each
// optionally followed by parts of an apostrophe (straight or ’) and letters.
std::vector<std::string> healthWords(std::string_view text);

// The sentences of a block: cut after a run of . ? ! … (and any closing
// quotes or brackets) followed by white space and then, after an optional
// opening quote or bracket, a capital letter or a digit.
std::vector<std::string> splitSentences(std::string_view block);

// An estimated syllable count of an English word (at least 1).
int syllables(std::string_view word);

constexpr int LONG_SENTENCE_DEFAULT = 35;
constexpr std::size_t OVERUSED_LIMIT = 30;
constexpr std::size_t PHRASE_LIMIT = 40;

// The analysis of the corpus (see the JSON fields of healthJson).
struct HealthCount {
    std::string text;
    std::size_t count = 0;
    std::size_t element = 0;  // index of the first element it stands in
    std::size_t words = 1;    // words in a phrase
};
struct HealthSentence {
    std::string text;
    std::size_t words = 0;
    std::size_t element = 0;
    std::string title;
};
struct HealthResult {
    bool english = true;
    std::size_t words = 0;
    std::size_t elements = 0;
    std::vector<HealthSentence> sentences;
    std::vector<HealthCount> overused;    // the 30 most used words
    std::vector<HealthCount> crutch;      // English only
    std::vector<HealthCount> phrases;     // up to 40 repeated phrases
    std::vector<HealthCount> adverbs;     // English only, most frequent first
    std::size_t adverbTotal = 0;
    std::vector<HealthSentence> longSentences;  // longest first
    long threshold = LONG_SENTENCE_DEFAULT;
    bool hasEase = false;
    long readingEase = 0;
    std::size_t syllableTotal = 0;
    std::size_t dialogueWords = 0;
};

HealthResult analyseHealth(const std::vector<HealthElement>& corpus, bool english, long threshold);

// The label of a reading-ease score: "very easy" from 80 … "hard".
std::string easeLabel(long score);

// The result as the dialog and `orvelle health --json` read it.
json::Json healthJson(const HealthResult& result);

// The English stop words left out of the word counts (lower case).
const std::unordered_set<std::string>& englishStopWords();

}  // namespace orvelle::aids
