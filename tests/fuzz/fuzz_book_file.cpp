// Random bytes as a book file: unpacking must end in a book or a sentence,
// never a crash or a hang; whatever opens must pack again and open again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/model/book_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvelle;
    auto book = model::unpackBook(std::string(reinterpret_cast<const char*>(data), size));
    if (!book) {
        if (book.error().empty()) std::abort();
        return 0;
    }
    if (!book->is_object()) return 0;
    if (auto fonts = book->find("userFonts"); fonts != book->end()) {
        model::backupFontsToInstall(*fonts, [](std::string_view) { return false; });
        book->erase(fonts);
    }
    auto packed = model::packBook(*book, {}, 1);
    if (!packed) std::abort();
    auto again = model::unpackBook(*packed);
    if (!again || !again->is_object()) std::abort();
    return 0;
}
