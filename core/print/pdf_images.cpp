/*
 * Decodes picture bytes with libvips into one of three forms: raw 8-bit pixels with a separate
 * alpha plane, the data a PDF image object embeds, or a re-encoded PNG or JPEG sized for layout.
 * Each entry point starts libvips first and opens the bytes with a full decode. Except for a JPEG
 * passed through to the PDF, it then normalises to 8-bit grey or sRGB before splitting or
 * encoding. A failure inside libvips clears its error buffer and comes back as UNREADABLE_PICTURE,
 * or as the start-up error when libvips is not available.
 */
#include "core/print/pdf_images.h"

#include "core/base/vips_image.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
// Last: maps the libvips names used below onto the table loaded at run time.
#include "core/base/vips_calls.h"

namespace orvelle::print {

namespace {

// The widest picture, in pixels, that rasterize produces. It is applied after the minWidth
// upscale, so it wins when minWidth asks for more.
constexpr int MAX_WIDTH = 3600;

using vips::Image;

using vips::step;

// Only the first three bytes are compared, and at least four bytes are required, so a three-byte
// input never counts.
bool isJpeg(std::string_view bytes) { return bytes.size() > 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF"; }

bool isSvg(std::string_view bytes) {
    // Only the first 512 bytes are searched, which keeps the check cheap on large files; substr
    // clamps this to the size of shorter input.
    std::string_view head = bytes.substr(0, 512);
    return head.find("<svg") != std::string_view::npos;
}

// Decodes in full, so a truncated or damaged file fails here and not later.
// The caller has started libvips.
Image open(std::string_view bytes) {
    // With fail_on set to error, any decode error fails the load instead of giving a partial
    // image. Random access lets the later resize, band and colour steps read pixels in any order.
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on", VIPS_FAIL_ON_ERROR,
                                                  "access", VIPS_ACCESS_RANDOM, nullptr);
    if (!image) {
        // The message libvips queued is dropped because callers report their own sentence.
        vips_error_clear();
        return nullptr;
    }
    return Image(image);
}

// 8-bit grey or sRGB, with or without alpha.
bool normalise(Image& image) {
    // A picture is grey when it has at most two bands (grey, or grey with alpha) and is not tagged
    // multiband. Everything else, CMYK included, is converted to sRGB.
    bool grey = vips_image_get_bands(image.get()) <= 2 &&
                vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_MULTIBAND;
    auto space = grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB;
    if (vips_image_get_interpretation(image.get()) != space &&
        !step(image, [&](VipsImage* in, VipsImage** out) { return vips_colourspace(in, out, space, nullptr); }))
        return false;
    // Wider formats, such as 16-bit samples, are cast down so that every later step can treat a
    // sample as one byte.
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR &&
        !step(image, [](VipsImage* in, VipsImage** out) { return vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr); }))
        return false;
    return true;
}

// Copies the whole interleaved pixel buffer into out and frees libvips' copy with g_free. On
// false, out is left unchanged.
bool memory(VipsImage* image, std::string& out) {
    std::size_t size = 0;
    void* data = vips_image_write_to_memory(image, &size);
    if (!data) {
        vips_error_clear();
        return false;
    }
    out.assign(static_cast<const char*>(data), size);
    g_free(data);
    return true;
}

