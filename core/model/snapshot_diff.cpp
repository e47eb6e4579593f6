// Snapshot comparison.
//
// Both levels use the same longest-common-subsequence table: counts of 16 bits
// (a common run can be no longer than the shorter list, and the cell cap keeps
// that under 2,000), filled from the ends so that the walk from the start can
// decide each step by looking one cell ahead. Ties step through the old list
// first, which puts removed text before added text.
#include "core/model/snapshot_diff.h"

#include <algorithm>
#include <cstdint>

#include "core/base/html.h"
#include "core/base/text.h"

namespace orvelle::model {

namespace {

// Used twice: to list the blocks and to skip any block that holds another of them, so only the
// innermost paragraph-like elements give text.
constexpr const char* PARAGRAPHS = "p, h1, h2, h3, h4, h5, h6, li, pre, td, th, figcaption";
constexpr const char* BOTH_EMPTY = "Both are empty.";
constexpr const char* TOO_LONG = "This element is too long to compare paragraph by paragraph.";
constexpr const char* NO_CHANGES = "No changes since this snapshot.";

// Each run of white space becomes one space, and a space is written only before a following
// character once output has begun, so leading and trailing white space vanish: "  a \n b " gives
// "a b".
std::string collapseSpace(std::string_view s) {
    std::string out;
    bool space = false;
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t c = text::nextCodePoint(s, pos);
        if (text::isJsWhiteSpace(c)) {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += ' ';
        space = false;
        text::appendUtf8(out, c);
    }
    return out;
}

// Decides whether a changed span gets <del> or <ins> marks; spans of only spaces or punctuation
// are written plain.
bool hasLetterOrDigit(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();)
        if (text::isLetterOrDigit(text::nextCodePoint(s, pos))) return true;
    return false;
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) so that the last whole code point, not a
// stray byte, is tested.
bool endsInSpace(std::string_view s) {
    if (s.empty()) return false;
    // Step back to the start of the last character.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    return text::isJsWhiteSpace(text::nextCodePoint(s, pos));
}

// Words and the runs of white space between them, in order.
std::vector<std::string_view> wordItems(std::string_view s) {
    // Starts at -1 so the first character never closes an item; the at > start test also keeps
    // empty items out. "a  b" gives "a", "  ", "b".
    std::vector<std::string_view> items;
    std::size_t start = 0;
    int kind = -1;  // 1 white space, 0 other
    for (std::size_t pos = 0; pos < s.size();) {
        std::size_t at = pos;
        int k = text::isJsWhiteSpace(text::nextCodePoint(s, pos)) ? 1 : 0;
        if (k != kind && at > start) {
            items.push_back(s.substr(start, at - start));
            start = at;
        }
        kind = k;
    }
    // The last run has no following change of kind to close it, so it is added here.
    if (start < s.size()) items.push_back(s.substr(start));
    return items;
}

// The text between two matches: removed words marked, then added ones.
void emitChange(WordDiff& out, std::string_view removed, std::string_view added) {
    // A removed span without letters or digits is written unmarked only when nothing replaces it;
    // when something was added it is left out entirely. The space after </del> keeps removed and
    // added words from running together when the removed text did not end in white space.
    if (hasLetterOrDigit(removed)) {
        out.html += "<del>" + html::escapeText(removed) + "</del>";
        out.removed += text::countWords(removed);
        if (!added.empty() && !endsInSpace(removed)) out.html += ' ';
    } else if (!removed.empty() && added.empty()) {
        out.html += html::escapeText(removed);
    }
    if (hasLetterOrDigit(added)) {
        out.html += "<ins>" + html::escapeText(added) + "</ins>";
        out.added += text::countWords(added);
    } else if (!added.empty()) {
        out.html += html::escapeText(added);
    }
}

// Rebuilds the text of items [from, to) by appending their pieces in order; an empty range gives
// an empty string.
std::string joined(const std::vector<std::string_view>& items, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out.append(items[i]);
    return out;
}

}  // namespace

// Tracked deletions and note references are detached before any text is read, so they are in
// neither the paragraphs nor the fallback lines.
std::vector<std::string> snapParas(std::string_view source) {
    auto root = html::parseFragment(source);
    // Innermost first, so removing an outer node never frees one still listed.
    std::vector<html::Node*> hidden = root->querySelectorAll("del.tc, sup.noteref");
    for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) (*it)->detach();

    std::vector<std::string> paras;
    for (html::Node* block : root->querySelectorAll(PARAGRAPHS)) {
        // An li holding a p, for instance, is skipped and only the p is read, so no text is listed
        // twice.
        if (block->querySelector(PARAGRAPHS)) continue;
        std::string text = collapseSpace(block->textContent());
        if (!text.empty()) paras.push_back(std::move(text));
    }
    if (!paras.empty()) return paras;
    std::string all = root->textContent();
    std::size_t start = 0;
    // The <= bound makes the text after the last newline count as a line. For "a\nb" (size 3), end
    // is 1 and then npos, mapped to 3; start then becomes 4 and the loop stops. A trailing newline
    // yields one empty line, which is dropped.
    while (start <= all.size()) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        std::string line = text::trim(std::string_view(all).substr(start, end - start));
        if (!line.empty()) paras.push_back(std::move(line));
        start = end + 1;
    }
    return paras;
}

