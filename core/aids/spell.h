// Spelling of English books with the SCOWL word lists the program carries
// (vendor/words/ in the assets folder): which English a book uses, the
// dictionary of each variant, the words a book accepts besides it, whether a
// word is right, corrections ranked by how common they are, and the doubtful
// words of a paragraph or of a whole book.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::aids {

// A variant's dictionary: word (as the list writes it) to rank, lower is more
// common. Shared words rank by their line; the variant's own words not already
// present by three times theirs.
struct SpellDict {
    std::string variant;  // "us" or "gb"
    std::unordered_map<std::string, int> rank;
    const int* find(std::string_view word) const;
};

// Words right in this book besides the dictionary, each as written and in
// lower case, with straight apostrophes.
using SpellKnown = std::unordered_set<std::string>;

// The folder holding en.txt, en-us.txt and en-gb.txt: the one set by
// setWordsDir, else "vendor/words" of the assets folder.
std::string wordsDir();
void setWordsDir(std::string dir);

// The dictionary of "us" or "gb", read once per process. Fails with "The word
// lists couldn’t be loaded (...)." when a list is missing.
Result<std::shared_ptr<const SpellDict>> spellDict(std::string_view variant);

// Whether the book's language is English ("en" or "en-" and a region).
bool isEnglishBook(const json::Json& book);
// The book's `spelling` when set, else from its language tag: en-GB, -AU, -NZ,
// -IE, -ZA and -IN are British, other regions American; "" for a plain "en"
// book (guess it with guessVariant) and for books in other languages.
std::string declaredVariant(const json::Json& book);
// A plain "en" book's variant from its text: British when more of its words
// are British-only spellings than American-only ones.
struct VariantGuess {
    std::string variant;       // "us" or "gb"
    std::size_t usHits = 0, gbHits = 0;
};
Result<VariantGuess> guessVariant(const json::Json& book);
// declaredVariant, else the guess; "" for books not in English.
Result<std::string> spellVariantFor(const json::Json& book);

// The series key of the series' words: the book's profile id, else its author
// in lower case, "|", its series name in lower case and trimmed; "" without a
// series.
std::string seriesKey(const json::Json& book);

// My Words and the series' words come in from the store; the book gives its
// ignored words, its people, title, series and publisher, and its codex names.
SpellKnown spellKnown(const json::Json& book, const std::vector<std::string>& myWords,
                      const std::vector<std::string>& seriesWords);

bool spellRight(std::string_view word, const SpellDict& dict, const SpellKnown& known);
// Corrections, most likely first, cased as the word was written.
std::vector<std::string> spellSuggest(std::string_view word, const SpellDict& dict, std::size_t wanted = 4);
// Every word one edit away over a-z and the apostrophe (deletions, swaps of
// neighbours, replacements, insertions), with repeats.
std::vector<std::string> spellEdits(std::string_view word);

// A word of a text and where it stands, in UTF-16 units as the page counts.
struct SpelledWord {
    std::string word;
    std::size_t from = 0, to = 0;
};
// The words of plain text (a paragraph as the editor holds it).
std::vector<SpelledWord> spellWordsOfText(std::string_view text);
// The words of content HTML: tracked deletions, note references, code and
// preformatted blocks left out; block and line ends part words.
std::vector<std::string> spellWordsOf(std::string_view html);

// The doubtful words of a book's text elements, by their straight-apostrophe
// form, in the order of the element they first occur in, then alphabetically.
struct Doubtful {
    std::string word;
    std::size_t count = 0;
    std::size_t element = 0;  // index of the first element it occurs in
};
std::vector<Doubtful> checkBookSpelling(const json::Json& book, const SpellDict& dict, const SpellKnown& known);

// The straight-apostrophe form of a word.
std::string straightApostrophes(std::string_view word);

}  // namespace orvelle::aids
