/*
 * Reads and edits a book's Codex, the JSON objects in its "codex" array that describe characters,
 * places, items and other things. storyTexts flattens each element to plain text at the element's
 * own index. The mention counters and the name and thing detectors then walk those texts alongside
 * the book's elements, looking only at capitalised words. The editing functions rename a name
 * through element markup, titles and notes, build a Glossary page, and merge or remove entries.
 * Removed ids are written to "codexDeleted" and old-to-new ids to "codexMerged", so point-of-view
 * references follow. mergeSeriesCodex folds a series store and other books into the book and
 * returns the record to store back.
 */
#include "core/aids/codex.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/aids/find.h"
#include "core/aids/health.h"
#include "core/base/html.h"
#include "core/base/text.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/numbering.h"

namespace orvelle::aids {

using json::Json;
using model::str;

// These seven keys are the only types codexTypeOf accepts; any other type reads as "character".
const CodexType CODEX_TYPES[7] = {
    {"character", "Character", "Characters"}, {"place", "Place", "Places"},     {"item", "Item", "Items"},
    {"lore", "Lore", "Lore"},                 {"group", "Group", "Groups"},     {"language", "Language", "Languages"},
    {"nature", "Animal or Plant", "Nature"},
};

// There are seven colour strings, as many as CODEX_TYPES has entries.
const char* const CODEX_COLORS[7] = {"#d0543f", "#e08a2e", "#d4b33a", "#4f9a5b", "#3f78c4", "#8a5cc2", "#8b8f94"};

namespace {

// Names that look like names but never are.
const std::unordered_set<std::string>& nameCommon() {
    // Lookups against this set are exact and case-sensitive on whole words, so "May" is skipped
    // but "MAY" is not. detectNames and detectCodexThings both consult it.
    static const std::unordered_set<std::string> words = {
        "I",        "I’m",      "I'm",       "I’d",      "I'd",       "I’ll",     "I'll",     "Mr",        "Mrs",
        "Ms",       "Dr",       "Sir",       "Lady",     "Lord",      "God",      "Monday",   "Tuesday",   "Wednesday",
        "Thursday", "Friday",   "Saturday",  "Sunday",   "January",   "February", "March",    "April",     "May",
        "June",     "July",     "August",    "September", "October",  "November", "December", "English",   "French",
        "Christmas", "Easter",  "OK",        "Copyright", "Contents", "Chapter",  "Prologue", "Epilogue",  "Acknowledgments",
        "Acknowledgements", "Dedication", "Glossary", "Orvelle", "ISBN"};
    return words;
}

// nextCodePoint advances pos past each decoded UTF-8 sequence, so the loop ends at the string's
// end.
std::u32string codePoints(std::string_view s) {
    std::u32string out;
    std::size_t pos = 0;
    while (pos < s.size()) out.push_back(text::nextCodePoint(s, pos));
    return out;
}

std::string utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) text::appendUtf8(out, c);
    return out;
}

bool isApostrophe(char32_t c) { return c == U'\'' || c == U'’'; }

