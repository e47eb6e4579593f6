/*
 * Checks English spelling against three word lists read once per process: a shared list plus an
 * American and a British one, taken from the folder setWordsDir chose or else from the assets
 * folder. spellDict turns the lists into one rank map per variant, and spellKnown gathers a book's
 * own accepted words. spellRight decides a word by trying the known words, the special forms, the
 * hyphen parts, the dictionary and then the common endings. spellSuggest ranks candidates one and
 * two edits away by rank plus penalty. spellWordsOf reduces content HTML to checkable text and
 * splits it into words, which guessVariant and checkBookSpelling walk element by element.
 */
#include "core/aids/spell.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/fonts.h"

namespace orvelle::aids {

using json::Json;

namespace {

// The typographic apostrophe: straightApostrophes turns it into a straight one, and spellSuggest
// curls its corrections back when the written word held it.
constexpr char32_t TYPO_APOSTROPHE = U'\u2019';

// A two-edit correction only wins when nothing one edit away is as common:
// this lifts every two-edit rank above any one-edit rank of the lists.
constexpr int TWO_EDIT_PENALTY = 200000;

// The three lists as read, and the variant-only ones as sets for the guess.
struct Lists {
    // Each list's words in file order, blank lines dropped; a word's position becomes its rank in
    // spellDict.
    std::vector<std::string> common, us, gb;
    // Filled from the whole us and gb lists, lower-cased with straight apostrophes, so
    // guessVariant can test the words of a text against them directly.
    std::unordered_set<std::string> usOnly, gbOnly;  // lower case
};

// Guards chosenDir and the one-time load in loadLists, so a setWordsDir call and a first load
// never interleave.
std::mutex listsMutex;
// Empty means the lists come from "vendor/words" under the assets folder.
std::string chosenDir;

// Hyphen-minus, U+2010 hyphen and U+2011 non-breaking hyphen all split compounds in spellRight.
bool isHyphen(char32_t c) { return c == U'-' || c == U'\u2010' || c == U'\u2011'; }
bool isApostrophe(char32_t c) { return c == U'\'' || c == TYPO_APOSTROPHE; }
// Combining marks count as word characters, so a letter followed by a separate combining accent
// stays one word instead of being split at the accent.
bool isMark(char32_t c) {
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}
bool isWordEnd(char32_t c) { return text::isLetterOrDigit(c) || isMark(c); }
// Apostrophes and hyphens may sit inside a word but never end it; spellWordsOfText holds them back
// until a letter, digit or mark follows.
bool isWordInner(char32_t c) { return isWordEnd(c) || isApostrophe(c) || isHyphen(c); }

std::u32string toU32(std::string_view s) {
    std::u32string out;
    // The byte count is an upper bound on the number of code points.
    out.reserve(s.size());
    for (std::size_t pos = 0; pos < s.size();) out.push_back(text::nextCodePoint(s, pos));
    return out;
}

std::string fromU32(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) text::appendUtf8(out, c);
    return out;
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lower case with a quick path for plain ASCII, which nearly every word is.
std::string lower(std::string_view s) {
    // Shifts only A-Z by 32; any other byte is copied, and non-ASCII text goes through
    // text::toLower.
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return out;
    }
    return text::toLower(s);
}

std::string upper(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        return out;
    }
    return text::toUpper(s);
}

// The first character in capitals, the rest as it is.
std::string capitalised(std::string_view s) {
    // nextCodePoint yields the byte width of the first character, so a multibyte first letter is
    // upper-cased whole: "élan" gives "Élan".
    if (s.empty()) return std::string();
    std::size_t pos = 0;
    text::nextCodePoint(s, pos);
    return upper(s.substr(0, pos)) + std::string(s.substr(pos));
}

// All capitals: more than one letter and nothing in lower case.
bool allCapitals(std::string_view s) {
    // Non-letters are skipped, and a single letter doesn't count: "I" gives false, "U.S." gives
    // true and "NATOs" false because of its lower-case s.
    std::size_t letters = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t c = text::nextCodePoint(s, pos);
        if (!text::isLetter(c)) continue;
        ++letters;
        if (u_isULowercase(static_cast<UChar32>(c)) || !u_isUUppercase(static_cast<UChar32>(c))) return false;
    }
    return letters > 1;
}

