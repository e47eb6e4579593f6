/*
 * Checks the JSON module's parse, stringify, stringifyPretty and formatNumber against fixed
 * expectations and, when node is installed, against node's own JSON.parse, JSON.stringify and
 * String. The NodeOracle fixture hex-encodes every text in ORACLE_TEXTS and every double from
 * oracleDoubles into one input file, runs the embedded script once for the whole suite, and keeps
 * node's answers. Its tests then walk the same two lists by index, so both lists must come out
 * identical and in the same order each time they are built. The remaining tests pin exact outputs
 * for number layout, values built in code, byte and surrogate repair, error positions and the
 * nesting limit.
 */
#include "core/base/json.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace orvelle::json {
namespace {

// The UTF-8 bytes of U+FFFD, the replacement character that each repaired byte run or unpaired
// surrogate becomes in the expected strings.
const std::string FFFD = "\xEF\xBF\xBD";

// Wraps inner in depth copies of open and close, for example nested(2, "[", "1", "]") gives
// "[[1]]"; a depth of 0 returns inner alone.
std::string nested(std::size_t depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string s;
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += inner;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
}

// ------------------------------------------------------------ node as oracle

// JSON texts whose reading and writing must agree with the browser's. The
// texts are raw bytes; some are deliberately not valid UTF-8.
const std::vector<std::string> ORACLE_TEXTS = {
    // numbers
    "0", "-0", "-0.0", "1", "-1", "100", "1E2", "1e21", "1e20", "1e-7", "1.5e-7", "0.000001", "123e-20",
    "5e-324", "2.2250738585072014e-308", "1.7976931348623157e308", "0.30000000000000004", "0.1",
    "123456789012345678901234567890", "9007199254740993", "-9007199254740993", "12345678901234567890",
    "-9223372036854775808", "18446744073709551615", "18446744073709551616", "1.0", "1.50", "-1.5e+300",
    "[1e300,-1e-300,2.5,1e20,1e21,0.1,1e-6,1e-5,4.35,0.000123456789]",
    // strings
    "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
    "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001F\"",
    "\"quote \\\" backslash \\\\ slash \\/ and /\"",
    "\"\\u2028\\u2029 \xE2\x80\xA8\"",
    "\"\x7F \\u007f \\u0080 \\u00e9 \xC3\xA9 \\uFEFF\"",
    "\"emoji \xF0\x9F\x98\x80 and \\ud83d\\ude00 and \\uD83D\\uDE00\"",
    "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800x\"", "\"x\\ud83d\"", "\"\\ude00\\ud83d\"", "\"\\ud800\\ud800\\udc00\"",
    "\"\\ud800\\u0041\"", "\"\\\\ud800\"", "\"\\ud800\\\\udc00\"",
    "\"a\xFF" "b\"", "\"\xE2\x82" "a\"", "\"\xED\xA0\x80\"", "\"\xC0\xAF\"", "\"\xF4\x90\x80\x80\"",
    "\"\xF0\x9F\x98\"", "\"\xEF\xBF\xBD\"",
    // objects and key order
    "{\"b\":1,\"2\":2,\"1\":3,\"a\":4,\"01\":5,\"4294967295\":6,\"4294967294\":7}",
    "{\"z\":0,\"10\":1,\"9\":2,\"-1\":3,\"1.5\":4,\"0\":5,\" 1\":6,\"1e3\":7}",
    "{\"a\":1,\"b\":2,\"a\":3}",
    "{\"2\":1,\"1\":2,\"2\":3}",
    "{\"a\":{\"x\":1},\"a\":[]}",
    "{\"__proto__\":{\"x\":1},\"constructor\":2}",
    "{\"\\ud800\":1,\"\\udc00\":2,\"k\\u00e9y\":3,\"\\n\":4}",
    "{\"z\":{\"y\":[],\"x\":{}},\"a\":{\"\":null}}",
    "{}", "[]",
    // arrays and literals
    "[[]]", "[[[1,[2,{}]]]]", "[{\"a\":[]},{},[{}]]", "[true,false,null]", "null", "true",
    " \t\n\r[ 1 , \"two\" , { \"3\" : [ ] } ]\n",
    // not JSON at all
    "", " ", "[1,]", "{'a':1}", "[01]", "[+1]", "[.5]", "[1.]", "\"a\tb\"", "[1] x", "\"\\x\"", "NaN",
    "\"\\u12\"", "{\"a\" 1}", "{\"a\":1,}", "[\"unterminated]", "tru", "[1 2]", "\x80", "[\xFF]",
};

// Doubles for String(x): random bit patterns over the whole range, then
// decimal-looking values, then the edges where the layout changes.
std::vector<double> oracleDoubles() {
    // The fixed seed matters: the suite setup and NumbersMatchStringOfANumber each call this
    // function and pair the results by index, so both calls must yield the same sequence.
    std::mt19937_64 random(20260214);
    std::vector<double> values;
    // Raw 64-bit patterns reach every class of double, including subnormals, infinities and NaNs
    // with assorted payloads.
    for (int i = 0; i < 3000; ++i) values.push_back(std::bit_cast<double>(random()));
    for (int i = 0; i < 2000; ++i) {
        // A mantissa below 10^8 scaled by 10^-30 through 10^19, with the sign alternating on odd
        // i.
        double mantissa = static_cast<double>(random() % 100000000);
        int exponent = static_cast<int>(random() % 50) - 30;
        values.push_back(mantissa * std::pow(10.0, exponent) * (i % 2 ? -1 : 1));
    }
    // Each edge goes in together with its neighbour toward zero and its neighbour away from zero,
    // because a layout choice that is off by one step shows up only right beside the threshold.
    for (double edge : {1e21, 1e-6, 1e-7, 1e20, 123456789012345680000.0, 0.1, 0.2, 9007199254740992.0}) {
        values.push_back(edge);
        values.push_back(std::nextafter(edge, 0.0));
        values.push_back(std::nextafter(edge, 1e308));
    }
    // These special values go in once each, with no neighbours.
    for (double edge : {0.0, -0.0, 5e-324, std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()})
        values.push_back(edge);
    return values;
}

// Two lowercase hex digits per byte, high nibble first, so "\xFF" gives "ff"; node decodes this
// with Buffer.from(hex, 'hex'), which lets invalid UTF-8 cross the JSON input file unchanged.
std::string hexOf(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += HEX[c >> 4];
        out += HEX[c & 0xF];
    }
    return out;
}