// Words of a text: runs of letters with apostrophes inside them.
std::vector<std::u32string> wordsOf(std::string_view s) {
    std::vector<std::u32string> out;
    const std::u32string t = codePoints(s);
    std::size_t i = 0;
    while (i < t.size()) {
        if (!text::isLetter(t[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < t.size() && (text::isLetter(t[j]) || (isApostrophe(t[j]) && j + 1 < t.size() && text::isLetter(t[j + 1])))) ++j;
        out.push_back(t.substr(i, j - i));
        i = j;
    }
    return out;
}

// "Tamsin's" and "Tamsin’s" count as "Tamsin".
std::u32string withoutPossessive(std::u32string w) {
    // The size > 2 check keeps a bare "'s" intact. "Tamsin’s" (8 code points) loses its last two
    // and becomes "Tamsin"; "Bess" keeps its s because no apostrophe precedes it.
    if (w.size() > 2 && (w[w.size() - 1] == U's' || w[w.size() - 1] == U'S') && isApostrophe(w[w.size() - 2])) w.resize(w.size() - 2);
    return w;
}

// A letter counts as upper or lower case only if case mapping changes it, so letters with no case
// are neither.
bool isUpper(char32_t c) { return text::isLetter(c) && text::toLower(utf8(std::u32string(1, c))) != utf8(std::u32string(1, c)); }
bool isLower(char32_t c) { return text::isLetter(c) && text::toUpper(utf8(std::u32string(1, c))) != utf8(std::u32string(1, c)); }

std::string lower(std::string_view s) { return text::toLower(s); }

// Words of a name, split at white space.
std::vector<std::string> nameWords(std::string_view name) {
    std::vector<std::string> out;
    std::string cur;
    for (char32_t c : codePoints(name)) {
        // Runs of white space are collapsed, and leading or trailing space adds no empty word: "
        // Tam   Grey " gives Tam and Grey.
        if (text::isJsWhiteSpace(c)) {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else text::appendUtf8(cur, c);
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// Text nodes of a fragment in document order, skipping note markers (their
// text is a number the notes set, never a name).
void textNodesOf(html::Node& node, std::vector<html::Node*>& out) {
    for (auto& child : node.children) {
        // The collected pointers refer into the parsed tree and stay valid only while it lives.
        // renameInHTML edits through them before serialising the same root.
        if (child->isText()) out.push_back(child.get());
        else if (child->isElement() && !(child->name == "sup" && child->hasClass("noteref"))) textNodesOf(*child, out);
    }
}

void appendText(const html::Node& node, std::string& out) {
    for (const auto& child : node.children) {
        if (child->isText()) out += child->text;
        else if (child->isElement()) {
            appendText(*child, out);
            static const std::set<std::string, std::less<>> blocks = {"p", "li", "h1", "h2", "h3", "h4", "h5", "h6", "div", "blockquote"};
            // A space is added after each block element so the words of adjacent paragraphs don't
            // merge: "<p>Ann</p><p>Bo</p>" gives "Ann Bo ". Inline elements add nothing, so
            // "Ta<em>m</em>" stays "Tam".
            if (blocks.count(child->name)) out += ' ';
        }
    }
}

// Whole-word literal replacement in one text; `pairs` are (from, to), longest
// `from` first so that a name in capitals is not split by a shorter one.
std::size_t replaceWhole(std::string& s, const std::vector<std::pair<std::string, std::string>>& pairs) {
    FindQuery q;
    q.matchCase = true;
    q.wholeWords = true;
    for (const auto& [from, to] : pairs) q.also.push_back(from);
    // findInText returns the hits as ordered UTF-16 ranges [a, b). The text between hits is copied
    // unchanged, and each hit is swapped for the "to" of the pair whose "from" equals it exactly.
    const auto found = findInText(s, q);
    if (found.empty()) return 0;
    std::string out;
    std::size_t last = 0;
    for (auto [a, b] : found) {
        out += text::utf16Slice(s, last, a);
        const std::string hit = text::utf16Slice(s, a, b);
        for (const auto& [from, to] : pairs)
            if (from == hit) {
                out += to;
                break;
            }
        last = b;
    }
    out += text::utf16Slice(s, last);
    s = std::move(out);
    return found.size();
}

// Returns the first object entry with that id, or nullptr. The pointer is into the codex array, so
// changing that array's size invalidates it.
Json* entryById(Json& codex, std::string_view id) {
    for (Json& e : codex)
        if (e.is_object() && str(e, "id") == id) return &e;
    return nullptr;
}

// Builds the glossary sort key: trimmed, accents removed and lower-cased, so "Émile" and "emile"
// sort together.
std::string keyOf(std::string_view name) { return lower(text::removeAccents(text::trim(name))); }

}  // namespace

std::string codexTypeOf(const Json& entry) {
    const std::string t = str(entry, "type");
    for (const CodexType& ct : CODEX_TYPES)
        if (t == ct.key) return t;
    return "character";
}

// Produces "c" followed by 8 characters drawn from 0-9 and a-z. Each thread seeds its own
// generator once from random_device, and the id is not checked against existing entries.
std::string newCodexId() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string id = "c";
    for (int i = 0; i < 8; ++i) id += digits[rng() % 36];
    return id;
}

// Lists the main name first, then the aliases, each trimmed. Empty names, non-string values and
// exact repeats are dropped: name " Tam " with aliases ["Tam", "tam"] gives ["Tam", "tam"].
std::vector<std::string> codexNames(const Json& entry) {
    std::vector<std::string> out;
    auto add = [&](const Json& v) {
        if (!v.is_string()) return;
        std::string n = text::trim(v.get<std::string>());
        if (!n.empty() && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(std::move(n));
    };
    if (auto it = entry.find("name"); it != entry.end()) add(*it);
    if (auto it = entry.find("aliases"); it != entry.end() && it->is_array())
        for (const Json& a : *it) add(a);
    return out;
}

// For each name that starts with a lower-case letter, a copy with its first code point raised is
// added, so "the Warden" also matches "The Warden" at a sentence start. Only the original names
// are looped over (n), so added copies are not processed again.
std::vector<std::string> codexMatchNames(const Json& entry) {
    std::vector<std::string> out = codexNames(entry);
    const std::size_t n = out.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::u32string cps = codePoints(out[i]);
        if (!cps.empty() && isLower(cps[0])) {
            std::string first = text::toUpper(utf8(cps.substr(0, 1)));
            std::string up = first + utf8(cps.substr(1));
            if (std::find(out.begin(), out.end(), up) == out.end()) out.push_back(std::move(up));
        }
    }
    return out;
}

// Produces one string per element at the same index, with an empty string for anything that isn't
// a text element, so callers can pair texts[i] with elements[i]. A title is filled by fillTitle
// and set apart from the body by " \n ".
std::vector<std::string> storyTexts(const Json& book) {
    std::vector<std::string> out;
    if (!book.contains("elements") || !book["elements"].is_array()) return out;
    for (const Json& el : book["elements"]) {
        if (!el.is_object() || model::kindOf(str(el, "type")) != "text") {
            out.emplace_back();
            continue;
        }
        std::string t;
        const std::string title = str(el, "title");
        if (!title.empty()) t = render::fillTitle(book, title) + " \n ";
        const std::string markup = str(el, "html");
        if (!markup.empty()) appendText(*html::parseFragment(markup), t);
        out.push_back(std::move(t));
    }
    return out;
}

// Matching is case-sensitive and on whole words over codexMatchNames. per has one count per text
// and total is their sum; an entry with no names yields all zeros.
Mentions charMentions(const Json& entry, const std::vector<std::string>& texts) {
    Mentions m;
    m.per.assign(texts.size(), 0);
    FindQuery q;
    q.matchCase = true;
    q.wholeWords = true;
    q.also = codexMatchNames(entry);
    if (q.also.empty()) return m;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        m.per[i] = findInText(texts[i], q).size();
        m.total += m.per[i];
    }
    return m;
}

// True when the strings are exactly one edit apart: one changed letter, one swap of two
// neighbouring letters, or one letter more or less. Identical strings give false. "Tamsin" against
// "Tamsim", "Tasmin" or "Tamsins" gives true, and against "Tasmim" gives false.
bool lev1(std::string_view as, std::string_view bs) {
    const std::u32string a = codePoints(as), b = codePoints(bs);
    if (a == b) return false;
    const std::size_t la = a.size(), lb = b.size();
    if (la > lb + 1 || lb > la + 1) return false;
    if (la == lb) {
        std::vector<std::size_t> diff;
        // Collection stops at three differences, since more than two can never qualify.
        for (std::size_t i = 0; i < la && diff.size() < 3; ++i)
            if (a[i] != b[i]) diff.push_back(i);
        if (diff.size() == 1) return true;
        return diff.size() == 2 && diff[1] == diff[0] + 1 && a[diff[0]] == b[diff[1]] && a[diff[1]] == b[diff[0]];
    }
    const std::u32string& longer = la > lb ? a : b;
    const std::u32string& shorter = la > lb ? b : a;
    std::size_t i = 0;
    while (i < shorter.size() && shorter[i] == longer[i]) ++i;
    // After skipping the common prefix, the rest of the shorter string must equal the rest of the
    // longer one past one extra letter. "Tamin" against "Tamsin": i stops at 3, then "in" matches
    // "in".
    return shorter.compare(i, std::u32string::npos, longer, i + 1) == 0;
}

// Finds capitalised words in the texts that look like misspellings of this entry's name words.
// Only name words of at least 4 code points are compared. A word is dropped if it belongs to any
// Codex name or matches one of the entry's own words in any case; it is kept only if it is one
// edit from an own word. The first text index is kept per word, and the six most frequent are
// returned, ties keeping first appearance.
std::vector<Variant> charVariants(const Json& entry, const Json& codex, const std::vector<std::string>& texts) {
    std::vector<std::string> own;
    std::unordered_set<std::string> ownLower;
    for (const std::string& name : codexNames(entry))
        for (std::string& w : nameWords(name)) {
            ownLower.insert(lower(w));
            if (codePoints(w).size() >= 4) own.push_back(std::move(w));
        }
    std::vector<Variant> out;
    if (own.empty()) return out;
    std::unordered_set<std::string> codexWords;
    if (codex.is_array())
        for (const Json& e : codex)
            if (e.is_object())
                for (const std::string& name : codexNames(e))
                    for (const std::string& w : nameWords(name)) codexWords.insert(w);
    std::unordered_map<std::string, std::size_t> at;  // word → index in out
    std::unordered_map<std::string, bool> judged;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        for (std::u32string& w32 : wordsOf(texts[i])) {
            // w32 is never empty, because wordsOf only emits words that start at a letter.
            if (!isUpper(w32[0])) continue;
            const std::string w = utf8(withoutPossessive(std::move(w32)));
            // judged caches the verdict for each distinct spelling, so lev1 runs once per word
            // rather than once per occurrence.
            auto j = judged.find(w);
            if (j == judged.end()) {
                bool near = !codexWords.count(w) && !ownLower.count(lower(w));
                if (near) near = std::any_of(own.begin(), own.end(), [&](const std::string& o) { return lev1(o, w); });
                j = judged.emplace(w, near).first;
            }
            if (!j->second) continue;
            auto found = at.find(w);
            if (found == at.end()) {
                at.emplace(w, out.size());
                out.push_back({w, 1, i});
            } else out[found->second].count += 1;
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Variant& a, const Variant& b) { return a.count > b.count; });
    if (out.size() > 6) out.resize(6);
    return out;
}

// Proposes character names: capitalised words in body elements that occur at least twice, up to
// 30, most frequent first. Words are excluded if they come from Codex names, the author or
// contributors (split at space , . &), appear lower-case anywhere in the body ("Rose" beside
// "rose"), are stop words, or are in nameCommon.
std::vector<Candidate> detectNames(const Json& book, const std::vector<std::string>& texts) {
    std::unordered_set<std::string> known;  // lower case
    auto knowWords = [&](std::string_view s) {
        std::string cur;
        for (char32_t c : codePoints(s)) {
            if (text::isJsWhiteSpace(c) || c == U',' || c == U'.' || c == U'&') {
                if (!cur.empty()) known.insert(lower(cur));
                cur.clear();
            } else text::appendUtf8(cur, c);
        }
        if (!cur.empty()) known.insert(lower(cur));
    };
    if (book.contains("codex") && book["codex"].is_array())
        for (const Json& e : book["codex"])
            if (e.is_object())
                for (const std::string& n : codexNames(e)) knowWords(n);
    knowWords(str(book, "author"));
    if (auto c = book.find("contributors"); c != book.end() && c->is_array())
        for (const Json& who : *c) {
            if (who.is_string()) knowWords(who.get<std::string>());
            else if (who.is_object()) knowWords(str(who, "name"));
        }
    const Json& els = book.at("elements");
    std::vector<std::vector<std::u32string>> words;
    std::unordered_set<std::string> seenLower;
    // Texts and elements are walked by the same index, so texts must come from storyTexts of this
    // book.
    for (std::size_t i = 0; i < texts.size() && i < els.size(); ++i) {
        if (model::zoneOf(str(els[i], "type")) != "body") continue;
        words.push_back(wordsOf(texts[i]));
        for (const std::u32string& w : words.back())
            if (isLower(w[0])) seenLower.insert(lower(utf8(w)));
    }
    const auto& stop = englishStopWords();
    std::vector<Candidate> out;
    std::unordered_map<std::string, std::size_t> at;
    for (const auto& list : words)
        for (const std::u32string& raw : list) {
            const std::u32string w32 = withoutPossessive(raw);
            // A word needs at least 3 code points, an upper-case first letter and a lower-case
            // second one. So "Tamsin’s" gives "Tamsin", while "Al" and "USA" are skipped.
            if (w32.size() < 3 || !isUpper(w32[0]) || !isLower(w32[1])) continue;
            const std::string w = utf8(w32);
            const std::string lw = lower(w);
            if (nameCommon().count(w) || known.count(lw) || seenLower.count(lw) || stop.count(lw)) continue;
            auto found = at.find(w);
            if (found == at.end()) {
                at.emplace(w, out.size());
                out.push_back({w, 1});
            } else out[found->second].count += 1;
        }
    std::erase_if(out, [](const Candidate& c) { return c.count < 2; });
    std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.count > b.count; });
    if (out.size() > 30) out.resize(30);
    return out;
}

