// Comparing a chapter snapshot with the text now: paragraph by paragraph, and
// within a changed paragraph word by word, as the Snapshots dialog shows it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelle::model {

// Comparisons are tables of one count per pair of items; beyond this many
// cells a comparison falls back to whole-text marks, so very long chapters
// stay bounded in time and memory.
inline constexpr std::size_t DIFF_CELL_CAP = 4000000;

// snapParas: the text of each paragraph-like element (p, h1 to h6, li, pre,
// td, th, figcaption holding none of these itself), tracked deletions and note
// references left out, white space collapsed, empty ones dropped; the
// non-empty lines of the text when there are none.
std::vector<std::string> snapParas(std::string_view html);

// lcsPairs: the index pairs of a longest common subsequence of equal items,
// walked from the start. The caller keeps a.size() * b.size() within
// DIFF_CELL_CAP.
std::vector<std::pair<std::size_t, std::size_t>> lcsPairs(const std::vector<std::string_view>& a,
                                                          const std::vector<std::string_view>& b);

struct WordDiff {
    std::string html;           // escaped text with <del> and <ins> marks
    std::size_t added = 0;      // words marked added
    std::size_t removed = 0;    // words marked removed
};
// wordDiff: two paragraph texts compared word by word (words and the white
// space between them are the items).
WordDiff wordDiff(std::string_view oldText, std::string_view newText);

struct SnapDiff {
    // The comparison: one <p> per paragraph, of class "same", "changed",
    // "removed" or "added", with <del> and <ins> marks inside.
    std::string html;
    // Shown instead of a comparison: "Both are empty." or "This element is
    // too long to compare paragraph by paragraph."; empty otherwise.
    std::string message;
    std::size_t added = 0;
    std::size_t removed = 0;
    // "Since this snapshot: +N words added, −M removed." or "No changes since
    // this snapshot."
    std::string summary;
};
// snapDiffHTML: the snapshot's HTML against the element's HTML now.
SnapDiff snapDiffHTML(std::string_view oldHtml, std::string_view newHtml);

}  // namespace orvelle::model
