// Fitting a book to a page count: the body size, line spacing and margins are
// searched, one after another, for the settings whose layout comes closest to
// the target. A layout is the costly part (a fit needs dozens), so the counter
// is a callback and the fit can be stopped between counts; fit_jobs.h runs it
// on a worker thread.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/print/geometry.h"

namespace orvelle::print {

// The page count of a fresh layout of the book with these print settings.
using CountPages = std::function<Result<int>(const json::Json& settings)>;
// "Fitting: font size (3)…"
using FitProgress = std::function<void(const std::string& note)>;
// True once the fit is no longer wanted (a newer one started).
using FitCancelled = std::function<bool()>;

// Candidate values from `from` while not past `to` by more than 1e-9, each
// rounded to thousandths.
std::vector<double> fitCandidates(double from, double to, double step);

struct Nearest {
    int index = 0;
    int pages = 0;
};
// Searches ascending values (whose page counts rise with them) for the count
// nearest the target, by bisection; `count` sets the value and counts.
Result<Nearest> nearestPages(const std::vector<double>& values, const std::function<Result<int>(double)>& count,
                             int target);

struct FitOutcome {
    enum class Kind {
        Reached,    // the target itself: keep the new settings
        Closer,     // nearer than before: ask ("Keep") with `message`
        Unchanged,  // nothing nearer: the toast `message`, nothing changes
    };
    Kind kind = Kind::Unchanged;
    int before = 0;  // the count when the fit started
    int pages = 0;   // the count of `settings`
    json::Json settings;    // the fitted settings, `aimPages` set
    json::Json unchanged;   // the settings as they were, with `aimPages` set
    std::string change;     // "Font 10.75 pt, inside margin 0.5 in"
    std::string message;    // the question or the toast
    std::string announcement;  // after keeping: "…: 300 pages. Undo puts it back."
};

// Fits print settings (as printPrefs fills them) to a target page count.
// Failures: the target outside 24…828, "The pages couldn’t be counted: …",
// or "The fit was stopped." when cancelled.
Result<FitOutcome> fitPageCount(const json::Json& settings, int target, const BodyFont& body, const CountPages& count,
                                const FitProgress& progress = {}, const FitCancelled& cancelled = {});

// "1 page", "300 pages".
std::string pagesText(int pages);

}  // namespace orvelle::print
