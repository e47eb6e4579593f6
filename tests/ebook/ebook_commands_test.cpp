// The EPUB builder's commands as the page calls them.
#include <gtest/gtest.h>

#include "core/base/base64.h"
#include "core/base/zip.h"
#include "core/commands/registry.h"
#include "core/model/book.h"

using namespace orvelle;
using json::Json;

namespace {

// The registry is built once, on first use, with the engine commands registered, and every test
// call reuses it; each request carries only its arguments.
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

}  // namespace

TEST(EbookCommands, BuildEpubAnswersTheFileAndTheBookChanges) {
    Json book = model::sampleBook();
    model::ensureDefaults(book);
    // Without "uuid" the builder has to make an identifier, and that identifier must come back
    // under "changes" in the reply.
    book.erase("uuid");
    // For the generic platform, the format is chosen through prefs.genericFormat, and the reply
    // echoes the choice under "format".
    auto reply = call("ov_build_epub", {{"book", book}, {"platform", "generic"}, {"prefs", {{"genericFormat", "epub2"}}}});
    ASSERT_TRUE(reply.ok()) << reply.error();
    const Json& out = std::get<Json>(*reply);
    EXPECT_EQ(out["format"], "epub2");
    EXPECT_TRUE(out["changes"].contains("uuid"));
    // The package comes back as base64 text under "epub", so it is decoded before the zip reader
    // opens it.
    auto zip = zip::Reader::open(base64Decode(out["epub"].get<std::string>()));
    ASSERT_TRUE(zip.ok());
    EXPECT_TRUE(zip->has("OEBPS/content.opf"));

    // An unknown platform key fails with this exact user-facing message, while a missing book only
    // has to fail.
    auto bad = call("ov_build_epub", {{"book", book}, {"platform", "scroll"}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "Orvelle doesn’t know the store platform “scroll”.");
    auto noBook = call("ov_build_epub", {{"platform", "kindle"}});
    EXPECT_FALSE(noBook.ok());
}

TEST(EbookCommands, GenJobsUsesTheTitleSlugAndTheDatePreference) {
    Json args = {{"platforms", {"kobo", "apple"}}, {"word", true}, {"title", "Café: The Return!"},
                 {"date", "2026-12-13"}, {"prefs", {{"appendDate", true}}}};
    // Setting "word" to true adds a Word job, and the appendDate preference appends "-" and the
    // given date to every file name.
    auto reply = call("ov_gen_jobs", args);
    ASSERT_TRUE(reply.ok()) << reply.error();
    std::vector<std::string> files;
    for (const Json& job : std::get<Json>(*reply)) files.push_back(job["file"]);
    // Jobs follow the platform table's order, not the order asked for, and the Word document comes
    // last. The title loses its accent and punctuation, so "Café: The Return!" becomes
    // "Cafe-The-Return".
    EXPECT_EQ(files, (std::vector<std::string>{"Cafe-The-Return-Apple-2026-12-13.epub",
                                               "Cafe-The-Return-Kobo-2026-12-13.kepub.epub",
                                               "Cafe-The-Return-2026-12-13.docx"}));
    // With empty prefs, appendDate is off and the date argument is ignored, so the first file has
    // no date suffix.
    args["prefs"] = Json::object();
    reply = call("ov_gen_jobs", args);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(std::get<Json>(*reply)[0]["file"], "Cafe-The-Return-Apple.epub");
    // Any unknown key in "platforms" fails the whole call with the same message used for a single
    // build.
    auto bad = call("ov_gen_jobs", {{"platforms", {"scroll"}}});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "Orvelle doesn’t know the store platform “scroll”.");
}
