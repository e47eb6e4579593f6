// orvelle css: the stylesheet a book's ebooks get, from its style, its
// changes to that style and its fonts.
#include <iostream>

#include "cli/book_arg.h"
#include "cli/cli.h"
#include "core/base/json.h"
#include "core/base/data.h"
#include "core/model/book.h"
#include "core/model/book_file.h"
#include "core/render/styles.h"
#include "core/render/stylesheet.h"

namespace orvelle::cli {

namespace {

const char* const CSS_HELP =
    "Usage: orvelle css BOOK [--platform P] [--scope SELECTOR] [--saved FILE] [-o FILE]\n"
    "\n"
    "Prints the stylesheet of the book's ebooks. BOOK is a book file (.orvelle)\n"
    "or a book as JSON (any other name, or - for standard input).\n"
    "  --platform P       the store the ebook is for (kindle, apple, kobo, ...)\n"
    "  --scope SELECTOR   prefix every rule with SELECTOR, as the preview does\n"
    "  --saved FILE       the saved styles (a JSON list) when the book uses one;\n"
    "                     without it the book's own copy of its saved style is used\n"
    "  -o FILE            write the stylesheet to FILE instead of standard output\n";

}  // namespace

int runCss(const std::vector<std::string>& args) {
    std::string path, platform, scope, savedPath, out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << CSS_HELP;
            return 0;
        }
        // target points at the string the next argument fills, so all four value options share one
        // missing-value check. An option given twice keeps its last value.
        std::string* target = a == "--platform" ? &platform
                              : a == "--scope"  ? &scope
                              : a == "--saved"  ? &savedPath
                              : a == "-o" || a == "--out" ? &out
                                                          : nullptr;
        if (target) {
            if (i + 1 >= args.size()) return complain(a + " needs a value.", EXIT_USAGE);
            *target = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return complain("orvelle css has no option “" + a + "”; run orvelle css --help.", EXIT_USAGE);
        } else if (path.empty()) {
            path = a;
        } else {
            return complain("orvelle css reads one book at a time.", EXIT_USAGE);
        }
    }
    if (path.empty()) return complain("Name the book file; run orvelle css --help.", EXIT_USAGE);
    // The platform is checked against the "platforms" object of platforms.json before the book is
    // read, so an unknown name exits with the usage code whatever the book is. When no platform is
    // given, the check is skipped.
    if (!platform.empty()) {
        const json::Json& platforms = data::table("platforms.json")["platforms"];
        if (!platforms.is_object() || !platforms.contains(platform))
            return complain("Orvelle doesn’t know the store platform “" + platform + "”.", EXIT_USAGE);
    }

    int code = 0;
    std::optional<json::Json> book = readBookArg(path, code);
    if (!book) return code;

    // Without --saved, saved stays an empty list when it is handed to currentStyle.
    json::Json saved = json::Json::array();
    if (!savedPath.empty()) {
        auto savedText = readFile(savedPath);
        if (!savedText) return complain("Orvelle couldn’t read “" + savedPath + "”.", EXIT_USAGE);
        saved = render::readSavedStyles(*savedText);
    }
    json::Json style = render::currentStyle(*book, saved);
    auto opts = book->find("opts");
    // The book's "opts" is passed only when it is an object; a missing or differently typed value
    // becomes an empty object. The scope and platform go through as given, and are empty strings
    // when not set.
    std::string css = render::buildCSS(style, opts != book->end() && opts->is_object() ? *opts : json::Json::object(),
                                       scope, platform);
    // Without -o the stylesheet is written to standard output as it is, with no newline added.
    if (out.empty()) {
        std::cout << css;
        return 0;
    }
    if (auto written = writeFileAtomic(out, css); !written) return complain(written.error(), EXIT_FAILED);
    return 0;
}

}  // namespace orvelle::cli
