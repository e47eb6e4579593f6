// orvelle narrator, run as a user would.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/base/zip.h"

namespace fs = std::filesystem;

namespace {

// Runs the built orvelle program through the shell to make a sample book and write a narrator's
// script from it as a Word file. It then checks the script's text and the messages for an
// incomplete command line. run throws stdout away and keeps only stderr, in a file in the
// temporary folder for this process.
class NarratorCli : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("orvelle-narrator-cli-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    int run(const std::string& args, std::string* err = nullptr) {
        std::string cmd = std::string(ORVELLE_BIN_DIR) + "/orvelle " + args + " </dev/null >/dev/null 2>" +
                          (dir / "err").string();
        int status = std::system(cmd.c_str());
        if (err) {
            std::ifstream in(dir / "err");
            *err = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(NarratorCli, WritesTheScriptOfABookFile) {
    const std::string book = (dir / "sample.orvelle").string(), out = (dir / "script.docx").string();
    ASSERT_EQ(run("sample -o '" + book + "'"), 0);
    ASSERT_EQ(run("narrator '" + book + "' -o '" + out + "' --narrator 'Ann Reader'"), 0);
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A .docx file is a zip archive, and the script's text sits in its word/document.xml entry.
    auto reader = orvelle::zip::Reader::open(bytes);
    ASSERT_TRUE(reader.ok());
    auto document = reader->read("word/document.xml");
    ASSERT_TRUE(document.ok());
    EXPECT_NE(document->find("Narrated by Ann Reader."), std::string::npos);
    EXPECT_NE(document->find("Chapter One: "), std::string::npos);
}

TEST_F(NarratorCli, RefusesAnIncompleteCommandLine) {
    std::string err;
    // The book file doesn't exist, yet the missing -o is what gets reported, so the command line
    // is checked before the book is read.
    EXPECT_EQ(run("narrator '" + (dir / "x.orvelle").string() + "'", &err), 2);
    EXPECT_EQ(err, "Say where to write the script with -o FILE.docx.\n");
    EXPECT_EQ(run("narrator -o x.docx", &err), 2);
    EXPECT_EQ(err, "Name the book file; run orvelle narrator --help.\n");
}

}  // namespace
