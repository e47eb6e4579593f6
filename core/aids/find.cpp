/*
 * Finds literal text in the HTML of a book's text elements and replaces it, one text node at a
 * time. Each text node is decoded to code points, case-folded one code point per character, and
 * scanned for the longest needle first; match positions are character indexes that are turned into
 * UTF-16 offsets through a parallel table. Text nodes are walked in document order, and those
 * under a tracked deletion or a note marker are passed over. A replacement either rewrites a
 * node's text or splits the node into a tracked deletion and insertion, and then the fragment is
 * serialised again. The book-wide replace also changes the notes that the searched elements cite,
 * and its message names any titles that still contain the text.
 */
#include "core/aids/find.h"

#include <algorithm>
#include <set>
#include <unicode/uchar.h>

#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/model/types.h"
#include "core/model/util.h"

namespace orvelle::aids {

using json::Json;

namespace {

// A Unicode letter or number: what a whole word may not touch.
bool isWordChar(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

// u_foldCase with the default option is simple case folding: one code point maps to one code
// point, so the folded string is always the same length as the text as written and indexes into
// one are valid in the other.
char32_t fold(char32_t c, bool matchCase) {
    return matchCase ? c : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

// The three arrays run in parallel: chars and folded have one entry per code point, and u16 has
// one more, for the end.
struct Text {
    std::u32string chars;           // as written
    std::u32string folded;          // compared
    std::vector<std::size_t> u16;   // UTF-16 offset of each character, and of the end
};

// Worked example: "a😀b" gives three chars and u16 = {0, 1, 3, 4}, because the emoji takes two
// UTF-16 units.
Text readText(std::string_view s, bool matchCase) {
    Text t;
    std::size_t pos = 0, at = 0;
    while (pos < s.size()) {
        const char32_t c = text::nextCodePoint(s, pos);
        t.chars.push_back(c);
        t.folded.push_back(fold(c, matchCase));
        t.u16.push_back(at);
        // Code points above the Basic Multilingual Plane take a surrogate pair in UTF-16.
        at += c > 0xFFFF ? 2 : 1;
    }
    // The end entry lets a match that ends at the last character map its end index to an offset.
    t.u16.push_back(at);
    return t;
}

// The texts searched for, folded, longest first (so "Lizzy Bennet" wins over
// "Lizzy" where both start).
std::vector<std::u32string> needlesOf(const FindQuery& q) {
    // Needles that are empty after decoding are dropped, and so are duplicates after folding.
    // Without matchCase, "Lizzy" and "lizzy" in `also` become one needle. When `also` is given,
    // the query itself is not searched.
    std::vector<std::u32string> out;
    auto add = [&](std::string_view s) {
        std::u32string n;
        std::size_t pos = 0;
        while (pos < s.size()) n.push_back(fold(text::nextCodePoint(s, pos), q.matchCase));
        if (!n.empty() && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(std::move(n));
    };
    if (q.also.empty()) add(q.query);
    else
        for (const std::string& name : q.also) add(name);
    // stable_sort keeps the given order among needles of equal length.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return out;
}

// Matches as character indexes into t.
std::vector<std::pair<std::size_t, std::size_t>> matchesIn(const Text& t, const std::vector<std::u32string>& needles, bool whole) {
    // Scans left to right without overlaps. At each position the first needle that fits wins,
    // which is the longest because of needlesOf, and scanning resumes at its end. Whole-word
    // checks look at the characters as written, not the folded ones. With needles {"lizzy bennet",
    // "lizzy"}, the text "Lizzy Bennet" gives the single match (0, 12).
    std::vector<std::pair<std::size_t, std::size_t>> out;
    const std::size_t n = t.folded.size();
    for (std::size_t i = 0; i < n;) {
        bool found = false;
        // A match may not start right after a letter or number; position 0 always counts as a word
        // start.
        if (!(whole && i > 0 && isWordChar(t.chars[i - 1]))) {
            for (const std::u32string& needle : needles) {
                // The size check comes first so that compare never reads past the end of the text.
                if (needle.size() > n - i || t.folded.compare(i, needle.size(), needle) != 0) continue;
                const std::size_t end = i + needle.size();
                // If the longer needle runs into a letter, the next, shorter needle is tried at
                // the same place: in "Lizzy Bennets", whole words gives (0, 5).
                if (whole && end < n && isWordChar(t.chars[end])) continue;
                out.emplace_back(i, end);
                i = end;
                found = true;
                break;
            }
        }
        if (!found) ++i;
    }
    return out;
}

// The same exclusions as the word count: a del with class tc, or a sup with class noteref.
bool isSkipped(const html::Node& n) {
    return n.isElement() && ((n.name == "del" && n.hasClass("tc")) || (n.name == "sup" && n.hasClass("noteref")));
}

// Every text node of the tree in document order, with whether it lies inside
// a tracked deletion or a note marker. Iterative, since content may nest deeply.
std::vector<std::pair<html::Node*, bool>> textNodes(html::Node& root) {
    // The skipped flag passes down, so an element is skipped if any of its ancestors is. Skipped
    // nodes are still listed, which keeps a node's index equal to its position among all the text
    // nodes of the fragment.
    std::vector<std::pair<html::Node*, bool>> out;
    struct Frame { html::Node* node; bool skipped; std::size_t next; };
    std::vector<Frame> stack{{&root, false, 0}};
    while (!stack.empty()) {
        // top is read and advanced before any push_back. Pushing may reallocate the stack and
        // leave the reference dangling, so it must not be used after a push.
        Frame& top = stack.back();
        if (top.next >= top.node->children.size()) {
            stack.pop_back();
            continue;
        }
        html::Node* child = top.node->children[top.next++].get();
        const bool skipped = top.skipped;
        if (child->isText()) out.emplace_back(child, skipped);
        else if (child->isElement()) stack.push_back({child, skipped || isSkipped(*child), 0});
    }
    return out;
}

// Builds a tracked-change element with class tc, a fresh data-tc id prefixed with "t", the
// timestamp in data-at, and one text child.
std::unique_ptr<html::Node> mark(const char* tag, std::string content, const std::string& at) {
    auto el = html::Node::element(tag);
    el->setAttr("class", "tc");
    el->setAttr("data-tc", "t" + orvelle::uid());
    el->setAttr("data-at", at);
    el->appendChild(html::Node::textNode(std::move(content)));
    return el;
}

// Replaces the matches in one fragment; answers how many.
std::size_t replaceIn(std::string& markup, const std::vector<std::u32string>& needles, const FindQuery& q, const std::string& replacement,
                      bool track, const std::string& at) {
    // The list of text nodes is gathered before anything changes. Nodes inserted later are not in
    // it, so replacement text is never searched again in the same pass.
    auto root = html::parseFragment(markup);
    std::size_t count = 0;
    for (auto [node, skipped] : textNodes(*root)) {
        if (skipped) continue;
        // Matching is done per text node, so a match never spans two nodes, such as text split by
        // an inline tag.
        const Text t = readText(node->text, q.matchCase);
        const auto found = matchesIn(t, needles, q.wholeWords);
        if (found.empty()) continue;
        count += found.size();
        // Re-encodes a range of code points as UTF-8, so pieces are cut at character boundaries
        // and never inside a multi-byte sequence.
        auto slice = [&](std::size_t from, std::size_t to) {
            std::string s;
            for (std::size_t i = from; i < to; ++i) text::appendUtf8(s, t.chars[i]);
            return s;
        };
        // Without tracking, the node's text is rebuilt in place: "a cat sat" with the needle "cat"
        // and the replacement "dog" becomes "a dog sat".
        if (!track) {
            std::string out;
            std::size_t last = 0;
            for (auto [a, b] : found) {
                out += slice(last, a);
                out += replacement;
                last = b;
            }
            out += slice(last, t.chars.size());
            node->text = std::move(out);
            continue;
        }
        // With tracking, every piece is inserted before the original node, in order, and the node
        // keeps only the tail. For "a cat" → "dog", the pieces are the text "a ", a del holding
        // "cat" and an ins holding "dog"; nothing is left over, so the node is detached.
        html::Node* parent = node->parent;
        std::size_t last = 0;
        for (auto [a, b] : found) {
            if (a > last) parent->insertBefore(html::Node::textNode(slice(last, a)), node);
            parent->insertBefore(mark("del", slice(a, b), at), node);
            // An empty replacement leaves only the tracked deletion.
            if (!replacement.empty()) parent->insertBefore(mark("ins", replacement, at), node);
            last = b;
        }
        if (last < t.chars.size()) node->text = slice(last, t.chars.size());
        else node->detach();
    }
    // Markup without matches is left exactly as it was, not serialised again.
    if (!count) return 0;
    // Once anything was replaced, the class picked is removed from every element of the fragment
    // before it is serialised.
    for (html::Node* picked : root->querySelectorAll(".picked")) picked->removeClass("picked");
    markup = html::innerHTML(*root);
    return count;
}

std::string titleOf(const Json& record, const char* key) { return model::str(record, key); }

}  // namespace

// Needles are built on each call, and character indexes are turned into UTF-16 offsets through the
// u16 table.
std::vector<std::pair<std::size_t, std::size_t>> findInText(std::string_view s, const FindQuery& q) {
    const Text t = readText(s, q.matchCase);
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (auto [a, b] : matchesIn(t, needlesOf(q), q.wholeWords)) out.emplace_back(t.u16[a], t.u16[b]);
    return out;
}

// Expects the book to hold an elements array; both book-wide callers check this before they loop.
bool isSearched(const Json& book, std::size_t index, long only) {
    if (only >= 0 && static_cast<std::size_t>(only) != index) return false;
    const Json& els = book.at("elements");
    if (index >= els.size() || !els[index].is_object()) return false;
    return model::kindOf(model::str(els[index], "type")) == "text";
}

// The hits run in element order, then node order, then offset order, because the loops and
// matchesIn all go forward.
std::vector<FindHit> findInBook(const Json& book, const FindQuery& q, long only) {
    std::vector<FindHit> hits;
    const auto needles = needlesOf(q);
    if (needles.empty() || !book.contains("elements") || !book["elements"].is_array()) return hits;
    const Json& els = book["elements"];
    for (std::size_t i = 0; i < els.size(); ++i) {
        if (!isSearched(book, i, only)) continue;
        // A copy is taken, so the book is only read.
        const std::string markup = model::str(els[i], "html");
        if (markup.empty()) continue;
        auto root = html::parseFragment(markup);
        std::size_t index = 0;
        for (auto [node, skipped] : textNodes(*root)) {
            // n is counted before the skipped check, so it stays the node's position among all
            // text nodes, skipped ones included.
            const std::size_t n = index++;
            if (skipped) continue;
            const Text t = readText(node->text, q.matchCase);
            for (auto [a, b] : matchesIn(t, needles, q.wholeWords)) hits.push_back({i, n, t.u16[a], t.u16[b]});
        }
    }
    return hits;
}

// Every tracked mark made in one run gets the same data-at stamp.
ReplaceOutcome replaceAllInBook(Json& book, const FindQuery& q, const std::string& replacement, long only, bool track, std::int64_t nowMs) {
    ReplaceOutcome outcome;
    const auto needles = needlesOf(q);
    if (needles.empty() || !book.contains("elements") || !book["elements"].is_array()) return outcome;
    const std::string at = std::to_string(nowMs);
    Json& els = book["elements"];
    // Notes belong to the text that cites them: a name changed in a chapter
    // changes in its footnotes too.
    std::vector<std::string> cited;
    // seen keeps cited free of duplicates while cited keeps the order of first citation. A note
    // cited by several chapters is therefore changed only once.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < els.size(); ++i) {
        if (!isSearched(book, i, only)) continue;
        std::string markup = model::str(els[i], "html");
        if (markup.empty()) continue;
        {
            // Citations are collected from every searched element, whether or not it has a match.
            // The inner scope frees this tree before replaceIn parses the markup again.
            auto root = html::parseFragment(markup);
            for (html::Node* ref : root->querySelectorAll("sup.noteref[data-note]")) {
                const std::string id = ref->attrOr("data-note");
                if (seen.insert(id).second) cited.push_back(id);
            }
        }
        // Only elements with at least one replacement get new markup and an entry in changed.
        if (const std::size_t n = replaceIn(markup, needles, q, replacement, track, at)) {
            els[i]["html"] = markup;
            outcome.total += n;
            outcome.changed.push_back(i);
        }
    }
    // Note replacements add to the total, but notes are not listed in changed, which holds element
    // indexes only.
    if (book.contains("notes") && book["notes"].is_object()) {
        Json& notes = book["notes"];
        for (const std::string& id : cited) {
            if (!notes.contains(id) || !notes[id].is_object()) continue;
            std::string markup = model::str(notes[id], "html");
            if (const std::size_t n = replaceIn(markup, needles, q, replacement, track, at)) {
                notes[id]["html"] = markup;
                outcome.total += n;
            }
        }
    }
    // An empty total returns with only the message set.
    if (!outcome.total) {
        outcome.message = "No matches to replace";
        return outcome;
    }
    // Worked example: a total of 1, only = 3 and track gives "Replaced 1 match in this chapter as
    // tracked changes."
    std::string message = "Replaced " + std::to_string(outcome.total) + (outcome.total == 1 ? " match" : " matches") + " " +
                          (only >= 0 ? "in this chapter" : "in the whole book") + (track ? " as tracked changes" : "") + ".";
    // Titles are not text the author edits in the editor; they are named
    // instead of changed behind the author's back.
    std::vector<std::string> titles;
    // Titles are tested with findInText under the same case and whole-word rules, and the element
    // titles are checked whether or not the element was searched.
    auto check = [&](const std::string& title) {
        if (!title.empty() && !findInText(title, q).empty()) titles.push_back(title);
    };
    check(titleOf(book, "title"));
    check(titleOf(book, "subtitle"));
    for (const Json& el : els) check(titleOf(el, "title"));
    if (!titles.empty()) {
        // With three matching titles, the first is quoted and the rest are counted: "… “X” and 2
        // more still have it."
        message += " Titles aren’t changed: “" + titles[0] + "”";
        if (titles.size() > 1) message += " and " + std::to_string(titles.size() - 1) + " more";
        message += std::string(" still ") + (titles.size() == 1 ? "has" : "have") + " it.";
    }
    outcome.message = std::move(message);
    return outcome;
}

}  // namespace orvelle::aids
