// How long Check Before Publishing takes on a whole novel: the corpus novel
// imported from Word, then every check of the checklist run on it, as the
// dialog does when it opens. The target is well under a second; in practice
// it should stay under 0.1 s so the dialog opens at once.
//
//   bench_checklist [FILE.docx] [--runs N]
//
// Prints the fastest and the median processor time of the runs and the
// number of findings, so a run that checked nothing cannot pass for a fast one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "core/import/manuscript.h"
#include "core/publish/checklist.h"

int main(int argc, char** argv) {
    std::string file = orvelle::bench::corpusFile("pride-and-prejudice.docx");
    int runs = 10;
    if (!orvelle::bench::fileAndRuns(argc, argv, "bench_checklist [FILE.docx] [--runs N]", file, runs)) return 0;
    std::optional<orvelle::json::Json> imported = orvelle::bench::importedBook(file, "bench_checklist");
    if (!imported) return 1;
    orvelle::json::Json& book = *imported;
    const std::string name = file.substr(file.find_last_of('/') + 1);
    // Printed, so the print checks run too.
    book["printEnabled"] = true;
    book["printPageCount"] = 412;

    std::vector<double> seconds;
    std::size_t findings = 0;
    orvelle::publish::ChecklistOptions options;
    options.missing = std::vector<std::string>{};
    for (int run = 0; run < runs; ++run) {
        double start = orvelle::bench::cpuSeconds();
        auto found = orvelle::publish::publishIssues(book, options);
        seconds.push_back(orvelle::bench::cpuSeconds() - start);
        findings = found.size();
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("checklist %s (%zu elements, %zu findings): best %.4f s, median %.4f s over %d runs; target < 0.100 s\n",
                name.c_str(), book["elements"].size(), findings, seconds.front(), seconds[seconds.size() / 2], runs);
    return 0;
}
