// Pictures of an ebook made to fit a store: shrunk to its width limit,
// large opaque PNG photographs turned into JPEGs, and WebP (which EPUB 2 and
// the EPUB 3 core media types leave out) turned into PNG or JPEG.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orvelle::ebook {

struct Picture {
    std::string bytes;
    std::string ext;  // "png", "jpg", "gif", "webp"
};

constexpr std::size_t PNG_TO_JPEG_OVER = 300 * 1024;

// PNG, JPEG and WebP redrawn no wider than `maxWidth` (JPEG on white) in
// their own type at `quality` (0..1); nothing when the picture can't be read,
// is a PNG within the limit, or the result saves less than 5 % of the bytes.
// With `mustFit` a picture wider than the limit is always redrawn (a store
// that refuses larger pictures), whatever it saves.
std::optional<Picture> fitImage(const Picture& picture, int maxWidth, double quality, bool mustFit = false);
// An opaque picture as a JPEG no wider than `maxWidth`; nothing when any pixel
// is not fully opaque or it can't be read.
std::optional<Picture> opaquePNGAsJPEG(const Picture& picture, int maxWidth, double quality);
// The fitted picture; for a PNG over PNG_TO_JPEG_OVER the JPEG version when it
// is under 90 % of the fitted (or original) PNG. GIFs are left alone unless
// `mustFit` and wider than the limit (then a PNG). Nothing when neither helped.
std::optional<Picture> shrinkImage(const Picture& picture, int maxWidth, double quality, bool mustFit = false);
// A WebP picture as PNG (with transparency) or JPEG (opaque); nothing for
// other types or unreadable data.
std::optional<Picture> webpToCore(const Picture& picture, double quality);
// Width and height in pixels; nothing when unreadable.
std::optional<std::pair<int, int>> pictureSize(std::string_view bytes);
// Whether every pixel of the picture can be decoded. The header alone can
// look fine in a file cut short or scrambled further on, and a reader or a
// store's check refuses the whole ebook for it. A picture of more than
// MAX_READABLE_PIXELS counts as unreadable.
constexpr double MAX_READABLE_PIXELS = 100'000'000;
bool pictureReadable(std::string_view bytes);

}  // namespace orvelle::ebook

namespace orvelle::ebook {

// The separate cover file a store gets beside its ebook: the picture on white
// at its own size as a JPEG at quality 0.92. For tolino it is re-encoded at
// 0.85, 0.75 and 0.65 in turn while it is over 5 MiB. Nothing when the
// picture can't be read.
constexpr std::size_t TOLINO_COVER_MAX_BYTES = 5 * 1024 * 1024;
std::optional<std::string> coverJPEG(std::string_view pictureBytes, bool tolino);

}  // namespace orvelle::ebook

namespace orvelle::ebook {

// An SVG picture drawn as a PNG at `scale` times its size; nothing when it
// can't be drawn.
std::optional<std::string> svgToPNG(std::string_view svg, double scale);

}  // namespace orvelle::ebook
