// Picture sizes read from headers by our own code, and the pixel limit every
// picture the engine opens passes before a pixel is decoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/picture_size.h"
#include "core/base/vips_image.h"
// Last, as in the engine's picture code.
#include "core/base/vips_calls.h"

namespace orvelle {
namespace {

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le24(unsigned v) { return le16(v & 0xFFFF) + static_cast<char>((v >> 16) & 0xFF); }

std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

std::string chunk(const std::string& name, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + name + data + be32(crc32(name + data));
}

// A whole PNG of one grey row, claiming any size in its header.
std::string png(std::uint32_t width, std::uint32_t height) {
    // zlib stream of one stored block: filter byte 0 and one grey pixel.
    std::string idat("\x78\x01\x01\x02\x00\xFD\xFF\x00\x80\x00\x82\x00\x81", 13);
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be32(width) + be32(height) + std::string("\x08\x00\x00\x00\x00", 5)) + chunk("IDAT", idat) +
           chunk("IEND", "");
}

std::string gif(unsigned screenW, unsigned screenH, unsigned left, unsigned top) {
    return "GIF89a" + le16(screenW) + le16(screenH) + std::string("\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00", 9) +
           std::string("\x21\xF9\x04\x01\x00\x00\x00\x00", 8) + "," + le16(left) + le16(top) + le16(1) + le16(1) +
           std::string("\x00\x02\x02\x44\x01\x00;", 7);
}

TEST(PictureSize, ReadsEachKindsHeader) {
    std::string jfif = std::string("\xFF\xD8\xFF\xE0", 4) + std::string("\x00\x10", 2) + std::string(14, 'j');
    std::string app1 = std::string("\xFF\xE1", 2) + std::string("\x10\x02", 2) + std::string(0x1000, 'e');
    std::string sof = std::string("\xFF\xC2\x00\x11\x08", 5) + std::string("\x0B\xB8", 2) + std::string("\x07\xD0", 2);
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<PictureSize> size;
    } cases[] = {
        {"PNG", png(640, 480), PictureSize{640, 480}},
        {"PNG cut inside its header", png(640, 480).substr(0, 20), std::nullopt},
        {"JPEG with metadata before the frame", jfif + app1 + sof + std::string(10, '\0'), PictureSize{2000, 3000}},
        {"GIF", gif(10, 20, 0, 0), PictureSize{10, 20}},
        {"GIF frame placed far off its canvas", gif(1, 1, 60000, 50000), PictureSize{60001, 50001}},
        {"WebP with a canvas", "RIFF" + le16(0) + le16(0) + "WEBPVP8X" + std::string(8, '\0') + le24(4999) + le24(2999),
         PictureSize{5000, 3000}},
        {"lossless WebP", "RIFF" + std::string(4, '\0') + "WEBPVP8L" + std::string(5, '\0') +
                              std::string("\x63\x80\xF9\x00", 4) + std::string(6, '\0'),
         PictureSize{100, 999}},
        {"BMP stored top down", "BM" + std::string(16, '\0') + std::string("\x20\x03\x00\x00\x38\xFF\xFF\xFF", 8),
         PictureSize{800, 200}},
        {"TIFF", std::string("II*\0", 4) + std::string(40, '\0'), std::nullopt},
    };
    for (const Case& k : cases) {
        auto size = pictureHeaderSize(k.bytes);
        ASSERT_EQ(size.has_value(), k.size.has_value()) << k.name;
        if (size) {
            EXPECT_EQ(size->width, k.size->width) << k.name;
            EXPECT_EQ(size->height, k.size->height) << k.name;
        }
    }
    EXPECT_FALSE(pictureTooLarge(png(10000, 10000)));
    EXPECT_TRUE(pictureTooLarge(png(10000, 10001)));
    EXPECT_TRUE(pictureTooLarge(gif(1, 1, 60000, 50000)));
}

// A picture claiming more than the limit is closed as soon as its header is
// read: no caller of the library ever gets it to decode.
TEST(PictureSize, OpeningRefusesPicturesOverTheLimit) {
    if (auto started = vips::start(); !started) GTEST_SKIP() << started.error();
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"a small PNG", png(1, 1), true},
        {"a PNG claiming 20,000 × 20,000", png(20000, 20000), false},
        {"a small GIF", gif(1, 1, 0, 0), true},
    };
    // The library alone opens the large one (it reads no more than the
    // header), so the refusal is the limit's.
    std::string large = png(20000, 20000);
    VipsImage* unchecked = vips::api().image_new_from_buffer(large.data(), large.size(), "", nullptr);
    ASSERT_NE(unchecked, nullptr);
    g_object_unref(unchecked);
    for (const Case& k : cases) {
        VipsImage* image = vips_image_new_from_buffer(k.bytes.data(), k.bytes.size(), "", "access",
                                                      VIPS_ACCESS_RANDOM, nullptr);
        EXPECT_EQ(image != nullptr, k.opens) << k.name;
        if (image) g_object_unref(image);
        else vips_error_clear();
    }
}

}  // namespace
}  // namespace orvelle