namespace {

// Maps the last word of a capitalised run to a Codex type. Each list is split at single spaces,
// and emplace keeps the first type if a word were listed twice.
const std::unordered_map<std::string, std::string>& codexWords() {
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> out;
        auto add = [&](const char* type, std::string_view words) {
            std::size_t at = 0;
            while (at < words.size()) {
                std::size_t end = words.find(' ', at);
                if (end == std::string_view::npos) end = words.size();
                if (end > at) out.emplace(std::string(words.substr(at, end - at)), type);
                at = end + 1;
            }
        };
        add("place",
            "Street St Road Lane Avenue Boulevard Drive Way Square Plaza Park Garden Gardens River Lake Creek Brook Pond Sea "
            "Ocean Bay Harbor Harbour Port Beach Coast Island Isle Valley Hill Hills Mountain Mountains Mount Peak Ridge "
            "Forest Wood Woods Grove Meadow Field Fields Farm Ranch Manor Hall Castle Tower Palace Abbey Church Chapel "
            "Cathedral Temple School Academy College University Library Museum Hospital Station Bridge Inn Tavern Pub Bar "
            "Café Cafe Diner Bakery Shop Store Market Mill Hotel Motel Lodge Cabin Cottage House Mansion Estate City Town "
            "Village County Kingdom Empire Realm Province Canyon Desert Falls Springs Heights Point Bluff Hollow Glen "
            "Building Office Center Centre Arena Stadium Cemetery Prison Jail Courthouse Warehouse Garage Hub Studio Gym "
            "Salon Clinic Barn Orchard Vineyard");
        add("group",
            "Council Guild Order Society Committee Clan Pack Coven Company Corporation Corp Inc Ltd Agency Bureau "
            "Department Police Army Navy Guard Guards Brotherhood Sisterhood League Union Party Board Association Team "
            "Crew Gang Mob Syndicate Cartel Bratva Mafia Family Tribe Circle Alliance Federation Assembly Senate "
            "Parliament Ministry Institute Foundation Trust Firm Group Court Rangers Knights Riders Legion Brigade Unit "
            "Squad Bank Club Choir Band");
        add("item",
            "Sword Blade Dagger Knife Ring Crown Amulet Necklace Locket Pendant Bracelet Book Tome Journal Diary Letter Map "
            "Key Stone Gem Jewel Orb Staff Wand Rod Scepter Sceptre Cup Chalice Grail Scroll Box Chest Mirror Lamp Lantern "
            "Compass Clock Watch Coin Medal Badge Shield Bow Axe Hammer Spear Cloak Mask Painting Portrait Quilt Recipe "
            "Ledger Deed Photograph");
        add("lore",
            "Festival Fair Day Night Eve War Wars Battle Treaty Accord Rite Rites Ritual Curse Prophecy Legend Law Laws "
            "Rule Rules Code Spell Magic Bond Oath Vow Pact Tradition Harvest Feast Holiday Season Age Era Plague Rising "
            "Revolution Exile Founding Tournament Games Trial Trials Contest Championship Gala Ball Parade Rally Ceremony "
            "Wedding");
        return out;
    }();
    return table;
}

