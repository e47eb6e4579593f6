// How long importing a novel from Word takes: the corpus novel as DOCX, read,
// converted, cut into elements and built into a book, as File › Import does.
// The budget is under 0.15 s a run on the project's machines.
//
//   bench_import_docx [FILE.docx] [--runs N]
//
// Without a file it reads the corpus novel beside the project. Prints the
// fastest and the median of the runs and the book's shape, so a run that
// imported nothing cannot pass for a fast one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "core/import/manuscript.h"

int main(int argc, char** argv) {
    std::string file = orvelle::bench::corpusFile("pride-and-prejudice.docx");
    int runs = 10;
    if (!orvelle::bench::fileAndRuns(argc, argv, "bench_import_docx [FILE.docx] [--runs N]", file, runs)) return 0;
    const std::optional<std::string> read = orvelle::bench::readWhole(file, "bench_import_docx");
    if (!read) return 1;
    const std::string& bytes = *read;
    std::string name = file.substr(file.find_last_of('/') + 1);

    std::vector<double> seconds;
    std::size_t elements = 0;
    std::string title;
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        auto books = orvelle::import::importFile(name, bytes, nullptr);
        auto end = std::chrono::steady_clock::now();
        if (!books || books->empty()) {
            std::fprintf(stderr, "bench_import_docx: %s\n", books ? "no book came out" : books.error().c_str());
            return 1;
        }
        const auto& book = books->front().book;
        elements = book["elements"].size();
        title = book.value("title", std::string());
        seconds.push_back(std::chrono::duration<double>(end - start).count());
    }
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    double median = sorted[sorted.size() / 2];
    std::printf("import %s (\"%s\", %zu elements): best %.3f s, median %.3f s over %d runs; budget < 0.150 s\n",
                name.c_str(), title.c_str(), elements, sorted.front(), median, runs);
    return 0;
}
