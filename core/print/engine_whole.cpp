// The whole-paragraph line breaker ("Line breaks: Even spacing (whole
// paragraph)"), in the manner of Knuth and Plass: instead of filling each
// line as full as it goes, it chooses the breaks of the whole paragraph
// together so that the spaces of all its lines are as even as they can be.
//
// The paragraph is a row of boxes (the measured words), glue (a space that
// may stretch or shrink) and breaks: at a space, after a dash or slash, or
// inside a word at a hyphenation point (the head then ends in a hyphen). A
// line's badness grows with the cube of how far its spaces stretch or
// shrink; its demerits add the break's penalty (hyphens cost more) and the
// extra cost of two hyphenated lines in a row and of a tight line next to a
// loose one (fitness classes). Dynamic programming over the breaks keeps, for
// every break, fitness class, line (while lines still differ in width) and
// count of hyphens in a row, the cheapest way to reach it; the cheapest way
// to the paragraph's end wins. Spaces may shrink by a third (further than
// first fit lets them, since no line is squeezed for want of a better
// choice) and stretch by half at badness 100, as a book face's spaces do.
// A line that cannot be set within the stretch allowed makes the breaker try
// again with more (narrow measures and long words need it often), and a paragraph no setting fits (a word wider than its
// line) is left to first fit.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/print/engine.h"
#include "core/print/engine_words.h"