bool isPlacePrep(const std::string& w) {
    static const std::unordered_set<std::string> preps = {"in",      "at",      "to",      "from",    "into",   "near",
                                                          "toward",  "towards", "across",  "through", "outside", "inside",
                                                          "around",  "past",    "reached", "visit",   "visited", "leave",
                                                          "left"};
    // The word before a run is lower-cased before this check, so capitalised "In" still counts.
    return preps.count(w) > 0;
}

// The sentences of a text (cut after . ! ? … : ; and white space, and at line
// breaks), each as its words: letters with apostrophes and hyphens.
std::vector<std::vector<std::u32string>> sentenceWords(std::string_view s) {
    std::vector<std::vector<std::u32string>> out(1);
    const std::u32string t = codePoints(s);
    std::u32string word;
    auto flushWord = [&] {
        if (!word.empty()) out.back().push_back(std::move(word));
        word.clear();
    };
    auto cut = [&] {
        flushWord();
        if (!out.back().empty()) out.emplace_back();
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char32_t c = t[i];
        // Apostrophes and hyphens join a word only after a letter. "Jean-Luc" is one word, and a
        // trailing hyphen stays on the word before it.
        if (text::isLetter(c) || (!word.empty() && (isApostrophe(c) || c == U'-'))) {
            word.push_back(c);
            continue;
        }
        flushWord();
        if (c == U'\n') cut();
        else if ((c == U'.' || c == U'!' || c == U'?' || c == U'…' || c == U':' || c == U';') && i + 1 < t.size() &&
                 text::isJsWhiteSpace(t[i + 1]))
            cut();
    }
    flushWord();
    if (out.back().empty()) out.pop_back();
    return out;
}

}  // namespace

// Proposes places, groups, items and lore from runs of capitalised words in body sentences. The
// type comes from the run's last word, a following "family", or how often the run follows a place
// preposition or "the". Results are sorted by count, then by first appearance, with at most 40 per
// type.
std::vector<ThingCandidate> detectCodexThings(const Json& book, const std::vector<std::string>& texts) {
    struct Tally {
        std::string type;
        // words starts at 1, and order is the map's size after insertion, giving each name a
        // first-seen rank from 1.
        std::size_t uses = 0, prep = 0, the = 0, words = 1;
        std::size_t order = 0;
    };
    std::unordered_map<std::string, Tally> names;
    std::unordered_set<std::string> seenLower;
    std::vector<std::vector<std::vector<std::u32string>>> all;
    const Json& els = book.at("elements");
    for (std::size_t i = 0; i < texts.size() && i < els.size(); ++i) {
        if (model::zoneOf(str(els[i], "type")) != "body") continue;
        all.push_back(sentenceWords(texts[i]));
        for (const auto& sentence : all.back())
            for (const std::u32string& w : sentence)
                if (isLower(w[0])) seenLower.insert(lower(utf8(w)));
    }
    const auto& stop = englishStopWords();
    const auto& vocab = codexWords();
    auto capital = [](const std::u32string& w) { return isUpper(w[0]); };
    static const std::set<std::u32string> joiners = {U"of", U"the", U"de", U"von", U"van", U"and"};
    for (const auto& sentences : all)
        for (const auto& words : sentences) {
            for (std::size_t i = 0; i < words.size();) {
                if (!capital(words[i]) || nameCommon().count(utf8(words[i]))) {
                    ++i;
                    continue;
                }
                std::size_t end = i + 1;
                while (end < words.size()) {
                    if (capital(words[end]) && !nameCommon().count(utf8(words[end]))) ++end;
                    else if (joiners.count(words[end]) && end + 1 < words.size() && capital(words[end + 1])) end += 2;
                    else break;
                }
                std::string before = i > 0 ? lower(utf8(words[i - 1])) : "";
                std::size_t from = i;
                while (from < end && stop.count(lower(utf8(words[from])))) before = lower(utf8(words[from++]));
                const std::size_t next = end;
                // A run left empty is skipped, as is a single word at the very start of a
                // sentence, where every word is capitalised anyway. A run whose stop words were
                // stripped no longer starts at 0, so it survives.
                if (from == end || (end - from == 1 && from == 0)) {
                    i = next;
                    continue;
                }
                std::vector<std::string> run;
                // Only the last word loses a possessive: "Old Mill’s" gives "Old Mill".
                for (std::size_t k = from; k < end; ++k) run.push_back(utf8(k + 1 == end ? withoutPossessive(words[k]) : words[k]));
                std::string type;
                if (auto it = vocab.find(run.back()); it != vocab.end()) type = it->second;
                std::string name;
                for (const std::string& w : run) name += (name.empty() ? "" : " ") + w;
                // A lower-case "family" right after the run makes a group: "the Grey family" gives
                // "Grey Family". A capitalised "Family" would already be inside the run and typed
                // by the vocabulary.
                if (end < words.size() && lower(utf8(words[end])) == "family") {
                    type = "group";
                    name += " Family";
                }
                // A single untyped word also seen in lower case elsewhere in the body is dropped.
                if (run.size() == 1 && type.empty() && seenLower.count(lower(run[0]))) {
                    i = next;
                    continue;
                }
                // Tallies are keyed by the exact name. Type, word count and rank come from its
                // first occurrence; later uses only add to the counts.
                auto [it, fresh] = names.try_emplace(name);
                Tally& t = it->second;
                if (fresh) {
                    t.type = type;
                    t.words = run.size();
                    t.order = names.size();
                }
                t.uses += 1;
                if (isPlacePrep(before)) t.prep += 1;
                if (before == "the") t.the += 1;
                i = next;
            }
        }
    std::unordered_set<std::string> inCodex;
    if (book.contains("codex") && book["codex"].is_array())
        for (const Json& e : book["codex"])
            if (e.is_object())
                for (const std::string& n : codexNames(e)) inCodex.insert(lower(n));
    std::vector<ThingCandidate> out;
    std::vector<std::size_t> order;
    for (const auto& [name, t] : names) {
        // Names already in the Codex (compared in lower case) and names shorter than 3 code points
        // are left out.
        if (inCodex.count(lower(name)) || codePoints(name).size() < 3) continue;
        std::string type = t.type;
        if (type.empty()) {
            // An untyped name needs at least 2 uses, with at least 60% of them after a place
            // preposition (one word) or after "the" (several words). For example, "Bramble" used 5
            // times, 3 after "in" or "to", gives 30 >= 30 and becomes a place; with only 2 it is
            // dropped.
            if (t.words == 1 && t.uses >= 2 && t.prep * 10 >= t.uses * 6) type = "place";
            else if (t.words > 1 && t.uses >= 2 && t.the * 10 >= t.uses * 6) type = "lore";
            else continue;
        }
        out.push_back({name, type, t.uses});
        order.push_back(t.order);
    }
    std::vector<std::size_t> idx(out.size());
    for (std::size_t k = 0; k < idx.size(); ++k) idx[k] = k;
    // The unordered map yields names in no fixed order, so the first-seen rank breaks count ties
    // and keeps the result repeatable.
    std::sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
        return out[a].count != out[b].count ? out[a].count > out[b].count : order[a] < order[b];
    });
    std::vector<ThingCandidate> sorted;
    std::map<std::string, std::size_t> perType;
    for (std::size_t k : idx)
        if (perType[out[k].type]++ < 40) sorted.push_back(out[k]);
    return sorted;
}

