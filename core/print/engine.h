// The print typesetter: turns the print model into pages of drawing
// operations. One Engine lives for one layout pass; its pieces are spread
// over several files:
//   engine_text.cpp    runs from inline HTML, words and segments, measuring,
//                      font roles and fallback, punctuation kerning
//   engine_lines.cpp   hyphenating a word, breaking and drawing lines
//   engine_pages.cpp   pages, placing lines, paragraphs, drop capitals
//   engine_notes.cpp   footnote markers, note lines, the footnote area
//   print_blocks.cpp   the content blocks of an element
//   openings.cpp       element openings, headings and the special pages
//   furniture.cpp      backgrounds, borders, running heads, folios, labels
//   layout.cpp         preparing fonts and pictures, the layout passes
//   engine.cpp         the engine's page box and text area from the model
// The engine never reads the book: only the print model (JSON, as
// printModel builds it) and the resources prepared for it.
//
// Page `el` values and `startPage` are positions in the model's `elements`
// list (not book indexes).
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/print/page_ops.h"

namespace orvelle::print {

class FaceSet;
struct Face;
class Hyphenator;

// ---- Runs, segments, words, lines ----

struct RunStyle {
    bool italic = false, bold = false;
    bool caps = false;       // all capitals
    double track = 0;        // letter spacing in em
    bool smallcaps = false;
    bool underline = false, strike = false;
    bool mono = false, sans = false;
    bool nohyph = false;
    bool sup = false, sub = false;
    std::string fn;          // footnote id of a footnote marker
    bool dropcap = false;
    int dropLines = 3;       // 0 raised, else the lines spanned
    std::optional<Colour> colour;  // text colour when not black
};

struct Run {
    std::string text;
    RunStyle style;
};

// Inline HTML into styled runs, each element passing its style on.
std::vector<Run> runsFromHTML(std::string_view html, const RunStyle& base = {});

struct Segment {
    std::string t;
    const Face* f = nullptr;
    double size = 0;
    double rise = 0;         // baseline shift, up positive
    double track = 0;        // points added after each character
    double w = 0;            // advance in points, tracking included
    bool u = false, s = false;
    std::string fn;
    bool nh = false;         // never hyphenate
    std::vector<int> shy;    // soft-hyphen positions (characters into t)
    std::string emoji;       // emoji key when this segment is an emoji picture
    std::optional<Colour> colour;
    std::string src;         // the text as written when `t` shows it otherwise (small capitals)
    unsigned shaping = 0;    // book shaping features (SET_KERNING, SET_SMALL_CAPS), 0: plain
};

struct Word {
    std::vector<Segment> segs;
    double width = 0;
    bool spaceBefore = false;
    bool noSpaceAfter = false;
    bool hyphen = false;     // ends in an inserted hyphen
    bool newline = false;    // a line-break marker, not a word
};

// A drop capital, drawn with the paragraph's first line at x + `dx` on the
// baseline of the last line it spans (`lines` − 1 leadings lower).
struct DropCap {
    std::string text;
    std::string face;        // face key
    double size = 0;
    double dx = 0;
    int lines = 1;
    std::optional<Colour> colour;
};

struct Line {
    std::vector<Word> words;
    double natural = 0;      // width with single spaces
    double avail = 0;        // width available to it
    bool last = false;
    bool hyphen = false;
    double sw = 0;           // natural space width
    std::string align = "justify";  // justify, left, center, right
    double firstIndent = 0;
    double indent = 0;       // left shift: first indent, drop cap, wrap
    double cut = 0;          // right-side reduction by a wrap
    std::optional<DropCap> drop;
};

struct BreakOptions {
    std::string role = "body";
    double size = 0;         // 0: the body size
    double width = 0;        // 0: the column width
    double firstIndent = 0;
    std::string align = "justify";
    int dropLines = 0;
    double dropW = 0;
    double track = 0;
    int wrapLines = 0;
    double wrapW = 0;
    bool wrapRight = false;
    bool code = false;       // cut over-wide words without a hyphen
    // How far justified spaces may shrink, as a part of a space; below 0 the
    // usual amount.
    double shrink = -1;
    // The part of each line's width it is filled to: a paragraph set a line
    // longer to keep a page full is filled short and spread.
    double fill = 1;
    // These lines (counted from the paragraph's first) must not end in a
    // split word: the page turns after them.
    std::vector<int> plainLines;
};

struct PlaceOptions {
    double x = 0;            // offset from the column's left
    double width = 0;        // 0: the column width
    double lead = 0;         // 0: the body leading
    double size = 0;         // 0: the body size
    bool keepTogether = false;
    bool noWidow = true;
    // The lines end a chapter: its last page should not hold two lines
    // ending in one word.
    bool closing = false;
    int paragraph = -1;      // the paragraph the lines belong to, if any
};

struct ParagraphOptions {
    double scale = 1;
    RunStyle base;
    std::string role = "body";
    std::string align;       // empty: justify
    double indent = 0;       // first line; negative hangs
    double left = 0, right = 0;
    double before = 0, after = 0;
    bool dropcap = false;
    bool firstLineCaps = false;
    bool keepTogether = false;
    bool noWidow = true;
    bool nohyph = false;
    bool code = false;
    // Body text keeps to the page's baseline grid (a leading apart from the
    // top of the text area), so that facing pages share baselines whatever
    // headings, quotes or breaks came before: it starts on the next line of
    // the grid.
    bool grid = false;
    bool closing = false;    // the chapter's last paragraph (see PlaceOptions)
    // Set a line longer (spaces a little looser) where the breaks allow:
    // asked of the paragraph before one that would leave its page short.
    bool longer = false;
};

// Footnote lines waiting for (or placed on) a page.
struct NoteChunk {
    std::vector<Line> lines;
    bool cont = false;       // continues a note begun on an earlier page
};

// A picture the text runs beside.
struct Wrap {
    std::string side;        // "left" or "right"
    double w = 0;            // picture + pads + gap
    double bottom = 0;
    int page = 0;
};

// What the layout prepared before the passes: fonts, the hyphenator and
// every picture by its key (content pictures by source address, "emoji:…",
// "#L"/"#R" halves, "#fill:…" crops, "bg:…", "ornament").
struct PrintResources {
    FaceSet* faces = nullptr;
    std::shared_ptr<const Hyphenator> hyphenator;
    Pictures images;
    bool needsBleed = false;
    // What the author should hear about the preparation, one sentence each:
    // content pictures that couldn't be decoded and print nowhere.
    std::vector<std::string> warnings;
    // Background boxes remembered with their pictures ("bg:id:side").
    struct Box {
        double x = 0, y = 0, w = 0, h = 0;
    };
    std::map<std::string, Box, std::less<>> boxes;
};

// Where a run of lines set together (a paragraph) went: one record per page
// it reached, in order; the widow and orphan checks read them back.
struct LinePart {
    int page = 0;
    int lines = 0;
    bool starts = false;     // holds the paragraph's first line
    bool ends = false;       // holds its last line
    bool controlled = true;  // laid with widow and orphan control
    // The paragraph (Engine::paragraphSerial) and its line the part ends
    // with, and whether that line ends in a split word.
    int paragraph = -1;
    int lastLine = 0;
    bool splitEnd = false;
};

struct PageOptions {
    bool first = false, blank = false, picture = false;
};

struct PageNotes {
    std::vector<Line> lines;  // the footnote lines on this page
    bool beginsWithCont = false;
    bool flushed = false;
};

class Engine {
public:
    Engine(const json::Json& model, PrintResources& resources);

