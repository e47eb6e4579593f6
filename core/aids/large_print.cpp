/*
 * Judges a book's print settings against large print guidelines, and rewrites a book or a copy of
 * it into a large print edition. largePrintChecks builds an ordered list of ok, warn and info rows
 * from the computed print geometry, the alignment, hyphenation, body face, trim, page count, title
 * and ISBN, and largePrintChecksJson turns that list into a JSON array. applyLargePrint changes
 * the book in place in a fixed order: the body font first, then alignment and hyphenation, then
 * the print settings record, whose text size is measured in the face just chosen. largePrintCopy
 * runs applyLargePrint on a copy and then removes the fields that tie it to the original, so it
 * saves as a separate book.
 */
#include "core/aids/large_print.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/text.h"
#include "core/model/util.h"
#include "core/print/geometry.h"
#include "core/print/print_model.h"
#include "core/print/settings.h"
#include "core/render/fonts.h"

namespace orvelle::aids {

namespace {

using json::Json;

// Answers the object stored under `key`, or a shared empty object when the key is missing or holds
// something else, so callers can look fields up without checks; the fallback is static, so the
// returned reference stays valid.
const Json& recordOf(const Json& book, const char* key) {
    static const Json none = Json::object();
    auto it = book.find(key);
    return it != book.end() && it->is_object() ? *it : none;
}

// An accessible style forces left alignment whatever the book says; otherwise the book's own
// opts.align wins, and only an empty value falls back to the style's align.
std::string alignmentOf(const Json& book, const Json& style) {
    if (model::isTrue(style, "accessible")) return "left";
    std::string align = model::str(recordOf(book, "opts"), "align");
    return align.empty() ? model::str(style, "align") : align;
}

// Hyphenation counts as on unless the book sets opts.hyphenate to false or the style sets
// noHyphens, so a book with neither setting is reported as hyphenating.
bool hyphenates(const Json& book, const Json& style) {
    return !model::isFalse(recordOf(book, "opts"), "hyphenate") && !model::isTrue(style, "noHyphens");
}

// Thin or decorative faces that low vision readers find hard.
bool delicateBody(const Json& book, const Json& style) {
    // Two named families are flagged outright; any other face counts as delicate only when the
    // font lookup finds an entry for the stack in the script category, so a stack with no entry is
    // treated as sturdy.
    std::string stack = print::printBodyStack(book, style);
    std::string family = render::famOf(stack);
    if (family == "cormorant-garamond" || family == "playfair-display") return true;
    auto entry = render::fontOfStack(stack);
    return entry && entry->cat == "script";
}

// Two decimals for the line spacing ratio: leading 20.8 over a 16 pt size prints as 1.30.
std::string fixed2(double v) {
    char out[32];
    std::snprintf(out, sizeof out, "%.2f", v);
    return out;
}

// A missing or non-numeric field reads as 0, so an absent fontAdj or leadAdj counts as no
// adjustment.
double numberOf(const Json& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Case-insensitive substring test, so both "LARGE PRINT Edition" and "in large print" count.
bool mentionsLargePrint(const std::string& s) { return text::toLower(s).find("large print") != std::string::npos; }

}  // namespace

std::vector<LargePrintCheck> largePrintChecks(const Json& book, const Json& style, std::optional<int> pages) {
    std::vector<LargePrintCheck> out;
    // printPrefs is handed a mutable copy, so the caller's const book is never changed; a book
    // that is not an object is checked as an empty record.
    Json copy = book.is_object() ? book : Json::object();
    const Json settings = print::printPrefs(copy);
    const bool mm = print::usesMillimetres(settings);
    const print::Geometry g = print::printGeometry(settings, print::bodyFontOf(book, style));

    const std::string size = json::formatNumber(g.fontSize);
    if (g.fontSize >= LARGE_PRINT_SIZE)
        out.push_back({"ok", "Text is " + size + " pt", "At least 16 pt, the size stores ask for."});
    else
        out.push_back({"warn", "Text is " + size + " pt",
                       "Large print needs at least 16 pt. Choose a large print trim size, or raise Font Size in Print Settings."});

    // A zero font size gives a ratio of 0 instead of a division by zero, and is then reported as
    // tight. 16 pt on 20.8 pt leading gives 1.30 and passes.
    const double ratio = g.fontSize > 0 ? g.leading / g.fontSize : 0;
    if (ratio >= LARGE_PRINT_LEADING)
        out.push_back({"ok", "Generous line spacing", fixed2(ratio) + " times the text size."});
    else
        out.push_back({"warn", "Tight line spacing", fixed2(ratio) + " times the text size; 1.3 or more is easier to follow."});

    if (alignmentOf(book, style) == "left")
        out.push_back({"ok", "Ragged right (left aligned)", "Even word spacing is easier to read than justified text."});
    else
        out.push_back({"warn", "Justified text",
                       "Left aligned text keeps word spacing even, which large print guidelines recommend."});

    if (!hyphenates(book, style)) out.push_back({"ok", "No hyphenation", "Words are kept whole."});
    else
        out.push_back({"warn", "Hyphenation is on", "Split words are harder to read at a glance; turn hyphenation off."});

    if (delicateBody(book, style))
        out.push_back({"warn", "Body font is delicate",
                       "Thin or decorative fonts are hard to read for people with low vision. A sturdy font such as "
                       "Atkinson Hyperlegible works well."});
    else
        out.push_back({"ok", "Body font is sturdy", "The text font has clear, even strokes."});

    // The trim test uses the same units as the message: a 5.5 × 8.5 page passes, a 5 × 8 page
    // warns.
    const std::string trim = "Trim size " + print::trimText(g.trim, mm);
    if (g.trim.w >= 5.5 && g.trim.h >= 8.5) out.push_back({"ok", trim, "A roomy page keeps the page count down."});
    else
        out.push_back({"warn", trim, "Large type on a small page makes a very thick book. 5.5 × 8.5 in or larger is usual."});

    // The page-dependent checks need a finished layout; until one reports its count, a single info
    // row stands in for both of them.
    if (pages) {
        const std::string count = std::to_string(*pages) + " pages";
        if (*pages <= PAPERBACK_PAGE_LIMIT) {
            out.push_back({"ok", count, "Within the 828 page limit for KDP paperbacks."});
        } else {
            std::string detail = "More than KDP’s 828 page paperback limit.";
            // The right-hand page advice is added only when chapterBegin is "every", the setting
            // the advice asks to change.
            if (model::str(settings, "chapterBegin") == "every")
                detail += " Every chapter starts on a right-hand page, which adds blank pages: choosing “First chapter "
                          "begins on right side” in Print Settings saves them.";
            detail += " A larger trim size, or a hardcover or two volumes, will help too.";
            out.push_back({"warn", count, detail});
        }
        // The required inside margin depends on the page count; the 1e-9 slack keeps a margin that
        // equals the requirement from failing on floating-point rounding.
        const double need = print::insideNeedFor(*pages);
        const std::string inside = "Inside margin " + print::fmtLen(g.margins.inside, mm);
        if (g.margins.inside + 1e-9 >= need)
            out.push_back({"ok", inside,
                           "Enough for a book of " + std::to_string(*pages) + " pages (KDP asks for " +
                               print::fmtLen(need, mm) + ")."});
        else
            out.push_back({"warn", inside,
                           "A book of " + std::to_string(*pages) + " pages needs at least " + print::fmtLen(need, mm) +
                               " on KDP."});
    } else {
        out.push_back({"info", "Counting pages…", "The page count and inside margin are checked once the pages are laid out."});
    }

    if (mentionsLargePrint(model::str(book, "title")) || mentionsLargePrint(model::str(book, "subtitle")))
        out.push_back({"ok", "Labelled as large print", "The title or subtitle says Large Print."});
    else
        out.push_back({"warn", "Say it’s large print",
                       "Readers search for it: add “Large Print Edition” to the subtitle, and tick Large Print when you publish."});

    // Both branches give an info row; the wording only differs by whether the book has an ISBN
    // that a copy would lose.
    if (!text::trim(model::str(book, "isbn")).empty())
        out.push_back({"info", "Needs its own ISBN",
                       "A large print edition is a separate edition. A copy made here starts without this book’s ISBN: "
                       "give it its own."});
    else
        out.push_back({"info", "Needs its own ISBN", "A large print edition is a separate edition with an ISBN of its own."});
    return out;
}

Json largePrintChecksJson(const std::vector<LargePrintCheck>& checks) {
    Json out = Json::array();
    for (const auto& c : checks) out.push_back(Json{{"kind", c.kind}, {"heading", c.heading}, {"detail", c.detail}});
    return out;
}

// A trim that is already large print is kept; otherwise widths of 7 or more map to lp-7x10, 6 or
// more to lp-6x9, and anything narrower to lp-5.5x8.5, so a trim 6.14 wide becomes lp-6x9.
std::string largePrintTrim(const std::string& trimId) {
    const print::Trim t = print::trimOf(trimId);
    if (t.large) return t.id;
    if (t.w >= 7) return "lp-7x10";
    if (t.w >= 6) return "lp-6x9";
    return "lp-5.5x8.5";
}

// Worked through: a base of 14.6 needs 1.4, and 1.4 × 4 = 5.6 rounds up to 6, giving 1.5; a base
// of 13 needs 3 and is capped at 2; a base of 17 gives a negative value, clamped to 0. The 1e-9
// keeps a product such as 4.0000000001 from rounding up a whole quarter.
double largePrintSizeAdj(double base) {
    const double adj = std::ceil((LARGE_PRINT_SIZE - base) * 4 - 1e-9) / 4;
    return std::clamp(adj, 0.0, 2.0) + 0.0;  // never -0
}

void applyLargePrint(Json& book, const Json& style) {
    if (!book.is_object()) return;
    // The font goes first: the text size is judged in the face that will
    // print, or a sturdier face with a smaller design size would end up
    // below 16 pt.
    if (delicateBody(book, style)) {
        // A missing fonts record, or one that is not an object, is replaced by an empty object so
        // printBody can be written into it.
        if (!book.contains("fonts") || !book["fonts"].is_object()) book["fonts"] = Json::object();
        book["fonts"]["printBody"] = STURDY_FONT;
    }
    if (!book.contains("opts") || !book["opts"].is_object()) book["opts"] = Json::object();
    book["opts"]["align"] = "left";
    book["opts"]["hyphenate"] = false;

    // Taken last: adding fields to the book would move the record it refers to.
    Json& settings = print::printPrefs(book);
    // An unset trim is read as 5x8, which becomes lp-5.5x8.5.
    settings["trim"] = largePrintTrim(model::str(settings, "trim", "5x8"));
    const double adjNow = numberOf(settings, "fontAdj");
    // The current fontAdj is taken off the computed size to get the size before any adjustment,
    // and the new adjustment is reckoned from that, so an earlier adjustment is not added on top.
    const double base = print::printGeometry(settings, print::bodyFontOf(book, style)).fontSize - adjNow;
    settings["fontAdj"] = largePrintSizeAdj(base);
    // The line spacing adjustment is raised to at least 1, while a larger existing value is kept.
    settings["leadAdj"] = std::max(numberOf(settings, "leadAdj"), 1.0);
}

Json largePrintCopy(const Json& book, const Json& style) {
    Json copy = book;
    if (!copy.is_object()) return copy;
    applyLargePrint(copy, style);
    std::string subtitle = text::trim(model::str(copy, "subtitle"));
    // A subtitle that already mentions large print is kept, an empty one becomes "Large Print
    // Edition", and any other gets ": Large Print Edition" appended: "A Tale" becomes "A Tale:
    // Large Print Edition".
    if (!mentionsLargePrint(subtitle)) copy["subtitle"] = subtitle.empty() ? "Large Print Edition" : subtitle + ": Large Print Edition";
    copy["isbn"] = "";
    copy["editionLabel"] = "Large Print";
    // A new book: sharing the original's id would save over it, and its ebook
    // identifier names the original edition.
    copy.erase("uuid");
    copy.erase("id");
    // fileGone is erased along with the identifiers, so no flag on the original's file carries
    // over to the copy.
    copy.erase("fileGone");
    // The name is read from the original book: its fileName, else its title, else "Untitled", with
    // " Large Print" appended, so a title "Dawn" with no file name gives "Dawn Large Print".
    std::string name = text::trim(model::str(book, "fileName"));
    if (name.empty()) name = text::trim(model::str(book, "title"));
    copy["fileName"] = (name.empty() ? std::string("Untitled") : name) + " Large Print";
    return copy;
}

}  // namespace orvelle::aids