// Renames only in text nodes, so tags and attributes are untouched. When the name has an
// all-capitals form that differs, that form is replaced too: renaming "Tam" to "Ben" also turns
// "TAM" into "BEN". The markup is reserialised only when something changed.
std::size_t renameInHTML(std::string& markup, std::string_view from, std::string_view to) {
    if (from.empty() || markup.empty()) return 0;
    std::vector<std::pair<std::string, std::string>> pairs{{std::string(from), std::string(to)}};
    const std::string upper = text::toUpper(from);
    if (upper != from) pairs.emplace_back(upper, text::toUpper(to));
    auto root = html::parseFragment(markup);
    std::vector<html::Node*> nodes;
    textNodesOf(*root, nodes);
    std::size_t count = 0;
    for (html::Node* n : nodes) count += replaceWhole(n->text, pairs);
    if (count) markup = html::innerHTML(*root);
    return count;
}

// Plain text gets a case-sensitive, whole-word replacement with no capitals form.
std::size_t renameText(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty() || s.empty()) return 0;
    return replaceWhole(s, {{std::string(from), std::string(to)}});
}

// Renames one of an entry's names through every element's html, title, subtitle and synopsis, and
// through each note's html, then updates the entry and stamps it with nowMs. Elements carrying
// "reuse" or "linked" are skipped. When from equals to, nothing in the text changes, but the entry
// is still stamped and ok is set.
RenameOutcome renameCharacter(Json& book, std::string_view entryId, std::string_view fromIn, std::string_view toIn, std::int64_t nowMs) {
    RenameOutcome outcome;
    const std::string from = text::trim(fromIn), to = text::trim(toIn);
    Json& codex = model::readCodex(book);
    Json* entry = entryById(codex, entryId);
    if (!entry) {
        outcome.message = "That Codex entry couldn’t be found.";
        return outcome;
    }
    if (to.empty()) {
        outcome.message = "Type the new name first.";
        return outcome;
    }
    const auto names = codexNames(*entry);
    // from must equal one of the entry's trimmed names exactly; case differences are not accepted.
    if (from.empty() || std::find(names.begin(), names.end(), from) == names.end()) {
        outcome.message = "“" + from + "” isn’t a name of this entry.";
        return outcome;
    }
    if (from != to && book.contains("elements") && book["elements"].is_array()) {
        for (Json& el : book["elements"]) {
            if (!el.is_object() || el.contains("reuse") || el.contains("linked")) continue;
            if (el.contains("html") && el["html"].is_string()) {
                std::string m = el["html"].get<std::string>();
                if (const std::size_t n = renameInHTML(m, from, to)) {
                    el["html"] = std::move(m);
                    outcome.count += n;
                }
            }
            for (const char* key : {"title", "subtitle", "synopsis"}) {
                if (!el.contains(key) || !el[key].is_string()) continue;
                std::string t = el[key].get<std::string>();
                if (const std::size_t n = renameText(t, from, to)) {
                    el[key] = std::move(t);
                    outcome.count += n;
                }
            }
        }
        if (book.contains("notes") && book["notes"].is_object())
            for (auto& [id, note] : book["notes"].items()) {
                if (!note.is_object() || !note.contains("html") || !note["html"].is_string()) continue;
                std::string m = note["html"].get<std::string>();
                if (const std::size_t n = renameInHTML(m, from, to)) {
                    note["html"] = std::move(m);
                    outcome.count += n;
                }
            }
    }
    // The entry: the name renamed is the main name or one of the aliases.
    const std::string mainName = text::trim(str(*entry, "name"));
    // Renaming the main name sets only the name field; aliases are left unchanged.
    if (mainName == from) (*entry)["name"] = to;
    else {
        if ((*entry).contains("aliases") && (*entry)["aliases"].is_array())
            for (Json& a : (*entry)["aliases"])
                if (a.is_string() && text::trim(a.get<std::string>()) == from) a = to;
        // "Tam Grey" renamed "Tam Black" turns the main name "Tamsin Grey"
        // into "Tamsin Black": words at the same place follow.
        const auto oldWords = nameWords(from), newWords = nameWords(to);
        if (oldWords.size() == newWords.size()) {
            auto words = nameWords(mainName);
            bool changed = false;
            for (std::string& w : words)
                for (std::size_t k = 0; k < oldWords.size(); ++k)
                    if (w == oldWords[k] && w != newWords[k]) {
                        w = newWords[k];
                        changed = true;
                        break;
                    }
            if (changed) {
                std::string joined;
                // The changed words are joined with single spaces, so any other spacing in the old
                // main name is not kept.
                for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
                (*entry)["name"] = joined;
            }
        }
    }
    (*entry)["updatedAt"] = nowMs;
    outcome.ok = true;
    outcome.message = "Renamed " + std::to_string(outcome.count) + (outcome.count == 1 ? " mention" : " mentions") + " of “" + from +
                      "” to “" + to + "”. Version history has the book from before.";
    return outcome;
}

