// What the RTF, Markdown, HTML, EPUB and text converters share: white space
// collapsing, the numbered note list every converter writes, and the last
// step each converter's HTML takes.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/zip.h"
#include "core/import/convert.h"

namespace orvelle::html {
class Node;
}

namespace orvelle::import {

// Each <q> element under `root` becomes its text between the quotation
// marks of the language ("en-GB", "de"): double marks, single ones for a
// quotation inside a quotation. A reader sees the marks a browser draws for
// <q>; the book has no such element and would lose them.
void quoteInlineQuotations(html::Node& root, std::string_view language);

// The deepest element nesting an imported HTML page keeps.
inline constexpr std::size_t MAX_HTML_DEPTH = 256;

// White space runs (JavaScript's \s) become one space; the ends are trimmed.
std::string collapseSpace(std::string_view s);

// Notes in the converters' shared form: numbered references in the text and
// one list of note items appended at the end, numbered per kind in order of
// their references.
class NoteList {
public:
    enum class Kind { Foot, End };
    // Adds a note and returns the reference to put where it was cited.
    std::string add(Kind kind, std::string html);
    bool empty() const { return items_.empty(); }
    // The list of note items ("" when there are none).
    std::string listHTML() const;

private:
    struct Item {
        Kind kind;
        int number;
        std::string html;
    };
    std::vector<Item> items_;
    int foot_ = 0;
    int end_ = 0;
};

// True when the archive's text parts (XML, XHTML and HTML entries, by their
// recorded unpacked sizes) come to more than maxText bytes. The reader holds
// entries to the sizes they record, so this is known before any is unpacked.
bool holdsTooMuchText(const zip::Reader& zip, std::size_t maxText);

// What an import's findings say once for the pictures it left out because
// their header claims more than MAX_PICTURE_PIXELS (picture_size.h): the
// text around them still comes in.
inline constexpr const char* PICTURE_TOO_LARGE =
    "A picture too large to use (over 100 million pixels) was left out.";

// The bytes of the picture entry `path`, unpacked only after its first bytes
// were read and its header claims no more than MAX_PICTURE_PIXELS, so a few
// hundred bytes claiming billions of pixels never reach a decoder. Failure:
// PICTURE_TOO_LARGE, or the archive's sentence when the entry is missing or
// damaged.
Result<std::string> archivePicture(const zip::Reader& zip, std::string_view path);

// True when a paragraph's inline HTML is lines broken by hand (three or more,
// split at <br>; two could be a heading and its line), each short enough to be
// a line of verse, an address or a letter's closing: what word processors
// give a poem typed with Shift+Enter.
bool handBrokenLines(std::string_view inlineHTML);

// HTML (or XHTML) with element nesting held to maxDepth: start tags that
// would open deeper, and their end tags, are left out, and all text stays.
// The HTML parser's tree building costs time quadratic in the depth of its
// open elements, and no book nests past a few dozen levels; browsers cap
// the depth the same way.
std::string capNesting(std::string_view html, std::size_t maxDepth = MAX_HTML_DEPTH);

// The HTML every converter hands on: cleaned by the content sanitiser.
std::string finishHTML(std::string_view html);

// The bytes as UTF-8 text with a leading byte order mark dropped and line ends
// normalised to "\n"; invalid UTF-8 becomes U+FFFD.
std::string normalizedText(std::string_view bytes);

// The plain-text converter's HTML (before sanitising), also used for text
// pasted or dropped as a manuscript.
std::string textToHTML(std::string_view bytes);

// The Markdown converter's HTML (before sanitising); fills the record's
// title, author, language and contributors.
std::string markdownToHTML(std::string_view bytes, ConvertResult& result);

// The HTML and RTF converters' HTML (before sanitising); they fill the
// record's title and author.
std::string htmlFileToHTML(std::string_view bytes, ConvertResult& result);
std::string rtfToHTML(std::string_view bytes, ConvertResult& result);

// The title of a heading made of a chapter word (or, with `part`, a part
// word), white space, a number, an optional separator and an optional title
// ("Chapter 3: Arrival" gives "Arrival", "Chapter 3" gives ""); nothing when
// the text is not of that shape.
std::optional<std::string> numberedHeadingTitle(std::string_view text, bool part);
// The title of "Chapter :: Interlude" (a chapter word, optional space, "::"
// and a title): an unnumbered chapter.
std::optional<std::string> unnumberedChapterTitle(std::string_view text);

}  // namespace orvelle::import
