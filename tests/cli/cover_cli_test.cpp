// orvelle cover and generate --cover, run as a user would: the corpus novel's
// wrap measured with pdfinfo, the template's guides, a hardcover, and the
// books and arguments that write nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "core/base/base64.h"
#include "core/base/json.h"
#include "core/model/book_file.h"
#include "core/print/pdf_images.h"
#include "tests/cli/print_command_fixture.h"
#include "tests/print/pdf_fixture.h"

namespace fs = std::filesystem;
using orvelle::json::Json;

namespace {

using orvelle::cli::testing::Outcome;
using orvelle::cli::testing::slurp;

// Every test is skipped when pdfinfo is not installed, before the base fixture's SetUp runs.
// sampleBook reads sample.json from the fixture's folder and returns an empty object when it
// cannot be parsed.
class CoverCli : public orvelle::cli::testing::PrintCommandTest {
protected:
    void SetUp() override {
        if (!orvelle::print::testing::haveTool("pdfinfo")) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
        PrintCommandTest::SetUp();
    }

    // The book as JSON, with a front cover picture and these print settings.
    std::string writeBook(Json book, const Json& print, const std::string& name) {
        // The front picture is a 1900 × 2800 gradient: red is x/8, green is y/12, blue is 120,
        // alpha is 255. For example, pixel (800, 1200) is (100, 100, 120). Any stored
        // printPageCount is dropped, and each print setting is merged in key by key, so the book's
        // other print settings stay.
        std::string front = orvelle::print::testing::makePng(1900, 2800, [](int x, int y) {
            return std::array<unsigned char, 4>{static_cast<unsigned char>(x / 8), static_cast<unsigned char>(y / 12), 120,
                                                255};
        });
        book["cover"] = "data:image/png;base64," + orvelle::base64Encode(front);
        book.erase("printPageCount");
        for (const auto& [key, value] : print.items()) book["print"][key] = value;
        fs::path path = dir / name;
        std::ofstream(path) << orvelle::json::stringify(book);
        return path.string();
    }

    // pdfinfo's boxes: "MediaBox", "TrimBox", "BleedBox" → x0 y0 x1 y1.
    std::map<std::string, std::array<double, 4>> boxes(const fs::path& pdf) {
        // pdfinfo -box prints lines such as "MediaBox: x0 y0 x1 y1". rfind(name, 0) == 0 tests
        // that a line starts with the name, and the four numbers are read after the colon. A box
        // missing from the output is simply absent from the map.
        std::istringstream lines(orvelle::print::testing::run("pdfinfo -box '" + pdf.string() + "' 2>&1"));
        std::map<std::string, std::array<double, 4>> out;
        std::string line;
        while (std::getline(lines, line))
            for (const char* name : {"MediaBox", "TrimBox", "BleedBox"})
                if (line.rfind(name, 0) == 0) {
                    std::istringstream values(line.substr(line.find(':') + 1));
                    std::array<double, 4> box{};
                    for (double& v : box) values >> v;
                    out[name] = box;
                }
        return out;
    }