// Builds one paragraph per entry marked for the glossary that has a non-empty name, sorted by
// keyOf. Equal keys keep Codex order because the sort is stable. Name, pronunciation and text are
// escaped, and the result is empty when nothing qualifies.
std::string glossaryHTML(const Json& book) {
    std::vector<const Json*> marked;
    if (book.contains("codex") && book["codex"].is_array())
        for (const Json& e : book["codex"])
            if (e.is_object() && model::isTrue(e, "glossary") && !text::trim(str(e, "name")).empty()) marked.push_back(&e);
    std::stable_sort(marked.begin(), marked.end(), [](const Json* a, const Json* b) { return keyOf(str(*a, "name")) < keyOf(str(*b, "name")); });
    std::string out;
    for (const Json* e : marked) {
        out += "<p><strong>" + html::escapeText(text::trim(str(*e, "name"))) + "</strong>";
        const std::string say = text::trim(str(*e, "say"));
        if (!say.empty()) out += " <em>(" + html::escapeText(say) + ")</em>";
        const std::string gloss = text::trim(str(*e, "glossaryText"));
        if (!gloss.empty()) out += ": " + html::escapeText(gloss);
        out += "</p>";
    }
    return out;
}

// When there is nothing to show, the message is set and the book is left unchanged. Otherwise the
// Codex-made glossary element, if any, has its html replaced. If there is none, a new one is
// inserted before the first acknowledgments, about, also-by or newsletter element, or appended at
// the end. index reports where the page is.
GlossaryOutcome makeGlossaryPage(Json& book) {
    GlossaryOutcome outcome;
    const std::string body = glossaryHTML(book);
    if (body.empty()) {
        outcome.message = "No entry is marked for the glossary yet. Open an entry in the Codex, tick “Put in the glossary” and "
                          "write what readers should see, then make the page again.";
        return outcome;
    }
    std::size_t count = 0;
    // glossaryHTML opens exactly one "<p>" per entry, so counting them gives the number of
    // entries.
    for (std::size_t at = body.find("<p>"); at != std::string::npos; at = body.find("<p>", at + 3)) ++count;
    if (!book.contains("elements") || !book["elements"].is_array()) book["elements"] = Json::array();
    Json& els = book["elements"];
    long index = -1;
    for (std::size_t i = 0; i < els.size(); ++i)
        if (els[i].is_object() && str(els[i], "type") == "glossary" && model::isTrue(els[i], "fromCodex")) {
            index = static_cast<long>(i);
            break;
        }
    const bool made = index < 0;
    if (made) {
        std::size_t at = els.size();
        for (std::size_t i = 0; i < els.size(); ++i) {
            const std::string t = str(els[i], "type");
            if (t == "acknowledgments" || t == "about" || t == "alsoby" || t == "newsletter") {
                at = i;
                break;
            }
        }
        Json el = model::newElement("glossary");
        el["fromCodex"] = true;
        els.insert(els.begin() + static_cast<long>(at), std::move(el));
        index = static_cast<long>(at);
    }
    els[static_cast<std::size_t>(index)]["html"] = body;
    outcome.index = index;
    outcome.message = std::string(made ? "Made" : "Updated") + " the Glossary page with " + std::to_string(count) +
                      (count == 1 ? " entry." : " entries.");
    return outcome;
}

// Folds other into kept. Aliases are rebuilt from kept's aliases (and its names, if it has no main
// name) plus all of other's names, dropping anything equal to kept's name or to an earlier alias
// in any case. Kept "Tamsin" with ["Tam"] joined with "Tamsin Grey" with ["tam"] gives ["Tam",
// "Tamsin Grey"].
void codexJoin(Json& kept, const Json& other) {
    const std::string keptName = text::trim(str(kept, "name"));
    std::vector<std::string> aliases;
    auto addAlias = [&](const std::string& a) {
        if (a.empty() || lower(a) == lower(keptName)) return;
        for (const std::string& x : aliases)
            if (lower(x) == lower(a)) return;
        aliases.push_back(a);
    };
    for (const Json* e : {static_cast<const Json*>(&kept), &other}) {
        const auto names = codexNames(*e);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (e == &other || i > 0 || keptName.empty()) addAlias(names[i]);
    }
    kept["aliases"] = aliases;
    for (const char* key : {"notes", "glossaryText"}) {
        const std::string a = text::trim(str(kept, key)), b = text::trim(str(other, key));
        if (b.empty() || a == b) continue;
        // Differing texts are appended after a blank line ("a" and "b" give "a\n\nb"), and an
        // empty one is filled from other.
        kept[key] = a.empty() ? b : a + "\n\n" + b;
    }
    if (text::trim(str(kept, "say")).empty() && !text::trim(str(other, "say")).empty()) kept["say"] = str(other, "say");
    if (model::isTrue(other, "glossary")) kept["glossary"] = true;
    // other's role is taken only when kept's role is missing or "supporting".
    if (str(kept, "role", "supporting") == "supporting" && other.contains("role") && other["role"].is_string())
        kept["role"] = other["role"];
}

