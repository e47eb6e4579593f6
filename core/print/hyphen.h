// Word breaks for justified print text: Liang's pattern method (TeX's), with
// one pattern file per language fetched by scripts/assets-hyphenation. A
// hyphenator is built once per file and kept for the life of the process;
// each word's break points are cached, so repeated layouts cost little.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/result.h"

namespace orvelle::print {

class Hyphenator {
public:
    // Builds a hyphenator from the text of a pattern file (a JSON record with
    // `id`, `leftmin`, `rightmin`, `patterns` by length and `exceptions`).
    // Failure: "The hyphenation patterns “NAME” couldn’t be read: REASON."
    static Result<std::shared_ptr<Hyphenator>> fromJson(std::string_view text, std::string_view name);

    int leftmin() const { return leftmin_; }
    int rightmin() const { return rightmin_; }
    const std::vector<std::string>& ids() const { return ids_; }
    // Ascending break positions; p breaks after the p-th character.
    std::vector<int> points(std::string_view word) const;

private:
    struct Node {
        std::unordered_map<char32_t, int> next;
        std::vector<int> priorities;  // one per gap when a pattern ends here
    };

    std::vector<int> compute(const std::u32string& word) const;
    void addPattern(const std::u32string& piece);

    std::vector<Node> nodes_{1};
    std::vector<std::string> ids_;
    int leftmin_ = 2;
    int rightmin_ = 3;
    // Lower-cased word without marks -> its break positions.
    std::unordered_map<std::u32string, std::vector<int>> exceptions_;
    mutable std::mutex cacheMutex_;
    mutable std::unordered_map<std::string, std::vector<int>> cache_;
};

// The folder holding the pattern files. By default the first of
// <program>/../assets/hyphenation, <program>/assets/hyphenation and
// <program>/../share/orvelle/hyphenation that exists.
std::string hyphenationDir();
void setHyphenationDir(std::string dir);

// The pattern file of a book language code ("en" -> "en-us"); empty when the
// language has none.
std::string hyphenationFileFor(std::string_view language);

// Reads one pattern file ("<dir>/<file>.json") without keeping it.
Result<std::shared_ptr<const Hyphenator>> readHyphenatorFile(const std::string& dir, const std::string& file);

// The hyphenator of a language, loaded once; null for a language without a
// pattern file. A file that is missing or unreadable is an error (not kept,
// so a later call tries again).
Result<std::shared_ptr<const Hyphenator>> loadHyphenator(std::string_view language);

// Break positions of a word (none without a hyphenator).
std::vector<int> hyphenPoints(const Hyphenator* hyphenator, std::string_view word);

}  // namespace orvelle::print
