// Pictures prepared for print: grey conversion, white ground or kept
// transparency, the size limits, and what the PDF embeds.
#include <gtest/gtest.h>

#include "core/print/pdf_images.h"
#include "tests/print/pdf_fixture.h"

namespace orvelle::print {
namespace {

// Opaque orange with a transparent top-left quarter.
std::string orangePng(int width, int height, bool transparentCorner) {
    return testing::makePng(width, height, [&](int x, int y) {
        unsigned char a = transparentCorner && x < width / 2 && y < height / 2 ? 0 : 255;
        return std::array<unsigned char, 4>{250, 140, 20, a};
    });
}

int sample(const Pixels& p, int x, int y, int channel = 0) {
    return static_cast<unsigned char>(p.samples[(static_cast<std::size_t>(y) * p.width + x) * p.channels + channel]);
}

TEST(PrintPictures, GreyPhotoBecomesAGreyJpeg) {
    auto picture = rasterize(orangePng(40, 20, false), true, 0, false);
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->type, "image/jpeg");
    EXPECT_DOUBLE_EQ(picture->aspect, 2);
    auto pixels = decodePicture(picture->bytes);
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->channels, 1);
    // 0.299 R + 0.587 G + 0.114 B of (250, 140, 20) is 159.
    EXPECT_NEAR(sample(*pixels, 20, 10), 159, 3);

    // In colour the photo keeps its colours.
    auto colour = rasterize(orangePng(40, 20, false), false, 0, false);
    ASSERT_TRUE(colour);
    auto rgb = decodePicture(colour->bytes);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->channels, 3);
    EXPECT_NEAR(sample(*rgb, 20, 10, 0), 250, 4);
    EXPECT_NEAR(sample(*rgb, 20, 10, 2), 20, 6);
}

TEST(PrintPictures, TransparencyKeptOnlyWhenAsked) {
    auto kept = rasterize(orangePng(40, 40, true), true, 0, true);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->type, "image/png");
    auto pixels = decodePicture(kept->bytes);
    ASSERT_TRUE(pixels);
    ASSERT_FALSE(pixels->alpha.empty());
    EXPECT_EQ(static_cast<unsigned char>(pixels->alpha[0]), 0);
    EXPECT_EQ(static_cast<unsigned char>(pixels->alpha[39 * 40 + 39]), 255);
    EXPECT_EQ(pixels->channels, 1);
    EXPECT_NEAR(sample(*pixels, 39, 39), 159, 1);

    // Otherwise the picture goes on white.
    auto flat = rasterize(orangePng(40, 40, true), false, 0, false);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->type, "image/jpeg");
    auto white = decodePicture(flat->bytes);
    ASSERT_TRUE(white);
    EXPECT_TRUE(white->alpha.empty());
    EXPECT_GT(sample(*white, 2, 2), 248);
}

TEST(PrintPictures, SizeLimits) {
    struct Case {
        int width, height, minWidth;
        int expectedWidth;
    };
    const Case cases[] = {
        {40, 20, 600, 600},    // scaled up to the minimum width
        {40, 20, 0, 40},       // kept
        {4000, 8, 0, 3600},    // scaled down to the cap
        {3000, 10, 5000, 3600} // never past the cap, whatever the minimum
    };
    for (const Case& c : cases) {
        auto picture = rasterize(orangePng(c.width, c.height, false), false, c.minWidth, true);
        ASSERT_TRUE(picture) << picture.error();
        auto pixels = decodePicture(picture->bytes);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->width, c.expectedWidth) << c.width << " min " << c.minWidth;
        EXPECT_NEAR(picture->aspect, static_cast<double>(c.width) / c.height, 0.05 * c.width / c.height);
    }
}

TEST(PrintPictures, WhatThePdfEmbeds) {
    // A JPEG goes in as it is; a PNG as samples with a soft mask when it has
    // transparency.
    auto jpeg = rasterize(orangePng(16, 16, false), false, 0, false);
    ASSERT_TRUE(jpeg);
    auto embeddedJpeg = pdfImage(jpeg->bytes);
    ASSERT_TRUE(embeddedJpeg);
    EXPECT_TRUE(embeddedJpeg->jpeg);
    EXPECT_EQ(embeddedJpeg->data, jpeg->bytes);

    auto png = pdfImage(orangePng(16, 16, true));
    ASSERT_TRUE(png);
    EXPECT_FALSE(png->jpeg);
    EXPECT_EQ(png->data.size(), 16u * 16u * 3u);
    EXPECT_EQ(png->alpha.size(), 16u * 16u);
    EXPECT_TRUE(pdfImage(orangePng(16, 16, false))->alpha.empty());

}

TEST(PrintPictures, UnreadablePictures) {
    for (std::string bytes : {std::string(), std::string("not a picture"), std::string("\x89PNG\r\n\x1a\n", 8),
                              orangePng(30, 30, false).substr(0, 60)}) {
        auto picture = rasterize(bytes, true, 0, false);
        ASSERT_FALSE(picture);
        EXPECT_EQ(picture.error(), UNREADABLE_PICTURE);
        EXPECT_FALSE(pdfImage(bytes));
        EXPECT_FALSE(decodePicture(bytes));
    }
}

}  // namespace
}  // namespace orvelle::print
