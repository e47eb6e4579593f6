/*
 * Measures prose for the health dialog. healthCorpus picks the elements, either one chosen text
 * element or every body-matter text element, and turns their markup into plain text blocks.
 * analyseHealth splits each block into sentences and lowercase words and keeps first-seen-order
 * tallies of words, -ly adverbs, word pairs and 3–6-word phrases. It also counts words inside
 * double quotes and, for English, syllables for Flesch reading ease. The English-only measures are
 * skipped for other languages, and healthJson leaves their keys out.
 */
#include "core/aids/health.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/numbering.h"

namespace orvelle::aids {

namespace {

using json::Json;

// Everyday words, left out of overused words and of phrases made only of them.
const std::unordered_set<std::string>& stopWords() {
    // Built once, on first use; initialising a function-local static is thread-safe in C++.
    static const std::unordered_set<std::string> words = [] {
        std::unordered_set<std::string> out = {
            "a", "about", "above", "after", "again", "against", "all", "am", "an", "and", "any", "are", "as", "at", "be",
            "because", "been", "before", "being", "below", "between", "both", "but", "by", "can", "could", "did", "do",
            "does", "doing", "down", "during", "each", "few", "for", "from", "further", "had", "has", "have", "having",
            "he", "her", "here", "hers", "herself", "him", "himself", "his", "how", "i", "if", "in", "into", "is", "it",
            "its", "itself", "just", "me", "more", "most", "my", "myself", "no", "nor", "not", "now", "of", "off", "on",
            "once", "only", "or", "other", "our", "ours", "ourselves", "out", "over", "own", "same", "she", "should",
            "so", "some", "such", "than", "that", "the", "their", "theirs", "them", "themselves", "then", "there",
            "these", "they", "this", "those", "through", "to", "too", "under", "until", "up", "very", "was", "we",
            "were", "what", "when", "where", "which", "while", "who", "whom", "why", "will", "with", "would", "you",
            "your", "yours", "yourself", "yourselves", "said", "says", "say", "one", "two", "also", "like", "back",
            "get", "got", "go", "went", "going", "come", "came", "know", "knew", "think", "thought", "see", "saw",
            "look", "looked", "make", "made", "take", "took", "want", "let", "us", "oh", "yes", "mr", "mrs", "ms"};
        // Contractions are stored with both the straight and the curly apostrophe, because
        // healthWords keeps either one inside a word.
        for (const char* c : {"i'm", "it's", "don't", "didn't", "can't", "won't", "i'd", "i'll", "he'd", "she'd",
                              "they'd", "we'd", "you'd", "he's", "she's", "that's", "there's", "wasn't", "isn't",
                              "couldn't", "wouldn't"}) {
            std::string straight = c;
            out.insert(straight);
            std::string curly;
            // "don't" also becomes "don’t" with U+2019.
            for (char ch : straight) curly += ch == '\'' ? std::string("\u2019") : std::string(1, ch);
            out.insert(curly);
        }
        return out;
    }();
    return words;
}

// Crutch words in the order the dialog lists ties.
const std::vector<std::string>& crutchWords() {
    // The order decides ties, because byCount sorts stably. Entries of two words are looked up
    // among the word pairs.
    static const std::vector<std::string> words = {
        "just",    "really", "very",      "that",      "suddenly", "actually", "somehow",   "almost", "quite",
        "rather",  "slightly", "literally", "basically", "simply",  "totally",  "seemed",    "felt",   "realized",
        "realised", "noticed", "wondered",  "began to",  "started to", "turned", "nodded",   "shrugged", "sighed",
        "smiled",  "glanced", "even",      "still",     "then",     "only"};
    return words;
}

// Words ending in -ly that are not adverbs.
const std::unordered_set<std::string>& notAdverbs() {
    // Only consulted for words longer than four code points that end in "ly".
    static const std::unordered_set<std::string> words = {
        "only", "family", "early", "reply", "supply", "apply", "holy", "ugly", "lovely", "lonely", "friendly",
        "likely", "unlikely", "daily", "weekly", "monthly", "yearly", "lily", "belly", "jelly", "bully", "rally",
        "ally", "fly", "july", "italy", "sly", "ply", "silly", "hilly", "chilly", "fully", "elderly", "costly",
        "deadly", "curly", "surly", "burly", "oily", "woolly", "wooly", "melancholy", "anomaly", "assembly",
        "butterfly", "dragonfly", "firefly", "homily", "monopoly", "rely", "comply", "multiply", "imply", "jolly",
        "folly", "holly", "dolly", "golly", "molly", "polly", "smelly", "kindly", "orderly", "cowardly", "ghastly",
        "ghostly", "heavenly", "worldly", "scholarly", "manly", "womanly", "motherly", "fatherly", "brotherly",
        "sisterly", "saintly", "beastly", "courtly", "stately", "timely", "leisurely"};
    return words;
}

std::u32string decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) out.push_back(text::nextCodePoint(s, pos));
    return out;
}

