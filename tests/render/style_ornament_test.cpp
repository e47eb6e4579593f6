// Ornament drawings: every named ornament is a well-formed one-colour SVG of
// its stated size, coloured only by a hex colour, and usable as a data address.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/base/data.h"
#include "core/base/html.h"
#include "core/render/styles.h"

namespace orvelle::render {
namespace {

using json::Json;

// The stated width of each ornament's drawing; the rest are 100 wide.
int widthOf(const std::string& id) {
    // Built once on first call. Two ids, twintilde and ribbon, have viewBoxes that do not start at
    // the origin.
    static const std::map<std::string, int> WIDTHS = {
        {"spark", 40},   {"asterism", 60}, {"tilde", 80},        {"dots", 80},   {"diamond", 90},
        {"stars", 90},   {"leaf", 90},     {"tri-asterisk", 90}, {"hearts", 110}, {"moon", 110},
        {"deco", 110},   {"dagger", 110},  {"wave", 110},        {"rose", 110},  {"sprig", 120},
        {"vine", 120},   {"laurel", 120},  {"twintilde", 56},    {"twintildedots", 56}, {"ribbon", 64}};
    auto it = WIDTHS.find(id);
    // Ids missing from the map default to 100, e.g. "bar".
    return it == WIDTHS.end() ? 100 : it->second;
}

// twintilde, twintildedots and ribbon have fixed, offset viewBoxes. The others start at 0,0 with
// height 24, so "spark" gives "0 0 40 24".
std::string viewBoxOf(const std::string& id) {
    if (id == "twintilde" || id == "twintildedots") return "12 0 56 26";
    if (id == "ribbon") return "18 2 64 26";
    return "0 0 " + std::to_string(widthOf(id)) + " 24";
}

TEST(Ornaments, EveryOrnamentIsAOneColourDrawingOfItsSize) {
    const Json& table = data::table("ornaments.json")["ORNAMENTS"];
    // The table must list exactly 40 ornaments, and each is drawn with a distinct colour to trace
    // it in the output.
    ASSERT_EQ(table.size(), 40u);
    for (const Json& o : table) {
        std::string id = o["id"];
        EXPECT_FALSE(o.value("name", "").empty()) << id;
        std::string svg = ornamentSVG(id, "#aa0011");
        // rfind with start position 0 only tests whether the drawing begins with the svg element
        // and namespace.
        ASSERT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << id;
        EXPECT_NE(svg.find("viewBox=\"" + viewBoxOf(id) + "\""), std::string::npos) << id;
        EXPECT_NE(svg.find("width=\"" + std::to_string(widthOf(id)) + "\""), std::string::npos) << id;
        EXPECT_NE(svg.find("#aa0011"), std::string::npos) << id;
        EXPECT_EQ(svg.find("currentColor"), std::string::npos) << id;
        // One colour: no other colour value anywhere in the drawing.
        for (std::size_t at = svg.find('#'); at != std::string::npos; at = svg.find('#', at + 1))
            EXPECT_EQ(svg.substr(at, 7), "#aa0011") << id;
        // Well formed: parsed as XML-ish HTML it is one svg element holding shapes.
        auto doc = html::parseFragment(svg);
        // ASSERT stops this test on a parse failure, since the queries below would otherwise
        // dereference an empty result.
        ASSERT_TRUE(doc) << id;
        EXPECT_EQ(doc->querySelectorAll("svg").size(), 1u) << id;
        EXPECT_FALSE(doc->querySelectorAll("path, circle, ellipse, polygon, rect, line, polyline").empty()) << id;
        // The drawing must contain no script, foreignObject, image or use element.
        EXPECT_EQ(doc->querySelectorAll("script, foreignObject, image, use").size(), 0u) << id;
    }
}

// The expected coordinates are centred on the drawing. Diamond centres sit 18 apart at x 27, 45
// and 63. The bar starts at x 30 with width 40 in a 100-wide view, leaving 30 on each side. The
// dots sit at 28, 40 and 52, centred on 40 in an 80-wide view.
TEST(Ornaments, DescribedDrawingsAreDrawnAsDescribed) {
    std::string diamond = ornamentSVG("diamond");
    for (const char* centre : {"27,7", "45,7", "63,7"}) EXPECT_NE(diamond.find(centre), std::string::npos);
    std::string bar = ornamentSVG("bar");
    EXPECT_NE(bar.find("x=\"30\""), std::string::npos);
    EXPECT_NE(bar.find("width=\"40\" height=\"2\""), std::string::npos);
    std::string dots = ornamentSVG("dots");
    for (const char* cx : {"cx=\"28\"", "cx=\"40\"", "cx=\"52\""}) EXPECT_NE(dots.find(cx), std::string::npos);
    EXPECT_NE(dots.find("r=\"2.2\""), std::string::npos);
}

// "custom" and unknown ids draw the dots ornament, and the default colour is #2b2b2b. Any colour
// that is not a plain hex value, including ones carrying quotes or markup, gives the same output
// as no colour.
TEST(Ornaments, UnknownIdsDrawDotsAndOnlyHexColoursAreUsed) {
    EXPECT_EQ(ornamentSVG("no-such"), ornamentSVG("dots"));
    EXPECT_EQ(ornamentSVG("custom"), ornamentSVG("dots"));
    std::string plain = ornamentSVG("moon");
    EXPECT_NE(plain.find("#2b2b2b"), std::string::npos);
    for (const char* colour : {"red", "#12345g", "\"/><script>", "#fff\" onload=\"x"})
        EXPECT_EQ(ornamentSVG("moon", colour), plain) << colour;
    EXPECT_NE(ornamentSVG("moon", "#d6d2ca").find("#d6d2ca"), std::string::npos);
    // Three and eight hex digits after '#' are accepted. Five digits, or a missing '#', are
    // refused.
    EXPECT_TRUE(isHexColour("#abc"));
    EXPECT_TRUE(isHexColour("#AABBCCDD"));
    EXPECT_FALSE(isHexColour("abc"));
    EXPECT_FALSE(isHexColour("#abcde"));
}

TEST(Ornaments, DataAddressIsThePercentEncodedDrawing) {
    // The address is the fixed prefix "data:image/svg+xml;utf8," followed by the drawing with < >
    // " # space = / : percent-encoded. So '#' becomes %23, and the colour appears as "%233b2f22".
    std::string address = ornamentDataAddress("bar", "#3b2f22");
    const std::string prefix = "data:image/svg+xml;utf8,";
    ASSERT_EQ(address.rfind(prefix, 0), 0u);
    std::string encoded = address.substr(prefix.size());
    for (char c : std::string("<>\"# =/:")) EXPECT_EQ(encoded.find(c), std::string::npos) << c;
    EXPECT_NE(encoded.find("%233b2f22"), std::string::npos);
    // Decoding gives the drawing back.
    std::string decoded;
    // Each '%' is decoded from the two hex digits after it with base-16 stoi, then those digits
    // are skipped. Other characters are copied as they are.
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            decoded += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += encoded[i];
        }
    }
    EXPECT_EQ(decoded, ornamentSVG("bar", "#3b2f22"));
}

}  // namespace
}  // namespace orvelle::render
