// orvelle narrator: the narrator script of a book as a Word file, for the
// person who records its audiobook.
#include <iostream>

#include "cli/book_arg.h"
#include "cli/cli.h"
#include "core/publish/narrator.h"

namespace orvelle::cli {

namespace {

// Printed with exit 0 on --help or -h, unless an earlier argument was already rejected.
const char* const NARRATOR_HELP =
    "Usage: orvelle narrator BOOK -o FILE.docx [--narrator NAME] [--front] [--back]\n"
    "\n"
    "Writes the narrator script of the book: the story with scene breaks, pictures\n"
    "and notes as spoken cues, a pronunciation guide from the codex, and opening\n"
    "and closing credits. BOOK is a book file (.orvelle) or a book as JSON.\n"
    "  -o FILE.docx       where to write the script\n"
    "  --narrator NAME    the narrator's name for the credits (else the book's)\n"
    "  --front            include the dedication and epigraph\n"
    "  --back             include the acknowledgments and about the author\n";

}  // namespace

int runNarrator(const std::vector<std::string>& args) {
    std::string path, out;
    publish::NarratorOptions options;
    // Records that --narrator was given, even with an empty value, so "--narrator ''" leaves the
    // credit name blank instead of using the book's.
    bool named = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << NARRATOR_HELP;
            return 0;
        }
        // The three value options share one missing-value check. The value is taken as given, even
        // when it starts with '-'.
        if (a == "-o" || a == "--out" || a == "--narrator") {
            if (i + 1 >= args.size()) return complain(a + " needs a value.", EXIT_USAGE);
            if (a == "--narrator") {
                options.narrator = args[++i];
                named = true;
            } else {
                out = args[++i];
            }
        } else if (a == "--front") {
            options.front = true;
        } else if (a == "--back") {
            options.back = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return complain("orvelle narrator has no option “" + a + "”; run orvelle narrator --help.", EXIT_USAGE);
        } else if (path.empty()) {
            path = a;
        } else {
            return complain("orvelle narrator reads one book at a time.", EXIT_USAGE);
        }
    }
    if (path.empty()) return complain("Name the book file; run orvelle narrator --help.", EXIT_USAGE);
    // Both the book and the output file must be named before the book is read.
    if (out.empty()) return complain("Say where to write the script with -o FILE.docx.", EXIT_USAGE);

    int code = 0;
    // On failure, readBookArg leaves the exit status in code, and that status is returned as is.
    std::optional<json::Json> book = readBookArg(path, code);
    if (!book) return code;
    // The book's "narrator" field is used only when it is a string. A missing, numeric or null
    // field gives an empty name.
    if (!named) options.narrator = book->value("narrator", json::Json("")).is_string() ? book->value("narrator", "") : "";
    auto bytes = publish::narratorDocx(*book, options);
    if (!bytes) return complain(bytes.error(), EXIT_FAILED);
    // Nothing is written if the script couldn't be built.
    if (auto written = writeFileAtomic(out, *bytes); !written) return complain(written.error(), EXIT_FAILED);
    return 0;
}

}  // namespace orvelle::cli