std::string encode(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) text::appendUtf8(out, c);
    return out;
}

// Counts the bytes that are not UTF-8 continuation bytes: "café" is 5 bytes and 4 code points.
std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool isApostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

// Tags each of which, when innermost, is one block of text.
bool isTextBlock(const html::Node& node) {
    static const char* const TAGS[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "pre", "td", "th", "figcaption"};
    if (!node.isElement()) return false;
    for (const char* tag : TAGS)
        if (node.name == tag) return true;
    return false;
}

// Looks only at descendants, never at the node itself.
bool hasTextBlockInside(html::Node& node) {
    std::vector<html::Node*> stack;
    for (auto& child : node.children) stack.push_back(child.get());
    while (!stack.empty()) {
        html::Node* n = stack.back();
        stack.pop_back();
        if (isTextBlock(*n)) return true;
        for (auto& child : n->children) stack.push_back(child.get());
    }
    return false;
}

// The text of a block with line breaks as spaces, white space collapsed and
// trimmed. Iterative: content can nest deeply.
std::string blockText(html::Node& root) {
    // Children are pushed in reverse so that they pop in document order. Leading white space is
    // dropped because space is set only once out has text, and trailing white space is dropped
    // because a space is written only before a following character. "  a \n b  " gives "a b".
    std::string raw;
    std::vector<html::Node*> stack{&root};
    while (!stack.empty()) {
        html::Node* n = stack.back();
        stack.pop_back();
        if (n->isText()) raw += n->text;
        else if (n->is("br")) raw += ' ';
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
    }
    std::string out;
    bool space = false;
    std::size_t pos = 0;
    while (pos < raw.size()) {
        char32_t c = text::nextCodePoint(raw, pos);
        if (text::isJsWhiteSpace(c)) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        text::appendUtf8(out, c);
    }
    return out;
}