bool startsCapital(std::string_view s) {
    if (s.empty()) return false;
    std::size_t pos = 0;
    return u_isUUppercase(static_cast<UChar32>(text::nextCodePoint(s, pos)));
}

// Counts code points, not bytes: "é" written as two bytes counts 1.
std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n) text::nextCodePoint(s, pos);
    return n;
}

bool hasDigit(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();)
        if (text::isDigit(text::nextCodePoint(s, pos))) return true;
    return false;
}

bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Drops a trailing carriage return so CRLF files read the same as LF files, and skips blank lines;
// both a missing file and a file with no words fail with the message shown to the user.
Result<std::vector<std::string>> readList(const std::string& dir, const char* name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    if (!in) return fail(std::string("The word lists couldn’t be loaded (") + name + " is missing).");
    std::vector<std::string> words;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) words.push_back(std::move(line));
    }
    if (words.empty()) return fail(std::string("The word lists couldn’t be loaded (") + name + " is empty).");
    return words;
}

// Loads once and keeps the result in a static: after the first success, every caller gets the same
// lists, and the directory is read only at that first load. A failure stores nothing, so the next
// call tries again.
Result<std::shared_ptr<const Lists>> loadLists() {
    static std::shared_ptr<const Lists> loaded;
    std::lock_guard lock(listsMutex);
    if (loaded) return loaded;
    std::string dir = chosenDir;
    if (dir.empty()) {
        auto assets = render::assetsDir();
        if (!assets) return fail("The word lists couldn’t be loaded (the assets folder is missing).");
        dir = *assets + "/vendor/words";
    }
    auto lists = std::make_shared<Lists>();
    auto common = readList(dir, "en.txt");
    if (!common) return fail(common.error());
    auto us = readList(dir, "en-us.txt");
    if (!us) return fail(us.error());
    auto gb = readList(dir, "en-gb.txt");
    if (!gb) return fail(gb.error());
    lists->common = std::move(*common);
    lists->us = std::move(*us);
    lists->gb = std::move(*gb);
    // Keys are lower-cased with straight apostrophes to match the key guessVariant builds.
    for (const auto& w : lists->us) lists->usOnly.insert(lower(straightApostrophes(w)));
    for (const auto& w : lists->gb) lists->gbOnly.insert(lower(straightApostrophes(w)));
    loaded = lists;
    return loaded;
}

// Contractions and old forms that no list spells, compared after the outer
// apostrophes are gone ("'tis" is checked as "tis").
bool isSpecialForm(std::string_view lowerWord) {
    // Compared after stripApostrophes and lower-casing, so "'Twas" is matched as "twas".
    static const char* const FORMS[] = {"won't", "can't", "shan't", "ain't", "y'all", "o'clock",
                                        "ma'am", "ne'er", "e'er",  "o'er",  "tis",   "twas"};
    for (const char* form : FORMS)
        if (lowerWord == form) return true;
    return false;
}

// A word counts as known either as written or in lower case, the two forms addKnown stores.
bool inKnown(const SpellKnown& known, const std::string& word) {
    return known.count(word) || known.count(lower(word));
}

// Tries the word as written, then in lower case ("The" matches "the"), then for all-capital words
// the capitalised form. "PARIS" lowers to "paris", which may be missing, then capitalises to
// "Paris".
bool inDict(const SpellDict& dict, const std::string& word) {
    if (dict.find(word)) return true;
    std::string low = lower(word);
    if (low != word && dict.find(low)) return true;
    // A word in capitals is right when its capitalised form is ("PARIS").
    if (allCapitals(word)) {
        std::string cap = capitalised(low);
        if (cap != word && dict.find(cap)) return true;
    }
    return false;
}

// Strips straight apostrophes at both ends.
std::string_view stripApostrophes(std::string_view w) {
    while (!w.empty() && w.front() == '\'') w.remove_prefix(1);
    while (!w.empty() && w.back() == '\'') w.remove_suffix(1);
    return w;
}

// Stores both the straight-apostrophe form and its lower case, so inKnown finds "McDonald" and
// "mcdonald" alike; an empty word adds nothing.
void addKnown(SpellKnown& known, std::string_view word) {
    std::string straight = straightApostrophes(word);
    if (straight.empty()) return;
    known.insert(straight);
    known.insert(lower(straight));
}

