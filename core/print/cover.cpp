/*
 * Works out a printed cover's size and layout from the book's print settings and the page count,
 * and builds the settings, text and file names used to design it. coverState reads the
 * preferences, coverGeometry turns them into measurements in inches, and the facts, warnings,
 * barcode position and JSON views all derive from that geometry. The designer side merges stored
 * cover settings with defaults, turns a listing's HTML description into marked-up blurb text and
 * runs, and places the blurb box on the back panel.
 */
#include "core/print/cover.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/model/util.h"
#include "core/print/settings.h"

namespace orvelle::print {

using json::Json;
using model::str;

namespace {

// Lengths as the facts show them: inches to three decimals without trailing
// zeros, millimetres to one decimal.
std::string num(double inches, bool mm) {
    // Converts inches to millimetres with one decimal: 6 in gives "152.4".
    if (mm) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", inches * 25.4);
        return text;
    }
    return json::formatNumber(round3(inches));
}

// Example: 6 and 9 in inches gives "6 × 9 in" when formatNumber drops trailing zeros.
std::string pairText(double w, double h, bool mm) {
    return num(w, mm) + " × " + num(h, mm) + (mm ? " mm" : " in");
}

// Returns fallback when the record is not an object or the key is missing or not a number.
double numberOr(const Json& record, std::string_view key, double fallback) {
    if (!record.is_object()) return fallback;
    auto it = record.find(key);
    return it != record.end() && it->is_number() ? it->get<double>() : fallback;
}

// Trim sizes are compared with this tolerance, so 6.14 read back from storage still matches the
// listed 6.14.
bool near(double a, double b) { return std::fabs(a - b) < 1e-6; }

}  // namespace

// Paper choices per printer id, each with a per-page thickness in inches. Spine width is pages
// times this value, so 200 pages at 0.0025 gives a 0.5 in spine.
const std::vector<CoverPaper>& coverPapers() {
    static const std::vector<CoverPaper> papers = {
        {"kdp", "white", "Black & white, white paper", 0.002252},
        {"kdp", "cream", "Black & white, cream paper", 0.0025},
        {"kdp", "color", "Standard colour, white paper", 0.002252},
        {"kdp", "premium", "Premium colour, white paper", 0.002347},
        {"ingram", "white", "White 50 lb", 0.0022523},
        {"ingram", "creme", "Creme 50 lb", 0.0025},
        {"ingram", "groundwood", "Groundwood 38 lb", 0.0027},
        {"ingram", "color70", "Colour 70 lb", 0.00285},
    };
    return papers;
}

// Any id other than "hardcover" gets the paperback record. Each record holds its listed trims,
// whether custom sizes are allowed, the page limits and the papers it allows.
const CoverBinding& coverBinding(std::string_view id) {
    static const CoverBinding paperback{
        "paperback",
        {{5, 8}, {5.25, 8}, {5.5, 8.5}, {6, 9}, {5.06, 7.81}, {6.14, 9.21}, {6.69, 9.61}, {7, 10}, {7.44, 9.69},
         {7.5, 9.25}, {8, 10}, {8.5, 11}, {8.27, 11.69}, {8.25, 6}, {8.25, 8.25}, {8.5, 8.5}},
        true,
        24,
        828,
        {"white", "cream", "color", "premium"}};
    static const CoverBinding hardcover{"hardcover",
                                        {{5.5, 8.5}, {6, 9}, {6.14, 9.21}, {7, 10}, {8.25, 11}},
                                        false,
                                        76,
                                        550,
                                        {"white", "cream", "premium"}};
    return id == "hardcover" ? hardcover : paperback;
}

// A listed trim within tolerance returns the listed values. A binding without custom sizes falls
// back to 6 × 9 for anything else. A custom size inside the allowed range is rounded to three
// decimals, so 5.123456 × 8 becomes 5.123 × 8.
Result<CoverTrimSize> coverTrim(std::string_view binding, double w, double h, bool millimetres) {
    const CoverBinding& b = coverBinding(binding);
    for (const CoverTrimSize& t : b.trims)
        if (near(t.w, w) && near(t.h, h)) return t;
    // This fallback never fails, so hardcover calls always yield a value.
    if (!b.custom) return CoverTrimSize{6, 9};
    // The 1e-9 slack lets the range ends themselves pass despite floating-point error.
    if (!(w >= 4 - 1e-9 && w <= 8.5 + 1e-9 && h >= 6 - 1e-9 && h <= 11.69 + 1e-9)) {
        Trim low{"", 4, 6, "4 × 6 in"}, high{"", 8.5, 11.69, "8.5 × 11.69 in"};
        return fail("KDP prints paperbacks from " + trimText(low, millimetres) + " to " + trimText(high, millimetres) +
                    ".");
    }
    return CoverTrimSize{round3(w), round3(h)};
}

