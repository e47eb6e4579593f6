// How long deeply nested and very wide manuscripts take to import: an HTML
// page whose text sits inside N nested divisions, quotations and emphasis, an
// OpenDocument file whose list nests N levels, an HTML paragraph with N
// attributes, and a Scrivener project whose binder holds N documents. Each
// should grow in step with N (doubling N about doubles the time); nesting and
// width are read past, not walked item by item against every other item.
//
//   bench_import_deep [--depth N] [--runs N] [--only NAME]   (N items; a 25th of them for the binder)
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

std::string wideHtml(int width) {
    std::string h = "<html><body><h1>Chapter 1</h1><p";
    for (int i = 0; i < width; ++i) h += " a" + std::to_string(i) + "=\"v\"";
    return h + ">wide words here</p></body></html>";
}

// Brackets that never become links: each "[" once looked for a "](" to the
// end of the line.
std::string bracketsMarkdown(int width) {
    std::string md = "# Chapter 1\n\n";
    for (int i = 0; i < width; ++i) md += i % 2 ? "[a][" : "[a](";
    return md + "\n";
}

std::string wideScrivener(int width) {
    std::string items;
    for (int i = 0; i < width; ++i)
        items += "<BinderItem UUID=\"S" + std::to_string(i) + "\" Type=\"Text\"><Title>Chapter</Title></BinderItem>";
    orvelle::zip::Writer w;
    (void)w.add("Wide.scriv/Wide.scrivx",
                "<ScrivenerProject><Binder><BinderItem UUID=\"D\" Type=\"DraftFolder\"><Children>" + items +
                    "</Children></BinderItem></Binder></ScrivenerProject>");
    for (int i = 0; i < width; ++i)
        (void)w.add("Wide.scriv/Files/Data/S" + std::to_string(i) + "/content.rtf", "{\\rtf1 scene words\\par}");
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
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--depth" && i + 1 < argc) depth = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--only" && i + 1 < argc) only = argv[++i];
        else {
            std::printf("usage: bench_import_deep [--depth N] [--runs N] [--only deep.html|deep.odt|wide.html|wide.scriv|brackets.md]\n");
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }
    struct Kind {
        const char* name;
        std::string (*make)(int);
    };
    for (Kind k : {Kind{"deep.html", deepHtml}, Kind{"deep.odt", deepOdt}, Kind{"wide.html", wideHtml},
                   Kind{"wide.scriv", wideScrivener}, Kind{"brackets.md", bracketsMarkdown}}) {
        if (!only.empty() && only != k.name) continue;
        // A binder item is a file to read and convert, so fewer of them say as much.
        int n = std::string(k.name) == "wide.scriv" ? std::max(1, depth / 25) : depth;
        Timing one = timeImport(k.name, k.make(n), runs);
        Timing two = timeImport(k.name, k.make(2 * n), runs);
        std::printf("%s: N %d best %.3f s median %.3f s (%zu words); N %d best %.3f s median %.3f s "
                    "(%zu words); ratio %.2f, linear is about 2\n",
                    k.name, n, one.best, one.median, one.words, 2 * n, two.best, two.median, two.words,
                    one.best > 0 ? two.best / one.best : 0.0);
    }
    return 0;
}
