// Text for the typesetter: inline HTML into styled runs, runs into words of
// segments (one face, size and baseline each), the font of each role with the
// fallback family for characters the chosen font lacks, and space widths.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/print/engine.h"
#include "core/print/engine_words.h"
#include "core/print/pdf_emoji.h"
#include "core/print/shaping_faces.h"

namespace orvelle::print {
namespace {

// Superscripts and subscripts: their size, and how far their baseline moves
// (in the size of the text around them).
constexpr double SCRIPT_SIZE = 0.65;
constexpr double SUP_RISE = 0.33;
constexpr double SUB_DROP = 0.12;
constexpr double SMALLCAP_SIZE = 0.78;
constexpr double CAPS_SIZE = 0.82;
constexpr double LEAD_CAPS_TRACK = 0.09;
// An emoji picture advances a little more than its own width.
constexpr double EMOJI_ADVANCE = 1.12;
constexpr char32_t SOFT_HYPHEN = 0xAD;
constexpr std::string_view BOX = "\u25A1";

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool isCombining(char32_t c) {
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

// Characters that draw nothing: they never make a character "missing".
bool isInvisible(char32_t c) {
    return text::isJsWhiteSpace(c) || isCombining(c) || (c >= 0x200B && c <= 0x200F) || c == 0x2060 ||
           c == 0xFEFF || c == 0xFE0F;
}

// A line may break after these without a hyphen being added.
bool isBreakingDash(char32_t c) { return c == U'-' || c == 0x2013 || c == 0x2014 || c == U'/'; }

const json::Json* objectField(const json::Json& record, std::string_view key) {
    if (!record.is_object()) return nullptr;
    auto it = record.find(std::string(key));
    return it != record.end() ? &*it : nullptr;
}

std::string fontOf(const json::Json* fonts, std::string_view role) {
    if (!fonts) return {};
    const json::Json* value = objectField(*fonts, role);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

RunStyle styleOf(const html::Node& element, const RunStyle& parent) {
    RunStyle style = parent;
    const std::string& tag = element.name;
    if (tag == "em" || tag == "i") style.italic = !style.italic;
    if (tag == "strong" || tag == "b") style.bold = true;
    if (element.hasClass("lead-caps")) {
        style.caps = true;
        style.track = LEAD_CAPS_TRACK;
    } else if (element.hasClass("lead-italic")) {
        style.italic = !style.italic;
    } else if (element.hasClass("smallcaps") || element.hasClass("lead")) {
        style.smallcaps = true;
    }
    if (element.hasClass("underline")) style.underline = true;
    if (element.hasClass("strike")) style.strike = true;
    if (element.hasClass("nohyph")) style.nohyph = true;
    if (element.hasClass("mono")) style.mono = true;
    else if (element.hasClass("sans")) style.sans = true;
    if (tag == "sup") {
        style.sup = true;
        style.sub = false;
        if (element.hasClass("fn")) style.fn = element.attrOr("data-fn");
    } else if (tag == "sub") {
        style.sub = true;
        style.sup = false;
    }
    if (element.hasClass("dropcap")) {
        style.dropcap = true;
        style.dropLines = element.hasClass("raised") ? 0
                          : element.hasClass("lines-2") ? 2
                          : element.hasClass("lines-4") ? 4
                                                        : 3;
    }
    return style;
}

// Tabs, carriage returns and line feeds, in runs, become one space.
std::string collapseBreaks(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\t' || s[i] == '\r' || s[i] == '\n') {
            while (i + 1 < s.size() && (s[i + 1] == '\t' || s[i + 1] == '\r' || s[i + 1] == '\n')) ++i;
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Piece {
    std::string text;
    double size;
    std::string written;  // the text before it was set in capitals, else empty
};

// Small capitals: runs of lower-case letters are set as capitals at a
// smaller size; everything else stays as it is.
std::vector<Piece> smallCapsPieces(std::string_view s, double size) {
    std::vector<Piece> pieces;
    std::size_t pos = 0, start = 0;
    int kind = -1;  // 1 lower case, 0 anything else
    auto flush = [&](std::size_t end) {
        if (end <= start) return;
        std::string_view part = s.substr(start, end - start);
        if (kind == 1) pieces.push_back({text::toUpper(part), size * SMALLCAP_SIZE, std::string(part)});
        else pieces.push_back({std::string(part), size, {}});
        start = end;
    };
    while (pos < s.size()) {
        std::size_t at = pos;
        char32_t c = text::nextCodePoint(s, pos);
        int k = u_islower(static_cast<UChar32>(c)) ? 1 : 0;
        if (k != kind) {
            flush(at);
            kind = k;
        }
    }
    flush(s.size());
    return pieces;
}

}  // namespace

// ---- shared with the breaker ----

bool isClosingPunct(char32_t c) {
    switch (c) {
        case U',': case U'.': case U';': case U':': case U'!': case U'?':
        case 0x2019: case 0x201D: case U'\'': case U'"': case U')': case U']':
            return true;
        default:
            return false;
    }
}

std::size_t countChars(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

double segmentWidth(const Engine& engine, const Segment& seg) {
    if (!seg.emoji.empty()) return EMOJI_ADVANCE * seg.size;
    return segmentMeasure(engine, seg, seg.t) + seg.track * static_cast<double>(countChars(seg.t));
}

double segmentMeasure(const Engine& engine, const Segment& seg, std::string_view text) {
    if (seg.shaping == 0 || !seg.f || !seg.f->font || text.empty()) return engine.measure(seg.f, text, seg.size);
    return seg.f->font->measureSet(text, seg.size, seg.shaping);
}

void finishWord(Word& word) {
    for (std::size_t i = 0; i + 1 < word.segs.size(); ++i) {
        Segment& a = word.segs[i];
        const Segment& b = word.segs[i + 1];
        if (a.f != b.f || !a.f || !a.f->font || !a.emoji.empty() || !b.emoji.empty() || a.t.empty() || b.t.empty())
            continue;
        std::size_t pos = 0;
        char32_t first = text::nextCodePoint(b.t, pos);
        if (!isClosingPunct(first)) continue;
        std::size_t start = a.t.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(a.t[start]) & 0xC0) == 0x80) --start;
        pos = start;
        char32_t last = text::nextCodePoint(a.t, pos);
        double kern = a.f->font->kerning(last, first);
        if (kern < 0) a.w += kern * a.size;
    }
    word.width = 0;
    for (const Segment& seg : word.segs) word.width += seg.w;
}

// ---- runs ----

std::vector<Run> runsFromHTML(std::string_view html, const RunStyle& base) {
    std::vector<Run> runs;
    // Most paragraphs are plain text: no markup, no character references
    // and nothing the parser would replace means nothing for it to do.
    if (html.find_first_of(std::string_view("<&\0", 3)) == std::string_view::npos && text::isValidUtf8(html)) {
        std::string t = collapseBreaks(html);
        if (!t.empty()) runs.push_back({std::move(t), base});
        return runs;
    }
    auto root = html::parseFragment(html);
    struct Frame {
        const html::Node* node;
        RunStyle style;
        std::size_t next;
    };
    // Walked with a stack of its own: inline markup from a book can nest
    // deeper than the call stack would bear.
    std::vector<Frame> stack;
    stack.push_back({root.get(), base, 0});
    while (!stack.empty()) {
        if (stack.back().next >= stack.back().node->children.size()) {
            stack.pop_back();
            continue;
        }
        const html::Node& child = *stack.back().node->children[stack.back().next++];
        if (child.isText()) {
            std::string t = collapseBreaks(child.text);
            if (!t.empty()) runs.push_back({std::move(t), stack.back().style});
        } else if (child.isElement()) {
            if (child.is("br")) {
                runs.push_back({"\n", stack.back().style});
                continue;
            }
            RunStyle style = styleOf(child, stack.back().style);
            stack.push_back({&child, std::move(style), 0});
        }
    }
    return runs;
}

// ---- faces and measures ----

const Face* Engine::fam(std::string_view role, const RunStyle& style) const {
    if (!res.faces) return nullptr;
    const json::Json* fonts = objectField(model, "fonts");
    if (fonts && !fonts->is_object()) fonts = nullptr;
    std::string family;
    if (style.mono) {
        family = fontOf(fonts, "mono");
        if (family.empty()) family = fontOf(fonts, "sans");
    } else if (style.sans) {
        family = fontOf(fonts, "sans");
    } else if (role == "head") {
        family = fontOf(fonts, "head");
    } else if (role == "num") {
        family = fontOf(fonts, "num");
        if (family.empty()) family = fontOf(fonts, "head");
    } else if (role == "drop") {
        family = fontOf(fonts, "drop");
    } else if (role == "sans") {
        family = fontOf(fonts, "sans");
    } else if (role == "note" || role == "note2" || role == "note3") {
        family = fontOf(fonts, role);
        if (family.empty()) family = fontOf(fonts, "note");
    }
    if (family.empty()) family = fontOf(fonts, "body");
    const Face* face = family.empty() ? nullptr : res.faces->face(family, style.bold, style.italic);
    // A family that could not be loaded is set in the body font, then in the
    // fallback, rather than dropping the text.
    if (!face) face = res.faces->face(fontOf(fonts, "body"), style.bold, style.italic);
    if (!face) face = res.faces->face(FALLBACK, style.bold, style.italic);
    return face;
}

double Engine::measure(const Face* face, std::string_view text, double size) const {
    if (!face || !face->font || text.empty()) return 0;
    return face->font->measure(text, size);
}

double Engine::spaceW(std::string_view role, double size, double track) const {
    std::string key(role);
    key.push_back('\0');
    key.append(reinterpret_cast<const char*>(&size), sizeof size);
    auto found = spaceCache_.find(key);
    double space;
    if (found != spaceCache_.end()) {
        space = found->second;
    } else {
        space = measure(fam(role, RunStyle{}), " ", size);
        spaceCache_.emplace(std::move(key), space);
    }
    return space + track * size * 2;
}

// ---- words ----

namespace {

struct WordMaker {
    WordMaker(Engine& e, std::string_view r, double textSize, bool pictures)
        : engine(e), role(r), size(textSize), emojiPictures(pictures) {}

    Engine& engine;
    std::string_view role;
    double size;
    bool emojiPictures;

    std::vector<Word> out;
    Word cur;
    bool open = false;
    bool spacePending = false;

    // The faces of the run being read, found once per run.
    const Face* face = nullptr;
    const Face* fallback = nullptr;

    // Which ASCII characters each face draws, asked of the font once.
    struct Coverage {
        const Face* face;
        std::array<signed char, 128> known;
    };
    std::vector<Coverage> coverage;

    bool has(const Face* f, char32_t c) {
        if (!f || !f->font) return false;
        if (c >= 128) return f->font->covers(c);
        auto it = std::find_if(coverage.begin(), coverage.end(), [&](const Coverage& k) { return k.face == f; });
        if (it == coverage.end()) {
            coverage.push_back({f, {}});
            coverage.back().known.fill(-1);
            it = coverage.end() - 1;
        }
        signed char& known = it->known[c];
        if (known < 0) known = f->font->covers(c) ? 1 : 0;
        return known == 1;
    }

    void start() {
        if (open) return;
        open = true;
        cur = Word{};
        bool afterJoin = !out.empty() && !out.back().newline && out.back().noSpaceAfter;
        cur.spaceBefore = spacePending && !afterJoin;
        spacePending = false;
    }

    void end(bool noSpaceAfter) {
        if (!open) return;
        open = false;
        if (cur.segs.empty()) {
            // Nothing visible came of it (a lone soft hyphen): keep its space.
            spacePending = spacePending || cur.spaceBefore;
            return;
        }
        cur.noSpaceAfter = noSpaceAfter;
        finishWord(cur);
        out.push_back(std::move(cur));
        cur = Word{};
    }

    void newline() {
        end(false);
        Word marker;
        marker.newline = true;
        out.push_back(std::move(marker));
        spacePending = false;
    }

    Segment base(const RunStyle& style, double pieceSize, double rise) const {
        Segment seg;
        seg.size = pieceSize;
        seg.rise = rise;
        seg.track = style.track * pieceSize;
        seg.u = style.underline;
        seg.s = style.strike;
        seg.fn = style.fn;
        seg.nh = style.nohyph;
        seg.colour = style.colour;
        return seg;
    }

    // Splits text into segments by the face that can draw each character:
    // the run's own, else the fallback family's same variant; a character
    // neither has is reported missing and drawn as a box.
    void byFace(std::string_view t, const Segment& proto, std::vector<Segment>& segs) {
        const Face* groupFace = nullptr;
        std::string group;
        std::vector<EmojiMatch> emoji;
        bool emojiFound = false;
        auto flush = [&] {
            if (group.empty()) return;
            Segment seg = proto;
            seg.t = std::move(group);
            seg.f = groupFace ? groupFace : face;
            segs.push_back(std::move(seg));
            group.clear();
        };
        std::size_t pos = 0;
        while (pos < t.size()) {
            std::size_t at = pos;
            char32_t c = text::nextCodePoint(t, pos);
            std::string_view bytes = t.substr(at, pos - at);
            const Face* want;
            std::string_view drawn = bytes;
            if (isCombining(c) && has(groupFace, c)) {
                want = groupFace;  // a mark stays with its letter
            } else if (has(face, c)) {
                want = face;
            } else if (has(fallback, c)) {
                want = fallback;
            } else if (isInvisible(c)) {
                want = groupFace ? groupFace : face;
            } else {
                if (!emojiFound) {
                    emoji = findEmoji(t);
                    emojiFound = true;
                }
                bool inEmoji = std::any_of(emoji.begin(), emoji.end(), [&](const EmojiMatch& m) {
                    return at >= m.start && at < m.start + m.length;
                });
                if (inEmoji) {
                    // An emoji without a picture stays text, as the page leaves it.
                    want = groupFace ? groupFace : face;
                } else {
                    engine.missing.insert(std::string(bytes));
                    drawn = BOX;
                    want = has(face, 0x25A1) || !fallback ? face : fallback;
                }
            }
            if (want != groupFace) flush();
            groupFace = want;
            group.append(drawn);
        }
        flush();
    }

    // Emoji that have a picture become segments of their own.
    void withEmoji(std::string_view t, const Segment& proto, std::vector<Segment>& segs) {
        if (!emojiPictures || isAscii(t)) {
            byFace(t, proto, segs);
            return;
        }
        std::size_t done = 0;
        for (const EmojiMatch& m : findEmoji(t)) {
            if (engine.res.images.find("emoji:" + m.key) == engine.res.images.end()) continue;
            if (m.start > done) byFace(t.substr(done, m.start - done), proto, segs);
            Segment seg = proto;
            seg.t = std::string(t.substr(m.start, m.length));
            seg.f = face ? face : fallback;
            seg.emoji = m.key;
            seg.nh = true;
            segs.push_back(std::move(seg));
            done = m.start + m.length;
        }
        if (done < t.size()) byFace(t.substr(done), proto, segs);
    }

    // Gives segments set in capitals the text they stand for, character by
    // character; when upper-casing changed the count ("ß" into "SS") the
    // capitals stand for themselves.
    static void writtenAs(std::string_view written, std::vector<Segment>& segs) {
        std::string w = isAscii(written) ? std::string(written) : text::normalizeNFC(written);
        std::string clean;
        std::size_t pos = 0;
        while (pos < w.size()) {
            std::size_t at = pos;
            if (text::nextCodePoint(w, pos) != SOFT_HYPHEN) clean.append(w, at, pos - at);
        }
        std::size_t total = 0;
        for (const Segment& seg : segs) total += countChars(seg.t);
        if (total != countChars(clean)) return;
        pos = 0;
        for (Segment& seg : segs) {
            std::size_t from = pos;
            for (std::size_t n = countChars(seg.t); n > 0 && pos < clean.size(); --n) text::nextCodePoint(clean, pos);
            seg.src = clean.substr(from, pos - from);
            if (seg.src == seg.t) seg.src.clear();
        }
    }

    void addSeg(std::string_view t, const RunStyle& style) {
        double pieceSize = size, rise = 0;
        if (style.sup) {
            pieceSize = size * SCRIPT_SIZE;
            rise = size * SUP_RISE;
        } else if (style.sub) {
            pieceSize = size * SCRIPT_SIZE;
            rise = -size * SUB_DROP;
        }
        std::vector<Piece> pieces;
        // Even spacing sets small capitals from the font when it has them;
        // otherwise capitals scaled down stand in.
        const bool fontCaps = style.smallcaps && engine.wholeParagraphs && face && face->font &&
                              face->font->hasSmallCaps();
        if (fontCaps) pieces.push_back({std::string(t), pieceSize, {}});
        else if (style.smallcaps) pieces = smallCapsPieces(t, pieceSize);
        else if (style.caps) pieces.push_back({text::toUpper(t), pieceSize * CAPS_SIZE, std::string(t)});
        else pieces.push_back({std::string(t), pieceSize, {}});

        for (Piece& piece : pieces) {
            std::string s = isAscii(piece.text) ? std::move(piece.text) : text::normalizeNFC(piece.text);
            // Soft hyphens: the author's own break points, remembered by
            // character and taken out of the text.
            std::vector<int> shy;
            if (s.find("\xC2\xAD") != std::string::npos) {
                std::string clean;
                int chars = 0;
                std::size_t pos = 0;
                while (pos < s.size()) {
                    std::size_t at = pos;
                    char32_t c = text::nextCodePoint(s, pos);
                    if (c == SOFT_HYPHEN) {
                        if (chars > 0 && (shy.empty() || shy.back() != chars)) shy.push_back(chars);
                        continue;
                    }
                    clean.append(s, at, pos - at);
                    ++chars;
                }
                while (!shy.empty() && shy.back() >= chars) shy.pop_back();
                s = std::move(clean);
            }
            if (s.empty()) continue;
            Segment proto = base(style, piece.size, rise);
            if (engine.wholeParagraphs) {
                // Letter-spaced text is neither kerned nor joined in ligatures.
                proto.shaping = style.track == 0 && !style.mono ? SET_KERNING : 0;
                if (fontCaps) proto.shaping |= SET_SMALL_CAPS;
            }
            std::vector<Segment> segs;
            // Closing punctuation after a letter or digit is a segment of
            // its own, so that the pair can be kerned.
            std::size_t pos = 0, start = 0;
            char32_t prev = 0;
            while (pos < s.size()) {
                std::size_t at = pos;
                char32_t c = text::nextCodePoint(s, pos);
                if (at > start && isClosingPunct(c) && text::isLetterOrDigit(prev)) {
                    withEmoji(std::string_view(s).substr(start, at - start), proto, segs);
                    start = at;
                }
                prev = c;
            }
            withEmoji(std::string_view(s).substr(start), proto, segs);
            if (segs.size() == 1) segs[0].shy = std::move(shy);
            if (!piece.written.empty()) writtenAs(piece.written, segs);
            for (Segment& seg : segs) {
                seg.w = segmentWidth(engine, seg);
                cur.segs.push_back(std::move(seg));
            }
        }
    }

    void run(const Run& r) {
        if (r.text == "\n") {
            newline();
            return;
        }
        face = engine.fam(role, r.style);
        fallback = engine.res.faces ? engine.res.faces->face(FALLBACK, r.style.bold, r.style.italic) : nullptr;
        std::string_view t = r.text;
        std::size_t i = 0;
        while (i < t.size()) {
            if (t[i] == ' ') {
                while (i < t.size() && t[i] == ' ') ++i;
                end(false);
                spacePending = true;
                continue;
            }
            std::size_t j = t.find(' ', i);
            if (j == std::string_view::npos) j = t.size();
            std::string_view part = t.substr(i, j - i);
            // A dash or slash followed by more lets the line break after it.
            std::size_t pos = 0, from = 0;
            while (pos < part.size()) {
                char32_t c = text::nextCodePoint(part, pos);
                if (isBreakingDash(c) && pos < part.size()) {
                    start();
                    addSeg(part.substr(from, pos - from), r.style);
                    end(true);
                    from = pos;
                }
            }
            start();
            addSeg(part.substr(from), r.style);
            i = j;
        }
    }
};

}  // namespace

std::vector<Word> Engine::words(const std::vector<Run>& runs, std::string_view role, double textSize) {
    if (textSize <= 0) textSize = size;
    auto firstEmoji = res.images.lower_bound(std::string_view("emoji:"));
    bool pictures = firstEmoji != res.images.end() && firstEmoji->first.rfind("emoji:", 0) == 0;
    WordMaker maker(*this, role, textSize, pictures);
    for (const Run& r : runs) maker.run(r);
    maker.end(false);
    return std::move(maker.out);
}

}  // namespace orvelle::print