// Bands are interleaved per pixel, with alpha as the last band when present, so the loop splits
// them into samples and a separate alpha plane. A 2×1 RGBA picture gives eight bytes in all: six
// samples and two alpha bytes. When every alpha byte is 255 the plane is cleared, so an opaque
// picture carries no soft mask.
Result<Pixels> pixelsOf(Image image) {
    if (!normalise(image)) return fail(UNREADABLE_PICTURE);
    Pixels pixels;
    pixels.width = vips_image_get_width(image.get());
    pixels.height = vips_image_get_height(image.get());
    int bands = vips_image_get_bands(image.get());
    bool alpha = vips_image_hasalpha(image.get());
    pixels.channels = alpha ? bands - 1 : bands;
    // After normalise only grey or colour is accepted; any other band count is refused.
    if (pixels.channels != 1 && pixels.channels != 3) return fail(UNREADABLE_PICTURE);
    std::string all;
    if (!memory(image.get(), all)) return fail(UNREADABLE_PICTURE);
    if (!alpha) {
        pixels.samples = std::move(all);
        return pixels;
    }
    // Multiplied in size_t so that a large width times height does not overflow int.
    std::size_t count = static_cast<std::size_t>(pixels.width) * pixels.height;
    pixels.samples.resize(count * pixels.channels);
    pixels.alpha.resize(count);
    bool opaque = true;
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < pixels.channels; ++c) pixels.samples[i * pixels.channels + c] = all[i * bands + c];
        pixels.alpha[i] = all[i * bands + pixels.channels];
        opaque = opaque && static_cast<unsigned char>(pixels.alpha[i]) == 255;
    }
    if (opaque) pixels.alpha.clear();
    return pixels;
}

PdfImage fromPixels(Pixels pixels) {
    PdfImage image;
    image.width = pixels.width;
    image.height = pixels.height;
    image.channels = pixels.channels;
    image.data = std::move(pixels.samples);
    image.alpha = std::move(pixels.alpha);
    return image;
}

// PNG keeps alpha; JPEG is written at quality 90. An empty string stands for failure, which
// rasterize checks.
std::string saved(VipsImage* image, bool png) {
    void* buffer = nullptr;
    std::size_t length = 0;
    int status = png ? vips_pngsave_buffer(image, &buffer, &length, nullptr)
                     : vips_jpegsave_buffer(image, &buffer, &length, "Q", 90, nullptr);
    if (status != 0) {
        vips_error_clear();
        return "";
    }
    std::string out(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return out;
}

}  // namespace

Result<Pixels> decodePicture(std::string_view bytes) {
    // Without the picture library no picture can be read; its sentence says why.
    if (auto started = vips::start(); !started) return fail(started.error());
    Image image = open(bytes);
    if (!image) return fail(UNREADABLE_PICTURE);
    return pixelsOf(std::move(image));
}

Result<PdfImage> pdfImage(std::string_view bytes) {
    if (auto started = vips::start(); !started) return fail(started.error());
    Image image = open(bytes);
    if (!image) return fail(UNREADABLE_PICTURE);
    int bands = vips_image_get_bands(image.get());
    // Grey and RGB JPEGs go in as they are: smaller than samples and no
    // second loss of quality. CMYK ones are converted like any other picture.
    if (isJpeg(bytes) && (bands == 1 || bands == 3) && vips_image_get_format(image.get()) == VIPS_FORMAT_UCHAR) {
        PdfImage out;
        out.width = vips_image_get_width(image.get());
        out.height = vips_image_get_height(image.get());
        out.channels = bands;
        out.jpeg = true;
        out.data = std::string(bytes);
        return out;
    }
    auto pixels = pixelsOf(std::move(image));
    if (!pixels) return fail(pixels.error());
    return fromPixels(std::move(*pixels));
}

// A picture that claims more pixels than any printed page needs: a few bytes of
// GIF can declare one that would take gigabytes to decode.
constexpr double MAX_PRINT_PIXELS = 100'000'000;

