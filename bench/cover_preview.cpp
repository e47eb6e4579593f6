// How long the cover designer's live picture takes: the corpus novel's 6 × 9
// in paperback with a front picture of 1650 × 2475 pixels, a blurb and spine
// text, drawn by the command the dialog calls after each change, with the book
// as the page sends it (no chapters). Target on the project's machines: the
// median under 300 ms of processor time at a 900-pixel-wide preview.
//
//   bench_cover_preview [FILE] [--runs N] [--width PX]
//
// FILE is a manuscript any importer reads (the corpus novel as Markdown by
// default). Prints the picture's size too, so a run that drew nothing cannot
// pass for a fast one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "core/base/base64.h"
#include "core/commands/registry.h"
#include "core/import/manuscript.h"
#include "core/model/book.h"
#include "core/print/cover.h"
#include "core/print/print_job.h"

int main(int argc, char** argv) {
    std::string file = std::string(ORVELLE_SOURCE_DIR) + "/../shared/corpus/pride-and-prejudice.md";
    int runs = 9;
    double width = 900;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--width" && i + 1 < argc) width = std::max(100, std::atoi(argv[++i]));
        else if (arg == "--help" || arg == "-h") {
            std::printf("usage: bench_cover_preview [FILE] [--runs N] [--width PX]\n");
            return 0;
        } else file = arg;
    }
    orvelle::bench::findAssets();
    std::optional<orvelle::json::Json> imported = orvelle::bench::importedBook(file, "bench_cover_preview");
    if (!imported) return 1;
    orvelle::json::Json& book = *imported;
    orvelle::model::ensureDefaults(book);
    book["print"] = {{"trim", "6x9"}, {"coverPaper", "cream"}};
    book["printPageCount"] = 402;
    book["listing"] = {{"description", "<p>It is a truth <b>universally acknowledged</b>, that a single man in "
                                       "possession of a good fortune, must be in want of a <i>wife</i>.</p>"}};
    // A front picture the size a 6 × 9 in cover asks for at 300 dpi: the
    // template itself, drawn at a fitting resolution.
    orvelle::print::CoverState state;
    state.trimW = 6.125 / 2.1;
    state.trimH = 9.25 / 2.1;
    auto picture = orvelle::print::coverTemplate(orvelle::print::coverGeometry(state), orvelle::print::CoverFormat::Png,
                                                 orvelle::print::bookFaces(), 300);
    if (!picture) {
        std::fprintf(stderr, "bench_cover_preview: %s\n", picture.error().c_str());
        return 1;
    }
    book["cover"] = "data:image/png;base64," + orvelle::base64Encode(picture->bytes);
    book["elements"] = orvelle::json::Json::array();

    orvelle::commands::Registry registry;
    orvelle::commands::registerEngineCommands(registry);
    std::vector<double> cpu;
    int drawnW = 0;
    for (int run = 0; run < runs; ++run) {
        // Each run a different back colour, as a colour field being dragged.
        book["coverCreator"] = {{"bg", run % 2 ? "#204060" : "#603020"}};
        orvelle::commands::Request request;
        request.args = {{"book", book}, {"width", width}};
        double start = orvelle::bench::cpuSeconds();
        auto reply = registry.call("ov_cover_preview", request);
        cpu.push_back(orvelle::bench::cpuSeconds() - start);
        if (!reply) {
            std::fprintf(stderr, "bench_cover_preview: %s\n", reply.error().c_str());
            return 1;
        }
        drawnW = std::get<orvelle::json::Json>(*reply).value("width", 0);
    }
    std::sort(cpu.begin(), cpu.end());
    std::printf("cover preview: %d px wide, front picture %d px wide; median %.0f ms, slowest %.0f ms (processor time, %d runs)\n",
                drawnW, picture->widthPx, cpu[cpu.size() / 2] * 1000, cpu.back() * 1000, runs);
    return cpu[cpu.size() / 2] < 0.3 ? 0 : 1;
}