std::string hexOf(double d) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
    std::string big;
    for (int shift = 56; shift >= 0; shift -= 8) big += static_cast<char>((bits >> shift) & 0xFF);
    return hexOf(big);
}

// The browser reads the text into UTF-16, where a lone surrogate survives;
// it becomes U+FFFD once the record leaves UTF-16, which is what the engine
// keeps. toWellFormed makes that step for the comparison.
constexpr const char* ORACLE_SCRIPT = R"js(
const fs = require('fs');
const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const wellFormed = v => typeof v === 'string' ? v.toWellFormed()
  : Array.isArray(v) ? v.map(wellFormed)
  : v !== null && typeof v === 'object'
    ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k.toWellFormed(), wellFormed(x)]))
  : v;
const texts = input.texts.map(hex => {
  let value;
  try { value = wellFormed(JSON.parse(Buffer.from(hex, 'hex').toString('utf8'))); }
  catch (e) { return null; }
  return [JSON.stringify(value), JSON.stringify(value, null, 2), JSON.stringify(value, null, 12)];
});
const numbers = input.doubles.map(hex => {
  const x = Buffer.from(hex, 'hex').readDoubleBE(0);
  return [String(x), JSON.stringify(x)];
});
process.stdout.write(JSON.stringify({ texts, numbers }));
)js";

