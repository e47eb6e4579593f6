/*
 * Tests the id, slug, hash and time helpers against fixed tables and, where node is installed,
 * against what a JavaScript engine computes for the same inputs. runNode writes a script and one
 * input per line into a fresh temporary folder, runs node on them and returns the printed lines,
 * which each test compares one for one with the C++ results. hexOfDouble carries doubles to node
 * bit for bit. Tests that need node skip when the shell cannot find it.
 */
#include "core/base/ids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace orvelle;

namespace {

// command -v exits 0 only when the shell finds node, and system returns that status.
bool haveNode() { return std::system("command -v node >/dev/null 2>&1") == 0; }

// Runs a script under node with the given input on a file next to it, and
// gives back what it printed; the browser engine is the oracle for values the
// page computes itself.
std::optional<std::vector<std::string>> runNode(const std::string& script, const std::string& input) {
    // mkdtemp fills in the XXXXXX with a unique name and creates the folder, so separate runs do
    // not share files.
    char dir[] = "/tmp/orvelle-ids-XXXXXX";
    if (!mkdtemp(dir)) return std::nullopt;
    std::string scriptPath = std::string(dir) + "/oracle.js";
    std::string inputPath = std::string(dir) + "/input.txt";
    std::ofstream(scriptPath) << script;
    // Written in binary so the bytes and newlines reach node unchanged.
    std::ofstream(inputPath, std::ios::binary) << input;
    std::string command = "node " + scriptPath + " " + inputPath;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    // pclose gives the exit status of the shell running node; any failure returns nullopt, which
    // the caller's ASSERT reports.
    int status = pclose(pipe);
    std::remove(scriptPath.c_str());
    std::remove(inputPath.c_str());
    // Removes the now-empty folder.
    std::remove(dir);
    if (status != 0) return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string hexOfDouble(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    char out[17];
    // %016llx writes the 64 bits most significant first, padded to 16 digits, the order
    // readDoubleBE reads on the node side.
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(bits));
    return out;
}

// Only digits and lower-case letters pass; an empty string passes too, so length is checked
// separately.
bool isBase36(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

}  // namespace

TEST(Uid, IsUpToEightBase36CharactersAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 10000; ++i) {
        std::string id = uid();
        ASSERT_GE(id.size(), 1u);
        ASSERT_LE(id.size(), 8u);
        ASSERT_TRUE(isBase36(id)) << id;
        seen.insert(id);
    }
    // All 10000 values distinct.
    EXPECT_EQ(seen.size(), 10000u);
}

TEST(Uid, FractionDigitsFollowTheBrowser) {
    struct Case {
        double x;
        const char* text;
    };
    // Fractions whose exact base-36 expansion ends early, so the id is shorter.
    const std::vector<Case> cases = {
        {0.0, "0"},
        {0.5, "0.i"},
        {0.25, "0.9"},
        {0.75, "0.r"},
        {0.125, "0.4i"},
    };
    // Worked case: 0.125 × 36 = 4.5 gives digit 4, then 0.5 × 36 = 18 gives i; likewise 0.25 × 36
    // = 9 and 0.75 × 36 = 27, which is r.
    for (const Case& c : cases) EXPECT_EQ(fractionToBase36(c.x), c.text) << c.x;
}

TEST(Uid, FractionDigitsMatchNode) {
    if (!haveNode()) GTEST_SKIP() << "node is not installed";
    std::vector<double> values = {std::nextafter(0.0, 1.0), 1e-300, 1e-10, 0.1, 1.0 / 3, 2.0 / 3, 0.999,
                                  std::nextafter(1.0, 0.0), 1 - 0x1.0p-40, 0x1.0p-53, 0.123456789};
    std::mt19937_64 random(20240601);
    // random() >> 11 keeps 53 bits, so the product with 2^-53 is an exact double in [0, 1). In the
    // next loop 1296 is 36 × 36, so i / 1296 ends after two base-36 digits, and i × 2^-52 moves it
    // a few units in the last place.
    for (int i = 0; i < 3000; ++i) values.push_back(static_cast<double>(random() >> 11) * 0x1.0p-53);
    // Fractions whose last digits sit on a rounding edge, found by scaling small integers.
    for (int i = 1; i < 500; ++i) values.push_back(i / 1296.0 + i * 0x1.0p-52);
    std::string input;
    // Each double crosses as its bit pattern in hex, so node reads exactly the value tested here.
    for (double x : values) input += hexOfDouble(x) + "\n";
    auto lines = runNode(
        "const lines = require('fs').readFileSync(process.argv[2], 'utf8').trim().split('\\n');\n"
        "for (const h of lines) console.log(Buffer.from(h, 'hex').readDoubleBE(0).toString(36));\n",
        input);
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        ASSERT_EQ(fractionToBase36(values[i]), (*lines)[i]) << hexOfDouble(values[i]);
}

