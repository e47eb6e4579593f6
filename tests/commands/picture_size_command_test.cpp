// The size a chosen photo's header claims, asked before the page lets the
// browser decode it: a few bytes can claim more pixels than memory holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>

#include "core/commands/registry.h"

using namespace orvelle;
using json::Json;

namespace {

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG's signature and header, which is all the command is sent.
std::string pngHead(std::uint32_t width, std::uint32_t height) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(width) + be32(height) +
           std::string("\x08\x02\x00\x00\x00", 5) + be32(0);
}

TEST(PictureSizeCommand, AnswersTheHeadersSizeAndWhetherItIsTooLarge) {
    commands::Registry r;
    commands::registerEngineCommands(r);
    struct Case {
        const char* what;
        std::string head;
        Json answer;
    };
    const Case cases[] = {
        {"a photo", pngHead(800, 1200), {{"width", 800}, {"height", 1200}, {"tooLarge", false}}},
        {"four billion pixels", pngHead(65536, 65536), {{"width", 65536}, {"height", 65536}, {"tooLarge", true}}},
        {"not a picture", "Dear reader,", nullptr},
        {"nothing", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        commands::Request request;
        request.body = c.head;
        auto reply = r.call("ov_picture_size", request);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(std::get<Json>(*reply), c.answer);
    }
}

}  // namespace
