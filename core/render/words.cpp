// Book words and number words from the shared tables (data/terms.json,
// data/numbers.json), which the page reads as well.
#include <cctype>

#include "core/base/data.h"
#include "core/base/text.h"
#include "core/model/terms.h"
#include "core/model/util.h"
#include "core/render/numbering.h"

namespace orvelle::render {

namespace {

using json::Json;

// The shared terms table: bylineOf reads its "bylines" and "roles" entries, and titlePageWord
// reads its "titlePage" entry.
const Json& termsTable() { return data::table("terms.json"); }

// "pt-BR" gives "pt"; a tag without a hyphen is returned whole.
std::string_view primarySubtag(std::string_view language) { return language.substr(0, language.find('-')); }

// Only an exact, case-sensitive match with a string entry of the shipped book languages counts;
// other entries are skipped.
bool shipsWordsFor(std::string_view language) {
    for (const Json& code : model::bookLanguages())
        if (code.is_string() && code.get_ref<const std::string&>() == language) return true;
    return false;
}

// The language asked for, or the book's.
std::string languageFor(const Json& book, std::string_view language) {
    return language.empty() ? bookLanguageOf(book) : std::string(language);
}

std::string digits(long n) { return std::to_string(n); }

// Upper-cases the first letter (an ASCII or accented Latin one alike).
std::string capitalised(const std::string& word) {
    if (word.empty()) return word;
    // The first letter takes in the 10xxxxxx bytes after it, so a multi-byte letter is upper-cased
    // whole: for "élan", len becomes 2.
    std::size_t len = 1;
    while (len < word.size() && (static_cast<unsigned char>(word[len]) & 0xC0) == 0x80) ++len;
    return text::toUpper(word.substr(0, len)) + word.substr(len);
}

// Null when the exact code has no number table.
const Json* numberTable(std::string_view language) {
    const Json& all = data::table("numbers.json").at("numberWords");
    auto it = all.find(language);
    return it == all.end() ? nullptr : &*it;
}

// Zero-based, so callers pass n - 1 to get the word for n.
std::string word(const Json& list, long i) { return list.at(static_cast<std::size_t>(i)).get<std::string>(); }

// Words of 1 to 99 in one of the languages that have them, lower case.
std::string wordsUpTo99(std::string_view lang, const Json& table, long n) {
    const Json& units = table.at("units");
    const Json& tens = table.at("tens");
    // Numbers below tensFrom come straight from the units list.
    const long tensFrom = table.at("tensFrom").get<long>();
    if (n < tensFrom) return word(units, n - 1);
    long ten = n / 10;
    long unit = n % 10;
    // With tensFrom 20, n = 35 gives tens index 1 and units index 4.
    std::string tensWord = word(tens, ten - tensFrom / 10);
    // The unit comes before the tens: 21 becomes "ein" + "und" + the tens word.
    if (lang == "de") return unit == 0 ? tensWord : (unit == 1 ? std::string("ein") : word(units, unit - 1)) + "und" + tensWord;
    if (lang == "fr") {
        // Seventies and nineties count on from ten: soixante-dix, quatre-vingt-onze.
        if (ten == 7 || ten == 9) unit += 10;
        // Of the round tens, only 80 takes the plural form.
        if (unit == 0) return n == 80 ? "quatre-vingts" : tensWord;
        // "et" joins 21 to 61 and 71; 81 and 91 take the hyphen below.
        if ((unit == 1 || unit == 11) && n < 80) return tensWord + " et " + word(units, unit - 1);
        return tensWord + "-" + word(units, unit - 1);
    }
    if (lang == "es") return unit == 0 ? tensWord : tensWord + " y " + word(units, unit - 1);
    if (lang == "pt") return unit == 0 ? tensWord : tensWord + " e " + word(units, unit - 1);
    if (lang == "it") {
        if (unit == 0) return tensWord;
        // The tens word loses its last byte before 1 and 8.
        if (unit == 1 || unit == 8) return tensWord.substr(0, tensWord.size() - 1) + word(units, unit - 1);
        if (unit == 3) return tensWord + "tré";
        return tensWord + word(units, unit - 1);
    }
    if (lang == "nl") {
        if (unit == 0) return tensWord;
        std::string u = word(units, unit - 1);
        // The unit comes first, joined by "ën" after a unit word ending in 'e', else by "en".
        return u + (u.back() == 'e' ? "ën" : "en") + tensWord;
    }
    // A language with a number table but no rule here gets digits.
    return digits(n);
}

}  // namespace

// The book's "language" field, or "en" when it has none.
std::string bookLanguageOf(const Json& book) { return model::str(book, "language", "en"); }

// Tries the exact tag, then its primary subtag, then "en": "fr-CA" gives "fr" when only "fr"
// ships.
std::string wordLanguage(std::string_view language) {
    if (shipsWordsFor(language)) return std::string(language);
    std::string_view primary = primarySubtag(language);
    if (shipsWordsFor(primary)) return std::string(primary);
    return "en";
}

std::string term(const Json& book, std::string_view key) {
    // A book's own non-empty string term wins over the shipped word.
    if (auto terms = book.find("terms"); terms != book.end() && terms->is_object()) {
        auto own = terms->find(key);
        if (own != terms->end() && own->is_string() && !own->get_ref<const std::string&>().empty())
            return own->get<std::string>();
    }
    return model::bookWord(wordLanguage(bookLanguageOf(book)), key);
}

// Unlike term, this ignores the book's own "terms" overrides.
std::string bookWord(const Json& book, std::string_view key, std::string_view language) {
    return model::bookWord(wordLanguage(languageFor(book, language)), key);
}

std::string bylineOf(const Json& book, std::string_view role, std::string_view language) {
    const Json& bylines = termsTable().at("bylines");
    std::string lang = languageFor(book, language);
    // The first table that holds the role wins: regional, then primary, then English. The tag is
    // used as given, not narrowed by wordLanguage.
    for (std::string_view code : {std::string_view(lang), primarySubtag(lang), std::string_view("en")}) {
        auto table = bylines.find(code);
        if (table == bylines.end()) continue;
        auto line = table->find(role);
        if (line != table->end()) return line->get<std::string>();
    }
    // Next comes the roles list's byline for that code; an unknown role gives an empty string.
    for (const Json& r : termsTable().at("roles"))
        if (model::str(r, "code") == role) return model::str(r, "byline");
    return {};
}

std::string titlePageWord(const Json& book) {
    const Json& words = termsTable().at("titlePage");
    auto it = words.find(wordLanguage(bookLanguageOf(book)));
    // A language with no title-page entry falls back to the "en" entry.
    return it != words.end() ? it->get<std::string>() : words.at("en").get<std::string>();
}

// Gives digits for negatives and for 10000 and up; the units list must hold the words for 1 to 19.
std::string numberWord(long n) {
    const Json& en = *numberTable("en");
    if (n < 0 || n >= 10000) return digits(n);
    if (n == 0) return en.at("zero").get<std::string>();
    if (n < 20) return word(en.at("units"), n - 1);
    if (n < 100) {
        std::string tens = word(en.at("tens"), n / 10 - 2);
        return n % 10 ? tens + "-" + word(en.at("units"), n % 10 - 1) : tens;
    }
    const bool thousands = n >= 1000;
    const long scale = thousands ? 1000 : 100;
    // 1234 gives units[0] + the thousand word, then numberWord(234) gives units[1] + the hundred
    // word + numberWord(34).
    std::string out = word(en.at("units"), n / scale - 1) + " " + en.at(thousands ? "thousand" : "hundred").get<std::string>();
    if (n % scale) out += " " + numberWord(n % scale);
    return out;
}

std::string numberWordIn(const Json& book, long n, std::string_view language) {
    std::string lang = wordLanguage(languageFor(book, language));
    lang = std::string(primarySubtag(lang));
    // English is written in lower case up to 9999; other languages are capitalised and cover only
    // 1 to 99.
    if (lang == "en") return numberWord(n);
    const Json* table = numberTable(lang);
    if (!table || n < 1 || n > 99) return digits(n);
    return capitalised(wordsUpTo99(lang, *table, n));
}

}  // namespace orvelle::render
