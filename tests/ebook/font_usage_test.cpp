// Which faces and features an ebook's text uses, worked out by the cascade
// of the book stylesheet over the pages, and which variants that embeds.
#include <gtest/gtest.h>

#include <harfbuzz/hb.h>

#include "core/base/data.h"
#include "core/base/zip.h"
#include "core/ebook/epub.h"
#include "core/ebook/font_usage.h"
#include "core/model/book.h"
#include "core/render/fonts.h"
#include "core/render/stylesheet.h"
#include "core/render/styles.h"

using namespace orvelle;
using json::Json;

namespace {

// Wraps a body fragment into a complete XHTML page with xml:lang en, the form in which the
// analysis reads pages.
std::string page(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
           "xml:lang=\"en\" lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>A Title</title>\n</head>\n<body>\n" +
           body + "\n</body>\n</html>\n";
}

// Analyses one page under the given CSS. Returns nullopt when the analysis fails.
std::optional<ebook::FontUses> usesOf(const std::string& css, const std::string& body) {
    std::string p = page(body);
    return ebook::ebookFontUses(css, {p});
}

// Gives an empty set for a family the text never uses, so cases can expect {}.
std::set<std::string> variantsOf(const ebook::FontUses& uses, const std::string& family) {
    auto it = uses.variants.find(family);
    return it == uses.variants.end() ? std::set<std::string>{} : it->second;
}

using Set = std::set<std::string>;

}  // namespace

// base puts the list Spectral, Georgia, serif on body. The cases show that every family of a list
// gets the variants, and that family keys are lowercased without quotes.
TEST(FontUses, TheCascadeFindsEachRunsVariant) {
    const std::string base = "body { font-family: 'Spectral', Georgia, serif; }\n";
    struct Case {
        const char* what;
        std::string css;
        std::string body;
        const char* family;
        Set want;
    };
    // Worked cases: weight 300 with bolder gives 400, which is regular, while 600 counts as bold
    // and 500 does not. An @media rule and a ::first-line rule each keep both variants, because
    // the rule may or may not apply and the rest of the paragraph stays regular. A wrapping div
    // without text of its own records nothing for its own family, but the italic it sets is
    // inherited.
    const Case cases[] = {
        {"plain text", "", "<p>Words.</p>", "spectral", {"regular"}},
        {"every family of the list", "", "<p>Words.</p>", "georgia", {"regular"}},
        {"headings are bold before any rule", "", "<h1>Title</h1>", "spectral", {"bold"}},
        {"an author rule beats the reader's own", ".chapter-title { font-weight: 400 }",
         "<h1 class=\"chapter-title\">Title</h1>", "spectral", {"regular"}},
        {"emphasis and strong emphasis", "", "<p>a <em>b</em> <strong><em>c</em></strong></p>", "spectral",
         {"regular", "italic", "bolditalic"}},
        {"a weight of 600 is bold, 500 is not", "h2.subhead { font-weight: 600 } p.x { font-weight: 500 }",
         "<h2 class=\"subhead\">Sub</h2><p class=\"x\">x</p>", "spectral", {"bold", "regular"}},
        {"bolder counts from the parent", "p { font-weight: 300 } b { font-weight: bolder }",
         "<p>a <b>b</b></p>", "spectral", {"regular"}},
        {"an element without text of its own adds nothing", "div.wrap { font-family: Lato; font-style: italic }",
         "<div class=\"wrap\"><p style=\"font-family: Inter\">x</p></div>", "lato", {}},
        {"its text inherits the inline family", "div.wrap { font-family: Lato; font-style: italic }",
         "<div class=\"wrap\"><p style=\"font-family: Inter\">x</p></div>", "inter", {"italic"}},
        {"a list item counts even without text", ".toc li { font-family: Lato }",
         "<ol class=\"toc\"><li><a href=\"#\">One</a></li></ol>", "lato", {"regular"}},
        {"pictures and breaks draw no text", "img, br { font-family: Lato }", "<p>x<br/><img src=\"a.png\"/></p>",
         "lato", {}},
        {"child, sibling and structural selectors",
         ".chapter-head > p:first-child { font-style: italic } p + p { font-weight: bold } "
         "p:not(.keep):last-child { font-family: Lato }",
         "<div class=\"chapter-head\"><p>a</p><p>b</p><p class=\"keep\">c</p></div>", "spectral",
         {"italic", "bold"}},
        {"a selector that does not match adds nothing", "section.element-part p { font-family: Lato }",
         "<section class=\"element element-chapter\"><p>x</p></section>", "lato", {}},
        {"important beats a stronger selector", "p { font-style: italic !important } #x.y p { font-style: normal }",
         "<div id=\"x\" class=\"y\"><p>x</p></div>", "spectral", {"italic"}},
        {"the font shorthand", "p { font: italic bold 1.1em/1.3 'Lora', serif }", "<p>x</p>", "lora",
         {"bolditalic"}},
        {"inherit takes the parent's family", ".a { font-family: Lato } .a p { font-family: Inter } .a p.b { "
                                              "font-family: inherit }",
         "<div class=\"a\"><p class=\"b\">x</p></div>", "lato", {"regular"}},
        {"::before with content", ".dedication::before { content: '\\2014'; font-family: Lato; font-weight: bold }",
         "<p class=\"dedication\">x</p>", "lato", {"bold"}},
        {"::after without content draws nothing", "p::after { content: none; font-family: Lato }", "<p>x</p>",
         "lato", {}},
        {"an @media rule may apply or not", "@media screen and (max-width: 420px) { p { font-weight: bold } }",
         "<p>x</p>", "spectral", {"regular", "bold"}},
        {"a rule of another language does not apply", "p:lang(de) { font-family: Lato }", "<p>x</p>", "lato", {}},
        {"the first line of a paragraph", "p.first-line::first-line { font-style: italic }",
         "<p class=\"first-line\">Once upon a time</p>", "spectral", {"regular", "italic"}},
    };
    // Each case is analysed on top of base, and the variants of one family are compared; c.what
    // labels the failure.
    for (const Case& c : cases) {
        auto uses = usesOf(base + c.css, c.body);
        ASSERT_TRUE(uses) << c.what;
        EXPECT_EQ(variantsOf(*uses, c.family), c.want) << c.what;
    }
}

