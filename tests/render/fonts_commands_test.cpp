// The font commands as the page calls them: JSON in, JSON or bytes out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/base/base64.h"
#include "core/commands/engine.h"
#include "core/render/fonts.h"
#include "fonts_fixture.h"

using namespace orvelle;
using namespace orvelle::commands;
using json::Json;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh Registry with the font commands registered and its own data folder, so
// user fonts written to the shared store land under a temporary path and never mix with another
// test's fonts.
class FontCommands : public ::testing::Test {
protected:
    // Filled by SetUp; every call in a test goes through this registry by command name.
    Registry registry;
    fs::path dir;

    void SetUp() override {
        registerFontCommands(registry);
        // The shared store follows the data folder.
        dir = fs::temp_directory_path() / ("orvelle-font-commands-" + std::to_string(::getpid()));
        // Clearing before creating drops anything left behind by an earlier run that had the same
        // process id, so the store starts empty.
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        // Empties the in-memory list of user fonts so none carries over from a previous test.
        render::clearUserFonts();
    }
    // Clears the in-memory fonts again and deletes the folder, so the next test starts with no
    // user fonts.
    void TearDown() override {
        render::clearUserFonts();
        fs::remove_all(dir);
    }

    // Builds the Request the page would send, with JSON arguments and an optional raw body, and
    // returns the Result: an error string, or a reply holding either Json or Bytes.
    Result<Reply> call(const std::string& name, Json args, std::string body = "") {
        Request request;
        request.args = std::move(args);
        request.body = std::move(body);
        return registry.call(name, request);
    }
    // An error reply records a test failure but still returns null, and a Bytes reply also gives
    // null, so the test keeps running and its later comparisons fail visibly.
    Json json(const std::string& name, Json args, std::string body = "") {
        auto reply = call(name, std::move(args), std::move(body));
        EXPECT_TRUE(reply) << name << ": " << (reply ? "" : reply.error());
        if (!reply || !std::holds_alternative<Json>(*reply)) return nullptr;
        return std::get<Json>(*reply);
    }
};

// One picked file as the page sends it: the file name, with the raw bytes base64-encoded.
Json picked(const std::string& name, const std::string& bytes) { return {{"name", name}, {"data", base64Encode(bytes)}}; }

}  // namespace

