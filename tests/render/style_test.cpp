// Book styles: the tables, resolving a book's look, and fonts by role.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/base/data.h"
#include "core/render/fonts.h"
#include "core/render/styles.h"

namespace orvelle::render {
namespace {

using json::Json;

// Starts a book with an empty elements array and copies each given field over it, so a field can
// also replace elements.
Json bookWith(const Json& fields) {
    Json book = {{"elements", Json::array()}};
    for (auto& [k, v] : fields.items()) book[k] = v;
    return book;
}

// If the style is missing, a non-fatal failure is recorded and a shared empty object is returned,
// so callers always get a reference that stays valid.
const Json& builtin(std::string_view id) {
    const Json* s = builtinStyle(id);
    EXPECT_NE(s, nullptr) << id;
    static const Json NONE = Json::object();
    return s ? *s : NONE;
}

// There must be exactly 36 styles, from "longitude" first to "belleepoque" last. Each has a unique
// id, a name, a blurb, an ornament from the ornaments table, and categories known to CATEGORIES.
TEST(StyleTables, BuiltInStylesAreCompleteAndReferToRealFontsAndOrnaments) {
    const Json& styles = STYLES();
    ASSERT_EQ(styles.size(), 36u);
    EXPECT_EQ(styles[0]["id"], "longitude");
    EXPECT_EQ(styles[35]["id"], "belleepoque");
    std::set<std::string> ornaments;
    for (const Json& o : data::table("ornaments.json")["ORNAMENTS"]) ornaments.insert(o["id"].get<std::string>());
    std::set<std::string> ids;
    for (const Json& s : styles) {
        std::string id = s["id"];
        // insert returns false as its second value when the id was already present, which marks a
        // duplicate.
        EXPECT_TRUE(ids.insert(id).second) << "duplicate " << id;
        EXPECT_FALSE(s.value("name", "").empty()) << id;
        EXPECT_FALSE(s.value("blurb", "").empty()) << id;
        EXPECT_TRUE(ornaments.count(s.value("ornament", ""))) << id << " ornament " << s.value("ornament", "");
        // Every stack a design names must be exactly the library's stack of
        // one of its fonts, or metrics, embedding and print lose the font.
        for (const char* key : {"body", "head", "numFont", "dropFont"}) {
            // A style may leave out a font role; only the roles it names are checked.
            if (!s.contains(key)) continue;
            std::string stack = s[key];
            auto font = fontOfStack(stack);
            ASSERT_TRUE(font.has_value()) << id << " " << key << ": " << stack;
            EXPECT_EQ(font->stack, stack) << id << " " << key;
        }
        for (const Json& cat : s["cats"]) {
            bool known = false;
            // Each category is checked by a linear scan over every known category id.
            for (const Json& c : CATEGORIES()) known = known || c["id"] == cat;
            EXPECT_TRUE(known) << id << " " << cat;
        }
    }
    EXPECT_EQ(builtin("holly")["blurb"], "For Christmas and winter books. “Chapter One” in an elegant deep-green script, "
                                         "the title in small caps, laurel breaks.");
}

// There are 41 presets: the 36 styles' headings in style order, then five of their own from index
// 36 ("spaced-caps") to 40 ("title-only"). Preset settings hold heading keys only, so "opener" is
// absent.
TEST(StyleTables, HeadingPresetsAreEveryStylesHeadingThenFiveOfTheirOwn) {
    const Json& presets = HEADING_PRESETS();
    ASSERT_EQ(presets.size(), 41u);
    EXPECT_EQ(presets[0]["id"], "longitude");
    EXPECT_EQ(presets[0]["settings"]["numRule"], true);
    EXPECT_FALSE(presets[0]["settings"].contains("opener"));  // not a heading key
    EXPECT_EQ(presets[36]["id"], "spaced-caps");
    EXPECT_EQ(presets[40]["id"], "title-only");
    ASSERT_NE(headingPreset("bold-left"), nullptr);
    EXPECT_EQ((*headingPreset("bold-left"))["settings"]["headAlign"], "left");
    EXPECT_EQ(headingPreset("nope"), nullptr);
    EXPECT_EQ(HEAD_KEYS().size(), 23u);
    EXPECT_EQ(CUSTOM_KEYS().size(), 23u);
}

// A missing styleId, an unknown one, and a non-string one (7) all resolve to the first style,
// longitude.
TEST(StyleResolve, UnknownOrMissingStyleIdFallsBackToTheFirstStyle) {
    for (const Json& book : {bookWith({}), bookWith({{"styleId", "gone"}}), bookWith({{"styleId", 7}})})
        EXPECT_EQ(baseStyle(book, Json::array())["id"], "longitude");
    EXPECT_EQ(baseStyle(bookWith({{"styleId", "noir"}}), Json::array())["id"], "noir");
}

// With the title-only preset, number becomes "none" and the heading keys the preset does not set
// are removed. titleRule, not being a heading key, survives.
TEST(StyleResolve, TitleOnlyPresetDropsHeadingKeysThePresetLacks) {
    Json style = applyMods(builtin("longitude"), {{"heading", "title-only"}});
    EXPECT_EQ(style["number"], "none");
    EXPECT_FALSE(style.contains("numRule"));
    EXPECT_FALSE(style.contains("ruleColor"));
    EXPECT_FALSE(style.contains("numWeight"));
    EXPECT_EQ(style["titleSize"], 1.7);
    // Not a heading key: the title page rule stays.
    EXPECT_EQ(style["titleRule"], true);
    // A built-in style's heading brings its heading font along.
    Json withNoir = applyMods(builtin("longitude"), {{"heading", "noir"}});
    EXPECT_EQ(withNoir["head"], builtin("noir")["head"]);
    EXPECT_EQ(withNoir["body"], builtin("longitude")["body"]);
}

// From harbor's base values 0.9, 1.35 and 4, headingSize 1.2 gives 1.08, 1.62 and 4.8. headingSize
// 0.85 with textSize 1.4 gives 0.765, 1.35×0.85×1.4 = 1.6065, and 3.4. So textSize scales only
// titleSize.
TEST(StyleResolve, SizesScaleWithHeadingAndTitleSize) {
    struct Case {
        const char* style;
        Json mods;
        double numSize, titleSize, topSpace;
    };
    Json noTopSpace = builtin("harbor");
    noTopSpace.erase("topSpace");
    const Case cases[] = {
        {"harbor", {{"headingSize", 1.2}}, 1.08, 1.62, 4.8},
        {"harbor", {{"headingSize", 0.85}, {"textSize", 1.4}}, 0.765, 1.6065, 3.4},
        {"harbor", Json::object(), 0.9, 1.35, 4},
    };
    for (const Case& c : cases) {
        Json s = applyMods(builtin(c.style), c.mods);
        // EXPECT_DOUBLE_EQ allows a few ulps of difference, so products such as 1.35×0.85×1.4
        // compare equal despite rounding.
        EXPECT_DOUBLE_EQ(s["numSize"].get<double>(), c.numSize) << c.mods.dump();
        EXPECT_DOUBLE_EQ(s["titleSize"].get<double>(), c.titleSize) << c.mods.dump();
        EXPECT_DOUBLE_EQ(s["topSpace"].get<double>(), c.topSpace) << c.mods.dump();
    }
    // An unset space above takes its default of 3 before scaling.
    EXPECT_DOUBLE_EQ(applyMods(noTopSpace, {{"headingSize", 1.2}})["topSpace"].get<double>(), 3.6);
}

// The heading preset is applied first, then the record's own keys, then the builder's custom keys.
// The remaining keys check spacing, ornament image, notes, and values taken from harbor or
// defaults.
TEST(StyleResolve, ModificationsOverrideInTheirOrder) {
    Json mods = {{"heading", "bold-left"},
                 {"number", "roman"},
                 {"opener", "dropcap"},
                 {"headAlign", "center"},
                 {"custom", {{"headAlign", "right"}, {"numColor", true}, {"opener", "none"}}},
                 {"dropLines", 4},
                 {"spacing", "space"},
                 {"paraSpace", 1.1},
                 {"links", "plain"},
                 {"ornament", "moon"},
                 {"ornamentImg", "data:image/png;base64,AAAA"},
                 {"ornamentSize", 1.5},
                 {"clarify", false},
                 {"ruleColor", "#123456"},
                 {"note2", "letter"}};
    Json s = applyMods(builtin("harbor"), mods);
    EXPECT_EQ(s["number"], "roman");        // the record's number beats the preset's
    EXPECT_EQ(s["opener"], "dropcap");      // `opener` is not a builder key
    EXPECT_EQ(s["headAlign"], "right");     // the builder comes after the preset
    EXPECT_EQ(s["numColor"], true);
    EXPECT_EQ(s["dropLines"], 4);
    // The mod spacing "space" appears in the resolved style as spaced = true.
    EXPECT_EQ(s["spaced"], true);
    EXPECT_EQ(s["paraSpace"], 1.1);
    EXPECT_EQ(s["links"], "plain");
    EXPECT_EQ(s["ornament"], "moon");
    EXPECT_FALSE(s.contains("ornamentImg"));  // only with the custom ornament
    EXPECT_EQ(s["ornamentSize"], 1.5);
    EXPECT_EQ(s["clarify"], false);
    EXPECT_EQ(s["ruleColor"], "#123456");
    EXPECT_EQ(s["wnote"], "boxed");
    EXPECT_EQ(s["wnote2"], "letter");
    EXPECT_EQ(s["whand2"], "homemade-apple");
    EXPECT_EQ(s["afterBreak"], "smallcaps");  // harbor names none
    EXPECT_EQ(s["texts"], "color");
    EXPECT_EQ(s["bubbleMe"], "#b9cfe3");
    EXPECT_EQ(s["headImgSize"], 0.6);

    Json custom = applyMods(builtin("harbor"), {{"ornament", "custom"}, {"ornamentImg", "data:image/png;base64,AA"}});
    EXPECT_EQ(custom["ornamentImg"], "data:image/png;base64,AA");
    // An older top-level alignment counts only when it is not centred.
    EXPECT_EQ(applyMods(builtin("signal"), {{"headAlign", "center"}})["headAlign"], "left");
    EXPECT_EQ(applyMods(builtin("harbor"), {{"headAlign", "right"}})["headAlign"], "right");
    // The design's own after-break opening is kept without a modification.
    EXPECT_EQ(applyMods(builtin("longitude"), Json::object())["afterBreak"], "firstline");
    EXPECT_EQ(applyMods(builtin("longitude"), Json::object())["clarify"], true);
}

// Subheads merge per level: level 1 keeps harbor's smallcaps, level 2 adds the author's align to
// the design's italic case, and level 9 is dropped. The contents settings layer the author's
// values over the design's, over the defaults.
TEST(StyleResolve, SubheadsTitlePageAndContentsAreLayered) {
    Json base = builtin("harbor");
    base["toc"] = {{"place", "centre"}, {"size", 1.1}};
    Json s = applyMods(base, {{"subhead", {{"2", {{"align", "left"}}}, {"9", {{"case", "bold"}}}}},
                              {"titlePage", {{"vpos", "center"}, {"author", "upper"}}},
                              {"toc", {{"size", 1.2}}}});
    EXPECT_EQ(s["subhead"]["1"]["case"], "smallcaps");
    EXPECT_EQ(s["subhead"]["2"], Json({{"case", "italic"}, {"align", "left"}}));
    EXPECT_FALSE(s["subhead"].contains("9"));
    EXPECT_EQ(s["titlePage"]["vpos"], "center");
    EXPECT_EQ(s["titlePage"]["author"], "upper");
    EXPECT_EQ(s["titlePage"]["subtitleLook"], "italic");
    EXPECT_EQ(s["toc"]["place"], "centre");  // the design's
    EXPECT_EQ(s["toc"]["size"], 1.2);        // the author's over the design's
    EXPECT_EQ(s["toc"]["numbers"], "dot");   // the default
}

// withFonts maps role ids (head, body, num, drop) to library stacks. dropFont follows the heading
// font for lantern and harbor but keeps willow's own. Unknown ids change nothing, and an empty
// fonts object returns the style unchanged.
TEST(StyleResolve, FontsByRoleFollowTheHeadingFaceOnlyWhereTheDesignDoes) {
    Json lantern = builtin("lantern");  // drop capitals in its heading face
    Json willow = builtin("willow");    // drop capitals in Pinyon Script
    Json fonts = {{"head", "lora"}};
    std::string lora = fontById("lora")->stack;
    EXPECT_EQ(withFonts(lantern, fonts)["head"], lora);
    EXPECT_EQ(withFonts(lantern, fonts)["dropFont"], lora);
    EXPECT_EQ(withFonts(willow, fonts)["head"], lora);
    EXPECT_EQ(withFonts(willow, fonts)["dropFont"], willow["dropFont"]);
    // A style without a drop face of its own takes the heading font too.
    EXPECT_EQ(withFonts(builtin("harbor"), fonts)["dropFont"], lora);

    Json all = withFonts(willow, {{"body", "cardo"}, {"num", "cinzel"}, {"drop", "allura"}, {"head", "no-such-font"}});
    EXPECT_EQ(all["body"], fontById("cardo")->stack);
    EXPECT_EQ(all["numFont"], fontById("cinzel")->stack);
    EXPECT_EQ(all["dropFont"], fontById("allura")->stack);
    EXPECT_EQ(all["head"], willow["head"]);  // unknown ids change nothing
    EXPECT_EQ(withFonts(willow, Json::object()), willow);
}

// Only the mods under the book's own styleId apply, so harbor's "skull" is ignored, and the book's
// fonts are applied too. With an unknown id, the mods stored under longitude are used.
TEST(StyleResolve, CurrentStyleUsesTheBooksModsForItsStyleAndItsFonts) {
    Json book = bookWith({{"styleId", "ledger"},
                          {"styleMods", {{"ledger", {{"ornament", "moon"}}}, {"harbor", {{"ornament", "skull"}}}}},
                          {"fonts", {{"body", "lora"}}}});
    Json s = currentStyle(book, Json::array());
    EXPECT_EQ(s["id"], "ledger");
    EXPECT_EQ(s["ornament"], "moon");
    EXPECT_EQ(s["body"], fontById("lora")->stack);
    // An unknown style id renders as the first style with that style's changes.
    Json lost = bookWith({{"styleId", "gone"}, {"styleMods", {{"longitude", {{"ornament", "sun"}}}}}});
    EXPECT_EQ(currentStyle(lost, Json::array())["ornament"], "sun");
}

// A list entry with the book's saved id wins over the book's copy. With an empty list the copy is
// used: the name comes from the copy and the id is the base's. savedForGallery marks such a copy
// "recovered".
TEST(StyleResolve, SavedStyleResolvesFromTheListElseTheBooksCopy) {
    Json sv = {{"id", "saved-abcd1234"},
               {"name", "My Noir"},
               {"base", "noir"},
               {"mods", {{"ornament", "skull"}}},
               {"fonts", Json::object()},
               {"opts", Json::object()}};
    Json book = bookWith({{"styleId", "saved-abcd1234"}, {"savedStyle", sv}});
    Json listed = sv;
    listed["mods"] = {{"ornament", "anchor"}};
    EXPECT_EQ(currentStyle(book, Json::array({listed}))["ornament"], "anchor");
    Json recovered = currentStyle(book, Json::array());
    EXPECT_EQ(recovered["ornament"], "skull");
    EXPECT_EQ(recovered["name"], "My Noir");
    EXPECT_EQ(recovered["id"], "noir");
    Json gallery = savedForGallery(book, Json::array());
    ASSERT_EQ(gallery.size(), 1u);
    EXPECT_EQ(gallery[0]["recovered"], true);
    EXPECT_FALSE(savedForGallery(book, Json::array({listed}))[0].contains("recovered"));
}

// Text that is not JSON, or that is not an array, gives an empty list. Entries that are not
// objects or lack an id are dropped.
TEST(StyleSaved, StoredListIsReadForgivingly) {
    EXPECT_EQ(readSavedStyles("not json"), Json::array());
    EXPECT_EQ(readSavedStyles("{\"id\":\"x\"}"), Json::array());
    Json list = readSavedStyles(R"([{"id":"saved-1","name":"A"}, 3, {"name":"no id"}, null])");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], "saved-1");
}

