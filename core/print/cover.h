// The full-wrap cover of the print edition: back, spine and front in one
// picture whose size follows the printer, binding, trim, page count and paper.
// The geometry and texts live here; cover_draw.cpp paints the template and the
// designed cover with cairo and writes them as PNG or PDF. All lengths are
// inches.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::print {

class FaceSet;

inline constexpr double COVER_BLEED = 0.125;
inline constexpr double COVER_SAFE = 0.125;
inline constexpr double HC_WRAP = 0.591;
inline constexpr double HC_BOARD_W = 0.197;
inline constexpr double HC_BOARD_H = 0.236;
inline constexpr double HC_HINGE = 0.4;
inline constexpr double HC_CASE = 0.189;
inline constexpr double BARCODE_W = 2;
inline constexpr double BARCODE_H = 1.2;
inline constexpr int SPINE_TEXT_MIN = 79;
inline constexpr double SPINE_FOLD_CLEAR = 0.0625;
inline constexpr int CC_DPI = 300;

struct CoverPaper {
    std::string printer;  // "kdp" or "ingram"
    std::string id;
    std::string label;
    double perPage = 0;   // thickness of one printed page
};
// Every paper of every printer, in table order.
const std::vector<CoverPaper>& coverPapers();

struct CoverTrimSize {
    double w = 6, h = 9;
};

struct CoverBinding {
    std::string id;                   // "paperback" or "hardcover"
    std::vector<CoverTrimSize> trims;
    bool custom = false;              // custom trims (width 4–8.5, height 6–11.69)
    int minPages = 24, maxPages = 828;
    std::vector<std::string> kdpPapers;
};
const CoverBinding& coverBinding(std::string_view id);

// What the Template tab computes from: the choices stored in the print
// settings (`coverPrinter`, `coverBinding`, `coverPaper`, `coverRtl`,
// `coverBarcodeAt`), the book's trim and its page count.
struct CoverState {
    std::string printer = "kdp";
    std::string binding = "paperback";
    std::string paper;               // empty: the printer's first
    bool rtl = false;
    double trimW = 6, trimH = 9;
    double bookTrimW = 6, bookTrimH = 9;  // the interior's trim, for the mismatch warning
    int pages = 200;
    double barcodeAt = 1;            // 0 outer edge … 1 by the spine (not KDP)
    bool millimetres = false;        // the display unit
};

// The state for a book: its print settings' cover choices and trim, and
// `pages` when given, else the book's last page count, else 200.
CoverState coverState(const json::Json& book, std::optional<int> pages = std::nullopt);

struct CoverGeometry {
    double tw = 6, th = 9;  // trim
    std::string bind;
    bool hard = false;
    CoverPaper paper;
    std::string printer;
    int pages = 0;          // printed pages
    int asked = 0;          // the count asked for
    int minPages = 24, maxPages = 828;
    double spine = 0;
    double E = COVER_BLEED; // bleed, or the wrap of a hardcover
    double pw = 6, ph = 9;  // panel
    double hinge = 0;
    bool rtl = false;
    double w = 0, h = 0;    // the whole cover
    bool spineText = false;
    double barcodeAt = 1;
    bool millimetres = false;

    double sx() const { return E + pw; }          // spine start
    double ex() const { return E + pw + spine; }  // spine end
    double backX() const { return rtl ? ex() : E; }
    double frontX() const { return rtl ? E : ex(); }
};

CoverGeometry coverGeometry(const CoverState& state);
// The page-count note, empty when the printed count equals the one asked.
std::string coverPagesNote(const CoverGeometry& g);
// Whether the printer makes this cover: refused with the page note when the
// book has more pages than the binding allows (a cover for fewer pages would
// not reach round it), and with the trim sentence for a paperback trim
// outside the printer's range.
Status coverPrintable(const CoverGeometry& g);
// The barcode area's left edge and top.
double barcodeLeft(const CoverGeometry& g, double gap = 0.25);
double barcodeTop(const CoverGeometry& g);
// The Template tab's facts ({label, value, note}) and warnings.
json::Json coverFacts(const CoverGeometry& g);
std::vector<std::string> coverWarnings(const CoverState& state, const CoverGeometry& g);
json::Json geometryJson(const CoverGeometry& g);

