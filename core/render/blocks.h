// Element content as blocks. An element's html is one fragment of editor
// markup; toBlocks turns any such fragment (canonical, pasted or imported)
// into the flat list of block records that every output reads, and
// blocksToEditorHTML writes blocks back in the canonical editor form.
//
// Block records are JSON objects ({"type":"p","html":...}, {"type":"list",
// "ordered":true,...}) because they travel as they are to the page and to the
// print engine. Inline content inside records is always the small inline
// vocabulary that inlineHTML produces: em, strong, span.underline/strike/
// smallcaps/mono/sans/nohyph, sup, sub, <br/>, note anchors, internal, store
// and web links, and in review-preserving mode tracked changes and comment
// anchors. Text in it is escaped & < > " ' as &amp; &lt; &gt; &quot; &#39;
// (and the rare characters the parser would not read back raw, such as
// control characters, as numeric references).
#pragma once
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "core/render/context.h"

namespace orvelle::html {
class Node;
}

namespace orvelle::render {

struct InlineOptions {
    // Import normalises chapters in this mode: tracked changes (del/ins of
    // class tc) and comment anchors (span.cmt) survive the reduction.
    bool reviewPreserving = false;
    // When set (to the book's `comments` map), a comment anchor whose comment
    // is still in the map is kept even outside review-preserving mode.
    const json::Json* keptComments = nullptr;
};

// ---- Blocks ----------------------------------------------------------------

// The block list of a content fragment. Never fails: unknown or broken markup
// becomes paragraphs or is dropped.
json::Json toBlocks(std::string_view html, const InlineOptions& options = {});
// The same for a fragment already parsed (a root whose children are the
// fragment's nodes), for a caller that holds the tree.
json::Json toBlocks(const html::Node& fragment, const InlineOptions& options = {});

// Canonical editor markup of a block list, and of one block.
std::string blocksToEditorHTML(const json::Json& blocks);
std::string blockEditorHTML(const json::Json& block);

// Blocks of pasted or imported plain text: a line per paragraph, two or more
// blank lines give an empty-line block, scene-break marks give breaks.
json::Json plainTextBlocks(std::string_view text);

// A copy of the blocks without redundant empty lines: none first, none after
// another empty line or a break, none at the end; a break after an empty line
// takes its place.
json::Json tidyBreaks(const json::Json& blocks);

// True for text made only of one to five of * # ~ • · ⁂ ❦, each optionally
// followed by white space, with optional white space in front.
bool isBreakText(std::string_view text);

// ---- Inline content ---------------------------------------------------------

// The inline vocabulary of the node's children.
std::string inlineHTML(const html::Node& node, const InlineOptions& options = {});
// Appends the inline vocabulary of one node taken as a child, so an element's
// own markup counts (<b>x</b> gives <strong>x</strong>).
void appendInlineHTML(std::string& out, const html::Node& node, const InlineOptions& options = {});

// & < > " ' escaped as &amp; &lt; &gt; &quot; &#39;; controls other than tab,
// line feed and form feed, and non-characters, as numeric references.
std::string escapeHTML(std::string_view text);
void appendEscaped(std::string& out, std::string_view text);
// The text of escaped markup text: &amp; &lt; &gt; &quot; &apos; &nbsp; and
// numeric references decoded; anything else left as written.
std::string unescapeHTML(std::string_view text);

// A link address that may end up clickable: after trimming, it starts with
// http:, https: or mailto: in any case, and holds no quote, angle bracket,
// backtick, backslash or white space.
bool isLinkAddress(std::string_view address);

// The data-ids record of a store link, reread: an object keyed by platform, or
// {} when the text is not a JSON object; a `custom` address that is not a
// link address (isLinkAddress) is dropped.
json::Json storeLinkIds(std::string_view text);

// ---- Lists ------------------------------------------------------------------

// A ul or ol element as a list record: ordered, ltype, items, subs (item index
// to nested list record) and, only when set, cont, keep, nextCont.
json::Json parseList(const html::Node& list, const InlineOptions& options = {});

// The marker of item n: "3." for ltype 1, "c." / "C." for a / A (bijective
// letters), "•" for bullet.
std::string listMarker(std::string_view ltype, long n);

// Reader markup of a list starting at `first`; nested lists (depth > 0) get
// the class sub and always start at 1.
std::string listBookHTML(const json::Json& list, long first, int depth = 0);
std::string listEditorHTML(const json::Json& list);

// The first number of a list in a rendering, advancing context.listRun: an
// ordered list with cont continues the run, any other starts at 1; unordered
// lists leave the run alone.
long listStart(const json::Json& list, RenderContext& context);

// ---- Tables -----------------------------------------------------------------

// A table element as a table record: rows of cell HTML padded to the widest
// row, header, keep, nextCont.
json::Json parseTable(const html::Node& table, const InlineOptions& options = {});
// One cell: each p or div child is a line, other runs of children one line
// each, lines joined with <br/>; a lone line break gives empty text.
std::string cellHTML(const html::Node& cell, const InlineOptions& options = {});
std::string tableBookHTML(const json::Json& table);
std::string tableEditorHTML(const json::Json& table);

}  // namespace orvelle::render