// answers_ holds node's results or stays empty, and failure_ holds a setup error; SetUp turns
// these into a skip or a failed assertion for each test.
class NodeOracle : public testing::Test {
protected:
    // node runs once for every case of the suite.
    static void SetUpTestSuite() {
        // With no node, both statics stay empty, so every test is skipped instead of failed.
        if (std::system("node --version > /dev/null 2>&1") != 0) return;
        std::string dirTemplate = (std::filesystem::temp_directory_path() / "orvelle-json-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in the buffer in place, so afterwards dirTemplate names the
        // folder it created.
        if (!mkdtemp(dirTemplate.data())) {
            failure_ = "cannot make a temporary folder for the node oracle";
            return;
        }
        const std::filesystem::path dir = dirTemplate;
        nlohmann::json input;
        input["texts"] = nlohmann::json::array();
        for (const std::string& text : ORACLE_TEXTS) input["texts"].push_back(hexOf(text));
        input["doubles"] = nlohmann::json::array();
        for (double d : oracleDoubles()) input["doubles"].push_back(hexOf(d));
        // Each temporary ofstream is flushed and closed at the end of its statement, so both files
        // are complete before node opens them.
        std::ofstream(dir / "oracle.js") << ORACLE_SCRIPT;
        std::ofstream(dir / "input.json") << input.dump();

        const std::string command =
            "node '" + (dir / "oracle.js").string() + "' '" + (dir / "input.json").string() + "'";
        std::string output;
        // All of node's standard output is gathered until end of file; a nonzero status from
        // pclose counts as a failure even if output arrived.
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[65536];
            std::size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
            if (pclose(pipe) != 0) failure_ = "node failed running the oracle script";
        } else {
            failure_ = "cannot start node";
        }
        // The folder is removed whatever happened above.
        std::filesystem::remove_all(dir);
        if (failure_.empty()) answers_ = nlohmann::json::parse(output);
    }

    void SetUp() override {
        // A setup error fails each test, so a broken node is never mistaken for one that is
        // missing.
        ASSERT_TRUE(failure_.empty()) << failure_;
        if (!answers_) GTEST_SKIP() << "node is not installed, so nothing can be compared with the browser's JSON";
    }

    static inline std::optional<nlohmann::json> answers_;
    static inline std::string failure_;
};

TEST_F(NodeOracle, ParseAndStringifyMatchTheBrowser) {
    // Each entry is null when node's JSON.parse threw, and otherwise holds the compact form, the
    // form with indent 2, and the form with indent 12.
    const nlohmann::json& expected = (*answers_)["texts"];
    ASSERT_EQ(expected.size(), ORACLE_TEXTS.size());
    for (std::size_t i = 0; i < ORACLE_TEXTS.size(); ++i) {
        SCOPED_TRACE("text #" + std::to_string(i) + ": " + ORACLE_TEXTS[i]);
        Result<Json> parsed = parse(ORACLE_TEXTS[i]);
        // Node refused this text, so the engine must refuse it too.
        if (expected[i].is_null()) {
            EXPECT_FALSE(parsed.ok()) << stringify(*parsed);
            continue;
        }
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(stringify(*parsed), expected[i][0].get<std::string>());
        EXPECT_EQ(stringifyPretty(*parsed), expected[i][1].get<std::string>());
        // Node clamps an indent of 12 down to 10, so this pins the same clamping in
        // stringifyPretty.
        EXPECT_EQ(stringifyPretty(*parsed, 12), expected[i][2].get<std::string>());
    }
}

// Compares formatNumber with String(x) and stringify with JSON.stringify(x); the two differ for
// non-finite values, which JSON.stringify writes as null.
TEST_F(NodeOracle, NumbersMatchStringOfANumber) {
    const std::vector<double> doubles = oracleDoubles();
    const nlohmann::json& expected = (*answers_)["numbers"];
    ASSERT_EQ(expected.size(), doubles.size());
    std::size_t mismatches = 0;
    std::ostringstream examples;
    for (std::size_t i = 0; i < doubles.size(); ++i) {
        const std::string asString = formatNumber(doubles[i]);
        const std::string asJson = stringify(Json(doubles[i]));
        if (asString == expected[i][0] && asJson == expected[i][1]) continue;
        // Every mismatch is counted, but only the first ten are described, each by its bit
        // pattern, so the report stays short.
        if (++mismatches <= 10)
            examples << "\n  bits " << hexOf(doubles[i]) << ": got " << asString << " / " << asJson << ", node "
                     << expected[i][0] << " / " << expected[i][1];
    }
    EXPECT_EQ(mismatches, 0u) << examples.str();
}

// ------------------------------------------------------------ numbers