    const json::Json& model;
    PrintResources& res;

    // Page box and text area, points.
    double W = 0, H = 0, BLEED = 9;
    double top = 0, bottom = 0, inside = 0, outside = 0, colW = 0;
    double size = 11, lead = 14;

    std::vector<Page> pages;
    std::vector<PageNotes> notes;   // parallel to pages
    int page = -1;                  // the current page
    double y = 0;
    std::vector<NoteChunk> fnCarry;
    const Hyphenator* hyph = nullptr;
    bool noHyph = false;
    std::optional<Wrap> wrap;
    std::set<std::string> missing;
    int listRun = 0;
    std::vector<int> startPage;     // per print element, -1 until opened
    std::map<std::string, std::string> labels;  // from the previous pass
    std::vector<LinePart> lineParts;
    // The deepest baseline some pages may have (page index → y), so that a
    // page ends level with the page facing it.
    std::map<int, double> pageCaps;
    // While elements are composed level (composeLevel): a recto following a
    // verso that ran short is held to that verso's depth as it begins; the
    // pages so held, to be let go before the element is composed again.
    bool levelling = false;
    std::set<int> heldAhead;
    // Pages a hold left two or more lines short; they are never held again
    // while the element is composed.
    std::set<int> letGo;
    // While an element is composed again, the runs and the lines of its
    // paragraphs by their text and setting.
    struct ParagraphMemo {
        std::map<std::string, std::vector<Run>, std::less<>> runs;
        std::map<std::string, std::shared_ptr<const std::vector<Line>>, std::less<>> lines;
    };
    ParagraphMemo* lineMemo = nullptr;
    // The last paragraph set, when it lies whole on one page with nothing
    // after it yet: the next paragraph may set it again a line longer, so
    // that a page does not run two lines short.
    struct SetParagraph {
        std::string html;
        ParagraphOptions options;
        int el = -1, page = -1;
        double yStart = 0, yEnd = 0;
        std::size_t ops = 0, opsEnd = 0, parts = 0;
        int serial = 0;
    };
    std::optional<SetParagraph> lastSet;
    // Paragraphs are counted as they are set, so that composing an element
    // again meets them under the same numbers; a line of some of them must
    // end in a whole word (paragraph → line), as it falls at a recto's foot.
    int paragraphSerial = 0;
    std::map<int, std::vector<int>> plainAt;
    // Paragraphs to set a line longer, so that a page they share with a
    // paragraph that would not split stays full (see composeLevel).
    std::set<int> longerAt;

