// What the content contract keeps must pass through our serialisers
// unchanged. The sanitised markup is read as the editor reads it (a fragment
// in a standards-mode body); the innerHTML of that tree, parsed and written
// again, is the same text, so a book does not drift from save to save; and
// the XHTML written from the tree, which every EPUB page is made of, is
// well-formed XML.
//
// The sanitiser's own text is not compared with the first innerHTML: like
// the reference sanitiser it parses without a doctype (quirks mode, where a
// table may sit inside a paragraph) and returns text without a "<" as it
// came, so the editor's first reading may tidy it once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "core/base/html.h"
#include "core/render/sanitize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace orvelle;
    const std::string clean = render::safeHTML(std::string_view(reinterpret_cast<const char*>(data), size));
    auto tree = html::parseFragment(clean);
    const std::string once = html::innerHTML(*tree);
    const std::string again = html::innerHTML(*html::parseFragment(once));
    if (again != once) {
        std::fprintf(stderr, "sanitised markup changes when read back:\nclean: %s\nonce:  %s\nagain: %s\n",
                     clean.c_str(), once.c_str(), again.c_str());
        std::abort();
    }
    // The page element declares what a page's own markup may rely on.
    const std::string page = "<body xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">" +
                             html::innerXHTML(*tree) + "</body>";
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(page.data(), page.size());
    if (!parsed) {
        std::fprintf(stderr, "not well-formed XML (%s at %td):\n%s\n", parsed.description(), parsed.offset,
                     page.c_str());
        std::abort();
    }
    return 0;
}