TEST(JsonNumbers, LaidOutAsJavaScriptDoes) {
    // -0 prints as "0"; 1e21 is the first power of ten written with an exponent, and a positive
    // exponent carries an explicit "+".
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0"},
        {-0.0, "0"},
        {2.0, "2"},
        {-2.5, "-2.5"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {0.000001, "0.000001"},
        {123e-20, "1.23e-18"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789012345678901234567890.0, "1.2345678901234568e+29"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(formatNumber(n), text);
}

// Values made in code can hold what parsing never gives: 64-bit integers,
// non-finite doubles, bytes that are not UTF-8, nlohmann's own kinds.
TEST(JsonStringify, ValuesMadeInCode) {
    struct Case {
        const char* name;
        Json value;
        std::string expected;
    };
    Json binary = Json::binary({1, 2, 3});
    Json discarded(Json::value_t::discarded);
    // Integers are written as the nearest double would be: 2^53 + 1 becomes 9007199254740992, and
    // 12345678901234567890 becomes the shortest decimal of its double, 12345678901234567000.
    const std::vector<Case> cases = {
        {"integer beyond 2^53", Json(std::int64_t{9007199254740993}), "9007199254740992"},
        {"unsigned beyond 2^63", Json(std::uint64_t{12345678901234567890u}), "12345678901234567000"},
        {"smallest int64", Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854776000"},
        {"NaN", Json(std::numeric_limits<double>::quiet_NaN()), "null"},
        {"infinity in an array", Json::array({1, std::numeric_limits<double>::infinity()}), "[1,null]"},
        {"float that is whole", Json(2.0), "2"},
        {"invalid UTF-8 in a value", Json("a\xFF" "b\xE2\x82"), "\"a" + FFFD + "b" + FFFD + "\""},
        {"invalid UTF-8 in a key", Json::object({{"k\xC0", 1}}), "{\"k" + FFFD + "\":1}"},
        {"binary", binary, "null"},
        {"discarded", discarded, "null"},
        {"index keys first, in numeric order",
         Json::object({{"b", 1}, {"10", 2}, {"2", 3}, {"a", 4}, {"02", 5}, {"0", 6}}),
         "{\"0\":6,\"2\":3,\"10\":2,\"b\":1,\"a\":4,\"02\":5}"},
        {"key that is just past the largest index",
         Json::object({{"x", 1}, {"4294967295", 2}, {"4294967294", 3}}), "{\"4294967294\":3,\"x\":1,\"4294967295\":2}"},
    };
    for (const Case& c : cases) EXPECT_EQ(stringify(c.value), c.expected) << c.name;
}

TEST(JsonStringify, PrettyIndentIsClampedLikeJavaScript) {
    const Json value = Json::parse(R"({"a":[1,{}],"b":{"c":[]}})");
    // An indent of zero or less gives exactly the compact form.
    EXPECT_EQ(stringifyPretty(value, 0), stringify(value));
    EXPECT_EQ(stringifyPretty(value, -3), stringify(value));
    EXPECT_EQ(stringifyPretty(value, 1), "{\n \"a\": [\n  1,\n  {}\n ],\n \"b\": {\n  \"c\": []\n }\n}");
    // Indents above 10 behave as 10.
    EXPECT_EQ(stringifyPretty(value, 40), stringifyPretty(value, 10));
    // An empty container prints as "[]" with no line break inside it.
    EXPECT_EQ(stringifyPretty(Json::array()), "[]");
}

// nlohmann's own dump recurses once per level and runs off the stack on a
// value this deep; ours must not.
TEST(JsonStringify, VeryDeepValueMadeInCode) {
    // The value is 200000 arrays deep, and it is built in a loop by following a pointer to the
    // newest element.
    constexpr std::size_t DEPTH = 200000;
    Json root = Json::array();
    Json* innermost = &root;
    for (std::size_t i = 1; i < DEPTH; ++i) {
        innermost->push_back(Json::array());
        innermost = &innermost->back();
    }
    EXPECT_EQ(stringify(root), nested(DEPTH, "[", "", "]"));
}

// ------------------------------------------------------------ parsing

TEST(JsonParse, RepairsWhatABrowserForgives) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Each unpaired surrogate becomes one U+FFFD while a correct pair becomes U+1F600 (F0 9F 98
    // 80); invalid bytes follow the same rule, so the lone FF and the cut-off E2 82 each give one
    // replacement, but ED A0 80 gives three.
    const std::vector<Case> cases = {
        {"lone high surrogate", "\"\\ud800\"", FFFD},
        {"lone low surrogate", "\"\\uDC00\"", FFFD},
        {"high at the end of a string", "\"x\\ud83d\"", "x" + FFFD},
        {"pair in the wrong order", "\"\\ude00\\ud83d\"", FFFD + FFFD},
        {"high before a pair", "\"\\ud83d\\ud83d\\ude00\"", FFFD + "\xF0\x9F\x98\x80"},
        {"pair", "\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"escaped backslash is not an escape", "\"\\\\ud800\"", "\\ud800"},
        {"invalid byte", "\"a\xFF" "b\"", "a" + FFFD + "b"},
        {"truncated sequence", "\"\xE2\x82" "a\"", FFFD + "a"},
        {"encoded surrogate", "\"\xED\xA0\x80\"", FFFD + FFFD + FFFD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Json> parsed = parse(c.text);
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(parsed->get<std::string>(), c.expected);
    }
}

// The second "a" replaces the value of the first but keeps its slot ahead of "b", as
// parsed->begin().key() and the compact output both show.
TEST(JsonParse, RepeatedKeyKeepsFirstPlaceAndLastValue) {
    Result<Json> parsed = parse(R"({"a":1,"b":2,"a":{"x":[3]}})");
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ(parsed->begin().key(), "a");
    EXPECT_EQ((*parsed)["a"], Json::parse(R"({"x":[3]})"));
    EXPECT_EQ(stringify(*parsed), R"({"a":{"x":[3]},"b":2})");
}

// Positions count bytes of the text as given, from 1, even when a repair
// before the fault changed the length of what the parser saw.
TEST(JsonParse, ErrorsSayWhere) {
    // For example, in ["\xFF\xFF\xE2\x82", x] the bytes run [ " FF FF E2 82 " , space x, so the x
    // sits at 10 even though the repaired string is longer.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 1},
        {"   ", 4},
        {"[1,]", 4},
        {"[1 2]", 4},
        {"{\"a\" 1}", 6},
        {"\"a\tb\"", 3},
        {"[1] x", 5},
        {"[\"\xFF\" x]", 6},
        {"[\"\xFF\xFF\xE2\x82\", x]", 10},
        {"[\"\\ud800\" x]", 11},
        {"[\xC3\xA9]", 2},
        {"1e400", 5},  // a browser reads Infinity; the engine has no such number to keep
    };
    for (const auto& [text, position] : cases) {
        Result<Json> parsed = parse(text);
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error(), "The data isn’t valid JSON (at character " + std::to_string(position) + ").")
            << text;
    }
}

TEST(JsonParse, NestingIsLimitedToAThousandLevels) {
    // A depth of exactly 1000 is accepted and written back unchanged.
    const std::string deepest = nested(1000, "[", "1", "]");
    Result<Json> parsed = parse(deepest);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(stringify(*parsed), deepest);

    EXPECT_TRUE(parse(nested(1000, "{\"a\":", "1", "}")).ok());
    // 20000 brackets inside a string literal count as characters, not levels.
    EXPECT_TRUE(parse("[\"" + std::string(20000, '[') + "\"]").ok()) << "brackets inside a string do not nest";
    // Two siblings each reach depth 1000, the outer array plus 999, and together they still pass.
    EXPECT_TRUE(parse("[" + nested(999, "[", "", "]") + "," + nested(999, "[", "", "]") + "]").ok())
        << "depth is how deep, not how many";

    // The position is where the 1001st opening appears: at 1001 for arrays, and at 1000 × 5 + 1 =
    // 5001 when each level opens with the five bytes {"a":. A million levels still stop at 1001.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {nested(1001, "[", "1", "]"), "1001"},
        {nested(1001, "{\"a\":", "1", "}"), "5001"},
        {nested(1000000, "[", "", "]"), "1001"},
        {"[1 2," + nested(1001, "[", "", "]") + "]", "4"},  // an earlier fault is named first
    };
    for (const auto& [text, position] : refused) {
        Result<Json> result = parse(text);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "The data isn’t valid JSON (at character " + position + ").");
    }
}

}  // namespace
}  // namespace orvelle::json