CoverState coverState(const Json& book, std::optional<int> pages) {
    CoverState s;
    Json copy = book.is_object() ? book : Json::object();
    const Json& p = printPrefs(copy);
    // Printer and binding read anything unrecognised as "kdp" and "paperback".
    s.printer = str(p, "coverPrinter") == "ingram" ? "ingram" : "kdp";
    s.binding = str(p, "coverBinding") == "hardcover" ? "hardcover" : "paperback";
    s.paper = str(p, "coverPaper");
    // With no stored paper, colour images pick "premium" and everything else "cream".
    if (s.paper.empty()) s.paper = str(p, "images") == "color" ? "premium" : "cream";
    s.rtl = model::isTrue(p, "coverRtl");
    s.barcodeAt = std::clamp(numberOr(p, "coverBarcodeAt", 1), 0.0, 1.0);
    s.millimetres = usesMillimetres(p);
    // Both the working trim and the book's own trim start from the print settings. The geometry
    // may change the working one, and coverWarnings compares the two.
    Trim t = trimOf(str(p, "trim"));
    s.trimW = s.bookTrimW = t.w;
    s.trimH = s.bookTrimH = t.h;
    if (pages) s.pages = *pages;
    else if (double last = numberOr(book, "printPageCount", 0); last > 0) s.pages = static_cast<int>(std::lround(last));
    return s;
}

CoverGeometry coverGeometry(const CoverState& s) {
    CoverGeometry g;
    g.printer = s.printer == "ingram" ? "ingram" : "kdp";
    // Only a "kdp" printer can make a hardcover, so an "ingram" state is always a paperback.
    g.bind = g.printer == "kdp" && s.binding == "hardcover" ? "hardcover" : "paperback";
    g.hard = g.bind == "hardcover";
    const CoverBinding& b = coverBinding(g.bind);
    const CoverPaper* first = nullptr;
    const CoverPaper* chosen = nullptr;
    for (const CoverPaper& paper : coverPapers()) {
        if (paper.printer != g.printer) continue;
        // For "kdp", only papers the binding allows are candidates. Example: a hardcover with
        // paper "color" finds no match and takes the first allowed, "white".
        if (g.printer == "kdp" && std::find(b.kdpPapers.begin(), b.kdpPapers.end(), paper.id) == b.kdpPapers.end())
            continue;
        if (!first) first = &paper;
        if (paper.id == s.paper) chosen = &paper;
    }
    // chosen is null when the stored paper is not among the candidates, and the first candidate is
    // used instead.
    g.paper = chosen ? *chosen : *first;
    g.minPages = b.minPages;
    g.maxPages = b.maxPages;
    // With no page count known, the binding's minimum is assumed.
    g.asked = s.pages > 0 ? s.pages : b.minPages;
    // Rounds an odd count up to even, then clamps it to the binding's limits: 201 becomes 202, and
    // a count below the minimum becomes the minimum.
    g.pages = std::clamp(g.asked + g.asked % 2, b.minPages, b.maxPages);
    g.tw = s.trimW;
    g.th = s.trimH;
    if (g.hard) {
        // A hardcover is made only in its own trims.
        auto t = coverTrim("hardcover", g.tw, g.th);
        g.tw = t->w;
        g.th = t->h;
    }
    // E is the wrap for hardcovers and the bleed for paperbacks. It appears on both outer edges
    // and on the top and bottom.
    g.E = g.hard ? HC_WRAP : COVER_BLEED;
    g.pw = g.tw + (g.hard ? HC_BOARD_W : 0);
    g.ph = g.th + (g.hard ? HC_BOARD_H : 0);
    // A hardcover's spine adds the case allowance to the paper thickness.
    g.spine = g.pages * g.paper.perPage + (g.hard ? HC_CASE : 0);
    // Full width is both outer margins, back and front panels, and the spine. Example: a 6 × 9
    // paperback with a 0.5 in spine gives 2*E + 12.5.
    g.w = 2 * g.E + 2 * g.pw + g.spine;
    g.h = 2 * g.E + g.ph;
    g.hinge = g.hard ? HC_HINGE : 0;
    g.rtl = s.rtl;
    // Spine text is allowed only from SPINE_TEXT_MIN pages, counted after rounding and clamping.
    g.spineText = g.pages >= SPINE_TEXT_MIN;
    g.barcodeAt = s.barcodeAt;
    g.millimetres = s.millimetres;
    return g;
}

