// Footnotes at the foot of the page: their markers, their lines, finding
// room for them as the text that cites them is placed, carrying what does not
// fit to the next page, and drawing the footnote area under its rule.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/base/html.h"
#include "core/print/engine.h"

namespace orvelle::print {
namespace {

// Footnote type size as a fraction of the body size; noteLines multiplies it by `size`.
constexpr double FN_SIZE = 0.82;
// Pitch of a footnote line in body leadings; every note line on a page advances by FN_LEAD * lead.
constexpr double FN_LEAD = 0.8;
// Space above the first note line, in body leadings, for the rule; a page pays it once, and only
// when it has notes.
constexpr double FN_GAP = 1.1;
// Fraction of a line's pitch from its top to its baseline.
constexpr double BASELINE_DROP = 0.78;
constexpr double LAST_LINE_SLACK = 0.22;
// The cycle for the symbol format: once it runs out, fnMark doubles the symbol, then triples it.
constexpr std::array<std::string_view, 6> FN_SYMBOLS = {"*", "†", "‡", "§", "‖", "¶"};

// A missing key or a non-object record gives one static empty value, so chained lookups such as
// field(field(model, "notes"), id) need no checks, and the returned reference stays valid.
const json::Json& field(const json::Json& record, std::string_view key) {
    static const json::Json NONE;
    if (!record.is_object()) return NONE;
    auto it = record.find(std::string(key));
    return it == record.end() ? NONE : *it;
}

std::string textField(const json::Json& record, std::string_view key) {
    const json::Json& value = field(record, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

// Lowercase roman numerals by greedy subtraction from the largest part, e.g. 14 takes "x" then
// "iv" to give "xiv"; zero or less gives an empty string.
std::string roman(int n) {
    static const std::array<std::pair<int, std::string_view>, 13> PARTS = {{{1000, "m"},
                                                                             {900, "cm"},
                                                                             {500, "d"},
                                                                             {400, "cd"},
                                                                             {100, "c"},
                                                                             {90, "xc"},
                                                                             {50, "l"},
                                                                             {40, "xl"},
                                                                             {10, "x"},
                                                                             {9, "ix"},
                                                                             {5, "v"},
                                                                             {4, "iv"},
                                                                             {1, "i"}}};
    std::string out;
    for (const auto& [value, digits] : PARTS)
        while (n >= value) {
            out += digits;
            n -= value;
        }
    return out;
}

// Bijective base 26: the decrement before each digit makes 26 give "z" and 27 give "aa" (27
// becomes 26, so 'a' with 1 left, then 0, so another 'a').
std::string letters(int n) {
    std::string out;
    while (n > 0) {
        --n;
        out.insert(out.begin(), static_cast<char>('a' + n % 26));
        n /= 26;
    }
    return out;
}

// Counts UTF-8 code points by skipping continuation bytes, so a three-byte "†" takes tracking
// once.
std::size_t characters(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Footnotes numbered afresh on every page: asked for, or implied by the
// symbol format when no rule is given.
bool perPageNumbering(const json::Json& model) {
    std::string restart = textField(model, "footRestart");
    // An explicit restart rule wins; any value but "page" means numbering runs on.
    if (!restart.empty()) return restart == "page";
    return textField(model, "footFormat") == "*";
}

std::string footFormat(const json::Json& model) {
    std::string format = textField(model, "footFormat");
    // Arabic numerals when the model names no format.
    return format.empty() ? "1" : format;
}

}  // namespace

std::string fnMark(std::string_view format, int n) {
    // Counts below 1 read as 1. Unknown formats fall to symbols: n = 8 picks index 7 % 6 = 1, "†",
    // written 7 / 6 + 1 = 2 times, giving "††".
    if (n < 1) n = 1;
    if (format == "1") return std::to_string(n);
    if (format == "i") return roman(n);
    if (format == "a") return letters(n);
    std::string mark;
    std::string_view symbol = FN_SYMBOLS[static_cast<std::size_t>((n - 1) % 6)];
    for (int i = 0; i < (n - 1) / 6 + 1; ++i) mark += symbol;
    return mark;
}

// Appends the note ids and markers of a line in reading order, one pair per noted segment. With
// per-page numbering, each marker counts on from the notes already placed on the page plus those
// collected so far: two placed and one collected make the next "4".
void Engine::numberMarkers(Line& line, std::vector<std::string>& ids, std::vector<std::string>& markers) const {
    // Before any page exists, markers keep their text.
    const bool renumber = perPageNumbering(model) && page >= 0;
    const std::string format = footFormat(model);
    const int placed = page >= 0 ? pages[static_cast<std::size_t>(page)].fnCount : 0;
    for (Word& word : line.words)
        for (Segment& seg : word.segs) {
            if (seg.fn.empty()) continue;
            if (renumber) {
                std::string marker = fnMark(format, placed + 1 + static_cast<int>(ids.size()));
                // Only a changed marker in a segment with a face is measured again; without a face
                // the text changes but its width stays.
                if (marker != seg.t && seg.f) {
                    // A wider or narrower marker changes the line's width too,
                    // so justification spreads the right amount.
                    double width = measure(seg.f, marker, seg.size) + seg.track * static_cast<double>(characters(marker));
                    double delta = width - seg.w;
                    seg.w = width;
                    word.width += delta;
                    line.natural += delta;
                }
                seg.t = marker;
            }
            ids.push_back(seg.fn);
            markers.push_back(seg.t);
        }
}

// Note text is marker in superscript, a no-break space, then the note's HTML, broken at footnote
// size to the column. A note absent from "notes" or not a string gives no lines, which addNotes
// skips.
std::vector<Line> Engine::noteLines(const std::string& id, const std::string& marker) {
    const json::Json& text = field(field(model, "notes"), id);
    if (!text.is_string()) return {};
    std::string html = "<sup>" + html::escapeText(marker) + "</sup>&#160;" + text.get<std::string>();
    double noteSize = FN_SIZE * size;
    std::vector<Word> ws = words(runsFromHTML(html), "body", noteSize);
    if (ws.empty()) return {};
    BreakOptions options;
    options.role = "body";
    options.size = noteSize;
    options.width = colW;
    // Notes follow the body alignment when it is left; otherwise they are justified.
    options.align = textField(field(model, "style"), "align") == "left" ? "left" : "justify";
    return breakLines(std::move(ws), options);
}

// Makes room for the notes of a line about to go at y. False means the first note cannot begin on
// this page, before anything is changed, and the caller breaks the page there. Otherwise each note
// is placed, split or queued, and fnCount grows by ids.size().
bool Engine::addNotes(const std::vector<std::string>& ids, double lineLead, const std::vector<std::string>& markers) {
    if (ids.empty()) return true;
    if (page < 0) newPage(-1);
    const double fnLead = FN_LEAD * lead;
    const bool renumber = perPageNumbering(model);
    const std::string format = footFormat(model);
    Page& here = cur();
    std::vector<std::vector<Line>> texts;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        std::string marker = i < markers.size() ? markers[i]
                             : renumber         ? fnMark(format, here.fnCount + 1 + static_cast<int>(i))
                                                : std::string();
        texts.push_back(noteLines(ids[i], marker));
    }
    PageNotes& area = notes[static_cast<std::size_t>(page)];
    // The first note on a page pays for the gap above the rule; later ones find it in footHeight.
    double used = area.lines.empty() ? FN_GAP * lead : footHeight(page);
    // Room lies between the foot of the line that cites the notes and the foot of the note area.
    double room = noteFoot(page) - used - (y + lineLead);
    if (!atTop()) {
        // A line whose note would not even begin here goes over; at the top
        // of a page it always stays, so a long note cannot stall the layout.
        std::size_t firstCount = texts.front().empty() ? 1 : texts.front().size();
        if (room < static_cast<double>(std::min<std::size_t>(2, firstCount)) * fnLead) return false;
    }
    for (std::vector<Line>& lines : texts) {
        if (lines.empty()) continue;
        if (!fnCarry.empty()) {
            // Notes keep their order: this one waits behind those already
            // waiting.
            fnCarry.push_back(NoteChunk{std::move(lines), false});
            continue;
        }
        // Half a point of tolerance absorbs rounding: with a note pitch of 9.6 and room 28.5,
        // floor(29 / 9.6) gives 3 lines; negative room gives 0.
        int fit = std::max(0, static_cast<int>(std::floor((room + 0.5) / fnLead)));
        if (static_cast<int>(lines.size()) <= fit) {
            room -= static_cast<double>(lines.size()) * fnLead;
            for (Line& line : lines) area.lines.push_back(std::move(line));
            continue;
        }
        NoteChunk rest;
        // Only a note that left some lines here goes on as a continuation; one moved whole begins
        // afresh on the next page.
        rest.cont = fit > 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (static_cast<int>(i) < fit) area.lines.push_back(std::move(lines[i]));
            else rest.lines.push_back(std::move(lines[i]));
        }
        fnCarry.push_back(std::move(rest));
        // The page is full now, and every later note queues, since fnCarry is no longer empty.
        room = 0;
    }
    // Carried notes count too, so the next number on the page follows on.
    here.fnCount += static_cast<int>(ids.size());
    return true;
}

double Engine::noteFoot(int pageIndex) const {
    // The last note's baseline sits where a full page's last text line
    // does (or the facing page's, when that one runs short), so that a
    // page with notes ends level with the page facing it.
    const int lines = static_cast<int>(std::floor((bottom + LAST_LINE_SLACK * lead - top + 0.5) / lead));
    if (lines < 1) return bottom;
    double lastBaseline = top + (lines - 1 + BASELINE_DROP) * lead;
    if (auto cap = pageCaps.find(pageIndex); cap != pageCaps.end()) lastBaseline = std::min(lastBaseline, cap->second);
    // Adds the part of a note line below its baseline, so the last note's baseline lands on
    // lastBaseline.
    return lastBaseline + (1 - BASELINE_DROP) * FN_LEAD * lead;
}

// Gap plus lines, e.g. three note lines take 1.1 + 3 * 0.8 = 3.5 leadings; zero for a page out of
// range or with no notes.
double Engine::footHeight(int pageIndex) const {
    if (pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= notes.size()) return 0;
    const PageNotes& area = notes[static_cast<std::size_t>(pageIndex)];
    if (area.lines.empty()) return 0;
    return FN_GAP * lead + static_cast<double>(area.lines.size()) * FN_LEAD * lead;
}

// Draws a page's notes once: the flag makes later calls do nothing, and newPage flushes the page
// it leaves. Lines stack up from noteFoot so the last ends at the foot.
void Engine::flushNotes(int pageIndex) {
    if (pageIndex < 0 || static_cast<std::size_t>(pageIndex) >= notes.size() ||
        static_cast<std::size_t>(pageIndex) >= pages.size())
        return;
    PageNotes& area = notes[static_cast<std::size_t>(pageIndex)];
    if (area.flushed) return;
    area.flushed = true;
    if (area.lines.empty()) return;
    Page& target = pages[static_cast<std::size_t>(pageIndex)];
    const double fnLead = FN_LEAD * lead;
    const double first = noteFoot(pageIndex) - static_cast<double>(area.lines.size()) * fnLead;
    LineOp rule;
    rule.x1 = target.x;
    // The rule sits 0.6 of a note pitch above the top of the first note line.
    rule.y1 = rule.y2 = first - 0.6 * fnLead;
    // A note carried over from the page before sits under a longer rule, so
    // the reader sees it is not a new note.
    rule.x2 = target.x + colW * (area.beginsWithCont ? 0.6 : 0.28);
    rule.width = 0.5;
    target.ops.push_back(DrawOp{rule, false, true});
    std::vector<DrawOp> drawn;
    // drawLine writes into a separate list so that only these ops get marked as footnote ops
    // below.
    for (std::size_t i = 0; i < area.lines.size(); ++i)
        drawLine(drawn, area.lines[i], target.x, first + static_cast<double>(i) * fnLead + BASELINE_DROP * fnLead, colW);
    for (DrawOp& op : drawn) {
        op.fn = true;
        target.ops.push_back(std::move(op));
    }
}

}  // namespace orvelle::print
