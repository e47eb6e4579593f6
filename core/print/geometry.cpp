/*
 * Derives a book's print page from its settings record: printGeometry picks the trim, takes each
 * margin from an explicit value or a trim-based default, and sets body size and leading from the
 * trim, the body font and the fontAdj and leadAdj offsets. stepMargin, chooseTrim and leadAdjFor
 * rerun printGeometry to read back its result before writing into the same record, so any rule
 * changed there changes what they store.
 */
#include "core/print/geometry.h"

#include <algorithm>
#include <cmath>

#include "core/base/data.h"
#include "core/base/text.h"

namespace orvelle::print {

namespace {

using json::Json;

const Json& table() { return data::table("print.json"); }

// Missing keys, non-numbers and settings that are not an object all read as 0, so an absent offset
// means none.
double number(const Json& settings, std::string_view key) {
    if (!settings.is_object()) return 0;
    auto it = settings.find(key);
    return it != settings.end() && it->is_number() ? it->get<double>() : 0;
}

// The automatic body size of a trim before the font is considered.
double baseSize(const Trim& t) {
    // A large trim takes 15.5 pt whatever its w; otherwise a w of 5 falls in the 10.5 band and a w
    // of 6 in the 11.5 band.
    if (t.large) return 15.5;
    if (t.w <= 4.5) return 9.5;
    if (t.w <= 5.1) return 10.5;
    if (t.w <= 5.6) return 11;
    if (t.w <= 6.3) return 11.5;
    return 12;
}

// Millimetres always show one decimal, so 0.5 in reads "12.7 mm".
std::string lengthText(double inches, bool mm) {
    if (!mm) return json::formatNumber(round3(inches)) + " in";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f mm", inches * 25.4);
    return buffer;
}

}  // namespace

double fontAdjFor(std::string_view family) {
    const Json& adj = table()["FONT_ADJ"];
    auto it = adj.find(family);
    return it != adj.end() ? it->get<double>() : 0;
}

// A family listed in PRINT_VELLUM takes its stored pair as is, before any x-height test.
std::pair<double, double> printBodyFit(std::string_view family, std::optional<double> xHeight) {
    const Json& fixedFits = table()["PRINT_VELLUM"];
    auto fixedFit = fixedFits.find(family);
    if (fixedFit != fixedFits.end()) return {(*fixedFit)[0].get<double>(), (*fixedFit)[1].get<double>()};
    // Capitals-only and display faces have x-heights outside this range; the
    // generic size suits them better than one derived from the x-height.
    if (!xHeight || *xHeight < 0.3 || *xHeight > 0.58) {
        double size = 10.5 + fontAdjFor(family);
        return {size, size * 1.34};
    }
    double xh = *xHeight;
    // The size is the PRINT_XH constant divided by the x-height, so a taller x-height gives a
    // smaller size, held to 9.5–11.5 pt; leading stays within 1.2 to 1.45 times that size.
    double size = std::clamp(table()["PRINT_XH"].get<double>() / xh, 9.5, 11.5);
    double leading = std::clamp(table()["PRINT_LEAD_X"].get<double>() * xh * size, size * 1.2, size * 1.45);
    return {size, leading};
}

// An absent or zero preset value counts as 3, and an absent topSpace equals it, giving 0.2;
// topSpace 6 on a preset of 3 gives 0.4, and 9 would give 0.6, clamped to 0.45.
double headingSink(std::optional<double> topSpace, std::optional<double> presetTopSpace) {
    double own = presetTopSpace && *presetTopSpace != 0 ? *presetTopSpace : 3;
    return std::clamp(0.2 * topSpace.value_or(own) / own, 0.04, 0.45);
}

Geometry printGeometry(const Json& settings, const BodyFont& body) {
    Geometry g;
    g.trim = trimOf(settings.is_object() ? settings.value("trim", "5x8") : "5x8");
    const Trim& t = g.trim;

    // A negative result from explicitMargin means none is set, so an explicit 0 still counts.
    double inside = explicitMargin(settings, "inside");
    g.margins.inside = inside >= 0 ? inside : (t.w >= 7 ? 1 : 0.875);

    double outside = explicitMargin(settings, "outside");
    if (outside >= 0) {
        g.margins.outside = outside;
    } else {
        g.margins.outside = t.w <= 5.6 ? 0.5 : t.w <= 6.3 ? 0.7 : 0.8;
        if (t.large) g.margins.outside -= 0.1;
    }

    double tb = t.w <= 4.5 ? 0.55 : 0.7;
    double bottom = explicitMargin(settings, "bottom");
    g.margins.bottom = bottom >= 0 ? bottom : tb;
    double top = explicitMargin(settings, "top");
    if (top >= 0) {
        g.margins.top = top;
    } else if (headerUsed(settings)) {
        g.margins.top = tb;
    } else {
        // An empty top margin is drawn in, but never below the least margin
        // printers accept: on narrow trims 0.55 − 0.22 would give 0.33 in.
        g.margins.top = std::max(tb - 0.22, marginMin(settings, "top"));
    }

    double fontAdj = number(settings, "fontAdj");
    double leadAdj = number(settings, "leadAdj");
    double base = baseSize(t);
    double size = 0;
    double leading = 0;
    if (t.large || body.accessible) {
        size = base + fontAdjFor(body.family) + fontAdj;
        // Each leadAdj step moves leading by 3%: leadAdj 2 gives ×1.06, and −4 gives ×0.88.
        leading = size * (body.accessible ? 1.5 : 1.34) * (1 + leadAdj * 0.03);
    } else {
        auto [s0, l0] = printBodyFit(body.family, body.xHeight);
        // printBodyFit's sizes suit the 10.5 pt base, so k rescales them: a base of 11.5 makes a
        // 10 pt fit about 10.95 pt.
        double k = base / 10.5;
        size = s0 * k + fontAdj;
        double lead0 = l0;
        std::string vellum = text::toLower(settings.is_object() ? settings.value("vellumFont", "") : "");
        const Json& vellumLead = table()["VELLUM_LEAD"];
        // A vellumFont named in VELLUM_LEAD, matched in lower case, replaces only the fitted
        // leading; the size still comes from the fit.
        if (!vellum.empty() && vellumLead.contains(vellum)) lead0 = vellumLead[vellum].get<double>();
        leading = std::max(lead0 * k, size * 1.2) * (1 + leadAdj * 0.03);
        // The tightest spacing still keeps descenders off the next line's capitals.
        if (leadAdj < -4) leading = std::max(leading, size * 1.05);
    }
    // Only the size is rounded, to the nearest quarter point: 11.13 becomes 11.25; leading keeps
    // its full value.
    g.fontSize = std::round(size * 4) / 4;
    g.leading = leading;
    return g;
}

Json geometryJson(const Geometry& g) {
    return Json{{"trim", {{"id", g.trim.id}, {"w", g.trim.w}, {"h", g.trim.h}, {"label", g.trim.label},
                          {"large", g.trim.large}}},
                {"margins", {{"top", g.margins.top}, {"bottom", g.margins.bottom}, {"inside", g.margins.inside},
                             {"outside", g.margins.outside}}},
                {"fontSize", g.fontSize},
                {"leading", g.leading}};
}

double marginOf(const Geometry& g, std::string_view key) {
    if (key == "inside") return g.margins.inside;
    if (key == "outside") return g.margins.outside;
    if (key == "top") return g.margins.top;
    return g.margins.bottom;
}

// Blank or "auto" in any case removes the key so printGeometry returns to its default, with an
// empty toast; text that is no number fails before settings is touched.
Result<std::string> setMarginText(Json& settings, std::string_view key, std::string_view typed) {
    std::string trimmed = text::trim(typed);
    if (trimmed.empty() || text::toLower(trimmed) == "auto") {
        settings.erase(std::string(key));
        return std::string();
    }
    bool mm = usesMillimetres(settings);
    double value = 0;
    if (!readNumber(trimmed, value))
        return fail("The " + std::string(key) + " margin needs a number, or “auto” for the usual one.");
    double inches = mm ? value / 25.4 : value;
    double least = marginMin(settings, key);
    std::string toast;
    if (inches < least) {
        // A least of exactly 0.5 on top or bottom is taken as the room of the running heads or
        // page numbers, which picks the toast's wording.
        bool heads = (key == "top" || key == "bottom") && least == 0.5;
        toast = "The " + std::string(key) + " margin can’t be less than " + lengthText(least, mm) + ": " +
                (heads ? "the running heads or page numbers need that room" : "KDP and IngramSpark need at least that") +
                ", so it’s set to that.";
        inches = least;
    } else if (inches > MARGIN_MAX) {
        toast = "The " + std::string(key) + " margin can be at most " + (mm ? "38 mm" : "1.5 in") +
                ", so it’s set to that.";
        inches = MARGIN_MAX;
    }
    settings[std::string(key)] = inches;
    return toast;
}

void stepMargin(Json& settings, std::string_view key, int direction, const BodyFont& body) {
    double step = usesMillimetres(settings) ? 1 / 25.4 : 0.125;
    // Starting from printGeometry's value lets an automatic margin step from what is shown: an
    // automatic 0.5 in stepped up is stored as an explicit 0.625.
    double current = marginOf(printGeometry(settings, body), key);
    double next = round3(current + (direction < 0 ? -step : step));
    settings[std::string(key)] = std::clamp(next, marginMin(settings, key), MARGIN_MAX);
}

std::string chooseTrim(Json& settings, std::string_view id, const BodyFont& body) {
    bool adjusted = number(settings, "fontAdj") != 0 || number(settings, "leadAdj") != 0;
    for (const char* key : {"inside", "outside", "top", "bottom"}) {
        if (explicitMargin(settings, key) >= 0) adjusted = true;
        settings.erase(key);
    }
    // The old size uses the old trim with margins gone and offsets zeroed, so the comparison shows
    // only what the trim change does to the usual size.
    Json before = settings;
    before["fontAdj"] = 0;
    before["leadAdj"] = 0;
    double oldSize = printGeometry(before, body).fontSize;
    settings["trim"] = std::string(id);
    settings["fontAdj"] = 0;
    settings["leadAdj"] = 0;
    Geometry g = printGeometry(settings, body);
    bool changed = g.fontSize != oldSize;
    if (!changed && !adjusted) return "";
    return trimText(g.trim, usesMillimetres(settings)) + ": text " + json::formatNumber(g.fontSize) + " pt" +
           (changed ? " (was " + json::formatNumber(oldSize) + " pt)" : "") + ", the usual size for this page" +
           (adjusted ? "; your margin and text adjustments were reset to suit it" : "") +
           ". Text Adjustments changes it.";
}

std::optional<LeadingChoice> leadAdjFor(const Json& settings, const BodyFont& body, double wanted) {
    // Zero, negatives and NaN give no choice.
    if (!(wanted > 0)) return std::nullopt;
    Json trial = settings;
    auto leadingAt = [&](double adj) {
        trial["leadAdj"] = adj;
        return printGeometry(trial, body).leading;
    };
    // Bisection relies on leading rising with leadAdj, which holds in both branches of
    // printGeometry; 40 halvings leave a range near 2e−11 wide.
    double low = -12;
    double high = 12;
    for (int i = 0; i < 40; ++i) {
        double mid = (low + high) / 2;
        if (leadingAt(mid) < wanted)
            low = mid;
        else
            high = mid;
    }
    LeadingChoice choice;
    choice.leadAdj = round3((low + high) / 2);
    // Leading is recomputed from the rounded offset actually returned; a wanted value beyond what
    // −12 to 12 reach ends at one end and gets the toast.
    choice.leading = leadingAt(choice.leadAdj);
    if (std::abs(choice.leading - wanted) > 0.06)
        choice.toast = "The closest line spacing for this text size is " +
                       json::formatNumber(std::floor(choice.leading * 10 + 0.5) / 10) + " pt.";
    return choice;
}

std::string textSummary(const Geometry& g) {
    return json::formatNumber(g.fontSize) + " pt text on " + json::formatNumber(std::floor(g.leading * 10 + 0.5) / 10) +
           " pt lines";
}

std::string marginHint(bool millimetres) {
    return std::string("The running heads sit in the top margin and the page numbers in the bottom one (or top), so "
                       "those margins can’t go below ") +
           (millimetres ? "13 mm" : "0.5 in") + " while they’re on.";
}

}  // namespace orvelle::print
