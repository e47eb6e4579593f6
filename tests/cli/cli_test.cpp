// Runs the orvelle command as a user would and checks what it prints and how
// it exits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/base/json.h"

namespace fs = std::filesystem;
using orvelle::json::Json;

namespace {

struct Run {
    int code;
    std::string out;
    std::string err;
};

// Runs `orvelle ARGS` through the shell, with standard input from `input`.
Run orvelle(const std::string& args, const std::string& input = "") {
    fs::path dir = fs::temp_directory_path() / ("orvelle-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "in") << input;
    std::string cmd = std::string(ORVELLE_BIN_DIR) + "/orvelle " + args + " <" + (dir / "in").string() + " >" +
                      (dir / "out").string() + " 2>" + (dir / "err").string();
    int status = std::system(cmd.c_str());
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    Run r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"), slurp(dir / "err")};
    fs::remove_all(dir);
    return r;
}

class Cli : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("orvelle-cli-files-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    std::string file(const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    }
};

}  // namespace

TEST_F(Cli, SampleThenInfo) {
    std::string path = (dir / "sample.json").string();
    Run made = orvelle("sample -o " + path);
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_TRUE(made.out.empty());

    Run info = orvelle("info " + path + " --json");
    ASSERT_EQ(info.code, 0) << info.err;
    auto parsed = orvelle::json::parse(info.out);
    ASSERT_TRUE(parsed.ok());
    const Json& j = *parsed;
    EXPECT_EQ(j["title"], "The Lighthouse Recipe");
    EXPECT_EQ(j["author"], "Sample Author");
    EXPECT_EQ(j["language"], "en");
    EXPECT_EQ(j["edition"], "ebook");
    ASSERT_EQ(j["elements"].size(), 16u);
    for (const Json& e : j["elements"]) {
        for (const char* key : {"id", "type", "title", "words"}) EXPECT_TRUE(e.contains(key)) << key;
    }
    EXPECT_EQ(j["elements"][0]["words"], 0);        // a generated page has no words of its own
    EXPECT_GT(j["elements"][8]["words"].get<int>(), 40);

    Run text = orvelle("info " + path);
    ASSERT_EQ(text.code, 0);
    EXPECT_NE(text.out.find("Title:    The Lighthouse Recipe"), std::string::npos);
    EXPECT_NE(text.out.find("The Keeper’s Kitchen"), std::string::npos);
}

TEST_F(Cli, CallReadsArgumentsFromAFileOrStandardInput) {
    Run sample = orvelle("call ov_sample_book");
    ASSERT_EQ(sample.code, 0) << sample.err;
    auto book = orvelle::json::parse(sample.out);
    ASSERT_TRUE(book.ok());
    EXPECT_EQ((*book)["title"], "The Lighthouse Recipe");

    Run viaStdin = orvelle("call ov_new_element -", R"({"type": "toc"})");
    ASSERT_EQ(viaStdin.code, 0) << viaStdin.err;
    EXPECT_NE(viaStdin.out.find("\"chaptersInParts\":true"), std::string::npos);

    std::string args = file("args.json", R"({"book": {"title": "Old", "chapters": [{"id": "c", "title": "One"}]}})");
    std::string out = (dir / "reply.json").string();
    Run toFile = orvelle("call ov_migrate " + args + " --out " + out);
    ASSERT_EQ(toFile.code, 0) << toFile.err;
    std::ifstream in(out);
    std::string reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(reply.find("\"id\":\"c\""), std::string::npos);
}

TEST_F(Cli, FailuresAndMistakes) {
    struct Case {
        std::string args;
        std::string input;
        int code;
        std::string err;
    } cases[] = {
        {"call ov_nothing", "", 1, "Orvelle doesn’t know the command “ov_nothing”.\n"},
        {"call ov_migrate -", R"({"book": {"title": 1}})", 1, "That book couldn’t be read.\n"},
        {"call ov_migrate -", "{not json", 2, ""},
        {"call ov_migrate -", "[1]", 2, "The arguments must be a JSON object.\n"},
        {"call ov_migrate /no/such/file.json", "", 2, "Orvelle couldn’t read “/no/such/file.json”.\n"},
        {"call --frobnicate", "", 2, "orvelle call has no option “--frobnicate”; run orvelle call --help.\n"},
        {"info /no/such/book.json", "", 2, "Orvelle couldn’t read “/no/such/book.json”.\n"},
        {"info --json", "", 2, "Name the book file to show; run orvelle info --help.\n"},
        {"info - --wide", "", 2, "orvelle info has no option “--wide”; run orvelle info --help.\n"},
        {"info -", R"({"title": "no elements"})", 1, "That book couldn’t be read.\n"},
        {"sample -o", "", 2, "-o needs a file name.\n"},
        {"sample --pretty", "", 2, "orvelle sample has no option “--pretty”; run orvelle sample --help.\n"},
        {"publish", "", 2, "orvelle has no command “publish”; run orvelle --help to see them.\n"},
    };
    for (const Case& c : cases) {
        Run r = orvelle(c.args, c.input);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_TRUE(r.out.empty()) << c.args << ": " << r.out;
        if (!c.err.empty()) EXPECT_EQ(r.err, c.err) << c.args;
        else EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
    }
}

TEST_F(Cli, HelpForEveryCommand) {
    for (const char* args : {"--help", "call --help", "sample --help", "info --help"}) {
        Run r = orvelle(args);
        EXPECT_EQ(r.code, 0) << args;
        EXPECT_NE(r.out.find("Usage: orvelle"), std::string::npos) << args;
    }
}

TEST_F(Cli, AFailedWriteLeavesNothingBehind) {
    Run r = orvelle("sample -o " + (dir / "missing-folder" / "book.json").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(fs::exists(dir / "missing-folder"));
}
