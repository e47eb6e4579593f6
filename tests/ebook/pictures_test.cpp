// Pictures fitted to each store: the width limits, large opaque PNGs as
// JPEGs, tolino's pixel limit.
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>

#include "core/base/base64.h"
#include "core/base/zip.h"
#include "core/ebook/epub.h"
#include "core/ebook/pictures.h"
#include "core/ebook/platforms.h"
#include "core/model/book.h"

using namespace orvelle;
using json::Json;

namespace {

// An RGB PNG; `noise` fills it with random pixels (a photograph as far as
// compression goes), else one colour.
std::string png(int width, int height, bool noise) {
    // Each PNG row is a filter byte of 0 followed by three bytes per pixel. Hence the reserve of
    // height × (width × 3 + 1).
    std::string raw;
    raw.reserve(static_cast<std::size_t>(height) * (width * 3 + 1));
    // A fixed seed makes the noisy picture the same on every run, so size checks don't drift.
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        // Random bytes barely compress, like a photograph. The single grey value 90 compresses to
        // almost nothing.
        for (int x = 0; x < width * 3; ++x) raw += static_cast<char>(noise ? random() & 0xFF : 90);
    }
    // compressBound gives the largest size the compressed data can need. compress2 then lowers
    // `size` to the real length, which the resize keeps.
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
    packed.resize(size);
    // A PNG chunk: the data's length as four big-endian bytes, then type and data, then a CRC-32
    // over type and data.
    auto chunk = [](std::string type, std::string data) {
        auto be = [](uint32_t v) {
            return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        };
        std::string body = type + data;
        uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
        return be(data.size()) + body + be(crc);
    };
    auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // The IHDR chunk holds width and height, then bit depth 8 and colour type 2 (RGB) by the PNG
    // standard. Compression, filter and interlace are left at zero.
    std::string header = be(width) + be(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// Every chapter of the sample book gets the same picture as a data address. The tests still expect
// it packaged once.
Json bookWith(const std::string& pictureBytes) {
    Json book = model::sampleBook();
    model::ensureDefaults(book);
    for (Json& el : book["elements"])
        if (el["type"] == "chapter")
            el["html"] = "<p>Text.</p><p><img src=\"data:image/png;base64," + base64Encode(pictureBytes) +
                         "\" alt=\"A photo\"></p>";
    return book;
}

// Holds the package's picture entries, the text of all its pages joined for searching, and the
// open zip so entries can be read later.
struct Built {
    std::vector<std::string> images;  // entry names
    std::string pages;
    zip::Reader zip;
};

// Builds the EPUB for one platform. It collects entries starting "OEBPS/images/img-" and
// concatenates every .xhtml page.
Built build(const Json& book, const std::string& platform) {
    ebook::EpubOptions options;
    options.platform = platform;
    auto epub = ebook::buildEpub(book, options);
    EXPECT_TRUE(epub.ok());
    auto zip = zip::Reader::open(epub->bytes);
    Built out{{}, {}, std::move(*zip)};
    for (const auto& e : out.zip.entries()) {
        if (e.name.starts_with("OEBPS/images/img-")) out.images.push_back(e.name);
        if (e.name.ends_with(".xhtml")) out.pages += *out.zip.read(e.name);
    }
    return out;
}

}  // namespace

TEST(Pictures, LargeOpaquePhotographOnNookBecomesAnEightHundredPixelJPEG) {
    std::string photo = png(1200, 800, true);
    // The photograph must exceed the size at which opaque PNGs are turned into JPEGs, or the test
    // proves nothing.
    ASSERT_GT(photo.size(), ebook::PNG_TO_JPEG_OVER);
    Built nook = build(bookWith(photo), "nook");
    ASSERT_EQ(nook.images.size(), 1u);
    EXPECT_EQ(nook.images[0], "OEBPS/images/img-1.jpg");
    EXPECT_NE(nook.pages.find("src=\"images/img-1.jpg\""), std::string::npos);
    EXPECT_EQ(nook.pages.find("img-1.png"), std::string::npos);
    std::string opf = *nook.zip.read("OEBPS/content.opf");
    EXPECT_NE(opf.find("href=\"images/img-1.jpg\" media-type=\"image/jpeg\""), std::string::npos);
    auto size = ebook::pictureSize(*nook.zip.read("OEBPS/images/img-1.jpg"));
    ASSERT_TRUE(size);
    // 1200×800 fitted to 800 wide: 800 × 800 / 1200 = 533.3, kept as 533.
    EXPECT_EQ(size->first, 800);
    EXPECT_EQ(size->second, 533);
}

TEST(Pictures, SmallPNGWithinTheLimitIsWrittenAsItIs) {
    std::string small = png(300, 200, false);
    Built apple = build(bookWith(small), "apple");
    ASSERT_EQ(apple.images.size(), 1u);
    // A small picture within the width limit comes out byte for byte unchanged, and stays a .png.
    EXPECT_EQ(*apple.zip.read("OEBPS/images/img-1.png"), small);
}

TEST(Pictures, TolinoKeepsEveryPictureWithinFourMillionPixels) {
    // One colour: the narrower picture would hardly save bytes, yet tolino
    // refuses the larger one, so it is narrowed anyway.
    std::string wide = png(1200, 4000, false);
    // 1200 × 4000 is 4.8 million pixels, over the limit.
    Built tolino = build(bookWith(wide), "tolino");
    ASSERT_EQ(tolino.images.size(), 1u);
    auto size = ebook::pictureSize(*tolino.zip.read(tolino.images[0]));
    ASSERT_TRUE(size);
    EXPECT_LE(static_cast<long>(size->first) * size->second, ebook::TOLINO_MAX_PIXELS);
    // Keeping the 3:10 shape under four million pixels allows widths up to about 1095 (1095 × 3650
    // = 3,996,750). At least 1090 shows the picture was narrowed no more than needed.
    EXPECT_GE(size->first, 1090);
}

TEST(Pictures, ShrinkRules) {
    ebook::Picture solid{png(2000, 100, false), "png"};
    // A 2000-wide single-colour PNG fitted to width 800 is narrowed and stays a PNG.
    auto fitted = ebook::shrinkImage(solid, 800, 0.8);
    ASSERT_TRUE(fitted);
    EXPECT_EQ(fitted->ext, "png");
    EXPECT_EQ(ebook::pictureSize(fitted->bytes)->first, 800);
    // A GIF is never changed; unreadable data gives nothing.
    EXPECT_FALSE(ebook::shrinkImage({"GIF89a...", "gif"}, 800, 0.8));
    EXPECT_FALSE(ebook::shrinkImage({"not a picture", "png"}, 800, 0.8));
    // A PNG is no WebP, so there is nothing to convert.
    EXPECT_FALSE(ebook::webpToCore(solid, 0.8));
}

TEST(Pictures, WebPBecomesACoreTypeInEveryFormat) {
    const std::string webp = base64Decode(
        "UklGRvIAAABXRUJQVlA4WAoAAAAIAAAAAgAAAQAAVlA4TBEAAAAvAkAAAAdQvOIVr/+BiOh/AABFWElGugAAAEV4aWYAAElJKgAIAAAABgAS"
        "AQMAAQAAAAEAAAAaAQUAAQAAAFYAAAAbAQUAAQAAAF4AAAAoAQMAAQAAAAIAAAATAgMAAQAAAAEAAABphwQAAQAAAGYAAAAAAAAAOGMAAOgD"
        "AAA4YwAA6AMAAAYAAJAHAAQAAAAwMjEwAZEHAAQAAAABAgMAAKAHAAQAAAAwMTAwAaADAAEAAAD//wAAAqAEAAEAAAADAAAAA6AEAAEAAAAC"
        "AAAAAAAAAA==");
    Json book = model::sampleBook();
    model::ensureDefaults(book);
    // Only element 8's html is replaced, so the WebP is the book's single picture.
    book["elements"][8]["html"] = "<p><img src=\"data:image/webp;base64," + base64Encode(webp) + "\" alt=\"Blue\"></p>";
    for (const char* platform : {"apple", "generic"}) {
        Built built = build(book, platform);
        ASSERT_EQ(built.images.size(), 1u) << platform;
        EXPECT_EQ(built.images[0], "OEBPS/images/img-1.jpg") << platform;
        EXPECT_NE(built.pages.find("src=\"images/img-1.jpg\""), std::string::npos);
        // Neither the manifest nor the file names may still mention webp after conversion.
        EXPECT_EQ((*built.zip.read("OEBPS/content.opf")).find("webp"), std::string::npos);
    }
}
