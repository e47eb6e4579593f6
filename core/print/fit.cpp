/*
 * Searches print settings for the layout whose page count comes nearest a target: the body size,
 * then line spacing, then the outside margin, then the top and bottom margins together. Each phase
 * runs nearestPages over its candidate values with the caller's counter. All phases edit one
 * working copy of the settings and share its current page count, so each later phase starts from
 * what the earlier ones kept. The inside margin is widened for the target before the search and
 * for the kept count after it. The result compares the working copy with the untouched original to
 * word the change and the question or notice.
 */
#include "core/print/fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "core/base/data.h"

namespace orvelle::print {

namespace {

using json::Json;

const Json& table() { return data::table("print.json"); }

const char* const STOPPED = "The fit was stopped.";

// One margin field as it was: a number, or absent (automatic).
struct SavedField {
    bool present = false;
    Json value;
};

// Copies the value only when the key exists; an absent key gives present false, which restore
// turns back into an erase rather than writing a value.
SavedField save(const Json& settings, const char* key) {
    auto it = settings.find(key);
    if (it == settings.end()) return {};
    return {true, *it};
}

void restore(Json& settings, const char* key, const SavedField& saved) {
    if (saved.present)
        settings[key] = saved.value;
    else
        settings.erase(key);
}

// Words only what the layout changed, in a fixed order, by comparing the geometry each settings
// object yields, so values printGeometry fills in count too; the top value alone stands for top
// and bottom. An empty string means nothing shown changed.
std::string describe(const Json& before, const Json& after, const BodyFont& body) {
    Geometry was = printGeometry(before, body);
    Geometry now = printGeometry(after, body);
    bool mm = usesMillimetres(after);
    std::vector<std::string> pieces;
    if (now.fontSize != was.fontSize) pieces.push_back("font " + json::formatNumber(now.fontSize) + " pt");
    double leadWas = before.value("leadAdj", 0.0);
    double leadNow = after.value("leadAdj", 0.0);
    // Line spacing is read straight from leadAdj and shown with its sign, such as +2 or −1 (a
    // minus sign character); a new value of zero shows as 0 with no sign.
    if (leadNow != leadWas)
        pieces.push_back("line spacing " + std::string(leadNow > 0 ? "+" : leadNow < 0 ? "−" : "") +
                         json::formatNumber(std::abs(leadNow)));
    if (now.margins.inside != was.margins.inside) pieces.push_back("inside margin " + fmtLen(now.margins.inside, mm));
    if (now.margins.outside != was.margins.outside)
        pieces.push_back("outside margin " + fmtLen(now.margins.outside, mm));
    if (now.margins.top != was.margins.top || now.margins.bottom != was.margins.bottom)
        pieces.push_back("top and bottom margins " + fmtLen(now.margins.top, mm));
    std::string out;
    for (const auto& piece : pieces) out += (out.empty() ? "" : ", ") + piece;
    // Only the first byte is raised to upper case; every piece here begins with an ASCII
    // lower-case letter.
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

}  // namespace

std::string pagesText(int pages) { return std::to_string(pages) + (pages == 1 ? " page" : " pages"); }

// Each value is from plus step times its index rather than a running sum, so rounding errors do
// not build up, and the 1e-9 slack keeps an end value that step reaches only approximately.
// Example: from −5 to 4 by 1 gives ten values. A from past to gives an empty list; step must be
// positive for the loop to end.
std::vector<double> fitCandidates(double from, double to, double step) {
    std::vector<double> out;
    for (int i = 0;; ++i) {
        double value = from + step * i;
        if (value > to + 1e-9) break;
        out.push_back(round3(value));
    }
    return out;
}

// Assumes counts never fall as the index rises. Each index is counted at most once, memoized in
// counted, since a count is a full layout.
Result<Nearest> nearestPages(const std::vector<double>& values, const std::function<Result<int>(double)>& count,
                             int target) {
    if (values.empty()) return fail("There is nothing to try.");
    std::map<int, int> counted;
    auto at = [&](int index) -> Result<int> {
        auto known = counted.find(index);
        if (known != counted.end()) return known->second;
        auto pages = count(values[static_cast<std::size_t>(index)]);
        if (!pages) return pages;
        counted[index] = *pages;
        return pages;
    };
    int last = static_cast<int>(values.size()) - 1;
    int low = 0;
    int high = last;
    auto lastCount = at(last);
    if (!lastCount) return fail(lastCount.error());
    // Every count is below the target, so the last value is nearest and no bisection runs.
    if (*lastCount < target) {
        low = high = last;
    } else {
        auto firstCount = at(0);
        if (!firstCount) return fail(firstCount.error());
        // Every count reaches the target, so the first value is nearest.
        if (*firstCount >= target) low = high = 0;
    }
    // Otherwise keeps count(low) < target <= count(high) until the two are adjacent; both ends are
    // then in counted, which counted.at relies on.
    while (high - low > 1) {
        int mid = (low + high) / 2;
        auto pages = at(mid);
        if (!pages) return fail(pages.error());
        if (*pages >= target)
            high = mid;
        else
            low = mid;
    }
    int lowPages = counted.at(low);
    int highPages = counted.at(high);
    // The nearer count wins, the smaller on a tie: for target 300, 299 against 301 keeps 299,
    // while 298 against 301 takes 301.
    if (std::abs(highPages - target) < std::abs(lowPages - target)) return Nearest{high, highPages};
    return Nearest{low, lowPages};
}

Result<FitOutcome> fitPageCount(const Json& settings, int target, const BodyFont& body, const CountPages& count,
                                const FitProgress& progress, const FitCancelled& cancelled) {
    int least = table()["FIT_PAGES_MIN"].get<int>();
    int most = table()["FIT_PAGES_MAX"].get<int>();
    if (target < least || target > most)
        return fail("A number of pages between " + std::to_string(least) + " and " + std::to_string(most) +
                    ", please (KDP’s paperback limits).");

    // The original stays untouched for the Unchanged outcome and for describe; only work is
    // edited.
    const Json remembered = settings;
    Json work = settings;
    work["aimPages"] = target;

    std::string label;
    int tries = 0;
    // Cancellation is checked before every layout, so a stopped fit ends with STOPPED at its next
    // count.
    auto countNow = [&]() -> Result<int> {
        if (cancelled && cancelled()) return fail(STOPPED);
        auto pages = count(work);
        if (!pages) return fail("The pages couldn’t be counted: " + pages.error());
        return pages;
    };
    // A phase's count: set the value, say which try this is, count.
    auto phaseCount = [&](const std::function<void(double)>& set) {
        // set is held by copy; label and tries are shared with phase, which resets them for each
        // phase.
        return [&, set](double value) -> Result<int> {
            set(value);
            if (progress) progress("Fitting: " + label + " (" + std::to_string(++tries) + ")…");
            return countNow();
        };
    };

    auto first = countNow();
    if (!first) return fail(first.error());
    const int before = *first;
    int pages = before;
    // The body size without the current font adjustment, so the font candidates are adjustments
    // around the base size.
    double size0 = printGeometry(work, body).fontSize - work.value("fontAdj", 0.0);

    // A thicker book needs a wider inside margin to keep text out of the binding.
    auto widenInside = [&](int forPages) -> Status {
        // Only ever raises the inside margin, and recounts only when it does, keeping pages in
        // step with work.
        double need = insideNeedFor(forPages);
        if (printGeometry(work, body).margins.inside >= need) return ok();
        work["inside"] = need;
        auto recount = countNow();
        if (!recount) return fail(recount.error());
        pages = *recount;
        return ok();
    };
    if (auto widened = widenInside(target); !widened) return fail(widened.error());

    // Runs one phase: keeps the best value only when strictly nearer.
    auto phase = [&](const char* name, std::vector<double> values, const std::function<void(double)>& set,
                     const std::function<void()>& undo) -> Status {
        // A phase is skipped once the target is reached, so the later settings stay as they are.
        if (pages == target || values.empty()) return ok();
        label = name;
        tries = 0;
        auto best = nearestPages(values, phaseCount(set), target);
        if (!best) return fail(best.error());
        // nearestPages leaves work holding whichever value it counted last, so the best value is
        // set again or the phase's earlier value restored; a tie with the current count keeps the
        // old setting.
        if (std::abs(best->pages - target) < std::abs(pages - target)) {
            set(values[static_cast<std::size_t>(best->index)]);
            pages = best->pages;
        } else {
            undo();
        }
        return ok();
    };

    double fitMin = table()["FIT_FONT_MIN"].get<double>();
    double fitMax = table()["FIT_FONT_MAX"].get<double>();
    double marginMaxFit = table()["FIT_MARGIN_MAX"].get<double>();
    double marginStep = table()["FIT_MARGIN_STEP"].get<double>();

    Json fontWas = work["fontAdj"];
    auto fontSet = [&](double v) { work["fontAdj"] = v; };
    // Quarter-point adjustments within ±2 and within the font limits: with a base of 10 pt and
    // limits of 9 and 12, ceil and floor give −1 and +2, thirteen candidates.
    Status step = phase("font size",
                        fitCandidates(std::max(-2.0, std::ceil((fitMin - size0) * 4) / 4),
                                      std::min(2.0, std::floor((fitMax - size0) * 4) / 4), 0.25),
                        fontSet, [&] { work["fontAdj"] = fontWas; });
    if (!step) return fail(step.error());

    Json leadWas = work["leadAdj"];
    step = phase("line spacing", fitCandidates(-5, 4, 1), [&](double v) { work["leadAdj"] = v; },
                 [&] { work["leadAdj"] = leadWas; });
    if (!step) return fail(step.error());

    SavedField outsideWas = save(work, "outside");
    double outsideNow = printGeometry(work, body).margins.outside;
    // The range is stretched to take in the current margin, so a margin outside the usual bounds
    // can still be kept.
    step = phase("outside margin",
                 fitCandidates(std::min(marginMin(work, "outside"), outsideNow), std::max(marginMaxFit, outsideNow),
                               marginStep),
                 [&](double v) { work["outside"] = v; }, [&] { restore(work, "outside", outsideWas); });
    if (!step) return fail(step.error());

    SavedField topWas = save(work, "top");
    SavedField bottomWas = save(work, "bottom");
    Geometry g = printGeometry(work, body);
    // Top and bottom share one value, bounded below by the stricter of their minimums and
    // stretched to take in both current margins.
    double leastTB = std::max(marginMin(work, "top"), marginMin(work, "bottom"));
    step = phase("top and bottom margins",
                 fitCandidates(std::min({leastTB, g.margins.top, g.margins.bottom}),
                               std::max({marginMaxFit, g.margins.top, g.margins.bottom}), marginStep),
                 [&](double v) {
                     work["top"] = v;
                     work["bottom"] = v;
                 },
                 [&] {
                     restore(work, "top", topWas);
                     restore(work, "bottom", bottomWas);
                 });
    if (!step) return fail(step.error());

    // The inside margin was sized for the target; the count kept may be
    // larger and need more. Widening only ever grows the margin, so this ends.
    for (int round = 0; round < 8 && printGeometry(work, body).margins.inside < insideNeedFor(pages); ++round)
        if (auto widened = widenInside(pages); !widened) return fail(widened.error());

    FitOutcome out;
    out.before = before;
    out.pages = pages;
    out.settings = work;
    out.unchanged = remembered;
    // unchanged also records aimPages, so the target is kept whichever settings are used.
    out.unchanged["aimPages"] = target;
    out.change = describe(remembered, work, body);
    std::string limits = json::formatNumber(fitMin) + " and " + json::formatNumber(fitMax) + " pt";
    if (pages == target) {
        out.kind = FitOutcome::Kind::Reached;
    } else if (pages != before) {
        out.kind = FitOutcome::Kind::Closer;
        out.message = pagesText(pages) + " is as close as Orvelle gets to " + std::to_string(target) +
                      " while the text stays between " + limits +
                      " and the margins stay within what printers accept (" + std::to_string(before) +
                      " now). Keep these settings?" + (out.change.empty() ? "" : " " + out.change + ".");
    } else {
        out.kind = FitOutcome::Kind::Unchanged;
        // Nothing nearer: the original settings, with aimPages, are returned, whatever values the
        // search left in work.
        out.settings = out.unchanged;
        out.message = pagesText(before) + " is as close as Orvelle gets to " + std::to_string(target) +
                      " within the limits (font between " + limits +
                      ", margins printers accept), so nothing was changed.";
    }
    if (out.kind != FitOutcome::Kind::Unchanged)
        out.announcement = (out.change.empty() ? "" : out.change + ": ") + pagesText(pages) + ". Undo puts it back.";
    return out;
}

}  // namespace orvelle::print
