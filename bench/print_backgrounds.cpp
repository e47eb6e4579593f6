// How long a book's background pictures take to prepare before a layout: a
// 2000 × 3000 photo as a full-bleed page background and the same photo as a
// framing border, on a 6 × 9 in page, first fresh and then again as the
// preview's next layout asks for them. The fresh preparation should stay
// well under a second per background; the repeat should cost next to nothing.
//
//   bench_print_backgrounds [--runs N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_common.h"
#include "core/base/base64.h"
#include "core/print/engine.h"
#include "core/print/pdf_images.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvelle::json::Json;

double cpuMs() { return orvelle::bench::cpuSeconds() * 1e3; }

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A noisy colour photo as a JPEG (noise compresses badly, as photos do),
// made from a plain PPM by the print picture code itself.
std::string photo() {
    const int w = 2000, h = 3000;
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    ppm.reserve(ppm.size() + static_cast<std::size_t>(w) * h * 3);
    unsigned state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            state = state * 1103515245u + 12345u;
            int noise = static_cast<int>((state >> 16) % 64) - 32;
            ppm += static_cast<char>(std::clamp(x / 8 + noise, 0, 255));
            ppm += static_cast<char>(std::clamp(y / 12 + noise, 0, 255));
            ppm += static_cast<char>(std::clamp(128 + noise, 0, 255));
        }
    auto picture = orvelle::print::rasterize(ppm, false, 0, false);
    return picture ? picture->bytes : "";
}

Json model(const std::string& address, int run) {
    // A different id each run, so that every fresh run really is fresh.
    std::string page = "bgP" + std::to_string(run), border = "bgB" + std::to_string(run);
    return Json{{"trim", {{"w", 6}, {"h", 9}}},
                {"margins", {{"top", 0.7}, {"bottom", 0.7}, {"inside", 0.875}, {"outside", 0.7}}},
                {"bleed", 9},
                {"backgrounds", Json::array({{{"id", page}, {"kind", "page"}, {"image", address}},
                                             {{"id", border}, {"kind", "border"}, {"image", address}}})},
                {"elements", Json::array({{{"id", "e"}, {"bg", {{"page", page}, {"border", border}}}}})}};
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    std::string jpeg = photo();
    if (jpeg.empty()) {
        std::fprintf(stderr, "could not make the test photo\n");
        return 1;
    }
    const std::string address = "data:image/jpeg;base64," + orvelle::base64Encode(jpeg);
    for (int run = 0; run < runs; ++run) {
        Json m = model(address, run);
        orvelle::print::PrintResources fresh, again;
        auto start = Clock::now();
        double cpu = cpuMs();
        if (!orvelle::print::prepareBackgrounds(m, fresh)) return 1;
        double first = msSince(start), firstCpu = cpuMs() - cpu;
        start = Clock::now();
        cpu = cpuMs();
        if (!orvelle::print::prepareBackgrounds(m, again)) return 1;
        double repeat = msSince(start), repeatCpu = cpuMs() - cpu;
        std::size_t bytes = 0;
        for (const auto& [key, picture] : fresh.images) bytes += picture.bytes.size();
        std::printf("run %d: fresh %.0f ms (%.0f ms processor), again %.1f ms (%.1f ms processor), %zu pictures, "
                    "%.1f MB\n",
                    run + 1, first, firstCpu, repeat, repeatCpu, fresh.images.size(), bytes / 1e6);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory %.0f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
