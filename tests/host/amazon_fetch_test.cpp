// Amazon fetches against a server on this computer that serves fixture pages
// shaped as the stores write them: the checks made before any request, the
// statuses, redirects counted and kept on the allowed hosts, the 8 MiB cap
// that must not break a character, and what counts as a picture.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/base/text.h"
#include "core/publish/listing_parse.h"
#include "host/amazon_fetch.h"
#include "tests/host/loopback_server.h"

namespace orvelle::host::testing {
namespace {

// Reads a fixture page from the source tree byte for byte; binary mode keeps the store's line
// endings as they are. A missing file yields an empty string rather than an error, so a wrong name
// shows up later as a failed parse or comparison.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(ORVELLE_SOURCE_DIR) + "/tests/publish/fixtures/amazon/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class AmazonFetchTest : public ::testing::Test {
protected:
    LoopbackServer server;
    // The initializer reads server.base(), which works because members are built in declaration
    // order and server is declared first; swapping the two members would read a server not yet
    // built.
    AmazonFetcher fetcher{AmazonFetchConfig{server.base(), 5, 5}};
};

TEST_F(AmazonFetchTest, FetchesTheProductPageWithTheStoreHeaders) {
    server.pages["/dp/B0D1QZ8Z2Y"] = {"200 OK", fixture("com_series.html"), "Content-Type: text/html\r\n"};
    // The ASIN is padded and lower case, while the page is registered under /dp/B0D1QZ8Z2Y, so
    // success shows that the fetcher trims and upper-cases it before building the path.
    auto page = fetcher.fetchListing("  b0d1qz8z2y ", "com");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(publish::parseAmazonListing(*page)["title"], "Night Tide");
    // lastRequest is the raw request text, and each header is matched as a substring, so header
    // order and any extra headers don't matter.
    std::string request = server.lastRequest();
    EXPECT_NE(request.find("GET /dp/B0D1QZ8Z2Y HTTP/1.1"), std::string::npos);
    EXPECT_NE(request.find("User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)"), std::string::npos);
    EXPECT_NE(request.find("Accept: text/html,application/xhtml+xml"), std::string::npos);
    EXPECT_NE(request.find("Accept-Language: en-US,en;q=0.9"), std::string::npos);
}

TEST_F(AmazonFetchTest, RefusesBeforeAnyRequest) {
    struct Case {
        const char* asin;
        const char* store;
        const char* error;
    };
    // Each refusal comes from the arguments alone: an ASIN one character short, a valid ASIN
    // followed by a path, and two stores outside the known list, one of them a foreign domain.
    for (const Case& c : std::vector<Case>{
             {"B0D1QZ8Z2", "com", "An ASIN is 10 letters and numbers, like B0D1QZ8Z2Y."},
             {"B0D1QZ8Z2Y/..", "com", "An ASIN is 10 letters and numbers, like B0D1QZ8Z2Y."},
             {"B0D1QZ8Z2Y", "us", "That Amazon store isn’t one Orvelle knows."},
             {"B0D1QZ8Z2Y", "evil.org", "That Amazon store isn’t one Orvelle knows."}}) {
        SCOPED_TRACE(c.asin + std::string(" ") + c.store);
        auto page = fetcher.fetchListing(c.asin, c.store);
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error(), c.error);
    }
    // Each address breaks a single rule: a foreign host, a ".." segment, plain http, or a path
    // outside /images/.
    for (const char* address : {"https://evil.org/images/x.jpg", "https://m.media-amazon.com/images/../x.jpg",
                                "http://m.media-amazon.com/images/x.jpg", "https://m.media-amazon.com/x.jpg"}) {
        SCOPED_TRACE(address);
        auto picture = fetcher.fetchImage(address);
        ASSERT_FALSE(picture);
        EXPECT_EQ(picture.error(), "That picture isn’t on Amazon’s image servers.");
    }
    // No request reached the loopback server, so every refusal above happened before anything was
    // sent.
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(AmazonFetchTest, Statuses) {
    server.pages["/dp/B0UNAVAIL1"] = {"503 Service Unavailable", "busy", ""};
    struct Case {
        const char* asin;
        const char* error;
    };
    // B0NOTHERE1 has no entry in server.pages. As the 404 case in Pictures shows, the server
    // answers unknown paths with 404, and that becomes the no-such-book sentence.
    for (const Case& c : std::vector<Case>{
             {"B0NOTHERE1", "Amazon has no book with that ASIN in this store."},
             {"B0UNAVAIL1", "Amazon didn’t answer (error 503). Try again in a while."}}) {
        SCOPED_TRACE(c.asin);
        auto page = fetcher.fetchListing(c.asin, "co.uk");
        ASSERT_FALSE(page);
        EXPECT_EQ(page.error(), c.error);
    }
}

TEST_F(AmazonFetchTest, RedirectsAreCountedAndStayOnAllowedHosts) {
    auto redirect = [&](const std::string& to) {
        return LoopbackServer::Page{"301 Moved Permanently", "", "Location: " + to + "\r\n"};
    };
    // Five redirects are followed, a sixth is one too many.
    for (int i = 0; i < 6; ++i)
        server.pages["/dp/B0HOP0000" + std::to_string(i)] = redirect("/dp/B0HOP0000" + std::to_string(i + 1));
    server.pages["/dp/B0HOP00006"] = {"200 OK", "<span id=productTitle>Arrived</span>", ""};
    // Pages 0 to 5 each redirect to the next, and page 6 answers. Starting at 1 takes five hops
    // (1→2→3→4→5→6) and arrives. Starting at 0 takes six, and the sixth is refused.
    auto five = fetcher.fetchListing("B0HOP00001", "com");
    ASSERT_TRUE(five) << five.error();
    EXPECT_NE(five->find("Arrived"), std::string::npos);
    auto six = fetcher.fetchListing("B0HOP00000", "com");
    ASSERT_FALSE(six);
    EXPECT_EQ(six.error(), "Couldn’t reach Amazon: too many redirects");

    int before = server.requests();
    server.pages["/dp/B0ELSEWHER"] = redirect("http://127.0.0.2:9/dp/B0ELSEWHER");
    auto away = fetcher.fetchListing("B0ELSEWHER", "com");
    ASSERT_FALSE(away);
    EXPECT_EQ(away.error(), "Couldn’t reach Amazon: it was sent on to a site that isn’t Amazon’s");
    EXPECT_EQ(server.requests(), before + 1);
}

// A page over 8 MiB is cut, not refused; a character split by the cut is
// dropped instead of failing the page.
TEST_F(AmazonFetchTest, LongPageIsCutAtEightMebibytes) {
    std::string page = fixture("co_jp_yen.html");
    // The filler sits inside an unclosed comment, so the price and title parsed from the fixture
    // are not disturbed by it or by the cut.
    page += "<!-- ";
    // Three-byte characters from here on, placed so the cut leaves the first
    // byte of one behind.
    while ((LISTING_MAX_BYTES - page.size()) % 3 != 1) page += 'x';
    while (page.size() < LISTING_MAX_BYTES + 1000) page += "潮騒";
    server.pages["/dp/B0LONGPAGE"] = {"200 OK", page, "Content-Type: text/html; charset=utf-8\r\n"};
    auto fetched = fetcher.fetchListing("B0LONGPAGE", "co.jp");
    ASSERT_TRUE(fetched) << fetched.error();
    // If the distance to the cap is 3k+1 bytes, k whole characters fit and the lead byte of the
    // next lands on the last allowed byte. Dropping that byte leaves LISTING_MAX_BYTES - 1. Each
    // appended pair adds six bytes, which keeps the alignment.
    EXPECT_EQ(fetched->size(), LISTING_MAX_BYTES - 1);
    EXPECT_TRUE(text::isValidUtf8(*fetched));
    json::Json listing = publish::parseAmazonListing(*fetched);
    EXPECT_EQ(listing["price"], "1250");
    EXPECT_EQ(listing["title"], "潮騒の灯台");
}

TEST_F(AmazonFetchTest, PageThatIsNotUtf8Fails) {
    // The two high bytes stand alone and so are not valid UTF-8. Unlike a character split at the
    // cut, a bad byte inside the page fails the whole fetch.
    server.pages["/dp/B0LATIN000"] = {"200 OK", "<p>caf\xE9 cr\xE8me</p>", ""};
    auto page = fetcher.fetchListing("B0LATIN000", "fr");
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error(), "Couldn’t reach Amazon: the page isn’t readable text.");
}

