// The RTF reader on what word processors put around the words: small
// capitals, raised and lowered text, hidden text, fields and bookmarks, and
// lists in their three written forms (the list table, a drawn marker alone,
// the old paragraph numbering).
#include <gtest/gtest.h>

#include <string>

#include "core/import/convert_util.h"

namespace orvelle::import {
namespace {

// Wraps body in a minimal RTF header and group and returns only the html; the ConvertResult filled
// alongside is thrown away.
std::string rtf(const std::string& body) {
    ConvertResult result;
    return rtfToHTML("{\\rtf1\\ansi " + body + "}", result);
}

TEST(RtfShapes, CharacterFormattingFieldsAndHiddenText) {
    struct Case {
        const char* name;
        const char* body;
        const char* html;
    };
    const Case cases[] = {
        {"small caps", "{\\scaps Small} caps\\par", "<p><span class=\"smallcaps\">Small</span> caps</p>"},
        {"small caps switched off", "\\scaps A\\scaps0  b\\par", "<p><span class=\"smallcaps\">A</span> b</p>"},
        {"super and subscript", "H{\\sub 2}O x{\\super 2}\\par", "<p>H<sub>2</sub>O x<sup>2</sup></p>"},
        {"raised and lowered", "a{\\up6 3}{\\dn4 i}\\par", "<p>a<sup>3</sup><sub>i</sub></p>"},
        {"shift ended", "x\\super 2\\nosupersub  y\\par", "<p>x<sup>2</sup> y</p>"},
        {"plain ends everything", "\\scaps\\super a\\plain  b\\par", "<p><span class=\"smallcaps\"><sup>a</sup></span> b</p>"},
        {"hidden group", "Shown{\\v  hidden words} text\\par", "<p>Shown text</p>"},
        {"hidden switched off", "A \\v B\\v0 C\\par", "<p>A C</p>"},
        {"hidden in a note", "Text{\\footnote Note{\\v  secret}.}\\par",
         "<p>Text<sup><a href=\"#footnote-1\" id=\"footnote-ref-1\">1</a></sup></p>"
         "<ol><li id=\"footnote-1\"><p>Note.</p></li></ol>"},
        {"link field",
         "{\\field{\\*\\fldinst{HYPERLINK \"https://example.com/Ann's page\"}}{\\fldrslt{\\ul link}}} after\\par",
         "<p><a href=\"https://example.com/Ann%27s%20page\"><u>link</u></a> after</p>"},
        {"link with a place", "{\\field{\\*\\fldinst HYPERLINK \"https://example.com/\" \\\\l \"top\"}{\\fldrslt go}}\\par",
         "<p><a href=\"https://example.com/#top\">go</a></p>"},
        {"other fields show their result", "Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 7}}\\par", "<p>Page 7</p>"},
        {"script addresses are no links",
         "{\\field{\\*\\fldinst HYPERLINK \"javascript:alert(1)\"}{\\fldrslt bad}}\\par", "<p>bad</p>"},
        {"bookmark and a link to it",
         "{\\*\\bkmkstart ch2}Target{\\*\\bkmkend ch2}\\par{\\field{\\*\\fldinst HYPERLINK \\\\l \"ch2\"}{\\fldrslt back}}\\par",
         "<p id=\"bookmark-ch2\">Target</p><p><a href=\"#bookmark-ch2\">back</a></p>"},
    };
    // Each case gives an RTF body, the exact html expected and a name that tags any failure. The
    // cases show \plain closing small capitals and raised text together, hidden text dropped even
    // inside a footnote, a link address percent-encoded, a \l place turned into a fragment, other
    // fields showing only their result, and a bookmark becoming an id that a link points to.
    for (const Case& c : cases) EXPECT_EQ(rtf(c.body), c.html) << c.name;
}

// Word's list table: list 10 numbered (letters below), list 20 bulleted.
constexpr const char* LIST_TABLE =
    "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
    "{\\listlevel\\levelnfc4{\\leveltext\\'02\\'01);}}\\listid10}"
    "{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}}\\listid20}}"
    "{\\*\\listoverridetable{\\listoverride\\listid10\\listoverridecount0\\ls1}"
    "{\\listoverride\\listid20\\listoverridecount0\\ls2}}";

TEST(RtfShapes, ListsBecomeTheBooksLists) {
    struct Case {
        const char* name;
        std::string body;
        const char* html;
    };
    const Case cases[] = {
        {"list table: levels, kinds, continuation",
         std::string(LIST_TABLE) +
             "\\pard\\ls1\\ilvl0{\\listtext\\pard\\plain 1.\\tab}One\\par"
             "\\pard\\ls1\\ilvl1{\\listtext\\pard\\plain a)\\tab}Sub\\par"
             "\\pard\\ls1\\ilvl0{\\listtext\\pard\\plain 2.\\tab}Two\\par"
             "\\pard Between\\par"
             "\\pard\\ls1\\ilvl0{\\listtext\\pard\\plain 3.\\tab}Three\\par"
             "\\pard\\ls2\\ilvl0{\\listtext\\pard\\plain \\'b7\\tab}Dot\\par",
         "<ol><li>One<ol><li>Sub</li></ol></li><li>Two</li></ol><p>Between</p>"
         "<ol start=\"3\"><li>Three</li></ol><ul><li>Dot</li></ul>"},
        {"the marker before the paragraph's properties",
         std::string(LIST_TABLE) + "{\\listtext 1.\\tab}\\pard\\ls1 First\\par", "<ol><li>First</li></ol>"},
        {"marker alone says letters and the start",
         "\\pard\\ls5{\\listtext b.\\tab}Bee\\par\\pard\\ls5{\\listtext c.\\tab}Sea\\par",
         "<ol data-ltype=\"a\" start=\"2\"><li>Bee</li><li>Sea</li></ol>"},
        {"marker alone: a bullet in the symbol font", "\\pard\\ls3{\\listtext\\f3 \\'b7\\tab}Item\\par",
         "<ul><li>Item</li></ul>"},
        {"marker alone: Roman numbers", "\\pard\\ls4{\\listtext iv.\\tab}Four\\par",
         "<ol start=\"4\"><li>Four</li></ol>"},
        {"old paragraph numbering: bullets",
         "{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1{\\pntxtb\\'b7}}Bullet\\par\\pard After\\par",
         "<ul><li>Bullet</li></ul><p>After</p>"},
        {"old paragraph numbering: numbers",
         "\\pard{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec\\pnstart1}First\\par"
         "\\pard{\\pntext 2.\\tab}{\\*\\pn\\pnlvlbody\\pndec}Second\\par",
         "<ol><li>First</li><li>Second</li></ol>"},
        {"a list ends at a heading",
         "{\\stylesheet{\\s1 heading 1;}}\\pard\\ls2{\\listtext -\\tab}a\\par\\pard\\s1 Chapter\\par",
         "<ul><li>a</li></ul><h1>Chapter</h1>"},
        {"a list in a table cell keeps its markers as words",
         "\\trowd\\pard\\intbl\\ls1{\\listtext 1.\\tab}Alpha\\par{\\listtext 2.\\tab}Beta\\cell Gamma\\cell\\row",
         "<p>1. Alpha 2. Beta Gamma</p>"},
    };
    // The first case shows an indented level nesting inside its item, a plain paragraph ending the
    // list, and the list resuming with start 3. A marker with no list table gives the kind and
    // start by itself: "b." gives letters from 2, and "iv." gives 4. Old \pn numbering yields the
    // same lists, a heading ends a list, and inside a table cell the markers stay as words.
    for (const Case& c : cases) EXPECT_EQ(rtf(c.body), c.html) << c.name;
}

}  // namespace
}  // namespace orvelle::import
