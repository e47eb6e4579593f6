// Lines: hyphenating a word into the room a line has left, the first-fit
// breaker (spaces may shrink a little in justified text, at most two
// hyphenated lines in a row, over-wide words split or cut), the repair of a
// last line holding one short word, and drawing a line justified, centred,
// right-aligned or ragged.
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>

#include "core/base/text.h"
#include "core/print/engine.h"
#include "core/print/engine_words.h"
#include "core/print/hyphen.h"
#include "core/print/shaping_faces.h"

namespace orvelle::print {
namespace {

// Justified spaces may shrink by this part of their width before a word
// goes to the next line.
constexpr double SHRINK = 0.22;
// Pulling a word down to a runt may stretch the spaces of the line above by
// at most this part of a space.
constexpr double RUNT_STRETCH = 0.6;
constexpr int MAX_HYPHENS_IN_A_ROW = 2;
// A justified line is only hyphenated when ending it before the word would
// widen its spaces by more than this part of a space.
constexpr double HYPHEN_WORTH = 0.4;

// Emoji pictures sit slightly inside their advance and above the baseline.
constexpr double EMOJI_INSET = 0.03;
constexpr double EMOJI_TOP = 0.86;
constexpr double EMOJI_SIZE = 1.06;
constexpr double UNDERLINE_DROP = 0.12;
constexpr double STRIKE_RISE = 0.28;
constexpr double RULE_WEIGHT = 0.05;

struct Chars {
    std::u32string cps;
    std::vector<std::size_t> offsets;  // byte offset of each character, and the end
};

Chars decode(std::string_view s) {
    Chars out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        out.offsets.push_back(pos);
        out.cps.push_back(text::nextCodePoint(s, pos));
    }
    out.offsets.push_back(s.size());
    return out;
}

bool isMark(char32_t c) {
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool jsonFlag(const json::Json& model, std::string_view key, bool otherwise) {
    if (!model.is_object()) return otherwise;
    auto it = model.find(std::string(key));
    return it != model.end() && it->is_boolean() ? it->get<bool>() : otherwise;
}

// German, Dutch and Luxembourgish capitalise nouns, so capitalised words
// are hyphenated there whatever the book says ("de", "de-AT", "nl_BE").
bool capitalisesNouns(const json::Json& model) {
    if (!model.is_object()) return false;
    auto it = model.find("lang");
    if (it == model.end() || !it->is_string()) return false;
    std::string lang = text::toLower(it->get<std::string>());
    if (lang.size() < 2) return false;
    std::string code = lang.substr(0, 2);
    if (code != "de" && code != "nl" && code != "lb") return false;
    if (lang.size() == 2) return true;
    unsigned char next = static_cast<unsigned char>(lang[2]);
    return !(std::isalnum(next) || next == '_');
}

// Justifying with even spacing: word spaces wider than LETTER_FROM normal
// spaces give the excess to letter spacing, at most LETTER_MOST of the body
// size after each letter.
constexpr double LETTER_FROM = 1.75;
constexpr double LETTER_MOST = 0.03;

int innerSpaces(const std::vector<Word>& words) {
    int n = 0;
    for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i].spaceBefore) ++n;
    return n;
}

double naturalWidth(const std::vector<Word>& words, double sw) {
    double w = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0 && words[i].spaceBefore) w += sw;
        w += words[i].width;
    }
    return w;
}

// A copy of a one-segment word's segment with other text, measured afresh.
Segment retext(const Engine& engine, const Segment& from, std::string text, std::vector<int> shy) {
    Segment seg = from;
    seg.t = std::move(text);
    seg.shy = std::move(shy);
    // A piece of a word in capitals reads back as the capitals it shows.
    seg.src.clear();
    seg.w = segmentWidth(engine, seg);
    return seg;
}

// Segments after the one that holds the letters: closing punctuation, a
// footnote marker, anything without a letter of its own.
bool letterless(const Word& word) {
    for (std::size_t i = 1; i < word.segs.size(); ++i) {
        std::string_view t = word.segs[i].t;
        std::size_t pos = 0;
        while (pos < t.size())
            if (text::isLetter(text::nextCodePoint(t, pos))) return false;
    }
    return true;
}

}  // namespace