// A name field's words, split the way checked text is.
void addKnownText(SpellKnown& known, std::string_view textValue) {
    // Splitting with the same routine as checked text means "Mary-Jane O'Neil" yields "Mary-Jane"
    // and "O'Neil", the exact words the checker will ask about.
    for (const auto& w : spellWordsOfText(textValue)) addKnown(known, w.word);
}

// Accepts a string or an array of strings; other values and non-string items are ignored.
void addKnownField(SpellKnown& known, const Json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end()) return;
    if (it->is_string()) addKnownText(known, it->get_ref<const std::string&>());
    else if (it->is_array())
        for (const auto& item : *it)
            if (item.is_string()) addKnownText(known, item.get_ref<const std::string&>());
}

// Element names whose end is a word break in the text the checker reads.
bool partsWords(const html::Node& node) {
    // Void elements such as br, hr and img are listed too: without them, words on either side
    // would run together in the extracted text.
    static const char* const BLOCKS[] = {"p",     "li",         "h1", "h2", "h3", "h4", "h5", "h6", "div",
                                         "blockquote", "br", "hr", "td", "th", "tr", "figure",
                                         "figcaption", "section", "dt", "dd", "table", "ul", "ol", "img"};
    for (const char* tag : BLOCKS)
        if (node.name == tag) return true;
    return false;
}

// A skipped element's whole subtree is left out: tracked deletions, note references, code, scripts
// and any non-editable part never reach the checker.
bool skipped(const html::Node& node) {
    return (node.is("del") && node.hasClass("tc")) || (node.is("sup") && node.hasClass("noteref")) || node.is("code") ||
           node.is("pre") || node.is("script") || node.is("style") || node.attrOr("contenteditable") == "false";
}

// The checkable text of content: skipped parts left out, a space at every
// block and line end. Iterative, since content can nest deeply.
std::string checkableText(html::Node& root) {
    // Uses an explicit stack of (node, next child) frames instead of recursion. A block element
    // adds a space when entered and again when left, so "<p>a</p><p>b</p>" gives " a  b ".
    std::string out;
    struct Frame { html::Node* node; std::size_t next; };
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.node->children.size()) {
            html::Node* child = top.node->children[top.next++].get();
            if (child->isText()) out += child->text;
            else if (child->isElement() && !skipped(*child)) {
                if (partsWords(*child)) out += ' ';
                stack.push_back({child, 0});
            }
            continue;
        }
        // The closing space, added once all of a block's children are done.
        if (top.node->isElement() && partsWords(*top.node)) out += ' ';
        stack.pop_back();
    }
    return out;
}

bool isTextElement(const Json& element) {
    // Only elements whose type maps to the "text" kind are spell-checked or used to guess the
    // variant.
    return element.is_object() && model::kindOf(model::str(element, "type")) == "text";
}

}  // namespace

const int* SpellDict::find(std::string_view word) const {
    // The map is keyed by std::string, so the view is copied for lookup; the answer points at the
    // stored rank or is null.
    auto it = rank.find(std::string(word));
    return it == rank.end() ? nullptr : &it->second;
}

std::string straightApostrophes(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    // Only U+2019 is replaced; every other code point's bytes are copied unchanged.
    for (std::size_t pos = 0; pos < word.size();) {
        std::size_t start = pos;
        char32_t c = text::nextCodePoint(word, pos);
        if (c == TYPO_APOSTROPHE) out += '\'';
        else out.append(word.substr(start, pos - start));
    }
    return out;
}

// Answers an empty string when no directory was set and no assets folder is found.
std::string wordsDir() {
    std::lock_guard lock(listsMutex);
    if (!chosenDir.empty()) return chosenDir;
    auto assets = render::assetsDir();
    return assets ? *assets + "/vendor/words" : std::string();
}

void setWordsDir(std::string dir) {
    std::lock_guard lock(listsMutex);
    chosenDir = std::move(dir);
}

