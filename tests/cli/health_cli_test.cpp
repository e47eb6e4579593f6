// orvelle health, run as a user would on a book written as JSON.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/base/json.h"

namespace fs = std::filesystem;

namespace {

// Runs the built orvelle program through the shell on a three-element book, written as JSON into a
// temporary folder for this process, and checks the health report both as JSON and as text. SetUp
// writes the same book before each test and TearDown removes the folder. run captures stdout and
// stderr through files in that folder and returns the exit status. Because run pastes its
// arguments into the command line as they are, the tests wrap the book path in single quotes.
class HealthCli : public ::testing::Test {
protected:
    // The process id keeps this folder apart from the folder of another test process running at
    // the same time.
    fs::path dir = fs::temp_directory_path() / ("orvelle-health-cli-" + std::to_string(::getpid()));
    std::string book;
    void SetUp() override {
        fs::create_directories(dir);
        book = (dir / "book.json").string();
        // Chapter One holds 24 words in the three pier sentences, 4 in the quoted question and 25
        // in the harbour sentence. With the 2 words of chapter Two that makes 55, which shows the
        // dedication isn't counted.
        const std::string text =
            "<p>She walked to the end of the pier. He walked to the end of the pier. They walked to the end of the "
            "pier.</p><p>“Really?” she asked quietly. The lamps were lit, the boats came in, the gulls cried over the "
            "roofs and the whole harbour smelled of salt and tar and bread.</p>";
        orvelle::json::Json doc = {
            {"title", "Pier"},
            {"language", "en-GB"},
            {"elements",
             orvelle::json::Json::array({
                 orvelle::json::Json{{"id", "d"}, {"type", "dedication"}, {"html", "<p>For Ann, always and ever.</p>"}},
                 orvelle::json::Json{{"id", "c1"}, {"type", "chapter"}, {"title", "One"}, {"html", text}},
                 orvelle::json::Json{{"id", "c2"}, {"type", "chapter"}, {"title", "Two"}, {"html", "<p>The end.</p>"}},
             })}};
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before any test runs the program.
        std::ofstream(book) << orvelle::json::stringify(doc);
    }
    void TearDown() override { fs::remove_all(dir); }

    int run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
        // XDG_DATA_HOME puts the program's data folder inside the scratch folder, and stdin comes
        // from /dev/null so nothing waits on a terminal.
        std::string cmd = "XDG_DATA_HOME='" + (dir / "data").string() + "' " + std::string(ORVELLE_BIN_DIR) +
                          "/orvelle " + args + " </dev/null >" + (dir / "out").string() + " 2>" + (dir / "err").string();
        int status = std::system(cmd.c_str());
        auto slurp = [](const fs::path& p) {
            std::ifstream in(p);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        if (out) *out = slurp(dir / "out");
        if (err) *err = slurp(dir / "err");
        // A run ended by a signal gives -1, which matches no expected exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(HealthCli, ReportsTheStoryAsJsonAndAsText) {
    std::string out;
    ASSERT_EQ(run("health '" + book + "' --json", &out), 0);
    auto report = orvelle::json::parse(out);
    ASSERT_TRUE(report.ok()) << out;
    EXPECT_EQ((*report)["english"], true);  // en-GB keeps the English checks
    EXPECT_EQ((*report)["elements"], 2);    // the dedication is not the story
    EXPECT_EQ((*report)["words"], 55);
    EXPECT_EQ((*report)["sentences"], 6);
    ASSERT_FALSE((*report)["phrases"].empty());
    EXPECT_EQ((*report)["phrases"][0]["text"], "walked to the end of the");
    EXPECT_EQ((*report)["phrases"][0]["count"], 3);
    EXPECT_EQ((*report)["phrases"][1]["text"], "to the end of the pier");  // overlaps, so both stay
    EXPECT_EQ((*report)["adverbs"].size(), 2u);                          // really, quietly
    EXPECT_EQ((*report)["adverbTotal"], 2);
    EXPECT_TRUE((*report)["longSentences"].empty());
    EXPECT_TRUE((*report).contains("readingEase"));

    ASSERT_EQ(run("health '" + book + "' --long 20", &out), 0);
    // Six sentences means the quoted question and its speech tag count as one sentence. 55 / 6 is
    // 9.17, shown as 9.2, and with --long 20 only the 25-word harbour sentence is long.
    EXPECT_EQ(out.rfind("55 words in 2 elements\n6 sentences, 9.2 words on average\n1 of 20 words or more\n", 0), 0u) << out;
    EXPECT_NE(out.find("Reading ease "), std::string::npos);
    EXPECT_NE(out.find("“walked to the end of the”  3"), std::string::npos) << out;
    EXPECT_NE(out.find("  25 words in One: The lamps were lit"), std::string::npos) << out;
}

TEST_F(HealthCli, RefusesWhatItCannotRead) {
    std::string err;
    // Exit code 2 marks a mistake on the command line, while a book file that doesn't exist only
    // has to fail with some message.
    EXPECT_EQ(run("health", nullptr, &err), 2);
    EXPECT_NE(err.find("Name the book file"), std::string::npos);
    EXPECT_EQ(run("health '" + book + "' --nope", nullptr, &err), 2);
    EXPECT_NE(err.find("has no option “--nope”"), std::string::npos);
    EXPECT_EQ(run("health '" + book + "' --long zero", nullptr, &err), 2);
    EXPECT_NE(err.find("--long takes a number of words"), std::string::npos);
    EXPECT_NE(run("health '" + (dir / "missing.json").string() + "'", nullptr, &err), 0);
    EXPECT_FALSE(err.empty());
}

}  // namespace
