// Parses arbitrary bytes as a fragment, writes it back, and checks that what we
// write reads back to the same thing, so an author's text does not drift from
// save to save.
//
// The first round may still change the tree: misnested markup can build trees
// that HTML has no way to write (an <a> inside an <a>, after the parser's
// repairs around tables), and the writer leaves out characters no reader gives
// back. From then on the text must stay the same, so the check compares the
// second serialisation with the third. Two cases the HTML standard itself
// creates never settle, and only the first rounds run for them:
//  - the parser drops one newline right after <pre>, <textarea> and <listing>
//    while the writer adds none back, so text starting with newlines there
//    loses one per round;
//  - nothing ends <plaintext>, so its closing tag reads back as text.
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