// Builds each variant's dictionary once and caches it under "us" or "gb"; later calls share the
// same object.
Result<std::shared_ptr<const SpellDict>> spellDict(std::string_view variant) {
    static std::mutex dictMutex;
    static std::map<std::string, std::shared_ptr<const SpellDict>> made;
    // Any value other than "gb" selects the American dictionary.
    std::string which = variant == "gb" ? "gb" : "us";
    // The lists are loaded before dictMutex is taken, so a load failure returns without locking
    // it.
    auto lists = loadLists();
    if (!lists) return fail(lists.error());
    std::lock_guard lock(dictMutex);
    if (auto it = made.find(which); it != made.end()) return it->second;
    auto dict = std::make_shared<SpellDict>();
    dict->variant = which;
    const auto& own = which == "gb" ? (*lists)->gb : (*lists)->us;
    dict->rank.reserve((*lists)->common.size() + own.size());
    int line = 0;
    for (const auto& w : (*lists)->common) dict->rank.emplace(w, ++line);
    line = 0;
    for (const auto& w : own) dict->rank.emplace(w, 3 * ++line);
    made.emplace(which, dict);
    return std::shared_ptr<const SpellDict>(dict);
}

bool isEnglishBook(const Json& book) {
    // A missing language defaults to "en", and an empty one is treated the same.
    std::string language = lower(model::str(book, "language", "en"));
    if (language.empty()) language = "en";
    // "en" and "en-..." pass; "eng" or "fr" do not.
    return language == "en" || language.rfind("en-", 0) == 0;
}

std::string declaredVariant(const Json& book) {
    if (!isEnglishBook(book)) return "";
    std::string spelling = model::str(book, "spelling");
    if (spelling == "us" || spelling == "gb") return spelling;
    std::string language = lower(model::str(book, "language", "en"));
    if (language.rfind("en-", 0) != 0) return "";
    // Takes the part after "en-" up to the next hyphen: "en-au-x" gives "au", hence "gb"; "en-ca"
    // gives "us".
    std::string region = language.substr(3);
    region = region.substr(0, region.find('-'));
    for (const char* british : {"gb", "au", "nz", "ie", "za", "in"})
        if (region == british) return "gb";
    return "us";
}

Result<VariantGuess> guessVariant(const Json& book) {
    auto lists = loadLists();
    if (!lists) return fail(lists.error());
    VariantGuess guess;
    // A book without elements is walked as an empty array and guesses "us".
    const Json& elements = book.contains("elements") ? book["elements"] : Json::array();
    for (const auto& element : elements) {
        if (!isTextElement(element)) continue;
        for (const auto& word : spellWordsOf(model::str(element, "html"))) {
            std::string key = lower(straightApostrophes(word));
            if ((*lists)->usOnly.count(key)) ++guess.usHits;
            if ((*lists)->gbOnly.count(key)) ++guess.gbHits;
        }
    }
    // A tie, including no hits at all, chooses "us".
    guess.variant = guess.gbHits > guess.usHits ? "gb" : "us";
    return guess;
}

Result<std::string> spellVariantFor(const Json& book) {
    if (!isEnglishBook(book)) return std::string();
    std::string declared = declaredVariant(book);
    if (!declared.empty()) return declared;
    auto guess = guessVariant(book);
    if (!guess) return fail(guess.error());
    return guess->variant;
}

std::string seriesKey(const Json& book) {
    // "Dune " with no profile id and author "Frank" gives "frank|dune"; the profile id is used as
    // it is, without lower-casing.
    std::string series = lower(text::trim(model::str(book, "seriesName")));
    if (series.empty()) return "";
    std::string owner = model::str(book, "profileId");
    if (owner.empty()) owner = lower(model::str(book, "author"));
    return owner + "|" + series;
}