    // ---- text (engine_text.cpp) ----
    const Face* fam(std::string_view role, const RunStyle& style) const;
    double measure(const Face* face, std::string_view text, double size) const;
    double spaceW(std::string_view role, double size, double track = 0) const;
    std::vector<Word> words(const std::vector<Run>& runs, std::string_view role, double size);

    // ---- lines (engine_lines.cpp) ----
    // Splits a word at the last break point whose head (with its hyphen)
    // fits `room`; nothing when it cannot be hyphenated.
    std::optional<std::pair<Word, Word>> tryHyphenate(const Word& word, double room) const;
    std::vector<Line> breakLines(std::vector<Word> words, const BreakOptions& options);
    // The whole-paragraph breaker over words without forced breaks, its
    // lines numbered from `firstLine` for their widths; nothing when no
    // setting fits (a word wider than its line), for first fit to cut.
    std::optional<std::vector<Line>> breakWhole(const std::vector<Word>& words, const BreakOptions& options, double sw,
                                                int firstLine, const std::function<double(int)>& availFor);
    // Justified text is broken a whole paragraph at a time (the book's
    // "Line breaks: Even spacing (whole paragraph)"), else line by line.
    // Its text is shaped as a book is: kerned, with the standard ligatures
    // and the font's own small capitals.
    bool wholeParagraphs = false;
    void drawLine(std::vector<DrawOp>& ops, const Line& line, double x, double baseline, double width) const;

    // ---- pages (engine_pages.cpp) ----
    Page& cur();
    void push(OpBody op, bool deco = false, bool fn = false);
    void newPage(int el, PageOptions options = {});
    void startOnRight();
    double limit() const;
    void ensure(double h, int el);
    bool atTop() const;             // y within 0.5 of top
    void placeLines(const std::vector<Line>& lines, int el, const PlaceOptions& options = {});
    void paragraph(std::string_view html, int el, const ParagraphOptions& options = {});
    // The active wrap as line options for a paragraph about to be set at y
    // with this leading (drops a wrap that no longer applies).
    void wrapFor(double lineLead, BreakOptions& options);
    // Ends any wrap, moving y below its picture.
    void clearWrap();