std::string coverPagesNote(const CoverGeometry& g) {
    // Returns an empty note when the printed count equals the asked one, so callers can test for
    // empty.
    if (g.pages == g.asked) return "";
    std::string kind = g.hard ? "Hardcovers" : "Paperbacks";
    // Too few pages is checked first, so an odd count below the minimum gets this message rather
    // than the even-sheet one.
    if (g.asked < g.minPages)
        return kind + " have at least " + std::to_string(g.minPages) + " pages, so " + std::to_string(g.asked) +
               " pages is printed as " + std::to_string(g.pages) + ".";
    if (g.asked > g.maxPages)
        return kind + " at KDP have at most " + std::to_string(g.maxPages) + " pages. Your book has " +
               std::to_string(g.asked) + ".";
    return "Pages are printed on both sides of each sheet, so " + std::to_string(g.asked) + " pages is printed as " +
           std::to_string(g.pages) + ".";
}

Status coverPrintable(const CoverGeometry& g) {
    // A cover for fewer pages than the book has would not reach round it.
    if (g.asked > g.maxPages) return fail(coverPagesNote(g));
    // Paperback trims can fall outside the printable range, while hardcover trims have already
    // been snapped to a listed size.
    if (!g.hard) {
        auto t = coverTrim("paperback", g.tw, g.th, g.millimetres);
        if (!t) return fail(t.error());
    }
    return ok();
}

double barcodeTop(const CoverGeometry& g) {
    // Fixed offsets from the bottom edge: a hardcover's clears the wrap, and a paperback's sits
    // 0.25 above the bleed.
    return g.hard ? g.h - 0.76 - BARCODE_H : g.h - g.E - 0.25 - BARCODE_H;
}

double barcodeLeft(const CoverGeometry& g, double gap) {
    // spineSide is the position next to the hinge and spine, and outer is the panel's outer edge.
    // Which of these is on which side follows rtl.
    double spineSide = g.rtl ? g.ex() + g.hinge + gap : g.sx() - g.hinge - gap - BARCODE_W;
    double outer = g.rtl ? g.backX() + g.pw - gap - BARCODE_W : g.backX() + gap;
    // "kdp" always puts the barcode by the spine. Otherwise barcodeAt blends the two positions: 0
    // at the outer edge, 1 by the spine, 0.5 midway.
    double along = g.printer == "kdp" ? 1 : g.barcodeAt;
    return outer + (spineSide - outer) * along;
}

Json coverFacts(const CoverGeometry& g) {
    const bool mm = g.millimetres;
    // Each fact shows the value in the chosen units, with other holding the same length in the
    // other units where given.
    auto fact = [](std::string label, std::string value, std::string note, std::string other = "") {
        return Json{{"label", label}, {"value", value}, {"note", note}, {"other", other}};
    };
    Json facts = Json::array();
    facts.push_back(fact("Full cover size", pairText(g.w, g.h, mm), "", pairText(g.w, g.h, !mm)));
    facts.push_back(fact("Spine width", fmtLen(g.spine, mm),
                         std::to_string(g.pages) + " pages" + (g.hard ? ", with the case" : ""), fmtLen(g.spine, !mm)));
    // The pixel size is the inch size times CC_DPI, rounded.
    facts.push_back(fact("At 300 dpi",
                         std::to_string(std::lround(g.w * CC_DPI)) + " × " + std::to_string(std::lround(g.h * CC_DPI)) +
                             " px",
                         "the resolution printers ask for"));
    facts.push_back(fact("Front and back", pairText(g.pw, g.ph, mm) + " each",
                         g.hard ? "the boards, with " + fmtLen(g.E, mm) + " wrap round them"
                                : "plus " + fmtLen(g.E, mm) + " bleed on the outside edges"));
    facts.push_back(fact("Keep text inside",
                         g.hard ? fmtLen(COVER_SAFE, mm) + " from the board edges, clear of the " + fmtLen(g.hinge, mm) +
                                      " hinges"
                                : fmtLen(COVER_SAFE, mm) + " inside the trim",
                         "the blue lines"));
    facts.push_back(g.spineText ? fact("Spine text", "Allowed", "keep it " + fmtLen(SPINE_FOLD_CLEAR, mm) +
                                                                    " from each spine fold")
                                : fact("Spine text", "Not allowed", "KDP needs 79 pages or more for spine text"));
    return facts;
}