namespace {

// Point-of-view references follow the merge map (a bounded walk, since a map
// written by hand could hold a cycle).
void followMerges(Json& book) {
    if (!book.contains("codexMerged") || !book["codexMerged"].is_object() || !book.contains("elements")) return;
    const Json& merged = book["codexMerged"];
    for (Json& el : book["elements"]) {
        if (!el.is_object() || !el.contains("pov") || !el["pov"].is_string()) continue;
        std::string pov = el["pov"].get<std::string>();
        // The walk stops after 20 steps, so a cycle leaves pov at whatever id step 20 reached.
        for (int step = 0; step < 20; ++step) {
            auto it = merged.find(pov);
            if (it == merged.end() || !it->is_string()) break;
            pov = it->get<std::string>();
        }
        el["pov"] = pov;
    }
}

// Appends id to "codexDeleted", creating the array if needed, and adds nothing when the id is
// already there.
void addDeleted(Json& book, const std::string& id) {
    if (!book.contains("codexDeleted") || !book["codexDeleted"].is_array()) book["codexDeleted"] = Json::array();
    for (const Json& d : book["codexDeleted"])
        if (d == id) return;
    book["codexDeleted"].push_back(id);
}

}  // namespace

// Returns false, having changed no entry, when kept is missing or none of the other ids exists or
// differs from kept. Each joined id is mapped to keptId in "codexMerged". The merged-away entries
// are then dropped from the codex, recorded as deleted, and followed by every point-of-view
// reference.
bool codexMerge(Json& book, std::string_view keptId, const std::vector<std::string>& others, std::int64_t nowMs) {
    // The book's keys are made before any reference into it is taken: adding
    // a key to a record may move the others.
    if (!book.contains("codexMerged") || !book["codexMerged"].is_object()) book["codexMerged"] = Json::object();
    if (!book.contains("codexDeleted") || !book["codexDeleted"].is_array()) book["codexDeleted"] = Json::array();
    Json& codex = model::readCodex(book);
    Json* kept = entryById(codex, keptId);
    if (!kept) return false;
    bool joined = false;
    for (const std::string& id : others) {
        if (id == keptId) continue;
        Json* other = entryById(codex, id);
        if (!other) continue;
        codexJoin(*kept, *other);
        book["codexMerged"][id] = std::string(keptId);
        joined = true;
    }
    if (!joined) return false;
    (*kept)["updatedAt"] = nowMs;
    const std::string keep(keptId);
    Json rest = Json::array();
    std::vector<std::string> removed;
    for (Json& e : codex) {
        const std::string id = str(e, "id");
        // Every entry whose id is listed in others (and isn't kept) is removed, including
        // duplicates of the same id.
        if (id != keep && std::find(others.begin(), others.end(), id) != others.end()) removed.push_back(id);
        else rest.push_back(std::move(e));
    }
    book["codex"] = std::move(rest);
    for (const std::string& id : removed) addDeleted(book, id);
    followMerges(book);
    return true;
}

// Removes every entry with that id and records the id as deleted. Any element whose pov was that
// id loses its pov. Returns false when no entry matched.
bool codexRemove(Json& book, std::string_view id) {
    Json& codex = model::readCodex(book);
    const auto before = codex.size();
    Json rest = Json::array();
    for (Json& e : codex)
        if (str(e, "id") != id) rest.push_back(std::move(e));
    if (rest.size() == before) return false;
    book["codex"] = std::move(rest);
    addDeleted(book, std::string(id));
    if (book.contains("elements") && book["elements"].is_array())
        for (Json& el : book["elements"])
            if (el.is_object() && str(el, "pov") == id) el.erase("pov");
    return true;
}

// Without a series name, every object entry is listed. Within a series, entries whose ids are in
// "codexHidden" are dropped, and so are book-scoped entries whose home is another book.
Json codexList(const Json& book) {
    Json out = Json::array();
    if (!book.contains("codex") || !book["codex"].is_array()) return out;
    const bool series = !text::trim(str(book, "seriesName")).empty();
    std::unordered_set<std::string> hidden;
    if (auto h = book.find("codexHidden"); h != book.end() && h->is_array())
        for (const Json& id : *h)
            if (id.is_string()) hidden.insert(id.get<std::string>());
    const std::string self = str(book, "id");
    for (const Json& e : book["codex"]) {
        if (!e.is_object()) continue;
        if (series && (hidden.count(str(e, "id")) || (str(e, "scope") == "book" && str(e, "home") != self))) continue;
        out.push_back(e);
    }
    return out;
}

// The profile id is preferred, with the trimmed, lower-cased author as fallback. For series "
// Tides " by "Ann Lee" with no profile id, the key is "codex:ann lee|tides". A book with no series
// name gets "".
std::string codexSeriesKey(const Json& book) {
    const std::string series = lower(text::trim(str(book, "seriesName")));
    if (series.empty()) return "";
    std::string who = str(book, "profileId");
    if (who.empty()) who = lower(text::trim(str(book, "author")));
    return "codex:" + who + "|" + series;
}

// The series names must match after trimming and lower-casing, and must not be empty. When both
// books have profile ids, those decide; otherwise the trimmed, lower-cased authors are compared.
bool sameSeries(const Json& a, const Json& b) {
    const std::string sa = lower(text::trim(str(a, "seriesName"))), sb = lower(text::trim(str(b, "seriesName")));
    if (sa.empty() || sa != sb) return false;
    const std::string pa = str(a, "profileId"), pb = str(b, "profileId");
    if (!pa.empty() && !pb.empty()) return pa == pb;
    return lower(text::trim(str(a, "author"))) == lower(text::trim(str(b, "author")));
}

