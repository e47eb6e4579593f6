// The font library: its table, the lookup from stacks to fonts, variant
// choice, and the names it writes into stylesheets.
#include <gtest/gtest.h>

#include <set>

#include "core/render/fonts.h"

using namespace orvelle;
using namespace orvelle::render;

namespace {

// An unknown id gives a one-item "(missing)" list rather than dereferencing an empty result, so
// the comparison fails with a readable value.
std::vector<std::string> variantsOf(const std::string& id) {
    auto font = fontById(id);
    return font ? font->variants : std::vector<std::string>{"(missing)"};
}

}  // namespace

// Fixed positions are checked at both ends and around index 10, so adding or reordering entries
// breaks this test on purpose.
TEST(FontLibrary, TableHoldsTheNinetyEightFontsInOrder) {
    std::vector<FontEntry> lib = FONT_LIB();
    ASSERT_EQ(lib.size(), 98u);
    EXPECT_EQ(lib.front().id, "eb-garamond");
    EXPECT_EQ(lib[10].id, "pinyon-script");
    EXPECT_EQ(lib[11].id, "lora");
    EXPECT_EQ(lib.back().id, "yellowtail");

    // insert().second is false for a duplicate, so every id and every display name must be unique.
    std::set<std::string> ids, names;
    std::map<std::string, int> perCat;
    for (const FontEntry& e : lib) {
        EXPECT_TRUE(ids.insert(e.id).second) << e.id;
        EXPECT_TRUE(names.insert(e.name).second) << e.name;
        EXPECT_FALSE(e.variants.empty()) << e.id;
        // Guarded so that front() is never called on an empty list; the failure above has already
        // been recorded.
        if (!e.variants.empty()) {
            EXPECT_EQ(e.variants.front(), "regular") << e.id;
        }
        ++perCat[e.cat];
        // A built-in face uses its FONTS stack; every other font its quoted
        // name and its category's fallback.
        if (e.builtin.empty())
            EXPECT_EQ(e.stack, stackFor(e.name, e.cat)) << e.id;
        else
            EXPECT_EQ(e.stack, builtinStack(e.builtin)) << e.id;
    }
    // The categories add up to the whole table: 36 + 23 + 20 + 18 + 1 = 98.
    EXPECT_EQ(perCat["serif"], 5 + 31);
    EXPECT_EQ(perCat["sans"], 4 + 19);
    EXPECT_EQ(perCat["display"], 20);
    EXPECT_EQ(perCat["script"], 1 + 17);
    EXPECT_EQ(perCat["mono"], 1);
}

// Each expected list keeps the order regular, italic, bold, bolditalic, so the comparison also
// checks the order of the stored variants.
TEST(FontLibrary, VariantsFollowTheList) {
    using V = std::vector<std::string>;
    const V all = {"regular", "italic", "bold", "bolditalic"};
    struct Case {
        const char* id;
        V variants;
    } cases[] = {
        {"eb-garamond", all},
        {"manrope", {"regular", "bold"}},
        {"pinyon-script", {"regular"}},
        {"cardo", {"regular", "italic", "bold"}},
        {"sorts-mill-goudy", {"regular", "italic"}},
        {"dm-serif-display", {"regular", "italic"}},
        {"almendra", all},
        {"cinzel-decorative", {"regular", "bold"}},
        {"creepster", {"regular"}},
        {"tangerine", {"regular", "bold"}},
        {"exo-2", all},
        {"bebas-neue", {"regular"}},
    };
    // variantsOf's "(missing)" sentinel makes a wrong id show up here as a mismatch.
    for (const Case& c : cases) EXPECT_EQ(variantsOf(c.id), c.variants) << c.id;
}

// The basic flag must agree with membership in BASIC_FONTS in both directions: a listed font
// without the flag fails, and so does a flagged font that is not listed.
TEST(FontLibrary, BasicFontsAndCategories) {
    ASSERT_EQ(BASIC_FONTS().size(), 14u);
    for (const FontEntry& e : FONT_LIB()) {
        bool listed = std::find(BASIC_FONTS().begin(), BASIC_FONTS().end(), e.id) != BASIC_FONTS().end();
        EXPECT_EQ(e.basic, listed) << e.id;
    }
    std::vector<std::pair<std::string, std::string>> cats;
    for (const FontCat& c : FONT_CATS()) cats.emplace_back(c.key, c.label);
    // Keys and labels are compared as one ordered list, so the chooser's order of categories is
    // fixed.
    EXPECT_EQ(cats, (std::vector<std::pair<std::string, std::string>>{{"all", "All"},
                                                                       {"mine", "My Fonts"},
                                                                       {"google", "Added from Google"},
                                                                       {"serif", "Serif"},
                                                                       {"sans", "Sans serif"},
                                                                       {"display", "Display"},
                                                                       {"script", "Script"},
                                                                       {"mono", "Monospace"}}));
}

