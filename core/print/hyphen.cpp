/*
 * Breaks words with Liang-style patterns held in a trie. fromJson parses a JSON pattern file,
 * addPattern inserts each pattern into nodes_ with index 0 as the root, and whole-word exceptions
 * go to a separate map. points decodes a word, skips short ones and caches what compute finds;
 * compute brackets the word, tries the exceptions first, then keeps the highest priority any
 * matching pattern gives each gap. loadHyphenator finds a language's file through
 * hyphenationFileFor and hyphenationDir and keeps each built hyphenator in a process-wide map.
 */
#include "core/print/hyphen.h"

#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/data.h"
#include "core/base/json.h"
#include "core/base/text.h"

namespace orvelle::print {

namespace {

// Shorter words never break: the saving is too small to be worth a hyphen.
constexpr std::size_t MIN_WORD = 6;
// The exceptions list marks each break with U+2027 (hyphenation point).
constexpr char32_t BREAK_MARK = 0x2027;

// Walks the UTF-8 text one code point at a time, so pattern lengths and break positions count code
// points, not bytes.
std::u32string decode(std::string_view s) {
    std::u32string out;
    std::size_t pos = 0;
    while (pos < s.size()) out.push_back(text::nextCodePoint(s, pos));
    return out;
}

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Simple (one-to-one) case mapping keeps the positions of the lower-cased
// word those of the word itself.
char32_t lower(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

// An absent or null value gives 2; any other non-integer fails the whole file.
Result<int> minimum(const json::Json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) return 2;
    if (!it->is_number_integer()) return fail(std::string("its “") + key + "” isn’t a whole number");
    return it->get<int>();
}

std::mutex dirMutex;
std::string chosenDir;

std::string programDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When /proc/self/exe cannot be read the result is empty, and hyphenationDir then returns an
    // empty folder.
    return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

// Example: "a1b2c" gives letters "abc" and priorities [0, 1, 2, 0], one more than the letters, the
// last being the gap after c.
void Hyphenator::addPattern(const std::u32string& piece) {
    std::u32string letters;
    std::vector<int> priorities;
    int current = 0;
    // Split at every letter: the digits before a letter (or after the last
    // one) are the priority of that gap, none meaning 0.
    for (char32_t c : piece) {
        if (isDigit(c)) {
            current = current * 10 + static_cast<int>(c - U'0');
        } else {
            priorities.push_back(current);
            current = 0;
            letters.push_back(c);
        }
    }
    priorities.push_back(current);
    // Nodes are addressed by index, not reference, because emplace_back can move the vector's
    // elements.
    int node = 0;
    for (char32_t c : letters) {
        auto found = nodes_[node].next.find(c);
        if (found == nodes_[node].next.end()) {
            nodes_.emplace_back();
            int created = static_cast<int>(nodes_.size()) - 1;
            nodes_[node].next.emplace(c, created);
            node = created;
        } else {
            node = found->second;
        }
    }
    // A second pattern with the same letters replaces the first one's priorities.
    nodes_[node].priorities = std::move(priorities);
}

Result<std::shared_ptr<Hyphenator>> Hyphenator::fromJson(std::string_view text, std::string_view name) {
    auto problem = [&](const std::string& reason) {
        return fail("The hyphenation patterns “" + std::string(name) + "” couldn’t be read: " + reason + ".");
    };
    auto parsed = json::parse(text);
    if (!parsed) return problem("they aren’t valid JSON");
    const json::Json& record = *parsed;
    if (!record.is_object()) return problem("they aren’t a record");
    auto patterns = record.find("patterns");
    if (patterns == record.end() || !patterns->is_object()) return problem("there are no patterns");

    auto h = std::make_shared<Hyphenator>();
    auto left = minimum(record, "leftmin");
    if (!left) return problem(left.error());
    auto right = minimum(record, "rightmin");
    if (!right) return problem(right.error());
    // A break never leaves fewer than three letters for the next line, nor
    // fewer than two on this one, whatever a file allows.
    h->leftmin_ = std::max(2, *left);
    h->rightmin_ = std::max(3, *right);

    // id may be one string or an array; array items that are not strings are skipped.
    auto id = record.find("id");
    if (id != record.end() && id->is_string()) h->ids_.push_back(id->get<std::string>());
    if (id != record.end() && id->is_array())
        for (const auto& each : *id)
            if (each.is_string()) h->ids_.push_back(each.get<std::string>());

    // Keys give the pattern length in code points, digits included, and each value runs all
    // patterns of that length together: key "3" with "a1bc2d" gives "a1b" and "c2d".
    for (const auto& [key, group] : patterns->items()) {
        if (!group.is_string()) return problem("the patterns of length " + key + " aren’t text");
        std::size_t length = 0;
        for (char c : key) {
            // Stopping once length passes 1000 keeps the digit accumulation from overflowing on a
            // long key; an empty key gives 0 and fails below.
            if (c < '0' || c > '9' || length > 1000) return problem("“" + key + "” isn’t a pattern length");
            length = length * 10 + static_cast<std::size_t>(c - '0');
        }
        if (length == 0) return problem("“" + key + "” isn’t a pattern length");
        std::u32string all = decode(group.get<std::string>());
        // A remainder shorter than the length is not a pattern.
        for (std::size_t at = 0; at + length <= all.size(); at += length) h->addPattern(all.substr(at, length));
    }

    auto exceptions = record.find("exceptions");
    if (exceptions != record.end() && exceptions->is_string()) {
        std::u32string list = decode(exceptions->get<std::string>());
        std::size_t start = 0;
        // Entries are comma-separated; the <= lets the entry after the final comma be read too,
        // and an empty list yields one empty entry that is skipped.
        while (start <= list.size()) {
            std::size_t end = list.find(U',', start);
            if (end == std::u32string::npos) end = list.size();
            std::u32string word;
            std::vector<int> breaks;
            for (std::size_t i = start; i < end; ++i) {
                char32_t c = list[i];
                // A mark records how many letters precede it, so a mark after "hy" in "hyphen"
                // stores break 2; marks before the first letter are dropped, and a repeated word
                // keeps its last entry.
                if (c == BREAK_MARK) {
                    if (!word.empty()) breaks.push_back(static_cast<int>(word.size()));
                } else if (!text::isJsWhiteSpace(c)) {
                    word.push_back(lower(c));
                }
            }
            if (!word.empty()) h->exceptions_[word] = std::move(breaks);
            start = end + 1;
        }
    }
    return h;
}

std::vector<int> Hyphenator::compute(const std::u32string& word) const {
    std::u32string w;
    w.reserve(word.size() + 2);
    w.push_back(U'_');
    for (char32_t c : word) w.push_back(lower(c));
    w.push_back(U'_');

    const int length = static_cast<int>(word.size());
    // Example: an 8-letter word with leftmin 2 and rightmin 3 keeps breaks 2 to 5 only.
    auto keep = [&](int p) { return p >= leftmin_ && p <= length - rightmin_; };
    std::vector<int> out;

    // Exceptions are looked up by the lower-cased word and replace the patterns entirely, though
    // their breaks still pass the leftmin and rightmin limits.
    auto exception = exceptions_.find(w.substr(1, word.size()));
    if (exception != exceptions_.end()) {
        for (int p : exception->second)
            if (keep(p)) out.push_back(p);
        return out;
    }

    std::vector<int> gaps(w.size() + 1, 0);
    // Every start position is tried, and each trie walk stops at the first character without an
    // edge; priorities[k] of a pattern starting at i applies to gap i + k, the gap before w[i +
    // k].
    for (std::size_t i = 0; i < w.size(); ++i) {
        int node = 0;
        for (std::size_t j = i; j < w.size(); ++j) {
            auto next = nodes_[node].next.find(w[j]);
            if (next == nodes_[node].next.end()) break;
            node = next->second;
            const auto& priorities = nodes_[node].priorities;
            for (std::size_t k = 0; k < priorities.size() && i + k < gaps.size(); ++k)
                gaps[i + k] = std::max(gaps[i + k], priorities[k]);
        }
    }
    // The break after the word's p-th character is gap p + 1 of the
    // bracketed word; odd priorities allow a break.
    for (int p = 1; p < length; ++p)
        if (keep(p) && gaps[static_cast<std::size_t>(p) + 1] % 2 == 1) out.push_back(p);
    return out;
}

std::vector<int> Hyphenator::points(std::string_view word) const {
    std::u32string letters = decode(word);
    // Words under six code points return no breaks and are never cached.
    if (letters.size() < MIN_WORD) return {};
    // The cache key is the word's bytes as given, so case variants are computed and stored
    // separately.
    std::string key(word);
    {
        std::lock_guard lock(cacheMutex_);
        auto cached = cache_.find(key);
        if (cached != cache_.end()) return cached->second;
    }
    // The lock is released while computing, so two threads may compute the same word; emplace
    // keeps whichever entry landed first, and both results are equal.
    std::vector<int> result = compute(letters);
    std::lock_guard lock(cacheMutex_);
    cache_.emplace(std::move(key), result);
    return result;
}

std::string hyphenationDir() {
    {
        std::lock_guard lock(dirMutex);
        if (!chosenDir.empty()) return chosenDir;
    }
    // The same assets folder the fonts come from, when one is named.
    if (const char* env = std::getenv("ORVELLE_ASSETS"); env && *env) {
        std::error_code ec;
        std::string dir = std::string(env) + "/hyphenation";
        if (std::filesystem::is_directory(dir, ec)) return dir;
    }
    std::string program = programDir();
    if (program.empty()) return "";
    for (const char* relative : {"/../assets/hyphenation", "/assets/hyphenation", "/../share/orvelle/hyphenation"}) {
        std::error_code ec;
        std::string dir = program + relative;
        if (std::filesystem::is_directory(dir, ec)) return dir;
    }
    // When no candidate exists the first path is returned anyway, so readHyphenatorFile reports
    // the file as not found.
    return program + "/../assets/hyphenation";
}

void setHyphenationDir(std::string dir) {
    std::lock_guard lock(dirMutex);
    chosenDir = std::move(dir);
}

std::string hyphenationFileFor(std::string_view language) {
    std::string code(language.substr(0, language.find('-')));
    code = text::toLower(code);
    const auto& files = data::table("print.json")["LANG_FILE"];
    auto it = files.find(code);
    return it != files.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<std::shared_ptr<const Hyphenator>> readHyphenatorFile(const std::string& dir, const std::string& file) {
    std::ifstream in(dir + "/" + file + ".json", std::ios::binary);
    if (!in) return fail("The hyphenation patterns “" + file + "” couldn’t be found.");
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto built = Hyphenator::fromJson(bytes.str(), file);
    if (!built) return fail(built.error());
    return std::shared_ptr<const Hyphenator>(std::move(*built));
}

Result<std::shared_ptr<const Hyphenator>> loadHyphenator(std::string_view language) {
    static std::mutex loadMutex;
    static std::map<std::string, std::shared_ptr<const Hyphenator>> loaded;

    std::string file = hyphenationFileFor(language);
    // A language without a pattern file is a success with a null hyphenator, so callers must check
    // the pointer.
    if (file.empty()) return std::shared_ptr<const Hyphenator>();
    // The lock is held through the file read so concurrent first loads of one file read it once; a
    // failure is not stored, so the next call tries again.
    std::lock_guard lock(loadMutex);
    auto found = loaded.find(file);
    if (found != loaded.end()) return found->second;

    auto built = readHyphenatorFile(hyphenationDir(), file);
    if (!built) return fail(built.error());
    std::shared_ptr<const Hyphenator> kept = std::move(*built);
    loaded.emplace(file, kept);
    return kept;
}

std::vector<int> hyphenPoints(const Hyphenator* hyphenator, std::string_view word) {
    return hyphenator ? hyphenator->points(word) : std::vector<int>();
}

}  // namespace orvelle::print
