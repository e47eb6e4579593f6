// Print settings stored in the book (`book.print`) and what is read straight
// from them: trim sizes, headers and footers, bleed, minimum margins and the
// inside margin a page count needs, and lengths as the author sees them.
// All lengths are inches; millimetres exist only in what is shown and typed.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::print {

struct Trim {
    std::string id;
    double w = 5;
    double h = 8;
    std::string label;
    bool large = false;  // a large-print size
};

// The trim of an id; an id not in the table gives 5 × 8 in.
Trim trimOf(std::string_view id);
// Every trim in table order, and the ids shown first.
std::vector<Trim> allTrims();
std::vector<std::string> popularTrims();

// The book's print settings, created when absent, with the defaults filled
// and the header settings normalised.
json::Json& printPrefs(json::Json& book);
// Header and footer settings in their current form (older forms converted).
json::Json hfSettings(const json::Json& header);
// The id of the preset equal to the settings, else empty.
std::string hfPresetOf(const json::Json& header);

bool usesMillimetres(const json::Json& settings);
// "12.7 mm" or "0.125 in".
std::string fmtLen(double inches, bool millimetres);
// "127 × 203 mm" or the trim's label; trimShort without the unit.
std::string trimText(const Trim& trim, bool millimetres);
std::string trimShort(const Trim& trim, bool millimetres);

// The bleed width: `bleedSize` when above 0 and at most 0.5, else 0.125.
double bleedIn(const json::Json& settings);
// "kdp", "3mm" or "custom", as the Bleed Region choice shows.
std::string bleedRegion(const json::Json& settings);
// Chooses a region ("kdp", "3mm", "custom").
void setBleedRegion(json::Json& settings, std::string_view region);
// A typed custom bleed in the display unit; refused outside 0…0.5 in with
// "A bleed between 0.3 mm and 12.7 mm, please." (or in inches).
Status setBleedText(json::Json& settings, std::string_view text);

// Whether the running heads or page number sit in the top (or bottom) margin.
bool headerUsed(const json::Json& settings);
bool footerUsed(const json::Json& settings);
// The least margin allowed for "inside", "outside", "top" or "bottom".
double marginMin(const json::Json& settings, std::string_view key);
constexpr double MARGIN_MAX = 1.5;
// The inside margin a page count needs (the printers' gutter table).
double insideNeedFor(int pages);
// An explicit margin, or a negative number when it is automatic.
double explicitMargin(const json::Json& settings, std::string_view key);

// Reads a typed number, a comma taken as the decimal point; false when the
// text isn't one.
bool readNumber(std::string_view text, double& value);
// Rounds as the page does (Math.round on thousandths).
double round3(double value);

}  // namespace orvelle::print
