// sanitizeBook: the record walk, the settings flag, the rules by key, and the
// fields fixed afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/base/json.h"
#include "core/render/sanitize.h"

namespace orvelle::render {
namespace {

using json::Json;

// Parses test JSON; a parse failure is recorded as a non-fatal failure naming the text, and an
// empty Json comes back, so the test goes on and fails on its own expectations instead of
// crashing.
Json parsed(const char* text) {
    auto result = json::parse(text);
    EXPECT_TRUE(result.ok()) << text;
    return result.ok() ? std::move(*result) : Json();
}

// A data address with an image/png media type, used wherever a test needs a picture value that
// must be kept.
const std::string PNG = "data:image/png;base64,iVBORw0KGgo=";

TEST(SanitizeBook, ReturnsTheSameRecordCleanedInPlace) {
    Json book = parsed(R"j({"title":"T","elements":[{"html":"<p onclick=\"x\">a</p>"}]})j");
    // sanitizeBook hands back a reference to its argument, which lets LanguageAndStoreShapes index
    // the call's result directly.
    Json& result = sanitizeBook(book);
    EXPECT_EQ(&result, &book);
    EXPECT_EQ(book["elements"][0]["html"], "<p>a</p>");
}

// Three kinds of key are removed together with their whole value: the prototype names (__proto__,
// constructor, prototype) and keys holding parentheses or a semicolon. They are removed at the top
// level, inside a nested object and inside an object in an array.
TEST(SanitizeBook, UnsafeKeysAreDeletedAtAnyDepth) {
    Json book = parsed(R"j({"__proto__":{"a":1},"ok":{"constructor":1,"x(y)":2,"prototype":3,"kept":4},
                          "list":[{"a;b":1,"c":2}]})j");
    sanitizeBook(book);
    EXPECT_EQ(json::stringify(book), R"j({"ok":{"kept":4},"list":[{"c":2}]})j");
}

// Only a string held under an "html" key is cleaned. Under scratch the "html" key holds an object,
// so the nested string is plain text and its <b> stays.
TEST(SanitizeBook, HtmlGoesThroughSafeHtmlWherever) {
    Json book = parsed(R"j({"elements":[{"html":"<script>x</script><p>a</p>"}],
                          "notes":{"n1":{"kind":"foot","html":"<img src=x onerror=y>"}},
                          "scratch":{"html":{"nested":"<b>not text under html</b>"}}})j");
    sanitizeBook(book);
    EXPECT_EQ(book["elements"][0]["html"], "<p>a</p>");
    EXPECT_EQ(book["notes"]["n1"]["html"], "<img>");
    EXPECT_EQ(book["scratch"]["html"]["nested"], "<b>not text under html</b>");
}

TEST(SanitizeBook, PicturesMustBeDataAddressesOfPictures) {
    Json book = Json::object();
    // Each of the six picture keys gets a data address in "good" and a web address in "bad".
    for (const char* key : {"src", "image", "cover", "ornamentImg", "photo", "thumb"}) {
        book["good"][key] = PNG;
        book["bad"][key] = "https://example.com/a.png";
    }
    // coverAlt only starts with a picture key's name, so its web address is not judged as a
    // picture and stays.
    book["bad"]["coverAlt"] = "https://example.com/a.png";
    sanitizeBook(book);
    // Six members left means every data address survived; in "bad" every web address was deleted
    // and only coverAlt is left.
    EXPECT_EQ(book["good"].size(), 6u);
    EXPECT_EQ(json::stringify(book["bad"]), R"j({"coverAlt":"https://example.com/a.png"})j");
}

// Styles keep their photo frame under `photo` ("double", "polaroid"); only a
// value that is an address is judged as a picture there.
TEST(SanitizeBook, PhotoFrameSettingIsNotTakenForAPicture) {
    // Under styleMods and savedStyle.mods a word is a frame setting. The classic case shows it is
    // still tamed as a setting token ("po(la)roid" becomes "polaroid"). The modern and plain
    // values are addresses but not picture data, so they go.
    Json book = parsed(R"j({"styleMods":{"harbor":{"photo":"double","portrait":"oval"},
                                        "classic":{"photo":"po(la)roid"},
                                        "modern":{"photo":"https://example.com/a.png"},
                                        "plain":{"photo":"javascript:alert(1)"}},
                          "savedStyle":{"mods":{"photo":"shadow"}},
                          "profile":{"photo":"double"}})j");
    // Assigned after parsing so that a real data address sits in a settings object; it is judged
    // as a picture and kept.
    book["styleMods"]["good"]["photo"] = PNG;
    sanitizeBook(book);
    EXPECT_EQ(book["styleMods"]["harbor"]["photo"], "double");
    EXPECT_EQ(book["styleMods"]["classic"]["photo"], "polaroid");
    EXPECT_FALSE(book["styleMods"]["modern"].contains("photo"));
    EXPECT_FALSE(book["styleMods"]["plain"].contains("photo"));
    EXPECT_EQ(book["styleMods"]["good"]["photo"], PNG);
    EXPECT_EQ(book["savedStyle"]["mods"]["photo"], "shadow");
    // Outside settings `photo` is an author's portrait: a word there is no picture.
    EXPECT_FALSE(book["profile"].contains("photo"));
}