std::vector<std::string> coverWarnings(const CoverState& s, const CoverGeometry& g) {
    std::vector<std::string> out;
    // The cover's trim differs from the book's only after a hardcover snap or a custom-size
    // rounding. Example: a 5 × 8 hardcover book gives a 6 × 9 cover and this warning.
    if (!near(g.tw, s.bookTrimW) || !near(g.th, s.bookTrimH)) {
        Trim book{"", s.bookTrimW, s.bookTrimH,
                  json::formatNumber(s.bookTrimW) + " × " + json::formatNumber(s.bookTrimH) + " in"};
        out.push_back("Your book’s print settings use " + trimText(book, s.millimetres) +
                      ". The cover must have the same trim size as the pages inside: change one of them so they "
                      "match (Publish ▸ Print Settings…).");
    }
    if (g.printer == "ingram")
        out.push_back("IngramSpark’s paper thickness varies a little by binding and printer. Before you upload, check "
                      "the size with IngramSpark’s own cover template generator.");
    if (std::string note = coverPagesNote(g); !note.empty()) out.push_back(note);
    // Paperbacks outside the custom range get the same message coverPrintable fails with.
    if (!g.hard)
        if (auto t = coverTrim("paperback", g.tw, g.th, s.millimetres); !t) out.push_back(t.error());
    return out;
}

// Flattens the geometry for the page, including the derived panel positions and the barcode
// rectangle at its default gap.
Json geometryJson(const CoverGeometry& g) {
    return Json{{"t", {{"w", g.tw}, {"h", g.th}}},
                {"bind", g.bind},
                {"hard", g.hard},
                {"printer", g.printer},
                {"paper", {{"id", g.paper.id}, {"label", g.paper.label}, {"perPage", g.paper.perPage}}},
                {"pages", g.pages},
                {"asked", g.asked},
                {"spine", g.spine},
                {"E", g.E},
                {"pw", g.pw},
                {"ph", g.ph},
                {"hinge", g.hinge},
                {"rtl", g.rtl},
                {"w", g.w},
                {"h", g.h},
                {"spineText", g.spineText},
                {"sx", g.sx()},
                {"ex", g.ex()},
                {"backX", g.backX()},
                {"frontX", g.frontX()},
                {"barcode", {{"x", barcodeLeft(g)}, {"y", barcodeTop(g)}, {"w", BARCODE_W}, {"h", BARCODE_H}}},
                {"note", coverPagesNote(g)}};
}

// ---- designer settings ----

Json ccDefaults() {
    // Defaults for every designer setting. Stored settings override these one key at a time.
    return Json{{"bg", "#1d2a33"},  {"bgMode", "color"},   {"tint", 0.45},        {"blur", 0.12},
                {"headline", ""},   {"headFont", "head"},  {"headSize", 18},      {"blurb", ""},
                {"font", "body"},   {"size", 11},          {"lead", 1.42},        {"align", "left"},
                {"ink", "auto"},    {"title", ""},         {"author", ""},        {"spineFont", "head"},
                {"spineScale", 1},  {"spineCaps", true},   {"spineInk", "auto"},  {"spineBg", ""},
                {"spineImg", ""},   {"spinePos", 0.5},     {"spineZoom", 1},      {"fade", 0.4},
                {"backFade", 0},    {"badgeOn", false},    {"badgeStyle", "circle"}, {"badgeColor", "#c9a227"},
                {"badgeFont", "spine"}, {"badgeImg", ""},  {"frontMode", "ebook"}, {"frontImg", ""},
                {"backImg", ""}};
}