TEST(Uuid, NewOnesAreVersionFourAndDiffer) {
    std::set<std::string> seen;
    // Collects the characters seen at each of the 36 positions of the text form.
    std::vector<std::set<char>> perPosition(36);
    for (int i = 0; i < 1000; ++i) {
        std::string id = uuidV4();
        ASSERT_TRUE(isUuidV4(id)) << id;
        ASSERT_TRUE(isUuid(id)) << id;
        seen.insert(id);
        for (std::size_t k = 0; k < id.size(); ++k) perPosition[k].insert(id[k]);
    }
    EXPECT_EQ(seen.size(), 1000u);
    for (std::size_t k = 0; k < 36; ++k) {
        // Positions 8, 13, 18 and 23 are hyphens and 14 is the version digit 4, so each shows one
        // character.
        if (k == 8 || k == 13 || k == 18 || k == 23 || k == 14) {
            EXPECT_EQ(perPosition[k].size(), 1u) << "position " << k;
        } else if (k == 19) {
            // The variant digit has its top bits 10, leaving 8, 9, a or b.
            EXPECT_EQ(perPosition[k], (std::set<char>{'8', '9', 'a', 'b'}));
        } else {
            // Over 1000 random ids each other position should show all 16 lower-case hex digits.
            EXPECT_EQ(perPosition[k].size(), 16u) << "every hex digit turns up at position " << k;
        }
    }
}

TEST(Uuid, Recognition) {
    struct Case {
        const char* text;
        bool any;
        bool v4;
    };
    // Upper-case digits, a version other than 4 or a variant digit such as c still pass isUuid but
    // fail isUuidV4; wrong length, misplaced hyphens, a non-hex digit, braces or a prefix fail
    // both.
    const std::vector<Case> cases = {
        {"3f2b8c1e-9d4a-4e6b-8f1a-2c3d4e5f6a7b", true, true},
        {"3F2B8C1E-9D4A-4E6B-8F1A-2C3D4E5F6A7B", true, false},
        {"3f2b8c1e-9D4a-4e6b-bf1a-2c3d4e5f6a7b", true, false},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", true, false},
        {"3f2b8c1e-9d4a-4e6b-cf1a-2c3d4e5f6a7b", true, false},
        {"00000000-0000-0000-0000-000000000000", true, false},
        {"3f2b8c1e9d4a4e6b8f1a2c3d4e5f6a7b", false, false},
        {"3f2b8c1e-9d4a-4e6b-8f1a-2c3d4e5f6a7", false, false},
        {"3f2b8c1e-9d4a-4e6b-8f1a-2c3d4e5f6a7bc", false, false},
        {"3f2b8c1e-9d4a-4e6b-8f1a2-c3d4e5f6a7b", false, false},
        {"3f2b8c1g-9d4a-4e6b-8f1a-2c3d4e5f6a7b", false, false},
        {"{3f2b8c1e-9d4a-4e6b-8f1a-2c3d4e5f6a7}", false, false},
        {"urn:uuid:3f2b8c1e-9d4a-4e6b-8f1a-2c3d", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isUuid(c.text), c.any) << c.text;
        EXPECT_EQ(isUuidV4(c.text), c.v4) << c.text;
    }
}

TEST(TitleSlug, Table) {
    // One short of the 60-character cap, so the cut falls just after this word.
    const std::string longWord(59, 'a');
    struct Case {
        std::string title;
        std::string slug;
    };
    std::string sixtyHan;
    for (int i = 0; i < 60; ++i) sixtyHan += "東";
    // Accents fold to plain letters, letters and digits of any script stay, each run of anything
    // else, emoji included, becomes one hyphen trimmed at both ends, and an empty result becomes
    // book.
    const std::vector<Case> cases = {
        {"The Long Road", "The-Long-Road"},
        {"Café Ünïcode 東京", "Cafe-Unicode-東京"},
        {"  Émile’s Book: Part 2!  ", "Emile-s-Book-Part-2"},
        {"--Hello -- World--", "Hello-World"},
        {"Hello 👋 World", "Hello-World"},
        {"Ωmega ٣", "Ωmega-٣"},
        {"", "book"},
        {"   ", "book"},
        {"!!!", "book"},
        {"👋🎉", "book"},
        // The cut lands on the hyphen between two words: it goes too.
        {longWord + " bcd", longWord},
        {longWord + "b cd", longWord + "b"},
        // Sixty characters, not sixty bytes or UTF-16 units.
        {sixtyHan + "東東東", sixtyHan},
        {"𝒜" + std::string(70, 'z'), "𝒜" + std::string(59, 'z')},
    };
    // Worked case: longWord + " bcd" becomes 59 a's, a hyphen and bcd; the first 60 characters end
    // on that hyphen, which is dropped. 𝒜 is four UTF-8 bytes and two UTF-16 units but one
    // character, so 59 z's follow it.
    for (const Case& c : cases) EXPECT_EQ(titleSlug(c.title), c.slug) << c.title;
}