bool endsInHardHyphen(const Word& word) {
    if (word.hyphen || !word.noSpaceAfter || word.segs.empty()) return false;
    Chars chars = decode(word.segs.back().t);
    const std::size_t n = chars.cps.size();
    return n >= 2 && (chars.cps[n - 1] == U'-' || chars.cps[n - 1] == 0x2010) && text::isLetter(chars.cps[n - 2]);
}

bool endsInHyphen(const Line& line) {
    return line.hyphen || (!line.last && !line.words.empty() && endsInHardHyphen(line.words.back()));
}

std::optional<std::pair<Word, Word>> Engine::tryHyphenate(const Word& word, double room) const {
    // "disappointment," is hyphenated like "disappointment": the comma (and
    // any other letterless segment after the letters) goes with the tail.
    if (noHyph || word.newline || word.segs.empty() || !letterless(word)) return std::nullopt;
    const Segment& seg = word.segs[0];
    if (seg.nh || !seg.emoji.empty() || !seg.f) return std::nullopt;

    // Leading non-letters, one run of letters, trailing non-letters.
    Chars chars = decode(seg.t);
    const std::size_t n = chars.cps.size();
    std::size_t lead = 0;
    while (lead < n && !text::isLetter(chars.cps[lead])) ++lead;
    std::size_t coreEnd = lead;
    while (coreEnd < n && text::isLetter(chars.cps[coreEnd])) ++coreEnd;
    if (coreEnd == lead) return std::nullopt;
    for (std::size_t i = coreEnd; i < n; ++i)
        if (text::isLetter(chars.cps[i])) return std::nullopt;
    const int coreLen = static_cast<int>(coreEnd - lead);

    // The author's soft hyphens inside the core come first, and count even
    // where the book does not hyphenate.
    std::vector<int> points;
    for (int p : seg.shy) {
        int inCore = p - static_cast<int>(lead);
        if (inCore > 0 && inCore < coreLen) points.push_back(inCore);
    }
    if (points.empty()) {
        if (!hyph || !jsonFlag(model, "hyphenate", true)) return std::nullopt;
        if ((u_isupper(static_cast<UChar32>(chars.cps[lead])) || u_istitle(static_cast<UChar32>(chars.cps[lead]))) &&
            !jsonFlag(model, "hyphenateCaps", true) && !capitalisesNouns(model))
            return std::nullopt;
        std::string_view core =
            std::string_view(seg.t).substr(chars.offsets[lead], chars.offsets[coreEnd] - chars.offsets[lead]);
        points = hyphenPoints(hyph, core);
    }

    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        std::size_t cut = lead + static_cast<std::size_t>(*it);
        if (cut <= lead || cut >= coreEnd) continue;
        std::size_t byte = chars.offsets[cut];
        Segment head = retext(*this, seg, seg.t.substr(0, byte) + "-", {});
        if (head.w > room) continue;
        std::vector<int> rest;
        for (int p : seg.shy)
            if (p > static_cast<int>(cut)) rest.push_back(p - static_cast<int>(cut));
        Segment tail = retext(*this, seg, seg.t.substr(byte), std::move(rest));

        Word first;
        first.spaceBefore = word.spaceBefore;
        first.hyphen = true;
        first.width = head.w;
        first.segs.push_back(std::move(head));
        Word second;
        second.noSpaceAfter = word.noSpaceAfter;
        second.segs.push_back(std::move(tail));
        for (std::size_t i = 1; i < word.segs.size(); ++i) {
            second.segs.push_back(word.segs[i]);
            second.segs.back().w = segmentWidth(*this, second.segs.back());
        }
        // The letters left over kern with the punctuation as the whole word did.
        finishWord(second);
        return std::make_pair(std::move(first), std::move(second));
    }
    return std::nullopt;
}

