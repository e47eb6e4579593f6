// Any bytes as the picture of a chapter, as a book from outside may hold
// them: building the EPUB must not fail or crash, and the package must
// either hold the picture in a form that decodes, under a name of its real
// type, or tell the author it was left out (and then no page points at it).
//
// The first byte picks the picture type the data address claims and the
// store, so the fuzzer can reach each store's fitting (Kindle's widths,
// tolino's pixel limit, kepub's spans); the rest are the picture's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/base64.h"
#include "core/base/json.h"
#include "core/base/zip.h"
#include "core/ebook/epub.h"
#include "core/ebook/pictures.h"
#include "core/model/book.h"

namespace {

using orvelle::json::Json;

[[noreturn]] void fault(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "%s %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvelle;
    if (size == 0) return 0;
    static const char* const TYPES[] = {"image/png", "image/jpeg", "image/gif", "image/webp"};
    static const char* const STORES[] = {"generic", "kindle", "tolino", "kobo"};
    const std::string type = TYPES[data[0] & 3];
    const std::string store = STORES[(data[0] >> 2) & 3];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    Json book = {{"title", "Harbour Lights"},
                 {"author", "Mara Quill"},
                 {"uuid", "6f1c2a4e-8b3d-4c5e-9f7a-1b2c3d4e5f60"},
                 {"elements",
                  Json::array({{{"id", "c1"},
                                {"type", "chapter"},
                                {"title", "The Lamp"},
                                {"html", "<p>The lamp.</p><p><img src=\"data:" + type + ";base64," +
                                             base64Encode(bytes) + "\" alt=\"A boat\"></p>"}}})}};
    model::ensureDefaults(book);
    ebook::EpubOptions options;
    options.platform = store;
    options.nowMs = 1765584000000;
    auto built = ebook::buildEpub(book, options);
    if (!built) fault("a picture failed the whole EPUB:", built.error());

    const std::string leftOut = "A picture in “The Lamp” (element 1) couldn’t be read, so it was left out.";
    bool warned = false;
    for (const std::string& w : built->warnings) warned = warned || w == leftOut;

    auto package = zip::Reader::open(built->bytes);
    if (!package) fault("the EPUB is not a zip:", package.error());
    std::string picture, pictureFile, pages;
    for (const zip::EntryInfo& entry : package->entries()) {
        if (entry.name.starts_with("OEBPS/images/img-")) {
            if (!picture.empty()) fault("one picture became two files");
            picture = *package->read(entry.name);
            pictureFile = entry.name.substr(6);
        }
        if (entry.name.ends_with(".xhtml")) pages += *package->read(entry.name);
    }
    if (warned) {
        if (!picture.empty()) fault("a picture said to be left out is in the package:", pictureFile);
        if (pages.find("<img") != std::string::npos || pages.find("data:image") != std::string::npos)
            fault("a page still points at the picture that was left out");
    } else {
        if (picture.empty()) fault("the picture is missing without a warning");
        if (!ebook::pictureReadable(picture)) fault("the packaged picture doesn't decode:", pictureFile);
        // Its name says what it is, as the manifest does.
        const std::string ext = pictureFile.substr(pictureFile.rfind('.') + 1);
        const bool named = (ext == "png" && picture.starts_with("\x89PNG")) ||
                           (ext == "jpg" && picture.starts_with("\xFF\xD8\xFF")) ||
                           (ext == "gif" && picture.starts_with("GIF8")) ||
                           (ext == "webp" && picture.starts_with("RIFF"));
        if (!named) fault("the packaged picture is not what its name says:", pictureFile);
        if (pages.find("\"" + pictureFile + "\"") == std::string::npos) fault("no page points at", pictureFile);
    }
    return 0;
}
