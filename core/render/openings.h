// How paragraphs open: which paragraph of an element takes the chapter
// opening, which ones follow a scene break, and the drop capitals and
// small-caps lead-ins written into them.
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/render/context.h"

namespace orvelle::render {

struct ParaOpening {
    std::string_view mode;
    std::string_view label;
    std::string_view cap;   // "drop", "raised" or empty
    std::string_view lead;  // "line", "smallcaps", "caps", "italic" or empty
    int lines = 0;          // drop capital height; 0 for the default
    int words = 3;          // lead-in length
};

inline constexpr std::array<ParaOpening, 15> PARA_OPENINGS = {{
    {"firstline", "Small caps first line", "", "line", 0, 3},
    {"dropcap", "Drop cap", "drop", "smallcaps", 0, 3},
    {"dropcap-line", "Drop cap, small caps first line", "drop", "line", 0, 3},
    {"dropcap-plain", "Drop cap, no small caps", "drop", "", 0, 3},
    {"dropcap-2", "Two-line drop cap", "drop", "smallcaps", 2, 3},
    {"dropcap-small", "Small drop cap", "drop", "", 2, 3},
    {"raised", "Raised cap", "raised", "smallcaps", 0, 3},
    {"raised-plain", "Raised cap, no small caps", "raised", "", 0, 3},
    {"smallcaps", "Small-caps lead-in", "", "smallcaps", 0, 3},
    {"firstword", "First word in small caps", "", "smallcaps", 0, 1},
    {"caps", "Capitals lead-in", "", "caps", 0, 3},
    {"italic", "Italic lead-in", "", "italic", 0, 3},
    {"none", "Plain, no indent", "", "", 0, 3},
    {"noindent", "No indent", "", "", 0, 3},
    {"indent", "Indented", "", "", 0, 3},
}};

// The chapter-opening choices and the choices after a scene break.
inline constexpr std::array<std::string_view, 12> OPENERS = {
    "firstline", "dropcap", "dropcap-line", "dropcap-plain", "dropcap-2", "raised",
    "raised-plain", "smallcaps", "firstword", "caps", "italic", "none"};
inline constexpr std::array<std::string_view, 9> AFTER_BREAK = {
    "firstline", "smallcaps", "firstword", "caps", "italic", "dropcap-small", "raised-plain", "noindent", "indent"};

// The opening of a mode, or nullptr for a mode that is not one.
const ParaOpening* paraOpening(std::string_view mode);
// Modes with a capital (CAP_OPENINGS) and first-line openings.
bool hasCapital(std::string_view mode);
bool isFirstLineOpening(std::string_view mode);

// The role of each block ("first", "after-break", "noindent" or empty), by
// block index; only paragraphs get one. `bodyMatter` is the element type's
// flag, `special` true in bibliographies and glossaries.
std::vector<std::string> paragraphRoles(const json::Json& blocks, bool bodyMatter, bool special);

// A paragraph's inline HTML with its opening written in: the capital in a
// span of class dropcap and the lead-in in a span of class lead. `lines` 0
// means the mode's own height, else 3. First-line openings and modes with
// neither capital nor lead-in give the HTML unchanged, as does text that does
// not start with a word.
std::string openerHTML(std::string_view html, std::string_view mode, int lines, const json::Json& style,
                       const CapInkLookup& capInk = {});

// The inline style of a fitted capital ("margin-left:-0.04em; ..."), empty
// when it needs none.
std::string capFitStyle(const CapInk& ink, bool raised, int lines);

}  // namespace orvelle::render