namespace orvelle::print {
namespace {

// Spaces shrink by at most a third of a space; they stretch by half a space
// at badness 100.
constexpr double SHRINK = 1.0 / 3;
constexpr double STRETCH = 0.5;
// Badness a line may have: a first try without hyphenation, then with it,
// then any setting, each line weighed by its real badness, so that the
// loosest line is as tight as the words allow.
constexpr double TOLERANCES[] = {100, 400, std::numeric_limits<double>::infinity()};
constexpr double LINE_PENALTY = 10;
// A split word costs as much as a line whose spaces open by most of the
// stretch allowed: narrow book measures offer a hyphen on every other line,
// and a reader stumbles on each.
constexpr double HYPHEN_PENALTY = 100;
constexpr double DOUBLE_HYPHEN_DEMERITS = 10000;
constexpr double FITNESS_DEMERITS = 3000;
// A last line of one short word reads as a gap; so does a hyphen on the
// line before the last.
constexpr double RUNT_DEMERITS = 5000;
constexpr int MAX_HYPHENS_IN_A_ROW = 2;
constexpr double INFINITE_BADNESS = 10000;

struct Split {
    Word head, tail;
};

// One place the paragraph may break: after word `word` (at the space or join
// that follows it), or inside it at hyphenation point `split` (an index
// into that word's splits).
struct Break {
    int word = -1;    // -1: the paragraph's start
    int split = -1;   // -1: after the whole word
};

struct Node {
    Break at;
    int fitness = 1;
    int line = 0;          // lines set before this break
    int hyphens = 0;       // hyphenated lines in a row ending here
    double demerits = 0;
    int previous = -1;     // node index
    bool active = true;
};

}  // namespace

std::optional<std::vector<Line>> Engine::breakWhole(const std::vector<Word>& words, const BreakOptions& options,
                                                    double sw, int firstLine, const std::function<double(int)>& availFor) {
    const int n = static_cast<int>(words.size());
    if (n == 0) return std::vector<Line>{};
    const double shrinkPerSpace = sw * (options.shrink >= 0 ? options.shrink : SHRINK);
    const double stretchPerSpace = sw * STRETCH;
    const double width = options.width > 0 ? options.width : colW;
    // Lines differ in width only for the first few (indent, drop capital,
    // wrap); past them, nodes that differ only in their line are one.
    const int distinctLines = std::max({1, options.dropLines, options.wrapLines}) + 1;

    // Every word's hyphenation heads, last point first, as the first-fit
    // breaker would make them (the same limits and soft hyphens).
    std::vector<std::vector<Split>> splits(static_cast<std::size_t>(n));
    double widest = 0;
    for (int i = 0; i < n; ++i) {
        const Word& w = words[static_cast<std::size_t>(i)];
        widest = std::max(widest, w.width);
        double room = std::numeric_limits<double>::max();
        while (auto split = tryHyphenate(w, room)) {
            room = split->first.width - 0.001;
            splits[static_cast<std::size_t>(i)].push_back({std::move(split->first), std::move(split->second)});
        }
    }
    // Breaks after a compound's own hyphen ("self-|respect") read as split
    // words: they count and cost as inserted hyphens do.
    std::vector<char> hard(static_cast<std::size_t>(n), 0);
    for (int i = 0; i + 1 < n; ++i)
        hard[static_cast<std::size_t>(i)] =
            !words[static_cast<std::size_t>(i) + 1].spaceBefore && endsInHardHyphen(words[static_cast<std::size_t>(i)]);
    // A word wider than its line needs cutting, which only first fit does.
    for (int line = firstLine; line < firstLine + distinctLines; ++line)
        if (widest > availFor(line)) return std::nullopt;

    // Prefix sums: widths of whole words and the spaces before them.
    std::vector<double> sumWidth(static_cast<std::size_t>(n) + 1, 0);
    std::vector<int> sumSpaces(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i) {
        sumWidth[static_cast<std::size_t>(i) + 1] = sumWidth[static_cast<std::size_t>(i)] + words[static_cast<std::size_t>(i)].width;
        sumSpaces[static_cast<std::size_t>(i) + 1] =
            sumSpaces[static_cast<std::size_t>(i)] + (i > 0 && words[static_cast<std::size_t>(i)].spaceBefore ? 1 : 0);
    }
    auto splitAt = [&](const Break& b) -> const Split& {
        return splits[static_cast<std::size_t>(b.word)][static_cast<std::size_t>(b.split)];
    };
    // The line from break `a` to break `b`: its natural width and spaces.
    auto measureLine = [&](const Break& a, const Break& b, double& natural, int& spaces) {
        int first = a.split >= 0 ? a.word : a.word + 1;  // a split word's tail opens the line
        int last = b.word;
        natural = sumWidth[static_cast<std::size_t>(last) + 1] - sumWidth[static_cast<std::size_t>(first)];
        spaces = sumSpaces[static_cast<std::size_t>(last) + 1] - sumSpaces[static_cast<std::size_t>(first) + 1];
        if (a.split >= 0) natural += splitAt(a).tail.width - words[static_cast<std::size_t>(a.word)].width;
        if (b.split >= 0) natural += splitAt(b).head.width - words[static_cast<std::size_t>(b.word)].width;
        natural += spaces * sw;
    };

    for (double tolerance : TOLERANCES) {
        const bool hyphenate = tolerance > TOLERANCES[0];
        std::vector<Node> nodes;
        nodes.push_back(Node{Break{}, 1, firstLine, 0, 0, -1, true});
        std::vector<int> active = {0};
        auto tryBreak = [&](const Break& b, bool forced, bool last) {
            const Word* runt = nullptr;
            if (last && b.split < 0) runt = &words[static_cast<std::size_t>(b.word)];
            std::vector<Node> found;
            std::vector<int> stillActive;
            for (int index : active) {
                const Node& a = nodes[static_cast<std::size_t>(index)];
                // Two breaks in one word would hyphenate it twice; a break
                // after a split word's tail (the tail alone on a line, as
                // the last line of a paragraph may be) is a line like any.
                if (a.at.word == b.word && (b.split >= 0 || a.at.split < 0)) {
                    stillActive.push_back(index);
                    continue;
                }
                double natural = 0;
                int spaces = 0;
                measureLine(a.at, b, natural, spaces);
                const double avail = availFor(a.line);
                double ratio;
                if (natural <= avail) {
                    ratio = last ? 0
                            : spaces > 0 ? (avail - natural) / (spaces * stretchPerSpace)
                                         : INFINITE_BADNESS;
                } else {
                    ratio = spaces > 0 ? (avail - natural) / (spaces * shrinkPerSpace) : -INFINITE_BADNESS;
                }
                if (ratio < -1) {
                    // Too full even at the tightest: no later break can use
                    // this start either, since lines only grow.
                    continue;
                }
                stillActive.push_back(index);
                // Past the tolerances every line is weighed by its real
                // badness: capped, one gaping line would cost no more than a
                // slightly loose one, and the setting would pick it to spare
                // its neighbours.
                const bool weighed = tolerance >= TOLERANCES[std::size(TOLERANCES) - 1];
                double badness = ratio > 10 && !weighed ? INFINITE_BADNESS : 100 * std::pow(std::fabs(ratio), 3);
                if (badness > tolerance) continue;
                const bool hyphenated = b.split >= 0 || hard[static_cast<std::size_t>(b.word)];
                if (hyphenated && std::find(options.plainLines.begin(), options.plainLines.end(), a.line) !=
                                      options.plainLines.end())
                    continue;
                const int hyphens = hyphenated ? a.hyphens + 1 : 0;
                if (hyphens > MAX_HYPHENS_IN_A_ROW) continue;
                int fitness = ratio < -0.5 ? 0 : ratio <= 0.5 ? 1 : ratio <= 1 ? 2 : 3;
                double demerits = std::pow(LINE_PENALTY + (weighed ? badness : std::min(badness, INFINITE_BADNESS)), 2);
                if (hyphenated) demerits += HYPHEN_PENALTY * HYPHEN_PENALTY;
                if (hyphenated && a.hyphens > 0) demerits += DOUBLE_HYPHEN_DEMERITS;
                if (std::abs(fitness - a.fitness) > 1 && a.previous >= 0) demerits += FITNESS_DEMERITS;
                if (runt && b.word - (a.at.split >= 0 ? a.at.word : a.at.word + 1) == 0 && runt->width < width / 4)
                    demerits += RUNT_DEMERITS;
                if (last && a.hyphens > 0) demerits += RUNT_DEMERITS / 5;
                Node next{b, fitness, a.line + 1, hyphens, a.demerits + demerits, index, true};
                int lineClass = std::min(next.line - firstLine, distinctLines);
                auto same = std::find_if(found.begin(), found.end(), [&](const Node& f) {
                    return f.fitness == next.fitness && f.hyphens == next.hyphens &&
                           std::min(f.line - firstLine, distinctLines) == lineClass;
                });
                if (same == found.end()) found.push_back(next);
                else if (next.demerits < same->demerits) *same = next;
            }
            active = forced ? std::vector<int>{} : std::move(stillActive);
            for (Node& node : found) {
                nodes.push_back(node);
                active.push_back(static_cast<int>(nodes.size()) - 1);
            }
        };
        for (int i = 0; i < n; ++i) {
            if (hyphenate)
                for (int s = static_cast<int>(splits[static_cast<std::size_t>(i)].size()) - 1; s >= 0; --s)
                    tryBreak(Break{i, s}, false, false);
            const bool last = i == n - 1;
            // A break after a word: at the space before the next, or where a
            // dash or slash joins it to the next.
            tryBreak(Break{i, -1}, last, last);
            if (active.empty()) break;
        }
        // The cheapest way to the end.
        int best = -1;
        for (std::size_t k = 0; k < nodes.size(); ++k)
            if (nodes[k].at.word == n - 1 && nodes[k].at.split < 0 &&
                (best < 0 || nodes[k].demerits < nodes[static_cast<std::size_t>(best)].demerits))
                best = static_cast<int>(k);
        if (best < 0) continue;

        std::vector<Break> path;
        for (int k = best; k > 0; k = nodes[static_cast<std::size_t>(k)].previous)
            path.push_back(nodes[static_cast<std::size_t>(k)].at);
        std::reverse(path.begin(), path.end());
        std::vector<Line> lines;
        Break from;
        int lineNo = firstLine;
        for (const Break& to : path) {
            Line line;
            int first = from.split >= 0 ? from.word : from.word + 1;
            for (int w = first; w <= to.word; ++w) {
                Word word = words[static_cast<std::size_t>(w)];
                if (w == from.word && from.split >= 0) word = splitAt(from).tail;
                if (w == to.word && to.split >= 0) word = splitAt(to).head;
                line.words.push_back(std::move(word));
            }
            int spaces = 0;
            measureLine(from, to, line.natural, spaces);
            line.avail = availFor(lineNo);
            line.hyphen = to.split >= 0;
            lines.push_back(std::move(line));
            from = to;
            ++lineNo;
        }
        if (!lines.empty()) lines.back().last = true;
        return lines;
    }
    return std::nullopt;
}

}  // namespace orvelle::print
