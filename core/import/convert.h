// Manuscript converters: each turns one file (its bytes) into the conversion
// record, one long HTML text plus what the file says about the book. Manuscript
// import then cuts the HTML at its level-1 headings into elements.
//
// The HTML uses the content block vocabulary (div.texts with p.contact/p.them/
// p.me, div.note, blockquote.verse, div.callout, span.smallcaps, del.tc/ins.tc,
// span.cmt) and passes render::safeHTML. Notes are numbered references: a sup
// holding a link to "#footnote-N" or "#endnote-N", and a final list whose items
// have the ids "footnote-N" / "endnote-N".
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::import {

struct Contributor {
    std::string name;
    std::string role;
};

// The conversion record (`conv`).
struct ConvertResult {
    std::string html;
    std::string title;                       // from the file's own metadata, else empty
    std::string subtitle;
    std::string author;
    std::string language;                    // code or name as the file gives it ("en-GB")
    std::vector<Contributor> contributors;   // Markdown title block
    std::string cover;                       // data URL of the cover picture (EPUB)
    std::map<std::string, json::Json> comments;  // comment id → comment record (Word)
    std::set<std::string> fullPagePics;      // picture sources that fill a Word page
    std::vector<json::Json> meta;            // per-element extra fields, by element order
    std::vector<std::string> warnings;       // what was read past, in the author's words
    // The HTML keeps the document's own heading levels (Word, OpenDocument,
    // RTF, HTML, Markdown, text): manuscript import chooses the level that
    // makes chapters. An EPUB's level-1 headings are its pages.
    bool headingLevels = false;
};

// The most text a manuscript may bring in, in bytes. A zipped manuscript
// (Word, OpenDocument, EPUB) can expand a thousandfold, and reading takes many
// times its text in memory, so a file beyond this is refused before anything
// is unpacked. Real books hold a few megabytes.
inline constexpr std::size_t MAX_MANUSCRIPT_TEXT = 64u << 20;

struct ConvertOptions {
    // Time stamped on imported tracked changes and on comments without a date;
    // 0 means now. Fixed in tests so output can be compared.
    std::int64_t importTimeMs = 0;
    // Text parts (or, for plain formats, the file) larger than this refuse
    // the file with tooMuchText(maxText).
    std::size_t maxText = MAX_MANUSCRIPT_TEXT;
};

// "This manuscript is too large to import: it holds more than 64 MB of text."
std::string tooMuchText(std::size_t maxText);

// Each fails with one sentence when the file is not what its kind says
// (not a zip, no document part, unreadable XML).
Result<ConvertResult> convertDocx(std::string_view bytes, const ConvertOptions& options = {});
Result<ConvertResult> convertOdt(std::string_view bytes, const ConvertOptions& options = {});
Result<ConvertResult> convertRtf(std::string_view bytes, const ConvertOptions& options = {});
Result<ConvertResult> convertMarkdown(std::string_view bytes, const ConvertOptions& options = {});
Result<ConvertResult> convertHtml(std::string_view bytes, const ConvertOptions& options = {});
Result<ConvertResult> convertEpub(std::string_view bytes, const ConvertOptions& options = {});
Result<ConvertResult> convertText(std::string_view bytes, const ConvertOptions& options = {});

// Shared passes.

// The parsed form of a chapter-title line ("Chapter Seven: The Storm").
struct HeadingLine {
    std::string kind;    // "alone", "book", "part" or "chapter"
    std::string word;
    std::string title;
    bool numbered = false;
};
// True when the text is a chapter, part, book or stand-alone heading line; its
// parts go to *out when given.
bool headingLine(std::string_view text, HeadingLine* out = nullptr);
// One to five of * # ~ • · ⁂ ❦ with optional spaces between.
bool isBreakText(std::string_view text);
// KNOWN headings: the element type of a whole-text heading ("Prologue" →
// "prologue", "Also by Jane Doe" → "alsoby"), empty when not known.
std::string knownHeading(std::string_view text);
// A chapter number standing alone: 1 to 3 digits or 1 to 7 of the capitals
// I, V, X, L, C, with an optional final ".".
bool isBareNumber(std::string_view text);
// The value of such a number ("XIV" is 14, "3." is 3), else 0.
int bareNumberValue(std::string_view text);
// Whether a whole-text heading names a page about the edition ("Imprint",
// "Colophon", "Licence", "Uncopyright"): back matter, kept as an afterword
// under its own title, never a numbered chapter.
bool isEditionHeading(std::string_view text);
// Paragraphs that read as chapter lines become h1; HTML holding an h1 is
// returned unchanged.
std::string promoteChapterLines(std::string_view html);

}  // namespace orvelle::import