// Collects every accepted word: My Words, the series' words, the book's spellIgnore list, its
// people, title, series and publisher, and codex names and aliases, each through addKnown.
SpellKnown spellKnown(const Json& book, const std::vector<std::string>& myWords,
                      const std::vector<std::string>& seriesWords) {
    SpellKnown known;
    for (const auto& w : myWords) addKnown(known, w);
    for (const auto& w : seriesWords) addKnown(known, w);
    if (auto it = book.find("spellIgnore"); it != book.end() && it->is_array())
        for (const auto& w : *it)
            if (w.is_string()) addKnown(known, w.get_ref<const std::string&>());
    for (const char* key : {"author", "seriesName", "title", "subtitle", "publisher"}) addKnownField(known, book, key);
    if (auto it = book.find("contributors"); it != book.end() && it->is_array())
        for (const auto& person : *it)
            if (person.is_object()) addKnownField(known, person, "name");
    if (auto it = book.find("codex"); it != book.end() && it->is_array())
        for (const auto& entry : *it)
            if (entry.is_object()) {
                addKnownField(known, entry, "name");
                // Aliases are a list, or the text the author typed, parted by commas.
                addKnownField(known, entry, "aliases");
            }
    return known;
}

bool spellRight(std::string_view written, const SpellDict& dict, const SpellKnown& known) {
    // Apostrophes are straightened before the outer ones are stripped, so "’tis" becomes "tis".
    std::string straight = straightApostrophes(written);
    std::string word(stripApostrophes(straight));
    // Words under two code points and any word with a digit always pass: "a", "x", "3rd".
    if (codePoints(word) < 2 || hasDigit(word)) return true;
    if (inKnown(known, word)) return true;
    std::string low = lower(word);
    if (isSpecialForm(low)) return true;

    std::u32string wide = toU32(word);
    // Each hyphen-separated part is checked on its own, recursively. An empty part, as from a
    // leading or doubled hyphen, passes. When any part fails, the whole compound is looked up
    // instead.
    if (std::any_of(wide.begin(), wide.end(), isHyphen)) {
        std::u32string part;
        auto partRight = [&](const std::u32string& p) { return p.empty() || spellRight(fromU32(p), dict, known); };
        for (char32_t c : wide) {
            if (isHyphen(c)) {
                if (!partRight(part)) return inDict(dict, word);
                part.clear();
            } else {
                part.push_back(c);
            }
        }
        if (partRight(part)) return true;
        // A compound the lists spell with its hyphen is right too
        // ("good-naturedly", whose second half stands in no list alone).
        return inDict(dict, word);
    }
    if (inDict(dict, word)) return true;
    // A word with a contraction or possessive ending passes when its stem is right: "Frodo's"
    // checks "Frodo" in the dictionary and in the known words.
    for (const char* ending : {"'s", "n't", "'re", "'ve", "'ll", "'d", "'m"}) {
        // The ending must be strictly shorter than the word, so a bare "'s" is never stripped to
        // nothing.
        if (!endsWith(low, ending) || low.size() <= std::string_view(ending).size()) continue;
        std::string rest = word.substr(0, word.size() - std::string_view(ending).size());
        if (inDict(dict, rest) || inKnown(known, rest)) return true;
    }
    return false;
}

// The same edits on bytes, for the plain-ASCII words nearly all are: the
// two-edit search makes tens of thousands of them.
static std::vector<std::string> asciiEdits(std::string_view w) {
    // 26 letters plus the apostrophe.
    static const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz'";
    std::vector<std::string> out;
    // For n letters: n deletions, n-1 swaps, about 26n replacements and 27(n+1) insertions, at
    // most 56n+27. "cat" makes 3+2+78+108 = 191.
    out.reserve(w.size() * 56 + 27);
    std::string s;
    for (std::size_t i = 0; i < w.size(); ++i) out.push_back(std::string(w.substr(0, i)) + std::string(w.substr(i + 1)));
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
        s.assign(w);
        std::swap(s[i], s[i + 1]);
        out.push_back(s);
    }
    for (std::size_t i = 0; i < w.size(); ++i)
        for (const char* c = ALPHABET; *c; ++c) {
            // Replacing a letter with itself is skipped, since it only gives the word back.
            if (*c == w[i]) continue;
            s.assign(w);
            s[i] = *c;
            out.push_back(s);
        }
    for (std::size_t i = 0; i <= w.size(); ++i)
        for (const char* c = ALPHABET; *c; ++c) {
            s.assign(w);
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(i), *c);
            out.push_back(s);
        }
    return out;
}