// Merges stored designer settings over the defaults and fills text from the book where it is left
// empty.
Json ccSettings(const Json& book) {
    Json s = ccDefaults();
    if (auto it = book.find("coverCreator"); it != book.end() && it->is_object())
        for (const auto& [key, value] : it->items())
            if (!value.is_null()) s[key] = value;
    // The blurb is derived from the listing only when the stored settings have no blurb key. A
    // blurb the author emptied on purpose stays empty.
    if (str(s, "blurb").empty() && !(book.contains("coverCreator") && book["coverCreator"].contains("blurb")))
        s["blurb"] = blurbFromListing(book);
    if (str(s, "title").empty()) s["title"] = str(book, "title");
    if (str(s, "author").empty()) s["author"] = str(book, "author");
    // Older settings named the ink by its tone.
    for (const char* key : {"ink", "spineInk"}) {
        if (str(s, key) == "light") s[key] = "#f7f4ee";
        if (str(s, key) == "dark") s[key] = "#1b1b1b";
    }
    // A missing, non-string or empty badge number takes the book's series number.
    if (!s["badgeNo"].is_string() || str(s, "badgeNo").empty()) s["badgeNo"] = str(book, "seriesNumber");
    return s;
}

namespace {

// Appends the text of node's children, marking bold with ** and italics with _. It writes a line
// break for br and a blank line after each block tag. Any other element contributes only its
// content.
void listingText(const html::Node& node, std::string& out, int depth) {
    for (const auto& child : node.children) {
        if (child->type == html::NodeType::Text) {
            out += child->text;
            continue;
        }
        if (child->type != html::NodeType::Element) continue;
        const std::string& tag = child->name;
        if (tag == "br") {
            out += "\n";
            continue;
        }
        std::string mark = tag == "b" || tag == "strong" ? "**" : tag == "i" || tag == "em" ? "_" : "";
        out += mark;
        // Deeper nesting than any description needs reads as plain text.
        if (depth > 64) out += child->textContent();
        else listingText(*child, out, depth + 1);
        out += mark;
        static const char* const BLOCKS[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "div"};
        for (const char* block : BLOCKS)
            if (tag == block) out += "\n\n";
    }
}

}  // namespace

// Returns "" when the book has no listing object or no description. Otherwise it returns the
// description's text with runs of line breaks cut to two and the ends trimmed of spaces, tabs and
// newlines.
std::string blurbFromListing(const Json& book) {
    const Json* listing = book.contains("listing") ? &book["listing"] : nullptr;
    if (!listing || !listing->is_object()) return "";
    std::string htmlText = str(*listing, "description");
    if (htmlText.empty()) return "";
    auto root = html::parseFragment(htmlText);
    std::string text;
    listingText(*root, text, 0);
    std::string out;
    int breaks = 0;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            // The third and later newlines in a row are dropped: "a\n\n\n\nb" becomes "a\n\nb".
            if (++breaks > 2) continue;
        } else {
            breaks = 0;
        }
        out += c;
    }
    auto first = out.find_first_not_of(" \t\n");
    if (first == std::string::npos) return "";
    auto last = out.find_last_not_of(" \t\n");
    return out.substr(first, last - first + 1);
}

// Splits blurb text into paragraphs of styled runs, toggling bold at each "**" and italics at each
// "_".
std::vector<std::vector<BlurbRun>> blurbParagraphs(std::string_view text) {
    // Split into paragraphs at blank lines.
    std::vector<std::string> paras;
    std::string current;
    std::size_t pos = 0;
    bool pending = false;
    // Using <= lets a final line without a newline still be read. A trailing newline adds one
    // empty, blank line.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(pos, end - pos));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool blank = line.find_first_not_of(" \t") == std::string::npos;
        if (blank) {
            if (!current.empty()) paras.push_back(current);
            current.clear();
            pending = false;
        } else {
            // Lines within a paragraph are joined with one space.
            if (pending) current += ' ';
            current += line;
            pending = true;
        }
        pos = end + 1;
    }
    if (!current.empty()) paras.push_back(current);

    std::vector<std::vector<BlurbRun>> out;
    bool bold = false, italic = false;
    for (const std::string& p : paras) {
        std::vector<BlurbRun> runs;
        BlurbRun run{"", bold, italic};
        // Starts a new run with the current styles. Empty runs are dropped, so back-to-back
        // markers make no empty runs.
        auto flush = [&] {
            if (!run.text.empty()) runs.push_back(run);
            run = BlurbRun{"", bold, italic};
        };
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (p.compare(i, 2, "**") == 0) {
                flush();
                bold = !bold;
                run.bold = bold;
                // Skips the second '*' of the marker. Example: "a **b** c" gives "a " plain, "b"
                // bold and " c" plain.
                ++i;
            } else if (p[i] == '_') {
                flush();
                italic = !italic;
                run.italic = italic;
            } else {
                run.text += p[i];
            }
        }
        flush();
        out.push_back(std::move(runs));
        // Styles do not run on into the next paragraph.
        bold = italic = false;
    }
    return out;
}

