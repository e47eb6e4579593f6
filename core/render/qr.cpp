// QR codes come from libqrencode; the PNG around them is written here, since
// a two-colour picture needs only the three chunks IHDR, IDAT and IEND.
#include "core/base/base64.h"
#include "core/render/qr.h"

#include <qrencode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace orvelle::render {

namespace {

// The most 8-bit data a QR code holds at level M (version 40).
constexpr std::size_t QR_MAX_BYTES = 2331;

struct QrFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

void putU32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void putChunk(std::string& png, const char type[4], std::string_view data) {
    putU32(png, static_cast<std::uint32_t>(data.size()));
    std::size_t typeAt = png.size();
    png.append(type, 4);
    png.append(data);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + typeAt), static_cast<uInt>(4 + data.size()));
    putU32(png, static_cast<std::uint32_t>(crc));
}

}  // namespace

Result<std::string> qrPng(std::string_view text) {
    const char* tooLong = "The link is too long to fit in a QR code.";
    if (text.size() > QR_MAX_BYTES) return fail(tooLong);
    std::unique_ptr<QRcode, QrFree> code(QRcode_encodeData(static_cast<int>(text.size()),
                                                           reinterpret_cast<const unsigned char*>(text.data()), 0,
                                                           QR_ECLEVEL_M));
    if (!code) return fail(tooLong);

    const int modules = code->width;
    const int side = (modules + 2 * QR_QUIET_MODULES) * QR_MODULE_PIXELS;
    const std::size_t rowBytes = (static_cast<std::size_t>(side) + 7) / 8;

    // One row per module row, then repeated: every pixel row of a module is the
    // same. Bits are 1 for white, 0 for black; each row starts with filter 0.
    std::string raw;
    raw.reserve((rowBytes + 1) * side);
    std::string row(rowBytes + 1, '\0');
    for (int y = 0; y < modules + 2 * QR_QUIET_MODULES; ++y) {
        std::fill(row.begin(), row.end(), '\0');
        for (int x = 0; x < side; ++x) {
            int mx = x / QR_MODULE_PIXELS - QR_QUIET_MODULES;
            int my = y - QR_QUIET_MODULES;
            bool dark = mx >= 0 && my >= 0 && mx < modules && my < modules &&
                        (code->data[static_cast<std::size_t>(my) * modules + mx] & 1);
            if (!dark) row[1 + x / 8] = static_cast<char>(row[1 + x / 8] | (0x80 >> (x % 8)));
        }
        for (int repeat = 0; repeat < QR_MODULE_PIXELS; ++repeat) raw += row;
    }

    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
        return fail("The QR code picture couldn’t be made.");
    packed.resize(packedSize);

    std::string header;
    putU32(header, static_cast<std::uint32_t>(side));
    putU32(header, static_cast<std::uint32_t>(side));
    header += '\x01';  // bit depth
    header += '\x00';  // greyscale
    header += '\x00';  // deflate
    header += '\x00';  // adaptive filtering, each row filter 0
    header += '\x00';  // not interlaced

    std::string png("\x89PNG\r\n\x1a\n", 8);
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", {});
    return png;
}

const std::string& qrDataAddress(std::string_view address) {
    static std::mutex lock;
    static std::unordered_map<std::string, std::string> cache;
    std::string key(address);
    {
        std::lock_guard guard(lock);
        if (auto it = cache.find(key); it != cache.end()) return it->second;
    }
    Result<std::string> png = qrPng(address);
    std::string picture = png ? "data:image/png;base64," + base64Encode(*png) : std::string();
    std::lock_guard guard(lock);
    // Another thread may have made the same picture meanwhile; either copy is right.
    return cache.emplace(std::move(key), std::move(picture)).first->second;
}

}  // namespace orvelle::render