// Features are OpenType tags. small-caps gives smcp, and all-small-caps gives smcp plus c2sc. A
// font-feature-settings tag set to 0 is left out, and one with no value counts as on.
TEST(FontUses, FeaturesComeFromVariantValuesAndFeatureSettings) {
    struct Case {
        const char* css;
        const char* body;
        Set want;
    };
    const Case cases[] = {
        {"", "<p>plain</p>", {}},
        {".lead { font-variant: small-caps }", "<p><span class=\"lead\">Once</span> upon</p>", {"smcp"}},
        {"p { font-variant-caps: all-small-caps; font-variant-numeric: oldstyle-nums tabular-nums }",
         "<p>x</p>",
         {"smcp", "c2sc", "onum", "tnum"}},
        {"p { font-feature-settings: \"onum\" 1, \"liga\" 0, 'ss01' }", "<p>x</p>", {"onum", "ss01"}},
        {"sup { font-variant-position: super } p { font-variant-ligatures: discretionary-ligatures }",
         "<p>x<sup>1</sup></p>",
         {"sups", "dlig"}},
        // Small capitals on a first line only: the subset must keep them.
        {"p.first-line::first-line { font-variant: small-caps }", "<p class=\"first-line\">Once</p>", {"smcp"}},
        // Asked for where no text is: nothing to keep.
        {".empty { font-variant: small-caps } .empty p { font-variant: normal }",
         "<div class=\"empty\"><p>x</p></div>",
         {}},
        // The shorthand resets what it does not name.
        {"p { font-variant: small-caps } p.x { font: 1em serif }", "<p class=\"x\">x</p>", {}},
    };
    // These cases run without base, so only their own CSS applies.
    for (const Case& c : cases) {
        auto uses = usesOf(std::string(c.css), c.body);
        ASSERT_TRUE(uses) << c.css;
        EXPECT_EQ(uses->features, c.want) << c.css;
    }
}

