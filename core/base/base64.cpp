/*
 * Converts bytes to and from base-64 text and pulls the bytes out of data addresses. Encoding
 * turns each three bytes into four characters and pads a short tail with "=". Decoding looks each
 * character up in a 256-entry table built at compile time and collects six bits per accepted
 * character. dataAddressBytes reads the part before the first comma to choose between that decoder
 * and percent-decoding of the rest.
 */
#include "core/base/base64.h"

#include <array>
#include <cstdint>

namespace orvelle {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, which the decoder takes as "skip this character".
constexpr std::array<std::int8_t, 256> makeValues() {
    std::array<std::int8_t, 256> values{};
    for (auto& v : values) v = -1;
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(ALPHABET[i])] = static_cast<std::int8_t>(i);
    return values;
}

constexpr std::array<std::int8_t, 256> VALUES = makeValues();

}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Four characters for every started group of three bytes: 4 bytes reserve (4+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                          static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                          static_cast<unsigned char>(bytes[i + 2]);
        out += ALPHABET[n >> 18];
        out += ALPHABET[(n >> 12) & 63];
        out += ALPHABET[(n >> 6) & 63];
        out += ALPHABET[n & 63];
    }
    // One leftover byte gives two characters and "=="; two give three characters and "=". For the
    // single byte 0x4D, n is 0x4D0000 and the output is "TQ==".
    std::size_t rest = bytes.size() - i;
    if (rest) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += ALPHABET[n >> 18];
        out += ALPHABET[(n >> 12) & 63];
        out += rest == 2 ? ALPHABET[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        // Anything from the first "=" on is ignored, even further base-64 after it.
        if (c == '=') break;
        std::int8_t v = VALUES[static_cast<unsigned char>(c)];
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // Two leftover characters hold 12 bits: the top 8 make one byte and the low 4 are dropped.
    // Three hold 18 bits: two bytes, with 2 bits dropped. A single leftover character yields
    // nothing.
    if (count == 2) {
        out += static_cast<char>((bits >> 4) & 0xFF);
    } else if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
    }
    return out;
}

std::optional<std::string> dataAddressBytes(std::string_view address) {
    if (address.substr(0, 5) != "data:") return std::nullopt;
    std::size_t comma = address.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view head = address.substr(0, comma);
    std::string_view body = address.substr(comma + 1);
    // Compares the header's last seven characters with ";base64", lowering ASCII capitals by
    // setting bit 0x20, so ";BASE64" matches as well.
    auto endsWithBase64 = [](std::string_view h) {
        if (h.size() < 7) return false;
        std::string_view tail = h.substr(h.size() - 7);
        static constexpr std::string_view WORD = ";base64";
        for (std::size_t i = 0; i < WORD.size(); ++i)
            if ((tail[i] | (tail[i] >= 'A' && tail[i] <= 'Z' ? 0x20 : 0)) != WORD[i]) return false;
        return true;
    };
    if (endsWithBase64(head)) return base64Decode(body);
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A "%" followed by two hex digits becomes one byte; a "%" without them is copied as it
        // stands, as is every other character.
        if (body[i] == '%' && i + 2 < body.size() && hex(body[i + 1]) >= 0 && hex(body[i + 2]) >= 0) {
            out += static_cast<char>(hex(body[i + 1]) * 16 + hex(body[i + 2]));
            i += 2;
        } else {
            out += body[i];
        }
    }
    return out;
}

}  // namespace orvelle
