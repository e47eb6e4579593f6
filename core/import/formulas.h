// Formulas (Word's OMML, MathML in HTML and EPUB pages) as the text a reader
// would type for them: a book page has no formula markup, and a formula's
// characters run together lose their sense (x squared plus one reads "x2+1").
// Fractions are written a/b, powers a^b, indices a_b, roots √(a), with
// brackets around parts longer than one character.
#pragma once
#include <string>

#include <pugixml.hpp>

namespace orvelle::html {
class Node;
}

namespace orvelle::import {

// The linear text of an OMML formula (m:oMath or m:oMathPara).
std::string ommlText(const pugi::xml_node& math);

// Every MathML <math> under `root` becomes its linear text (its alttext when
// it has one). Answers the count of formulas.
int mathmlToText(html::Node& root);

// What the import reports when formulas came in as text.
std::string formulasAsText(int count);

}  // namespace orvelle::import
