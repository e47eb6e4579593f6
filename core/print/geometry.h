// The automatic page geometry: margins by trim size, the body type size and
// line spacing by trim and font, and the edits of the Print Settings panel
// that depend on it (margins, trim choice, line spacing in points).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/print/settings.h"

namespace orvelle::print {

// What the geometry needs to know of the book's body font and style.
struct BodyFont {
    std::string family = "eb-garamond";  // print family id
    std::optional<double> xHeight;       // em fraction, from the font library
    bool accessible = false;             // the style is an accessible one
};

struct Margins {
    double top = 0;
    double bottom = 0;
    double inside = 0;
    double outside = 0;
};

struct Geometry {
    Trim trim;
    Margins margins;      // inches
    double fontSize = 0;  // points, to a quarter point
    double leading = 0;   // points, not rounded
};

// The geometry of print settings (as printPrefs fills them) for a body font.
Geometry printGeometry(const json::Json& settings, const BodyFont& body);
json::Json geometryJson(const Geometry& geometry);

// [size, leading] in points before scaling to the trim.
std::pair<double, double> printBodyFit(std::string_view family, std::optional<double> xHeight);
// Points added to the generic body size for a family.
double fontAdjFor(std::string_view family);
// The fraction of the text height above chapter headings, from the style's
// `topSpace` and that of its heading preset alone (default 3).
double headingSink(std::optional<double> topSpace, std::optional<double> presetTopSpace);

// The current margin (automatic or not) of "inside", "outside", "top", "bottom".
double marginOf(const Geometry& geometry, std::string_view key);

// A typed margin in the display unit ("" or "auto" makes it automatic).
// Gives the toast when the value had to be clamped, else empty; text that is
// no number changes nothing and fails.
Result<std::string> setMarginText(json::Json& settings, std::string_view key, std::string_view typed);
// ▴ (direction 1) or ▾ (−1): one step of 0.125 in or 1 mm from the current margin.
void stepMargin(json::Json& settings, std::string_view key, int direction, const BodyFont& body);
// Chooses a trim: margins automatic again, adjustments reset; gives the toast
// (empty when nothing worth saying changed).
std::string chooseTrim(json::Json& settings, std::string_view id, const BodyFont& body);

// The line spacing field: the `leadAdj` that gives the wanted leading.
struct LeadingChoice {
    double leadAdj = 0;
    double leading = 0;
    std::string toast;  // when the closest leading is off by more than 0.06 pt
};
std::optional<LeadingChoice> leadAdjFor(const json::Json& settings, const BodyFont& body, double wanted);

// "11 pt text on 14 pt lines".
std::string textSummary(const Geometry& geometry);
// The panel's margin hint, in the display unit.
std::string marginHint(bool millimetres);

}  // namespace orvelle::print
