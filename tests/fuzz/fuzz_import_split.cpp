// Any HTML cut into elements as an import would, and the guesses that read
// names: never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/import/convert.h"
#include "core/import/manuscript.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    orvelle::import::splitDocument(input);
    orvelle::import::promoteChapterLines(input);
    std::string name(input.substr(0, 200));
    orvelle::import::seriesFromName(name);
    orvelle::import::titleFromFileName(name);
    orvelle::import::classifyHeading(name);
    orvelle::import::guessLanguage(input);
    return 0;
}