// Accepts "#rgb" or "#rrggbb" with or without '#', and anything else reads as 0. "#fff" doubles to
// "ffffff" and gives 1.
double luminance(std::string_view hex) {
    std::string h(hex);
    if (!h.empty() && h[0] == '#') h.erase(0, 1);
    if (h.size() == 3) h = {h[0], h[0], h[1], h[1], h[2], h[2]};
    if (h.size() != 6 || h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return 0;
    auto channel = [&](int i) {
        double c = std::stoi(h.substr(i * 2, 2), nullptr, 16) / 255.0;
        // Linearises each 0–255 channel before the weighted sum.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
}

// Below 0.35 the background counts as dark and gets light ink. The default "#1d2a33" comes to
// about 0.02, while "#fff" gets dark ink. An unreadable colour reads as 0 and so gets light ink.
std::string autoInk(std::string_view background) { return luminance(background) < 0.35 ? "#f7f4ee" : "#1b1b1b"; }

// Lays out the blurb box on the back panel. safe is the text-safe area in absolute coordinates.
// autoBox and a stored box are relative to the panel's left edge and to the top wrap or bleed, and
// box is the clamped absolute result.
CoverLayout ccLayout(const CoverGeometry& g, const Json& settings) {
    CoverLayout out;
    double bx = g.backX();
    // The hinge side switches with rtl, so the safe area always keeps clear of the spine.
    double x0 = bx + COVER_SAFE + (g.rtl ? g.hinge : 0);
    double x1 = bx + g.pw - COVER_SAFE - (g.rtl ? 0 : g.hinge);
    double y0 = g.E + COVER_SAFE, y1 = g.E + g.ph - COVER_SAFE;
    out.safe = {x0, y0, x1 - x0, y1 - y0};
    // The automatic box sits inside the safe area and ends 0.25 above the barcode.
    out.autoBox = {x0 - bx + 0.25, y0 - g.E + 0.45, (x1 - x0) - 0.5, (barcodeTop(g) - 0.25) - (y0 + 0.45)};
    Box b = out.autoBox;
    if (settings.is_object() && settings.contains("box") && settings["box"].is_object()) {
        const Json& stored = settings["box"];
        // Stored fields override one at a time, so a box saved with only x keeps the automatic y,
        // w and h.
        b = {numberOr(stored, "x", b.x), numberOr(stored, "y", b.y), numberOr(stored, "w", b.w),
             numberOr(stored, "h", b.h)};
    }
    // The size is clamped before the position, so a stored width of 20 shrinks to the safe width
    // and then fits. The min() keeps the lower bound from passing the upper one on tiny panels.
    b.w = std::clamp(b.w, std::min(1.0, out.safe.w), out.safe.w);
    b.h = std::clamp(b.h, std::min(0.6, out.safe.h), out.safe.h);
    double ax = std::clamp(bx + b.x, x0, x1 - b.w);
    double ay = std::clamp(g.E + b.y, y0, y1 - b.h);
    out.box = {ax, ay, b.w, b.h};
    return out;
}

namespace {

// Paper ids without a word here, such as "color70", add nothing to the name.
std::string paperWord(const std::string& id) {
    if (id == "white") return " white";
    if (id == "cream" || id == "creme") return " cream";
    if (id == "groundwood") return " groundwood";
    if (id == "color") return " color";
    if (id == "premium") return " premium-color";
    return "";
}

// Example: an untitled 6 × 9 paperback of 200 pages on cream paper gives "Untitled paperback cover
// 6×9 200p cream.pdf" for ext "pdf".
std::string coverName(const Json& book, const CoverGeometry& g, std::string_view what, std::string_view ext) {
    std::string title = str(book, "title");
    std::string slug = title.empty() ? "Untitled" : titleSlug(title);
    std::string trim = json::formatNumber(g.tw) + "×" + json::formatNumber(g.th);
    return slug + " " + g.bind + " " + std::string(what) + " " + trim + " " + std::to_string(g.pages) + "p" +
           paperWord(g.paper.id) + "." + std::string(ext);
}

}  // namespace

std::string coverTemplateName(const Json& book, const CoverGeometry& g, std::string_view ext) {
    return coverName(book, g, "cover template", ext);
}

std::string coverFileName(const Json& book, const CoverGeometry& g, std::string_view ext) {
    return coverName(book, g, "cover", ext);
}

}  // namespace orvelle::print
