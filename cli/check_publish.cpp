// orvelle check-publish: the publishing checklist of a book, for the author's
// own scripts. It exits with 1 while any finding that is a problem stands, so
// a release script can stop before uploading.
#include <iostream>

#include "cli/book_arg.h"
#include "cli/cli.h"
#include "core/publish/checklist.h"

namespace orvelle::cli {

namespace {

const char* const CHECK_HELP =
    "Usage: orvelle check-publish BOOK [--json]\n"
    "\n"
    "Looks the book over before it goes to a store, as Publish › Check Before\n"
    "Publishing does: cover, copyright page, empty pages, store links, ISBNs,\n"
    "the paperback's pages, letters and pictures, comments and tracked changes,\n"
    "the store description. BOOK is a book file (.orvelle) or a book as JSON.\n"
    "When the book is printed, its print layout is made first.\n"
    "  --json    print the findings as JSON ({findings, count, headline})\n"
    "\n"
    "Exit status: 0 when nothing needs fixing, 1 when something does or the\n"
    "book couldn't be read, 2 for a command line it can't use.\n";

}  // namespace

int runCheckPublish(const std::vector<std::string>& args) {
    std::string path;
    bool asJson = false;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << CHECK_HELP;
            return 0;
        }
        if (a == "--json") {
            asJson = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return complain("orvelle check-publish has no option “" + a + "”; run orvelle check-publish --help.",
                            EXIT_USAGE);
        } else if (path.empty()) {
            path = a;
        } else {
            return complain("orvelle check-publish reads one book at a time.", EXIT_USAGE);
        }
    }
    if (path.empty()) return complain("Name the book file; run orvelle check-publish --help.", EXIT_USAGE);

    int code = 0;
    std::optional<json::Json> book = readBookArg(path, code);
    if (!book) return code;

    // There is no print preview here to take the layout from: a printed book
    // is laid out first.
    publish::ChecklistOptions options;
    publish::addPrintLayout(*book, options);
    auto findings = publish::publishIssues(*book, options);
    if (asJson) {
        json::Json out = {{"findings", publish::findingsJson(findings)},
                          {"count", publish::blockingCount(findings)},
                          {"headline", publish::checklistHeadline(findings)}};
        std::cout << json::stringify(out) << "\n";
    } else {
        std::cout << publish::checklistHeadline(findings) << "\n";
        for (const publish::Finding& f : findings) {
            std::cout << (f.note ? "  · " : "  - ") << f.text;
            if (!f.fix.empty()) std::cout << " [" << f.fix << "]";
            std::cout << "\n";
        }
    }
    return publish::blockingCount(findings) > 0 ? EXIT_FAILED : 0;
}

}  // namespace orvelle::cli