TEST(SanitizeBook, NumbersStoredAsText) {
    // Object a holds forms that are kept: decimals, padding, hex, an exponent, empty and blank
    // text, and a bare leading or trailing point. Object b holds forms that are deleted: words,
    // trailing letters, Infinity, NaN, an overflowing exponent, signed hex, a bare "1e" and a lone
    // point. Object c stays exactly as written.
    Json book = parsed(R"j({"a":{"seriesNumber":"2.5","printPrice":" 12 ","ebookPrice":"0x1F","pages":"1e3",
                               "fileMB":"","printCost":"   ","outside":".5","inside":"-3."},
                          "b":{"seriesNumber":"two","printPrice":"12abc","ebookPrice":"Infinity","pages":"NaN",
                               "fileMB":"1e400","printCost":"-0x10","outside":"1e","inside":"."},
                          "c":{"fontAdj":"1e-400","leadAdj":"0.000e99999","printPageCount":312}})j");
    sanitizeBook(book);
    // Eight members means nothing in a was deleted; the message prints a so a missing key can be
    // seen.
    EXPECT_EQ(book["a"].size(), 8u) << json::stringify(book["a"]);
    EXPECT_EQ(json::stringify(book["b"]), "{}");
    EXPECT_EQ(json::stringify(book["c"]), R"j({"fontAdj":"1e-400","leadAdj":"0.000e99999","printPageCount":312})j");
}

TEST(SanitizeBook, LinksMustBeWebOrMailAddresses) {
    // Deleted: a script address, a scheme-relative "//" address, a custom store address with a
    // space and one with a double quote. Only http, https and mailto values survive under link
    // keys.
    Json book = parsed(R"j({"publisherLink":"javascript:alert(1)",
                          "profile":{"web":"https://author.example","news":"mailto:list@author.example",
                                     "url":"//author.example"},
                          "storeIds":{"direct":{"custom":"https://shop.example/b x"}},
                          "extra":{"buyLink":"http://shop.example/\"x","siteLink":"https://ok.example"},
                          "terms":{"joinLink":"Join my readers' club","visit":"Visit"}})j");
    sanitizeBook(book);
    EXPECT_FALSE(book.contains("publisherLink"));
    EXPECT_EQ(json::stringify(book["profile"]),
              R"j({"web":"https://author.example","news":"mailto:list@author.example"})j");
    EXPECT_EQ(json::stringify(book["storeIds"]["direct"]), "{}");
    EXPECT_EQ(json::stringify(book["extra"]), R"j({"siteLink":"https://ok.example"})j");
    // The wording of a link is words, not an address.
    EXPECT_EQ(book["terms"]["joinLink"], "Join my readers' club");
}

TEST(SanitizeBook, TokensAndSettingsAreTamedOtherTextIsNot) {
    // The title keeps every markup character, because ordinary text is not tamed. Element fields
    // such as id, type, headImagePos, numColor and bodySize are tokens, and listing.keywords is
    // left alone.
    Json book = parsed(R"j({"title":"Dr. \"No\" <and> (friends); {etc}",
                          "elements":[{"id":"e1<x>","type":"chap'ter","title":"It's (really) \"mine\"",
                                       "headImagePos":"top;x","numColor":"red}","bodySize":"1(2)"}],
                          "opts":{"anything":"a\"b","deep":{"x":["l(i)st", {"y":"o;k"}]}},
                          "listing":{"keywords":["k(1)"]}})j");
    sanitizeBook(book);
    EXPECT_EQ(book["title"], "Dr. \"No\" <and> (friends); {etc}");
    const Json& el = book["elements"][0];
    EXPECT_EQ(el["id"], "e1x");
    // A straight apostrophe in a token becomes U+2019 rather than being dropped, while "<" and ">"
    // are removed outright (see id "e1<x>" to "e1x").
    EXPECT_EQ(el["type"], "chap\u2019ter");
    EXPECT_EQ(el["title"], "It's (really) \"mine\"");
    EXPECT_EQ(el["headImagePos"], "topx");
    EXPECT_EQ(el["numColor"], "red");
    EXPECT_EQ(el["bodySize"], "12");
    // Under opts every string at any depth, including inside arrays, is tamed. A double quote
    // becomes a right double quotation mark, while parentheses and semicolons are removed.
    EXPECT_EQ(json::stringify(book["opts"]), R"j({"anything":"a”b","deep":{"x":["list",{"y":"ok"}]}})j");
    EXPECT_EQ(book["listing"]["keywords"][0], "k(1)");
}

