// libvips for the picture code of the ebook and print outputs: opened and
// started once per process, the first time a picture is worked on, and an
// owning handle for its images.
//
// The library is not linked (it and what it brings cost every run of the
// program milliseconds of loading); its headers give the types, enums and
// macros, and each function is reached through the table `api()`. The files
// that call vips include "core/base/vips_calls.h" last, which maps the
// library's own names onto the table, so their code reads as plain libvips.
#pragma once
#include <vips/vips.h>

#include <memory>

#include "core/base/result.h"

namespace orvelle::vips {

// Every libvips function the engine calls, without the "vips_" prefix.
#define ORVELLE_VIPS_FUNCTIONS(X)                                                                              \
    X(init) X(error_clear) X(area_unref) X(array_double_newv) X(image_new_from_buffer) X(image_new_from_memory) \
    X(image_new_matrix_from_array) X(image_copy_memory) X(image_write_to_memory) X(image_get_width)           \
    X(image_get_height) X(image_get_bands) X(image_get_format) X(image_get_interpretation) X(image_hasalpha)  \
    X(region_new) X(region_prepare) X(bandjoin2) X(cast) X(colourspace) X(copy) X(embed) X(extract_area)      \
    X(extract_band) X(flatten) X(gravity) X(min) X(premultiply) X(unpremultiply) X(recomb) X(resize)           \
    X(jpegsave_buffer) X(pngsave_buffer) X(webpsave_buffer) X(svgload_buffer)

// Pointers of the very types the headers declare, variadic ones included.
struct Api {
#define ORVELLE_VIPS_SLOT(name) decltype(&::vips_##name) name = nullptr;
    ORVELLE_VIPS_FUNCTIONS(ORVELLE_VIPS_SLOT)
#undef ORVELLE_VIPS_SLOT
};

// Opens the library named `soname` and binds every function of the table;
// a sentence for the author when it can't be opened or lacks one.
Result<Api> load(const char* soname);

namespace detail {
inline Api table;
}

// The process's table; filled by a successful `start`, empty before.
inline const Api& api() { return detail::table; }

// Loads (the library the build was made against) and starts libvips once.
// Every picture operation calls it first and stops with its sentence when it
// fails, so no empty slot of the table is ever called. A picture that cannot
// be decoded is reported in a sentence; the library's own warnings about it
// would only be noise.
Status start();

// A picture opened from outside bytes, checked before any pixel is decoded:
// one whose header claims more than MAX_PICTURE_PIXELS (picture_size.h) is
// closed and answered as nullptr, as if it could not be opened, so no caller
// can decode it. vips_calls.h routes every opening of a buffer through here.
VipsImage* withinPixelLimit(VipsImage* image);
// The same for a loader that answers a status and fills `out`: -1 and
// nullptr when the picture is over the limit.
int withinPixelLimit(int status, VipsImage** out);

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// Runs one operation that makes a new image from `image`, replacing it;
// false (and the library's error cleared) when the operation fails.
template <class Op>
bool step(Image& image, Op op) {
    VipsImage* out = nullptr;
    if (op(image.get(), &out) != 0 || !out) {
        api().error_clear();
        return false;
    }
    image.reset(out);
    return true;
}

}  // namespace orvelle::vips