TEST(FontLibrary, FileNamesAndExtensions) {
    // The path is print/fonts/<id>-<variant>.<ext>, with the extension from FONT_EXT.
    EXPECT_EQ(fontFileName("eb-garamond", "bolditalic"), "print/fonts/eb-garamond-bolditalic.ttf");
    EXPECT_EQ(fontFileName("opendyslexic", "regular"), "print/fonts/opendyslexic-regular.otf");
    EXPECT_EQ(FONT_EXT("opendyslexic"), "otf");
    EXPECT_EQ(FONT_EXT("lora"), "ttf");
    // FONT_EXT falls back to ttf for any id it does not know, but fontFilePath refuses such an id
    // with an error message.
    EXPECT_EQ(FONT_EXT("no-such-font"), "ttf");
    auto unknown = fontFilePath("no-such-font", "regular");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "The font “no-such-font” is not one that comes with Orvelle.");
}

// famOf takes the first family of the stack, trims it, strips one kind of quote, and compares it
// case-sensitively with the library names. When nothing matches it answers eb-garamond, while
// fontOfStack answers with nothing.
TEST(FontLibrary, StackToFont) {
    struct Case {
        const char* stack;
        const char* id;
    } cases[] = {
        {"'EB Garamond', Garamond, Georgia, serif", "eb-garamond"},
        {"Manrope, 'Helvetica Neue', Arial, sans-serif", "manrope"},
        {"'OpenDyslexic', 'Comic Sans MS', Verdana, sans-serif", "opendyslexic"},
        {"'Lora', Georgia, serif", "lora"},                 // exact stack of the entry
        {"\"Lora\", Times, serif", "lora"},                 // first family, quotes removed
        {"  Cinzel  , serif", "cinzel"},                    // trimmed
        {"'Playfair Display', Georgia, serif", "playfair-display"},  // not the built-in stack: by name
        {"'lora', Georgia, serif", "eb-garamond"},          // names compare exactly
        {"'Comic Sans MS', cursive", "eb-garamond"},
        {"", "eb-garamond"},
    };
    for (const Case& c : cases) EXPECT_EQ(famOf(c.stack), c.id) << c.stack;
    EXPECT_FALSE(fontOfStack("'Nothing Here', serif"));
}

// pickVariant first keeps the requested italic-ness, then the boldness. For example, with regular,
// italic and bold, a request for bolditalic returns italic, because italic-ness outranks boldness.
TEST(FontLibrary, PickVariant) {
    using V = std::vector<std::string>;
    struct Case {
        V variants;
        const char* wanted;
        const char* picked;
    } cases[] = {
        {{"regular", "bold"}, "bolditalic", "bold"},  // no italic at all: boldness decides
        {{"regular", "bold"}, "italic", "regular"},
        {{"regular", "italic", "bold", "bolditalic"}, "bolditalic", "bolditalic"},
        {{"regular", "italic"}, "bold", "regular"},
        {{"regular", "italic"}, "bolditalic", "italic"},  // same italic-ness first
        {{"regular", "italic", "bold"}, "bolditalic", "italic"},
        {{"regular"}, "bolditalic", "regular"},
    };
    for (const Case& c : cases) EXPECT_EQ(pickVariant(c.variants, c.wanted), c.picked) << c.wanted;
    // An empty variant list returns an empty string rather than a guess.
    EXPECT_EQ(pickVariant({}, "regular"), "");
}

// Names reach stylesheets inside quotes; whatever an added font is called, it
// must stay one CSS string.
TEST(FontLibrary, NamesAreEscapedInStacks) {
    // quoteFamily wraps the name in single quotes and backslash-escapes quotes and backslashes. It
    // writes a newline as \a and < as \3c, each followed by a space that ends the CSS hex escape,
    // so a name can neither close the string nor the style element.
    struct Case {
        const char* name;
        const char* quoted;
    } cases[] = {
        {"Lora", "'Lora'"},
        {"O'Brien Sans", "'O\\'Brien Sans'"},
        {"Back\\slash", "'Back\\\\slash'"},
        {"A'; } body { color: red; } x{'", "'A\\'; } body { color: red; } x{\\''"},
        {"Two\nLines", "'Two\\a Lines'"},
        {"x</style><script>", "'x\\3c /style>\\3c script>'"},
    };
    for (const Case& c : cases) EXPECT_EQ(quoteFamily(c.name), c.quoted) << c.name;
    // The fallback depends on the category; display and any unknown category both fall back to
    // Georgia, serif.
    EXPECT_EQ(stackFor("My Hand", "script"), "'My Hand', cursive");
    EXPECT_EQ(stackFor("Code", "mono"), "'Code', Courier, monospace");
    EXPECT_EQ(stackFor("Odd", "whatever"), "'Odd', Georgia, serif");
    EXPECT_EQ(stackFor("Big", "display"), "'Big', Georgia, serif");
    EXPECT_EQ(stackFor("Plain", "sans"), "'Plain', Arial, sans-serif");
}