std::vector<std::string> spellEdits(std::string_view word) {
    // Non-ASCII words make the same edits in the same order, but over code points, so a multibyte
    // letter is edited as one character.
    if (isAscii(word)) return asciiEdits(word);
    static const std::u32string ALPHABET = U"abcdefghijklmnopqrstuvwxyz'";
    std::u32string w = toU32(word);
    std::vector<std::string> out;
    out.reserve(w.size() * 56 + 27);
    for (std::size_t i = 0; i < w.size(); ++i) out.push_back(fromU32(w.substr(0, i) + w.substr(i + 1)));
    for (std::size_t i = 0; i + 1 < w.size(); ++i) {
        std::u32string s = w;
        std::swap(s[i], s[i + 1]);
        out.push_back(fromU32(s));
    }
    for (std::size_t i = 0; i < w.size(); ++i)
        for (char32_t c : ALPHABET) {
            if (c == w[i]) continue;
            std::u32string s = w;
            s[i] = c;
            out.push_back(fromU32(s));
        }
    for (std::size_t i = 0; i <= w.size(); ++i)
        for (char32_t c : ALPHABET) out.push_back(fromU32(w.substr(0, i) + c + w.substr(i)));
    return out;
}

std::vector<std::string> spellSuggest(std::string_view written, const SpellDict& dict, std::size_t wanted) {
    // The word is looked up in lower case; its casing and apostrophe style are restored on each
    // correction at the end.
    if (wanted == 0) return {};
    bool typographic = toU32(written).find(TYPO_APOSTROPHE) != std::u32string::npos;
    std::string straight = straightApostrophes(written);
    bool caps = allCapitals(straight);
    bool capital = !caps && startsCapital(straight);
    std::string word = lower(straight);

    // Each candidate keeps its best score and the form the dictionary gives it.
    std::unordered_map<std::string, std::pair<int, std::string>> found;
    // capitalForms lets a capitalised or all-capital word find names listed with a capital, such
    // as "paris" becoming "Paris". The word itself and empty strings are never offered, and a
    // repeat keeps its lowest score.
    auto consider = [&](const std::string& candidate, int penalty, bool capitalForms) {
        if (candidate == word || candidate.empty()) return;
        const int* rank = dict.find(candidate);
        std::string form = candidate;
        if (!rank && capitalForms) {
            form = capitalised(candidate);
            rank = dict.find(form);
        }
        if (!rank) return;
        int score = *rank + penalty;
        auto [it, fresh] = found.try_emplace(candidate, score, form);
        if (!fresh && score < it->second.first) it->second = {score, form};
    };
    std::vector<std::string> first = spellEdits(word);
    for (const auto& candidate : first) consider(candidate, 0, caps || capital);
    // Two neighbours swapped is the commonest slip of typing, and the lists
    // are alphabetical within each block, so a word one swap away counts at
    // half its line: "teh" is "the", not "tea", which sorts before it.
    std::u32string wide = toU32(word);
    // Halving applies only to one-edit scores, which stay below TWO_EDIT_PENALTY. A swap hit at
    // rank 7 becomes 4; the +1 rounds up.
    for (std::size_t i = 0; i + 1 < wide.size(); ++i) {
        std::u32string swapped = wide;
        std::swap(swapped[i], swapped[i + 1]);
        auto it = found.find(fromU32(swapped));
        if (it != found.end() && it->second.first < TWO_EDIT_PENALTY) it->second.first = (it->second.first + 1) / 2;
    }
    std::size_t length = codePoints(word);
    // The two-edit search runs only when too few one-edit candidates were found, for lower-case
    // words of 4 to 14 code points. It skips duplicates among the first edits, and a two-edit
    // score is always above 200000.
    if (found.size() < wanted && !caps && !capital && length >= 4 && length <= 14) {
        std::sort(first.begin(), first.end());
        first.erase(std::unique(first.begin(), first.end()), first.end());
        for (const auto& once : first)
            for (const auto& twice : spellEdits(once)) consider(twice, TWO_EDIT_PENALTY, false);
    }

    std::vector<std::pair<int, std::string>> ranked;
    ranked.reserve(found.size());
    for (auto& [candidate, best] : found) ranked.push_back(best);
    // Sorted by score, then by form, so equal scores come out alphabetically.
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> out;
    for (const auto& [score, form] : ranked) {
        if (out.size() >= wanted) break;
        // Recased as the word was written: "TEH" gives "THE", and "Teh" gives "The".
        std::string shown = caps ? upper(form) : capital ? capitalised(form) : form;
        if (typographic) {
            std::string curled;
            for (char c : shown) {
                if (c == '\'') text::appendUtf8(curled, TYPO_APOSTROPHE);
                else curled += c;
            }
            shown = std::move(curled);
        }
        // Casing can map two candidates to one form, as "paris" and "Paris" both give "PARIS", so
        // repeats are dropped after recasing.
        if (std::find(out.begin(), out.end(), shown) == out.end()) out.push_back(std::move(shown));
    }
    return out;
}