// Only the innermost blocks are taken, so an li holding a p yields the p's text once, not twice.
// Text that sits inside none of the listed blocks is not collected.
std::vector<std::string> blocksOf(std::string_view markup) {
    std::vector<std::string> out;
    if (markup.empty()) return out;
    auto root = html::parseFragment(markup);
    // Note anchors are not prose, and text held as a tracked deletion is no
    // longer part of the story.
    for (html::Node* n : root->querySelectorAll("sup.noteref, del.tc")) n->detach();
    std::vector<html::Node*> stack{root.get()};
    std::vector<html::Node*> found;
    while (!stack.empty()) {
        html::Node* n = stack.back();
        stack.pop_back();
        if (isTextBlock(*n) && !hasTextBlockInside(*n)) {
            found.push_back(n);
            continue;
        }
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
    }
    for (html::Node* n : found) {
        std::string t = blockText(*n);
        // Blocks that are empty after collapsing are not kept.
        if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
}

// A text type counts if its zone is body or its type info sets bodyMatter.
bool isBodyMatterText(const Json& element) {
    std::string type = model::str(element, "type");
    if (model::kindOf(type) != "text") return false;
    if (model::zoneOf(type) == "body") return true;
    const Json* info = model::typeInfo(type);
    return info && model::isTrue(*info, "bodyMatter");
}

// ’ opens too: smart quotes turn the apostrophe of "’Tis" into it.
bool isOpeningMark(char32_t c) {
    return c == U'"' || c == U'\'' || c == U'\u201C' || c == U'\u2018' || c == U'\u2019' || c == U'(' || c == U'[' || c == U'\u00AB' ||
           c == U'\u2039';
}
// Straight quotes and ’ both open and close, so they serve either way in splitSentences.
bool isClosingMark(char32_t c) {
    return c == U'"' || c == U'\'' || c == U'\u201D' || c == U'\u2019' || c == U')' || c == U']' || c == U'\u00BB' ||
           c == U'\u203A';
}
bool isStop(char32_t c) { return c == U'.' || c == U'?' || c == U'!' || c == U'\u2026'; }

// Used only for English, to drop phrases made up entirely of everyday words.
bool allStopWords(const std::vector<std::string>& words, std::size_t from, std::size_t n) {
    const auto& stop = stopWords();
    for (std::size_t k = from; k < from + n; ++k)
        if (!stop.count(words[k])) return false;
    return true;
}

// Words from healthWords are never empty, so the empty case does not arise here.
bool isNumber(std::string_view word) {
    std::size_t pos = 0;
    while (pos < word.size())
        if (!text::isDigit(text::nextCodePoint(word, pos))) return false;
    return true;
}

// Counts kept in first-seen order, so equal counts list in the order the
// author wrote them.
struct Tally {
    // at maps each key to its row. A row keeps the element of the first occurrence and the phrase
    // length given then.
    std::unordered_map<std::string, std::size_t> at;
    std::vector<HealthCount> rows;
    void add(const std::string& key, std::size_t element, std::size_t words = 1) {
        auto [it, fresh] = at.emplace(key, rows.size());
        if (fresh) rows.push_back({key, 0, element, words});
        ++rows[it->second].count;
    }
    std::size_t count(const std::string& key) const {
        auto it = at.find(key);
        return it == at.end() ? 0 : rows[it->second].count;
    }
};

// Stable, so equal counts keep their first-seen order.
void byCount(std::vector<HealthCount>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const HealthCount& a, const HealthCount& b) { return a.count > b.count; });
}

// Halves round toward +∞: -2.5 gives -2, whereas llround would give -3.
long jsRound(double v) { return static_cast<long>(std::floor(v + 0.5)); }

