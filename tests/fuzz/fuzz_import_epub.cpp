// Any bytes read as an EPUB and, when they convert, cut into elements: a
// sentence or a book, never a crash or a hang. Input that is not a zip is
// put into a small book as its package, navigation and one chapter (split at
// NUL bytes), so the reader's own work is reached and not only the zip's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/zip.h"
#include "core/import/convert.h"
#include "core/import/manuscript.h"

namespace {

std::string wrap(std::string_view input) {
    std::string parts[3] = {
        "<package><metadata><title>T</title></metadata><manifest>"
        "<item id=\"n\" href=\"nav.xhtml\" properties=\"nav\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/>"
        "<item id=\"b\" href=\"b.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
        "<spine><itemref idref=\"a\"/><itemref idref=\"b\"/></spine></package>",
        "<html><body><nav><a href=\"a.xhtml\">One</a></nav></body></html>", ""};
    std::size_t at = 0;
    for (int k = 0; k < 3 && at <= input.size(); ++k) {
        std::size_t end = input.find('\0', at);
        if (end == std::string_view::npos) end = input.size();
        if (k == 2 || end < input.size()) parts[k == 2 ? 2 : k] = std::string(input.substr(at, end - at));
        at = end + 1;
    }
    if (parts[2].empty()) parts[2] = std::string(input);
    orvelle::zip::Writer w;
    (void)w.add("META-INF/container.xml", "<container><rootfiles><rootfile full-path=\"book.opf\"/></rootfiles></container>");
    (void)w.add("book.opf", parts[0]);
    (void)w.add("nav.xhtml", parts[1]);
    (void)w.add("a.xhtml", parts[2]);
    (void)w.add("b.xhtml", "<html><body><p id=\"fn1\">Note</p><a href=\"a.xhtml#x\">x</a></body></html>");
    auto bytes = w.finish();
    return bytes ? *bytes : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string book = input.substr(0, 2) == "PK" ? std::string(input) : wrap(input);
    auto result = orvelle::import::convertEpub(book);
    if (!result) return 0;
    orvelle::import::Found found;
    orvelle::import::manuscriptElements(*result, found);
    return 0;
}
