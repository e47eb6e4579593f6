// How long Replace All takes on a whole novel: every "Elizabeth" in the
// corpus novel becomes "Eliza". The target is 300 ms for the whole step the
// page waits on: the book's JSON read from the bridge, the replacement, and
// the answer written back as JSON. The replacement alone is printed too.
//
//   bench_replace_all [FILE.docx] [--runs N]
//
// Prints the fastest and the median processor time and the number of
// replacements, so a run that replaced nothing cannot pass for a fast one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "core/aids/find.h"
#include "core/commands/registry.h"
#include "core/import/manuscript.h"

namespace {

void report(const char* what, std::vector<double> seconds) {
    std::sort(seconds.begin(), seconds.end());
    std::printf("%-28s fastest %.1f ms, median %.1f ms\n", what, seconds.front() * 1000, seconds[seconds.size() / 2] * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    std::string file = orvelle::bench::corpusFile("pride-and-prejudice.docx");
    int runs = 10;
    if (!orvelle::bench::fileAndRuns(argc, argv, "bench_replace_all [FILE.docx] [--runs N]", file, runs)) return 0;
    const std::optional<orvelle::json::Json> imported = orvelle::bench::importedBook(file, "bench_replace_all");
    if (!imported) return 1;
    const orvelle::json::Json& book = *imported;
    const orvelle::aids::FindQuery query{"Elizabeth", false, false, {}};

    std::vector<double> engine;
    std::size_t total = 0;
    for (int run = 0; run < runs; ++run) {
        orvelle::json::Json copy = book;
        double start = orvelle::bench::cpuSeconds();
        total = orvelle::aids::replaceAllInBook(copy, query, "Eliza", -1, false, 0).total;
        engine.push_back(orvelle::bench::cpuSeconds() - start);
    }

    orvelle::commands::Registry registry;
    orvelle::commands::registerEngineCommands(registry);
    const std::string request = orvelle::json::stringify(orvelle::json::Json{{"book", book}, {"query", "Elizabeth"}, {"replacement", "Eliza"}});
    std::vector<double> command;
    for (int run = 0; run < runs; ++run) {
        double start = orvelle::bench::cpuSeconds();
        orvelle::commands::Request r;
        r.args = *orvelle::json::parse(request);
        auto reply = registry.call("ov_replace_all", r);
        if (!reply) {
            std::fprintf(stderr, "bench_replace_all: %s\n", reply.error().c_str());
            return 1;
        }
        const std::string out = orvelle::json::stringify(std::get<orvelle::json::Json>(*reply));
        command.push_back(orvelle::bench::cpuSeconds() - start);
        if (out.empty()) return 1;
    }
    std::printf("%zu replacements in %zu elements (%zu bytes of request)\n", total, book["elements"].size(), request.size());
    report("replace all (engine)", engine);
    report("ov_replace_all (with JSON)", command);
    return 0;
}