// A custom paperback trim: refused outside 4 × 6 … 8.5 × 11.69 with "KDP
// prints paperbacks from 4 × 6 in to 8.5 × 11.69 in.", else rounded to three
// decimals. A hardcover takes only its own trims: anything else is 6 × 9.
Result<CoverTrimSize> coverTrim(std::string_view binding, double w, double h, bool millimetres = false);

// The designer settings (`book.coverCreator`) merged over the defaults, with
// the blurb from the store listing and the title and author from the book
// when the settings have none.
json::Json ccDefaults();
json::Json ccSettings(const json::Json& book);
// The store description as blurb text: ** for bold, _ for italic, blank
// lines between paragraphs.
std::string blurbFromListing(const json::Json& book);

struct BlurbRun {
    std::string text;
    bool bold = false, italic = false;
};
// Paragraphs of runs: blank lines part paragraphs, single line breaks are
// spaces, ** and _ toggle bold and italic.
std::vector<std::vector<BlurbRun>> blurbParagraphs(std::string_view text);

// The ink automatic colours pick: "#f7f4ee" on dark grounds, else "#1b1b1b".
std::string autoInk(std::string_view background);
double luminance(std::string_view hex);

struct Box {
    double x = 0, y = 0, w = 0, h = 0;
};
// Where the designer puts things: the back safe area and the text box, in
// cover coordinates.
struct CoverLayout {
    Box safe;
    Box box;      // the text box used
    Box autoBox;  // the automatic one, relative to the back panel's trim corner
};
CoverLayout ccLayout(const CoverGeometry& g, const json::Json& settings);

// File names: the template's and the cover's, extension included.
std::string coverTemplateName(const json::Json& book, const CoverGeometry& g, std::string_view ext);
std::string coverFileName(const json::Json& book, const CoverGeometry& g, std::string_view ext);

// ---- drawing (cover_draw.cpp) ----

enum class CoverFormat { Png, Pdf };

struct CoverOutput {
    std::string bytes;
    std::vector<std::string> advice;  // what the author should know about it
    int widthPx = 0, heightPx = 0;    // for a PNG
    // Where the front picture went, relative to the front region's top-left
    // corner (bleed included), and the width that just covers the region.
    std::optional<Box> front;
    double frontCoverW = 0;
};

// The template: guides, bands and labels, at 300 dpi for the PNG; the PDF is
// one page of the whole cover with its trim and bleed boxes. Fails with "The
// template couldn’t be made. Try again, or restart Orvelle." or, for the
// PDF, "The PDF template couldn’t be made. Try the PNG template."
// `dpi` is for a smaller picture on screen; files are made at 300. The
// dialog shows the ebook cover (`shownCover`, a data address) over the front
// panel and its bleed; files never carry it.
Result<CoverOutput> coverTemplate(const CoverGeometry& g, CoverFormat format, FaceSet& faces, double dpi = CC_DPI,
                                  std::string_view shownCover = {});

struct FullCoverOptions {
    CoverFormat format = CoverFormat::Png;
    double dpi = CC_DPI;   // for a PNG; the PDF keeps pictures at their own pixels
    bool guides = false;
    bool preview = false;  // a preview picture: bad pictures become advice, not failures
};

// The designed cover. Pictures that cannot be read, or are in CMYK, fail
// with a sentence naming the picture for an export (and are advice in a
// preview); nothing is written then.
// `style` is the book's resolved style (its heading and body fonts).
Result<CoverOutput> fullCover(const json::Json& book, const json::Json& style, const CoverGeometry& g,
                              const json::Json& settings, FaceSet& faces, const FullCoverOptions& options);

}  // namespace orvelle::print
