/*
 * Reads a picture's width and height from its first bytes without decoding it. pictureHeaderSize
 * picks a reader by the file's signature; each reader takes the dimensions from fixed offsets or
 * walks the format's blocks, and pictureTooLarge compares their product with MAX_PICTURE_PIXELS. A
 * short header or an unknown format gives no size.
 */
#include "core/base/picture_size.h"

#include <algorithm>

namespace orvelle {

namespace {

// Bytes go through unsigned char so values above 0x7F never come out negative.
unsigned byteAt(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }
std::uint64_t be16(std::string_view b, std::size_t at) { return (byteAt(b, at) << 8) | byteAt(b, at + 1); }
std::uint64_t le16(std::string_view b, std::size_t at) { return byteAt(b, at) | (byteAt(b, at + 1) << 8); }
std::uint64_t be32(std::string_view b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }
std::uint64_t le24(std::string_view b, std::size_t at) { return le16(b, at) | (std::uint64_t{byteAt(b, at + 2)} << 16); }

std::optional<PictureSize> png(std::string_view b) {
    // Signature, then the IHDR chunk: length, name, width, height.
    if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
    // Width and height are big-endian 32-bit values, after the 8-byte signature and the chunk's
    // 4-byte length and name.
    return PictureSize{be32(b, 16), be32(b, 20)};
}

std::optional<PictureSize> jpeg(std::string_view b) {
    // Starts after the two-byte start-of-image marker; every step must land on an 0xFF byte or the
    // walk gives up.
    std::size_t at = 2;
    while (at + 4 <= b.size()) {
        if (byteAt(b, at) != 0xFF) return std::nullopt;
        unsigned marker = byteAt(b, at + 1);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // Start-of-image, TEM and restart markers have no length field, so only their two bytes
        // are skipped.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        std::size_t length = be16(b, at + 2);
        // C4, C8 and CC share the start-of-frame range but carry no frame header.
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > b.size()) return std::nullopt;
            // After the precision byte come height at +5 and width at +7.
            return PictureSize{be16(b, at + 7), be16(b, at + 5)};
        }
        // A length below 2 would not cover its own field and could stall the walk.
        if (length < 2) return std::nullopt;
        at += 2 + length;
    }
    return std::nullopt;
}

// The canvas and every frame's far corner: a frame may be placed far off a
// small canvas, and decoders make room for it.
std::optional<PictureSize> gif(std::string_view b) {
    if (b.size() < 13) return std::nullopt;
    PictureSize size{le16(b, 6), le16(b, 8)};
    std::size_t at = 13;
    // A global colour table of 2^(n+1) three-byte entries follows the header; n = 7 gives 3 << 8 =
    // 768 bytes.
    if (byteAt(b, 10) & 0x80) at += 3u << ((byteAt(b, 10) & 7) + 1);
    auto skipBlocks = [&] {
        while (at < b.size()) {
            std::size_t n = byteAt(b, at);
            // Each sub-block is a length byte and that many bytes; a zero length ends the chain,
            // running off the end returns false.
            at += 1 + n;
            if (n == 0) return true;
        }
        return false;
    };
    while (at < b.size()) {
        unsigned kind = byteAt(b, at);
        if (kind == 0x3B) break;
        if (kind == 0x21) {
            at += 2;
            if (!skipBlocks()) break;
        } else if (kind == 0x2C) {
            if (at + 10 > b.size()) break;
            // A frame at left 300 with width 50 on a 100-wide canvas widens the result to 350.
            size.width = std::max(size.width, le16(b, at + 1) + le16(b, at + 5));
            size.height = std::max(size.height, le16(b, at + 3) + le16(b, at + 7));
            unsigned flags = byteAt(b, at + 9);
            at += 10;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            at += 1;  // the LZW code size
            if (!skipBlocks()) break;
        } else {
            // An unknown byte, like a truncated block, ends the walk and keeps the size found so
            // far.
            break;
        }
    }
    return size;
}

std::optional<PictureSize> webp(std::string_view b) {
    if (b.size() < 30) return std::nullopt;
    std::string_view chunk = b.substr(12, 4);
    if (chunk == "VP8X") return PictureSize{le24(b, 24) + 1, le24(b, 27) + 1};
    if (chunk == "VP8L") {
        std::uint64_t bits = byteAt(b, 21) | (byteAt(b, 22) << 8) | (byteAt(b, 23) << 16) |
                             (std::uint64_t{byteAt(b, 24)} << 24);
        // VP8L packs width less one in the low 14 bits and height less one in the next 14.
        return PictureSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    // The top two bits of each field hold a scale, masked off here.
    if (chunk == "VP8 ") return PictureSize{le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    return std::nullopt;
}

std::optional<PictureSize> bmp(std::string_view b) {
    if (b.size() < 26) return std::nullopt;
    auto le32 = [&](std::size_t at) {
        return static_cast<std::int32_t>(le16(b, at) | (le16(b, at + 2) << 16));
    };
    std::int64_t w = le32(18), h = le32(22);
    // A negative height marks a top-down bitmap; widening to 64 bits first lets the smallest int32
    // be negated.
    return PictureSize{static_cast<std::uint64_t>(w < 0 ? -w : w), static_cast<std::uint64_t>(h < 0 ? -h : h)};
}

}  // namespace

std::optional<PictureSize> pictureHeaderSize(std::string_view b) {
    if (b.starts_with("\x89PNG\r\n\x1a\n")) return png(b);
    if (b.starts_with("\xFF\xD8")) return jpeg(b);
    if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return gif(b);
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return webp(b);
    if (b.starts_with("BM")) return bmp(b);
    return std::nullopt;
}

bool pictureTooLarge(std::string_view bytes) {
    auto size = pictureHeaderSize(bytes);
    // Doubles keep two large sides from wrapping to a small product; an unreadable size is never
    // too large.
    return size && static_cast<double>(size->width) * static_cast<double>(size->height) > MAX_PICTURE_PIXELS;
}

}  // namespace orvelle
