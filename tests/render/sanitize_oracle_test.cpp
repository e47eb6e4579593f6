// safeHTML over the sanitiser corpus (tests/render/sanitize_corpus): every
// output must be inert and a fixed point, and, where node and the test
// packages are installed, equal to what DOMPurify in jsdom makes of the same
// input with the page's configuration (sanitize_oracle.mjs).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/text.h"
#include "core/render/sanitize.h"
#include "core/render/sanitize_tables.h"
#include "tests/render/sanitize_inert.h"

namespace orvelle::render {
namespace {

namespace fs = std::filesystem;

// ORVELLE_SOURCE_DIR is a macro that must be defined at compile time; the corpus and the oracle
// script are found relative to it.
const fs::path SOURCE_DIR = ORVELLE_SOURCE_DIR;
const fs::path CORPUS_DIR = SOURCE_DIR / "tests/render/sanitize_corpus";
const fs::path ORACLE = SOURCE_DIR / "tests/render/sanitize_oracle.mjs";

struct Case {
    std::string id;
    std::string html;
};

// Read in binary so CR bytes reach the cases unchanged; a file that cannot be opened yields an
// empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The same reading as sanitize_oracle.mjs: *.json lists of {id, html}, and
// *.cases files whose cases start at lines "@@@ name".
std::vector<Case> readCorpus() {
    // Sorting by file name makes case order independent of directory iteration order.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(CORPUS_DIR)) files.push_back(entry.path());
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    std::vector<Case> cases;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        const std::string text = readFile(file);
        // Ids take the form "file:id", which is how the oracle's results and the known-difference
        // table refer to cases.
        if (file.extension() == ".json") {
            auto list = json::parse(text);
            EXPECT_TRUE(list.ok()) << name;
            if (!list.ok()) continue;
            for (const auto& c : *list) {
                cases.push_back({name + ":" + c.at("id").get<std::string>(), c.at("html").get<std::string>()});
            }
        } else if (file.extension() == ".cases") {
            // Splits on line feeds only, so a CR at the end of a line stays in the case. Because
            // start may reach text.size(), text ending in "\n" yields a final empty line, which
            // the next step removes: "a\nb\n" gives "a", "b".
            std::vector<std::string> lines;
            std::size_t start = 0;
            while (start <= text.size()) {
                std::size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                lines.push_back(text.substr(start, end - start));
                start = end + 1;
            }
            if (!lines.empty() && lines.back().empty()) lines.pop_back();
            // Lines before the first "@@@" are ignored. A case's lines are joined with "\n"
            // without a trailing one, and its name is trimmed.
            Case* current = nullptr;
            bool first = true;
            for (const std::string& line : lines) {
                if (line.starts_with("@@@ ")) {
                    cases.push_back({name + ":" + std::string(text::trim(line.substr(4))), ""});
                    current = &cases.back();
                    first = true;
                } else if (current != nullptr) {
                    if (!first) current->html += '\n';
                    current->html += line;
                    first = false;
                }
            }
        }
    }
    return cases;
}

// Inputs on which we knowingly differ from DOMPurify in jsdom, with the
// reason. Every one of them must still be inert, and must still differ (a
// stale entry fails, so the table stays honest).
const std::map<std::string, std::string>& knownDifferences() {
    // The map is keyed by corpus id; the value is only the text that explains why the case
    // differs.
    static const std::string OLD_PARSER =
        "libgumbo 0.10 follows an older HTML standard than jsdom's parse5: ";
    static const std::string NOT_STABLE =
        "DOMPurify's own output changes when it is cleaned again; we clean until it stops changing: ";
    static const std::map<std::string, std::string> DIFFERENCES = {
        {"every-element.json:element-isindex", OLD_PARSER + "<isindex> still expands into a prompt, rules and a field"},
        {"xss.cases:isindex", OLD_PARSER + "<isindex> still expands into a prompt, rules and a field"},
        {"every-element.json:element-menuitem", OLD_PARSER + "<menuitem> is still a void element"},
        {"mutation.cases:menu-menuitem", OLD_PARSER + "<menuitem> is still a void element"},
        {"mutation.cases:svg-p-style",
         OLD_PARSER + "</p> does not break out of <svg>, so everything stays inside the dropped <svg>"},
        {"special.json:control-chars", OLD_PARSER + "control characters in the text become U+FFFD"},
        {"special.json:noncharacters", OLD_PARSER + "noncharacters in the text become U+FFFD"},
        {"every-element.json:element-table",
         "jsdom puts text foster-parented out of a table after the table; the HTML standard, browsers and gumbo "
         "put it before"},
        {"mutation.cases:table-text-foster",
         "jsdom puts text foster-parented out of a table after the table; the HTML standard, browsers and gumbo "
         "put it before"},
        {"mutation.cases:anchor-table",
         NOT_STABLE + "table repair nests a link in a link, which splits when read again; we unwrap the inner link"},
        {"mutation.cases:listing-pre", NOT_STABLE + "a pre's leading line break is eaten by the next parse"},
        {"special.json:leading-crlf",
         "DOMPurify puts leading white space back as the raw text had it, CR included; we read a raw CR as the "
         "LF the HTML parser makes of it everywhere else"},
        {"special.json:bom-start",
         "html::parseDocument drops a leading byte order mark as a browser's decoder does for a file; "
         "DOMParser, given text, keeps it as a character"},
    };
    return DIFFERENCES;
}

// Needs node on the path and both packages installed under the source tree's node_modules.
bool haveOracle() {
    return std::system("node --version > /dev/null 2>&1") == 0 && fs::exists(SOURCE_DIR / "node_modules/dompurify") &&
           fs::exists(SOURCE_DIR / "node_modules/jsdom");
}

// Output goes to a temporary file named by process id and a hash of the arguments, then is read
// and deleted. A non-zero exit or unreadable output gives JSON null, which callers reject with
// is_object or is_array. Arguments reach the shell as written, so callers quote paths themselves.
json::Json runOracle(const std::string& arguments) {
    const fs::path out = fs::temp_directory_path() /
                         ("orvelle-sanitize-oracle-" + std::to_string(::getpid()) + "-" +
                          std::to_string(std::hash<std::string>{}(arguments)) + ".json");
    const std::string command = "node \"" + ORACLE.string() + "\" " + arguments + " > \"" + out.string() + "\"";
    const int status = std::system(command.c_str());
    std::string text = readFile(out);
    fs::remove(out);
    if (status != 0) return nullptr;
    auto parsed = json::parse(text);
    return parsed.ok() ? std::move(*parsed) : json::Json(nullptr);
}

// Runs without node, so inertness and stability are checked on every build.
TEST(SanitizeCorpus, EveryOutputIsInertAndStable) {
    const std::vector<Case> cases = readCorpus();
    ASSERT_FALSE(cases.empty()) << "no corpus in " << CORPUS_DIR;
    for (const Case& c : cases) {
        const std::string once = safeHTML(c.html);
        EXPECT_EQ(testing::inertProblem(once), "") << c.id << "\n" << once;
        EXPECT_EQ(safeHTML(once), once) << c.id;
    }
}

// Every corpus id must appear in the oracle's results. A listed difference skips the equality
// check but is still checked for inertness.
TEST(SanitizeCorpus, MatchesDOMPurify) {
    if (!haveOracle()) GTEST_SKIP() << "node or the test packages (npm install) are missing";
    const json::Json expected = runOracle("cases \"" + CORPUS_DIR.string() + "\"");
    ASSERT_TRUE(expected.is_object()) << "the oracle did not run";
    std::set<std::string> seen;
    for (const Case& c : readCorpus()) {
        seen.insert(c.id);
        ASSERT_TRUE(expected.contains(c.id)) << c.id;
        const std::string want = expected.at(c.id).get<std::string>();
        const std::string got = safeHTML(c.html);
        if (auto known = knownDifferences().find(c.id); known != knownDifferences().end()) {
            EXPECT_NE(got, want) << c.id << " is listed as a difference but now matches: remove it from the table";
            EXPECT_EQ(testing::inertProblem(got), "") << c.id;
            continue;
        }
        EXPECT_EQ(got, want) << c.id << "\ninput:  " << c.html;
    }
    // A table entry whose id matches no corpus case fails too.
    for (const auto& [id, reason] : knownDifferences()) EXPECT_TRUE(seen.count(id)) << "no corpus case " << id;
}

// An id or name equal to a property of document or of a form is dropped; the
// list must be the one the oracle's DOM has.
TEST(SanitizeCorpus, DomPropertyNamesMatchTheOraclesDom) {
    if (!haveOracle()) GTEST_SKIP() << "node or the test packages (npm install) are missing";
    // Compared as sets, so order and duplicates in either list do not matter.
    const json::Json names = runOracle("dom-names");
    ASSERT_TRUE(names.is_array()) << "the oracle did not run";
    std::set<std::string> oracle;
    for (const auto& n : names) oracle.insert(n.get<std::string>());
    std::set<std::string> ours;
    for (std::string_view n : detail::domPropertyNames()) ours.insert(std::string(n));
    EXPECT_EQ(ours, oracle);
}

}  // namespace
}  // namespace orvelle::render
