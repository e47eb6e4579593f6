// The Print Cover dialog's commands: the dialog's unsaved choices laid over
// the book's, the picture sizes it asks for, and what it is refused.
#include <gtest/gtest.h>

#include <cmath>

#include "core/base/base64.h"
#include "core/commands/registry.h"
#include "core/print/pdf_images.h"
#include "tests/print/pdf_fixture.h"

using namespace orvelle;
using json::Json;

namespace {

// Calls the engine's cover commands the way the Print Cover dialog does and checks their replies:
// the cover's size, the file names, the pictures at the sizes asked for, and the refusals. call
// passes its arguments to a registry that is built on first use, with the engine commands
// registered. replyJson turns a successful reply into its Json and records a failed one as a test
// failure. book gives a 301-page 6 × 9 in paperback on cream paper with no front picture, and each
// test adds the dialog's own choices.
Result<commands::Reply> call(const std::string& name, Json args) {
    static const commands::Registry registry = [] {
        commands::Registry r;
        commands::registerEngineCommands(r);
        return r;
    }();
    commands::Request request;
    request.args = std::move(args);
    return registry.call(name, request);
}

Json replyJson(const Result<commands::Reply>& reply) {
    // A failed reply, or one that holds something other than Json, yields a null Json for the
    // checks that follow.
    EXPECT_TRUE(reply) << (reply ? "" : reply.error());
    if (!reply) return Json();
    const Json* json = std::get_if<Json>(&*reply);
    return json ? *json : Json();
}

Json book() {
    return Json{{"title", "Dawn"},
                {"author", "Ann Lee"},
                {"elements", Json::array()},
                {"printPageCount", 301},
                {"print", {{"trim", "6x9"}, {"coverPaper", "cream"}}},
                {"listing", {{"description", "<p>A <b>bold</b> tale.</p>"}}}};
}

TEST(CoverCommands, GeometryTakesTheBookThenTheDialogsChoices) {
    Json kept = replyJson(call("ov_cover_geometry", {{"book", book()}}));
    // 301 pages round up to an even 302. The width is the 6.125 in back panel with bleed, plus the
    // 0.755 in spine, plus the 6.125 in front panel: 13.005 in.
    EXPECT_EQ(kept["geometry"]["pages"], 302);
    EXPECT_NEAR(kept["geometry"]["w"].get<double>(), 13.005, 1e-9);
    // The book's HTML description becomes Markdown in the dialog's blurb.
    EXPECT_EQ(kept["settings"]["blurb"], "A **bold** tale.");
    EXPECT_EQ(kept["coverName"], "Dawn paperback cover 6×9 302p cream.pdf");
    EXPECT_EQ(kept["warnings"][0], "Pages are printed on both sides of each sheet, so 301 pages is printed as 302.");

    // A page count and cover choices passed beside the book are laid over the book's own settings.
    Json chosen = replyJson(call("ov_cover_geometry",
                                 {{"book", book()}, {"pages", 300}, {"cover", {{"binding", "hardcover"}, {"paper", "white"}}}}));
    EXPECT_NEAR(chosen["geometry"]["w"].get<double>(), 14.4406, 1e-9);
    EXPECT_EQ(chosen["state"]["binding"], "hardcover");
    EXPECT_EQ(chosen["customTrim"], false);
    EXPECT_EQ(chosen["papers"].size(), 3u);

    Json custom = replyJson(call("ov_cover_geometry", {{"book", book()}, {"cover", {{"trim", {{"w", 5.5}, {"h", 7}}}}}}));
    EXPECT_NEAR(custom["geometry"]["t"]["w"].get<double>(), 5.5, 1e-12);
    EXPECT_NE(custom["warnings"][0].get<std::string>().find("The cover must have the same trim size"), std::string::npos);

    // A 9 × 12 in trim is outside the paperback range, so the whole call fails instead of giving a
    // warning.
    auto refused = call("ov_cover_geometry", {{"book", book()}, {"cover", {{"trim", {{"w", 9}, {"h", 12}}}}}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "KDP prints paperbacks from 4 × 6 in to 8.5 × 11.69 in.");
    auto badPages = call("ov_cover_geometry", {{"book", book()}, {"pages", "many"}});
    ASSERT_FALSE(badPages);
    EXPECT_EQ(badPages.error(), "A page count is a whole number from 1.");
}

TEST(CoverCommands, PicturesAtTheSizesAskedAndFilesNamed) {
    Json shown = replyJson(call("ov_cover_template", {{"book", book()}, {"format", "png"}, {"dpi", 40}}));
    // At 40 dpi the 13.005 in width is 520.2 pixels, rounded to 520.
    EXPECT_EQ(shown["width"], std::lround(13.005 * 40));
    EXPECT_EQ(shown["name"], "Dawn paperback cover template 6×9 302p cream.png");
    EXPECT_EQ(base64Decode(shown["data"].get<std::string>()).substr(1, 3), "PNG");

    Json pdf = replyJson(call("ov_cover_template", {{"book", book()}, {"format", "pdf"}}));
    EXPECT_EQ(pdf["mime"], "application/pdf");
    EXPECT_EQ(base64Decode(pdf["data"].get<std::string>()).substr(0, 5), "%PDF-");

    // The live picture: 1.5 × the width shown, at most 140 dpi; the missing
    // front picture is advice there.
    Json live = replyJson(call("ov_cover_preview", {{"book", book()}, {"width", 520}}));
    // A 520-pixel view asks for 780 pixels across 13.005 in, about 60 dpi. A 4000-pixel view would
    // ask for about 461 dpi, which is capped at 140.
    EXPECT_NEAR(live["dpi"].get<double>(), 1.5 * 520 / 13.005, 1e-9);
    EXPECT_EQ(live["advice"][0], "Add your front cover first (Title Info › Ebook Cover tab): the full cover is made around it.");
    Json wide = replyJson(call("ov_cover_preview", {{"book", book()}, {"width", 4000}}));
    EXPECT_DOUBLE_EQ(wide["dpi"].get<double>(), 140);

    // The export refuses the same missing picture.
    auto exported = call("ov_cover_export", {{"book", book()}, {"format", "pdf"}});
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error(), "Add your front cover first (Title Info › Ebook Cover tab): the full cover is made around it.");
    // On screen the ebook cover shows behind the front's guides; a file never has it.
    Json covered = book();
    // The front picture is a 60 × 90 solid green PNG, passed as a data URL.
    covered["cover"] = "data:image/png;base64," +
                       base64Encode(print::testing::makePng(60, 90, [](int, int) {
                           return std::array<unsigned char, 4>{0, 200, 0, 255};
                       }));
    auto frontPixel = [&](bool withCover, int dpi) {
        Json reply = replyJson(call("ov_cover_template",
                                    {{"book", covered}, {"format", "png"}, {"dpi", dpi}, {"withCover", withCover}}));
        auto p = print::decodePicture(base64Decode(reply["data"].get<std::string>()));
        EXPECT_TRUE(p);
        if (!p) return std::array<int, 3>{};
        // A quarter of the way into the front panel, a third of the way down.
        std::size_t x = static_cast<std::size_t>((6.125 + 0.755 + 1.5) * dpi), y = static_cast<std::size_t>(3 * dpi);
        // Samples run row by row with the channels interleaved, so the pixel's first sample is at
        // (y × width + x) × channels.
        std::size_t at = (y * p->width + x) * p->channels;
        return std::array<int, 3>{static_cast<unsigned char>(p->samples[at]), static_cast<unsigned char>(p->samples[at + 1]),
                                  static_cast<unsigned char>(p->samples[at + 2])};
    };
    auto shownGreen = frontPixel(true, 20);
    EXPECT_LT(shownGreen[0], 60);
    EXPECT_GT(shownGreen[1], 170);
    // Without the cover, the same pixel is near white in its red and blue channels.
    auto plain = frontPixel(false, 20);
    EXPECT_GT(plain[0], 240);
    EXPECT_GT(plain[2], 240);

    // 1000 pages is over the 828-page limit, so the template is refused.
    auto many = call("ov_cover_template", {{"book", book()}, {"pages", 1000}});
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error(), "Paperbacks at KDP have at most 828 pages. Your book has 1000.");
}

}  // namespace
