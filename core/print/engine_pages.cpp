// Pages, placing lines on them and setting paragraphs: where a paragraph's
// lines land, with widow and orphan control, drop capitals, small-caps first
// lines and text running beside a floated picture.
#include <algorithm>
#include <cmath>

#include "core/base/text.h"
#include "core/print/engine.h"
#include "core/print/engine_words.h"
#include "core/print/shaping_faces.h"
#include "core/render/fonts.h"

namespace orvelle::print {
namespace {

// Footnote area proportions, in body leadings.
constexpr double FN_LEAD = 0.8;
constexpr double FN_GAP = 1.1;
// A line box may end this many leadings below the bottom margin, which puts
// the last baseline exactly on the margin.
constexpr double BASELINE_DROP = 0.78;
constexpr double LAST_LINE_SLACK = 0.22;

const json::Json& field(const json::Json& record, std::string_view key) {
    static const json::Json NONE;
    if (!record.is_object()) return NONE;
    auto it = record.find(std::string(key));
    return it == record.end() ? NONE : *it;
}

bool flag(const json::Json& record, std::string_view key) {
    const json::Json& value = field(record, key);
    return value.is_boolean() && value.get<bool>();
}

// The first and the last character of a text, for the ink table.
std::string firstChar(std::string_view text) {
    if (text.empty()) return {};
    std::size_t n = 1;
    while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
    return std::string(text.substr(0, n));
}

std::string lastChar(std::string_view text) {
    if (text.empty()) return {};
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return std::string(text.substr(start));
}

// Spaces in a paragraph set a line shorter may shrink by up to a third.
constexpr double TIGHTER_SHRINK = 0.33;
// A paragraph set a line longer fills its lines to these parts of the
// measure, the first that gives the extra line.
constexpr double LOOSER_FILLS[] = {0.995, 0.99, 0.985, 0.98, 0.97, 0.96};

// Whether `count` lines starting where `fit` lines still fit on the page
// would leave one line alone: the first at the foot or the last at the head.
bool lonelySplit(std::size_t count, int fit) {
    if (fit <= 0 || count <= static_cast<std::size_t>(fit)) return false;
    return fit == 1 || count - static_cast<std::size_t>(fit) == 1;
}

// How many of `count` lines stay on a page with room for `room` when the
// rest go over, as placing them decides (never one line alone at either
// end); -1 when they all fit or none can go here.
int footBreak(std::size_t count, int room) {
    if (room <= 0 || count <= static_cast<std::size_t>(room)) return -1;
    int keep = count - static_cast<std::size_t>(room) == 1 ? room - 1 : room;
    return keep == 1 ? 0 : keep;
}

bool hasNotes(const Line& line) {
    for (const Word& word : line.words)
        for (const Segment& seg : word.segs)
            if (!seg.fn.empty()) return true;
    return false;
}

}  // namespace

void Engine::newPage(int el, PageOptions options) {
    if (page >= 0) flushNotes(page);
    Page next;
    next.el = el;
    next.first = options.first;
    next.blank = options.blank;
    next.picture = options.picture;
    PageNotes pageNotes;
    if (!options.blank && !fnCarry.empty()) {
        // Notes that waited: whole chunks while they fit, then the first one
        // that does not is split, and the rest keep waiting in order.
        double fnLead = FN_LEAD * lead;
        int room = std::max(1, static_cast<int>(std::floor((bottom - top - FN_GAP * lead - 3 * lead) / fnLead)));
        std::vector<NoteChunk> waiting;
        bool full = false;
        for (NoteChunk& chunk : fnCarry) {
            if (full) {
                waiting.push_back(std::move(chunk));
                continue;
            }
            int left = room - static_cast<int>(pageNotes.lines.size());
            bool fits = static_cast<int>(chunk.lines.size()) <= left;
            if (left > 0 && pageNotes.lines.empty() && chunk.cont) pageNotes.beginsWithCont = true;
            if (fits) {
                for (Line& line : chunk.lines) pageNotes.lines.push_back(std::move(line));
                continue;
            }
            full = true;
            NoteChunk rest;
            // Split where the page is full; what goes over continues a note
            // begun here (or one that was already continuing).
            rest.cont = left > 0 || chunk.cont;
            for (std::size_t i = 0; i < chunk.lines.size(); ++i) {
                if (static_cast<int>(i) < left) pageNotes.lines.push_back(std::move(chunk.lines[i]));
                else rest.lines.push_back(std::move(chunk.lines[i]));
            }
            waiting.push_back(std::move(rest));
        }
        fnCarry = std::move(waiting);
    }
    std::size_t index = pages.size();
    if (levelling && !options.blank && !options.picture) holdAhead(*this, static_cast<int>(index), el);
    next.side = index % 2 == 0 ? Side::Recto : Side::Verso;
    // The inside margin is on the left of a recto and on the right of a verso.
    next.x = next.side == Side::Recto ? inside : outside;
    pages.push_back(std::move(next));
    notes.push_back(std::move(pageNotes));
    page = static_cast<int>(index);
    y = top;
}

void Engine::startOnRight() {
    if (pages.size() % 2 == 1) newPage(-1, PageOptions{false, true, false});
}

double Engine::limit() const {
    const double foot = footHeight(page);
    double most = bottom + LAST_LINE_SLACK * lead - foot;
    if (foot > 0) {
        most -= bottom - noteFoot(page);
    } else if (!pageCaps.empty()) {
        if (auto cap = pageCaps.find(page); cap != pageCaps.end())
            most = std::min(most, cap->second + LAST_LINE_SLACK * lead + 0.01);
    }
    return most;
}

void Engine::ensure(double h, int el) {
    if (page < 0 || y + h > limit() + 0.5) newPage(el);
}

void Engine::placeLines(const std::vector<Line>& lines, int el, const PlaceOptions& options) {
    if (lines.empty()) return;
    if (page < 0) newPage(el);
    double lineLead = options.lead > 0 ? options.lead : lead;
    double width = options.width > 0 ? options.width : colW;
    double textHeight = bottom + LAST_LINE_SLACK * lead - top;
    double total = lineLead * static_cast<double>(lines.size());
    if (options.keepTogether && total <= textHeight) ensure(total, el);

    const std::size_t n = lines.size();
    // Places lines from `i` while they fit (at most `most`), each with room
    // for its notes; returns how many went on the page.
    auto fill = [&](std::size_t i, std::size_t most) {
        std::size_t placed = 0;
        while (i + placed < n && placed < most) {
            if (y + lineLead > limit() + 0.5 && !(placed == 0 && atTop())) break;
            const Line* line = &lines[i + placed];
            Line renumbered;
            if (hasNotes(*line)) {
                std::vector<std::string> ids, markers;
                renumbered = *line;
                numberMarkers(renumbered, ids, markers);
                if (!addNotes(ids, lineLead, markers)) break;
                line = &renumbered;
            }
            double baseline = y + BASELINE_DROP * lineLead;
            double x = cur().x + options.x;
            drawLine(cur().ops, *line, x, baseline, width);
            if (line->drop) {
                const DropCap& cap = *line->drop;
                TextOp op;
                op.x = x + cap.dx;
                op.y = baseline + (cap.lines - 1) * lineLead;
                op.text = cap.text;
                op.face = cap.face;
                op.size = cap.size;
                if (cap.colour) op.colour = *cap.colour;
                // The capital reads as part of the first word (drawLine gives
                // that word the letter), not as a word of its own.
                op.actual = std::string();
                op.spanOps = 1;
                push(std::move(op));
            }
            y += lineLead;
            ++placed;
        }
        return placed;
    };

    std::size_t i = 0;
    while (i < n) {
        if (y + lineLead > limit() + 0.5 && !atTop()) {
            newPage(el);
            continue;
        }
        // What the page held before, so that a split that leaves one line
        // alone can be taken back and made again with fewer lines: notes
        // placed with the lines shorten the page, so the count that fits is
        // only known once they are placed.
        const bool fromTop = atTop();
        const double y0 = y;
        const std::size_t ops0 = cur().ops.size();
        const std::size_t noteLines0 = notes[static_cast<std::size_t>(page)].lines.size();
        const int fnCount0 = cur().fnCount;
        const std::vector<NoteChunk> carry0 = fnCarry;

        std::size_t placed = fill(i, n - i);
        if (placed == 0) placed = fill(i, 1);  // a line taller than a page still goes somewhere
        std::size_t left = n - i - placed;
        if (options.noWidow && left > 0 && placed > 0) {
            // Never a paragraph's first line alone at the foot of a page,
            // never its last line alone at the head of the next: the page
            // runs short instead, by as few lines as that takes.
            std::size_t keep = placed;
            if (left == 1) keep = placed - 1;
            // A chapter's last page of two lines, the second a single word,
            // looks like a mistake: it takes a third line from this page.
            if (left == 2 && options.closing && lines.back().words.size() == 1) keep = placed - 1;
            if (i == 0 && keep == 1) keep = 0;
            if (keep == 0 && fromTop) keep = placed;  // a page too short for two lines
            if (keep != placed) {
                cur().ops.resize(ops0);
                notes[static_cast<std::size_t>(page)].lines.resize(noteLines0);
                cur().fnCount = fnCount0;
                fnCarry = carry0;
                y = y0;
                placed = keep > 0 ? fill(i, keep) : 0;
            }
        }
        if (placed > 0)
            lineParts.push_back({page, static_cast<int>(placed), i == 0, i + placed == n, options.noWidow,
                                 options.paragraph, static_cast<int>(i + placed) - 1, endsInHyphen(lines[i + placed - 1])});
        i += placed;
        if (i < n) newPage(el);
    }
}

void Engine::paragraph(std::string_view html, int el, const ParagraphOptions& options) {
    // Where this paragraph begins, for the next one to set it again.
    const int pageStart = page;
    const double yStart = y;
    const std::size_t opsStart = page >= 0 ? cur().ops.size() : 0;
    const std::size_t partsStart = lineParts.size();
    std::optional<SetParagraph> before = std::move(lastSet);
    lastSet.reset();
    const bool savedNoHyph = noHyph;
    const int serial = paragraphSerial++;
    // Centred lines are broken where the words fall: a hyphen at the end of
    // one stands out on both sides.
    if (options.nohyph || options.code || options.align == "center") noHyph = true;
    const double sz = options.scale * size;
    const double ld = options.scale * lead;

    std::vector<Run> runs;
    if (lineMemo) {
        // Runs depend on the text and the base style alone.
        const RunStyle& st = options.base;
        std::string key(html);
        key += '\0';
        key += st.fn;
        for (bool f : {st.italic, st.bold, st.caps, st.smallcaps, st.underline, st.strike, st.mono, st.sans, st.nohyph,
                       st.sup, st.sub, st.dropcap, st.colour.has_value()})
            key += f ? '1' : '0';
        const Colour ink = st.colour.value_or(Colour{});
        for (double v : {st.track, static_cast<double>(st.dropLines), static_cast<double>(ink.kind), ink.grey, ink.r,
                         ink.g, ink.b})
            key.append(reinterpret_cast<const char*>(&v), sizeof v);
        auto found = lineMemo->runs.find(key);
        if (found == lineMemo->runs.end())
            found = lineMemo->runs.emplace(std::move(key), runsFromHTML(html, options.base)).first;
        runs = found->second;
    } else {
        runs = runsFromHTML(html, options.base);
    }
    // The text as written, for a paragraph that ends up without its capital.
    std::vector<Run> asWritten;
    if (options.dropcap) asWritten = runs;

    // The drop capital: the first run with text, when it is marked as one.
    std::optional<DropCap> drop;
    int indentLines = 0;
    double dropW = 0, raise = 0;
    if (options.dropcap) {
        auto first = std::find_if(runs.begin(), runs.end(), [](const Run& r) { return !r.text.empty(); });
        if (first != runs.end() && first->style.dropcap) {
            std::string letter = text::trim(first->text);
            int spanned = first->style.dropLines;
            bool raised = spanned == 0;
            if (raised) spanned = 1;
            RunStyle capStyle;
            capStyle.bold = flag(field(model, "style"), "dropBold");
            const Face* face = letter.empty() ? nullptr : fam("drop", capStyle);
            if (face && face->font) {
                runs.erase(first);
                double target = raised ? 0.72 * sz * 2.2 : ld * (spanned - 1) + 0.72 * sz;
                double capEm = face->font->capHeight();
                if (capEm <= 0) capEm = 0.7;
                double capSize = target / capEm;
                auto inkFirst = render::dropInk(face->family, firstChar(letter), capStyle.bold);
                auto inkLast = render::dropInk(face->family, lastChar(letter), capStyle.bold);
                double left = inkFirst.left * capSize;
                double right = inkLast.right * capSize;
                double depth = inkLast.descent * capSize;
                dropW = measure(face, letter, capSize) + left + right + sz * (raised ? 0.06 : 0.25);
                indentLines = spanned;
                double clearance = ld - 0.8 * sz;
                if (!raised && depth > clearance) indentLines += 1 + static_cast<int>(std::floor((depth - clearance) / ld));
                if (raised) raise = target - 0.72 * sz;
                DropCap cap;
                cap.text = letter;
                cap.face = face->key;
                cap.size = capSize;
                cap.dx = left;
                cap.lines = spanned;
                cap.colour = first->style.colour;
                drop = std::move(cap);
            }
        }
    }

    BreakOptions breaking;
    breaking.role = options.role;
    breaking.size = sz;
    breaking.width = colW - options.left - options.right;
    breaking.firstIndent = options.indent;
    breaking.align = options.align.empty() ? "justify" : options.align;
    breaking.dropLines = indentLines;
    breaking.dropW = dropW;
    breaking.code = options.code;
    if (auto plain = plainAt.find(serial); plain != plainAt.end()) breaking.plainLines = plain->second;
    wrapFor(ld, breaking);

    auto setLines = [&](const std::vector<Run>& from, std::vector<Word> ws, const BreakOptions& breaking) {
        std::vector<Line> lines;
        if (options.firstLineCaps) {
            // The first line in small capitals: as many small-caps words as fill
            // it, never hyphenated, then the ordinary words. The rest is broken on
            // its own: ordinary words are narrower, and set after the small
            // capitals in one go one of them could slip onto the opening line.
            std::vector<Run> capsRuns = from;
            for (Run& run : capsRuns) {
                run.style.smallcaps = true;
                run.style.track = 0.05;
            }
            std::vector<Word> capsWords = words(capsRuns, options.role, sz);
            if (capsWords.size() == ws.size()) {
                // Only the opening line is kept: it is filled as full as it
                // goes, whatever the breaker of the rest.
                bool held = noHyph, evenly = wholeParagraphs;
                noHyph = true;
                wholeParagraphs = false;
                BreakOptions opening = breaking;
                // Even spacing lets its spaces shrink by a third, as it does
                // everywhere else.
                if (evenly && opening.shrink < 0) opening.shrink = 1.0 / 3;
                std::vector<Line> trial = breakLines(capsWords, opening);
                noHyph = held;
                wholeParagraphs = evenly;
                std::size_t take = trial.empty() ? 0 : trial.front().words.size();
                // A word cut or split to fit no longer lines up with the ordinary words.
                bool whole = take > 0 && take <= ws.size() && !trial.front().hyphen;
                for (std::size_t i = 0; whole && i < take; ++i)
                    whole = trial.front().words[i].segs.size() == capsWords[i].segs.size();
                if (whole) {
                    lines.push_back(std::move(trial.front()));
                    std::vector<Word> rest(ws.begin() + static_cast<std::ptrdiff_t>(take), ws.end());
                    if (!rest.empty()) {
                        lines.front().last = false;
                        BreakOptions below = breaking;
                        below.firstIndent = 0;
                        below.dropLines = std::max(0, breaking.dropLines - 1);
                        below.wrapLines = std::max(0, breaking.wrapLines - 1);
                        below.plainLines.clear();
                        for (int line : breaking.plainLines)
                            if (line > 0) below.plainLines.push_back(line - 1);
                        for (Line& line : breakLines(std::move(rest), below)) lines.push_back(std::move(line));
                    }
                }
            }
        }
        if (lines.empty()) lines = breakLines(std::move(ws), breaking);
        return lines;
    };
    // Composing an element again to level its spreads sets the same
    // paragraphs with the same options: the lines are taken from the first
    // time.
    auto memoKey = [&](char variant, const BreakOptions& b) {
        std::string key(html);
        auto add = [&key](const auto& value) {
            key.append(reinterpret_cast<const char*>(&value), sizeof value);
        };
        key += '\0';
        key += variant;
        key += options.role + '\0' + options.align + '\0' + options.base.fn + '\0' + b.role + '\0' + b.align + '\0';
        const RunStyle& st = options.base;
        for (bool f : {st.italic, st.bold, st.caps, st.smallcaps, st.underline, st.strike, st.mono, st.sans, st.nohyph,
                       st.sup, st.sub, st.dropcap, options.dropcap, options.firstLineCaps, options.code, noHyph,
                       b.wrapRight, b.code, st.colour.has_value()})
            key += f ? '1' : '0';
        const Colour ink = st.colour.value_or(Colour{});
        for (double v : {static_cast<double>(ink.kind), ink.grey, ink.r, ink.g, ink.b}) add(v);
        for (double v : {st.track, options.scale, options.indent, options.left, options.right, b.size, b.width,
                         b.firstIndent, b.dropW, b.track, b.wrapW, b.shrink, b.fill})
            add(v);
        for (int v : {st.dropLines, b.dropLines, b.wrapLines}) add(v);
        for (int v : b.plainLines) add(v);
        return key;
    };
    // Lines are shared with the memo, read-only; a paragraph that changes
    // them (its drop capital) sets its own copy.
    using SharedLines = std::shared_ptr<const std::vector<Line>>;
    auto setOrRecall = [&](char variant, const std::vector<Run>& from, const BreakOptions& b) -> SharedLines {
        std::string key;
        if (lineMemo) {
            key = memoKey(variant, b);
            if (auto found = lineMemo->lines.find(key); found != lineMemo->lines.end()) return found->second;
        }
        auto set = std::make_shared<const std::vector<Line>>(setLines(from, words(from, options.role, sz), b));
        if (lineMemo) lineMemo->lines.emplace(std::move(key), set);
        return set;
    };
    char runsVariant = 'a';  // 'b': the letter of a dropped capital is back in the text
    SharedLines shared = setOrRecall(runsVariant, runs, breaking);
    if (drop && !shared->empty() && static_cast<int>(shared->size()) < drop->lines) {
        // A capital taller than its paragraph would leave a hole under it:
        // such a paragraph is set without one, its letter back in the text.
        drop.reset();
        indentLines = 0;
        raise = 0;
        breaking.dropLines = 0;
        breaking.dropW = 0;
        // The letter joins the text after it, so that the word is one piece.
        std::vector<Run> plain = asWritten;
        auto letter = std::find_if(plain.begin(), plain.end(), [](const Run& r) { return !r.text.empty(); });
        if (letter != plain.end() && letter + 1 != plain.end()) {
            (letter + 1)->text = letter->text + (letter + 1)->text;
            plain.erase(letter);
        }
        runs = std::move(plain);
        runsVariant = 'b';
        shared = setOrRecall(runsVariant, runs, breaking);
    }

    if (shared->empty()) {
        noHyph = savedNoHyph;
        lastSet = std::move(before);
        return;
    }
    if ((options.longer || longerAt.count(serial)) && !drop) {
        for (double fill : LOOSER_FILLS) {
            BreakOptions looser = breaking;
            looser.fill = fill;
            SharedLines other = setOrRecall(runsVariant, runs, looser);
            if (other->size() > shared->size() + 1) break;
            if (other->size() == shared->size() + 1) {
                shared = std::move(other);
                break;
            }
        }
    }
    double after = options.after;
    std::vector<Line> own;
    const std::vector<Line>* lines = shared.get();
    if (drop) {
        // A short paragraph beside a tall capital: the next text clears it.
        const int count = static_cast<int>(lines->size());
        if (count < indentLines) after += (indentLines - count) * ld;
        own = *shared;
        own.front().drop = drop;
        lines = &own;
    }

    if (page < 0) newPage(el);
    if (!atTop()) y += options.before;
    if (options.grid && std::fabs(ld - lead) < 1e-9 && lead > 0) {
        double steps = (y - top) / lead;
        y = top + std::ceil(steps - 1e-6) * lead;
    }
    if (drop) ensure(std::max(drop->lines, 2) * ld + raise, el);
    BreakOptions chosen = breaking;  // the setting of the lines to be placed
    if (!drop && options.noWidow && !options.keepTogether) {
        // A paragraph that would leave one line alone at the foot or the
        // head of a page, making the page run short, is set a line shorter
        // (spaces a little tighter) or a line longer (a little looser)
        // when either splits cleanly: the page stays full.
        const int room = static_cast<int>(std::floor((limit() - y + 0.5) / ld));
        auto fits = [&](std::size_t count) { return !lonelySplit(count, room); };
        // The whole-paragraph breaker already lets spaces shrink as far as
        // they go: it can only set a paragraph a line longer.
        if (!atTop() && !fits(lines->size()) && std::none_of(lines->begin(), lines->end(), hasNotes)) {
            BreakOptions variant = breaking;
            SharedLines other;
            bool found = false;
            if (!wholeParagraphs) {
                variant.shrink = TIGHTER_SHRINK;
                other = setOrRecall(runsVariant, runs, variant);
                found = other->size() + 1 == lines->size() && fits(other->size());
            }
            for (double fill : LOOSER_FILLS) {
                if (found) break;
                BreakOptions looser = breaking;
                looser.fill = fill;
                other = setOrRecall(runsVariant, runs, looser);
                if (other->size() > lines->size() + 1) break;
                found = other->size() == lines->size() + 1 && fits(other->size());
                variant = looser;
            }
            if (found) {
                chosen = variant;
                shared = std::move(other);
                lines = shared.get();
            }
        }
        // Still no clean split, and the page would end two lines or more
        // short: the paragraph before, when it sits whole just above, is set
        // again a line longer, which moves this one down a line.
        const int here = footBreak(lines->size(), room);
        if (!atTop() && here >= 0 && room - here >= 2 && before && before->page == page &&
            before->opsEnd == cur().ops.size() && before->parts == partsStart && std::fabs(before->yEnd - yStart) < 1e-6 &&
            std::none_of(lines->begin(), lines->end(), hasNotes)) {
            cur().ops.resize(before->ops);
            lineParts.resize(before->parts - 1);
            y = before->yStart;
            ParagraphOptions longer = before->options;
            longer.longer = true;
            noHyph = savedNoHyph;
            // Both keep their numbers, so that what is asked of a paragraph
            // when the element is composed again reaches it.
            paragraphSerial = before->serial;
            paragraph(before->html, before->el, longer);
            paragraph(html, el, options);
            return;
        }
    }
    if (options.noWidow && !options.keepTogether && page >= 0 && cur().side == Side::Recto &&
        std::none_of(lines->begin(), lines->end(), hasNotes)) {
        // The reader turns the leaf after a recto's last line: that line
        // ends in a whole word when the paragraph can be broken so.
        const int room = static_cast<int>(std::floor((limit() - y - raise + 0.5) / ld));
        const int here = footBreak(lines->size(), room);
        if (here > 0 && endsInHyphen((*lines)[static_cast<std::size_t>(here - 1)])) {
            BreakOptions plain = chosen;
            plain.plainLines.push_back(here - 1);
            SharedLines other = setOrRecall(runsVariant, runs, plain);
            const int there = footBreak(other->size(), room);
            if (there > 0 && !endsInHyphen((*other)[static_cast<std::size_t>(there - 1)])) {
                shared = std::move(other);
                lines = shared.get();
                if (drop) {
                    own = *shared;
                    own.front().drop = drop;
                    lines = &own;
                }
            }
        }
    }
    y += raise;
    int startedOn = page;
    PlaceOptions placing;
    placing.x = options.left;
    placing.width = colW - options.left - options.right;
    placing.lead = ld;
    placing.size = sz;
    placing.keepTogether = options.keepTogether;
    placing.noWidow = options.noWidow;
    placing.closing = options.closing;
    placing.paragraph = serial;
    placeLines(*lines, el, placing);
    if (wrap && (page != startedOn || y >= wrap->bottom)) wrap.reset();
    y += after;
    noHyph = savedNoHyph;
    if (page == pageStart && page == startedOn && !drop && !wrap && options.noWidow && !options.keepTogether &&
        !options.longer && lineParts.size() == partsStart + 1 && std::none_of(lines->begin(), lines->end(), hasNotes)) {
        SetParagraph set;
        set.html = std::string(html);
        set.options = options;
        set.el = el;
        set.page = page;
        set.yStart = yStart;
        set.yEnd = y;
        set.ops = opsStart;
        set.opsEnd = cur().ops.size();
        set.parts = lineParts.size();
        set.serial = serial;
        lastSet = std::move(set);
    }
}

void Engine::wrapFor(double lineLead, BreakOptions& options) {
    if (!wrap) return;
    if (wrap->page != page || y >= wrap->bottom || lineLead <= 0) {
        wrap.reset();
        return;
    }
    options.wrapLines = static_cast<int>(std::ceil((wrap->bottom - y) / lineLead));
    options.wrapW = wrap->w;
    options.wrapRight = wrap->side == "right";
}

void Engine::clearWrap() {
    if (!wrap) return;
    if (wrap->page == page && y < wrap->bottom) y = wrap->bottom;
    wrap.reset();
}

}  // namespace orvelle::print