// noteFontOf gives a hand font only for handwriting notes, and harbor's third note defaults to
// "special-elite". An unknown hand falls back to caveat. The phone text style keeps its own
// colour, and a non-hex bubble colour falls back to the default.
TEST(StyleLookups, NotesMessagesAndBackgrounds) {
    Json s = applyMods(builtin("harbor"), {{"note2", "handwriting"}, {"hand2", "satisfy"}, {"note3", "boxed"}});
    EXPECT_EQ(noteFontOf(s, 1), "");
    EXPECT_EQ(noteFontOf(s, 2), "satisfy");
    EXPECT_EQ(noteFontOf(s, 3), "");
    EXPECT_EQ(noteFontOf(applyMods(builtin("harbor"), Json::object()), 3), "special-elite");
    EXPECT_EQ(handFont("nope")["id"], "caveat");
    EXPECT_EQ(handFont("homemade-apple")["size"], 0.95);

    Json phone = textStyleOf(applyMods(builtin("harbor"), {{"texts", "phone"}, {"bubbleMe", "#ff0000"}}));
    EXPECT_EQ(phone["me"], "#0b84ff");  // the text style's own colour wins
    Json colour = textStyleOf(applyMods(builtin("harbor"), {{"bubbleMe", "#ff0000"}, {"bubbleThem", "red"}}));
    EXPECT_EQ(colour["me"], "#ff0000");
    EXPECT_EQ(colour["them"], "#e4e4e4");  // not a hex colour: the default

    // A border needs a known variant, while a heading picture takes none. Unknown kinds or
    // variants are refused, and new ids start with "bg".
    auto border = newBackground("border", "double");
    ASSERT_TRUE(border);
    EXPECT_EQ((*border)["name"], "Double frame");
    EXPECT_EQ((*border)["extent"], "safe");
    EXPECT_EQ((*border)["applyTo"], "book");
    EXPECT_EQ((*border)["id"].get<std::string>().substr(0, 2), "bg");
    auto picture = newBackground("heading");
    ASSERT_TRUE(picture);
    EXPECT_EQ((*picture)["extent"], "bleed");
    EXPECT_EQ((*picture)["applyTo"], "chapters");
    EXPECT_EQ((*picture)["presence"], 0.85);
    EXPECT_FALSE(newBackground("wallpaper"));
    EXPECT_FALSE(newBackground("border", "zigzag"));

    // For a 6×9 page with 0.125 bleed and a 4.5×7.2 text area, each expected size is inches × 300,
    // rounded. Bleed is 6.125×300 = 1837.5, rounded to 1838, and 9.25×300 = 2775. Safe is
    // 5.375×300 = 1612.5, rounded to 1613, and 8.5×300 = 2550. Margins are 1350 and 2160.
    PictureSize bleed = idealPictureSize("bleed", 6, 9, 0.125, 4.5, 7.2);
    EXPECT_EQ(bleed.width, 1838);
    EXPECT_EQ(bleed.height, 2775);
    PictureSize safe = idealPictureSize("safe", 6, 9, 0.125, 4.5, 7.2);
    EXPECT_EQ(safe.width, 1613);
    EXPECT_EQ(safe.height, 2550);
    PictureSize margins = idealPictureSize("margins", 6, 9, 0.125, 4.5, 7.2);
    EXPECT_EQ(margins.width, 1350);
    EXPECT_EQ(margins.height, 2160);
}

}  // namespace
}  // namespace orvelle::render