    // ---- footnotes (engine_notes.cpp) ----
    std::vector<Line> noteLines(const std::string& id, const std::string& marker);
    // The footnote markers of a line about to be placed, with their note
    // ids: renumbered for the current page (and re-measured) when the book
    // numbers footnotes per page, else as the text has them.
    void numberMarkers(Line& line, std::vector<std::string>& ids, std::vector<std::string>& markers) const;
    // Finds room for the notes of one text line about to be placed at y;
    // false when the line must go to the next page. `markers` (one per id)
    // head the note texts; without them each note is numbered for the page.
    bool addNotes(const std::vector<std::string>& ids, double lineLead,
                  const std::vector<std::string>& markers = {});
    double footHeight(int pageIndex) const;
    // Where a page's footnote area ends: its last baseline on the page's
    // last text line.
    double noteFoot(int pageIndex) const;
    void flushNotes(int pageIndex);

private:
    mutable std::map<std::string, double, std::less<>> spaceCache_;
};

// Footnote marker n in a format ("1", "i", "a", else the symbols).
std::string fnMark(std::string_view format, int n);

// ---- composition (openings.cpp, print_blocks.cpp, furniture.cpp) ----

// One element: its side, opening page, heading or special page, blocks.
void composeElement(Engine& engine, int el);
// The content blocks of an element.
void layBlocks(Engine& engine, int el);
// composeElement, then again while two facing pages of the element end at
// different depths: the longer page is held to the shorter one's depth.
void composeLevel(Engine& engine, int el);
// Called as page `recto` begins after the verso before it: holds it to the
// verso's depth when that verso ran short (see Engine::levelling).
void holdAhead(Engine& engine, int recto, int el);
// The page box of an extent ("bleed", "safe", anything else the text area)
// on one side; a spread's halves meet at the spine without a safe gutter.
PrintResources::Box imageBox(const Engine& engine, std::string_view extent, Side side, bool spread);
// Page backgrounds and borders, once every page exists.
void paintBackgrounds(Engine& engine);
// Prepares the pictures of the model's backgrounds per page side
// ("bg:" + id + ":" + side) with the boxes they are placed in.
Status prepareBackgrounds(const json::Json& model, PrintResources& resources);
// Running heads, footers and folios (marked deco) and every page's label;
// returns each element's opening-page label by element id.
std::map<std::string, std::string> decorate(Engine& engine);
// How far inside the trim (inches) running heads and folios keep: more when
// the book's pages bleed.
double trimSafeIn(const Engine& engine);

// ---- the layout (layout.cpp) ----

// Pictures print sharp from this many pixels to the inch; the preview, the
// Generate dialog and the publishing checklist warn below it.
inline constexpr double PRINT_MIN_PPI = 300;
// The warning for a picture printed at fewer pixels to the inch, naming the
// element it is in (when it has a name).
std::string lowResolutionText(std::string_view element, int ppi);

// Loads the model's font families and the fallback, the hyphenator, and
// prepares every picture the model uses.
Result<PrintResources> prepare(const json::Json& model, FaceSet& faces);

// A finished layout and what redrawing its running heads needs.
struct PrintJob {
    json::Json model;
    std::unique_ptr<PrintResources> resources;
    std::unique_ptr<Engine> engine;   // the last pass, kept for redecorate
    PrintLayout layout;
};

// Prepares and runs the passes (a second one when the book has a contents
// page, so that it shows the first pass's page labels).
Result<std::unique_ptr<PrintJob>> layoutBook(json::Json model, FaceSet& faces);
// New header settings: drops every deco operation and decorates again.
// False when the job has no engine.
bool redecorate(PrintJob& job, const json::Json& header);

}  // namespace orvelle::print
