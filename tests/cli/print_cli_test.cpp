// The print side of the orvelle command, run as a user would: the print PDF
// and the Word file from generate, and preview's page pictures.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/cli/print_command_fixture.h"

namespace fs = std::filesystem;

namespace {

// Runs the built orvelle program's generate and preview commands on the sample book that
// PrintCommandTest writes into its folder. The tests check the files the commands make, their
// progress messages and their refusals. haveTool asks the shell whether a program is on the PATH,
// so the qpdf and pdftotext checks run only where those tools are installed. Exit code 2 marks a
// mistaken command line or a missing book file, and 1 marks a book that can't be read or a page
// past its end.
bool haveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

using orvelle::cli::testing::Outcome;
using orvelle::cli::testing::slurp;
using PrintCli = orvelle::cli::testing::PrintCommandTest;

TEST_F(PrintCli, GenerateWritesThePrintPdfAndTheWordFile) {
    fs::path out = dir / "files";
    Outcome gen = orvelle("generate " + (dir / "sample.json").string() + " --print --docx -o " + out.string());
    ASSERT_EQ(gen.code, 0) << gen.err;
    fs::path pdf = out / "The-Lighthouse-Recipe-Print.pdf";
    fs::path docx = out / "The-Lighthouse-Recipe.docx";
    // stdout lists each written file's path on its own line, print PDF first, while progress
    // messages go to stderr.
    EXPECT_EQ(gen.out, pdf.string() + "\n" + docx.string() + "\n");
    EXPECT_NE(gen.err.find("Laying out the paperback’s pages…"), std::string::npos) << gen.err;
    EXPECT_NE(gen.err.find("pages of the paperback…"), std::string::npos) << gen.err;
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(slurp(pdf).substr(0, 5), "%PDF-");
    // A Word file is a zip archive, and its bytes begin with PK.
    EXPECT_EQ(slurp(docx).substr(0, 2), "PK");
    // No EPUB was asked for.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
    if (haveTool("qpdf")) {
        EXPECT_EQ(std::system(("qpdf --check " + pdf.string() + " >/dev/null 2>&1").c_str()), 0);
    }
    if (haveTool("pdftotext")) {
        std::system(("pdftotext " + pdf.string() + " " + (dir / "text").string()).c_str());
        EXPECT_NE(slurp(dir / "text").find("Nell coaxed it with dry driftwood"), std::string::npos);
    }
}

TEST_F(PrintCli, PreviewWritesOnePageAsAPicture) {
    fs::path png = dir / "page.png";
    Outcome shown = orvelle("preview " + (dir / "sample.json").string() + " --page 3 --scale 0.5 -o " + png.string());
    ASSERT_EQ(shown.code, 0) << shown.err;
    // preview prints the book's page count on stdout.
    int pages = std::stoi(shown.out);
    EXPECT_GT(pages, 3);
    std::string bytes = slurp(png);
    ASSERT_GT(bytes.size(), 24u);
    // A PNG file starts with one byte followed by the letters PNG.
    EXPECT_EQ(bytes.substr(1, 3), "PNG");
    // A 5 × 8 in page at half a pixel per point.
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    EXPECT_EQ(be32(16), 180);
    EXPECT_EQ(be32(20), 288);

    Outcome beyond = orvelle("preview " + (dir / "sample.json").string() + " --page " + std::to_string(pages + 1) +
                             " -o " + png.string());
    // Asking for the page after the last one fails with code 1, and the message names the real
    // page count.
    EXPECT_EQ(beyond.code, 1);
    EXPECT_EQ(beyond.err, "The book has " + std::to_string(pages) + " pages; there is no page " +
                              std::to_string(pages + 1) + ".\n");
}

TEST_F(PrintCli, PreviewMistakes) {
    std::string book = (dir / "sample.json").string();
    std::string png = (dir / "x.png").string();
    struct Case {
        std::string args, err;
    };
    const Case cases[] = {
        {"preview", "Name the book file to preview; run orvelle preview --help.\n"},
        {"preview " + book, "Say where the picture goes with -o PAGE.png.\n"},
        {"preview " + book + " --page 0 -o " + png, "--page needs a page number from 1, not “0”.\n"},
        {"preview " + book + " --page 1.5 -o " + png, "--page needs a page number from 1, not “1.5”.\n"},
        {"preview " + book + " --scale 9 -o " + png, "--scale needs a number above 0 and at most 8, not “9”.\n"},
        {"preview " + book + " --wide -o " + png, "orvelle preview has no option “--wide”; run orvelle preview --help.\n"},
        {"preview " + book + " " + book + " -o " + png, "orvelle preview shows one book at a time.\n"},
    };
    for (const Case& c : cases) {
        Outcome r = orvelle(c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    // A book file that doesn't exist counts as a command-line mistake with code 2, while a file
    // that exists but isn't valid JSON gives code 1.
    Outcome unreadable = orvelle("preview " + (dir / "nothing.json").string() + " -o " + png);
    EXPECT_EQ(unreadable.code, 2);
    std::ofstream(dir / "junk.json") << "[1, 2";
    Outcome junk = orvelle("preview " + (dir / "junk.json").string() + " -o " + png);
    EXPECT_EQ(junk.code, 1);
    EXPECT_EQ(junk.err, "That book couldn’t be read.\n");
    // None of the refused runs left a picture behind.
    EXPECT_FALSE(fs::exists(dir / "x.png"));
}

}  // namespace
