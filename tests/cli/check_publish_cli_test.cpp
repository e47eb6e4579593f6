// orvelle check-publish, run as a release script would: the findings on
// standard output, and an exit status the script can stop on.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/base/json.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch folder, named by process id. SetUp creates it and TearDown
// removes it, so the books written by write() and the output files captured by run() never outlive
// the test.
class CheckPublishCli : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("orvelle-check-cli-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the built binary through the shell with standard input from /dev/null, so a command
    // that waits for input ends at once. The args are pasted unquoted into the command line, so
    // callers wrap paths in single quotes themselves. Output goes to files in the scratch folder
    // and is read back only into the strings the caller passes. The result is the exit status, or
    // -1 when the process did not exit normally, for example when killed by a signal.
    int run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
        std::string cmd = std::string(ORVELLE_BIN_DIR) + "/orvelle " + args + " </dev/null >" + (dir / "out").string() +
                          " 2>" + (dir / "err").string();
        int status = std::system(cmd.c_str());
        auto read = [&](const char* name) {
            std::ifstream in(dir / name);
            return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        };
        if (out) *out = read("out");
        if (err) *err = read("err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The ofstream is a temporary, so the JSON is flushed and the file closed before the path is
    // returned and handed to the command.
    std::string write(const std::string& name, const orvelle::json::Json& book) {
        std::string path = (dir / name).string();
        std::ofstream(path) << orvelle::json::stringify(book);
        return path;
    }
};

// Exit status 1 means the check ran and found something. This book has no cover, and the last
// digit of its ISBN does not match the others.
TEST_F(CheckPublishCli, ExitsWithOneWhileSomethingNeedsFixing) {
    orvelle::json::Json book = {
        {"title", "Night Tide"},
        {"author", "Jane Roe"},
        {"isbn", "978-0-306-40615-8"},
        {"listing", {{"description", "<p>A storm.</p>"}}},
        {"elements",
         {{{"id", "c"}, {"type", "copyright"}, {"html", "<p>Copyright © 2024 Jane Roe. All rights reserved.</p>"}},
          {{"id", "one"}, {"type", "chapter"}, {"title", "Arrival"}, {"html", "<p>The boat came in.</p>"}}}}};
    std::string out;
    EXPECT_EQ(run("check-publish '" + write("book.json", book) + "'", &out), 1);
    EXPECT_EQ(out,
              "2 things to look at before you upload:\n"
              "  - There’s no cover yet. Stores need one for the ebook. [Add Cover]\n"
              "  - The ebook ISBN (978-0-306-40615-8) isn’t a valid ISBN: an ISBN has 13 digits (or 10, the old kind), "
              "and the last one must match the others. Check it against the one your ISBN agency gave you. [Title Info]\n");

    // The --json form gives the same findings in the same order as the text list, so the ISBN
    // finding is at index 1 there too.
    EXPECT_EQ(run("check-publish --json '" + (dir / "book.json").string() + "'", &out), 1);
    auto listed = orvelle::json::parse(out);
    ASSERT_TRUE(listed);
    EXPECT_EQ((*listed)["count"], 2);
    EXPECT_EQ((*listed)["findings"][1]["check"], "isbn");

    // Mended, the same book passes.
    book["isbn"] = "978-0-306-40615-7";
    // Under the standard ISBN-13 rule, the first twelve digits weighted 1,3,1,3… sum to 93, so the
    // last digit must be (10 − 3) = 7, not 8. With that digit and any cover data URL, even a
    // picture this short, no findings remain and the exit status drops to 0.
    book["cover"] = "data:image/png;base64,iVBORw0KGgo=";
    EXPECT_EQ(run("check-publish '" + write("mended.json", book) + "'", &out), 0);
    EXPECT_EQ(out, "Nothing to fix that Orvelle can see.\n");
}

// Mistakes in how the command is called (no file, an unknown option) exit with 2 and one sentence
// on standard error. For a book file that cannot be read, the test asserts only a non-zero status
// and some message.
TEST_F(CheckPublishCli, RefusesWhatItCantUse) {
    std::string err;
    EXPECT_EQ(run("check-publish", nullptr, &err), 2);
    EXPECT_EQ(err, "Name the book file; run orvelle check-publish --help.\n");
    EXPECT_EQ(run("check-publish --fast x.json", nullptr, &err), 2);
    EXPECT_EQ(err, "orvelle check-publish has no option “--fast”; run orvelle check-publish --help.\n");
    EXPECT_NE(run("check-publish '" + (dir / "missing.orvelle").string() + "'", nullptr, &err), 0);
    EXPECT_FALSE(err.empty());
}

}  // namespace
