// Any bytes read as a Vellum book's content file, through the whole import
// (archive, elements, notes, pictures, print settings, style): a book or a
// sentence, never a crash, a hang or unbounded memory. The content is given
// as the one file of a package, so every input reaches the book's reader
// without first having to be a zip.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/import/vellum.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string content(reinterpret_cast<const char*>(data), size);
    // A picture every key may name, so picture paths are walked too.
    const std::string picture("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 29);
    orvelle::import::PackageFiles files;
    files.paths = {"content.vellumcontent", "images/cover/original/cover.png", "images/pic1/original/p.png"};
    files.read = [&](const std::string& path) -> std::optional<std::string> {
        return path == "content.vellumcontent" ? content : picture;
    };
    orvelle::import::ImportOptions options;
    options.nowMs = 1;
    (void)orvelle::import::importVellum("fuzz.vellum", files, options);
    return 0;
}
