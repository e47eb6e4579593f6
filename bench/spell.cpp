// How long the whole-book spelling check takes: the corpus novel imported as
// File › Import does, then every text element checked against the British
// dictionary, as the Check Spelling dialog does. The target is well under a
// second. The word lists are read once before the runs (as a window does on
// its first check); their loading is timed on its own.
//
//   bench_spell [FILE.docx] [--runs N]
//
// Prints the load time, the fastest and the median run and what was found,
// so a run that checked nothing cannot pass for a fast one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "core/aids/spell.h"
#include "core/import/manuscript.h"

int main(int argc, char** argv) {
    std::string file = orvelle::bench::corpusFile("pride-and-prejudice.docx");
    int runs = 10;
    if (!orvelle::bench::fileAndRuns(argc, argv, "bench_spell [FILE.docx] [--runs N]", file, runs)) return 0;
    orvelle::bench::findAssets();
    std::string words = std::string(ORVELLE_SOURCE_DIR) + "/build/assets/vendor/words";
    if (std::filesystem::exists(words + "/en.txt")) orvelle::aids::setWordsDir(words);

    const std::optional<orvelle::json::Json> imported = orvelle::bench::importedBook(file, "bench_spell");
    if (!imported) return 1;
    const orvelle::json::Json& book = *imported;

    auto loadStart = std::chrono::steady_clock::now();
    auto dict = orvelle::aids::spellDict("gb");
    double load = std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
    if (!dict) {
        std::fprintf(stderr, "bench_spell: %s\n", dict.error().c_str());
        return 1;
    }
    auto known = orvelle::aids::spellKnown(book, {}, {});

    std::vector<double> seconds;
    std::size_t doubtful = 0, occurrences = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        auto found = orvelle::aids::checkBookSpelling(book, **dict, known);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        doubtful = found.size();
        occurrences = 0;
        for (const auto& d : found) occurrences += d.count;
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("lists loaded in %.3f s\n", load);
    std::printf("checked %zu elements: %zu doubtful words, %zu times in all\n", book["elements"].size(), doubtful,
                occurrences);
    std::printf("fastest %.3f s, median %.3f s over %d runs\n", seconds.front(), seconds[seconds.size() / 2], runs);
    return 0;
}