TEST_F(FontCommands, LibraryAndLookups) {
    Json lib = json("ov_font_library", Json::object());
    // These counts match the library table: 98 fonts, 11 of them built in.
    EXPECT_EQ(lib["fonts"].size(), 98u);
    EXPECT_EQ(lib["variants"]["manrope"], Json::parse(R"(["regular","bold"])"));
    EXPECT_EQ(lib["ext"]["opendyslexic"], "otf");
    EXPECT_EQ(lib["builtin"].size(), 11u);
    EXPECT_EQ(json("ov_fam_of", {{"stack", "'Cinzel', Georgia, serif"}}), "cinzel");
    EXPECT_EQ(json("ov_pick_variant", {{"variants", {"regular", "bold"}}, {"wanted", "bolditalic"}}), "bold");
    EXPECT_EQ(json("ov_font_x_height", {{"stack", "'Nobody', serif"}}), 0);
    // An unknown stack gets the default capital metrics, the same values capMetrics gives any font
    // it does not know.
    EXPECT_EQ(json("ov_cap_metrics", {{"stack", "'Nobody', serif"}}), Json::parse(R"({"a":0.92,"d":0.26,"c":0.66})"));
    EXPECT_EQ(json("ov_font_by_id", {{"id", "nope"}}), nullptr);
    // Unlike ov_font_by_id, which answers null, ov_font_file treats an unknown id as an error
    // reply.
    auto missing = call("ov_font_file", {{"id", "nope"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "The font “nope” is not in the font list.");
}

TEST_F(FontCommands, ReadFontInfoFromTheBody) {
    // The Os2 values are version 4, weight 700, fsType 4, fsSelection 1 and xHeight 500. Weight
    // 700 makes it bold, the italic bit makes it italic, fsType 4 makes it editOnly, and 500 over
    // the head table's default 1000 units gives an xh of 0.5.
    Json info = json("ov_read_font_info", Json::object(), orvelle::testing::madeFont("Quill", "Bold Italic", {4, 700, 4, 1, 500}));
    EXPECT_EQ(info["family"], "Quill");
    EXPECT_EQ(info["bold"], true);
    EXPECT_EQ(info["italic"], true);
    EXPECT_EQ(info["editOnly"], true);
    EXPECT_EQ(info["xh"], 0.5);
    EXPECT_EQ(info["kind"], "ttf");
    // The wOFF signature alone is enough to get the WEB_FONT error.
    auto web = call("ov_read_font_info", Json::object(), "wOFF0000");
    ASSERT_FALSE(web);
    EXPECT_EQ(web.error(), render::WEB_FONT);
}

TEST_F(FontCommands, AddAndRemoveAFont) {
    Json files = {picked("Quill-Regular.ttf", orvelle::testing::madeFont("Quill", "Regular", {4, 400, 0, 0, 480})),
                  picked("Quill-Bold.ttf", orvelle::testing::madeFont("Quill", "Bold", {4, 700, 0, 0, 480})),
                  picked("Quill.woff", "wOFF")};
    // The .woff file is refused, so only the two sfnt files come back, and their roles follow
    // their subfamilies.
    Json examined = json("ov_examine_font_files", {{"files", files}});
    EXPECT_EQ(examined["files"].size(), 2u);
    EXPECT_EQ(examined["roles"], Json::parse(R"(["regular","bold"])"));
    EXPECT_EQ(examined["name"], "Quill");
    EXPECT_EQ(examined["cat"], "serif");
    EXPECT_EQ(examined["couldntUse"], "Couldn’t use: Quill.woff (web font: use the .ttf or .otf version)");

    Json args = {{"files", files}, {"roles", examined["roles"]}, {"name", "Quill"}, {"cat", "serif"}};
    // Adding fails while the rights flag is missing.
    auto unticked = call("ov_add_font_files", args);
    ASSERT_FALSE(unticked);
    EXPECT_EQ(unticked.error(), "Tick the licence box first.");
    args["rights"] = true;
    Json added = json("ov_add_font_files", args);
    ASSERT_EQ(added.size(), 1u);
    std::string id = added[0]["id"];

    // The font has only regular and bold, so a request for bolditalic resolves to bold, and the
    // bytes returned are those of the second picked file.
    auto file = call("ov_font_file", {{"id", id}, {"variant", "bolditalic"}});
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(std::get<Bytes>(*file).mime, "font/ttf");
    EXPECT_EQ(std::get<Bytes>(*file).data, base64Decode(files[1]["data"].get<std::string>()));

    // A restart reads the font back from the store.
    render::clearUserFonts();
    // The store lives under the XDG_DATA_HOME folder set in SetUp, so loading finds the one saved
    // font, and famOf then resolves the family name to the new id.
    EXPECT_EQ(json("ov_load_user_fonts", Json::object()).size(), 1u);
    EXPECT_EQ(json("ov_fam_of", {{"stack", "'Quill', Georgia, serif"}}), id);

    Json book = {{"elements", Json::array()}, {"fonts", {{"body", id}, {"head", "cinzel"}}}};
    // Every role that used the removed id is dropped, while roles that point at library fonts
    // stay.
    Json after = json("ov_remove_user_font", {{"id", id}, {"book", book}});
    EXPECT_EQ(after["fonts"], Json::parse(R"({"head":"cinzel"})"));
    EXPECT_EQ(json("ov_load_user_fonts", Json::object()).size(), 0u);
    // The font is already gone from the store, and the book's only choice names it.
    book["fonts"] = {{"body", id}};
    // Removing again is harmless; a book left with no choices loses the record.
    EXPECT_FALSE(json("ov_remove_user_font", {{"id", id}, {"book", book}}).contains("fonts"));
}
