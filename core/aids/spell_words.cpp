/*
 * Keeps the user's own words and each series' words in the store's metadata: "myWords" holds one
 * array, and "seriesWords" holds an object of arrays keyed by seriesKey. Every save passes the
 * words through tidy, so stored lists are cleaned, sorted and free of repeats. knownFromStore
 * reads both lists for a book and hands them to spellKnown. spellReport picks a variant, loads its
 * dictionary and turns checkBookSpelling's doubtful words into JSON.
 */
#include "core/aids/spell_words.h"

#include <algorithm>

#include "core/aids/spell.h"
#include "core/base/text.h"
#include "core/model/util.h"

namespace orvelle::aids {

using json::Json;

namespace {

constexpr const char* MY_WORDS = "myWords";
constexpr const char* SERIES_WORDS = "seriesWords";

// Anything but an array gives an empty list; non-string items and empty strings are skipped.
std::vector<std::string> wordList(const Json& value) {
    std::vector<std::string> out;
    if (!value.is_array()) return out;
    for (const auto& w : value)
        if (w.is_string() && !w.get_ref<const std::string&>().empty()) out.push_back(w.get<std::string>());
    return out;
}

// Sorted, without repeats, each word as the lists keep it; words that could
// not be kept were refused before they got here.
std::vector<std::string> tidy(std::vector<std::string> words) {
    // Each word is cleaned again and dropped when cleanWord refuses it, so stored lists never hold
    // blank or over-long words.
    std::vector<std::string> out;
    for (auto& w : words)
        if (auto clean = cleanWord(w)) out.push_back(std::move(*clean));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace

Result<std::string> cleanWord(std::string_view word) {
    // Trims, then straightens apostrophes, so "’twas " is stored as "'twas".
    std::string w = straightApostrophes(text::trim(word));
    if (w.empty()) return fail("Type a word to add.");
    for (std::size_t pos = 0; pos < w.size();)
        if (text::isJsWhiteSpace(text::nextCodePoint(w, pos))) return fail("One word at a time, please.");
    // Length is counted in UTF-16 units, as the page counts characters.
    if (text::utf16Length(w) > MAX_WORD_CHARS) return fail("A word can be up to 60 characters long.");
    return w;
}

Result<std::vector<std::string>> myWords(model::Store& store) {
    auto value = store.meta(MY_WORDS);
    if (!value) return fail(value.error());
    // No stored value yet means an empty list; a failing read passes its error on.
    return *value ? wordList(**value) : std::vector<std::string>{};
}

Status setMyWords(model::Store& store, std::vector<std::string> words) {
    Json list = Json::array();
    // Replaces the whole list with the tidied words.
    for (auto& w : tidy(std::move(words))) list.push_back(std::move(w));
    if (!store.putMeta(MY_WORDS, list)) return fail("Your words couldn’t be saved in this browser.");
    return ok();
}

Result<std::vector<std::string>> seriesWords(model::Store& store, const Json& book) {
    return seriesWordsByKey(store, seriesKey(book));
}

Result<std::vector<std::string>> seriesWordsByKey(model::Store& store, const std::string& key) {
    // A book outside a series has no series words.
    if (key.empty()) return std::vector<std::string>{};
    auto all = allSeriesWords(store);
    if (!all) return fail(all.error());
    auto it = all->find(key);
    return it == all->end() ? std::vector<std::string>{} : wordList(*it);
}

Status setSeriesWords(model::Store& store, const Json& book, std::vector<std::string> words) {
    return setSeriesWordsByKey(store, seriesKey(book), std::move(words));
}

Status setSeriesWordsByKey(model::Store& store, const std::string& key, std::vector<std::string> words) {
    if (key.empty()) return fail("This book isn’t in a series.");
    auto all = allSeriesWords(store);
    if (!all) return fail(all.error());
    Json list = Json::array();
    for (auto& w : tidy(std::move(words))) list.push_back(std::move(w));
    // An empty list removes the series' entry instead of storing an empty array.
    if (list.empty()) all->erase(key);
    else (*all)[key] = std::move(list);
    if (!store.putMeta(SERIES_WORDS, *all)) return fail("The series' words couldn't be saved in this browser.");
    return ok();
}

Result<Json> allSeriesWords(model::Store& store) {
    auto value = store.meta(SERIES_WORDS);
    if (!value) return fail(value.error());
    // A missing or non-object value reads as an empty object, so callers can always look up or add
    // keys.
    if (!*value || !(*value)->is_object()) return Json::object();
    return **value;
}

Result<SpellKnown> knownFromStore(const Json& book) {
    auto store = model::sharedStore();
    if (!store) return fail(store.error());
    auto mine = myWords(**store);
    if (!mine) return fail(mine.error());
    auto series = seriesWords(**store, book);
    if (!series) return fail(series.error());
    return spellKnown(book, *mine, *series);
}

// Builds the report for the page: a non-English book gives only {"english": false}. Otherwise it
// gives the variant, each doubtful word with its count and first element, and the total count.
Result<Json> spellReport(const Json& book, std::string_view chosen) {
    if (!isEnglishBook(book)) return Json{{"english", false}};
    // A non-empty chosen variant overrides the book's declared one; the guess fields appear only
    // when neither exists.
    std::string declared = chosen.empty() ? declaredVariant(book) : std::string(chosen);
    Json out = Json::object();
    out["english"] = true;
    std::string variant = declared;
    if (declared.empty()) {
        auto guess = guessVariant(book);
        if (!guess) return fail(guess.error());
        variant = guess->variant;
        out["guessed"] = true;
        // Evidence is false when no variant-only word was found, in which case the guess falls
        // back to "us".
        out["evidence"] = guess->usHits + guess->gbHits > 0;
        out["usHits"] = guess->usHits;
        out["gbHits"] = guess->gbHits;
    }
    auto dict = spellDict(variant);
    if (!dict) return fail(dict.error());
    auto known = knownFromStore(book);
    if (!known) return fail(known.error());
    out["variant"] = variant;
    Json words = Json::array();
    std::size_t total = 0;
    // checkBookSpelling returns nothing without an elements array, so every d.element indexes an
    // existing element.
    const Json& elements = book["elements"];
    for (const auto& d : checkBookSpelling(book, **dict, *known)) {
        total += d.count;
        words.push_back(Json{{"word", d.word},
                             {"count", d.count},
                             {"element", d.element},
                             {"elementId", model::str(elements[d.element], "id")}});
    }
    out["words"] = std::move(words);
    out["total"] = total;
    return out;
}

}  // namespace orvelle::aids