Json countsJson(const std::vector<HealthCount>& rows, bool phrases = false) {
    Json out = Json::array();
    for (const auto& r : rows) {
        Json row = {{"text", r.text}, {"count", r.count}, {"element", r.element}};
        if (phrases) row["words"] = r.words;
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace

const std::unordered_set<std::string>& englishStopWords() { return stopWords(); }

// The language defaults to "en", is lowercased and cut at the first - or _: "EN_gb" gives "en". An
// empty primary subtag also counts as English.
bool healthEnglish(const Json& book) {
    std::string language = text::toLower(model::str(book, "language", "en"));
    std::string primary = language.substr(0, language.find_first_of("-_"));
    return primary.empty() || primary == "en";
}

// A chapter scope with a valid selected text element analyses only that element, even outside body
// matter. Otherwise the scope falls back to every body-matter text element.
std::vector<HealthElement> healthCorpus(const Json& book, const Json& style, std::string_view scope, long selected) {
    std::vector<HealthElement> out;
    if (!book.is_object() || !book.contains("elements") || !book["elements"].is_array()) return out;
    const Json& els = book["elements"];
    const std::vector<long> numbers = render::numbering(book);
    auto take = [&](std::size_t i) {
        HealthElement e;
        e.index = i;
        // numbering is indexed like elements. An index past its end uses 0.
        e.title = render::displayTitle(book, style, els[i], i < numbers.size() ? numbers[i] : 0);
        e.blocks = blocksOf(model::str(els[i], "html"));
        out.push_back(std::move(e));
    };
    bool chapter = scope == "chapter" && selected >= 0 && static_cast<std::size_t>(selected) < els.size() &&
                   els[selected].is_object() && model::kindOf(model::str(els[selected], "type")) == "text";
    if (chapter) {
        take(static_cast<std::size_t>(selected));
        return out;
    }
    for (std::size_t i = 0; i < els.size(); ++i)
        if (els[i].is_object() && isBodyMatterText(els[i])) take(i);
    return out;
}

// A word is a run of letters or digits, extended by apostrophes that are followed by letters.
// "Rock'n'roll, dogs' 3am" gives "rock'n'roll", "dogs" and "3am". Lowercasing happens before
// decoding.
std::vector<std::string> healthWords(std::string_view textIn) {
    std::vector<std::string> out;
    const std::u32string s = decode(text::toLower(textIn));
    std::size_t i = 0;
    while (i < s.size()) {
        if (!text::isLetterOrDigit(s[i])) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < s.size() && text::isLetterOrDigit(s[i])) ++i;
        while (i + 1 < s.size() && isApostrophe(s[i]) && text::isLetter(s[i + 1])) {
            ++i;
            while (i < s.size() && text::isLetter(s[i])) ++i;
        }
        out.push_back(encode(s.substr(start, i - start)));
    }
    return out;
}

// A cut needs a run of stops, any closing marks, white space, and then a capital or digit, with
// one opening mark allowed before it. In `He left. "Go!" she said.` the first cut falls after
// "left." because the quote is followed by G. After "Go!" the next letter is a lowercase s, so
// there is no cut. The last sentence comes from the remainder.
std::vector<std::string> splitSentences(std::string_view block) {
    std::vector<std::string> out;
    const std::u32string s = decode(block);
    std::size_t start = 0, i = 0;
    while (i < s.size()) {
        if (!isStop(s[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && isStop(s[end])) ++end;
        while (end < s.size() && isClosingMark(s[end])) ++end;
        std::size_t next = end;
        while (next < s.size() && text::isJsWhiteSpace(s[next])) ++next;
        bool cut = false;
        if (next > end && next < s.size()) {
            std::size_t look = next;
            if (isOpeningMark(s[look])) ++look;
            // u_isupper is ICU's Unicode uppercase test, so capitals outside ASCII also start a
            // sentence.
            cut = look < s.size() && (u_isupper(static_cast<UChar32>(s[look])) || text::isDigit(s[look]));
        }
        if (cut) {
            out.push_back(text::trim(encode(s.substr(start, end - start))));
            start = i = next;
        } else {
            i = end;
        }
    }
    // Text after the last cut becomes the final sentence. Pieces that are empty after trimming are
    // removed.
    if (start < s.size()) out.push_back(text::trim(encode(s.substr(start))));
    std::erase_if(out, [](const std::string& t) { return t.empty(); });
    return out;
}

// A heuristic for English. Only the letters a to z are kept; a word of three letters or fewer
// counts as 1. Then an ending is cut: "es" after a letter not in laeiouy is removed with that
// letter, and likewise "ed", or "e" after such a letter. A leading y is also removed. Each run of
// vowels counts as ceil(run / 2). "reading" has the runs "ea" and "i", so it counts 2.
int syllables(std::string_view wordIn) {
    std::string w;
    for (char c : text::toLower(wordIn))
        if (c >= 'a' && c <= 'z') w += c;
    if (w.size() <= 3) return 1;
    auto plain = [](char c) { return std::string_view("laeiouy").find(c) == std::string_view::npos; };
    const std::size_t n = w.size();
    if (n >= 3 && w.compare(n - 2, 2, "es") == 0 && plain(w[n - 3])) w.resize(n - 3);
    else if (w.compare(n - 2, 2, "ed") == 0) w.resize(n - 2);
    else if (w[n - 1] == 'e' && plain(w[n - 2])) w.resize(n - 2);
    if (!w.empty() && w[0] == 'y') w.erase(0, 1);
    int count = 0;
    std::size_t run = 0;
    auto vowel = [](char c) { return std::string_view("aeiouy").find(c) != std::string_view::npos; };
    for (std::size_t k = 0; k <= w.size(); ++k) {
        if (k < w.size() && vowel(w[k])) {
            ++run;
            continue;
        }
        count += static_cast<int>((run + 1) / 2);
        run = 0;
    }
    return std::max(count, 1);
}

HealthResult analyseHealth(const std::vector<HealthElement>& corpus, bool english, long threshold) {
    HealthResult r;
    r.english = english;
    // A threshold of 0 or less uses the default.
    r.threshold = threshold > 0 ? threshold : LONG_SENTENCE_DEFAULT;
    r.elements = corpus.size();
    const auto& stop = stopWords();
    const auto& notAdverb = notAdverbs();
    Tally words, phrases, adverbs, pairs;
    for (const HealthElement& el : corpus) {
        for (const std::string& block : el.blocks) {
            // 1. Dialogue: from an opening double quote to the next closing one.
            const std::u32string b = decode(block);
            // Straight " both opens and closes. A quote with no close ends the scan of this block.
            // `"Go," she said, "now."` counts 2 dialogue words.
            for (std::size_t i = 0; i < b.size(); ++i) {
                if (b[i] != U'"' && b[i] != U'\u201C') continue;
                std::size_t j = i + 1;
                while (j < b.size() && b[j] != U'"' && b[j] != U'\u201D') ++j;
                if (j >= b.size()) break;
                r.dialogueWords += healthWords(encode(b.substr(i + 1, j - i - 1))).size();
                i = j;
            }
            // 2. Sentences, and 3./4. words and phrases inside them.
            for (const std::string& sentence : splitSentences(block)) {
                std::vector<std::string> ws = healthWords(sentence);
                // Sentences with no words, such as a lone "…", are left out of every count.
                if (ws.empty()) continue;
                r.sentences.push_back({sentence, ws.size(), el.index, el.title});
                r.words += ws.size();
                for (std::size_t k = 0; k < ws.size(); ++k) {
                    const std::string& w = ws[k];
                    words.add(w, el.index);
                    // For other languages only the word tally and the phrases are kept, and
                    // phrases are not filtered by stop words.
                    if (!english) continue;
                    r.syllableTotal += static_cast<std::size_t>(syllables(w));
                    // The length limit keeps out short words such as "only" and "fly".
                    if (codePoints(w) > 4 && w.ends_with("ly") && !notAdverb.count(w)) adverbs.add(w, el.index);
                    // Pairs never cross a sentence boundary.
                    if (k + 1 < ws.size()) pairs.add(w + " " + ws[k + 1], el.index);
                }
                // Every length from 3 to 6 is counted, so a repeated five-word phrase also shows
                // up as its 3- and 4-word parts; step 5 removes them.
                for (std::size_t n = 3; n <= 6; ++n) {
                    for (std::size_t k = 0; k + n <= ws.size(); ++k) {
                        if (english && allStopWords(ws, k, n)) continue;
                        std::string key = ws[k];
                        for (std::size_t m = k + 1; m < k + n; ++m) key += " " + ws[m];
                        phrases.add(key, el.index, n);
                    }
                }
            }
        }
    }

    // 5. Repeated phrases: longest first, a phrase inside a kept one that
    // occurs at least as often is the same echo counted twice.
    std::vector<HealthCount> candidates;
    // A phrase qualifies at three occurrences, or at two when it is five words or longer.
    for (const auto& p : phrases.rows)
        if (p.count >= 3 || (p.words >= 5 && p.count >= 2)) candidates.push_back(p);
    // Longer phrases come first, so a containing phrase is kept before its parts are checked.
    std::stable_sort(candidates.begin(), candidates.end(), [](const HealthCount& a, const HealthCount& b) {
        return a.words != b.words ? a.words > b.words : a.count > b.count;
    });
    for (const auto& c : candidates) {
        // Padding with spaces makes containment work on whole words: " an old " is found in " ran
        // an old man " only at the word boundary, not inside "ran".
        const std::string inner = " " + c.text + " ";
        // A part that occurs more often than the phrase containing it is still listed as its own
        // echo.
        bool inside = std::any_of(r.phrases.begin(), r.phrases.end(), [&](const HealthCount& kept) {
            return kept.count >= c.count && (" " + kept.text + " ").find(inner) != std::string::npos;
        });
        if (!inside) r.phrases.push_back(c);
    }
    // Ranked by count × words: a 4-word phrase seen 3 times (12) outranks a 3-word phrase seen 3
    // times (9).
    std::stable_sort(r.phrases.begin(), r.phrases.end(),
                     [](const HealthCount& a, const HealthCount& b) { return a.count * a.words > b.count * b.words; });
    if (r.phrases.size() > PHRASE_LIMIT) r.phrases.resize(PHRASE_LIMIT);

    // 6. Overused words.
    for (const auto& w : words.rows)
        if (codePoints(w.text) > 2 && !(english && stop.count(w.text)) && !isNumber(w.text)) r.overused.push_back(w);
    byCount(r.overused);
    if (r.overused.size() > OVERUSED_LIMIT) r.overused.resize(OVERUSED_LIMIT);

    if (english) {
        // 7. Crutch words, single ones by their count, pairs by how often the
        // two words stand together in a sentence.
        for (const std::string& c : crutchWords()) {
            // Two-word crutches such as "began to" are looked up among the pairs, whose keys join
            // the two words with a space.
            const Tally& from = c.find(' ') == std::string::npos ? words : pairs;
            auto it = from.at.find(c);
            if (it == from.at.end()) continue;
            HealthCount row = from.rows[it->second];
            // Pair rows were added with the default words = 1, so the count of words is set here.
            row.words = c.find(' ') == std::string::npos ? 1 : 2;
            r.crutch.push_back(row);
        }
        byCount(r.crutch);
        r.adverbs = adverbs.rows;
        // The total adds every occurrence of every adverb, not only the listed ones.
        for (const auto& a : r.adverbs) r.adverbTotal += a.count;
        byCount(r.adverbs);
    }

    // 8. Long sentences.
    for (const auto& s : r.sentences)
        if (static_cast<long>(s.words) >= r.threshold) r.longSentences.push_back(s);
    std::stable_sort(r.longSentences.begin(), r.longSentences.end(),
                     [](const HealthSentence& a, const HealthSentence& b) { return a.words > b.words; });

    // 9. Reading ease (Flesch).
    if (english && !r.sentences.empty() && r.words > 0) {
        double w = static_cast<double>(r.words);
        // Worked example: 100 words, 5 sentences and 140 syllables give 206.835 − 20.3 − 118.44 =
        // 68.095, which rounds to 68, "plain English".
        r.readingEase = jsRound(206.835 - 1.015 * (w / static_cast<double>(r.sentences.size())) -
                                84.6 * (static_cast<double>(r.syllableTotal) / w));
        r.hasEase = true;
    }
    return r;
}

// Bands by lower bound: 80 and up, 70, 60, 50, and anything below 50.
std::string easeLabel(long score) {
    if (score >= 80) return "very easy";
    if (score >= 70) return "easy";
    if (score >= 60) return "plain English";
    if (score >= 50) return "fairly hard";
    return "hard";
}

Json healthJson(const HealthResult& r) {
    Json out = Json::object();
    out["english"] = r.english;
    out["words"] = r.words;
    out["elements"] = r.elements;
    out["sentences"] = r.sentences.size();
    // With no sentences the average is 0.0, not a division by zero.
    out["averageWords"] = r.sentences.empty() ? 0.0 : static_cast<double>(r.words) / static_cast<double>(r.sentences.size());
    out["threshold"] = r.threshold;
    out["dialogueWords"] = r.dialogueWords;
    out["overused"] = countsJson(r.overused);
    out["phrases"] = countsJson(r.phrases, true);
    Json longs = Json::array();
    for (const auto& s : r.longSentences)
        longs.push_back(Json{{"text", s.text}, {"words", s.words}, {"element", s.element}, {"title", s.title}});
    out["longSentences"] = std::move(longs);
    if (r.english) {
        out["crutch"] = countsJson(r.crutch);
        out["adverbs"] = countsJson(r.adverbs);
        out["adverbTotal"] = r.adverbTotal;
        out["syllables"] = r.syllableTotal;
    }
    if (r.hasEase) {
        out["readingEase"] = r.readingEase;
        out["easeLabel"] = easeLabel(r.readingEase);
    }
    return out;
}

}  // namespace orvelle::aids
