// How long the typesetter takes to turn a novel's paragraphs into words and
// lines and to draw them: every paragraph of the corpus novel (HTML) made
// into runs and words, broken into justified lines of a 6 × 9 in column with
// English hyphenation, and each line drawn. The first run fills the width,
// kerning and hyphenation caches as a first layout does; later runs show
// what a relayout costs.
//
//   bench_print_lines [FILE.html] [--runs N]
//
// Prints the word and line counts, so a run that set nothing cannot pass for
// a fast one. For instruction counts: valgrind --tool=callgrind
// bench_print_lines --runs 1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "core/base/html.h"
#include "core/print/engine.h"
#include "core/print/hyphen.h"
#include "core/print/shaping_faces.h"

int main(int argc, char** argv) {
    using namespace orvelle;
    std::string file = std::string(ORVELLE_SOURCE_DIR) + "/../shared/corpus/pride-and-prejudice.html";
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--help" || arg == "-h") {
            std::printf("usage: bench_print_lines [FILE.html] [--runs N]\n");
            return 0;
        } else file = arg;
    }
    orvelle::bench::findAssets();

    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s couldn’t be read.\n", file.c_str());
        return 1;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto doc = html::parseDocument(bytes.str());
    std::vector<std::string> paragraphs;
    for (html::Node* p : doc->querySelectorAll("p")) paragraphs.push_back(html::innerHTML(*p));

    print::FaceSet faces(print::libraryFontSource());
    if (auto loaded = faces.loadFamily("eb-garamond"); !loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().c_str());
        return 1;
    }
    print::PrintResources res;
    res.faces = &faces;
    if (auto h = print::loadHyphenator("en"); h.ok()) res.hyphenator = *h;
    json::Json model = json::Json::parse(R"({"lang": "en", "hyphenate": true, "hyphenateCaps": true,
        "trim": {"w": 6, "h": 9}, "margins": {"top": 0.75, "bottom": 0.75, "inside": 0.875, "outside": 0.625},
        "fontSize": 11, "leading": 14.3, "fonts": {"body": "eb-garamond"}})");

    std::vector<double> times;
    std::size_t words = 0, lines = 0, ops = 0;
    for (int run = 0; run < runs; ++run) {
        print::Engine engine(model, res);
        words = lines = ops = 0;
        double start = orvelle::bench::cpuSeconds();
        std::vector<print::DrawOp> drawn;
        for (const std::string& p : paragraphs) {
            auto ws = engine.words(print::runsFromHTML(p), "body", engine.size);
            words += ws.size();
            print::BreakOptions options;
            options.firstIndent = engine.size * 1.3;
            auto ls = engine.breakLines(std::move(ws), options);
            lines += ls.size();
            for (const print::Line& line : ls) engine.drawLine(drawn, line, engine.inside, 100, engine.colW);
            ops += drawn.size();
            drawn.clear();
        }
        times.push_back(orvelle::bench::cpuSeconds() - start);
        std::printf("run %d: %.3f s\n", run + 1, times.back());
    }
    double first = times.front();
    std::vector<double> later(times.begin() + 1, times.end());
    std::sort(later.begin(), later.end());
    std::printf("%zu paragraphs, %zu words, %zu lines, %zu drawing operations\n", paragraphs.size(), words, lines, ops);
    std::printf("first run %.3f s", first);
    if (!later.empty()) std::printf("; median of later runs %.3f s", later[later.size() / 2]);
    std::printf(" (processor time)\n");
    return 0;
}
