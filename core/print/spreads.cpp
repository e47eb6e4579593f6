// Level spreads: the text of two facing pages ends at one depth. A page runs
// short when a paragraph may not leave one line alone at its foot or at the
// next page's head, when a heading may not sit at the foot, or when a block
// is kept whole; when that is one line, the page facing it ends a line
// short too, so the spread reads as one block. A page is never held further:
// a page shorter by more (notes, a block kept whole) leaves its spread
// uneven, since a half-empty page inside a chapter is far worse, and a hold
// that leaves its own page two lines short (the paragraph crossing it cannot
// break a line higher) is let go. A recto is held to a short verso's depth as
// it begins; a verso that turns out longer than its recto can only be held
// by composing the element again, which repeats until its spreads are level
// or no hold changes anything. Paragraphs set again come from a memo of
// their lines, so a pass costs placing them, not breaking them.
#include <algorithm>
#include <cmath>
#include <set>
#include <variant>

#include "core/print/engine.h"

namespace orvelle::print {
namespace {

// Everything composing an element changes, to compose it again.
struct Mark {
    std::size_t pageCount = 0;
    int page = -1;
    std::optional<Page> current;
    std::optional<PageNotes> currentNotes;
    double y = 0;
    std::vector<NoteChunk> fnCarry;
    std::optional<Wrap> wrap;
    int listRun = 0;
    std::vector<int> startPage;
    std::size_t lineParts = 0;
    bool noHyph = false;
    int paragraphSerial = 0;
};

Mark mark(const Engine& e) {
    Mark m;
    m.pageCount = e.pages.size();
    m.page = e.page;
    if (e.page >= 0) {
        m.current = e.pages[static_cast<std::size_t>(e.page)];
        if (static_cast<std::size_t>(e.page) < e.notes.size()) m.currentNotes = e.notes[static_cast<std::size_t>(e.page)];
    }
    m.y = e.y;
    m.fnCarry = e.fnCarry;
    m.wrap = e.wrap;
    m.listRun = e.listRun;
    m.startPage = e.startPage;
    m.lineParts = e.lineParts.size();
    m.noHyph = e.noHyph;
    m.paragraphSerial = e.paragraphSerial;
    return m;
}

void restore(Engine& e, const Mark& m) {
    e.pages.resize(m.pageCount);
    if (e.notes.size() > m.pageCount) e.notes.resize(m.pageCount);
    e.page = m.page;
    if (m.current) e.pages[static_cast<std::size_t>(m.page)] = *m.current;
    if (m.currentNotes) e.notes[static_cast<std::size_t>(m.page)] = *m.currentNotes;
    e.y = m.y;
    e.fnCarry = m.fnCarry;
    e.wrap = m.wrap;
    e.listRun = m.listRun;
    e.startPage = m.startPage;
    e.lineParts.resize(m.lineParts);
    e.noHyph = m.noHyph;
    e.paragraphSerial = m.paragraphSerial;
    e.lastSet.reset();
}

// Where a page's text ends: its lowest baseline, a footnote's or the text's.
double depthOf(const Page& page) {
    double depth = 0;
    for (const DrawOp& op : page.ops)
        if (const auto* t = std::get_if<TextOp>(&op.body); t && !op.deco) depth = std::max(depth, t->y);
    return depth;
}

// A line's baseline lies this many leadings below the top of its box.
constexpr double BASELINE_DROP = 0.78;
// The last baseline of a full page.
double fullDepth(const Engine& e) {
    const int lines = static_cast<int>(std::floor((e.bottom + (1 - BASELINE_DROP) * e.lead - e.top + 0.5) / e.lead));
    return e.top + (lines - 1 + BASELINE_DROP) * e.lead;
}

// How many whole lines more a page's text area would have taken.
int linesShort(const Engine& e, const Page& page) {
    return static_cast<int>(std::floor((fullDepth(e) - depthOf(page)) / e.lead + 0.01));
}

// An element is composed again at most this often: every hold lowers a
// page's limit, so the passes end anyway, but a long element with many
// uneven spreads should not hold up the layout.
constexpr int MOST_PASSES = 24;

}  // namespace

void holdAhead(Engine& e, int recto, int el) {
    if (recto % 2 != 0 || recto < 2 || el < 0) return;
    const Page& verso = e.pages[static_cast<std::size_t>(recto - 1)];
    if (verso.el != el || verso.blank || verso.picture) return;
    if (e.pageCaps.count(recto) && !e.heldAhead.count(recto)) return;  // held after a compose: that stands
    const double full = fullDepth(e);
    const double depth = depthOf(verso);
    // Only a verso one line short is matched: one that ran shorter than that
    // (a footnote, a block kept whole) is not a depth to hold the recto to,
    // and a recto that was let go once stays free.
    if (depth > e.top && depth < full - 0.5 && depth >= full - e.lead - 0.5 && !e.letGo.count(recto)) {
        e.pageCaps[recto] = depth;
        e.heldAhead.insert(recto);
    } else if (e.heldAhead.erase(recto)) {
        e.pageCaps.erase(recto);
    }
}

void composeLevel(Engine& e, int el) {
    const Mark start = mark(e);
    // The first page this element may share with the one before.
    const std::size_t from = start.page >= 0 ? static_cast<std::size_t>(start.page) : start.pageCount;
    std::set<std::size_t> givenUp;  // versos whose spread no hold levels
    std::set<int> tried;            // paragraphs asked to run a line longer
    Engine::ParagraphMemo memo;
    e.lineMemo = &memo;
    e.levelling = true;
    for (int pass = 0;; ++pass) {
        composeElement(e, el);
        if (pass >= MOST_PASSES) break;
        const std::vector<Page>& pages = e.pages;
        // A page that ends the element ends where its text does: the spread
        // it is in is not a run of text.
        auto ends = [&](std::size_t i) {
            return i + 1 >= pages.size() || pages[i + 1].el != el || pages[i + 1].blank || pages[i + 1].first;
        };
        auto text = [&](std::size_t i) { return pages[i].el == el && !pages[i].blank && !pages[i].picture; };
        bool held = false;
        // A hold that left its page two lines or more short (the paragraph
        // crossing it could not break a line higher without leaving a line
        // alone) costs more than the uneven spread it mends: the page is let
        // go, for good, and runs full again.
        for (auto cap = e.pageCaps.lower_bound(static_cast<int>(from)); cap != e.pageCaps.end();) {
            const auto p = static_cast<std::size_t>(cap->first);
            if (p < pages.size() && text(p) && !ends(p) && linesShort(e, pages[p]) >= 2) {
                e.letGo.insert(cap->first);
                e.heldAhead.erase(cap->first);
                cap = e.pageCaps.erase(cap);
                held = true;
            } else {
                ++cap;
            }
        }
        for (std::size_t v = std::max<std::size_t>(from | 1, 1); v + 1 < pages.size() && !held; v += 2) {
            if (givenUp.count(v) || !text(v) || !text(v + 1) || ends(v) || ends(v + 1)) continue;
            const double a = depthOf(pages[v]), b = depthOf(pages[v + 1]);
            if (std::fabs(a - b) <= 0.5) continue;
            const std::size_t longer = a > b ? v : v + 1;
            // Lines, or the notes, may reach down to the shorter page's last
            // baseline; but a page is held one line short at most. A shorter
            // page than that (notes, a block kept whole) leaves the spread
            // uneven rather than emptying the page facing it.
            const double cap = std::min(a, b);
            auto old = e.pageCaps.find(static_cast<int>(longer));
            if (cap <= e.top || cap < fullDepth(e) - e.lead - 0.5 || e.letGo.count(static_cast<int>(longer)) ||
                (old != e.pageCaps.end() && old->second <= cap + 0.01)) {
                givenUp.insert(v);
                continue;
            }
            e.pageCaps[static_cast<int>(longer)] = cap;
            e.heldAhead.erase(static_cast<int>(longer));
            held = true;
        }
        // The reader turns the leaf after a recto's last line: where that
        // line ends in half a word, its paragraph is set again with that
        // line ending in a whole one. What is asked stays asked, so that two
        // settings cannot take turns.
        for (std::size_t k = start.lineParts; k < e.lineParts.size(); ++k) {
            const LinePart& part = e.lineParts[k];
            const auto p = static_cast<std::size_t>(part.page);
            if (!part.splitEnd || part.ends || part.paragraph < 0 || p >= pages.size() || pages[p].side != Side::Recto)
                continue;
            std::vector<int>& plain = e.plainAt[part.paragraph];
            if (std::find(plain.begin(), plain.end(), part.lastLine) != plain.end()) continue;
            plain.push_back(part.lastLine);
            held = true;
        }
        // A page inside the element that runs two lines or more short while
        // the text goes on overleaf (a paragraph too short to split, a
        // heading kept with its text) is filled the way a compositor would:
        // a paragraph ending on it is set a line longer, the one of most
        // lines first (the likeliest to find a looser setting), one more
        // each pass while the page stays short.
        for (std::size_t p = std::max<std::size_t>(from, 1); p + 1 < pages.size(); ++p) {
            if (!text(p) || ends(p) || pages[p].first || linesShort(e, pages[p]) < 2) continue;
            const LinePart* best = nullptr;
            for (std::size_t k = start.lineParts; k < e.lineParts.size(); ++k) {
                const LinePart& part = e.lineParts[k];
                if (part.page != static_cast<int>(p) || !part.ends || !part.controlled || part.paragraph < 0 ||
                    part.lastLine < 1 || tried.count(part.paragraph))
                    continue;
                if (!best || part.lastLine >= best->lastLine) best = &part;
            }
            if (best) {
                tried.insert(best->paragraph);
                e.longerAt.insert(best->paragraph);
                held = true;
            }
        }
        if (!held) break;
        restore(e, start);
        // Holds made as pages began are made again as they begin.
        for (int page : e.heldAhead) e.pageCaps.erase(page);
        e.heldAhead.clear();
    }
    e.lineMemo = nullptr;
    e.plainAt.clear();
    e.longerAt.clear();
    e.levelling = false;
    e.heldAhead.clear();
    e.letGo.clear();
    // A hold past the element's text would shorten the next element's
    // pages, which were never compared.
    if (!e.pages.empty())
        e.pageCaps.erase(e.pageCaps.lower_bound(static_cast<int>(e.pages.size()) - 1), e.pageCaps.end());
}

}  // namespace orvelle::print
