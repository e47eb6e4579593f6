// How long the print edition of a novel takes: the corpus novel imported
// once, then laid out at 6 × 9 in and written as the print PDF, as the
// Generate dialog's print job does. Targets on the project's machines, in
// processor time: layout and PDF under 0.45 s together with the first-fit
// breaker, under 1 s with the whole-paragraph one; peak memory under 150 MB.
//
//   bench_print_layout [FILE] [--runs N] [--layout-only] [--breaker first|total]
//
// --breaker total sets the book's "Line breaks" to even spacing (the
// whole-paragraph breaker); its targets are 1 s together and 150 MB.
//
// FILE is a manuscript any importer reads (the corpus novel as DOCX by
// default). --layout-only skips the PDF, for instruction counts of the
// layout alone (valgrind --tool=callgrind bench_print_layout --runs 1
// --layout-only). Prints the page count too, so a run that set nothing
// cannot pass for a fast one.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "core/import/manuscript.h"
#include "core/model/book.h"
#include "core/print/hyphen.h"
#include "core/print/pdf_writer.h"
#include "core/print/print_job.h"
#include "core/render/styles.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::string file = std::string(ORVELLE_SOURCE_DIR) + "/../shared/corpus/pride-and-prejudice.docx";
    int runs = 5;
    bool layoutOnly = false;
    std::string breaker = "first";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--breaker" && i + 1 < argc) {
            breaker = argv[++i];
        } else if (arg == "--layout-only") {
            layoutOnly = true;
        } else if (arg == "--help" || arg == "-h") {
            std::printf("usage: bench_print_layout [FILE] [--runs N] [--layout-only] [--breaker first|total]\n");
            return 0;
        } else {
            file = arg;
        }
    }
    orvelle::bench::findAssets();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bench_print_layout: can't read %s\n", file.c_str());
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = file.substr(file.find_last_of('/') + 1);
    auto books = orvelle::import::importFile(name, bytes, nullptr);
    if (!books || books->empty()) {
        std::fprintf(stderr, "bench_print_layout: %s\n", books ? "no book came out" : books.error().c_str());
        return 1;
    }
    orvelle::json::Json book = books->front().book;
    orvelle::model::ensureDefaults(book);
    book["print"] = {{"trim", "6x9"}};
    if (breaker == "total") book["print"]["lineBreaks"] = "even";
    orvelle::json::Json style = orvelle::render::currentStyle(book, orvelle::json::Json::array());
    auto& faces = orvelle::print::bookFaces();

    std::vector<double> layoutSeconds, pdfSeconds, layoutCpu, pdfCpu;
    std::size_t pages = 0, pdfBytes = 0;
    for (int run = 0; run < runs; ++run) {
        auto start = Clock::now();
        double cpu = orvelle::bench::cpuSeconds();
        auto job = orvelle::print::layoutForBook(book, style, faces);
        layoutSeconds.push_back(since(start));
        layoutCpu.push_back(orvelle::bench::cpuSeconds() - cpu);
        if (!job) {
            std::fprintf(stderr, "bench_print_layout: %s\n", job.error().c_str());
            return 1;
        }
        pages = (*job)->layout.pages.size();
        if (layoutOnly) continue;
        start = Clock::now();
        cpu = orvelle::bench::cpuSeconds();
        orvelle::print::PdfOptions options;
        options.title = book.value("title", std::string());
        auto pdf = orvelle::print::writePdf((*job)->layout, faces, options);
        pdfSeconds.push_back(since(start));
        pdfCpu.push_back(orvelle::bench::cpuSeconds() - cpu);
        if (!pdf) {
            std::fprintf(stderr, "bench_print_layout: %s\n", pdf.error().c_str());
            return 1;
        }
        pdfBytes = pdf->size();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("print %s at 6 x 9 in, %s breaker: %zu pages\n", name.c_str(), breaker.c_str(), pages);
    std::printf("  layout median %.3f s (best %.3f s), processor %.3f s\n", median(layoutSeconds),
                *std::min_element(layoutSeconds.begin(), layoutSeconds.end()), median(layoutCpu));
    if (!layoutOnly)
        std::printf("  PDF    median %.3f s (best %.3f s), processor %.3f s, %.1f MB\n", median(pdfSeconds),
                    *std::min_element(pdfSeconds.begin(), pdfSeconds.end()), median(pdfCpu), pdfBytes / 1e6);
    std::printf("  peak memory %.0f MB over %d runs; targets: layout + PDF processor < %s s, < 150 MB\n",
                usage.ru_maxrss / 1024.0, runs, breaker == "total" ? "1" : "0.45");
    return 0;
}
