// Parses arbitrary bytes as a fragment, writes it back, and checks that what we
// write reads back to the same thing.
//
// The browser serialisation is not a fixed point after one round, and the
// check allows for the cases the HTML standard itself creates:
//  - a CR written from "&#13;" reads back as LF, so the first output may differ
//    from the second; the check compares the second with the third;
//  - the parser drops one newline right after <pre>, <textarea> and <listing>
//    while the writer adds none back, so text starting with newlines there
//    loses one per round;
//  - nothing ends <plaintext>, so its closing tag reads back as text.
// Trees holding those never settle, and only the first two rounds run for them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/html.h"

namespace {

using orvelle::html::Node;

bool neverSettles(Node& root) {
    bool found = false;
    root.forEach([&](Node& n) {
        if (n.ns == orvelle::html::Namespace::Html &&
            (n.is("plaintext") || ((n.is("pre") || n.is("textarea") || n.is("listing")) && !n.children.empty() &&
                                   n.children[0]->isText() && n.children[0]->text.starts_with("\n"))))
            found = true;
        return !found;
    });
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto first = orvelle::html::parseFragment(input);
    std::string once = orvelle::html::innerHTML(*first);
    orvelle::html::innerXHTML(*first);
    first->clone();

    auto second = orvelle::html::parseFragment(once);
    std::string twice = orvelle::html::innerHTML(*second);
    if (neverSettles(*second)) return 0;
    std::string thrice = orvelle::html::innerHTML(*orvelle::html::parseFragment(twice));
    if (thrice != twice) std::abort();
    return 0;
}