// Font-affecting constructs the cascade cannot evaluate make the whole analysis fail: var(),
// :has() carrying a font property, all, a system font keyword, and an unterminated rule. Rules
// that set no font property or draw no text pass, @font-face is accepted, and commented-out text
// is ignored.
TEST(FontUses, RulesItCannotReadMakeTheAnalysisFail) {
    struct Case {
        const char* css;
        bool fails;
    };
    const Case cases[] = {
        {"p { font-family: var(--body) }", true},
        {"p:has(em) { font-weight: bold }", true},
        {"p { all: unset }", true},
        {"p { font: caption }", true},
        {"p { font-weight: bold ", true},                // cut short
        {"p:has(em) { color: red }", false},             // no font property: irrelevant
        {"::selection { font-weight: bold }", false},    // draws no text of its own
        {"@font-face { font-family: X; src: url(x.ttf) } p { font-weight: bold }", false},
        {"/* p { font-family: var(--x) } */ p { color: red }", false},
    };
    // !usesOf is true exactly when the analysis returned nullopt.
    for (const Case& c : cases) EXPECT_EQ(!usesOf(c.css, "<p>x <em>y</em></p>"), c.fails) << c.css;
    // A page that isn't well-formed can't be analysed either.
    EXPECT_FALSE(usesOf("", "<p>x <em>y</p>"));
}

// Every design's stylesheet must be one the cascade can read: a design it
// can't read would quietly embed every variant of its fonts.
TEST(FontUses, EveryDesignsStylesheetCanBeRead) {
    // The body uses the classes a design's stylesheet may style: chapter head and number, a drop
    // cap, first-line, a subheading, a note blockquote, a list and a table.
    const std::string body =
        "<section class=\"element element-chapter\" epub:type=\"chapter\" id=\"c1\"><div class=\"chapter-head\">"
        "<p class=\"chapter-number\">1</p><h1 class=\"chapter-title\">Harbour</h1></div>"
        "<p class=\"first first-line\"><span class=\"dropcap\">T</span>he tide <em>came</em> in.</p>"
        "<h2 class=\"subhead\">Sub</h2><blockquote class=\"note\"><p>A note</p></blockquote>"
        "<ol><li>One</li></ol><table class=\"table\"><tr><th>H</th><td>D</td></tr></table></section>";
    // Every design listed in styles.json is applied to a blank book through styleId and analysed
    // with the CSS built for three platforms.
    for (const Json& design : data::table("styles.json")["STYLES"]) {
        std::string id = design["id"];
        Json book = model::blankBook();
        model::ensureDefaults(book);
        book["styleId"] = id;
        Json style = render::currentStyle(book, Json::array());
        for (const char* platform : {"kindle", "kobo", "generic"}) {
            std::string css = render::buildCSS(style, Json::object(), "", platform);
            auto uses = usesOf(css, body);
            ASSERT_TRUE(uses) << id << " on " << platform;
            // The body face is found under its name.
            std::string family = style["body"];
            family = family.substr(0, family.find(','));
            std::erase(family, '\'');
            std::string lowered;
            for (char c : family) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_TRUE(variantsOf(*uses, lowered).count("regular")) << id << ": " << lowered;
        }
    }
}

// The analysis holds lowercase keys while embeddedVariants receives capitalised names, so the
// expectations require the lookup to match across case. Spectral keeps the two variants it uses.
// Manrope used only italics but offers only uprights, so it gets the nearest variants, regular and
// bold. Lato never appears, so only regular is embedded. With no analysis, every variant offered
// is embedded.
TEST(FontUses, EmbeddedVariantsFollowTheAnalysis) {
    const std::vector<std::string> four = {"regular", "italic", "bold", "bolditalic"};
    const std::vector<std::string> uprights = {"regular", "bold"};
    ebook::FontUses uses;
    uses.variants["spectral"] = {"regular", "bold"};
    uses.variants["manrope"] = {"italic", "bolditalic"};
    struct Case {
        const char* family;
        std::vector<std::string> variants;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"Spectral", four, {"regular", "bold"}},
        {"Manrope", uprights, {"regular", "bold"}},  // no italics: the nearest
        {"Lato", four, {"regular"}},                 // never used: regular only
    };
    for (const Case& c : cases) EXPECT_EQ(ebook::embeddedVariants(c.family, c.variants, uses), c.want) << c.family;
    EXPECT_EQ(ebook::embeddedVariants("Lato", four, std::nullopt), four);  // no analysis: every variant
}

