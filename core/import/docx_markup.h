// The small HTML tree the Word reader builds before writing text. Elements
// are "fresh" or not: an element that is not fresh merges into an equal
// element (same tag, same attributes) just before it, so consecutive
// paragraphs of one conversation style share one div.texts, consecutive runs
// of bold text share one strong, and list items of deeper levels land inside
// the item above them. Code paragraphs merge with a line-break separator.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace orvelle::import::docx {

struct Markup {
    std::string tag;   // empty for text
    bool raw = false;  // text that is already HTML (a note reference)
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string text;
    std::string separator;  // put between the contents of merged elements
    bool fresh = false;
    bool keepEmpty = false;  // blocks stay even when empty (empty paragraphs are the author's spacing)
    // An outer list level: continues the list before it whether that one is
    // numbered or not, so a numbered sub-list stays inside a bulleted item.
    bool anyList = false;
    // For a list: the number of its first item and its style (data-ltype),
    // which a list merged into it does not change: Word files from
    // converters give a list's levels, or its items, definitions of their own.
    int first = 0;
    std::string ltype;
    std::vector<Markup> children;

    static Markup textNode(std::string text);
    static Markup rawHTML(std::string html);
    static Markup element(std::string tag, std::vector<std::pair<std::string, std::string>> attrs = {},
                          bool fresh = false);
    bool isText() const { return tag.empty(); }
    bool sameElement(const Markup& other) const;
};

// Appends with merging (see above).
void appendMarkup(std::vector<Markup>& into, Markup node);
void appendAll(std::vector<Markup>& into, std::vector<Markup> nodes);
// An element holding the nodes (merged as they go in).
Markup wrapMarkup(Markup element, std::vector<Markup> children);

// HTML as a browser's innerHTML writes it; inline elements left empty are dropped.
std::string writeMarkup(const std::vector<Markup>& nodes);
// Whether writeMarkup writes a level-one heading that a reader of the HTML
// sees as one: not inside an element whose content a parser takes as text
// or drops (textarea, select ...), nor inside SVG or MathML.
bool writesHeadingOne(const std::vector<Markup>& nodes);
// Text content, for tests of what a paragraph says.
std::string markupText(const std::vector<Markup>& nodes);

}  // namespace orvelle::import::docx
