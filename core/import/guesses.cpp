// Guesses from a manuscript's text and its file name: the language from the
// commonest small words, the title without the edition words people put in
// file names, the series and number, and the edition.
#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/import/convert_util.h"
#include "core/import/manuscript.h"

namespace orvelle::import {

namespace {

// Holds a language's code, its English name in lower case, and its marker words separated by
// spaces.
struct Language {
    std::string_view code;
    std::string_view english;
    std::string_view words;
};

// LANGUAGE_WORDS with the English names (LANGUAGES).
constexpr std::array<Language, 12> LANGUAGES = {{
    {"en", "english", "the and of to a in is that it was he she i you with for his her not but"},
    {"sv", "swedish", "och att det som en på är av för med jag inte han hon till var den"},
    {"da", "danish", "og at det som en på er af for med jeg ikke han hun til var den"},
    {"no", "norwegian", "og at det som en på er av for med jeg ikke han hun til var den ikkje"},
    {"fi", "finnish", "ja on ei että se hän oli mutta kun niin mitä minä sinä hänen"},
    {"de", "german", "der die und das ist nicht ich ein eine zu sie er mit den auf es sich"},
    {"nl", "dutch", "de het een en van is niet ik dat je hij zij met voor op maar"},
    {"fr", "french", "le la les et de un une est que il elle ne pas je vous dans pour"},
    {"es", "spanish", "el la los las y de que en un una es no se por con su"},
    {"it", "italian", "il la le e di che un una è non per con si lo mi ma"},
    {"pt", "portuguese", "o a os as e de que em um uma é não se por com para"},
    {"pl", "polish", "i w nie się na że to jest z do jak ale co tak po"},
}};

// Native language names as they may appear in file names, including unaccented spellings of the
// accented ones, mapped to codes.
const std::map<std::string, std::string, std::less<>>& nativeNames() {
    static const std::map<std::string, std::string, std::less<>> names = {
        {"svenska", "sv"}, {"dansk", "da"},     {"norsk", "no"},      {"suomi", "fi"},
        {"deutsch", "de"}, {"nederlands", "nl"}, {"français", "fr"},  {"francais", "fr"},
        {"español", "es"}, {"espanol", "es"},   {"italiano", "it"},   {"português", "pt"},
        {"portugues", "pt"}, {"polski", "pl"}};
    return names;
}

// Splits the marker string at spaces into a set for lookup.
std::set<std::string> wordSet(std::string_view words) {
    std::set<std::string> out;
    std::size_t start = 0;
    while (start < words.size()) {
        std::size_t end = words.find(' ', start);
        if (end == std::string_view::npos) end = words.size();
        out.emplace(words.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Runs of letters as they stand in `s`. A letter is a well-formed character,
// so each run is the very bytes that were read.
std::vector<std::string_view> letterSpans(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = std::string_view::npos;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t at = pos;
        char32_t c = text::nextCodePoint(s, pos);
        if (text::isLetter(c)) {
            if (start == std::string_view::npos) start = at;
        } else if (start != std::string_view::npos) {
            out.push_back(s.substr(start, at - start));
            start = std::string_view::npos;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

// Runs of letters, lower-cased.
std::vector<std::string> letterRuns(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t c = text::nextCodePoint(s, pos);
        if (text::isLetter(c)) {
            text::appendUtf8(cur, c);
        } else if (!cur.empty()) {
            out.push_back(text::toLower(cur));
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back(text::toLower(cur));
    return out;
}

// A lowered word that is an English language name ("swedish") or a native one ("svenska") gives
// its code. Anything else gives "".
std::string codeOfName(std::string_view lowerWord) {
    for (const Language& l : LANGUAGES)
        if (l.english == lowerWord) return std::string(l.code);
    auto native = nativeNames().find(lowerWord);
    return native == nativeNames().end() ? "" : native->second;
}

}  // namespace

std::string guessLanguage(std::string_view textIn) {
    // A whole book comes through here and only a sample of its words is
    // weighed: only those are lower-cased.
    std::vector<std::string_view> spans = letterSpans(textIn);
    // Fewer than 40 letter runs are too little to judge, so there is no guess.
    if (spans.size() < 40) return "";
    // Every step-th word is weighed, with step chosen so about 4000 are sampled; 100 000 words
    // give step 25. Only those slots of words are filled, and the others are never read.
    std::size_t step = std::max<std::size_t>(1, spans.size() / 4000);
    std::vector<std::string> words(spans.size());
    for (std::size_t i = 0; i < spans.size(); i += step) words[i] = text::toLower(spans[i]);
    static const std::vector<std::set<std::string>> sets = [] {
        std::vector<std::set<std::string>> s;
        for (const Language& l : LANGUAGES) s.push_back(wordSet(l.words));
        return s;
    }();
    std::vector<std::size_t> scores(LANGUAGES.size(), 0);
    std::size_t sample = 0, af = 0, norwegianOnly = 0;
    for (std::size_t i = 0; i < words.size(); i += step) {
        ++sample;
        // Each sampled word adds one to every language whose set holds it, so "de" scores for
        // Dutch, French, Spanish and Portuguese alike.
        for (std::size_t l = 0; l < LANGUAGES.size(); ++l) scores[l] += sets[l].count(words[i]);
        // "af" is a Danish marker and "av" and "ikkje" Norwegian ones; these tallies settle the
        // pair later.
        if (words[i] == "af") ++af;
        if (words[i] == "av" || words[i] == "ikkje") ++norwegianOnly;
    }
    // Danish and Norwegian share all their marker words but three, so neither
    // could ever beat the other by the margin a guess needs. They are judged
    // as one language against the others, then told apart by those three.
    std::size_t da = 2, no = 3;
    // The pair scores the higher of the two and stands in the ranking under Danish's index.
    std::size_t pair = std::max(scores[da], scores[no]);
    std::vector<std::pair<std::size_t, std::size_t>> ranked;  // score, index; the pair counts once
    for (std::size_t l = 0; l < LANGUAGES.size(); ++l)
        if (l != da && l != no) ranked.emplace_back(scores[l], l);
    ranked.emplace_back(pair, da);
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    double best = static_cast<double>(ranked[0].first);
    double second = static_cast<double>(ranked[1].first);
    // A guess needs the best score above 4% of the sample and above 1.5 times the runner-up. With
    // 4000 sampled, English at 900 and German at 500, 900 > 160 and 900 > 750 give "en". With
    // German at 650 the answer is "", because 975 > 900.
    if (!(best > 0.04 * static_cast<double>(sample)) || !(best > 1.5 * second)) return "";
    if (ranked[0].second != da) return std::string(LANGUAGES[ranked[0].second].code);
    // More "af" means Danish and more "av" or "ikkje" means Norwegian; a tie gives no guess.
    if (af > norwegianOnly) return "da";
    if (norwegianOnly > af) return "no";
    return "";
}

std::string languageFromName(std::string_view name) {
    // The first letter run of the name that names a language decides, so "Roman_Deutsch.docx"
    // gives "de".
    for (const std::string& word : letterRuns(name)) {
        std::string code = codeOfName(word);
        if (!code.empty()) return code;
    }
    return "";
}

std::string languageCode(std::string_view valueIn) {
    std::string value = text::trim(valueIn);
    std::string lower = text::toLower(value);
    // Two-letter values, and five-character ones with '-' or '_' in the middle ("sv-SE", "pt_BR"),
    // count as codes when their letters are a to z. The first two letters are kept if LANGUAGES
    // has them, and "nb" and "nn" both become "no". Anything else is tried as a language name, so
    // "Svenska" gives "sv" and unknown values give "".
    bool codeShape = lower.size() == 2 || (lower.size() == 5 && (lower[2] == '-' || lower[2] == '_'));
    for (std::size_t i = 0; codeShape && i < lower.size(); ++i)
        if (i != 2 && !(lower[i] >= 'a' && lower[i] <= 'z')) codeShape = false;
    if (codeShape) {
        std::string two = lower.substr(0, 2);
        if (two == "nb" || two == "nn") return "no";
        for (const Language& l : LANGUAGES)
            if (l.code == two) return two;
    }
    return codeOfName(lower);
}

// Splits the tag at '-' and '_' and checks each subtag: the first must be 2 to 3 letters, the rest
// 2 to 8 letters or digits. It then writes them in the usual case, so "EN_gb" gives "en-GB". A
// single subtag, a misshapen one, or a first subtag other than code gives "".
std::string regionalLanguage(std::string_view valueIn, std::string_view code) {
    std::string value = text::trim(valueIn);
    std::vector<std::string> subtags;
    std::string piece;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] != '-' && value[i] != '_') {
            piece += value[i];
            continue;
        }
        subtags.push_back(piece);
        piece.clear();
    }
    if (subtags.size() < 2) return "";
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    std::string out;
    for (std::size_t k = 0; k < subtags.size(); ++k) {
        const std::string& s = subtags[k];
        bool ok = k == 0 ? (s.size() == 2 || s.size() == 3) && std::all_of(s.begin(), s.end(), alpha)
                         : s.size() >= 2 && s.size() <= 8 && std::all_of(s.begin(), s.end(), alnum);
        if (!ok) return "";
        // The usual case of each kind of subtag: "en-GB", "sr-Latn-RS".
        std::string t = text::toLower(s);
        bool letters = std::all_of(t.begin(), t.end(), alpha);
        if (k > 0 && letters && t.size() == 2) t = text::toUpper(t);
        if (k > 0 && letters && t.size() == 4) t[0] = static_cast<char>(t[0] - 'a' + 'A');
        out += (k ? "-" : "") + t;
    }
    return out.substr(0, out.find('-')) == code ? out : "";
}

std::string titleFromFileName(std::string_view nameIn) {
    std::string name(nameIn);
    // The extension is dropped unless the only dot is the first character; then '_' becomes a
    // space and spaces collapse. Edition words, plus the language's own names when the name
    // mentions one, are cut from the end one at a time. For example, "Dawn - Paperback Edition"
    // loses "Edition", then "Paperback", leaving "Dawn".
    if (std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    for (char& c : name)
        if (c == '_') c = ' ';
    std::string stem = collapseSpace(name);
    std::vector<std::string> words = {"large print", "paperback", "hardcover", "hardback", "print", "ebook",
                                      "e-book", "edition", "kindle", "epub"};
    if (std::string code = languageFromName(stem); !code.empty()) {
        for (const Language& l : LANGUAGES)
            if (l.code == code) words.emplace_back(l.english);
        for (const auto& [native, c] : nativeNames())
            if (c == code) words.push_back(native);
    }
    auto isSeparator = [](char c) { return c == ' ' || c == '-' || c == '(' || c == ')' || c == ','; };
    auto endsInDash = [](const std::string& s) {
        return s.size() >= 3 && (s.compare(s.size() - 3, 3, "\u2013") == 0 || s.compare(s.size() - 3, 3, "\u2014") == 0);
    };
    std::string t = stem;
    bool dropped = true;
    while (dropped) {
        dropped = false;
        std::string lower = text::toLower(t);
        // A closing bracket after the word belongs to the dropped words: "(Large Print)".
        std::size_t end = lower.size();
        while (end > 0 && (lower[end - 1] == ')' || lower[end - 1] == ' ')) --end;
        for (const std::string& w : words) {
            // The word must end the text once trailing ')' and spaces are skipped, and something
            // must stand before it. A name that is only an edition word is kept whole.
            if (end < w.size() + 1 || lower.compare(end - w.size(), w.size(), w) != 0) continue;
            std::size_t at = end - w.size();
            std::string before = t.substr(0, at);
            if (before.empty()) continue;
            if (!(isSeparator(before.back()) || endsInDash(before))) continue;
            // Separators before the cut word go too, but an earlier ')' stops that, so "Dawn (Book
            // 2) Paperback" keeps its bracket.
            while (!before.empty() && (isSeparator(before.back()) || endsInDash(before))) {
                if (before.back() == ')') break;
                before.resize(endsInDash(before) ? before.size() - 3 : before.size() - 1);
            }
            t = before;
            dropped = true;
            break;
        }
    }
    while (!t.empty() && (t.back() == '-' || t.back() == ' ')) t.pop_back();
    t = collapseSpace(t);
    // When cutting leaves nothing, the stem is answered instead of an empty title.
    return t.empty() ? stem : t;
}

std::optional<SeriesGuess> seriesFromName(std::string_view nameIn) {
    // Only the first 300 bytes are read. A final dot starts an extension only when 2 to 8
    // characters without a space follow it, so "Saga Vol. 2" keeps its dot.
    std::string name(nameIn.substr(0, 300));
    if (std::size_t dot = name.rfind('.'); dot != std::string::npos && name.size() - dot - 1 >= 2 &&
                                           name.size() - dot - 1 <= 8 && name.find(' ', dot) == std::string::npos)
        name.resize(dot);
    for (char& c : name)
        if (c == '_') c = ' ';
    static const std::string NUM = "(\\d{1,3}(?:\\.\\d)?|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve)";
    static const std::string MARK = "(?:book|bk\\.?|vol\\.?|volume|part|no\\.?|episode|installment)";
    static const std::string DASH = "(?:-|\u2013|\u2014)";
    static const std::string SEP = "(?:[\\s,:.(\\[]|" + DASH + ")";
    using std::regex;
    // Four shapes are tried in order, and the first match wins: "Title (Series, Book 2)", "Series
    // Book 2 …" with a marker word, "Series #2 …", and "Series 2 - Title". A number is 1 to 3
    // digits with an optional one-digit decimal, or a word from one to twelve.
    static const std::array<regex, 4> patterns = {
        regex("^(.+?)\\s*[(\\[]\\s*(.+?),?\\s+(?:" + MARK + "\\s*#?|#)\\s*" + NUM + "\\s*[)\\]](.*)$", regex::icase),
        regex("^(.+?)" + SEP + "+" + MARK + "\\s*#?\\s*" + NUM + "(?![\\w])(.*)$", regex::icase),
        regex("^(.+?)\\s*#\\s*" + NUM + "(?![\\w])(.*)$", regex::icase),
        regex("^(.+?)\\s+" + NUM + "\\s*" + "(?:-|\u2013|\u2014|:)" + "\\s*(.+)$", regex::icase),
    };
    std::smatch m;
    std::string series, number, title;
    int which = -1;
    for (int i = 0; i < 4 && which < 0; ++i)
        if (std::regex_match(name, m, patterns[static_cast<std::size_t>(i)])) which = i;
    if (which < 0) return std::nullopt;
    // Trims spaces and strips leading and trailing dashes, commas, colons, dots and brackets until
    // none remain, so " - Dawn)" gives "Dawn".
    auto trimSeparators = [](std::string s) {
        s = text::trim(s);
        bool changed = true;
        while (changed && !s.empty()) {
            changed = false;
            for (std::string_view p : {"-", ",", ":", ".", ")", "]", "(", "[", "\u2013", "\u2014"}) {
                if (s.size() >= p.size() && s.compare(0, p.size(), p) == 0) {
                    s = text::trim(s.substr(p.size()));
                    changed = true;
                }
                if (s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0) {
                    s = text::trim(s.substr(0, s.size() - p.size()));
                    changed = true;
                }
            }
        }
        return s;
    };
    // The first shape gives title, series, number; the last gives series, number, title; shapes 1
    // and 2 take what follows the number as the title.
    if (which == 0) {
        title = m[1];
        series = m[2];
        number = m[3];
    } else if (which == 3) {
        series = m[1];
        number = m[2];
        title = m[3];
    } else {
        series = m[1];
        number = m[2];
        title = trimSeparators(m[3]);
        if (which == 1 && title.empty()) {
            // "Title - Series Book 2": the part before splits at its last spaced dash.
            std::string part = series;
            std::size_t cut = std::string::npos, width = 0;
            // The last spaced dash of any of the three kinds wins, so "Dawn - Ember Saga Book 2"
            // gives title "Dawn" and series "Ember Saga".
            for (std::string_view d : {" - ", " \u2013 ", " \u2014 "}) {
                std::size_t at = part.rfind(d);
                if (at != std::string::npos && (cut == std::string::npos || at > cut)) {
                    cut = at;
                    width = d.size();
                }
            }
            if (cut != std::string::npos) {
                title = part.substr(0, cut);
                series = part.substr(cut + width);
            }
        }
    }
    series = trimSeparators(series);
    title = trimSeparators(title);
    static const std::set<std::string> REFUSED = {"chapter", "ch", "part", "section", "draft", "version", "v",
                                                  "book", "volume", "vol", "episode", "act", "scene", "edit",
                                                  "revision", "copy"};
    bool letter = false, onlyDigits = true;
    for (std::size_t pos = 0; pos < series.size();) {
        char32_t c = text::nextCodePoint(series, pos);
        if (text::isLetter(c)) letter = true;
        if (!(c >= U'0' && c <= U'9') && c != U' ') onlyDigits = false;
    }
    // The series must hold a letter, fit in 60 UTF-16 units, not be digits and spaces alone, and
    // not be a word such as "Chapter". So "Chapter 3 - Storm" gives no guess.
    if (series.empty() || text::utf16Length(series) > 60 || onlyDigits || !letter ||
        REFUSED.count(text::toLower(series)))
        return std::nullopt;
    static const std::map<std::string, std::string> WORDS = {
        {"one", "1"}, {"two", "2"},   {"three", "3"}, {"four", "4"},    {"five", "5"},    {"six", "6"},
        {"seven", "7"}, {"eight", "8"}, {"nine", "9"}, {"ten", "10"}, {"eleven", "11"}, {"twelve", "12"}};
    // Number words become digits ("Three" gives "3"); digits stay as written, "2.5" included.
    if (auto w = WORDS.find(text::toLower(number)); w != WORDS.end()) number = w->second;
    return SeriesGuess{series, number, title};
}

// Joins the names, lowers them and treats '_', '.' and '-' as spaces. Then it checks in order for
// large print, paperback, the hardcover forms, and last a whole-word "print". For example,
// "Dawn-Large-Print.docx" gives "Large Print".
std::string editionFromNames(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& n : names) joined += (joined.empty() ? "" : " ") + n;
    std::string t = text::toLower(joined);
    for (char& c : t)
        if (c == '_' || c == '.' || c == '-') c = ' ';
    t = " " + collapseSpace(t) + " ";
    if (t.find(" large print") != std::string::npos || t.find("large print") != std::string::npos) return "Large Print";
    if (t.find("paperback") != std::string::npos) return "Paperback";
    if (t.find("hard cover") != std::string::npos || t.find("hardcover") != std::string::npos ||
        t.find("hardback") != std::string::npos)
        return "Hardcover";
    // The whole word: brackets and other marks around it count as word ends.
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 0x80 && !std::isalnum(static_cast<unsigned char>(c))) c = ' ';
    // "print" is checked only after the longer forms and as a whole word, so "blueprint" gives no
    // edition.
    if (t.find(" print ") != std::string::npos) return "Print";
    return "";
}

}  // namespace orvelle::import
