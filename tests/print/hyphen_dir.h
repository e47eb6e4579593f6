// Points the hyphenator at the pattern files scripts/assets-hyphenation
// fetched: this build folder's assets, else those of the main build.
#pragma once
#include <filesystem>
#include <string>

#include "core/print/hyphen.h"

namespace orvelle::print::testing {

inline bool useFetchedPatterns() {
    for (std::string dir : {std::string(ORVELLE_BIN_DIR) + "/../assets/hyphenation",
                            std::string(ORVELLE_SOURCE_DIR) + "/build/assets/hyphenation"}) {
        if (std::filesystem::exists(dir + "/en-us.json")) {
            setHyphenationDir(dir);
            return true;
        }
    }
    return false;
}

}  // namespace orvelle::print::testing
