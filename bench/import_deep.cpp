// How long deeply nested manuscripts take to import: an HTML page whose text
// sits inside N nested divisions, quotations and emphasis, and an
// OpenDocument file whose list nests N levels. Both should grow in step with
// N (doubling N about doubles the time); nesting is read past, not walked
// level by level against every other level.
//
//   bench_import_deep [--depth N] [--runs N]
//
// Prints the best and median processor time at N and at 2N and their ratio,
// and the words that came through, so an import that lost the text cannot
// pass for a fast one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "core/aids/counts.h"
#include "core/base/zip.h"
#include "core/import/manuscript.h"

namespace {

std::string deepHtml(int depth) {
    std::string h = "<html><body><h1>Chapter 1</h1>";
    for (int i = 0; i < depth; ++i) h += "<div><blockquote><em>";
    h += "<p>deep words here</p>";
    for (int i = 0; i < depth; ++i) h += "</em></blockquote></div>";
    return h + "<p>and after</p></body></html>";
}

std::string deepOdt(int depth) {
    const std::string ns =
        " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
        " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"";
    std::string text = "<text:h text:outline-level=\"1\">Chapter 1</text:h>";
    for (int i = 0; i < depth; ++i) text += "<text:list><text:list-item><text:p>item</text:p>";
    for (int i = 0; i < depth; ++i) text += "</text:list-item></text:list>";
    orvelle::zip::Writer w;
    (void)w.add("mimetype", "application/vnd.oasis.opendocument.text", orvelle::zip::Method::Store);
    (void)w.add("content.xml", "<?xml version=\"1.0\"?><office:document-content" + ns +
                                   "><office:body><office:text>" + text +
                                   "</office:text></office:body></office:document-content>");
    return std::move(*w.finish());
}

struct Timing {
    double best = 0, median = 0;
    std::size_t words = 0;
};

Timing timeImport(const std::string& name, const std::string& bytes, int runs) {
    std::vector<double> seconds;
    Timing t;
    for (int run = 0; run < runs; ++run) {
        double start = orvelle::bench::cpuSeconds();
        auto books = orvelle::import::importFile(name, bytes, nullptr);
        seconds.push_back(orvelle::bench::cpuSeconds() - start);
        if (!books || books->empty()) {
            std::fprintf(stderr, "bench_import_deep: %s\n", books ? "no book came out" : books.error().c_str());
            std::exit(1);
        }
        const auto& book = books->front().book;
        t.words = 0;
        for (const auto& el : book["elements"]) t.words += orvelle::aids::wordsOfElement(el);
    }
    std::sort(seconds.begin(), seconds.end());
    t.best = seconds.front();
    t.median = seconds[seconds.size() / 2];
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    int depth = 50000, runs = 3;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--depth" && i + 1 < argc) depth = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else {
            std::printf("usage: bench_import_deep [--depth N] [--runs N]\n");
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    struct Kind {
        const char* name;
        std::string (*make)(int);
    };
    for (Kind k : {Kind{"deep.html", deepHtml}, Kind{"deep.odt", deepOdt}}) {
        Timing one = timeImport(k.name, k.make(depth), runs);
        Timing two = timeImport(k.name, k.make(2 * depth), runs);
        std::printf("%s: depth %d best %.3f s median %.3f s (%zu words); depth %d best %.3f s median %.3f s "
                    "(%zu words); ratio %.2f, linear is about 2\n",
                    k.name, depth, one.best, one.median, one.words, 2 * depth, two.best, two.median, two.words,
                    one.best > 0 ? two.best / one.best : 0.0);
    }
    return 0;
}