TEST(SanitizeBook, NonFiniteNumbersAreDeleted) {
    Json book = Json::object();
    // NaN and infinities have no JSON form. Object members holding them are deleted, while an
    // array element becomes null, so 1 and 2 keep their positions.
    book["a"] = std::numeric_limits<double>::quiet_NaN();
    book["b"] = std::numeric_limits<double>::infinity();
    book["c"] = 1.5;
    book["list"] = Json::array({1, -std::numeric_limits<double>::infinity(), 2});
    sanitizeBook(book);
    EXPECT_EQ(json::stringify(book), R"j({"c":1.5,"list":[1,null,2]})j");
}

TEST(SanitizeBook, BookFieldsFixedAfterTheWalk) {
    // An underscore tag falls back to "en", a numeric isbn becomes its digits as text, unknown
    // names and non-strings leave platforms, and listing.description goes through the same
    // cleaning as an "html" value.
    Json book = parsed(R"j({"language":"en_US","isbn":9781234567897,
                          "platforms":["kindle","apple","myspace",3,"generic"],
                          "store":{"amazonStore":"co.uk"},
                          "listing":{"description":"<p onclick=\"x\">Blurb</p><script>y</script>"}})j");
    sanitizeBook(book);
    EXPECT_EQ(book["language"], "en");
    EXPECT_EQ(book["isbn"], "9781234567897");
    EXPECT_EQ(json::stringify(book["platforms"]), R"j(["kindle","apple","generic"])j");
    EXPECT_EQ(book["store"]["amazonStore"], "co.uk");
    EXPECT_EQ(book["listing"]["description"], "<p>Blurb</p>");
}

TEST(SanitizeBook, LanguageAndStoreShapes) {
    struct Case {
        const char* language;
        const char* expected;
    };
    // The accepted tags have a two- or three-letter first part and further parts of up to eight
    // characters. Failures fall back to "en": one or four letters, a trailing dash, a nine-letter
    // part ("abcdefghi"), empty text, or an underscore.
    for (const Case& c : {Case{"pt-BR", "pt-BR"}, Case{"en", "en"}, Case{"zh-Hant-TW", "zh-Hant-TW"},
                          Case{"gsw", "gsw"}, Case{"sr-Latn-x1", "sr-Latn-x1"}, Case{"e", "en"}, Case{"engl", "en"},
                          Case{"en-", "en"}, Case{"en-abcdefghi", "en"}, Case{"", "en"}, Case{"de_DE", "en"}}) {
        Json book = Json::object();
        book["language"] = c.language;
        EXPECT_EQ(sanitizeBook(book)["language"], c.expected) << c.language;
    }
    // One or two dot-separated parts of at least two letters each pass. A single letter, an empty
    // or one-letter second part, a slash or three parts fall back to "com".
    for (const Case& c : {Case{"com", "com"}, Case{"de", "de"}, Case{"co.jp", "co.jp"}, Case{"com.au", "com.au"},
                          Case{"c", "com"}, Case{"co.", "com"}, Case{"co.u", "com"}, Case{"evil.com/x", "com"},
                          Case{"a.b.c", "com"}}) {
        Json book = Json::object();
        book["store"]["amazonStore"] = c.language;
        EXPECT_EQ(sanitizeBook(book)["store"]["amazonStore"], c.expected) << c.language;
    }
    // Wrong types fall back the same way: a numeric language becomes "en", a null isbn becomes
    // empty text, platforms that is not a list is removed, and a list for amazonStore becomes
    // "com".
    Json odd = parsed(R"j({"language":7,"isbn":null,"platforms":"kindle","store":{"amazonStore":["de"]}})j");
    sanitizeBook(odd);
    EXPECT_EQ(json::stringify(odd), R"j({"language":"en","isbn":"","store":{"amazonStore":"com"}})j");
}

// A hostile file can nest lists a hundred thousand deep; the walk must not
// use the call stack for depth.
TEST(SanitizeBook, DeepNestingIsWalkedWithoutRecursion) {
    // Builds opts as a hundred thousand arrays, each holding one object. The string at the bottom
    // has parentheses that settings taming strips, so "ab" proves the walk reached it.
    constexpr int DEPTH = 100000;
    Json book = Json::object();
    Json* at = &book["opts"];
    for (int i = 0; i < DEPTH; ++i) {
        *at = Json::array({Json::object()});
        at = &(*at)[0];
    }
    (*at)["x"] = "a(b)";
    sanitizeBook(book);
    const Json* walk = &book["opts"];
    for (int i = 0; i < DEPTH; ++i) walk = &(*walk)[0];
    EXPECT_EQ((*walk)["x"], "ab");
}

TEST(SanitizeBook, DeletionKeepsTheOrderOfTheRest) {
    // Key "b()" is unsafe and "url" holds a non-web scheme, so both go; a, c, e and h keep their
    // original relative order, as does g inside e.
    Json book = parsed(R"j({"a":1,"b()":2,"c":"https://x.example","url":"ftp://x","e":{"f;":1,"g":2},"h":5})j");
    sanitizeBook(book);
    EXPECT_EQ(json::stringify(book), R"j({"a":1,"c":"https://x.example","e":{"g":2},"h":5})j");
}

}  // namespace
}  // namespace orvelle::render
