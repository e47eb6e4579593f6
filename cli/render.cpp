// orvelle render: a book's reader markup, as the preview or a store's ebook
// has it.
#include <iostream>

#include "cli/book_arg.h"
#include "cli/cli.h"
#include "core/base/data.h"
#include "core/base/json.h"
#include "core/model/book.h"
#include "core/model/book_file.h"
#include "core/model/util.h"
#include "core/render/blocks.h"
#include "core/render/markup.h"
#include "core/render/numbering.h"
#include "core/render/styles.h"

namespace orvelle::cli {

namespace {

// Shown for --help or -h. Arguments are read in order, so a bad argument before it is reported
// instead and the help never prints.
const char* const RENDER_HELP =
    "Usage: orvelle render BOOK [--element ID] [--platform P]\n"
    "\n"
    "Prints the reader markup of a book: every element in the ebook, each in a\n"
    "<section class=\"element element-TYPE\" id=\"el-ID\">, or with --element only\n"
    "the element with that id (also one the ebook leaves out). BOOK is a book file\n"
    "(.orvelle) or a book as JSON (any other name, or - for standard input).\n"
    "\n"
    "  --platform P   render for a store: kindle, apple, nook, kobo, google,\n"
    "                 tolino, ream, direct or generic. Store links then point at\n"
    "                 that store. Without it the markup is the preview's.\n";

// Opens the wrapper printed around each element in the full listing. Type and id both go through
// escapeHTML, so their text cannot close the attribute early: type chapter with id 7 gives
// <section class="element element-chapter" id="el-7">.
std::string sectionOpen(const json::Json& element) {
    std::string type = model::str(element, "type");
    std::string id = model::str(element, "id");
    return "<section class=\"element element-" + render::escapeHTML(type) + "\" id=\"el-" + render::escapeHTML(id) +
           "\">\n";
}

}  // namespace

// Returns 0 after printing, EXIT_USAGE for bad arguments, EXIT_FAILED for an unknown element id,
// or the code readBookArg set when the book can't be read. The steps run in this order: arguments,
// platform, book, element lookup, render context, output.
int runRender(const std::vector<std::string>& args) {
    std::string path, elementId, platform;
    bool haveElement = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << RENDER_HELP;
            return 0;
        }
        if (a == "--element" || a == "--platform") {
            if (i + 1 >= args.size()) return complain(a + " needs a value.", EXIT_USAGE);
            (a == "--element" ? elementId : platform) = args[++i];
            if (a == "--element") haveElement = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return complain("orvelle render has no option “" + a + "”; run orvelle render --help.", EXIT_USAGE);
        } else if (path.empty()) {
            path = a;
        } else {
            return complain("orvelle render reads one book at a time.", EXIT_USAGE);
        }
    }
    if (path.empty()) return complain("Name the book file to render; run orvelle render --help.", EXIT_USAGE);
    // A platform is checked only when one is given, against the keys of the "platforms" object in
    // platforms.json. Leaving it empty selects the preview.
    if (!platform.empty() && !data::table("platforms.json").at("platforms").contains(platform))
        return complain("Orvelle doesn’t know the store platform “" + platform + "”; run orvelle render --help.",
                        EXIT_USAGE);

    int code = 0;
    std::optional<json::Json> book = readBookArg(path, code);
    if (!book) return code;

    const json::Json& els = (*book)["elements"];
    int only = -1;
    if (haveElement) {
        // The only < 0 condition stops at the first match, so when two elements share an id the
        // earlier one is used.
        for (std::size_t i = 0; i < els.size() && only < 0; ++i)
            if (model::str(els[i], "id") == elementId) only = static_cast<int>(i);
        if (only < 0) return complain("The book has no element “" + elementId + "”.", EXIT_FAILED);
    }

    json::Json style = render::currentStyle(*book, json::Json::array());
    render::RenderTarget target;
    target.platform = platform;
    target.preview = platform.empty();
    render::RenderContext context = render::renderContext(*book, style, target);
    context.ornament = render::ornamentAddress(style);

    // A single element is rendered once advanceTo has brought the context to its index. It gets no
    // section wrapper and no inEbook check, so an element the ebook leaves out still prints.
    if (only >= 0) {
        render::advanceTo(context, only);
        std::cout << render::renderElement(context, only, render::previewLink) << "\n";
        return 0;
    }
    for (int i = 0; i < static_cast<int>(els.size()); ++i) {
        // Left-out elements are skipped, but rendering still follows the book's index order.
        if (!render::inEbook(*book, i)) continue;
        std::cout << sectionOpen(els[i]) << render::renderElement(context, i, render::previewLink) << "\n</section>\n";
    }
    return 0;
}

}  // namespace orvelle::cli