std::vector<Line> Engine::breakLines(std::vector<Word> input, const BreakOptions& options) {
    const double textSize = options.size > 0 ? options.size : size;
    const double width = options.width > 0 ? options.width : colW;
    const bool justify = options.align.empty() || options.align == "justify";
    const double shrink = justify ? (options.shrink >= 0 ? options.shrink : SHRINK) : 0;

    // Monospaced text keeps its own space, so that columns line up.
    double sw = spaceW(options.role, textSize, options.track);
    for (const Word& w : input) {
        if (w.newline || w.segs.empty()) continue;
        const Segment& s = w.segs[0];
        if (s.f && s.emoji.empty() && std::fabs(measure(s.f, "i", 10) - measure(s.f, "m", 10)) <= 0.01)
            sw = measure(s.f, " ", s.size);
        break;
    }

    auto availFor = [&](std::size_t n) {
        double a = width;
        if (n == 0) a -= options.firstIndent;
        if (static_cast<int>(n) < options.dropLines) a -= options.dropW;
        if (static_cast<int>(n) < options.wrapLines) a -= options.wrapW;
        return a * options.fill;
    };

    std::vector<Line> lines;
    bool whole = false;
    if (wholeParagraphs && justify && !options.code) {
        // Each run of words between forced breaks is broken as a whole; an
        // empty run is an empty line, as below.
        whole = true;
        std::vector<Word> run;
        auto breakRun = [&] {
            auto got = breakWhole(run, options, sw, static_cast<int>(lines.size()),
                                  [&](int n) { return availFor(static_cast<std::size_t>(n)); });
            if (!got) return false;
            if (got->empty()) {
                Line empty;
                empty.avail = availFor(lines.size());
                empty.last = true;
                lines.push_back(std::move(empty));
            }
            for (Line& line : *got) lines.push_back(std::move(line));
            run.clear();
            return true;
        };
        for (const Word& word : input) {
            if (!word.newline) {
                run.push_back(word);
            } else if (!breakRun()) {
                whole = false;
                break;
            }
        }
        if (whole && !run.empty() && !breakRun()) whole = false;
        if (!whole) lines.clear();
    }
    std::vector<Word> current;
    double lw = 0;
    int spaces = 0;
    int hyphenRun = 0;
    auto finish = [&](bool last) {
        Line line;
        line.avail = availFor(lines.size());
        line.natural = lw;
        line.last = last;
        line.hyphen = !current.empty() && current.back().hyphen;
        line.words = std::move(current);
        hyphenRun = endsInHyphen(line) ? hyphenRun + 1 : 0;
        lines.push_back(std::move(line));
        current.clear();
        lw = 0;
        spaces = 0;
    };
    auto add = [&](Word w, double gap, int sp) {
        lw += gap + w.width;
        spaces = sp;
        current.push_back(std::move(w));
    };

    std::deque<Word> queue;
    if (!whole) queue.assign(std::make_move_iterator(input.begin()), std::make_move_iterator(input.end()));
    while (!queue.empty()) {
        Word word = std::move(queue.front());
        queue.pop_front();
        if (word.newline) {
            finish(true);
            continue;
        }
        const double avail = availFor(lines.size());
        const bool empty = current.empty();
        const bool spaced = !empty && word.spaceBefore;
        const double gap = spaced ? sw : 0;
        const int sp = spaces + (spaced ? 1 : 0);

        if (empty && word.width > avail) {
            if (word.segs.size() > 1) {
                // Each segment on its own, joined without spaces, so the
                // breaker can put the line end between them.
                std::vector<Word> parts;
                for (std::size_t i = 0; i < word.segs.size(); ++i) {
                    Word part;
                    part.spaceBefore = i == 0 && word.spaceBefore;
                    bool lastPart = i + 1 == word.segs.size();
                    part.noSpaceAfter = lastPart ? word.noSpaceAfter : true;
                    part.hyphen = lastPart && word.hyphen;
                    part.width = word.segs[i].w;
                    part.segs.push_back(std::move(word.segs[i]));
                    parts.push_back(std::move(part));
                }
                for (auto it = parts.rbegin(); it != parts.rend(); ++it) queue.push_front(std::move(*it));
                continue;
            }
            if (auto split = tryHyphenate(word, avail)) {
                add(std::move(split->first), 0, 0);
                finish(false);
                queue.push_front(std::move(split->second));
                continue;
            }
            if (word.segs.empty()) continue;
            const Segment seg = word.segs[0];
            Chars chars = decode(seg.t);
            // Places where the word may be cut: between characters, never
            // before a combining mark.
            std::vector<std::size_t> cuts;
            for (std::size_t i = 1; i < chars.cps.size(); ++i)
                if (!isMark(chars.cps[i])) cuts.push_back(i);
            if (!seg.emoji.empty() || cuts.empty()) {
                // One character wider than the line: it overflows alone.
                add(std::move(word), 0, 0);
                continue;
            }
            const std::string mark = options.code ? "" : "-";
            auto headAt = [&](std::size_t cut) {
                return retext(*this, seg, seg.t.substr(0, chars.offsets[cut]) + mark, {});
            };
            // The longest head that fits (widths grow with every character);
            // at least one character goes on the line.
            std::size_t lo = 0, hi = cuts.size();
            while (lo + 1 < hi) {
                std::size_t mid = (lo + hi) / 2;
                if (headAt(cuts[mid]).w <= avail) lo = mid;
                else hi = mid;
            }
            std::size_t cut = cuts[lo];
            std::vector<int> rest;
            for (int p : seg.shy)
                if (p > static_cast<int>(cut)) rest.push_back(p - static_cast<int>(cut));
            Word head;
            head.spaceBefore = word.spaceBefore;
            head.hyphen = !options.code;
            head.segs.push_back(headAt(cut));
            head.width = head.segs[0].w;
            Word tail;
            tail.noSpaceAfter = word.noSpaceAfter;
            tail.hyphen = word.hyphen;
            tail.segs.push_back(retext(*this, seg, seg.t.substr(chars.offsets[cut]), std::move(rest)));
            tail.width = tail.segs[0].w;
            add(std::move(head), 0, 0);
            finish(false);
            queue.push_front(std::move(tail));
            continue;
        }

        if (empty || lw + gap + word.width <= avail + sp * sw * shrink) {
            add(std::move(word), gap, sp);
            continue;
        }
        // A hyphen costs the reader a pause: a line that would end with its
        // spaces barely wider than usual ends there instead. A line the
        // page turns after never ends in half a word.
        const bool plain = std::find(options.plainLines.begin(), options.plainLines.end(),
                                     static_cast<int>(lines.size())) != options.plainLines.end();
        const bool loose = !justify || spaces == 0 || avail - lw > spaces * sw * HYPHEN_WORTH;
        if (hyphenRun < MAX_HYPHENS_IN_A_ROW && !plain && loose) {
            double room = avail + sp * sw * shrink - lw - gap;
            if (auto split = tryHyphenate(word, room)) {
                add(std::move(split->first), gap, sp);
                finish(false);
                queue.push_front(std::move(split->second));
                continue;
            }
        }
        // Ending the line after a compound's hyphen splits a word as much
        // as an inserted hyphen does: where one may not, the compound's head
        // goes down with the rest of it.
        while ((hyphenRun >= MAX_HYPHENS_IN_A_ROW || plain) && current.size() > 1 && !word.spaceBefore &&
               endsInHardHyphen(current.back())) {
            queue.push_front(std::move(word));
            word = std::move(current.back());
            current.pop_back();
            lw = naturalWidth(current, sw);
            spaces = innerSpaces(current);
        }
        finish(false);
        queue.push_front(std::move(word));
    }
    if (!current.empty()) finish(true);
    if (lines.empty()) return lines;
    lines.back().last = true;

    // A last line of one short word: take back the hyphenation that made it,
    // or bring a word down from the line above when that line stays tight
    // enough. Never across a forced line break. (The whole-paragraph breaker
    // weighs such a line itself.)
    if (!whole && lines.size() >= 2) {
        Line& last = lines.back();
        Line& above = lines[lines.size() - 2];
        auto isRunt = [&] { return last.words.size() == 1 && last.words[0].width < width / 4; };
        if (isRunt() && !above.last && above.hyphen && above.words.size() >= 3 && above.words.back().segs.size() == 1) {
            const Word& head = above.words.back();
            const Word& runt = last.words[0];
            std::string headText = head.segs[0].t;
            if (!headText.empty() && headText.back() == '-') headText.pop_back();
            Word whole;
            whole.spaceBefore = head.spaceBefore;
            whole.noSpaceAfter = runt.noSpaceAfter;
            whole.segs = runt.segs;
            whole.segs[0].t = headText + whole.segs[0].t;
            whole.segs[0].shy.clear();
            for (Segment& s : whole.segs) s.w = segmentWidth(*this, s);
            finishWord(whole);
            // A word that would no longer fit the last line keeps its hyphen.
            if (whole.width <= last.avail) {
                above.words.pop_back();
                above.hyphen = false;
                above.natural = naturalWidth(above.words, sw);
                last.words[0] = std::move(whole);
                last.natural = last.words[0].width;
            }
        }
        if (isRunt() && !above.last && above.words.size() >= 4 && !above.hyphen) {
            std::vector<Word> kept(above.words.begin(), above.words.end() - 1);
            int inner = innerSpaces(kept);
            double natural = naturalWidth(kept, sw);
            if (inner > 0 && (above.avail - natural) / inner <= sw * RUNT_STRETCH) {
                last.words.insert(last.words.begin(), std::move(above.words.back()));
                above.words = std::move(kept);
                above.natural = natural;
                last.natural = naturalWidth(last.words, sw);
            }
        }
    }

    for (std::size_t i = 0; i < lines.size(); ++i) {
        Line& line = lines[i];
        line.sw = sw;
        line.align = options.align.empty() ? "justify" : options.align;
        line.firstIndent = options.firstIndent;
        bool wrapped = static_cast<int>(i) < options.wrapLines;
        line.indent = (i == 0 ? options.firstIndent : 0) +
                      (static_cast<int>(i) < options.dropLines ? options.dropW : 0) +
                      (wrapped && !options.wrapRight ? options.wrapW : 0);
        line.cut = wrapped && options.wrapRight ? options.wrapW : 0;
    }
    return lines;
}