Result<Picture> rasterize(std::string_view bytes, bool grey, int minWidth, bool keepTransparency) {
    if (auto started = vips::start(); !started) return fail(started.error());
    Image image = open(bytes);
    if (!image) return fail(UNREADABLE_PICTURE);
    // The pixel cap is tested on the opened picture before any colour conversion or resizing.
    if (static_cast<double>(vips_image_get_width(image.get())) * vips_image_get_height(image.get()) > MAX_PRINT_PIXELS)
        return fail(UNREADABLE_PICTURE);
    bool png = keepTransparency || isSvg(bytes);
    if (!normalise(image)) return fail(UNREADABLE_PICTURE);
    int width = vips_image_get_width(image.get());
    int height = vips_image_get_height(image.get());
    if (width <= 0 || height <= 0) {
        width = 300;
        height = 100;
    }
    // An SVG reports 0 as its source width, whatever size libvips rendered it at.
    const int sourceWidth = isSvg(bytes) ? 0 : width;
    double scale = 1;
    // With width 200 and minWidth 600 the scale is 3. With width 5000 the upscale is skipped and
    // the cap gives 3600 / 5000 = 0.72.
    if (width < minWidth) scale = static_cast<double>(minWidth) / width;
    if (width * scale > MAX_WIDTH) scale = static_cast<double>(MAX_WIDTH) / width;
    if (scale != 1 &&
        !step(image, [&](VipsImage* in, VipsImage** out) { return vips_resize(in, out, scale, nullptr); }))
        return fail(UNREADABLE_PICTURE);
    bool alpha = vips_image_hasalpha(image.get());
    // After normalise, three or more bands means sRGB, with a fourth band as alpha.
    if (grey && vips_image_get_bands(image.get()) >= 3) {
        // The page's grey weights, applied to the colour channels; the alpha
        // channel is carried over unchanged.
        double weights[] = {0.299, 0.587, 0.114};
        Image matrix(vips_image_new_matrix_from_array(3, 1, weights, 3));
        Image colour, mask;
        VipsImage* part = nullptr;
        if (vips_extract_band(image.get(), &part, 0, "n", 3, nullptr) != 0) return fail(UNREADABLE_PICTURE);
        colour.reset(part);
        if (!step(colour, [&](VipsImage* in, VipsImage** out) { return vips_recomb(in, out, matrix.get(), nullptr); }))
            return fail(UNREADABLE_PICTURE);
        // With shift set to FALSE, the weighted value is kept as it is rather than rescaled
        // between formats.
        if (!step(colour, [](VipsImage* in, VipsImage** out) {
                return vips_cast(in, out, VIPS_FORMAT_UCHAR, "shift", FALSE, nullptr);
            }))
            return fail(UNREADABLE_PICTURE);
        // Retagging the band as B_W makes it read as grey in the steps and saves that follow.
        if (!step(colour, [](VipsImage* in, VipsImage** out) {
                return vips_copy(in, out, "interpretation", VIPS_INTERPRETATION_B_W, nullptr);
            }))
            return fail(UNREADABLE_PICTURE);
        if (alpha) {
            if (vips_extract_band(image.get(), &part, 3, nullptr) != 0) return fail(UNREADABLE_PICTURE);
            mask.reset(part);
            VipsImage* joined = nullptr;
            if (vips_bandjoin2(colour.get(), mask.get(), &joined, nullptr) != 0) return fail(UNREADABLE_PICTURE);
            colour.reset(joined);
        }
        image = std::move(colour);
    }
    // JPEG holds no alpha channel, so transparent pixels are composited onto white before
    // encoding.
    if (!png && vips_image_hasalpha(image.get())) {
        VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
        bool flattened = step(image, [&](VipsImage* in, VipsImage** out) {
            return vips_flatten(in, out, "background", white, nullptr);
        });
        vips_area_unref(VIPS_AREA(white));
        if (!flattened) return fail(UNREADABLE_PICTURE);
    }
    std::string encoded = saved(image.get(), png);
    if (encoded.empty()) return fail(UNREADABLE_PICTURE);
    Picture picture;
    picture.bytes = std::move(encoded);
    picture.type = png ? "image/png" : "image/jpeg";
    // The aspect ratio is taken from the final, resized image.
    picture.aspect = static_cast<double>(vips_image_get_width(image.get())) / vips_image_get_height(image.get());
    picture.sourceWidth = sourceWidth;
    return picture;
}

}  // namespace orvelle::print