TEST(AmazonFetch, NoServerIsATransportFailure) {
    int port = 0;
    {
        LoopbackServer gone;
        // This server exists only to get a port and is destroyed when the block ends, so the
        // fetcher points at a port no server in this test listens on. The port is the text after
        // the last colon of base().
        port = std::stoi(gone.base().substr(gone.base().rfind(':') + 1));
    }
    AmazonFetcher fetcher{AmazonFetchConfig{"http://127.0.0.1:" + std::to_string(port), 5, 5}};
    auto page = fetcher.fetchListing("B0D1QZ8Z2Y", "com");
    ASSERT_FALSE(page);
    // Only the prefix is checked, because the transport's own reason follows it. rfind with
    // position 0 is a starts-with test.
    EXPECT_EQ(page.error().rfind("Couldn’t reach Amazon: ", 0), 0u) << page.error();
}

TEST_F(AmazonFetchTest, Pictures) {
    const std::string jpeg = "\xFF\xD8\xFF\xE0 picture bytes";
    // The Content-Type carries a parameter, yet the expected type has none, so the fetcher keeps
    // only the media type.
    server.pages["/images/I/cover.jpg"] = {"200 OK", jpeg, "Content-Type: image/jpeg; name=cover\r\n"};
    server.pages["/images/I/page.jpg"] = {"200 OK", "<html></html>", "Content-Type: text/html\r\n"};
    server.pages["/images/I/bare.jpg"] = {"200 OK", jpeg, ""};
    server.pages["/images/I/moved.jpg"] = {"302 Found", "", "Location: /images/I/cover.jpg\r\n"};
    server.pages["/images/I/away.jpg"] = {"302 Found", "", "Location: /private/cover.jpg\r\n"};

    auto picture = fetcher.fetchImage("https://m.media-amazon.com/images/I/cover.jpg");
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_EQ(picture->bytes, jpeg);
    EXPECT_EQ(picture->type, "image/jpeg");
    // A second image host is accepted, and its relative Location, which stays under /images/, is
    // followed on the same server.
    auto moved = fetcher.fetchImage("https://images-na.ssl-images-amazon.com/images/I/moved.jpg");
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(moved->bytes, jpeg);

    struct Case {
        const char* path;
        const char* error;
    };
    // bare.jpg sends JPEG bytes with no Content-Type and is still refused, so the header decides,
    // not the bytes. The redirect from away.jpg leaves /images/ and is reported like a foreign
    // host.
    for (const Case& c : std::vector<Case>{
             {"/images/I/page.jpg", "Amazon didn’t send a picture."},
             {"/images/I/bare.jpg", "Amazon didn’t send a picture."},
             {"/images/I/none.jpg", "Couldn’t fetch the cover: the server answered with error 404."},
             {"/images/I/away.jpg", "Couldn’t fetch the cover: it was sent on to a site that isn’t Amazon’s"}}) {
        SCOPED_TRACE(c.path);
        auto failed = fetcher.fetchImage(std::string("https://m.media-amazon.com") + c.path);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), c.error);
    }
}

