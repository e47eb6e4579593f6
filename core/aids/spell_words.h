// The words an author accepts beyond one book, kept in the library store:
// My Words (right in every book) and each series' words (right in every book
// of that series by the same author), under the meta records "myWords" (a
// sorted list) and "seriesWords" (series key to sorted list; an emptied list
// is removed).
#pragma once
#include <string>
#include <vector>

#include "core/aids/spell.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/model/store.h"

namespace orvelle::aids {

// The longest word a list takes; longer entries are refused, not cut.
inline constexpr std::size_t MAX_WORD_CHARS = 60;

// A word as the lists keep it: trimmed, straight apostrophes. Fails with
// "Type a word to add.", "One word at a time, please." or a sentence about
// its length.
Result<std::string> cleanWord(std::string_view word);

Result<std::vector<std::string>> myWords(model::Store& store);
Status setMyWords(model::Store& store, std::vector<std::string> words);
// The book's series' words; none for a book without a series.
Result<std::vector<std::string>> seriesWords(model::Store& store, const json::Json& book);
Status setSeriesWords(model::Store& store, const json::Json& book, std::vector<std::string> words);
// The same by series key, for the settings page, which lists every series.
Result<std::vector<std::string>> seriesWordsByKey(model::Store& store, const std::string& key);
Status setSeriesWordsByKey(model::Store& store, const std::string& key, std::vector<std::string> words);
// Every series' words, series key to list, for the settings page.
Result<json::Json> allSeriesWords(model::Store& store);

// The known words of a book with My Words and its series' words from the
// process's store.
Result<SpellKnown> knownFromStore(const json::Json& book);

// The whole-book report of the Check Spelling dialog and `orvelle spell`:
// {english} for books in other languages, else {english, variant, guessed?,
// evidence?, usHits?, gbHits?, words: [{word, count, element, elementId}],
// total}. `variant` ("us" or "gb") overrides the book's own.
Result<json::Json> spellReport(const json::Json& book, std::string_view variant = "");

}  // namespace orvelle::aids