void Engine::drawLine(std::vector<DrawOp>& ops, const Line& line, double x, double baseline, double width) const {
    const int n = innerSpaces(line.words);
    const double avail = width - line.indent - line.cut;
    double space = line.sw;
    double cx = x + line.indent;
    // Glyphs of a book-shaped segment that take letter spacing: all but a
    // word's very last.
    auto spacedGlyphs = [](const Word& word, std::size_t segIndex, const ShapedRun& run) {
        int count = 0;
        for (const ShapedGlyph& g : run.glyphs)
            if (g.advance > 0) ++count;
        if (segIndex + 1 == word.segs.size() && count > 0) --count;
        return count;
    };
    auto letterSpaced = [](const Segment& seg) {
        return seg.shaping != 0 && seg.track == 0 && seg.emoji.empty() && seg.f && seg.f->font && !seg.t.empty();
    };
    double letter = 0;  // points added after each spaced glyph
    double owed = 0;    // what rounding to font units left out, given back at the next space
    if (line.align == "justify" || line.align.empty()) {
        if (n > 0 && (!line.last || line.natural > avail + 0.01)) space = line.sw + (avail - line.natural) / n;
        if (wholeParagraphs && !line.last && space > LETTER_FROM * line.sw) {
            // Even spacing: word spaces that would open wider than this take
            // part of the excess between the letters, a little at most, as
            // a typesetter's justification allows.
            int gaps = 0;
            for (const Word& word : line.words)
                for (std::size_t si = 0; si < word.segs.size(); ++si)
                    if (const Segment& seg = word.segs[si]; letterSpaced(seg))
                        gaps += spacedGlyphs(word, si, seg.f->font->shapeSet(seg.t, seg.shaping));
            if (gaps > 0) {
                letter = std::min(LETTER_MOST * size, (space - LETTER_FROM * line.sw) * n / gaps);
                space -= letter * gaps / n;
            }
        }
    } else if (line.align == "center") {
        cx += (avail - line.natural) / 2;
    } else if (line.align == "right") {
        cx += avail - line.natural;
    }

    for (std::size_t wi = 0; wi < line.words.size(); ++wi) {
        const Word& word = line.words[wi];
        if (word.newline) continue;
        if (wi > 0 && word.spaceBefore) {
            cx += space + owed;
            owed = 0;
        }
        // A word in small capitals, or the rest of the word a drop capital
        // begins, reads back as the word: its drawn text becomes one span.
        const std::size_t firstOp = ops.size();
        std::string written;
        bool respelt = wi == 0 && line.drop;
        if (respelt) written = line.drop->text + (word.spaceBefore ? " " : "");
        for (const Segment& seg : word.segs) {
            respelt = respelt || !seg.src.empty();
            written += seg.src.empty() ? seg.t : seg.src;
        }
        for (const Segment& seg : word.segs) {
            Colour colour = seg.colour.value_or(Colour{});
            double extra = 0;  // the letter spacing added to this segment
            if (!seg.emoji.empty()) {
                ImageOp image;
                image.key = "emoji:" + seg.emoji;
                image.x = cx + EMOJI_INSET * seg.size;
                image.y = baseline - seg.rise - EMOJI_TOP * seg.size;
                image.w = image.h = EMOJI_SIZE * seg.size;
                ops.push_back(DrawOp{std::move(image)});
            } else if (seg.f && !seg.t.empty()) {
                if (seg.track != 0) {
                    // Letter-spaced text is set character by character (a
                    // combining mark stays with its letter).
                    double px = cx;
                    Chars chars = decode(seg.t);
                    std::size_t i = 0;
                    while (i < chars.cps.size()) {
                        std::size_t j = i + 1;
                        while (j < chars.cps.size() && isMark(chars.cps[j])) ++j;
                        std::string piece = seg.t.substr(chars.offsets[i], chars.offsets[j] - chars.offsets[i]);
                        double advance = segmentMeasure(*this, seg, piece) + seg.track;
                        TextOp op;
                        op.x = px;
                        op.y = baseline - seg.rise;
                        if (seg.shaping && seg.f->font) op.run = seg.f->font->shapeSet(piece, seg.shaping);
                        op.text = std::move(piece);
                        op.face = seg.f->key;
                        op.size = seg.size;
                        op.colour = colour;
                        ops.push_back(DrawOp{std::move(op)});
                        px += advance;
                        i = j;
                    }
                } else {
                    TextOp op;
                    op.x = cx;
                    op.y = baseline - seg.rise;
                    // Book-shaped text carries its glyphs: the writers would
                    // shape it plain.
                    if (seg.shaping && seg.f->font) op.run = seg.f->font->shapeSet(seg.t, seg.shaping);
                    if (letter > 0 && letterSpaced(seg)) {
                        const std::size_t si = static_cast<std::size_t>(&seg - word.segs.data());
                        int left = spacedGlyphs(word, si, op.run);
                        const auto units =
                            static_cast<std::int32_t>(std::lround(letter * seg.f->font->unitsPerEm() / seg.size));
                        for (ShapedGlyph& g : op.run.glyphs) {
                            if (left == 0) break;
                            if (g.advance <= 0) continue;
                            g.advance += units;
                            op.run.advance += units;
                            --left;
                        }
                        const int spaced = spacedGlyphs(word, si, op.run);
                        extra = static_cast<double>(spaced) * units * seg.size / seg.f->font->unitsPerEm();
                        owed += letter * spaced - extra;
                    }
                    op.text = seg.t;
                    op.face = seg.f->key;
                    op.size = seg.size;
                    op.colour = colour;
                    ops.push_back(DrawOp{std::move(op)});
                }
            }
            if (seg.u || seg.s) {
                LineOp rule;
                rule.x1 = cx;
                rule.x2 = cx + seg.w + extra;
                rule.width = RULE_WEIGHT * seg.size;
                rule.colour = colour;
                if (seg.u) {
                    rule.y1 = rule.y2 = baseline + UNDERLINE_DROP * seg.size;
                    ops.push_back(DrawOp{rule});
                }
                if (seg.s) {
                    rule.y1 = rule.y2 = baseline - STRIKE_RISE * seg.size;
                    ops.push_back(DrawOp{rule});
                }
            }
            cx += seg.w + extra;
        }
        if (respelt) {
            int texts = 0;
            TextOp* head = nullptr;
            for (std::size_t i = firstOp; i < ops.size(); ++i)
                if (auto* op = std::get_if<TextOp>(&ops[i].body)) {
                    if (!head) head = op;
                    ++texts;
                }
            if (head) {
                head->actual = std::move(written);
                head->spanOps = texts;
            }
        }
    }
}

}  // namespace orvelle::print
