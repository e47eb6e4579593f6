// Check Before Publishing: what will go wrong or look poor in the published
// ebook or paperback, read from the whole book. Each finding says where it is
// fixed: `run` names the page action ("open" with the element's id, "titleInfo"
// with a tab, "printSettings", …), so the same list serves the dialog, which
// jumps there, and `orvelle check-publish`, which prints it.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace orvelle::publish {

struct Finding {
    std::string check;  // which check found it: "cover", "copyright", "empty", …
    std::string text;   // the sentence shown
    std::string fix;    // the button's label, empty for none
    json::Json run = json::Json::object();  // {action, element?, tab?}
    bool note = false;  // a remark, listed but not counted
};

struct ChecklistOptions {
    // Whether the book is being printed; nothing means the book decides
    // (`printingNow`). The export dialog passes what its export includes.
    std::optional<bool> printing;
    // Characters the print layout drew as boxes; nothing when no layout was
    // made (the check is then left out rather than guessed).
    std::optional<std::vector<std::string>> missing;
    // The current year, for the copyright page; 0 reads the clock.
    int year = 0;
};

// The paperback page range KDP prints (the paperback row of the cover's
// bindings).
inline constexpr int PAPERBACK_MIN_PAGES = 24;
inline constexpr int PAPERBACK_MAX_PAGES = 828;

// Whether the book is printed: printing switched on, a print edition, or a
// paperback ISBN in its KDP details.
bool printingNow(const json::Json& book);

// When the book is printed and the caller has no layout of it (`missing`
// unset), lays it out: the letters no print font has and, when the book
// doesn't know it yet, its page count. A layout that fails leaves both out.
void addPrintLayout(json::Json& book, ChecklistOptions& options);

// `publishIssues`: every finding, in the order the author fixes them.
std::vector<Finding> publishIssues(const json::Json& book, const ChecklistOptions& options = {});

// The findings as the page reads them: [{check, text, fix?, run?, note?}].
json::Json findingsJson(const std::vector<Finding>& findings);
// Findings that are problems rather than notes.
std::size_t blockingCount(const std::vector<Finding>& findings);

// "<N thing(s)> to look at before you upload:" or "Nothing to fix that Orvelle can see."
std::string checklistHeadline(const std::vector<Finding>& findings);

// --- rules the checks are made of, open for their tests -------------------------

// 13 digits with the 1-3 weighted sum, or 9 digits and a digit or X with the
// 10-to-1 weighted sum; hyphens and spaces are ignored.
bool validIsbn(std::string_view value);
// The name after "©", "(c)" or "copyright" on a copyright page; empty when none.
std::string copyrightHolder(std::string_view pageText);
// "1,234": counts in messages are written with thousands separators.
std::string groupedNumber(long n);
// "1 page", "1,234 pages".
std::string countOf(long n, std::string_view noun, std::string_view plural = "");
// The size number of a portrait figure's `data-size`: words small, medium and
// large, numbers clamped to 1–4, anything else 2.
int figureSizeNumber(std::string_view dataSize);

}  // namespace orvelle::publish
