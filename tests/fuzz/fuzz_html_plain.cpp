// Markup read without the parser must give exactly the tree gumbo builds, as a
// fragment and as a document; markup the reader leaves alone is not its to
// answer for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base/html.h"

namespace {

using orvelle::html::Node;
using orvelle::html::NodeType;

// Every node with its boundaries visible, so that two text nodes side by side
// differ from one.
std::string dump(const Node& node) {
    std::string out;
    if (node.type == NodeType::Text) return "[" + node.text + "]";
    if (node.type == NodeType::Comment) return "<!--" + node.text + "-->";
    if (node.isElement()) {
        out = "<" + node.name + (node.ns == orvelle::html::Namespace::Html ? "" : "(foreign)");
        for (const auto& a : node.attrs) out += " " + a.name + "=\"" + a.value + "\"";
        out += ">";
    }
    for (const auto& child : node.children) out += dump(*child);
    if (node.isElement()) out += "</" + node.name + ">";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto plain = orvelle::html::detail::parsePlain(input);
    if (!plain) return 0;
    if (dump(*plain) != dump(*orvelle::html::detail::parseFragmentWithGumbo(input))) std::abort();
    if (dump(*orvelle::html::parseDocument(input)) != dump(*orvelle::html::detail::parseDocumentWithGumbo(input)))
        std::abort();
    return 0;
}
