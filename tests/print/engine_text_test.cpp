// The typesetter's text: styled runs from inline HTML, words and their
// segments (scripts, capitals, soft hyphens, punctuation, emoji, fallback
// fonts), the font of each role and the width of a space.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/print/engine.h"
#include "core/print/shaping_faces.h"
#include "tests/print/engine_text_fixture.h"

namespace orvelle::print {
namespace {

using testing::EngineText;
using testing::textOf;

// ---- runs ----

std::string flags(const RunStyle& s) {
    // Builds a short signature of a run's style, one letter per set flag in a fixed order, so that
    // cases compare as plain strings. A drop cap adds D followed by its line count, so an italic
    // three-line drop cap gives "iD3".
    std::string out;
    if (s.italic) out += "i";
    if (s.bold) out += "b";
    if (s.caps) out += "C";
    if (s.smallcaps) out += "S";
    if (s.underline) out += "u";
    if (s.strike) out += "s";
    if (s.nohyph) out += "n";
    if (s.mono) out += "m";
    if (s.sans) out += "f";
    if (s.sup) out += "^";
    if (s.sub) out += "_";
    if (s.dropcap) out += "D" + std::to_string(s.dropLines);
    return out;
}

// Each case pairs the expected runs with their flags() signature. The cases expect a nested em to
// toggle italic back off and whitespace runs to collapse to one space. lead-caps wins over
// smallcaps as C, lead implies small capitals, and mono wins over sans. A bare dropcap takes three
// lines and raised takes zero, while a link or u adds no flag at all.
TEST(Runs, EachElementPassesItsStyleOn) {
    struct Case {
        const char* html;
        std::vector<std::pair<std::string, std::string>> runs;  // text, flags
    };
    const Case cases[] = {
        {"plain <em>it <em>back</em> it</em>", {{"plain ", ""}, {"it ", "i"}, {"back", ""}, {" it", "i"}}},
        {"<i>a</i><b>b</b><strong><i>c</i></strong>", {{"a", "i"}, {"b", "b"}, {"c", "ib"}}},
        {"one<br>two", {{"one", ""}, {"\n", ""}, {"two", ""}}},
        {"a\n\t\r\nb\tc", {{"a b c", ""}}},
        {"<span class=\"lead-caps smallcaps\">A</span><span class=\"lead-italic\">B</span>",
         {{"A", "C"}, {"B", "i"}}},
        {"<span class=\"lead\">x</span><span class=\"smallcaps\">y</span>", {{"x", "S"}, {"y", "S"}}},
        {"<span class=\"underline strike nohyph\">x</span>", {{"x", "usn"}}},
        {"<span class=\"mono sans\">x</span><span class=\"sans\">y</span>", {{"x", "m"}, {"y", "f"}}},
        {"H<sub>2</sub>O x<sup>2</sup>", {{"H", ""}, {"2", "_"}, {"O x", ""}, {"2", "^"}}},
        {"<span class=\"dropcap raised\">A</span><span class=\"dropcap lines-2\">B</span>"
         "<span class=\"dropcap lines-4\">C</span><span class=\"dropcap\">D</span>",
         {{"A", "D0"}, {"B", "D2"}, {"C", "D4"}, {"D", "D3"}}},
        {"<a href=\"x\"><u>link</u></a>", {{"link", ""}}},
        // Plain text and marked-up text read alike.
        {"fish &amp; chips", {{"fish & chips", ""}}},
        {"bad \xFF byte", {{"bad \uFFFD byte", ""}}},
        {"<i></i>bad \xFF byte", {{"bad \uFFFD byte", ""}}},
    };
    for (const Case& c : cases) {
        auto runs = runsFromHTML(c.html);
        std::vector<std::pair<std::string, std::string>> got;
        for (const print::Run& r : runs) got.emplace_back(r.text, flags(r.style));
        EXPECT_EQ(got, c.runs) << c.html;
    }
    // lead-caps also sets a tracking of 0.09, which the word tests later multiply by the segment
    // size to get the space added after each character.
    auto lead = runsFromHTML("<span class=\"lead-caps\">Once</span>");
    ASSERT_EQ(lead.size(), 1u);
    EXPECT_DOUBLE_EQ(lead[0].style.track, 0.09);
}

// The base style passed in is the starting style of every run. Its colour reaches all five runs
// ("see", "3", " ", "4", "up"), and its italic holds until em flips it. Only a sup with class fn
// and data-fn gets a note id; the bare sup is a superscript whose fn stays empty.
TEST(Runs, FootnoteMarkersCarryTheirNoteAndTheBaseStyleHolds) {
    RunStyle base;
    base.italic = true;
    base.colour = Colour::fromHex("#336699");
    auto runs = runsFromHTML("see<sup class=\"fn\" data-fn=\"n7\">3</sup> <sup>4</sup><em>up</em>", base);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[1].style.fn, "n7");
    EXPECT_TRUE(runs[1].style.sup);
    EXPECT_EQ(runs[3].style.fn, "");
    EXPECT_TRUE(runs[0].style.italic);
    EXPECT_FALSE(runs[4].style.italic);  // em toggles the base italic off
    for (const print::Run& r : runs) EXPECT_TRUE(r.style.colour.has_value());
}

// Twenty thousand spans that never close wrap the text. The parser must reach the text without
// exhausting the stack and yield a single run, the tags adding no text of their own.
TEST(Runs, DeepNestingDoesNotExhaustTheStack) {
    std::string html;
    for (int i = 0; i < 20000; ++i) html += "<span>";
    html += "deep";
    auto runs = runsFromHTML(html);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "deep");
}

