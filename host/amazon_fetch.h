// Fetching a book's Amazon product page and its cover picture for the page,
// which can't reach another site itself. The rules are fixed here, not by the
// caller: only the stores' web hosts and Amazon's picture hosts, HTTPS with
// the certificate checked, redirects counted and checked against the same
// hosts, time limits, and size caps. The page parses what comes back
// (core/publish/listing_parse.h).
#pragma once
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/commands/registry.h"

namespace orvelle::host {

inline constexpr std::size_t LISTING_MAX_BYTES = 8 * 1024 * 1024;
inline constexpr std::size_t PICTURE_MAX_BYTES = 20 * 1024 * 1024;

struct AmazonFetchConfig {
    // Tests only: every allowed host is reached at this plain-http loopback
    // address ("http://127.0.0.1:PORT") instead. Nothing the page or a book
    // sends can set it; the commands always use the real hosts.
    std::string testBase;
    long listingTimeout = 25;  // seconds for the whole request
    long pictureTimeout = 30;
};

struct Picture {
    std::string bytes;
    std::string type;  // the content-type, cut at ";"
};

class AmazonFetcher {
public:
    explicit AmazonFetcher(AmazonFetchConfig config = {}) : config_(std::move(config)) {}

    // `ov_fetch_listing`: the product page of the ASIN in that store, as text.
    Result<std::string> fetchListing(std::string_view asin, std::string_view store) const;
    // `ov_fetch_image`: a picture from Amazon's picture hosts.
    Result<Picture> fetchImage(std::string_view address) const;

private:
    AmazonFetchConfig config_;
};

// The page's text of a body cut at the cap: a character split by the cut is
// dropped (up to 3 bytes), so only a page that is really not UTF-8 fails.
std::string withoutSplitCharacter(std::string body);

// Registers ov_fetch_listing and ov_fetch_image with the real hosts.
void addAmazonCommands(commands::Registry& registry);

}  // namespace orvelle::host
