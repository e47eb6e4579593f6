// Store identifiers typed or pasted into the store-link editor.
#include <gtest/gtest.h>

#include "core/publish/store_links.h"

namespace orvelle::publish {
namespace {

// Each case gives a store key, the typed or pasted text, the expected entry (null when nothing is
// stored) and the expected message. Identifiers are normalised: upper-cased codes, ISBN digits
// joined without hyphens, lower-cased slugs. Known store links give their identifier, some keep
// extra query text as "aa", and other https links are kept as custom.
TEST(ParseStoreInput, ReadsEachStoresIdentifiersAndLinks) {
    struct Case {
        const char* platform;
        const char* input;
        Json entry;          // null for none or invalid
        const char* error;   // "" when valid
    } cases[] = {
        {"kindle", "  ", nullptr, ""},
        {"kindle", "b0abc12345", {{"id", "B0ABC12345"}}, ""},
        {"kindle", "B0ABC1234", nullptr, "An ASIN is 10 letters and numbers, like B0ABC12345."},
        {"kindle", "https://www.amazon.com/Some-Book/dp/b0abc12345/ref=x?tag=me", {{"id", "B0ABC12345"}}, ""},
        {"kindle", "https://www.amazon.de/gp/product/B0ABC12345?maas=abc&ref_=x",
         {{"id", "B0ABC12345"}, {"aa", "maas=abc&ref_=x"}}, ""},
        {"kindle", "https://www.amazon.co.uk/exec/obidos/ASIN/B0ABC12345#top", {{"id", "B0ABC12345"}}, ""},
        {"kindle", "https://books2read.com/u/x", {{"custom", "https://books2read.com/u/x"}}, ""},
        {"kindle", "https://exa mple.com", nullptr, "That doesn’t look like a Amazon ID or link."},
        {"apple", "id1234567", {{"id", "1234567"}}, ""},
        {"apple", "12345", nullptr, "An Apple Books ID is a long number. Paste the book’s Apple Books link instead."},
        {"apple", "https://books.apple.com/us/book/title/id1234567890", {{"id", "1234567890"}}, ""},
        {"nook", "978-1-23456-789-0", {{"id", "9781234567890"}}, ""},
        {"nook", "1234567890123", nullptr, "Barnes & Noble uses the 13-digit ISBN (starting 978 or 979)."},
        {"nook", "https://www.barnesandnoble.com/w/title/123?ean=9791234567890", {{"id", "9791234567890"}}, ""},
        {"nook", "https://www.barnesandnoble.com/w/title-9781234567890", {{"id", "9781234567890"}}, ""},
        {"kobo", "9781234567890", nullptr, "Kobo links don’t work with an ISBN. Paste the book’s Kobo web address instead."},
        {"kobo", "My-Book-12", {{"id", "my-book-12"}}, ""},
        {"kobo", "my book", nullptr, "That doesn’t look like a Kobo ID or link."},
        {"kobo", "https://www.kobo.com/us/en/ebook/My-Book-12", {{"id", "my-book-12"}}, ""},
        {"google", "AbC_12-x", {{"id", "AbC_12-x"}}, ""},
        {"google", "abc", nullptr, "That doesn’t look like a Google Play ID or link."},
        {"google", "https://play.google.com/store/books/details?id=XyZ123&hl=en", {{"id", "XyZ123"}}, ""},
        {"tolino", "12345", nullptr, "Enter a full web address that starts with https://"},
        {"tolino", "https://www.thalia.de/shop/x", {{"custom", "https://www.thalia.de/shop/x"}}, ""},
    };
    // The result is Invalid exactly when a message is expected, so a valid entry never carries an
    // error text and a blank input is not an error.
    for (const Case& c : cases) {
        StoreInput got = parseStoreInput(c.platform, c.input);
        EXPECT_EQ(got.entry, c.entry) << c.platform << " " << c.input;
        EXPECT_EQ(got.message, c.error) << c.platform << " " << c.input;
        EXPECT_EQ(got.kind == StoreInput::Kind::Invalid, std::string(c.error) != "") << c.input;
    }
    // This store accepts only whole links, so any bare text is refused; rfind at position 0 checks
    // only the message's opening.
    EXPECT_EQ(parseStoreInput("ream", "abc").message.rfind("Paste the whole Ream link (https://reamstories.com", 0), 0u);
}

// A store link needs both a known store host and a product path. A known host with another path,
// an unknown host with a product-like path, and a non-web scheme all give no result.
TEST(DetectStoreUrl, RecognisesStoreAddressesThatReadAsIdentifiers) {
    auto kindle = detectStoreURL("https://amazon.com/dp/B0ABC12345");
    ASSERT_TRUE(kindle);
    EXPECT_EQ(kindle->platform, "kindle");
    EXPECT_EQ(kindle->entry, (Json{{"id", "B0ABC12345"}}));
    auto ream = detectStoreURL("https://reamstories.com/jane/book");
    ASSERT_TRUE(ream);
    EXPECT_EQ(ream->platform, "ream");
    // An Amazon page that is not a product, and a shop nobody knows, are not store links.
    EXPECT_FALSE(detectStoreURL("https://www.amazon.com/stores/author/B0ABC"));
    EXPECT_FALSE(detectStoreURL("https://example.com/dp/B0ABC12345"));
    EXPECT_FALSE(detectStoreURL("javascript:alert(1)"));
}

// The chip names the kind of identifier each store uses and adds " · AA" when extra query text is
// stored. A custom link reads "custom link", and a null entry gives an empty chip.
TEST(StoreChip, NamesTheKindOfEntry) {
    EXPECT_EQ(storeChip("kindle", Json{{"id", "B0ABC12345"}, {"aa", "maas=1"}}), "ASIN · AA");
    EXPECT_EQ(storeChip("kindle", Json{{"id", "B0ABC12345"}}), "ASIN");
    EXPECT_EQ(storeChip("nook", Json{{"id", "9781234567890"}}), "ISBN");
    EXPECT_EQ(storeChip("kobo", Json{{"id", "x"}}), "ID");
    EXPECT_EQ(storeChip("apple", Json{{"custom", "https://x.example"}}), "custom link");
    EXPECT_EQ(storeChip("apple", nullptr), "");
}

}  // namespace
}  // namespace orvelle::publish
