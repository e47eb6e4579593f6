// Text written into the package's XML by hand (package document, NCX, page
// heads): escaped for XML 1.0, with characters XML cannot hold left out.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::ebook {

std::string xmlText(std::string_view s);
std::string xmlAttr(std::string_view s);
// Text inside a CSS comment: a comment end becomes "* /".
std::string cssCommentSafe(std::string_view s);
// Runs of white space as one space, trimmed.
std::string collapseSpaces(std::string_view s);
std::vector<std::string> splitOn(std::string_view s, char sep);

}  // namespace orvelle::ebook
