// orvelle check and orvelle reimport, run as a user would on books written
// as JSON and a Markdown manuscript.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/base/json.h"

namespace fs = std::filesystem;
using orvelle::json::Json;

namespace {

// Runs the built orvelle program's check, import and reimport commands through the shell on books
// and manuscripts written into a temporary folder for this process. write and slurp keep the bytes
// exactly as they are. run sends the program's output into files in that folder and returns its
// exit status, or -1 for a run ended by a signal. The tests show the exit codes: 0 on success, 2
// for a mistaken or incomplete command line, and 1 for a manuscript that can't be read.
class ImportCheckCli : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("orvelle-import-check-cli-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // Binary mode keeps the text byte for byte, and the temporary stream closes the file before
    // the path is returned.
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    int run(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
        // XDG_DATA_HOME points the program's data folder into the scratch folder for every run.
        std::string cmd = "XDG_DATA_HOME='" + (dir / "data").string() + "' " + std::string(ORVELLE_BIN_DIR) +
                          "/orvelle " + args + " </dev/null >" + (dir / "out").string() + " 2>" + (dir / "err").string();
        int status = std::system(cmd.c_str());
        if (out) *out = slurp(dir / "out");
        if (err) *err = slurp(dir / "err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ImportCheckCli, CheckListsTheFindings) {
    // The first chapter has straight quotes and two short lines in the form name, colon, message;
    // the second has two spaces between words. Its words are 3 + 2 + 2 in One and 3 in Two, which
    // gives the 10 words the text report shows.
    Json book = {{"title", "Pier"},
                 {"language", "en"},
                 {"elements", Json::array({Json{{"id", "c1"}, {"type", "chapter"}, {"title", "One"},
                                                {"html", "<p>She said \"hi\".</p><p>Al: hi</p><p>Bo: yo</p>"}},
                                           Json{{"id", "c2"}, {"type", "chapter"}, {"title", "Two"},
                                                {"html", "<p>It was  late.</p>"}}})}};
    const std::string path = write("book.json", orvelle::json::stringify(book));
    std::string out;
    ASSERT_EQ(run("check '" + path + "' --json --chats", &out), 0);
    auto report = orvelle::json::parse(out);
    ASSERT_TRUE(report.ok()) << out;
    std::vector<std::string> texts;
    for (const Json& f : (*report)["findings"]) texts.push_back(f["text"].get<std::string>());
    // With --chats, the two name-and-colon lines are reported as one text conversation.
    EXPECT_EQ(texts, (std::vector<std::string>{"1 double space between words or sentences.",
                                               "Straight or wrong-way quotes in 1 paragraph.", "1 text conversation found."}));

    ASSERT_EQ(run("check '" + path + "'", &out), 0);
    EXPECT_NE(out.find("2 chapters \u00B7 10 words"), std::string::npos) << out;
    EXPECT_NE(out.find("   - \u201COne\u201D, paragraph 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Fix in the app: Make Curly"), std::string::npos) << out;

    // Replacing the first chapter's text and removing the second chapter leaves a one-chapter book
    // with nothing to report.
    book["elements"][0]["html"] = "<p>All fine.</p>";
    book["elements"].erase(1);
    const std::string clean = write("clean.json", orvelle::json::stringify(book));
    ASSERT_EQ(run("check '" + clean + "'", &out), 0);
    EXPECT_NE(out.find("\u2713 Nothing to fix"), std::string::npos) << out;

    std::string err;
    EXPECT_EQ(run("check", nullptr, &err), 2);
    // check has no --fix option, so it refuses the option with exit code 2.
    EXPECT_EQ(run("check '" + path + "' --fix", nullptr, &err), 2);
    EXPECT_NE(err.find("no option"), std::string::npos);
}

TEST_F(ImportCheckCli, ReimportWritesANewBookAndKeepsTheOld) {
    // Each heading of the form "Chapter N: Title" becomes a chapter titled by the part after the
    // colon, as the titles checked below show.
    const std::string first = write("first.md", "# Chapter 1: Arrival\n\nThe boat came.\n\n# Chapter 2: Storm\n\nRain.\n");
    std::string out, err;
    const std::string book = (dir / "book.orvelle").string();
    ASSERT_EQ(run("import '" + first + "' -o '" + book + "'", &out, &err), 0) << err;
    // The book's bytes are kept here so later steps can show that reimport writes only to the -o
    // file.
    const std::string before = slurp(book);
    const std::string second = write("second.md", "# Chapter 1: Arrival\n\nThe ferry came.\n\n# Chapter 2: Storm\n\nRain.\n\n"
                                                  "# Chapter 3: Calm\n\nSun.\n");
    const std::string result = (dir / "new.json").string();
    ASSERT_EQ(run("reimport '" + book + "' '" + second + "' -o '" + result + "'", &out, &err), 0) << err;
    EXPECT_EQ(out, "Reimported 3 chapters from second.md. The pages you added in Orvelle were kept, and the chapters kept "
                   "their settings and snapshots. History has the version from before.\n");
    auto made = orvelle::json::parse(slurp(result));
    ASSERT_TRUE(made.ok());
    std::vector<std::string> titles;
    for (const Json& e : (*made)["elements"])
        if (e.value("type", "") == "chapter") titles.push_back(e.value("title", ""));
    EXPECT_EQ(titles, (std::vector<std::string>{"Arrival", "Storm", "Calm"}));
    // After a reimport to another file, the source book is unchanged byte for byte.
    EXPECT_EQ(slurp(book), before);

    // Writing over the book itself, a file that is no manuscript, missing arguments.
    EXPECT_EQ(run("reimport '" + book + "' '" + second + "' -o '" + book + "'", nullptr, &err), 2);
    EXPECT_NE(err.find("new file"), std::string::npos) << err;
    // A refused run that names the book as its own output also leaves the book unchanged.
    EXPECT_EQ(slurp(book), before);
    const std::string vellum = write("old.vellum", "x");
    EXPECT_EQ(run("reimport '" + book + "' '" + vellum + "' -o '" + result + "'", nullptr, &err), 2);
    EXPECT_EQ(err, "Reimport takes a manuscript: Word, a zipped Scrivener project, EPUB, OpenDocument, RTF, Markdown, "
                   "HTML or text.\n");
    // Without a manuscript the command line is incomplete, which also gives exit code 2.
    EXPECT_EQ(run("reimport '" + book + "'", nullptr, &err), 2);
    const std::string broken = write("broken.docx", "not a zip");
    // A .docx that is not a zip passes the check on its name but fails on reading, so it gives
    // exit code 1 rather than 2.
    EXPECT_EQ(run("reimport '" + book + "' '" + broken + "' -o '" + result + "'", nullptr, &err), 1);
    EXPECT_EQ(err, "\u201Cbroken.docx\u201D couldn\u2019t be read.\n");
}

}  // namespace
