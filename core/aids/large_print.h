// The Large Print Check: the print settings judged against large print
// guidelines, and the changes that make a book (or a copy of it) a large
// print edition.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace orvelle::aids {

constexpr double LARGE_PRINT_SIZE = 16;      // points, the least stores ask for
constexpr double LARGE_PRINT_LEADING = 1.3;  // leading ÷ text size
constexpr int PAPERBACK_PAGE_LIMIT = 828;
constexpr const char* STURDY_FONT = "atkinson-hyperlegible";

struct LargePrintCheck {
    std::string kind;  // "ok", "warn" or "info"
    std::string heading;
    std::string detail;
};

// The checks of a book whose current style is `style`; `pages` is the page
// count of a finished layout, when there is one yet.
std::vector<LargePrintCheck> largePrintChecks(const json::Json& book, const json::Json& style,
                                              std::optional<int> pages);
json::Json largePrintChecksJson(const std::vector<LargePrintCheck>& checks);

// The large print trim for a trim: itself when it is one, else by width.
std::string largePrintTrim(const std::string& trimId);

// The size adjustment that raises a base text size to 16 pt: rounded up to a
// quarter point, between 0 and 2.
double largePrintSizeAdj(double base);

// Changes the book's settings for large print: trim, text size, line
// spacing, left alignment without hyphenation and a sturdy body font.
void applyLargePrint(json::Json& book, const json::Json& style);

// A large print copy: the settings applied to a deep copy that is a new book
// (no id, ISBN or ebook identifier of the original), subtitled "Large Print
// Edition" and labelled "Large Print".
json::Json largePrintCopy(const json::Json& book, const json::Json& style);

}  // namespace orvelle::aids
