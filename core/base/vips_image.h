// libvips for the picture code of the ebook and print outputs: started once
// per process, and an owning handle for its images.
#pragma once
#include <vips/vips.h>

#include <memory>

namespace orvelle::vips {

// Starts libvips once. A picture that cannot be decoded is reported in a
// sentence; the library's own warnings about it would only be noise.
void start();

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
        vips_error_clear();
        return false;
    }
    image.reset(out);
    return true;
}

}  // namespace orvelle::vips
