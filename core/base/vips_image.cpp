/*
 * Binds every function named in ORVELLE_VIPS_FUNCTIONS into an Api table and starts libvips once
 * per process. It also closes images whose width times height exceeds MAX_PICTURE_PIXELS. Only
 * start fills detail::table, so it must succeed before api() is used.
 */
#include "core/base/vips_image.h"

#include "core/base/picture_size.h"
#include "core/base/shared_library.h"

#ifndef ORVELLE_VIPS_SONAME
#error "ORVELLE_VIPS_SONAME: the build names the libvips it was made against (see core/CMakeLists.txt)"
#endif

namespace orvelle::vips {

Result<Api> load(const char* soname) {
    auto library = SharedLibrary::open(soname, "Pictures");
    if (!library) return fail(library.error());
    Api api;
// Each slot binds the symbol with "vips_" prefixed, e.g. image_get_width to vips_image_get_width.
#define ORVELLE_VIPS_BIND(name) library->bind(api.name, "vips_" #name);
    ORVELLE_VIPS_FUNCTIONS(ORVELLE_VIPS_BIND)
#undef ORVELLE_VIPS_BIND
    if (auto bound = library->finish(); !bound) return fail(bound.error());
    return api;
}

Status start() {
    // The lambda runs once; later calls return the stored Status, so a failed start is never
    // retried.
    static const Status started = []() -> Status {
        auto loaded = load(ORVELLE_VIPS_SONAME);
        if (!loaded) return fail(loaded.error());
        if (loaded->init("orvelle") != 0) {
            loaded->error_clear();
            return fail("Pictures need " ORVELLE_VIPS_SONAME ", which couldn’t start. Reinstall Orvelle to repair it.");
        }
        detail::table = *loaded;
        g_log_set_handler("VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
                          nullptr);
        return ok();
    }();
    return started;
}

VipsImage* withinPixelLimit(VipsImage* image) {
    if (!image) return nullptr;
    // Multiplying as double keeps large sides from overflowing int: 50000 × 50000 gives 2.5e9.
    double pixels = static_cast<double>(api().image_get_width(image)) * api().image_get_height(image);
    if (pixels <= MAX_PICTURE_PIXELS) return image;
    g_object_unref(image);
    return nullptr;
}

int withinPixelLimit(int status, VipsImage** out) {
    // A failed or empty load passes through unchanged; an oversized picture becomes -1 with *out
    // null.
    if (status != 0 || !out || !*out) return status;
    *out = withinPixelLimit(*out);
    return *out ? 0 : -1;
}

}  // namespace orvelle::vips
