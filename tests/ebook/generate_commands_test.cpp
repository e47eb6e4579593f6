// The Generate dialog's own commands: a store's separate cover picture and
// "Save All as .zip".
#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "core/base/zip.h"
#include "core/commands/registry.h"

using namespace orvelle;
using json::Json;

namespace {

// Builds the registry once, on the first call, with the engine commands, and reuses it for every
// test. The arguments are moved into a fresh request on each call.
Result<commands::Reply> call(const std::string& name, Json args) {
    static const commands::Registry registry = [] {
        commands::Registry r;
        commands::registerEngineCommands(r);
        return r;
    }();
    commands::Request request;
    request.args = std::move(args);
    return registry.call(name, request);
}

// A 2 × 3 red PNG.
const char* const RED_PNG =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAIAAAA2iEnWAAAAEElEQVR4nGP4z8AARAwoFABE0AX7pM/egAAAAABJRU5ErkJggg==";

}  // namespace

// The reply must be bytes labelled image/jpeg and beginning with the JPEG start-of-image marker.
TEST(GenerateCommands, CoverJpegAnswersAJpegAndRefusesWhatIsNoPicture) {
    auto reply = call("ov_cover_jpeg", {{"cover", RED_PNG}, {"platform", "kindle"}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    const auto& bytes = std::get<commands::Bytes>(*reply);
    EXPECT_EQ(bytes.mime, "image/jpeg");
    ASSERT_GE(bytes.data.size(), 3u);
    EXPECT_EQ(bytes.data.substr(0, 3), std::string("\xFF\xD8\xFF"));
    // The bad covers are: empty, an address that isn't a data address, a data address without
    // base64, and base64 that decodes to no picture. All four must give the same sentence, even
    // with no platform given.
    for (const char* cover : {"", "https://example.com/cover.png", "data:image/png,notbase64", "data:image/png;base64,AAAA"}) {
        auto bad = call("ov_cover_jpeg", {{"cover", cover}});
        ASSERT_FALSE(bad.ok()) << cover;
        EXPECT_EQ(bad.error(), "the cover picture couldn’t be read");
    }
}

// Each file names its store folder and carries its content as base64. The zip must place each file
// under the top folder, then its store folder.
TEST(GenerateCommands, ZipPutsEachFileInItsStoreFolderUnderTheTitle) {
    Json files = Json::array({{{"file", "Night-Kindle.epub"}, {"folder", "Kindle"}, {"data", base64Encode("epub")}},
                              {{"file", "Night.docx"}, {"folder", "Word"}, {"data", base64Encode("docx")}}});
    auto reply = call("ov_generated_zip", {{"title", "Night: Train"},
                                           {"subtitle", "A Tale"},
                                           {"date", "2026-12-13"},
                                           {"prefs", {{"appendDate", true}}},
                                           {"files", files}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    const Json& out = std::get<Json>(*reply);
    // With appendDate on, the title's colon and space collapse to one hyphen. "-Generated-" and
    // the date follow.
    EXPECT_EQ(out["name"], "Night-Train-Generated-2026-12-13.zip");
    auto zip = zip::Reader::open(base64Decode(out["zip"].get<std::string>()));
    ASSERT_TRUE(zip.ok()) << zip.error();
    std::vector<std::string> names;
    for (const auto& entry : zip->entries()) names.push_back(entry.name);
    // The top folder keeps the colon's place as a hyphen and joins the subtitle with " - ".
    // Entries follow the order the files were given in.
    EXPECT_EQ(names, (std::vector<std::string>{"Night- Train - A Tale/Kindle/Night-Kindle.epub",
                                               "Night- Train - A Tale/Word/Night.docx"}));
    EXPECT_EQ(*zip->read("Night- Train - A Tale/Word/Night.docx"), "docx");

    // Without the date preference the name has no date, and the subtitle
    // stays out of the folder when the author turned that off.
    reply = call("ov_generated_zip",
                 {{"title", "Night"}, {"subtitle", "A Tale"}, {"date", "2026-12-13"}, {"prefs", {{"subtitleFolder", false}}}, {"files", files}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    // With appendDate absent the zip name has no date. With subtitleFolder false the top folder is
    // just the title.
    EXPECT_EQ(std::get<Json>(*reply)["name"], "Night-Generated.zip");
    zip = zip::Reader::open(base64Decode(std::get<Json>(*reply)["zip"].get<std::string>()));
    ASSERT_TRUE(zip.ok());
    EXPECT_TRUE(zip->has("Night/Kindle/Night-Kindle.epub"));
}

TEST(GenerateCommands, ZipRefusesNamesThatLeaveTheTopFolder) {
    // Each pair must be refused. The cases are: a step up in the file name, a folder of "..", a
    // slash inside the folder, a file of "..", an empty file name, and a backslash in the file
    // name.
    for (const auto& [file, folder] : std::vector<std::pair<std::string, std::string>>{
             {"../x.epub", "Kindle"}, {"x.epub", ".."}, {"x.epub", "a/b"}, {"..", ""}, {"", "Kindle"}, {"a\\b.epub", ""}}) {
        auto reply = call("ov_generated_zip",
                          {{"title", "T"}, {"files", Json::array({{{"file", file}, {"folder", folder}, {"data", ""}}})}});
        ASSERT_FALSE(reply.ok()) << folder << "/" << file;
        // The message quotes the folder and file joined by "/", exactly as given.
        EXPECT_EQ(reply.error(), "A file in the .zip has a name Orvelle can’t use: “" + folder + "/" + file + "”.");
    }
    // A request with no "files" at all is refused too.
    EXPECT_FALSE(call("ov_generated_zip", {{"title", "T"}}).ok());
}