TEST(AmazonFetch, SplitCharacterAtTheCut) {
    struct Case {
        std::string body;
        std::string kept;
    };
    const std::string yen = "\xEF\xBF\xA5";  // ￥, three bytes
    // Only an unfinished sequence at the end is trimmed. Two or one of the yen's three bytes, or
    // three bytes of a four-byte sequence, are dropped, and complete characters stay. Stray
    // continuation bytes with no lead byte are kept as they came.
    for (const Case& c : std::vector<Case>{{"abc", "abc"},
                                           {"ab" + yen, "ab" + yen},
                                           {"ab" + yen.substr(0, 2), "ab"},
                                           {"ab" + yen.substr(0, 1), "ab"},
                                           {"ab\xF0\x9F\x98", "ab"},
                                           {"ab\xF0\x9F\x98\x80", "ab\xF0\x9F\x98\x80"},
                                           {"ab\x80\x80\x80\x80", "ab\x80\x80\x80\x80"},
                                           {"", ""}}) {
        EXPECT_EQ(withoutSplitCharacter(c.body), c.kept);
    }
}

// The commands the page calls check their arguments the same way; the real
// hosts are never reached for a refused request.
TEST(AmazonFetch, Commands) {
    commands::Registry registry;
    addAmazonCommands(registry);
    // find gives null for a name nobody registered, so both commands are known to exist before
    // they are called.
    ASSERT_NE(registry.find("ov_fetch_listing"), nullptr);
    ASSERT_NE(registry.find("ov_fetch_image"), nullptr);
    commands::Request request;
    request.args = {{"asin", "B0D1QZ8Z2Y"}, {"store", "us"}};
    // Arguments travel by name in request.args, and the refusals carry the same sentences as
    // fetchListing and fetchImage above.
    auto reply = registry.call("ov_fetch_listing", request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "That Amazon store isn’t one Orvelle knows.");
    request.args = {{"url", "https://example.org/images/x.jpg"}};
    reply = registry.call("ov_fetch_image", request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "That picture isn’t on Amazon’s image servers.");
}

}  // namespace
}  // namespace orvelle::host::testing
