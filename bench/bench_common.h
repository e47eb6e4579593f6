// What the benchmark programs share.
#pragma once
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/print/hyphen.h"

namespace orvelle::bench {

// Processor time of this process in seconds (all its threads): on a shared
// machine the wall clock counts other people's work too.
inline double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// The fonts and hyphenation patterns of the main build when this program has
// none beside it.
inline void findAssets() {
    std::string main = std::string(ORVELLE_SOURCE_DIR) + "/build/assets";
    if (!std::getenv("ORVELLE_ASSETS") && std::filesystem::exists(main + "/print/fonts"))
        setenv("ORVELLE_ASSETS", main.c_str(), 1);
    if (!std::filesystem::exists(orvelle::print::hyphenationDir() + "/en-us.json") &&
        std::filesystem::exists(main + "/hyphenation/en-us.json"))
        orvelle::print::setHyphenationDir(main + "/hyphenation");
}

}  // namespace orvelle::bench
