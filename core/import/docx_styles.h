// Word styles and the style map that turns them into book markup: which
// paragraph styles become quotes, conversations, written notes, call-outs and
// title-page lines, and which character styles become small caps, monospace,
// bold or italic.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "core/import/docx_markup.h"

namespace orvelle::import::docx {

struct Style {
    std::string id;
    std::string name;
    std::string type;     // "paragraph", "character", "table", "numbering"
    std::string basedOn;
    int bold = -1;        // -1 not set, 0 off, 1 on
    int italic = -1;
    std::string numId;    // numbering given by the style
    int numLevel = 0;
    long indentLeft = -1; // twips, -1 when not set
    int outlineLevel = -1; // w:outlineLvl, 0 for level 1; -1 when not set
};

class Styles {
public:
    void read(const pugi::xml_node& stylesRoot);
    // Adds (or replaces) a style that exists only for this import.
    void add(Style style);
    const Style* find(std::string_view id) const;
    std::string nameOf(std::string_view id) const;
    // The style id of a paragraph style by name, empty when none has it.
    std::string idByName(std::string_view name) const;
    // Bold or italic as the style switches it on, following basedOn.
    bool switchesBold(std::string_view id) const;
    bool switchesItalic(std::string_view id) const;
    // Numbering the paragraph style carries, following basedOn.
    const Style* numberingStyle(std::string_view id) const;
    long indentLeft(std::string_view id) const;
    // The heading level (1 to 6) of a paragraph style: a Heading style, a
    // style based on one ("Chapter Title" based on Heading 1), or one with
    // an outline level; 0 for body text.
    int headingLevel(std::string_view id) const;

private:
    std::map<std::string, Style, std::less<>> byId_;
};

// Whether a w:b / w:i style toggle is on (no value, "true", "1", "on").
bool onOff(const pugi::xml_node& toggle);
// The level of a style named "Heading N" (by name or id, spaces and case
// ignored), else 0.
int headingNameLevel(std::string_view name, std::string_view id);
// The heading level an outline level gives (w:outlineLvl 0 to 5 are levels
// 1 to 6; 9 is body text), else 0.
int outlineHeading(const pugi::xml_node& pPr);

// The path of elements (outermost first) a paragraph of this style name
// becomes; empty when the style map has no rule, so the paragraph takes the
// usual mapping (headings, lists, p).
std::vector<Markup> paragraphPath(std::string_view styleName, std::string_view styleId);
// What a character style becomes: elements ("span.smallcaps"), or bold and
// italic for the styles that switch them on (given as `bold`, `italic`).
struct CharacterMapping {
    std::vector<Markup> path;
    bool bold = false;
    bool italic = false;
};
CharacterMapping characterMapping(std::string_view styleName, bool bold, bool italic);
// Style names compared as the style map compares them: case does not matter.
bool sameStyleName(std::string_view a, std::string_view b);

}  // namespace orvelle::import::docx
