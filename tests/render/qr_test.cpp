#include "core/render/qr.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/render/print_links.h"

namespace orvelle::render {
namespace {

std::uint32_t readU32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// The PNG CRC written out bit by bit, independent of the writer's zlib.
std::uint32_t crcOf(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::string> rows;  // unfiltered rows of 1-bit pixels
    bool dark(std::uint32_t x, std::uint32_t y) const {
        return !(static_cast<unsigned char>(rows[y][x / 8]) & (0x80 >> (x % 8)));
    }
};

// Checks the file's structure chunk by chunk and unpacks its pixels.
Picture readPng(const std::string& png) {
    Picture picture;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::string idat;
    std::vector<std::string> order;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        std::uint32_t length = readU32(png, at);
        std::string type = png.substr(at + 4, 4);
        EXPECT_LE(at + 12 + length, png.size());
        EXPECT_EQ(readU32(png, at + 8 + length), crcOf(std::string_view(png).substr(at + 4, 4 + length))) << type;
        std::string data = png.substr(at + 8, length);
        order.push_back(type);
        if (type == "IHDR") {
            picture.width = readU32(data, 0);
            picture.height = readU32(data, 4);
            EXPECT_EQ(data.substr(8), std::string("\x01\x00\x00\x00\x00", 5));  // 1-bit greyscale
        } else if (type == "IDAT") {
            idat += data;
        }
        at += 12 + length;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    std::size_t rowBytes = (picture.width + 7) / 8;
    std::string raw((rowBytes + 1) * picture.height, '\0');
    uLongf rawSize = raw.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                         reinterpret_cast<const Bytef*>(idat.data()), idat.size()),
              Z_OK);
    EXPECT_EQ(rawSize, raw.size());
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        EXPECT_EQ(raw[y * (rowBytes + 1)], '\0');  // filter type none
        picture.rows.push_back(raw.substr(y * (rowBytes + 1) + 1, rowBytes));
    }
    return picture;
}

// The smallest version holding N bytes at level M grows by the standard's
// capacity table (14, 26, 42, 62, 84 bytes for versions 1 to 5), and each
// version adds 4 modules to the side.
TEST(QrPng, SizeFollowsTheVersionForTheText) {
    struct Case {
        std::size_t bytes;
        int modules;
    };
    const std::vector<Case> cases = {{1, 21}, {14, 21}, {15, 25}, {26, 25}, {27, 29}, {62, 33}, {63, 37}, {2331, 177}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Result<std::string> png = qrPng(std::string(c.bytes, 'x'));
        ASSERT_TRUE(png.ok());
        Picture picture = readPng(*png);
        EXPECT_EQ(picture.width, std::uint32_t((c.modules + 2 * QR_QUIET_MODULES) * QR_MODULE_PIXELS));
        EXPECT_EQ(picture.height, picture.width);
    }
    Result<std::string> tooLong = qrPng(std::string(2332, 'x'));
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.error(), "The link is too long to fit in a QR code.");
}

// Black modules on white, 12 pixels each, inside a white margin of 4 modules:
// the three finder patterns sit where a reader looks for them.
TEST(QrPng, DrawsModulesOnAWhiteMargin) {
    Result<std::string> png = qrPng("https://example.com/book");
    ASSERT_TRUE(png.ok());
    Picture p = readPng(*png);
    const std::uint32_t m = QR_MODULE_PIXELS;
    const std::uint32_t quiet = QR_QUIET_MODULES * m;
    const std::uint32_t modules = p.width / m - 2 * QR_QUIET_MODULES;
    auto module = [&](std::uint32_t mx, std::uint32_t my) {
        // Every pixel of a module has the module's colour.
        bool dark = p.dark(quiet + mx * m, quiet + my * m);
        EXPECT_EQ(p.dark(quiet + mx * m + m - 1, quiet + my * m + m - 1), dark);
        return dark;
    };
    for (std::uint32_t i = 0; i < p.width; ++i) {
        for (std::uint32_t edge : {0u, quiet - 1, p.width - quiet, p.width - 1}) {
            EXPECT_FALSE(p.dark(i, edge));
            EXPECT_FALSE(p.dark(edge, i));
        }
    }
    const std::pair<std::uint32_t, std::uint32_t> corners[] = {{0, 0}, {modules - 7, 0}, {0, modules - 7}};
    for (auto [cx, cy] : corners) {
        for (std::uint32_t i = 0; i < 7; ++i) {
            EXPECT_TRUE(module(cx + i, cy));      // outer ring
            EXPECT_TRUE(module(cx + i, cy + 6));
        }
        EXPECT_FALSE(module(cx + 1, cy + 1));     // white ring
        EXPECT_TRUE(module(cx + 3, cy + 3));      // centre
    }
    EXPECT_FALSE(module(7, 0));  // separator
}

TEST(QrDataAddress, MadeOncePerAddress) {
    const std::string& first = qrDataAddress("https://example.com/qr-cache");
    const std::string& second = qrDataAddress(std::string("https://example.com/qr-cache"));
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);  // base64 of the PNG signature
    EXPECT_NE(qrDataAddress("https://example.com/other"), first);
    EXPECT_EQ(qrDataAddress(std::string(3000, 'x')), "");
}

TEST(ShortAddress, Forms) {
    EXPECT_EQ(shortAddress("https://www.example.com/"), "example.com");
    EXPECT_EQ(shortAddress("HTTP://WWW.Example.com/a/b/"), "Example.com/a/b");
    EXPECT_EQ(shortAddress("http://example.com/a?b=c"), "example.com/a?b=c");
    EXPECT_EQ(shortAddress("mailto:me@example.com"), "me@example.com");
}

}  // namespace
}  // namespace orvelle::render
