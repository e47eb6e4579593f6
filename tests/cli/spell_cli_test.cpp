// orvelle spell, run as a user would, against the library of a scratch home.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/base/json.h"

namespace fs = std::filesystem;

namespace {

// Runs the built orvelle spell command through the shell against books in a temporary folder for
// this process. XDG_DATA_HOME points into that folder, so the program's data folder is there too.
// SetUp skips every test when the English word list isn't beside the program. The tests show that
// spell exits with 1 when it lists doubtful words or refuses a book's language, with 0 when
// nothing is doubtful, and with 2 for a mistaken command line.
class SpellCli : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("orvelle-spell-cli-" + std::to_string(::getpid()));
    void SetUp() override {
        if (!fs::exists(std::string(ORVELLE_BIN_DIR) + "/../assets/vendor/words/en.txt"))
            GTEST_SKIP() << "the word lists are missing; run scripts/assets-words";
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    int run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
        std::string cmd = "XDG_DATA_HOME='" + (dir / "data").string() + "' " + std::string(ORVELLE_BIN_DIR) +
                          "/orvelle " + args + " </dev/null >" + (dir / "out").string() + " 2>" + (dir / "err").string();
        int status = std::system(cmd.c_str());
        auto slurp = [](const fs::path& p) {
            std::ifstream in(p);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        if (out) *out = slurp(dir / "out");
        if (err) *err = slurp(dir / "err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(SpellCli, ListsTheDoubtfulWordsOfABookWithCorrections) {
    const std::string book = (dir / "sample.orvelle").string();
    ASSERT_EQ(run("sample -o '" + book + "'"), 0);
    std::string out;
    // The sample book has doubtful words, so even a successful report exits with 1.
    ASSERT_EQ(run("spell '" + book + "' --json", &out), 1);
    auto report = orvelle::json::parse(out);
    ASSERT_TRUE(report.ok());
    EXPECT_EQ((*report)["english"], true);
    bool found = false;
    for (const auto& row : (*report)["words"])
        if (row["word"] == "Saltmouth") {
            found = true;
            EXPECT_GE(row["count"].get<int>(), 2);
            EXPECT_TRUE(row["suggestions"].is_array());
        }
    EXPECT_TRUE(found) << out;

    ASSERT_EQ(run("spell '" + book + "' --gb", &out), 1);
    // --gb picks UK English, which the text report names on its first line.
    EXPECT_EQ(out.rfind("UK English\n", 0), 0u) << out;
    EXPECT_NE(out.find(" to look at"), std::string::npos);
    EXPECT_NE(out.find("  Saltmouth ("), std::string::npos) << out;
}

TEST_F(SpellCli, ABookWithNothingDoubtfulAndABookInAnotherLanguage) {
    struct Case {
        const char* language;
        const char* html;
        int code;
        const char* says;
    };
    const Case cases[] = {
        {"en-US", "<p>The color of the harbor.</p>", 0, "US English\nNo spelling mistakes found.\n"},
        {"fr", "<p>Bonjour.</p>", 1, ""},
    };
    for (const auto& c : cases) {
        orvelle::json::Json book = {{"title", "Tide"},
                                    {"language", c.language},
                                    {"elements", orvelle::json::Json::array({{{"id", "a"}, {"type", "chapter"}, {"html", c.html}}})}};
        const fs::path file = dir / "book.json";
        // Each case writes over the same book.json before it runs.
        std::ofstream(file) << book.dump();
        std::string out, err;
        EXPECT_EQ(run("spell '" + file.string() + "'", &out, &err), c.code) << c.language;
        EXPECT_EQ(out, c.says);
        // A book not in English gets an empty stdout, exit code 1 and only this message on stderr.
        if (c.code)
            EXPECT_EQ(err, "Check Spelling is for books in English for now. This book’s language is set in Title Info.\n");
    }
    std::string err;
    EXPECT_EQ(run("spell", nullptr, &err), 2);
    EXPECT_EQ(err, "Name the book file; run orvelle spell --help.\n");
    // Two book files and an unknown option are both command-line mistakes.
    EXPECT_EQ(run("spell a b", nullptr, &err), 2);
    EXPECT_EQ(run("spell --fr x", nullptr, &err), 2);
}

}  // namespace
