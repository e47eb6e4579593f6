// The Codex: the author's private list of characters, places, items, lore and
// the rest, kept in the book's `codex` list. Here is what works on the whole
// book: where each entry is mentioned, names that look like misspellings of
// an entry, candidate names found in the text, renaming an entry everywhere,
// the Glossary page, joining duplicates and sharing entries between the books
// of a series. Every name is matched as literal text, whole words only; no
// name ever becomes a pattern.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace orvelle::aids {

struct CodexType {
    const char* key;
    const char* label;
    const char* plural;
};
// In the order the Codex lists them by type.
extern const CodexType CODEX_TYPES[7];
// An entry's type key: `character` when missing or unknown.
std::string codexTypeOf(const json::Json& entry);

// The label colours new entries take in turn.
extern const char* const CODEX_COLORS[7];

// A new entry's id: "c" followed by 8 random base-36 characters.
std::string newCodexId();

// The names of an entry: the main name, then the aliases, trimmed, non-empty.
std::vector<std::string> codexNames(const json::Json& entry);
// The names an entry is matched by: its names, and those starting with a
// lower-case letter also with that letter in upper case.
std::vector<std::string> codexMatchNames(const json::Json& entry);

// The plain text of each element ("" for elements that are not text): its
// filled title, " \n " and its content, with a space before the end of every
// paragraph, list item, heading, division and block quotation.
std::vector<std::string> storyTexts(const json::Json& book);

struct Mentions {
    std::size_t total = 0;
    std::vector<std::size_t> per;  // one count per text
};
// Whole-word, case-sensitive matches of any of the entry's names.
Mentions charMentions(const json::Json& entry, const std::vector<std::string>& texts);

// Whether two words are one insertion, deletion, replacement or swap of two
// neighbouring characters apart.
bool lev1(std::string_view a, std::string_view b);

struct Variant {
    std::string word;
    std::size_t count = 0;
    std::size_t element = 0;  // the first text it stands in
};
// Capitalised words of the texts one edit from a word of the entry's names
// (of four letters or more); most used first, at most six.
std::vector<Variant> charVariants(const json::Json& entry, const json::Json& codex, const std::vector<std::string>& texts);

struct Candidate {
    std::string name;
    std::size_t count = 0;
};
// Words of the body's texts that look like names of people: capitalised,
// never written in lower case, not common words, seen at least twice; the
// first 30, most frequent first.
std::vector<Candidate> detectNames(const json::Json& book, const std::vector<std::string>& texts);

struct ThingCandidate {
    std::string name;
    std::string type;  // place, item, lore or group
    std::size_t count = 0;
};
// Runs of capitalised words of the body's texts that name places, items,
// lore or groups, by the word that ends them ("Harbour", "Sword", "Festival",
// "Guild") or by how they are used ("in Saltmouth", "the Long Dark"); each
// type's 40 most used. Names already in the Codex are left out.
std::vector<ThingCandidate> detectCodexThings(const json::Json& book, const std::vector<std::string>& texts);

// Every whole-word occurrence of `from`, and of `from` in capitals, in the
// text nodes of a fragment replaced (capitals by `to` in capitals); markup
// and note markers are left alone. Answers how many were replaced.
std::size_t renameInHTML(std::string& markup, std::string_view from, std::string_view to);
// Every whole-word occurrence of exactly `from` in a plain text.
std::size_t renameText(std::string& text, std::string_view from, std::string_view to);

struct RenameOutcome {
    bool ok = false;  // false: nothing changed, `message` says why
    std::size_t count = 0;
    std::string message;
};
// Renames one of an entry's names everywhere in the book: the content,
// titles, subtitles and synopses of every element that is not reused or
// linked, and the notes; then the entry itself. `nowMs` stamps the entry.
RenameOutcome renameCharacter(json::Json& book, std::string_view entryId, std::string_view from, std::string_view to,
                              std::int64_t nowMs);

// The glossary paragraphs of the entries marked for it, sorted by name
// ignoring case and accents. Empty when no entry is marked.
std::string glossaryHTML(const json::Json& book);
struct GlossaryOutcome {
    long index = -1;  // the Glossary element's index; -1 when nothing was made
    std::string message;
};
// Fills the Glossary element made from the Codex, making one first when
// there is none (before the first Acknowledgments, About the Author, Also By
// or Newsletter element, else at the end).
GlossaryOutcome makeGlossaryPage(json::Json& book);

// Joins `other` into `kept`: aliases, notes, glossary texts, pronunciation,
// glossary flag and role.
void codexJoin(json::Json& kept, const json::Json& other);
// Joins the entries `others` into the entry `keptId`; the others are removed
// and recorded as merged; point-of-view references follow. Answers whether
// anything was joined.
bool codexMerge(json::Json& book, std::string_view keptId, const std::vector<std::string>& others, std::int64_t nowMs);
// Removes an entry, records its id as deleted and clears point-of-view
// references to it. The book's text is not changed.
bool codexRemove(json::Json& book, std::string_view id);

// The entries shown in this book: in a series, without the entries of other
// books kept to their own book and without the ones hidden here.
json::Json codexList(const json::Json& book);

// "codex:" + author profile id (else the author in lower case) + "|" + the
// series name in lower case; empty for a book without a series.
std::string codexSeriesKey(const json::Json& book);
// Whether two books (or library index records) are of one series: the series
// names match and the profiles match, or without profiles the author names.
bool sameSeries(const json::Json& a, const json::Json& b);
// Merges the series store record ({entries, deleted, merged, newScope}) and
// the other books of the series into this book's Codex, and answers the
// store record to write back.
json::Json mergeSeriesCodex(json::Json& book, const json::Json& store, const json::Json& others);

}  // namespace orvelle::aids