// Cell (i, j) holds the length of the longest common subsequence of a[i..] and b[j..]; row n and
// column m stay 0.
std::vector<std::pair<std::size_t, std::size_t>> lcsPairs(const std::vector<std::string_view>& a,
                                                          const std::vector<std::string_view>& b) {
    const std::size_t n = a.size(), m = b.size();
    const std::size_t width = m + 1;
    std::vector<std::uint16_t> table((n + 1) * width, 0);
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;) {
            std::uint16_t& cell = table[i * width + j];
            if (a[i] == b[j]) cell = static_cast<std::uint16_t>(table[(i + 1) * width + j + 1] + 1);
            else cell = std::max(table[(i + 1) * width + j], table[i * width + j + 1]);
        }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::size_t i = 0, j = 0;
    // A pair of equal items is taken as soon as it is met. Otherwise the walk moves to the
    // neighbour that keeps the longer common run. For a = [x, y] and b = [y, x], both neighbours
    // of (0, 0) hold 1, so i moves on, y is paired as (1, 0), and the x of a is removed before the
    // x of b is added.
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            pairs.emplace_back(i++, j++);
        } else if (table[(i + 1) * width + j] >= table[i * width + j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return pairs;
}

WordDiff wordDiff(std::string_view oldText, std::string_view newText) {
    WordDiff out;
    std::vector<std::string_view> a = wordItems(oldText), b = wordItems(newText);
    // Over the cap, the whole old text is marked removed and the whole new text added, with no
    // matching.
    if (a.size() * b.size() > DIFF_CELL_CAP) {
        emitChange(out, oldText, newText);
        return out;
    }
    std::size_t i = 0, j = 0;
    auto pairs = lcsPairs(a, b);
    // Because of this end pair, the text after the last real match also goes through emitChange;
    // the guard on mi stops the end pair itself from being written.
    pairs.emplace_back(a.size(), b.size());  // the end, as a last match
    for (auto [mi, mj] : pairs) {
        // White-space items match each other too, so the spans between matches are mostly whole
        // words.
        emitChange(out, joined(a, i, mi), joined(b, j, mj));
        if (mi < a.size()) out.html += html::escapeText(a[mi]);
        i = mi + 1;
        j = mj + 1;
    }
    return out;
}

// The cap test comes first. An empty side gives a product of 0, so two empty inputs still reach
// the "Both are empty." case.
SnapDiff snapDiffHTML(std::string_view oldHtml, std::string_view newHtml) {
    SnapDiff out;
    std::vector<std::string> a = snapParas(oldHtml), b = snapParas(newHtml);
    if (a.size() * b.size() > DIFF_CELL_CAP) {
        out.message = TOO_LONG;
        return out;
    }
    if (a.empty() && b.empty()) {
        out.message = BOTH_EMPTY;
        out.summary = NO_CHANGES;
        return out;
    }
    std::vector<std::string_view> av(a.begin(), a.end()), bv(b.begin(), b.end());
    auto pairs = lcsPairs(av, bv);
    pairs.emplace_back(a.size(), b.size());
    std::size_t i = 0, j = 0;
    for (auto [mi, mj] : pairs) {
        // Between two matches, unmatched paragraphs are paired in order as changed paragraphs, and
        // the surplus is shown as whole removed paragraphs and then added ones. Three removed and
        // one added give one changed paragraph and two removed ones.
        std::size_t removed = mi - i, added = mj - j, paired = std::min(removed, added);
        for (std::size_t k = 0; k < paired; ++k) {
            // A long paragraph pair may itself fall back to whole-text marks inside wordDiff.
            WordDiff words = wordDiff(a[i + k], b[j + k]);
            out.html += "<p class=\"changed\">" + words.html + "</p>";
            out.added += words.added;
            out.removed += words.removed;
        }
        for (std::size_t k = paired; k < removed; ++k) {
            out.html += "<p class=\"removed\"><del>" + html::escapeText(a[i + k]) + "</del></p>";
            out.removed += text::countWords(a[i + k]);
        }
        for (std::size_t k = paired; k < added; ++k) {
            out.html += "<p class=\"added\"><ins>" + html::escapeText(b[j + k]) + "</ins></p>";
            out.added += text::countWords(b[j + k]);
        }
        if (mi < a.size()) out.html += "<p class=\"same\">" + html::escapeText(a[mi]) + "</p>";
        i = mi + 1;
        j = mj + 1;
    }
    out.summary = out.added || out.removed ? "Since this snapshot: +" + std::to_string(out.added) +
                                                 " words added, \u2212" + std::to_string(out.removed) + " removed."
                                           : NO_CHANGES;
    return out;
}

}  // namespace orvelle::model
