// Links on paper. A web link marked data-print="address" prints its short
// address after the link text; one marked data-print="qr" prints a QR code
// picture after the paragraph.
#pragma once
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace orvelle::render {

// The address without its scheme and the "//" after it, without a leading
// "www." and without a trailing slash: "https://www.example.com/" gives
// "example.com".
std::string shortAddress(std::string_view address);

// True when the address starts with http: or https: in any case.
bool startsWithWebScheme(std::string_view address);

// Applies the print link rules to a paragraph record ({"type":"p","html":...}):
// sets its printHtml when an address is added to a link's text, and appends
// to `after` the QR image block of each QR-marked link, in order.
void addPrintLinks(json::Json& paragraph, json::Json& after);

// The image block of a QR-marked link: src the QR picture, alt "QR code: "
// and the short address, kind qr, size 1, shown in print only, qr the
// address, caption the link text (escaped) unless it is the short address.
// Null when the address does not fit in a QR code.
json::Json qrImageBlock(std::string_view address, std::string_view linkText);

}  // namespace orvelle::render
