// What the benchmark programs share.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/import/manuscript.h"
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

// A file of the corpus beside the project.
inline std::string corpusFile(const std::string& name) {
    return std::string(ORVELLE_SOURCE_DIR) + "/../shared/corpus/" + name;
}

// The command line "[FILE] [--runs N]": false after --help, with `usage`
// printed.
inline bool fileAndRuns(int argc, char** argv, const char* usage, std::string& file, int& runs) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--help" || arg == "-h") {
            std::printf("usage: %s\n", usage);
            return false;
        } else {
            file = arg;
        }
    }
    return true;
}

// A file's bytes, or nothing with the reason on standard error after
// `program`.
inline std::optional<std::string> readWhole(const std::string& file, const char* program) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: can't read %s\n", program, file.c_str());
        return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first book a manuscript imports as, or nothing with the reason on
// standard error.
inline std::optional<json::Json> importedBook(const std::string& file, const char* program) {
    auto bytes = readWhole(file, program);
    if (!bytes) return std::nullopt;
    auto books = import::importFile(file.substr(file.find_last_of('/') + 1), *bytes, nullptr);
    if (!books || books->empty()) {
        std::fprintf(stderr, "%s: %s\n", program, books ? "no book came out" : books.error().c_str());
        return std::nullopt;
    }
    return std::move(books->front().book);
}

}  // namespace orvelle::bench
