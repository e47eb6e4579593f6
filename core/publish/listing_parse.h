// Reading a book's live Amazon listing: the stores and picture hosts the host
// may reach, what the author typed into the fetch box, the product page
// parsed into a listing record (`parseAmazonListing`), the price reader, and
// the description reduced to what KDP accepts (`kdpHTML`). No network here:
// the host fetches, this reads.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::publish {

struct AmazonStore {
    std::string code;   // "com", "co.uk", … (the country part of the domain)
    std::string label;  // "United Kingdom"
    std::string host;   // "www.amazon.co.uk"
};

// `AMAZON_STORES`, in the fetch box's order.
const std::vector<AmazonStore>& AMAZON_STORES();
const AmazonStore* amazonStore(std::string_view code);
// Amazon's four picture hosts, compared exactly.
const std::vector<std::string>& AMAZON_PICTURE_HOSTS();

// The host's check of an ASIN: trimmed, capitals, 10 ASCII letters or digits.
Result<std::string> hostAsin(std::string_view typed);
// What the fetch box reads from its input: a bare ASIN (any case) or an
// Amazon product link. Anything else fails with the box's own sentence.
Result<std::string> asinFromInput(std::string_view typed);

// `amzClean`: direction marks removed, white space collapsed, trimmed.
std::string amzClean(std::string_view text);
// The price in a price text, with a full stop as the decimal mark: "4,99 €"
// gives "4.99", "₹1,299.00" "1299.00", "￥1,250" "1250". Two decimals are
// needed (no digit may follow them) except for currencies that have no
// smaller unit (yen), which give the whole price. Nothing when there is none.
std::optional<std::string> readPrice(std::string_view text);
// A price the author typed: as readPrice, and a plain whole number too.
std::optional<double> readTypedPrice(std::string_view text);

// `kdpHTML`: the description subset KDP's form takes (b, i, u, h4, p, ul, ol,
// li, br), from any HTML.
std::string kdpHTML(std::string_view html);

// An HTTPS address on one of Amazon's picture hosts with a path under
// "/images/"; the host's own rule for `ov_fetch_image`.
bool isAmazonPictureAddress(std::string_view address);

// `parseAmazonListing`: the listing record of a product page (see the
// members below; every one optional), {robot: true} for a robot check.
json::Json parseAmazonListing(std::string_view page);

}  // namespace orvelle::publish