TEST(FontLibrary, ScreenFaces) {
    EXPECT_EQ(fontFaceRule("Lora", "print/fonts/lora-bolditalic.ttf", "ttf", "bolditalic"),
              "@font-face{font-family:'Lora';src:url(\"print/fonts/lora-bolditalic.ttf\") format(\"truetype\");"
              "font-weight:700;font-style:italic;font-display:swap}");
    EXPECT_EQ(fontFaceRule("O'Hand", "blob:a\"b\\c<", "otf", "regular"),
              "@font-face{font-family:'O\\'Hand';src:url(\"blob:a\\\"b\\\\c\\3c \") format(\"opentype\");"
              "font-weight:400;font-style:normal;font-display:swap}");

    // The given prefix is joined to each font's file path.
    std::string css = screenFontFaces("/assets/");
    std::size_t rules = 0;
    // Searching again from at + 1 counts each rule once.
    for (std::size_t at = css.find("@font-face"); at != std::string::npos; at = css.find("@font-face", at + 1)) ++rules;
    std::size_t expected = 0;
    for (const FontEntry& e : FONT_LIB())
        if (e.builtin.empty() || e.id == "opendyslexic") expected += e.variants.size();
    EXPECT_EQ(rules, expected);
    EXPECT_EQ(css.find("'EB Garamond'"), std::string::npos);  // the interface has its own
    EXPECT_NE(css.find("font-family:'OpenDyslexic';src:url(\"/assets/print/fonts/opendyslexic-bold.otf\") "
                       "format(\"opentype\");font-weight:700;font-style:normal"),
              std::string::npos);
    EXPECT_NE(css.find("url(\"/assets/print/fonts/cardo-italic.ttf\")"), std::string::npos);
    // Cardo has no bolditalic variant, so no rule names that file.
    EXPECT_EQ(css.find("cardo-bolditalic"), std::string::npos);
}

TEST(FontLibrary, ChooserListNotesAndSamples) {
    auto ids = [](const std::vector<FontEntry>& list) {
        std::vector<std::string> out;
        for (const FontEntry& e : list) out.push_back(e.id);
        return out;
    };
    // Both the category and the query must match. "GARAMOND" finds two names regardless of case,
    // while "cinzel" under serif finds nothing, and "mine" is empty because this test adds no user
    // fonts.
    EXPECT_EQ(ids(fontList("all", "GARAMOND")), (std::vector<std::string>{"eb-garamond", "cormorant-garamond"}));
    EXPECT_EQ(ids(fontList("mono", "")), std::vector<std::string>{"ibm-plex-mono"});
    EXPECT_EQ(fontList("script", "").size(), 18u);
    EXPECT_TRUE(fontList("mine", "").empty());
    EXPECT_TRUE(fontList("serif", "cinzel").empty());

    struct Case {
        const char* id;
        const char* role;
        const char* notes;
    } cases[] = {
        {"eb-garamond", "body", ""},
        {"manrope", "body", " · no italic: Orvelle slants it"},
        {"manrope", "head", " · no italic"},
        {"pinyon-script", "printBody", " · no italic: Orvelle slants it · may be hard to read as body text"},
        {"creepster", "body",
         " · no italic: Orvelle slants it · may be hard to read as body text · Western European languages only"},
        {"creepster", "drop", " · no italic · Western European languages only"},
        {"arvo", "body", " · Western European languages only"},
    };
    // The notes depend on the role. A missing italic reads "Orvelle slants it" for the body roles
    // but just "no italic" for head and drop, and the readability warning appears only for the
    // body roles.
    for (const Case& c : cases) EXPECT_EQ(fontListNotes(*fontById(c.id), c.role), c.notes) << c.id << " " << c.role;
    // A user copy of a library entry is described by its source instead.
    FontEntry google = *fontById("lora");
    google.user = true;
    google.source = "google";
    EXPECT_EQ(fontListNotes(google, "head"), " · from Google ☁");
    google.source = "yours";
    EXPECT_EQ(fontListNotes(google, "head"), " · yours");

    // Body and drop use fixed sample texts and head shows the given title, while num falls back to
    // "Chapter One" when the title is blank.
    EXPECT_EQ(fontSample("body", "Night Tide"), "It was a bright cold day in April");
    EXPECT_EQ(fontSample("drop", "Night Tide"), "A B C D E F G");
    EXPECT_EQ(fontSample("head", "Night Tide"), "Night Tide");
    EXPECT_EQ(fontSample("num", "  "), "Chapter One");
}
