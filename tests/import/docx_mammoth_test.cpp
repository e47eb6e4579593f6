// The Word reader against the mammoth library with the same style map
// (tests/import/docx_mammoth.mjs), on the fixtures, a document using every
// mapped style, and the corpus novels. Runs where node and the test packages
// (npm ci) are installed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/import/convert.h"
#include "tests/import/docx_fixture.h"

namespace orvelle::import {
namespace {

namespace fs = std::filesystem;

// ORVELLE_SOURCE_DIR comes from the build. The oracle script, node_modules and fixtures are all
// located relative to it.
const fs::path SOURCE_DIR = ORVELLE_SOURCE_DIR;

// Requires node to exit with 0 on --version, and both mammoth and jsdom to be installed under the
// source tree. Otherwise the test skips instead of failing.
bool haveOracle() {
    return std::system("node --version > /dev/null 2>&1") == 0 && fs::exists(SOURCE_DIR / "node_modules/mammoth") &&
           fs::exists(SOURCE_DIR / "node_modules/jsdom");
}

// A file that cannot be opened yields an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Splits on newlines and drops only trailing empty lines, so a final newline adds no block. Empty
// lines in the middle are kept and compared.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// Converts the file both ways and compares the blocks line by line.
void compareWithLibrary(const std::string& name, const std::string& docx) {
    // The engine converts first; if it fails, the test stops before node is run.
    auto engine = convertDocx(docx);
    ASSERT_TRUE(engine.ok()) << name << ": " << engine.error();
    // The directory is named per process id, so test processes running at the same time do not
    // share files.
    fs::path dir = fs::temp_directory_path() / ("orvelle-mammoth-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    writeFile(dir / "in.docx", docx);
    writeFile(dir / "engine.html", engine->html);
    std::string command = "node \"" + (SOURCE_DIR / "tests/import/docx_mammoth.mjs").string() + "\" \"" +
                          (dir / "in.docx").string() + "\" \"" + (dir / "engine.html").string() + "\" > \"" +
                          (dir / "out.txt").string() + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << name;
    std::string out = readFile(dir / "out.txt");
    fs::remove_all(dir);
    // The script's output is the library's block lines, a line "---", then the engine's block
    // lines.
    auto split = out.find("\n---\n");
    ASSERT_NE(split, std::string::npos) << name;
    std::vector<std::string> library = lines(out.substr(0, split));
    // Adding 5 skips the separator "\n---\n".
    std::vector<std::string> ours = lines(out.substr(split + 5));
    // Only the shared prefix of the two lists is compared. The first differing block is reported,
    // cut to 600 characters, and the function returns, so no size mismatch is reported on top of
    // it.
    for (std::size_t i = 0; i < std::min(library.size(), ours.size()); ++i)
        if (library[i] != ours[i]) {
            ADD_FAILURE() << name << ", block " << i << ":\n  library: " << library[i].substr(0, 600)
                          << "\n  engine:  " << ours[i].substr(0, 600);
            return;
        }
    // Reached only when every common block matched. Here a missing or extra trailing block shows
    // up.
    EXPECT_EQ(library.size(), ours.size()) << name;
}

TEST(DocxMammoth, SameBlocksAsTheLibrary) {
    if (!haveOracle()) GTEST_SKIP() << "node or the test packages (npm ci) are missing";

    // Every mapped paragraph style, twice in a row so grouping shows, and the
    // character styles.
    using namespace testing;
    // Style i gets id "S" + i. Each style is written as two paragraphs in a row, then a plain one,
    // so any grouping of adjacent paragraphs of one style appears in the output.
    const char* const PARAGRAPH_STYLES[] = {
        "Vellum Block Quote", "Orvelle Block Quote", "Quote", "Block Text", "Intense Quote", "Title", "Subtitle",
        "Author", "Date", "Vellum Verse", "Orvelle Verse", "Vellum Attribution", "Orvelle Attribution",
        "Vellum Flush Left", "Orvelle Flush Left", "Vellum Centered Text", "Orvelle Centered Text",
        "Orvelle Text Conversation", "Orvelle Code", "Vamel Code", "Vamel Callout Title", "Orvelle Callout",
        "Orvelle Written Note", "Vellum Inline Image", "Orvelle Element Subtitle", "Vellum Element Author",
        "Orvelle Hidden Heading", "Heading 2"};
    DocxParts parts;
    int n = 0;
    for (const char* style : PARAGRAPH_STYLES) {
        std::string id = "S" + std::to_string(n++);
        parts.styles += paragraphStyle(id, style);
        parts.body += styled(std::string(style) + " one", id) + styled(std::string(style) + " two", id) +
                      para("Between.");
    }
    // C1 to C3 are used through rStyle in a single paragraph, together with a run that sets small
    // caps, underline, bold and italic directly.
    parts.styles += characterStyle("C1", "Orvelle Small Caps") + characterStyle("C2", "Vellum Monospace") +
                    characterStyle("C3", "Orvelle Sans Serif");
    parts.body += "<w:p><w:r><w:rPr><w:rStyle w:val=\"C1\"/></w:rPr><w:t>caps</w:t></w:r>"
                  "<w:r><w:rPr><w:rStyle w:val=\"C2\"/></w:rPr><w:t>mono</w:t></w:r>"
                  "<w:r><w:rPr><w:rStyle w:val=\"C3\"/></w:rPr><w:t>sans</w:t></w:r>"
                  "<w:r><w:rPr><w:smallCaps/><w:u w:val=\"single\"/><w:b/><w:i/></w:rPr><w:t>all</w:t></w:r></w:p>";
    // Centred by direct justification rather than by a style, including a "* * *" line.
    parts.body += para("Centred by hand", "<w:jc w:val=\"center\"/>") + para("* * *", "<w:jc w:val=\"center\"/>");
    compareWithLibrary("every style", makeDocx(parts));

    // The two fixtures must be present. The corpus novels below are compared only if they exist.
    for (const char* name : {"manuscript.docx", "lo-manuscript.docx"})
        compareWithLibrary(name, readFile(SOURCE_DIR / "tests/import/fixtures" / name));
    // The corpus lies outside the source tree, in a sibling "shared" directory.
    const fs::path corpus = SOURCE_DIR / "../shared/corpus";
    for (const char* name : {"pride-and-prejudice.docx", "vindication-of-the-rights-of-woman.docx"})
        if (fs::exists(corpus / name)) compareWithLibrary(name, readFile(corpus / name));
}

}  // namespace
}  // namespace orvelle::import
