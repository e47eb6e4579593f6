// safeHTML on arbitrary bytes: it must not crash, its output must be inert
// when the editor parses it, and cleaning the output again must change nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/render/sanitize.h"
#include "tests/render/sanitize_inert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string once = orvelle::render::safeHTML(input);
    if (const std::string problem = orvelle::render::testing::inertProblem(once); !problem.empty()) {
        std::fprintf(stderr, "not inert: %s\noutput: %s\n", problem.c_str(), once.c_str());
        std::abort();
    }
    if (const std::string twice = orvelle::render::safeHTML(once); twice != once) {
        std::fprintf(stderr, "not stable:\nonce:  %s\ntwice: %s\n", once.c_str(), twice.c_str());
        std::abort();
    }
    return 0;
}