// ---- words ----

TEST_F(EngineText, WordsSplitAtSpacesAndAfterDashes) {
    struct Case {
        const char* html;
        // Each word as text with "+" before it for a space and "|" after it
        // when the next word joins it without one.
        std::vector<std::string> words;
    };
    // The cases expect runs of spaces to collapse and a leading space to mark the first word. A
    // no-break space stays inside its word. A hyphen, em dash, en dash or slash followed by text
    // ends its word, and the next word joins it. A hyphen standing before text joins what follows
    // it. Adjacent styled runs with no space between them merge into one word.
    const Case cases[] = {
        {"two  words", {"two", "+words"}},
        {" lead", {"+lead"}},
        {"no\u00A0break here", {"no\u00A0break", "+here"}},
        {"a well-known fact", {"a", "+well-|", "known", "+fact"}},
        {"yes\u2014no and\u2013or", {"yes\u2014|", "no", "+and\u2013|", "or"}},
        {"and/or", {"and/|", "or"}},
        {"end- of -dash", {"end-", "+of", "+-|", "dash"}},
        {"a--b", {"a-|", "-|", "b"}},
        {"<em>half</em>way there", {"halfway", "+there"}},
        {"one<br>two", {"one", "\\n", "two"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const Word& w : wordsOf(c.html)) {
            // A line break is a word of its own carrying the newline flag. It is written as
            // backslash and n so it cannot be mistaken for text.
            if (w.newline) {
                got.push_back("\\n");
                continue;
            }
            got.push_back((w.spaceBefore ? "+" : "") + textOf(w) + (w.noSpaceAfter ? "|" : ""));
        }
        EXPECT_EQ(got, c.words) << c.html;
    }
}

TEST_F(EngineText, ScriptsAreSmallerAndMovedFromTheBaseSize) {
    auto words = wordsOf("x<sup>2</sup>y<sub>3</sub>", "body", 12);
    ASSERT_EQ(words.size(), 1u);
    ASSERT_EQ(words[0].segs.size(), 4u);
    const Segment& sup = words[0].segs[1];
    const Segment& sub = words[0].segs[3];
    EXPECT_DOUBLE_EQ(sup.size, 12 * 0.65);
    EXPECT_DOUBLE_EQ(sup.rise, 12 * 0.33);
    EXPECT_DOUBLE_EQ(sub.size, 12 * 0.65);
    EXPECT_DOUBLE_EQ(sub.rise, -12 * 0.12);
    EXPECT_DOUBLE_EQ(words[0].segs[0].rise, 0);
    EXPECT_NEAR(sup.w, eng->measure(sup.f, "2", 12 * 0.65), 1e-9);
}

// With scaled small capitals, each word is split wherever the case changes. Lower-case runs are
// upper-cased and set at 0.78 of the size, 8.58 pt at 11. Capitals, digits and the apostrophe keep
// the full 11 pt.
TEST_F(EngineText, CapitalsAndSmallCapitals) {
    auto sc = wordsOf("<span class=\"smallcaps\">Émile's 2nd</span>");
    ASSERT_EQ(sc.size(), 2u);
    // Upper case and other characters stay full size; lower-case runs become
    // smaller capitals.
    std::vector<std::pair<std::string, double>> got;
    for (const Word& w : sc)
        for (const Segment& s : w.segs) got.emplace_back(s.t, s.size);
    std::vector<std::pair<std::string, double>> expected = {
        {"É", 11}, {"MILE", 11 * 0.78}, {"'", 11}, {"S", 11 * 0.78}, {"2", 11}, {"ND", 11 * 0.78}};
    EXPECT_EQ(got, expected);

    // lead-caps upper-cases the whole word and sets it at 0.82 of the size, which is 9.02 pt at
    // 11.
    auto caps = wordsOf("<span class=\"lead-caps\">Once upon</span>");
    ASSERT_EQ(caps.size(), 2u);
    EXPECT_EQ(textOf(caps[0]), "ONCE");
    const Segment& once = caps[0].segs[0];
    EXPECT_DOUBLE_EQ(once.size, 11 * 0.82);
    // Tracking is added after every character.
    EXPECT_NEAR(once.track, 0.09 * once.size, 1e-9);
    // ONCE has four characters, so it gets four tracking additions: the plain measure plus 4 ×
    // 0.09 × 9.02, about 3.25 pt.
    EXPECT_NEAR(once.w, eng->measure(once.f, "ONCE", once.size) + 4 * once.track, 1e-9);
}

// Cafe followed by a combining acute is expected back as the precomposed é, so text is composed
// before it is measured. Soft hyphens are removed and kept as offsets into the text: "wonderful"
// gets 3 and 6, and the doubled soft hyphen after "der" yields only one point.
TEST_F(EngineText, TextIsComposedAndSoftHyphensBecomeBreakPoints) {
    auto words = wordsOf("Cafe\u0301 won\u00ADder\u00AD\u00ADful \u00ADa\u00AD");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(textOf(words[0]), "Caf\u00E9");
    ASSERT_EQ(words[1].segs.size(), 1u);
    EXPECT_EQ(words[1].segs[0].t, "wonderful");
    EXPECT_EQ(words[1].segs[0].shy, (std::vector<int>{3, 6}));
    // Soft hyphens at either end of a word are no break points.
    EXPECT_EQ(textOf(words[2]), "a");
    EXPECT_TRUE(words[2].segs[0].shy.empty());
    // A piece cut into several segments keeps none.
    auto cut = wordsOf("won\u00ADder,");
    ASSERT_EQ(cut[0].segs.size(), 2u);
    EXPECT_TRUE(cut[0].segs[0].shy.empty());
}

TEST_F(EngineText, ClosingPunctuationIsItsOwnSegmentAndKernedCloser) {
    struct Case {
        const char* html;
        std::vector<std::string> segs;
    };
    // Closing punctuation, and whatever follows it in the word, forms its own segment: a comma, a
    // period with a closing quote, a closing parenthesis, an apostrophe with its s, or a colon
    // with its digits. An opening parenthesis stays with its letters and a word of dots stays
    // whole. Only the first word of "a, b" is checked.
    const Case cases[] = {
        {"word,", {"word", ","}},
        {"end.\u201D", {"end", ".\u201D"}},
        {"(aside)", {"(aside", ")"}},
        {"it's", {"it", "'s"}},
        {"4:30", {"4", ":30"}},
        {"...", {"..."}},
        {"a, b", {"a", ","}},
    };
    for (const Case& c : cases) {
        auto words = wordsOf(c.html);
        ASSERT_FALSE(words.empty()) << c.html;
        std::vector<std::string> got;
        for (const Segment& s : words[0].segs) got.push_back(s.t);
        EXPECT_EQ(got, c.segs) << c.html;
    }
    // Only kerning that brings the pair closer narrows the letter before it.
    const Face* face = faces->face("eb-garamond", false, false);
    int closer = 0;
    for (const char* word : {"y.", "r,", "f.", "T.", "V,", "o.", "w,"}) {
        auto words = wordsOf(word);
        ASSERT_EQ(words[0].segs.size(), 2u) << word;
        const Segment& letter = words[0].segs[0];
        double kern = face->font->kerning(static_cast<unsigned char>(word[0]), static_cast<unsigned char>(word[1]));
        if (kern < 0) ++closer;
        double plain = eng->measure(face, std::string(1, word[0]), 11);
        EXPECT_NEAR(letter.w, plain + std::min(0.0, kern) * 11, 1e-9) << word;
        EXPECT_NEAR(words[0].width, letter.w + words[0].segs[1].w, 1e-9) << word;
    }
    EXPECT_GT(closer, 0) << "the body font kerns none of these pairs: the test proves nothing";
}

TEST_F(EngineText, EvenSpacingShapesTextAsABookIsSetAndDrawsWhatItMeasured) {
    model["breaker"] = "total";
    // wordsOf only makes an engine when there is none, so one is built here after the breaker
    // change to make sure the words come from an engine set up with it.
    engine();
    auto ws = wordsOf("office AVANT <span class=\"smallcaps\">Jane Austen</span>");
    ASSERT_EQ(ws.size(), 4u);
    const Segment& office = ws[0].segs.at(0);
    const FontFace& font = *office.f->font;
    ASSERT_TRUE(font.hasSmallCaps()) << "EB Garamond has small capitals of its own";
    // Ligatures join "ffi"; kerning pulls "AV" together; the width is the
    // shaped one.
    EXPECT_EQ(office.shaping, SET_KERNING);
    EXPECT_LT(font.shapeSet("office", SET_KERNING).glyphs.size(), font.shape("office").glyphs.size());
    EXPECT_NEAR(office.w, font.measureSet("office", 11, SET_KERNING), 1e-9);
    const Segment& avant = ws[1].segs.at(0);
    EXPECT_LT(avant.w, font.measure("AVANT", 11) - 0.1);
    // Small capitals come from the font: the text stays as written, at full
    // size, in one segment that needs no text of its own for search.
    const Segment& jane = ws[2].segs.at(0);
    EXPECT_EQ(ws[2].segs.size(), 1u);
    EXPECT_EQ(jane.t, "Jane");
    EXPECT_DOUBLE_EQ(jane.size, 11);
    EXPECT_TRUE(jane.src.empty());
    EXPECT_EQ(jane.shaping, SET_KERNING | SET_SMALL_CAPS);
    // Shaping Jane both ways gives the same number of glyphs. The first glyph matches and the
    // second differs, showing that only the lower-case letters switch to the font's small-capital
    // glyphs.
    ShapedRun plain = font.shape("Jane"), small = font.shapeSet("Jane", SET_KERNING | SET_SMALL_CAPS);
    ASSERT_EQ(plain.glyphs.size(), small.glyphs.size());
    EXPECT_EQ(plain.glyphs[0].id, small.glyphs[0].id) << "the capital stays a capital";
    EXPECT_NE(plain.glyphs[1].id, small.glyphs[1].id);

    // Drawn, each operation carries the glyphs that were measured.
    BreakOptions options;
    options.width = 400;
    options.align = "left";
    // At a 400 pt measure the four words fit on one line, so drawing it gives one text operation
    // per word. Each one is compared with a fresh shaping of its text, using the feature set that
    // measuring used for that word.
    std::vector<Line> lines = eng->breakLines(ws, options);
    ASSERT_EQ(lines.size(), 1u);
    std::vector<DrawOp> ops;
    eng->drawLine(ops, lines[0], 0, 20, 400);
    int drawn = 0;
    for (const DrawOp& op : ops)
        if (const auto* t = std::get_if<TextOp>(&op.body)) {
            ++drawn;
            ShapedRun expected = font.shapeSet(t->text, t->text == "Jane" || t->text == "Austen"
                                                            ? SET_KERNING | SET_SMALL_CAPS
                                                            : SET_KERNING);
            ASSERT_EQ(t->run.glyphs.size(), expected.glyphs.size()) << t->text;
            for (std::size_t i = 0; i < expected.glyphs.size(); ++i)
                EXPECT_EQ(t->run.glyphs[i].id, expected.glyphs[i].id);
        }
    EXPECT_EQ(drawn, 4);

    // First fit keeps plain shaping and scaled capitals.
    model.erase("breaker");
    // With breaker removed the engine falls back to first fit. Segments carry no shaping features,
    // and small capitals return to scaled upper-case segments, so Jane splits into J and ANE.
    engine();
    auto plainWords = wordsOf("office <span class=\"smallcaps\">Jane</span>");
    EXPECT_EQ(plainWords[0].segs.at(0).shaping, 0u);
    EXPECT_EQ(plainWords[1].segs.at(1).t, "ANE");
}

TEST_F(EngineText, EvenSpacingGivesPartOfAGapingLineToItsLetters) {
    // One line justified far wider than its words: spaces of three normal
    // ones. With even spacing the letters take part of it (a little each) and
    // the line still ends on the measure; first fit leaves it in the spaces.
    for (bool even : {true, false}) {
        SCOPED_TRACE(even ? "even spacing" : "first fit");
        if (even) model["breaker"] = "total";
        else model.erase("breaker");
        engine();
        Line line;
        line.words = wordsOf("The quick brown fox jumps");
        line.sw = eng->spaceW("body", 11);
        for (const Word& w : line.words) line.natural += w.width;
        line.natural += 4 * line.sw;
        // The line is filled by hand: natural is the word widths plus four normal spaces, and
        // width adds two more spaces to each of the four gaps. Spaces alone would then be exactly
        // three wide.
        const double width = line.natural + 4 * 2 * line.sw;
        line.avail = width;
        std::vector<DrawOp> ops;
        eng->drawLine(ops, line, 10, 50, width);
        std::vector<const TextOp*> texts;
        for (const DrawOp& op : ops)
            if (const auto* t = std::get_if<TextOp>(&op.body)) texts.push_back(t);
        ASSERT_EQ(texts.size(), 5u);
        // Gives the drawn width of a piece. With glyphs, it is the run's advance in font units
        // times the size over units per em; without them, the text is measured. This lets both
        // spacing modes be checked the same way.
        auto advance = [&](const TextOp& t) {
            const FontFace& font = *faces->find(t.face)->font;
            return t.run.empty() ? font.measure(t.text, t.size)
                                 : static_cast<double>(t.run.advance) * t.size / font.unitsPerEm();
        };
        EXPECT_NEAR(texts.back()->x + advance(*texts.back()), 10 + width, 0.01) << "the line ends on the measure";
        for (std::size_t i = 1; i < texts.size(); ++i) {
            double gap = texts[i]->x - (texts[i - 1]->x + advance(*texts[i - 1]));
            // Under even spacing each gap lies between 1.75 and 2.9 spaces, below the exact three
            // that first fit leaves, because the letters absorb part of the excess.
            if (even) {
                EXPECT_LT(gap, 2.9 * line.sw);
                EXPECT_GT(gap, 1.75 * line.sw);
            } else {
                EXPECT_NEAR(gap, 3 * line.sw, 1e-6);
            }
        }
        if (even) {
            // "quick": four letters spaced, the last not, each by 0.03 of the size at most.
            const FontFace& font = *faces->find(texts[1]->face)->font;
            // This is the extra advance of "quick" over its plain kerned shaping, in points at 11
            // pt. It must be positive and at most four gaps of 0.03 × 11, a total of 1.32 pt, plus
            // a small tolerance.
            double added = static_cast<double>(texts[1]->run.advance - font.shapeSet("quick", SET_KERNING).advance) *
                           11 / font.unitsPerEm();
            EXPECT_GT(added, 0);
            EXPECT_LE(added, 4 * 0.03 * 11 + 0.01);
        }
    }
}

TEST_F(EngineText, CharactersTheFontLacksComeFromTheFallbackOrPrintAsBoxes) {
    model["fonts"]["body"] = "libre-baskerville";  // no Cyrillic, no box glyph
    // The four words are a Cyrillic word the fallback family supplies, a Latin word the body
    // family sets, and a CJK character neither family has. That character becomes a white square
    // in the fallback and is recorded in missing. The fourth is a zero-width joiner between two
    // letters.
    auto words = wordsOf("Жук and 中 x\u200Dy");
    ASSERT_EQ(words.size(), 4u);
    ASSERT_EQ(words[0].segs.size(), 1u);
    EXPECT_EQ(words[0].segs[0].f->key, "eb-garamond-regular");
    EXPECT_EQ(words[1].segs[0].f->key, "libre-baskerville-regular");
    ASSERT_EQ(words[2].segs.size(), 1u);
    EXPECT_EQ(words[2].segs[0].t, "\u25A1");
    EXPECT_EQ(words[2].segs[0].f->key, "eb-garamond-regular");
    EXPECT_NEAR(words[2].width, eng->measure(words[2].segs[0].f, "\u25A1", 11), 1e-9);
    // Zero-width joiners draw nothing: never missing.
    EXPECT_EQ(eng->missing, (std::set<std::string>{"中"}));

    // In a font that has the box, the box is drawn in that font; bold asks
    // the fallback's bold.
    model["fonts"]["body"] = "eb-garamond";
    auto bold = wordsOf("<b>\u4E2D</b>");
    EXPECT_EQ(bold[0].segs[0].f->key, "eb-garamond-bold");
    EXPECT_EQ(bold[0].segs[0].t, "\u25A1");

    model["fonts"]["body"] = "libre-baskerville";
    // A word that changes script splits into segments at the change. Each segment keeps the italic
    // style, taken from its own family.
    auto mixed = wordsOf("<i>\u0416ena</i>");
    ASSERT_EQ(mixed[0].segs.size(), 2u);
    EXPECT_EQ(mixed[0].segs[0].f->key, "eb-garamond-italic");
    EXPECT_EQ(mixed[0].segs[1].f->key, "libre-baskerville-italic");
}

TEST_F(EngineText, EmojiWithAPictureAreSegmentsOfTheirOwn) {
    auto plain = wordsOf("hi\U0001F600!");
    // Without pictures the emoji stays text and is not reported missing.
    ASSERT_EQ(plain.size(), 1u);
    for (const Segment& s : plain[0].segs) EXPECT_TRUE(s.emoji.empty());
    EXPECT_TRUE(eng->missing.empty());

    // Emoji become picture segments only when res.images holds a key of emoji: plus the code
    // points in lower-case hex joined by hyphens. A skin-tone modifier is part of the same key.
    res.images["emoji:1f600"] = Picture{"png", "image/png", 1};
    res.images["emoji:1f44d-1f3fd"] = Picture{"png", "image/png", 1};
    auto words = wordsOf("hi\U0001F600! \U0001F44D\U0001F3FD \u00A9", "body", 10);
    ASSERT_EQ(words.size(), 3u);
    ASSERT_EQ(words[0].segs.size(), 3u);
    EXPECT_EQ(words[0].segs[0].t, "hi");
    const Segment& face = words[0].segs[1];
    EXPECT_EQ(face.emoji, "1f600");
    EXPECT_TRUE(face.nh);
    // A picture segment is 1.12 of the size wide, so 11.2 pt at 10 pt.
    EXPECT_DOUBLE_EQ(face.w, 1.12 * 10);
    EXPECT_EQ(words[0].segs[2].t, "!");
    ASSERT_EQ(words[1].segs.size(), 1u);
    EXPECT_EQ(words[1].segs[0].emoji, "1f44d-1f3fd");
    EXPECT_TRUE(words[2].segs[0].emoji.empty());  // © is text
}

TEST_F(EngineText, EachRoleHasItsFamily) {
    struct Case {
        const char* role;
        bool mono, sans, bold, italic;
        const char* key;
    };
    // The cases expect these rules: an empty role borrows another role's family (num takes the
    // head's, note2 the note's), and a role absent from the model, such as quote, takes the
    // body's. mono wins over both the role and sans, and sans with bold gives the sans bold face.
    const Case cases[] = {
        {"body", false, false, false, false, "eb-garamond-regular"},
        {"body", false, false, true, true, "eb-garamond-bolditalic"},
        {"head", false, false, false, false, "cinzel-regular"},
        {"num", false, false, false, false, "cinzel-regular"},  // no number font: the head's
        {"drop", false, false, false, false, "lora-regular"},
        {"sans", false, false, false, false, "manrope-regular"},
        {"note", false, false, false, false, "lora-regular"},
        {"note2", false, false, false, false, "lora-regular"},  // none of its own: the note's
        {"quote", false, false, false, false, "eb-garamond-regular"},
        {"head", true, false, false, false, "ibm-plex-mono-regular"},
        {"body", false, true, true, false, "manrope-bold"},
        {"body", true, true, false, false, "ibm-plex-mono-regular"},
    };
    Engine& e = engine();
    for (const Case& c : cases) {
        RunStyle style;
        style.mono = c.mono;
        style.sans = c.sans;
        style.bold = c.bold;
        style.italic = c.italic;
        const Face* face = e.fam(c.role, style);
        ASSERT_NE(face, nullptr) << c.role;
        EXPECT_EQ(face->key, c.key) << c.role << c.mono << c.sans;
    }
    // A family that was never loaded falls back rather than losing the text.
    model["fonts"]["head"] = "no-such-font";
    EXPECT_EQ(engine().fam("head", {})->key, "eb-garamond-regular");
    model["fonts"] = "garbage";
    EXPECT_EQ(engine().fam("body", {})->key, "eb-garamond-regular");
}

TEST_F(EngineText, SpaceWidthIsTheRolesSpaceWithTracking) {
    Engine& e = engine();
    const Face* body = faces->face("eb-garamond", false, false);
    const Face* head = faces->face("cinzel", false, false);
    EXPECT_NEAR(e.spaceW("body", 11), e.measure(body, " ", 11), 1e-9);
    EXPECT_NEAR(e.spaceW("head", 20), e.measure(head, " ", 20), 1e-9);
    // Tracking is added twice to a space, once for each side. At 20 pt with 0.1 tracking, that is
    // 4 pt more than the plain space.
    EXPECT_NEAR(e.spaceW("head", 20, 0.1), e.measure(head, " ", 20) + 0.1 * 20 * 2, 1e-9);
    EXPECT_NEAR(e.spaceW("body", 11, 0.05), e.measure(body, " ", 11) + 0.05 * 11 * 2, 1e-9);
    EXPECT_GT(e.spaceW("body", 11), 0);
}

// Empty input, input of only spaces, and a lone soft hyphen all give no words, since a soft hyphen
// at a word's edge is dropped.
TEST_F(EngineText, NoWordsFromNothing) {
    EXPECT_TRUE(wordsOf("").empty());
    EXPECT_TRUE(wordsOf("   ").empty());
    EXPECT_TRUE(wordsOf("\u00AD").empty());
}

}  // namespace
}  // namespace orvelle::print