namespace {

// A series store entry passes through here before it joins a book: only the
// fields an entry has, each of its kind, so a damaged or hand-made store
// cannot put markup or odd values into the book.
std::optional<Json> cleanEntry(const Json& e) {
    if (!e.is_object() || !e.contains("id") || !e["id"].is_string()) return std::nullopt;
    Json out = Json::object();
    for (const char* key : {"id", "name", "role", "color", "notes", "say", "glossaryText", "scope", "home"})
        if (auto it = e.find(key); it != e.end() && it->is_string()) out[key] = text::toValidUtf8(it->get<std::string>());
    out["type"] = codexTypeOf(e);
    Json aliases = Json::array();
    if (auto it = e.find("aliases"); it != e.end() && it->is_array())
        for (const Json& a : *it)
            if (a.is_string()) aliases.push_back(text::toValidUtf8(a.get<std::string>()));
    out["aliases"] = std::move(aliases);
    if (model::isTrue(e, "glossary")) out["glossary"] = true;
    // updatedAt is kept only if numeric and is stored as a double. Fields of any other kind are
    // dropped, and type is always set to a known key.
    if (auto it = e.find("updatedAt"); it != e.end() && it->is_number()) out["updatedAt"] = it->get<double>();
    return out;
}

double stamp(const Json& e) {
    auto it = e.find("updatedAt");
    // An entry with no stamp counts as 0, so any stamped copy is newer than it.
    return it != e.end() && it->is_number() ? it->get<double>() : 0;
}

void takeIds(const Json& list, std::set<std::string>& into) {
    if (list.is_array())
        for (const Json& id : list)
            if (id.is_string()) into.insert(id.get<std::string>());
}

}  // namespace

// Collects deleted ids from the book, the store and other books. Incoming entries come from other
// books' "codex" and "characters" (the latter forced to character) and from the store's entries.
// Merge maps are read from others, then the store, then the book, so the book's mapping wins for a
// repeated id. The book's entries come first; incoming ones are added or replace a copy by id.
// Same-named duplicates are then joined, and the whole result is written to the book and returned
// for storing.
Json mergeSeriesCodex(Json& book, const Json& store, const Json& others) {
    Json& codex = model::readCodex(book);
    std::set<std::string> deleted;
    if (book.contains("codexDeleted")) takeIds(book["codexDeleted"], deleted);
    if (store.is_object() && store.contains("deleted")) takeIds(store["deleted"], deleted);
    std::vector<Json> incoming;
    Json merged = Json::object();
    auto mergeMap = [&](const Json& m) {
        if (m.is_object())
            for (auto& [from, to] : m.items())
                if (to.is_string()) merged[from] = to;
    };
    if (others.is_array())
        for (const Json& other : others) {
            if (!other.is_object()) continue;
            if (other.contains("codexDeleted")) takeIds(other["codexDeleted"], deleted);
            for (const char* key : {"codex", "characters"})
                if (auto it = other.find(key); it != other.end() && it->is_array())
                    for (const Json& e : *it)
                        if (auto clean = cleanEntry(e)) {
                            if (std::string_view(key) == "characters") (*clean)["type"] = "character";
                            incoming.push_back(std::move(*clean));
                        }
            if (other.contains("codexMerged")) mergeMap(other["codexMerged"]);
        }
    if (store.is_object()) {
        if (auto it = store.find("entries"); it != store.end() && it->is_array())
            for (const Json& e : *it)
                if (auto clean = cleanEntry(e)) incoming.push_back(std::move(*clean));
        if (store.contains("merged")) mergeMap(store["merged"]);
    }
    if (book.contains("codexMerged")) mergeMap(book["codexMerged"]);

    // Entries by id: an incoming copy wins only when it is newer.
    std::vector<Json> entries;
    std::map<std::string, std::size_t> at;
    for (Json& e : codex) {
        if (!e.is_object()) continue;
        // The book's own entries missing a type are marked as characters in place before being
        // moved.
        if (!e.contains("type")) e["type"] = "character";
        const std::string id = str(e, "id");
        if (deleted.count(id)) continue;
        at[id] = entries.size();
        entries.push_back(std::move(e));
    }
    for (Json& e : incoming) {
        const std::string id = str(e, "id");
        // An incoming id that was merged into another entry is dropped, so an entry merged away in
        // one book does not return through another.
        if (deleted.count(id) || merged.contains(id)) continue;
        auto it = at.find(id);
        if (it == at.end()) {
            at[id] = entries.size();
            entries.push_back(std::move(e));
        } else if (stamp(e) > stamp(entries[it->second])) entries[it->second] = std::move(e);
    }
    // The same name twice (met from two books): the smallest id is kept.
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string name = lower(text::trim(str(entries[i], "name")));
        if (name.empty()) continue;
        // Book-scoped entries also group by their home book, so the same name scoped to two
        // different books stays as two entries.
        const std::string home = str(entries[i], "scope") == "book" ? str(entries[i], "home") : "";
        groups[codexTypeOf(entries[i]) + "\n" + name + "\n" + home].push_back(i);
    }
    std::set<std::size_t> gone;
    for (auto& [key, list] : groups) {
        if (list.size() < 2) continue;
        // Ids are compared as strings, so the lexicographically smallest id survives, and the
        // others are mapped to it and marked deleted.
        std::sort(list.begin(), list.end(), [&](std::size_t a, std::size_t b) { return str(entries[a], "id") < str(entries[b], "id"); });
        Json& kept = entries[list[0]];
        double newest = stamp(kept);
        for (std::size_t k = 1; k < list.size(); ++k) {
            const Json& other = entries[list[k]];
            codexJoin(kept, other);
            newest = std::max(newest, stamp(other));
            merged[str(other, "id")] = str(kept, "id");
            deleted.insert(str(other, "id"));
            gone.insert(list[k]);
        }
        // The kept entry is stamped one past the newest stamp in its group, so it outranks every
        // copy it absorbed at the next merge.
        kept["updatedAt"] = newest + 1;
    }
    Json result = Json::array();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!gone.count(i)) result.push_back(std::move(entries[i]));
    book["codex"] = std::move(result);
    // The deleted ids come from a std::set, so they are written sorted and without repeats.
    book["codexDeleted"] = Json(std::vector<std::string>(deleted.begin(), deleted.end()));
    book["codexMerged"] = merged;
    followMerges(book);
    Json record{{"entries", book["codex"]}, {"deleted", book["codexDeleted"]}, {"merged", merged}};
    // newScope is set to "book" when either the book's codexNewScope or the store's newScope says
    // "book"; otherwise it is left out.
    if (str(book, "codexNewScope") == "book") record["newScope"] = "book";
    else if (store.is_object() && str(store, "newScope") == "book") record["newScope"] = "book";
    return record;
}

}  // namespace orvelle::aids
