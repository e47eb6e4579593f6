/*
 * Reads trim sizes and print constants from the data tables and turns a book's print settings into
 * normalized records: trims, header/footer layouts, bleed sizes and margin minimums. hfSettings is
 * the hub: printPrefs, hfPresetOf, headerUsed and footerUsed all pass the stored header through
 * it, so the layout/verso/recto form and the vh/rh/vf/rf form are read alike. Lengths are kept in
 * inches; millimetres appear only in display text and typed input, at 25.4 per inch.
 */
#include "core/print/settings.h"

#include <charconv>
#include <cmath>

#include "core/base/data.h"
#include "core/base/text.h"

namespace orvelle::print {

namespace {

using json::Json;

const Json& trimTable() { return data::table("trims.json"); }
const Json& printTable() { return data::table("print.json"); }

// Gives the fallback when the record is not an object, the key is missing, or its value is not a
// string, such as a number.
std::string field(const Json& record, std::string_view key, std::string_view fallback) {
    if (!record.is_object()) return std::string(fallback);
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
}

// Missing width and height default to 5 and 8, and a missing label is built from them with
// formatNumber; large is set only for ids that begin with "lp-".
Trim trimFromRow(const Json& row) {
    Trim t;
    t.id = row.value("id", "");
    t.w = row.value("w", 5.0);
    t.h = row.value("h", 8.0);
    t.label = row.contains("label") ? row["label"].get<std::string>()
                                    : json::formatNumber(t.w) + " × " + json::formatNumber(t.h) + " in";
    t.large = t.id.rfind("lp-", 0) == 0;
    return t;
}

// Number.prototype.toFixed for the small positive lengths shown here.
std::string fixed(double value, int decimals) {
    // Rounds at printf, e.g. 0.125 in × 25.4 = 3.175 with one decimal gives "3.2".
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

}  // namespace

std::vector<Trim> allTrims() {
    std::vector<Trim> out;
    for (const auto& group : trimTable()["TRIMS"])
        for (const auto& row : group["rows"]) out.push_back(trimFromRow(row));
    return out;
}

// An id matching no row gets 5 × 8 built from a literal row, so its label is formatted here, not
// taken from the table.
Trim trimOf(std::string_view id) {
    for (const auto& group : trimTable()["TRIMS"])
        for (const auto& row : group["rows"])
            if (row["id"] == id) return trimFromRow(row);
    return trimFromRow(Json{{"id", "5x8"}, {"w", 5}, {"h", 8}});
}

std::vector<std::string> popularTrims() { return trimTable()["POPULAR_TRIMS"].get<std::vector<std::string>>(); }

// A header holding "vh" is kept, with missing vf, rf and number filled in and opening false only
// when stored as false. Otherwise "none" turns everything off, "bottom" moves the verso and recto
// texts to the footers, "top" puts the number at head-outside, and any other layout, "split" by
// default, gives running heads with a centred foot number.
Json hfSettings(const Json& header) {
    const Json none = "none";
    if (header.is_object() && header.contains("vh")) {
        Json out = header;
        if (!out.contains("vf")) out["vf"] = none;
        if (!out.contains("rf")) out["rf"] = none;
        if (!out.contains("number")) out["number"] = "foot-center";
        out["opening"] = !(header.contains("opening") && header["opening"] == false);
        return out;
    }
    std::string layout = field(header, "layout", "split");
    std::string verso = field(header, "verso", "author");
    std::string recto = field(header, "recto", "title");
    if (layout == "none")
        return Json{{"vh", none}, {"rh", none}, {"vf", none}, {"rf", none}, {"number", none}, {"opening", false}};
    if (layout == "bottom")
        return Json{{"vh", none}, {"rh", none}, {"vf", verso}, {"rf", recto}, {"number", "foot-outside"},
                    {"opening", true}};
    return Json{{"vh", verso}, {"rh", recto}, {"vf", none}, {"rf", none},
                {"number", layout == "top" ? "head-outside" : "foot-center"}, {"opening", true}};
}

// Only keys named in a preset are compared, so the first matching entry in HF_PRESETS wins; ""
// when none match.
std::string hfPresetOf(const Json& header) {
    Json current = hfSettings(header);
    for (const auto& preset : printTable()["HF_PRESETS"]) {
        bool same = true;
        for (const auto& [key, value] : preset["settings"].items())
            if (!current.contains(key) || current[key] != value) same = false;
        if (same) return preset["id"].get<std::string>();
    }
    return "";
}

// Mutates the book: creates book and book.print when they are not objects, fills missing or null
// keys, and always rewrites header in normalized form.
Json& printPrefs(Json& book) {
    if (!book.is_object()) book = Json::object();
    Json& p = book["print"];
    if (!p.is_object()) p = Json::object();
    const std::pair<const char*, Json> defaults[] = {{"trim", "5x8"},        {"chapterBegin", "first"},
                                                     {"pageNumbering", "first-chapter"}, {"images", "bw"},
                                                     {"fontAdj", 0},         {"leadAdj", 0}};
    for (const auto& [key, value] : defaults)
        if (!p.contains(key) || p[key].is_null()) p[key] = value;
    p["header"] = hfSettings(p.contains("header") ? p["header"] : Json());
    return p;
}

bool usesMillimetres(const Json& settings) { return field(settings, "units", "in") == "mm"; }

// Millimetres get one decimal, inches three, e.g. 0.125 in shows "3.2 mm" or "0.125 in".
std::string fmtLen(double inches, bool millimetres) {
    if (millimetres) return fixed(inches * 25.4, 1) + " mm";
    return json::formatNumber(round3(inches)) + " in";
}

std::string trimText(const Trim& trim, bool millimetres) {
    if (!millimetres) return trim.label;
    return trimShort(trim, true) + " mm";
}

// Millimetres are rounded to whole numbers: 5 × 8 in gives 127 × 203.2, shown as "127 × 203".
std::string trimShort(const Trim& trim, bool millimetres) {
    if (millimetres)
        return json::formatNumber(std::round(trim.w * 25.4)) + " × " + json::formatNumber(std::round(trim.h * 25.4));
    return json::formatNumber(trim.w) + " × " + json::formatNumber(trim.h);
}

// Zero, negative, non-numeric or larger-than-BLEED_MAX sizes fall back to BLEED_KDP.
double bleedIn(const Json& settings) {
    if (settings.is_object()) {
        auto it = settings.find("bleedSize");
        if (it != settings.end() && it->is_number()) {
            double size = it->get<double>();
            if (size > 0 && size <= printTable()["BLEED_MAX"].get<double>()) return size;
        }
    }
    return printTable()["BLEED_KDP"].get<double>();
}

// "kdp" needs no custom flag and an exact table match; 3 mm is matched with a tolerance because
// 3/25.4 is not exact, so a custom 3 mm bleed still reports "3mm".
std::string bleedRegion(const Json& settings) {
    bool custom = settings.is_object() && settings.value("bleedCustom", false) == true;
    double bleed = bleedIn(settings);
    if (!custom && bleed == printTable()["BLEED_KDP"].get<double>()) return "kdp";
    if (std::abs(bleed - 3 / 25.4) < 1e-6) return "3mm";
    return "custom";
}

// "custom" only sets the flag and keeps the size; any region other than "3mm" or "custom" erases
// the size so bleedIn falls back to BLEED_KDP.
void setBleedRegion(Json& settings, std::string_view region) {
    if (region == "custom") {
        settings["bleedCustom"] = true;
        return;
    }
    settings.erase("bleedCustom");
    if (region == "3mm")
        settings["bleedSize"] = 3 / 25.4;
    else
        settings.erase("bleedSize");
}

// The typed value is read in the settings' units, e.g. "3,175" in mm becomes 0.125 in; on failure
// the settings are left unchanged.
Status setBleedText(Json& settings, std::string_view typed) {
    bool mm = usesMillimetres(settings);
    double value = 0;
    double max = printTable()["BLEED_MAX"].get<double>();
    if (readNumber(typed, value)) {
        double inches = mm ? value / 25.4 : value;
        if (inches > 0 && inches <= max) {
            settings["bleedSize"] = inches;
            settings["bleedCustom"] = true;
            return ok();
        }
    }
    return fail("A bleed between " + fmtLen(0.01, mm) + " and " + fmtLen(max, mm) + ", please.");
}

bool headerUsed(const Json& settings) {
    Json h = hfSettings(settings.is_object() && settings.contains("header") ? settings["header"] : Json());
    return h["vh"] != "none" || h["rh"] != "none" || h["number"] == "head-outside";
}

bool footerUsed(const Json& settings) {
    Json h = hfSettings(settings.is_object() && settings.contains("header") ? settings["header"] : Json());
    std::string number = h["number"].is_string() ? h["number"].get<std::string>() : "";
    return h["vf"] != "none" || h["rf"] != "none" || number.rfind("foot-", 0) == 0;
}

// Any key other than inside, outside or top is treated as the bottom margin.
double marginMin(const Json& settings, std::string_view key) {
    if (key == "inside") return 0.375;
    if (key == "outside") return 0.25;
    if (key == "top") return headerUsed(settings) ? 0.5 : 0.375;
    return footerUsed(settings) ? 0.5 : 0.375;
}

// Each KDP_GUTTER row is read as [pages, inside]; the first row whose page count reaches pages
// wins, and counts beyond every row take the last row's value.
double insideNeedFor(int pages) {
    const Json& rows = printTable()["KDP_GUTTER"];
    for (const auto& row : rows)
        if (row[0].get<int>() >= pages) return row[1].get<double>();
    return rows.back()[1].get<double>();
}

// -1 marks no explicit margin: not an object, missing key, or a non-numeric value.
double explicitMargin(const Json& settings, std::string_view key) {
    if (!settings.is_object()) return -1;
    auto it = settings.find(key);
    if (it == settings.end() || !it->is_number()) return -1;
    return it->get<double>();
}

// Commas become dots so "0,5" reads 0.5; a leading plus is skipped because from_chars rejects it;
// the whole string must parse to a finite value, so "0.5in" fails.
bool readNumber(std::string_view typed, double& value) {
    std::string s = text::trim(typed);
    for (char& c : s)
        if (c == ',') c = '.';
    if (s.empty()) return false;
    const char* begin = s.data();
    if (*begin == '+') ++begin;
    auto [end, error] = std::from_chars(begin, s.data() + s.size(), value);
    return error == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

// Rounds half up to three decimals, e.g. 1.23456 gives floor(1235.06) / 1000 = 1.235.
double round3(double value) { return std::floor(value * 1000 + 0.5) / 1000; }

}  // namespace orvelle::print
