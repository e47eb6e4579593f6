// orvelle reimport: a book's chapters replaced by a newer version of its
// manuscript, everything added in Orvelle kept, written to a new file so the
// book named stays as it was (the copy from before).
#include <filesystem>
#include <iostream>

#include "cli/book_arg.h"
#include "cli/cli.h"
#include "core/import/reimport.h"
#include "core/model/book_file.h"
#include "core/model/util.h"

namespace orvelle::cli {

namespace {

// Printed with exit 0 on --help or -h, unless an earlier argument was already rejected.
const char* const REIMPORT_HELP =
    "Usage: orvelle reimport BOOK MANUSCRIPT -o OUT [--drop-comments]\n"
    "\n"
    "Replaces the chapters that came from BOOK's last import with those of\n"
    "MANUSCRIPT (Word, a zipped Scrivener project, EPUB, OpenDocument, RTF,\n"
    "Markdown, HTML or text) and writes the result to OUT. Pages added in\n"
    "Orvelle, styles, settings, notes, snapshots and planning fields are kept;\n"
    "chapters find their old selves by title, then by position. BOOK itself is\n"
    "not changed. OUT is a book file (.orvelle) or JSON.\n"
    "  --drop-comments   go on when open comments on the replaced chapters\n"
    "                    would be left behind\n";

// equivalent fails, setting ec, when either path doesn't exist, as a new output usually doesn't.
// weakly_canonical then compares the paths themselves, so "./b.orvelle" and "b.orvelle" still
// match.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

}  // namespace

int runReimport(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    std::string out;
    bool dropComments = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << REIMPORT_HELP;
            return 0;
        }
        if (a == "-o" || a == "--out") {
            if (i + 1 >= args.size()) return complain("-o takes the file to write.", EXIT_USAGE);
            out = args[++i];
        } else if (a == "--drop-comments") dropComments = true;
        else if (a.size() > 1 && a[0] == '-')
            return complain("orvelle reimport has no option \u201C" + a + "\u201D; run orvelle reimport --help.", EXIT_USAGE);
        else paths.push_back(a);
    }
    // Exactly two positional arguments are needed. One or three are rejected before anything is
    // read.
    if (paths.size() != 2 || out.empty())
        return complain("Name the book, the manuscript and -o OUT; run orvelle reimport --help.", EXIT_USAGE);
    const std::string& bookPath = paths[0];
    const std::string& manuscript = paths[1];
    // Checked before any reading, so naming the book as -o OUT fails at once and the book is never
    // touched.
    if (sameFile(out, bookPath))
        return complain("Write the reimported book to a new file with -o; the book you named stays as it was.", EXIT_USAGE);
    // The manuscript is checked for a refusal before the book is read.
    if (auto refused = import::reimportRefusal(manuscript)) return complain(*refused, EXIT_USAGE);

    int code = 0;
    std::optional<json::Json> book = readBookArg(bookPath, code);
    if (!book) return code;
    // Fonts a book file carries go into the new file with it.
    json::Json userFonts = json::Json::object();
    // Only a book file gives fonts. If reading or unpacking it fails, userFonts silently stays
    // empty and the run goes on.
    if (isBookFilePath(bookPath))
        if (auto bytes = readFile(bookPath))
            if (auto file = model::readBookFile(std::move(*bytes), bookPath)) userFonts = std::move(file->userFonts);

    auto bytes = readFile(manuscript);
    if (!bytes) return complain("Orvelle couldn\u2019t read \u201C" + manuscript + "\u201D.", EXIT_USAGE);
    const import::ReimportPlan plan = import::planReimport(*book, manuscript);
    // A changed title or an unmarked book prints the plan's question on standard error but doesn't
    // stop the reimport.
    if (!plan.changedTitles.empty() || !plan.marked) std::cerr << plan.question << "\n";
    import::ReimportOptions options;
    options.dropOpenComments = dropComments;
    auto done = import::reimportBook(*book, manuscript, *bytes, options);
    if (!done) return complain(done.error(), EXIT_FAILED);
    // When reimportBook asks about leaving open comments behind, the run stops with EXIT_FAILED
    // and writes nothing.
    if (!done->ask.empty()) return complain(done->ask + " Run again with --drop-comments to go on.", EXIT_FAILED);

    std::string data;
    if (isBookFilePath(out)) {
        // The predicate answers no for every font name it is given.
        auto fonts = model::backupFontsToInstall(userFonts, [](std::string_view) { return false; });
        auto packed = model::packBook(done->book, fonts);
        if (!packed) return complain(packed.error(), EXIT_FAILED);
        data = std::move(*packed);
    } else {
        // A JSON output holds only the book, so the carried fonts go only into book files.
        data = json::stringify(done->book);
    }
    if (auto written = writeFileAtomic(out, data); !written) return complain(written.error(), EXIT_FAILED);
    // The message is printed only once the file was written.
    std::cout << done->message << "\n";
    return 0;
}

}  // namespace orvelle::cli
