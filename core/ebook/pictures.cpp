/*
 * Decodes picture bytes with libvips, which is started on first need, and re-encodes them to fit a
 * store's limits. Each public function opens its bytes through open, which gives an empty Image
 * when the library won't start or the data won't decode. It then runs steps such as resizeTo and
 * onWhite on that Image through vips::step, and ends in save, which encodes to a byte string and
 * frees the library's buffer. shrinkImage weighs fitImage against opaquePNGAsJPEG, while
 * webpToCore, coverJPEG and svgToPNG reuse the same helpers. Each libvips failure is followed by
 * vips_error_clear, so no message lingers for the next call.
 */
#include "core/ebook/pictures.h"

#include "core/base/vips_image.h"
#include "core/print/ornament_picture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
// Last: maps the libvips names used below onto the table loaded at run time.
#include "core/base/vips_calls.h"

namespace orvelle::ebook {

namespace {

using vips::Image;

// Without the picture library every picture reads as one that can't be
// decoded, which is how the ebook already reports a picture it leaves out.
bool startVips() { return vips::start().ok(); }

// With fail_on set to error, a damaged stream fails to open rather than giving a partial picture.
// Random access lets the later resize and flatten read the pixels in any order. The empty Image
// returned on failure tests false in every caller.
Image open(std::string_view bytes) {
    if (!startVips()) return nullptr;
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on", VIPS_FAIL_ON_ERROR,
                                                  "access", VIPS_ACCESS_RANDOM, nullptr);
    if (!image) vips_error_clear();
    return Image(image);
}

using vips::step;

// Only shrinks. A target at or above the current width leaves the picture alone and counts as
// success. The scale is target over width, so 3000 pixels wide to 1200 gives 0.4, applied to both
// axes to keep the proportions.
bool resizeTo(Image& image, int width) {
    int w = vips_image_get_width(image.get());
    if (width >= w) return true;
    double scale = static_cast<double>(width) / w;
    return step(image, [&](VipsImage* in, VipsImage** out) {
        return vips_resize(in, out, scale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
    });
}

// Flattens any transparency onto white, because JPEG stores no alpha. A picture without an alpha
// band passes unchanged.
bool onWhite(Image& image) {
    if (!vips_image_hasalpha(image.get())) return true;
    return step(image, [](VipsImage* in, VipsImage** out) {
        VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
        int r = vips_flatten(in, out, "background", white, nullptr);
        // The background array is reference counted and is released once the flatten has used it,
        // whether or not the flatten succeeded.
        vips_area_unref(VIPS_AREA(white));
        return r;
    });
}

// Quality 0..1 maps to the encoder's 1..100: 0.82 gives 82, and 0 is raised to 1. PNG ignores
// quality and always uses compression 9. Any other ext leaves r at -1 and gives nothing.
std::optional<std::string> save(VipsImage* image, std::string_view ext, double quality) {
    void* buffer = nullptr;
    std::size_t size = 0;
    int q = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    int r = -1;
    if (ext == "jpg") r = vips_jpegsave_buffer(image, &buffer, &size, "Q", q, "strip", TRUE, nullptr);
    else if (ext == "png") r = vips_pngsave_buffer(image, &buffer, &size, "compression", 9, "strip", TRUE, nullptr);
    else if (ext == "webp") r = vips_webpsave_buffer(image, &buffer, &size, "Q", q, "strip", TRUE, nullptr);
    if (r != 0 || !buffer) {
        vips_error_clear();
        if (buffer) g_free(buffer);
        return std::nullopt;
    }
    std::string out(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return out;
}

// True when there is no alpha band. Otherwise the last band is read as alpha, and its minimum must
// equal full coverage: 255 for 8-bit samples, 65535 for 16-bit. A failure while reading alpha
// counts as not opaque, so callers keep the transparent form.
bool opaque(Image& image) {
    if (!vips_image_hasalpha(image.get())) return true;
    int bands = vips_image_get_bands(image.get());
    VipsImage* alpha = nullptr;
    if (vips_extract_band(image.get(), &alpha, bands - 1, nullptr) != 0) {
        vips_error_clear();
        return false;
    }
    double min = 0;
    int r = vips_min(alpha, &min, nullptr);
    g_object_unref(alpha);
    if (r != 0) {
        vips_error_clear();
        return false;
    }
    double full = vips_image_get_format(image.get()) == VIPS_FORMAT_USHORT ? 65535 : 255;
    return min >= full;
}

}  // namespace

std::optional<std::pair<int, int>> pictureSize(std::string_view bytes) {
    Image image = open(bytes);
    if (!image) return std::nullopt;
    return std::make_pair(vips_image_get_width(image.get()), vips_image_get_height(image.get()));
}

bool pictureReadable(std::string_view bytes) {
    if (!startVips()) return false;
    // Decoded here, top to bottom in this thread: spread over libvips' worker
    // threads, a damaged stream (a PNG whose checksum fails at the end of its
    // data) is caught or not depending on which thread finishes first.
    VipsImage* opened = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on", VIPS_FAIL_ON_ERROR,
                                                   "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
    if (!opened) {
        vips_error_clear();
        return false;
    }
    Image image(opened);
    const int width = vips_image_get_width(image.get()), height = vips_image_get_height(image.get());
    // A few bytes can declare a picture of billions of pixels (a GIF frame
    // placed far off its canvas), which would take gigabytes to decode; no
    // store takes anything near this size.
    if (static_cast<double>(width) * height > MAX_READABLE_PIXELS) return false;
    // Preparing a region forces the actual pixel decode, strip by strip. A 1000-row picture takes
    // 16 strips, the last of them 40 rows. If the region can't be created, the picture counts as
    // unreadable.
    VipsRegion* region = vips_region_new(image.get());
    constexpr int STRIP = 64;  // rows decoded at a time, so a large picture needs little memory
    bool readable = region != nullptr;
    for (int top = 0; readable && top < height; top += STRIP) {
        VipsRect rows{0, top, width, std::min(STRIP, height - top)};
        readable = vips_region_prepare(region, &rows) == 0;
    }
    if (region) g_object_unref(region);
    vips_error_clear();
    return readable;
}

// Only PNG, JPEG and WebP are handled. A PNG within the limit is returned as nothing without
// re-encoding. JPEG and WebP within the limit are still re-encoded at `quality` and kept only when
// smaller.
std::optional<Picture> fitImage(const Picture& picture, int maxWidth, double quality, bool mustFit) {
    if (picture.ext != "png" && picture.ext != "jpg" && picture.ext != "webp") return std::nullopt;
    Image image = open(picture.bytes);
    if (!image) return std::nullopt;
    int width = vips_image_get_width(image.get());
    bool tooWide = width > maxWidth;
    if (picture.ext == "png" && !tooWide) return std::nullopt;
    if (!resizeTo(image, std::min(width, maxWidth))) return std::nullopt;
    if (picture.ext == "jpg" && !onWhite(image)) return std::nullopt;
    auto bytes = save(image.get(), picture.ext, quality);
    if (!bytes) return std::nullopt;
    // The result must save at least 5 %: a 200,000-byte original needs under 190,000 bytes.
    bool smaller = static_cast<double>(bytes->size()) < 0.95 * static_cast<double>(picture.bytes.size());
    // With mustFit and a picture wider than the limit, the resized result is kept even when it is
    // larger than the original.
    if (!smaller && !(mustFit && tooWide)) return std::nullopt;
    return Picture{std::move(*bytes), picture.ext};
}

// The picture is resized before the opacity test, so the test reads the resized pixels.
std::optional<Picture> opaquePNGAsJPEG(const Picture& picture, int maxWidth, double quality) {
    Image image = open(picture.bytes);
    if (!image) return std::nullopt;
    if (!resizeTo(image, std::min(vips_image_get_width(image.get()), maxWidth))) return std::nullopt;
    if (!opaque(image)) return std::nullopt;
    // An opaque picture can still carry an alpha band that is fully set. It is flattened so that
    // the JPEG encoder gets no alpha band.
    if (vips_image_hasalpha(image.get()) && !onWhite(image)) return std::nullopt;
    auto bytes = save(image.get(), "jpg", quality);
    if (!bytes) return std::nullopt;
    return Picture{std::move(*bytes), "jpg"};
}

std::optional<Picture> shrinkImage(const Picture& picture, int maxWidth, double quality, bool mustFit) {
    if (picture.ext == "gif") {
        // GIFs are kept as they are unless the store refuses their size.
        if (!mustFit) return std::nullopt;
        Image image = open(picture.bytes);
        if (!image || vips_image_get_width(image.get()) <= maxWidth || !resizeTo(image, maxWidth)) return std::nullopt;
        auto bytes = save(image.get(), "png", quality);
        if (!bytes) return std::nullopt;
        return Picture{std::move(*bytes), "png"};
    }
    std::optional<Picture> fitted = fitImage(picture, maxWidth, quality, mustFit);
    // The JPEG is tried only for a PNG over 300 KiB, and it must beat the fitted PNG, or the
    // original when fitting gave nothing, by 10 %. Against 500,000 bytes it must come in under
    // 450,000.
    if (picture.ext == "png" && picture.bytes.size() > PNG_TO_JPEG_OVER) {
        std::size_t against = fitted ? fitted->bytes.size() : picture.bytes.size();
        if (auto jpeg = opaquePNGAsJPEG(picture, maxWidth, quality);
            jpeg && static_cast<double>(jpeg->bytes.size()) < 0.9 * static_cast<double>(against))
            return jpeg;
    }
    return fitted;
}

// A fully opaque WebP becomes a JPEG. Any transparency gives a PNG, for which `quality` has no
// effect.
std::optional<Picture> webpToCore(const Picture& picture, double quality) {
    if (picture.ext != "webp") return std::nullopt;
    Image image = open(picture.bytes);
    if (!image) return std::nullopt;
    if (opaque(image)) {
        if (vips_image_hasalpha(image.get()) && !onWhite(image)) return std::nullopt;
        auto bytes = save(image.get(), "jpg", quality);
        if (bytes) return Picture{std::move(*bytes), "jpg"};
        return std::nullopt;
    }
    auto bytes = save(image.get(), "png", quality);
    if (!bytes) return std::nullopt;
    return Picture{std::move(*bytes), "png"};
}

}  // namespace orvelle::ebook

namespace orvelle::ebook {

// The cover is first saved at 0.92. For tolino, lower qualities are tried only while the result is
// still over 5 MiB. A failed retry keeps the previous JPEG, and after 0.65 the result may still be
// over the limit.
std::optional<std::string> coverJPEG(std::string_view pictureBytes, bool tolino) {
    Image image = open(pictureBytes);
    if (!image || !onWhite(image)) return std::nullopt;
    auto jpeg = save(image.get(), "jpg", 0.92);
    if (!jpeg) return std::nullopt;
    if (tolino)
        for (double quality : {0.85, 0.75, 0.65}) {
            if (jpeg->size() <= TOLINO_COVER_MAX_BYTES) break;
            if (auto again = save(image.get(), "jpg", quality)) jpeg = std::move(again);
        }
    return jpeg;
}

}  // namespace orvelle::ebook

namespace orvelle::ebook {

std::optional<std::string> svgToPNG(std::string_view svg, double scale) {
    // The built-in ornaments are drawn by our own hand, without starting the
    // picture library; anything richer is the library's.
    if (auto drawn = print::drawOrnamentScaled(svg, scale, false)) return std::move(drawn->bytes);
    if (!startVips()) return std::nullopt;
    VipsImage* out = nullptr;
    // The const_cast is there because the load call takes a non-const buffer pointer.
    if (vips_svgload_buffer(const_cast<char*>(svg.data()), svg.size(), &out, "scale", scale, nullptr) != 0 || !out) {
        vips_error_clear();
        return std::nullopt;
    }
    Image image(out);
    // Quality 1.0 has no effect here, since PNG is saved at compression 9 whatever the quality.
    return save(image.get(), "png", 1.0);
}

}  // namespace orvelle::ebook
