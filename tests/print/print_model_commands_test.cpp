/*
 * Tests the print commands through the registry as a caller would see them. Each test passes a
 * JSON book record and options, then checks the returned book, its geometry and its toast text, or
 * the refusal message. The `PrintCommands` fixture registers the engine commands once per test,
 * `call` wraps one request, and `book` builds the smallest record the commands accept.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/commands/registry.h"

namespace orvelle::commands {
namespace {

using json::Json;

class PrintCommands : public ::testing::Test {
protected:
    Registry registry;
    void SetUp() override { registerEngineCommands(registry); }
    // Sends `args` as the request and returns the command's JSON reply. A registry failure is
    // passed on as a failed result, so tests can read `error()`.
    Result<Json> call(const std::string& name, Json args) {
        Request request;
        request.args = std::move(args);
        auto reply = registry.call(name, request);
        if (!reply) return fail(reply.error());
        // Assumes the reply holds JSON; `std::get` throws if it holds another alternative.
        return std::get<Json>(*reply);
    }
    static Json book(Json print = Json::object()) {
        Json b = {{"title", "Quiet Harbour"}, {"elements", Json::array()}};
        // An empty `print` object is left out, so `book()` gives a record with no print settings
        // at all.
        if (!print.empty()) b["print"] = print;
        return b;
    }
};

TEST_F(PrintCommands, MarginsTypedSteppedAndRefused) {
    // A typed 0.2 in is below the 0.375 in floor for the inside margin. The value is raised to
    // that floor in both the stored book and the computed geometry, and the toast says so.
    auto typed = call("ov_set_print_margin", {{"book", book()}, {"key", "inside"}, {"text", "0.2"}});
    ASSERT_TRUE(typed.ok()) << typed.error();
    EXPECT_EQ((*typed)["book"]["print"]["inside"], 0.375);
    EXPECT_EQ((*typed)["geometry"]["margins"]["inside"], 0.375);
    EXPECT_EQ((*typed)["toast"],
              "The inside margin can’t be less than 0.375 in: KDP and IngramSpark need at least that, so it’s set to "
              "that.");

    // A step of 1 moves the outside margin from its default, with no text given.
    auto stepped = call("ov_set_print_margin", {{"book", book()}, {"key", "outside"}, {"step", 1}});
    ASSERT_TRUE(stepped.ok()) << stepped.error();
    EXPECT_EQ((*stepped)["book"]["print"]["outside"], 0.625);

    auto wrongKey = call("ov_set_print_margin", {{"book", book()}, {"key", "gutter"}, {"text", "1"}});
    ASSERT_FALSE(wrongKey.ok());
    EXPECT_EQ(wrongKey.error(), "A margin is inside, outside, top or bottom.");
    // A request without a book, or with margin text that isn't a number, fails rather than
    // guessing.
    EXPECT_FALSE(call("ov_set_print_margin", {{"key", "top"}, {"text", "1"}}).ok());
    EXPECT_FALSE(call("ov_set_print_margin", {{"book", book()}, {"key", "top"}, {"text", "wide"}}).ok());
}

TEST_F(PrintCommands, TrimBleedAndLineSpacing) {
    // With `fontAdj` set, choosing a trim recomputes the text size. The test reads that size back
    // and expects the summary and the toast to begin with it, formatted the same way.
    auto trim = call("ov_choose_trim", {{"book", book({{"fontAdj", 1}})}, {"trim", "6x9"}});
    ASSERT_TRUE(trim.ok()) << trim.error();
    EXPECT_EQ((*trim)["book"]["print"]["trim"], "6x9");
    std::string size = json::formatNumber((*trim)["geometry"]["fontSize"].get<double>());
    EXPECT_EQ((*trim)["geometry"]["summary"].get<std::string>().rfind(size + " pt text on ", 0), 0u);
    EXPECT_EQ((*trim)["toast"].get<std::string>().rfind("6 × 9 in: text " + size + " pt (was ", 0), 0u)
        << (*trim)["toast"];
    // An unknown trim id falls back to 5 × 8 in.
    auto unknown = call("ov_choose_trim", {{"book", book()}, {"trim", "../x"}});
    ASSERT_TRUE(unknown.ok());
    EXPECT_EQ((*unknown)["book"]["print"]["trim"], "5x8");

    auto bleed = call("ov_set_bleed", {{"book", book()}, {"region", "3mm"}});
    ASSERT_TRUE(bleed.ok()) << bleed.error();
    EXPECT_EQ((*bleed)["region"], "3mm");
    // In a millimetre book, bleed text is read as millimetres, so 20 falls outside the 0.3 to 12.7
    // mm range and is refused.
    auto refused = call("ov_set_bleed", {{"book", book({{"units", "mm"}})}, {"text", "20"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "A bleed between 0.3 mm and 12.7 mm, please.");

    // Asks for the leading adjustment that gives 15.4 pt leading. The geometry must land within
    // 0.01 pt of it, and no toast is given.
    auto lead = call("ov_lead_adj_for", {{"book", book()}, {"leading", 15.4}});
    ASSERT_TRUE(lead.ok()) << lead.error();
    EXPECT_TRUE((*lead)["book"]["print"]["leadAdj"].is_number());
    EXPECT_NEAR((*lead)["geometry"]["leading"].get<double>(), 15.4, 0.01);
    EXPECT_EQ((*lead)["toast"], "");
}

TEST_F(PrintCommands, ModelJobAndHeaders) {
    Json b = book();
    b["elements"] = Json::array({{{"id", "c1"}, {"type", "chapter"}, {"html", "<p>Hi.</p>"}}});
    auto model = call("ov_print_model", {{"book", b}});
    ASSERT_TRUE(model.ok()) << model.error();
    EXPECT_EQ((*model)["elements"].size(), 1u);

    // The stamp "-2026/../x" keeps only "2026x" in the file name, and the title's space becomes a
    // hyphen. With no trim set, the label shows 5 × 8 in.
    auto job = call("ov_print_job_info", {{"book", b}, {"stamp", "-2026/../x"}});
    ASSERT_TRUE(job.ok());
    EXPECT_EQ((*job)["label"], "Print edition (5 × 8 in)");
    EXPECT_EQ((*job)["fileName"], "Quiet-Harbour-Print-2026x.pdf");

    // Header settings with only a layout resolve to the classic preset.
    auto header = call("ov_hf_settings", {{"header", {{"layout", "top"}}}});
    ASSERT_TRUE(header.ok());
    EXPECT_EQ((*header)["preset"], "classic");

    // A language with no hyphenation patterns gives an empty list of points, not an error.
    auto none = call("ov_hyphen_points", {{"lang", "ca"}, {"word", "hyphenation"}});
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_EQ(*none, Json::array());
}

// Book records from outside may hold anything where the title page, the
// social links, heading pictures and printed edges are read: the model is
// still built, leaving out what cannot be read.
TEST_F(PrintCommands, ModelOfOddlyShapedRecords) {
    Json b = book();
    b["titleLogo"] = "logo.png";
    // Only the entry whose name is a string survives: the bare string and the entry with numeric
    // name 5 are dropped.
    b["contributors"] = Json::array({"Mira Holt", {{"name", 5}, {"role", "ill"}}, {{"name", "Jon Bell"}, {"role", 7}}});
    b["seriesName"] = Json::array({"Harbour"});
    b["headImages"] = Json::array({{{"src", "data:image/png;base64,AA=="}}});
    // Edges switched on but with unreadable fields come back as null rather than failing the
    // model.
    b["edges"] = {{"on", true}, {"a", 3}, {"color", Json::array()}, {"inside", "wide"}, {"part", "two"}};
    b["elements"] = Json::array({{{"id", "t"}, {"type", "title"}},
                                 {{"id", "c1"}, {"type", "chapter"}, {"html", "<p>Hi.</p>"}, {"headImage", 4}},
                                 {{"id", "a"}, {"type", "about"}, {"html", "<p>Me.</p>"}, {"socials", {{"service", "x"}}}},
                                 {{"id", "a2"}, {"type", "about"}, {"html", "<p>Me.</p>"},
                                  {"socials", Json::array({"instagram", nullptr, {{"service", "instagram"}, {"value", 5}}})}}});
    auto model = call("ov_print_model", {{"book", b}});
    ASSERT_TRUE(model.ok()) << model.error();
    const Json& els = (*model)["elements"];
    ASSERT_EQ(els.size(), 4u);
    // A name without a known role still prints, without a byline.
    EXPECT_EQ(els[0]["titlePage"]["contributors"], Json::array({"Jon Bell"}));
    EXPECT_EQ(els[0]["titlePage"]["series"], "");
    EXPECT_FALSE(els[0]["titlePage"].contains("logo"));
    EXPECT_FALSE(els[1].contains("headImage"));
    EXPECT_FALSE(els[2].contains("socials"));
    EXPECT_FALSE(els[3].contains("socials"));
    EXPECT_TRUE((*model)["edges"].is_null());
}

}  // namespace
}  // namespace orvelle::commands