// Scans code points and reports each word with its byte text and its UTF-16 span. A word starts
// only at a letter or digit, and it ends after its last letter, mark or digit.
std::vector<SpelledWord> spellWordsOfText(std::string_view textValue) {
    std::vector<SpelledWord> words;
    std::size_t pos = 0, unit = 0;
    // The word being read: where it started, and where its last letter,
    // mark or digit ended (inner apostrophes and hyphens wait for a letter).
    bool inWord = false;
    std::size_t startByte = 0, startUnit = 0, endByte = 0, endUnit = 0;
    auto finish = [&] {
        if (inWord) words.push_back({std::string(textValue.substr(startByte, endByte - startByte)), startUnit, endUnit});
        inWord = false;
    };
    while (pos < textValue.size()) {
        std::size_t before = pos;
        char32_t c = text::nextCodePoint(textValue, pos);
        // Code points above U+FFFF take two UTF-16 units, a surrogate pair, which keeps from and
        // to in the units the page counts.
        std::size_t width = c > 0xFFFF ? 2 : 1;
        if (!inWord) {
            if (text::isLetterOrDigit(c)) {
                inWord = true;
                startByte = before;
                startUnit = unit;
                endByte = pos;
                endUnit = unit + width;
            }
        } else if (isWordEnd(c)) {
            endByte = pos;
            endUnit = unit + width;
        } else if (!isWordInner(c) || endByte != before) {
            // Anything else ends the word, and so does a second apostrophe or
            // hyphen in a row.
            finish();
        }
        unit += width;
    }
    // Closes a word that runs to the end of the text.
    finish();
    return words;
}

std::vector<std::string> spellWordsOf(std::string_view htmlText) {
    // Parses as an HTML fragment, then splits the text left after checkableText drops the skipped
    // parts.
    auto fragment = html::parseFragment(htmlText);
    std::vector<std::string> out;
    for (auto& w : spellWordsOfText(checkableText(*fragment))) out.push_back(std::move(w.word));
    return out;
}

// Checks every word of the text elements, in book order, and gathers the doubtful ones.
std::vector<Doubtful> checkBookSpelling(const Json& book, const SpellDict& dict, const SpellKnown& known) {
    std::unordered_map<std::string, bool> verdicts;
    std::unordered_map<std::string, Doubtful> doubtful;
    if (!book.contains("elements") || !book["elements"].is_array()) return {};
    const Json& elements = book["elements"];
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!isTextElement(elements[i])) continue;
        for (const auto& word : spellWordsOf(model::str(elements[i], "html"))) {
            std::string key = straightApostrophes(word);
            auto verdict = verdicts.find(key);
            // Each distinct straight-apostrophe form is checked once; later occurrences reuse the
            // cached verdict.
            if (verdict == verdicts.end()) verdict = verdicts.emplace(key, spellRight(key, dict, known)).first;
            if (verdict->second) continue;
            // try_emplace keeps the first entry, so element stays the index of the first
            // occurrence while count grows with each one.
            auto [it, fresh] = doubtful.try_emplace(key, Doubtful{key, 0, i});
            ++it->second.count;
        }
    }
    std::vector<Doubtful> out;
    out.reserve(doubtful.size());
    for (auto& [key, d] : doubtful) out.push_back(std::move(d));
    // Ordered by first element, then alphabetically, since the hash map's order is arbitrary.
    std::sort(out.begin(), out.end(), [](const Doubtful& a, const Doubtful& b) {
        return a.element != b.element ? a.element < b.element : a.word < b.word;
    });
    return out;
}

}  // namespace orvelle::aids