TEST(PictureKey, EmptyTextIsTheStartingValues) { EXPECT_EQ(pictureKey(""), "811c9dc501000193"); }

TEST(PictureKey, MatchesTheRuleInNode) {
    if (!haveNode()) GTEST_SKIP() << "node is not installed";
    std::string longText;
    // 7 and 64 share no factor, so the index walks the whole 64-character alphabet before it
    // repeats.
    for (int i = 0; i < 5000; ++i) longText += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i * 7 % 64];
    const std::vector<std::string> texts = {
        "a", "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
        "/9j/4AAQSkZJRgABAQ==", longText, "é", "x😀y",
    };
    std::string input;
    for (const std::string& t : texts) input += t + "\n";
    // Written from the rule itself, with Math.imul and >>> 0 so that every
    // product keeps only its low 32 bits as unsigned numbers.
    auto lines = runNode(
        "const lines = require('fs').readFileSync(process.argv[2], 'utf8').split('\\n').slice(0, -1);\n"
        "for (const s of lines) {\n"
        "  let a = 2166136261, b = 16777619;\n"
        "  for (let i = 0; i < s.length; i++) {\n"
        "    const c = s.charCodeAt(i);\n"
        "    a = Math.imul((a ^ c) >>> 0, 16777619) >>> 0;\n"
        "    b = Math.imul((b ^ c) >>> 0, 2246822507) >>> 0;\n"
        "  }\n"
        "  console.log(a.toString(16).padStart(8, '0') + b.toString(16).padStart(8, '0'));\n"
        "}\n",
        input);
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), texts.size());
    // The node script hashes UTF-16 code units from charCodeAt, so é and the emoji require
    // pictureKey to hash those units, not UTF-8 bytes; each key is two 8-digit hex halves.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(pictureKey(texts[i]), (*lines)[i]) << texts[i].substr(0, 40);
        EXPECT_EQ(pictureKey(texts[i]).size(), 16u);
    }
}

TEST(IsoTime, Table) {
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    // The cases cover the epoch, a millisecond before it, a leap day, a century year that is not a
    // leap year, and the first and last millisecond of four-digit years; outside that range the
    // year gets a sign and six digits.
    const std::vector<Case> cases = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {1'797'124'591'042, "2026-12-13T01:16:31.042Z"},
        {951'782'400'000, "2000-02-29T00:00:00.000Z"},
        {-2'203'891'200'000, "1900-03-01T00:00:00.000Z"},
        {-62'167'219'200'000, "0000-01-01T00:00:00.000Z"},
        {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
        {-62'167'219'200'001, "-000001-12-31T23:59:59.999Z"},
        {253'402'300'800'000, "+010000-01-01T00:00:00.000Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(isoTime(c.ms), c.text) << c.ms;
}

TEST(IsoTime, MatchesNode) {
    if (!haveNode()) GTEST_SKIP() << "node is not installed";
    std::mt19937_64 random(7);
    // Draws only from the four-digit-year range of the table above.
    std::uniform_int_distribution<std::int64_t> anyTime(-62'167'219'200'000, 253'402'300'799'999);
    std::vector<std::int64_t> values;
    for (int i = 0; i < 2000; ++i) values.push_back(anyTime(random));
    std::string input;
    for (std::int64_t v : values) input += std::to_string(v) + "\n";
    auto lines = runNode(
        "const lines = require('fs').readFileSync(process.argv[2], 'utf8').trim().split('\\n');\n"
        "for (const v of lines) console.log(new Date(Number(v)).toISOString());\n",
        input);
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) ASSERT_EQ(isoTime(values[i]), (*lines)[i]) << values[i];
}

TEST(Now, IsInMillisecondsSince1970) {
    // std::time truncates to whole seconds, so before never exceeds the true time in ms; 60
    // seconds allows for a slow machine.
    std::int64_t before = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
    std::int64_t now = nowMs();
    EXPECT_GE(now, before);
    EXPECT_LT(now, before + 60'000);
}
