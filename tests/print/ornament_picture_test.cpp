// Ornaments drawn for print by our own hand: every built-in ornament is drawn
// (none falls back to the picture library), matches the library's rendering
// in size and ink but with crisp edges, and any drawing beyond the small
// language is left to the library.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "core/base/data.h"
#include "core/print/ornament_picture.h"
#include "core/print/pdf_images.h"
#include "core/render/styles.h"

namespace orvelle::print {
namespace {

struct Coverage {
    double ink = 0;        // the alpha of every pixel, summed, in whole pixels
    double partial = 0;    // share of the inked pixels that are partly covered
};

Coverage coverage(const Pixels& p) {
    Coverage c;
    std::size_t inked = 0, partial = 0;
    for (char a : p.alpha) {
        auto v = static_cast<unsigned char>(a);
        c.ink += v / 255.0;
        if (v > 0) ++inked;
        if (v > 0 && v < 255) ++partial;
    }
    c.partial = inked ? static_cast<double>(partial) / inked : 0;
    return c;
}

double meanAlphaDifference(const Pixels& a, const Pixels& b) {
    double total = 0;
    for (std::size_t i = 0; i < a.alpha.size(); ++i)
        total += std::abs(static_cast<unsigned char>(a.alpha[i]) - static_cast<unsigned char>(b.alpha[i]));
    return total / static_cast<double>(a.alpha.size());
}

Pixels libraryPixels(std::string_view svg, bool grey, int minWidth) {
    auto picture = rasterize(svg, grey, minWidth, false);
    EXPECT_TRUE(picture) << (picture ? "" : picture.error());
    if (!picture) return {};
    auto pixels = decodePicture(picture->bytes);
    EXPECT_TRUE(pixels);
    return pixels ? *pixels : Pixels{};
}

TEST(OrnamentPicture, EveryBuiltInOrnamentIsDrawnCrispAtThePrintedSize) {
    const json::Json& table = data::table("ornaments.json");
    ASSERT_TRUE(table.contains("ORNAMENTS"));
    for (const json::Json& ornament : table["ORNAMENTS"]) {
        std::string id = ornament.value("id", "");
        SCOPED_TRACE(id);
        std::string svg = render::ornamentSVG(id, "#111111");
        auto drawn = drawOrnament(svg, 600, true);
        ASSERT_TRUE(drawn);
        ASSERT_TRUE(drawn->pixels);
        const Pixels& ours = *drawn->pixels;
        EXPECT_EQ(ours.channels, 1);
        // The encoded copy holds the same pixels.
        auto decoded = decodePicture(drawn->bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->width, ours.width);
        EXPECT_EQ(decoded->alpha, ours.alpha);

        Pixels library = libraryPixels(svg, true, 600);
        ASSERT_EQ(ours.width, library.width);
        ASSERT_EQ(ours.height, library.height);
        EXPECT_DOUBLE_EQ(drawn->aspect, static_cast<double>(library.width) / library.height);
        Coverage mine = coverage(ours), theirs = coverage(library);
        // The same drawing: about the same ink, in the same places.
        EXPECT_NEAR(mine.ink, theirs.ink, theirs.ink * 0.06);
        EXPECT_LT(meanAlphaDifference(ours, library), 16.0);
        // Its edges are a pixel wide, not the blur of an enlarged small picture.
        EXPECT_LT(mine.partial, theirs.partial * 0.6);
        // Near-black ink prints as that grey.
        for (std::size_t i = 0; i < ours.alpha.size(); ++i)
            if (static_cast<unsigned char>(ours.alpha[i]) == 255) {
                EXPECT_EQ(static_cast<unsigned char>(ours.samples[i]), 0x11);
                break;
            }
    }
}

// Drawn at their own size, where the library renders them without enlarging,
// each kind of path command and shape gives the library's picture.
TEST(OrnamentPicture, PathCommandsAndShapesDrawAsTheLibraryDrawsThem) {
    const char* const bodies[] = {
        "<path d=\"M10 10 L190 10 L190 50 Z\" fill=\"#000\"/>",
        "<path d=\"m10 10 l180 0 0 40 h-90 v10 H10 V10z\" fill=\"#000000\"/>",
        "<path d=\"M10 30 C40 0 70 0 100 30 S160 60 190 30\" fill=\"none\" stroke=\"#000\" stroke-width=\"4\" "
        "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>",
        "<path d=\"M10 30 Q55 0 100 30 T190 30\" fill=\"none\" stroke=\"#000\" stroke-width=\"3\"/>",
        "<path d=\"M20 30 A20 12 0 1 1 60 30 a20 12 30 0 1 40 0\" fill=\"#000\"/>",
        "<path fill-rule=\"evenodd\" d=\"M10 5h80v50h-80zM30 15h40v30h-40z\" fill=\"#000\"/>",
        "<circle cx=\"100\" cy=\"30\" r=\"20\" fill=\"none\" stroke=\"#000\" stroke-width=\"2\"/>"
        "<rect x=\"10\" y=\"10\" width=\"30\" height=\"40\" fill=\"#000\"/>",
        "<line x1=\"10\" y1=\"30\" x2=\"190\" y2=\"30\" stroke=\"#000\" stroke-width=\"5\" stroke-linecap=\"round\"/>"
        "<polygon points=\"100,5 110,30 100,55 90,30\" fill=\"#000\"/>",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        std::string svg = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 60\" width=\"200\" "
                                      "height=\"60\">") + body + "</svg>";
        auto drawn = drawOrnament(svg, 200, true);
        ASSERT_TRUE(drawn);
        Pixels library = libraryPixels(svg, true, 200);
        ASSERT_EQ(drawn->pixels->width, library.width);
        ASSERT_EQ(drawn->pixels->height, library.height);
        EXPECT_LT(meanAlphaDifference(*drawn->pixels, library), 2.0);
        EXPECT_NEAR(coverage(*drawn->pixels).ink, coverage(library).ink, coverage(library).ink * 0.02 + 2);
    }
}

// The ebook's PNG of an ornament: a given scale of its own size, in colour.
TEST(OrnamentPicture, ScaledDrawingForEbooks) {
    std::string svg = render::ornamentSVG("ribbon", "#2b2b2b");
    auto drawn = drawOrnamentScaled(svg, 4, false);
    ASSERT_TRUE(drawn);
    auto decoded = decodePicture(drawn->bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, 256);
    EXPECT_EQ(decoded->height, 104);
    EXPECT_EQ(drawn->pixels->channels, 3);
    EXPECT_FALSE(drawOrnamentScaled(svg, 0, false));
}

TEST(OrnamentPicture, ColourIsKeptWhenNotGrey) {
    auto drawn = drawOrnament("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                              "<rect width=\"10\" height=\"10\" fill=\"#c03\"/></svg>",
                              20, false);
    ASSERT_TRUE(drawn);
    const Pixels& p = *drawn->pixels;
    EXPECT_EQ(p.width, 20);
    EXPECT_EQ(p.channels, 3);
    EXPECT_TRUE(p.alpha.empty());  // opaque all over
    EXPECT_EQ(p.samples.substr(0, 3), std::string("\xCC\x00\x33", 3));
}

TEST(OrnamentPicture, DrawingsBeyondTheSmallLanguageAreLeftToTheLibrary) {
    const char* const drawings[] = {
        "<g><path d=\"M0 0L10 10\"/></g>",
        "<path d=\"M0 0L10 10\" transform=\"rotate(45)\"/>",
        "<path d=\"M0 0L10 10\" style=\"fill:red\"/>",
        "<path d=\"M0 0L10 10\" fill=\"red\"/>",
        "<path d=\"M0 0L10 10\" fill=\"url(#g)\"/>",
        "<rect width=\"5\" height=\"5\" rx=\"1\"/>",
        "<text x=\"0\" y=\"10\">Hi</text>",
        "<image href=\"x.png\" width=\"5\" height=\"5\"/>",
        "<path d=\"M0 0 X 10 10\"/>",
        "<path d=\"L10 10\"/>",
        "<path d=\"M0 0 L10\"/>",
        "<circle cx=\"5\" cy=\"5\" r=\"-1\"/>",
    };
    for (const char* body : drawings) {
        SCOPED_TRACE(body);
        std::string svg = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">") + body +
                          "</svg>";
        EXPECT_FALSE(drawOrnament(svg, 100, true));
    }
    EXPECT_FALSE(drawOrnament("not a drawing", 100, true));
    EXPECT_FALSE(drawOrnament("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"/>", 100, true));
    EXPECT_FALSE(drawOrnament("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4000\" height=\"10\"/>", 100, true));
}

}  // namespace
}  // namespace orvelle::print
