// OpenDocument text (ODT) as the conversion record: the styles that say what
// a paragraph or a span is (quote, heading, title-page line, italic, bold,
// underlined), list styles that say whether a list is numbered, pictures from
// the archive, notes, tables and sections.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace orvelle::import::odt {

// What a style says once its ancestors have filled in what it leaves out.
struct StyleFacts {
    bool quote = false;
    bool italic = false;
    bool bold = false;
    bool underline = false;
    int heading = 0;          // 1..6, 0 when not a heading style
    bool verse = false;       // a style named for verse or poems
    bool rule = false;        // draws a line: "Horizontal Line", or a top or bottom border
    double indentPt = 0;      // left margin in points
    double rightPt = 0;       // right margin in points
    std::string titleLine;    // "doc-title", "doc-subtitle", "doc-author", "doc-date" or empty
    std::string listStyle;    // the list style a paragraph style numbers its paragraphs with
};

class Styles {
public:
    // Reads office:styles and office:automatic-styles under a document root
    // (content.xml or styles.xml); call once per file.
    void read(const pugi::xml_node& documentRoot);
    // Facts of a style of a family ("paragraph", "text"); an unknown name gives none.
    StyleFacts facts(std::string_view family, std::string_view name) const;
    // Whether level `level` (1-based) of a list style numbers its items;
    // a style without a definition of that level is judged by its name.
    bool numbered(std::string_view listStyle, int level) const;
    // "a" or "A" for a level numbered in letters, else empty.
    std::string letters(std::string_view listStyle, int level) const;

private:
    struct Style {
        std::string name, display, parent;
        int quote = -1, italic = -1, bold = -1, underline = -1, heading = -1, verse = -1, rule = -1;
        double indentPt = -1;
        double rightPt = -1;
        std::string listStyle;
    };
    std::map<std::string, Style, std::less<>> styles_;                 // family + ":" + name
    std::map<std::string, std::map<int, bool>, std::less<>> lists_;    // list style → level → numbered
    std::map<std::string, std::map<int, std::string>, std::less<>> letters_;  // list style → level → "a" or "A"
};

// Style-name tests shared with the tests: quote styles ("Quotations",
// "Block Text", "Block_20_Text") and heading styles ("Heading 2", "Heading_20_2").
bool quoteStyleName(std::string_view name);
bool verseStyleName(std::string_view name);
int headingStyleLevel(std::string_view name);

}  // namespace orvelle::import::odt
