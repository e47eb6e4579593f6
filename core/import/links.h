// Links as manuscripts write them and as the book keeps them: web and mail
// addresses the content rules accept, Word's HYPERLINK fields (in Word and
// RTF files), and links to places inside the manuscript, which become links
// to the element that holds the place once the manuscript is cut.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orvelle::import {

// The address as the book keeps it: trimmed, with spaces, quotes and the
// other characters the content rules refuse inside an address written as
// percent escapes, so "https://example.com/Ann's page" stays a link. Empty
// when it is not a web (http, https) or mail address.
std::string keptAddress(std::string_view href);

// The id a converter gives a bookmark of the manuscript, and the link to it.
std::string bookmarkId(std::string_view name);

// A HYPERLINK field's instruction (HYPERLINK "address" \l "place" \o "tip"):
// the address with the place after "#", or "#" + the bookmark's id when it
// only names a place inside the document. Nothing for other fields.
std::optional<std::string> hyperlinkField(std::string_view instr);

}  // namespace orvelle::import
