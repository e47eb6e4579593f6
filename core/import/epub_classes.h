// Formatting an ebook holds in its stylesheets rather than in its markup:
// LibreOffice and other converters write <span class="T3"> with
// ".T3 { font-style: italic }" and set quotations in by a paragraph class.
// This reads the simple class rules of a page's stylesheets and turns what
// they say into the book's own markup: emphasis, strong, small capitals,
// quotations (verse when their lines are broken by hand) and rules.
#pragma once
#include <map>
#include <string>
#include <string_view>

namespace orvelle::html {
class Node;
}

namespace orvelle::import {

// What one class's rules say, as far as a book's markup can carry it.
struct ClassLook {
    bool italic = false;
    bool bold = false;
    bool underline = false;
    bool smallCaps = false;
    bool centred = false;
    bool hanging = false;   // a negative first-line indent: a list item's bullet
    bool rule = false;      // a border above or below
    double insetEm = 0;     // left margin plus padding, in em
};

using ClassLooks = std::map<std::string, ClassLook, std::less<>>;

// Adds the looks of the rules of a stylesheet whose selectors are a class
// alone or a tag and a class (".T3", "p.P5"); other rules are read past.
void readClassLooks(std::string_view css, ClassLooks& looks);

// Rewrites a page body by its classes' looks: inline elements whose class is
// italic, bold, underlined or small capitals wrap their content in em,
// strong, u or span.smallcaps; paragraphs set in from the left (an em and a
// half or more, not hanging) become quotations, one block for a run of them
// and verse when their lines are broken by hand; an empty paragraph with a
// border is a scene break.
void applyClassLooks(html::Node& body, const ClassLooks& looks);

}  // namespace orvelle::import
