// Reading an Amazon product page without a network: fixture pages shaped as
// the stores write them, the price reader, the description subset, what the
// fetch box accepts, and which picture addresses may be fetched.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/publish/listing_parse.h"

namespace orvelle::publish {
namespace {

using json::Json;

// Reads a saved page from the source tree in binary mode so its bytes reach the parser unchanged;
// ORVELLE_SOURCE_DIR is a macro giving the tree's root. If the file cannot be opened, the
// iterators yield nothing and the result is an empty string.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(ORVELLE_SOURCE_DIR) + "/tests/publish/fixtures/amazon/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ListingParse, UsStorePageWithSeriesNote) {
    Json listing = parseAmazonListing(fixture("com_series.html"));
    EXPECT_EQ(listing["title"], "Night Tide");
    EXPECT_EQ(listing["subtitle"], "A Harbour Mystery");
    // The note in the title wins over the series line below it.
    EXPECT_EQ(listing["seriesName"], "Harbour Lights");
    // The series number stays a string, so the half step in 2.5 is kept as written.
    EXPECT_EQ(listing["seriesNumber"], "2.5");
    EXPECT_EQ(listing["people"], (Json{{{"name", "Jane Roe"}, {"role", "Author"}},
                                       {{"name", "Sam Hill"}, {"role", "Illustrator"}}}));
    // The expected text shows which tags survive: br, b, i, p, ul and li, with a nested block
    // flattened into its own paragraph.
    EXPECT_EQ(listing["description"],
              "A storm, a lighthouse and a missing keeper.<br><br> <b>Perfect</b> for fans of <i>cozy</i> mysteries. "
              "<p>Inside a <i>nested</i> block.</p> <ul><li>Clues</li><li>Cake<br></li></ul> <p>Last line</p>");
    EXPECT_EQ(listing["publisher"], "Gull Press");
    EXPECT_EQ(listing["published"], "June 1, 2024");
    EXPECT_EQ(listing["language"], "English");
    EXPECT_EQ(listing["pages"], "312 pages");
    // A field the page lacks is left out of the result rather than set to an empty value.
    EXPECT_FALSE(listing.contains("isbn"));
    EXPECT_EQ(listing["price"], "4.99");
    EXPECT_EQ(listing["categories"], (Json{"Cozy Culinary Mysteries", "Women Sleuths", "Small Town Mysteries"}));
    EXPECT_EQ(listing["coverUrl"], "https://m.media-amazon.com/images/I/81abcXYZ.jpg");
    // A normal product page has no robot key at all.
    EXPECT_FALSE(listing.contains("robot"));
}

TEST(ListingParse, JapanStorePageWithYenPrice) {
    Json listing = parseAmazonListing(fixture("co_jp_yen.html"));
    EXPECT_EQ(listing["title"], "潮騒の灯台");
    // With no subtitle on the page the key is missing, not empty.
    EXPECT_FALSE(listing.contains("subtitle"));
    EXPECT_EQ(listing["seriesName"], "灯台シリーズ");
    EXPECT_EQ(listing["seriesNumber"], "3");
    // The role is kept in the page's own words, not mapped to an English role.
    EXPECT_EQ(listing["people"], (Json{{{"name", "山田 花子"}, {"role", "著"}}}));
    // Yen has no smaller unit, so the price is a whole number with no decimals.
    EXPECT_EQ(listing["price"], "1250");
    EXPECT_EQ(listing["description"], "<p>海辺の町の<b>物語</b>。</p>");
    EXPECT_EQ(listing["language"], "日本語");
    EXPECT_EQ(listing["publisher"], "灯台出版");
    EXPECT_EQ(listing["published"], "2024/3/1");
    EXPECT_EQ(listing["pages"], "220ページ");
    EXPECT_EQ(listing["coverUrl"], "https://m.media-amazon.com/images/I/71jpCover.jpg");
}

TEST(ListingParse, RobotCheckAndEmptyPages) {
    // A robot-check page gives only the flag and no other fields.
    EXPECT_EQ(parseAmazonListing(fixture("robot.html")), (Json{{"robot", true}}));
    // A page with a title is read even when it mentions a captcha somewhere.
    Json titled = parseAmazonListing("<span id=productTitle>Dawn</span><script>var captcha=1</script>");
    EXPECT_EQ(titled, (Json{{"title", "Dawn"}}));
    // A page without recognised fields, even an empty one, gives an empty object.
    EXPECT_EQ(parseAmazonListing("<p>Nothing here</p>"), Json::object());
    EXPECT_EQ(parseAmazonListing(""), Json::object());
}

TEST(ListingParse, TitlesAndSeriesLines) {
    struct Case {
        const char* page;
        Json expected;
    };
    // Case by case: a trailing "(Series, Book N)" note splits into series name and number; a title
    // splits at its first colon only; "book" is matched in any case; a bracket without a book
    // number stays in the title; a series line such as "book 1 OF 3 Name" gives number and name; a
    // "Part of:" line with no number adds no series.
    const std::vector<Case> cases = {
        {"<h1 id=productTitle>Night Tide (Harbour Lights, Book 2.5)</h1>",
         {{"title", "Night Tide"}, {"seriesName", "Harbour Lights"}, {"seriesNumber", "2.5"}}},
        {"<h1 id=productTitle>Title: A Subtitle: More</h1>", {{"title", "Title"}, {"subtitle", "A Subtitle: More"}}},
        {"<h1 id=productTitle>Dawn (the tides book 3)</h1>",
         {{"title", "Dawn"}, {"seriesName", "the tides"}, {"seriesNumber", "3"}}},
        {"<h1 id=productTitle>Dawn (Collector's Edition)</h1>", {{"title", "Dawn (Collector's Edition)"}}},
        {"<h1 id=productTitle>Dawn</h1><div id=seriesTitle_feature_div>book 1 OF 3 The Tides</div>",
         {{"title", "Dawn"}, {"seriesName", "The Tides"}, {"seriesNumber", "1"}}},
        {"<h1 id=productTitle>Dawn</h1><div id=seriesTitle_feature_div>Part of: The Tides</div>", {{"title", "Dawn"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(parseAmazonListing(c.page), c.expected);
    }
}

// Two decimals with nothing after them, group separators removed, and the
// whole price for currencies without a smaller unit.
TEST(ListingParse, PriceReader) {
    struct Case {
        const char* text;
        std::optional<std::string> price;
    };
    // A final separator followed by exactly two digits is the decimal point, so "4,99" and "EUR
    // 1.234,56" both read with a dot, and dots, commas or spaces before it are group marks. Three
    // decimals, as in "$4.999", and a dollar price without cents, as in "$5", give nothing, while
    // yen and "円" prices read as whole numbers. Trailing zeros such as "1299.00" are kept.
    const std::vector<Case> cases = {
        {"$4.99", "4.99"},         {"4,99 €", "4.99"},        {"EUR 1.234,56", "1234.56"},
        {"￥1,250", "1250"},        {"¥ 980", "980"},          {"1,250円", "1250"},
        {"₹1,299.00", "1299.00"},  {"R$ 19,90", "19.90"},     {"1 299,00 kr", "1299.00"},
        {"$4.999", std::nullopt},  {"$5", std::nullopt},      {"Free", std::nullopt},
        {"", std::nullopt},        {"$0.99", "0.99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readPrice(c.text), c.price);
    }
    // Typed prices are looser than page prices: a whole number is accepted, a comma works as the
    // decimal point, surrounding spaces are ignored and the result is a number, not text.
    EXPECT_EQ(readTypedPrice("5"), 5.0);
    EXPECT_EQ(readTypedPrice(" 4,99 "), 4.99);
    EXPECT_EQ(readTypedPrice("five"), std::nullopt);
}

TEST(ListingParse, KdpDescriptionSubset) {
    struct Case {
        const char* html;
        const char* kdp;
    };
    // Word paste: spans styled bold or italic become b and i, wrapper divisions go, and a
    // paragraph holding only a non-breaking space is dropped. h1 becomes h4 while h5 loses its
    // tag. A trailing br is dropped, runs of whitespace shrink to one space, and a paragraph
    // holding only blank bold is removed. Weight 600 counts as bold and 400 does not. A paragraph
    // inside a list item is unwrapped. Entities stay escaped, while script with its text and img
    // disappear.
    const std::vector<Case> cases = {
        // A pasted Word description: bold spans and nested divisions.
        {"<div class=WordSection1><div><p class=MsoNormal><span style='font-weight:bold'>Bold</span> and "
         "<span style=\"font-style:italic\">slanted</span></p><p class=MsoNormal><o:p>&nbsp;</o:p></p></div></div>",
         "<p><b>Bold</b> and <i>slanted</i></p>"},
        {"<h1>Big</h1><h5>Small</h5><strong>s</strong><em>e</em><u>u</u>", "<h4>Big</h4>Small<b>s</b><i>e</i><u>u</u>"},
        {"<p>One<br></p><p>  spaced \n  out  </p><p><b> </b></p>", "<p>One</p><p> spaced out </p>"},
        {"<p>A <span style=\"font-weight: 600\">semi</span> <span style=\"font-weight: 400\">plain</span></p>",
         "<p>A <b>semi</b> plain</p>"},
        {"<li><p>inside</p></li>", "<li>inside</li>"},
        {"<p>a &lt;tag&gt; &amp; more</p><script>x()</script><img src=x onerror=y()>", "<p>a &lt;tag&gt; &amp; more</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(kdpHTML(c.html), c.kdp);
    }
}

TEST(ListingParse, WhatTheFetchBoxAccepts) {
    // Shown when the input is neither an ASIN nor a usable store link, including an empty box.
    const std::string bare = "Type the book’s ASIN (10 letters and numbers) or paste its Amazon link.";
    // Shown when the input looks like an attempted ASIN but has the wrong length or characters.
    const std::string badAsin = "An ASIN is 10 letters and numbers, like B0ABC12345.";
    struct Case {
        const char* input;
        std::string asin;   // empty when it fails
        std::string error;
    };
    // Spaces are trimmed and letters uppercased. The ASIN is found after /dp/, /gp/product/,
    // /exec/obidos/ASIN/ or /gp/aw/d/, with any path, query or fragment after it ignored. Eleven
    // characters after /dp/, a host outside the store list, a search page or another site all give
    // the bare message, while short or punctuated plain text gives the ASIN message.
    const std::vector<Case> cases = {
        {" b0d1qz8z2y ", "B0D1QZ8Z2Y", ""},
        {"https://www.amazon.co.uk/Night-Tide/dp/B0D1QZ8Z2Y/ref=sr_1_1?x=1", "B0D1QZ8Z2Y", ""},
        {"HTTPS://amazon.de/gp/product/b0d1qz8z2y", "B0D1QZ8Z2Y", ""},
        {"https://smile.amazon.com/exec/obidos/ASIN/B0D1QZ8Z2Y#top", "B0D1QZ8Z2Y", ""},
        {"https://www.amazon.com/gp/aw/d/B0D1QZ8Z2Y?psc=1", "B0D1QZ8Z2Y", ""},
        {"https://www.amazon.com/dp/B0D1QZ8Z2YX", "", bare},
        {"https://www.example.com/dp/B0D1QZ8Z2Y", "", bare},
        {"https://www.goodreads.com/book/show/123", "", bare},
        {"https://www.amazon.com/s?k=night+tide", "", bare},
        {"www.goodreads.com/book/123", "", bare},
        {"", "", bare},
        {"B0D1", "", badAsin},
        {"B0D1QZ8Z2Y!", "", badAsin},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        auto asin = asinFromInput(c.input);
        if (c.asin.empty()) {
            ASSERT_FALSE(asin);
            EXPECT_EQ(asin.error(), c.error);
        } else {
            ASSERT_TRUE(asin) << asin.error();
            EXPECT_EQ(*asin, c.asin);
        }
    }
    // hostAsin trims and uppercases like asinFromInput, but its error message uses a different
    // sample ASIN. Ten characters still fail when one is a non-ASCII letter.
    EXPECT_EQ(*hostAsin(" b0d1qz8z2y "), "B0D1QZ8Z2Y");
    EXPECT_EQ(hostAsin("B0D1QZ8Z2").error(), "An ASIN is 10 letters and numbers, like B0D1QZ8Z2Y.");
    EXPECT_EQ(hostAsin("B0D1QZ8Z2É").error(), "An ASIN is 10 letters and numbers, like B0D1QZ8Z2Y.");
}

TEST(ListingParse, PictureAddresses) {
    struct Case {
        const char* address;
        bool allowed;
    };
    // Accepted only over https, on an exact listed host, with a path under /images/. Refused are
    // plain http, another path, a ".." segment, a host that merely begins with an allowed name,
    // user info before the host, and a bare host with no path.
    for (const Case& c : std::vector<Case>{{"https://m.media-amazon.com/images/I/81abc.jpg", true},
                                           {"https://images-eu.ssl-images-amazon.com/images/P/x.png", true},
                                           {"http://m.media-amazon.com/images/I/81abc.jpg", false},
                                           {"https://m.media-amazon.com/img/81abc.jpg", false},
                                           {"https://m.media-amazon.com/images/../secret", false},
                                           {"https://m.media-amazon.com.evil.org/images/x.jpg", false},
                                           {"https://evil.org/images/x.jpg", false},
                                           {"https://user@m.media-amazon.com/images/x.jpg", false},
                                           {"https://m.media-amazon.com", false}}) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isAmazonPictureAddress(c.address), c.allowed);
    }
    // Stores are looked up by domain suffix such as "co.jp"; "us" is not a suffix, so the lookup
    // gives null.
    EXPECT_EQ(AMAZON_STORES().size(), 15u);
    EXPECT_EQ(amazonStore("co.jp")->host, "www.amazon.co.jp");
    EXPECT_EQ(amazonStore("us"), nullptr);
}

}  // namespace
}  // namespace orvelle::publish
