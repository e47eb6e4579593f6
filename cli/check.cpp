// orvelle check: the import check of a book, as the Check Import dialog
// lists it: the summary line, then each finding with its places.
#include <iostream>

#include "cli/book_arg.h"
#include "cli/cli.h"
#include "core/import/import_check.h"
#include "core/model/util.h"

namespace orvelle::cli {

namespace {

const char* const CHECK_HELP =
    "Usage: orvelle check BOOK [--chats] [--json]\n"
    "\n"
    "Looks through a book for the usual manuscript problems after an import:\n"
    "missing chapter breaks, very long or very short chapters, a second title\n"
    "page, chapter titles inside the text, typed list numbers, symbols meant as\n"
    "scene breaks, double spaces, straight quotes, double hyphens, underlining\n"
    "and pictures without a description. BOOK is a book file (.orvelle) or a\n"
    "book as JSON.\n"
    "  --chats   also look for text conversations typed as \"Name: message\"\n"
    "  --json    print {head, findings} as JSON\n";

// "“Chapter 3”, paragraph 4" for a place.
std::string placeOf(const json::Json& book, const json::Json& hit) {
    // Hits without "el" default to -1. An index inside the book shows that element's display name
    // in curly quotes, and any other index shows its 1-based number. With three elements, el 1
    // with para 3 gives "“Name”, paragraph 4", and el 5 gives "element 6".
    const int el = hit.value("el", -1);
    std::string where = "element " + std::to_string(el + 1);
    if (el >= 0 && el < static_cast<int>(book["elements"].size()))
        where = "\u201C" + model::displayName(book["elements"][el]) + "\u201D";
    if (hit.contains("para")) where += ", paragraph " + std::to_string(hit["para"].get<int>() + 1);
    return where;
}

}  // namespace

int runCheck(const std::vector<std::string>& args) {
    std::string path;
    bool asJson = false;
    import::CheckOptions options;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << CHECK_HELP;
            return 0;
        }
        if (a == "--json") asJson = true;
        else if (a == "--chats") options.chatTool = true;
        else if (a.size() > 1 && a[0] == '-')
            return complain("orvelle check has no option \u201C" + a + "\u201D; run orvelle check --help.", EXIT_USAGE);
        else if (path.empty()) path = a;
        else return complain("orvelle check reads one book at a time.", EXIT_USAGE);
    }
    if (path.empty()) return complain("Name the book file; run orvelle check --help.", EXIT_USAGE);
    int code = 0;
    // readBookArg has already printed its own sentence, so only its exit code is returned here.
    std::optional<json::Json> book = readBookArg(path, code);
    if (!book) return code;
    const json::Json result = import::importFindings(*book, options);
    // With --json the whole result, head and findings, is printed as it is, and the listing below
    // is skipped.
    if (asJson) {
        std::cout << json::stringifyPretty(result) << "\n";
        return 0;
    }
    std::cout << result["head"].get<std::string>() << "\n";
    if (result["findings"].empty()) {
        std::cout << "\u2713 Nothing to fix: chapters, breaks, spacing and quotes all look right.\n";
        return 0;
    }
    for (const json::Json& f : result["findings"]) {
        std::cout << "\n" << f["icon"].get<std::string>() << " " << f["text"].get<std::string>() << "\n";
        std::cout << "   " << f["more"].get<std::string>() << "\n";
        std::size_t shown = 0;
        for (const json::Json& hit : f["hits"]) {
            // At most ten places are listed per finding. shown reaches 10 on the eleventh hit, so
            // 14 hits print ten places and "… and 4 more", while exactly ten hits print no tail
            // line.
            if (shown++ == 10) {
                std::cout << "   \u2026 and " << (f["hits"].size() - 10) << " more\n";
                break;
            }
            std::cout << "   - " << placeOf(*book, hit) << "\n";
        }
        // "fix" is optional; when a finding has one, its label names the action to take in the
        // app.
        if (f.contains("fix")) std::cout << "   Fix in the app: " << f["fix"]["label"].get<std::string>() << "\n";
    }
    return 0;
}

}  // namespace orvelle::cli
