// The size a picture claims in its header, read from its first bytes with
// our own code, before any decoder sees it: a few hundred bytes of PNG, GIF
// or WebP can claim billions of pixels, and decoding them would take
// gigabytes. Every place that opens a picture refuses one over
// MAX_PICTURE_PIXELS.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvelle {

// Far more than any printed page or store needs (a 300 dpi spread of
// 17 × 11 inches is 17 million), and about 400 MB once decoded.
inline constexpr double MAX_PICTURE_PIXELS = 100'000'000;

// Enough of a picture's first bytes to read its header from: a JPEG's frame
// header may follow some kilobytes of metadata. Callers that read only this
// much judge the whole picture again once it is read, for the rare JPEG whose
// frame header comes later.
inline constexpr std::size_t PICTURE_HEAD_BYTES = 64 * 1024;

struct PictureSize {
    std::uint64_t width = 0, height = 0;
};

// The width and height a PNG, JPEG, GIF (with every frame's place on the
// canvas), WebP or BMP header claims; nothing for other kinds, or when the
// bytes end before the header does.
std::optional<PictureSize> pictureHeaderSize(std::string_view bytes);

// True when the header claims more than MAX_PICTURE_PIXELS. Pictures whose
// size can't be read here are left to the decoder's own header check.
bool pictureTooLarge(std::string_view bytes);

}  // namespace orvelle
