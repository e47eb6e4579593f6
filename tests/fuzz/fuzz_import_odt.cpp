// Random bytes as an OpenDocument text: the reader must end in the conversion
// record or a sentence, never a crash or a hang, and all it
// writes must be valid text. Input that is not a zip is split at NUL bytes into the
// content, styles and meta parts of a package made around them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/text.h"
#include "core/base/zip.h"
#include "core/import/convert.h"
#include "core/base/json.h"

namespace {

std::string package(std::string_view input) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (parts.size() < 3) {
        auto nul = input.find('\0', start);
        parts.emplace_back(input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }
    parts.resize(3);
    orvelle::zip::Writer w;
    w.setModificationTime(0);
    (void)w.add("mimetype", "application/vnd.oasis.opendocument.text", orvelle::zip::Method::Store);
    (void)w.add("content.xml", parts[0]);
    (void)w.add("styles.xml", parts[1]);
    (void)w.add("meta.xml", parts[2]);
    (void)w.add("Pictures/a.png", "\x89PNG\r\n\x1a\n");
    return std::move(*w.finish());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvelle;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string bytes = input.substr(0, 2) == "PK" ? std::string(input) : package(input);
    auto result = import::convertOdt(bytes);
    if (!result) {
        if (result.error().empty()) std::abort();
        return 0;
    }
    // Everything in the record goes into a book as JSON text: it must be valid UTF-8.
    for (const std::string* s : {&result->html, &result->title, &result->author})
        if (!text::isValidUtf8(*s)) std::abort();
    for (const auto& [id, comment] : result->comments) (void)json::stringify(comment);
    return 0;
}