    Json sampleBook() {
        auto book = orvelle::json::parse(slurp(dir / "sample.json"));
        return book ? *book : Json::object();
    }
};

TEST_F(CoverCli, CorpusNovelSixByNineCreamWrapIsTwoTrimsSpineAndBleed) {
    fs::path novel = "/work/shared/corpus/pride-and-prejudice.md";
    if (!fs::exists(novel)) GTEST_SKIP() << "corpus not found";
    Outcome imported = orvelle("import " + novel.string() + " -o " + (dir / "novel.orvelle").string());
    ASSERT_EQ(imported.code, 0) << imported.err;
    auto file = orvelle::model::readBookFile(slurp(dir / "novel.orvelle"));
    ASSERT_TRUE(file) << file.error();
    std::string book = writeBook(file->book, {{"trim", "6x9"}, {"coverPaper", "cream"}}, "novel.json");

    // The page count of the print layout, from the preview.
    Outcome counted = orvelle("preview " + book + " --page 1 --scale 0.1 -o " + (dir / "p.png").string());
    ASSERT_EQ(counted.code, 0) << counted.err;
    int pages = std::stoi(counted.out);
    ASSERT_GT(pages, 79);
    // A printed book has an even page count, so an odd count gains one page. For example, 301
    // becomes 302.
    int printed = pages + pages % 2;

    fs::path wrap = dir / "wrap.pdf";
    Outcome made = orvelle("cover " + book + " -o " + wrap.string());
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_EQ(made.out, wrap.string() + "\n");
    auto b = boxes(wrap);
    ASSERT_EQ(b.size(), 3u);
    // 2 × trim + spine (pages × 0.0025 for cream) + 2 × bleed, in points.
    const double width = 2 * 6 + printed * 0.0025 + 2 * 0.125;
    EXPECT_NEAR(b["MediaBox"][2] - b["MediaBox"][0], width * 72, 0.01);
    EXPECT_NEAR(b["MediaBox"][3] - b["MediaBox"][1], 9.25 * 72, 0.01);
    EXPECT_NEAR(b["TrimBox"][2] - b["TrimBox"][0], (width - 0.25) * 72, 0.01);
    EXPECT_NEAR(b["TrimBox"][1], 0.125 * 72, 0.01);
    EXPECT_NEAR(b["BleedBox"][2], width * 72, 0.01);
    // The spine in the message is rounded to thousandths of an inch. For example, 302 pages give
    // 755 / 1000 = 0.755 in.
    EXPECT_NE(made.err.find("spine " + orvelle::json::formatNumber(std::round(printed * 2.5) / 1000) + " in, " +
                            std::to_string(printed) + " pages"),
              std::string::npos)
        << made.err;
    if (orvelle::print::testing::haveTool("qpdf"))
        EXPECT_EQ(std::system(("qpdf --check " + wrap.string() + " >/dev/null 2>&1").c_str()), 0);

    // Without -o the cover is named after the book and its printing.
    Outcome named = orvelle("cover " + book + " --template --png --pages " + std::to_string(pages));
    ASSERT_EQ(named.code, 0) << named.err;
    std::string expected = "Pride-and-Prejudice paperback cover template 6×9 " + std::to_string(printed) + "p cream.png";
    EXPECT_EQ(named.out, expected + "\n");
    // It went to the current folder; the test keeps its files in its own.
    fs::copy_file(expected, dir / "t.png");
    fs::remove(expected);
    auto picture = orvelle::print::decodePicture(slurp(dir / "t.png"));
    ASSERT_TRUE(picture);
    // The PNG is drawn at 300 pixels per inch, so its width and height are the wrap's inches ×
    // 300, rounded.
    EXPECT_EQ(picture->width, std::lround(width * 300));
    EXPECT_EQ(picture->height, std::lround(9.25 * 300));
    // The spine band's tint between the folds, in the middle of its height.
    int x = static_cast<int>((0.125 + 6 + printed * 0.0025 * 0.2) * 300), y = 600;
    std::size_t at = (static_cast<std::size_t>(y) * picture->width + x) * picture->channels;
    EXPECT_NEAR(static_cast<unsigned char>(picture->samples[at]), 236, 3);
    EXPECT_NEAR(static_cast<unsigned char>(picture->samples[at + 1]), 232, 3);
    EXPECT_NEAR(static_cast<unsigned char>(picture->samples[at + 2]), 246, 3);
}

// A hardcover at 300 pages on white paper has a wider wrap, inset 0.591 in on each side to the
// trim. The first line on standard error summarises it, rounding 14.4406 to 14.441.
TEST_F(CoverCli, HardcoverWrapIsMeasuredTheSameWay) {
    std::string book = writeBook(sampleBook(),
                                 {{"trim", "6x9"}, {"coverBinding", "hardcover"}, {"coverPaper", "white"}}, "hard.json");
    fs::path wrap = dir / "hard.pdf";
    Outcome made = orvelle("cover " + book + " --pages 300 -o " + wrap.string());
    ASSERT_EQ(made.code, 0) << made.err;
    auto b = boxes(wrap);
    EXPECT_NEAR(b["MediaBox"][2], 14.4406 * 72, 0.01);
    EXPECT_NEAR(b["MediaBox"][3], 10.418 * 72, 0.01);
    EXPECT_NEAR(b["TrimBox"][0], 0.591 * 72, 0.01);
    EXPECT_NEAR(b["TrimBox"][3], (10.418 - 0.591) * 72, 0.01);
    EXPECT_EQ(made.err.substr(0, made.err.find('\n')), "Hardcover cover 14.441 × 10.418 in, spine 0.865 in, 300 pages");
}

// generate prints the print PDF's path and then the cover's. The cover uses the print PDF's page
// count, made even and at least 24. For example, 19 pages give 20 and then 24. The width is 2 × 5
// + 2 × 0.125 = 10.25 in plus 0.0025 in per page; no paper was set, yet the expected name says
// cream.
TEST_F(CoverCli, GenerateAddsTheWrapForThePrintedPageCount) {
    std::string book = writeBook(sampleBook(), {{"trim", "5x8"}}, "sample-cover.json");
    fs::path out = dir / "files";
    Outcome gen = orvelle("generate " + book + " --print --cover -o " + out.string());
    ASSERT_EQ(gen.code, 0) << gen.err;
    std::istringstream lines(gen.out);
    std::string print, cover;
    std::getline(lines, print);
    std::getline(lines, cover);
    EXPECT_EQ(fs::path(print).filename(), "The-Lighthouse-Recipe-Print.pdf");
    std::string pages = orvelle::print::testing::run("pdfinfo '" + print + "' | sed -n 's/^Pages: *//p'");
    int count = std::stoi(pages);
    count += count % 2;
    count = std::max(count, 24);
    EXPECT_EQ(fs::path(cover).filename(),
              "The-Lighthouse-Recipe paperback cover 5×8 " + std::to_string(count) + "p cream.pdf");
    auto b = boxes(cover);
    EXPECT_NEAR(b["MediaBox"][2], (10.25 + count * 0.0025) * 72, 0.01);

    Outcome help = orvelle("generate --help");
    EXPECT_NE(help.out.find("--cover"), std::string::npos);
    Outcome top = orvelle("--help");
    EXPECT_NE(top.out.find("cover BOOK [--template] [--png|--pdf] [-o FILE]"), std::string::npos);
}

// Every case here must fail before writing anything: usage mistakes exit with 2, and books the
// cover cannot be made for exit with 1. --pages must be a whole count from 1, so "12a" is refused
// as a whole.
TEST_F(CoverCli, BooksAndArgumentsThatWriteNothing) {
    std::string sample = (dir / "sample.json").string();
    std::string withCover = writeBook(sampleBook(), Json::object(), "with-cover.json");
    std::string target = (dir / "x.pdf").string();
    // A front picture whose few bytes claim 30,000 × 30,000 pixels: refused
    // by its header, never decoded.
    Json giant = sampleBook();
    giant["cover"] = "data:image/png;base64," +
                     orvelle::base64Encode(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x75\x30\0\0\x75\x30\x08\x02\0\0\0", 29));
    std::string withGiant = (dir / "giant.json").string();
    std::ofstream(withGiant) << orvelle::json::stringify(giant);
    struct Case {
        std::string args;
        int code;
        std::string err;
    };
    // The page limit refuses 900 pages with or without --template. The sample without a front
    // picture is refused before any page limit applies at 200 pages.
    const Case cases[] = {
        {"cover", 2, "Name the book file to make the cover of; run orvelle cover --help.\n"},
        {"cover " + sample + " --pages 0 -o " + target, 2, "--pages needs a page count from 1, not “0”.\n"},
        {"cover " + sample + " --pages 12a -o " + target, 2, "--pages needs a page count from 1, not “12a”.\n"},
        {"cover " + sample + " --wide -o " + target, 2, "orvelle cover has no option “--wide”; run orvelle cover --help.\n"},
        {"cover " + sample + " " + sample, 2, "orvelle cover makes one book’s cover at a time.\n"},
        {"cover " + sample + " --pages 200 -o " + target, 1,
         "Add your front cover first (Title Info › Ebook Cover tab): the full cover is made around it.\n"},
        {"cover " + withCover + " --pages 900 -o " + target, 1,
         "Paperbacks at KDP have at most 828 pages. Your book has 900.\n"},
        {"cover " + withCover + " --template --pages 900 -o " + target, 1,
         "Paperbacks at KDP have at most 828 pages. Your book has 900.\n"},
        {"cover " + withGiant + " --pages 200 -o " + target, 1, "The front picture is too large to use.\n"},
    };
    for (const Case& c : cases) {
        Outcome r = orvelle(c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    // Checked once after all cases: no case, whether refused early or late, left a partial file at
    // the target.
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
