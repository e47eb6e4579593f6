// Pictures damaged the way files get damaged (a download cut short, bytes
// scrambled on the way), each made from a valid picture of our own, for the
// tests of what the ebook and print outputs do with a picture they can't read.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/base/base64.h"
#include "core/ebook/pictures.h"

namespace orvelle::ebook::testing {

// An RGB PNG of random pixels (a photograph, as far as compression goes).
inline std::string noisePng(int width, int height) {
    std::string raw;
    std::mt19937 random(11);
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width * 3; ++x) raw += static_cast<char>(random() & 0xFF);
    }
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 6);
    packed.resize(size);
    auto be = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    auto chunk = [&](const std::string& type, const std::string& data) {
        std::string body = type + data;
        auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
        return be(static_cast<std::uint32_t>(data.size())) + body + be(crc);
    };
    std::string header = be(width) + be(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// A valid JPEG of the same kind.
inline std::string noiseJpeg(int width, int height) { return coverJPEG(noisePng(width, height), false).value_or(""); }

// Bytes from `from` to `to` replaced by random ones.
inline std::string scrambled(std::string bytes, std::size_t from, std::size_t to) {
    std::mt19937 random(5);
    for (std::size_t i = from; i < to && i < bytes.size(); ++i) bytes[i] = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A well-formed GIF whose header asks for about two billion pixels: decoding
// it whole would take gigabytes.
inline std::string giantGif() {
    return std::string("GIF89a\xFF\xFF\x01\x75\x00\x00\x00"  // screen 65535 x 29953, no colour table
                       "\x2C\x00\x00\x00\x00\xFF\xFF\x01\x75\x00"  // one image over all of it
                       "\x02\x02\x4C\x01\x00\x3B",
                       29);
}

struct DamagedPicture {
    const char* how;
    std::string address;  // a data address, as the book holds it
};

inline std::string pictureAddress(const std::string& mime, const std::string& bytes) {
    return "data:" + mime + ";base64," + base64Encode(bytes);
}

inline std::vector<DamagedPicture> damagedPictures() {
    const std::string jpeg = noiseJpeg(96, 64);
    const std::string png = noisePng(40, 30);
    return {
        {"a JPEG cut in half", pictureAddress("image/jpeg", jpeg.substr(0, jpeg.size() / 2))},
        {"a JPEG cut after 40 bytes", pictureAddress("image/jpeg", jpeg.substr(0, 40))},
        {"a JPEG scrambled after its start marker", pictureAddress("image/jpeg", scrambled(jpeg, 2, jpeg.size()))},
        {"a PNG with its picture data scrambled", pictureAddress("image/png", scrambled(png, 41, png.size() - 12))},
        {"a data address of no picture", pictureAddress("image/png", "not a picture at all")},
        {"a GIF of a few bytes that claims 65535 × 29953 pixels", pictureAddress("image/gif", giantGif())},
    };
}

}  // namespace orvelle::ebook::testing