namespace {

// Wraps the bytes in a HarfBuzz blob without copying them, reads face 0, and collects every code
// point its character map covers. The set, face and blob are destroyed before the copy is
// returned.
std::set<std::uint32_t> fontCharacters(const std::string& bytes) {
    hb_blob_t* blob = hb_blob_create(bytes.data(), bytes.size(), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_set_t* set = hb_set_create();
    hb_face_collect_unicodes(face, set);
    std::set<std::uint32_t> out;
    // Starting from HB_SET_VALUE_INVALID, hb_set_next yields the smallest member first and returns
    // false after the last one.
    for (hb_codepoint_t cp = HB_SET_VALUE_INVALID; hb_set_next(set, &cp);) out.insert(cp);
    hb_set_destroy(set);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return out;
}

}  // namespace

// Skipped when the library font files cannot be found, since the embedded files are compared with
// them.
TEST(FontUses, AnEpubEmbedsOnlyTheVariantsItsTextUses) {
    if (!render::fontFilePath("eb-garamond", "bold").ok())
        GTEST_SKIP() << "The library fonts are not installed (set ORVELLE_ASSETS); fonts were not checked.";
    // Body text without any bold; bold only in a subheading, italic in the
    // text. Nothing is bold and italic at once.
    Json book = model::blankBook();
    model::ensureDefaults(book);
    book["styleId"] = "harbor";
    book["fonts"] = {{"body", "eb-garamond"}};
    Json chapter = model::newElement("chapter");
    chapter["title"] = "Harbour";
    // The em gives italic, and the subhead is bold by default in the design, with Ż in it. No text
    // is bold and italic at once, so three of the four variants should be embedded.
    chapter["html"] = "<p>The tide came in <em>slowly</em>.</p><h2 class=\"subhead\">Żeglarz</h2><p>Then it went.</p>";
    book["elements"] = Json::array({chapter});
    ebook::EpubOptions options;
    options.platform = "apple";
    auto built = ebook::buildEpub(book, options);
    ASSERT_TRUE(built.ok()) << built.error();
    auto zip = zip::Reader::open(built->bytes);
    ASSERT_TRUE(zip.ok());
    std::string css = *zip->read("OEBPS/css/book.css");
    std::string opf = *zip->read("OEBPS/content.opf");
    // Each used variant must be present in three places: the zip, the manifest and the
    // stylesheet's references.
    for (const char* file : {"fonts/eb-garamond-regular.ttf", "fonts/eb-garamond-italic.ttf",
                             "fonts/eb-garamond-bold.ttf"}) {
        EXPECT_TRUE(zip->has(std::string("OEBPS/") + file)) << file;
        EXPECT_NE(opf.find(file), std::string::npos) << file;
        EXPECT_NE(css.find(file), std::string::npos) << file;
    }
    EXPECT_FALSE(zip->has("OEBPS/fonts/eb-garamond-bolditalic.ttf"));
    EXPECT_EQ(opf.find("eb-garamond-bolditalic"), std::string::npos);
    // The heading's bold face is cut to the book's characters like the others.
    auto bold = fontCharacters(*zip->read("OEBPS/fonts/eb-garamond-bold.ttf"));
    // The full bold font is read too, to show that Ж exists there, so its absence from the
    // embedded file comes from subsetting.
    auto original = fontCharacters(*render::fontFileBytes("eb-garamond", "bold"));
    EXPECT_TRUE(bold.count(0x17B));   // Ż
    EXPECT_FALSE(bold.count(0x416));  // Ж: in the font, not in the book
    EXPECT_TRUE(original.count(0x416));
}
