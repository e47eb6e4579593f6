// orvelle cover: a book's full-wrap print cover, or the template a designer
// works to, as a PDF or a PNG picture.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>

#include "cli/book_arg.h"
#include "cli/cli.h"
#include "cli/cover_run.h"
#include "core/base/json.h"
#include "core/model/util.h"
#include "core/print/cover.h"
#include "core/print/print_job.h"
#include "core/print/settings.h"
#include "core/render/styles.h"

namespace orvelle::cli {

namespace {

const char* const COVER_HELP =
    "Usage: orvelle cover BOOK [--template] [--png | --pdf] [--pages N] [-o FILE]\n"
    "\n"
    "Writes the book's full-wrap print cover (back, spine and front in one\n"
    "picture, with the bleed, or the wrap of a hardcover) and prints the path of\n"
    "the file. BOOK is a book file (.orvelle) or a book as JSON. The printer,\n"
    "binding, paper and reading direction are the book's cover choices in its\n"
    "print settings; the trim is the book's trim; the design is the book's Full\n"
    "Cover design, round its ebook cover.\n"
    "\n"
    "  --template   write the cover template instead: the trim, bleed, spine,\n"
    "               safe areas and barcode area drawn as guides for a designer\n"
    "  --pdf        a PDF whose page is the whole cover, with its trim and bleed\n"
    "               boxes set (the default)\n"
    "  --png        a picture at 300 dpi\n"
    "  --pages N    the book's page count; without it the book's last count,\n"
    "               else the pages of a fresh print layout\n"
    "  -o FILE      where the file goes; without it, the cover's own name in the\n"
    "               current folder (TITLE paperback cover 6×9 302p cream.pdf)\n"
    "\n"
    "The size of the cover and what the author should know about it (a picture\n"
    "too small for a sharp print) go to standard error. Nothing is written when\n"
    "the cover can't be made: a missing or unreadable picture, a picture in CMYK,\n"
    "more pages than the binding allows.\n";

}  // namespace

// The page count is chosen in three steps. A count given on the command line wins. Otherwise the
// book's "printPageCount" is used if it is a number of at least 1, rounded to the nearest page
// (301.6 gives 302). Otherwise the pages are counted from a fresh layout of the book.
Result<int> coverPageCount(const json::Json& book, std::optional<int> given) {
    if (given) return *given;
    auto it = book.find("printPageCount");
    if (it != book.end() && it->is_number() && it->get<double>() >= 1)
        return static_cast<int>(std::lround(it->get<double>()));
    // printPrefs is handed a copy, so whatever it does to its argument does not reach the book
    // that is counted.
    json::Json copy = book;
    json::Json settings = print::printPrefs(copy);
    return print::countPages(book, render::currentStyle(book, json::Json::array()), settings, print::bookFaces());
}

Result<CoverFile> makeCover(const json::Json& book, int pages, bool templ, print::CoverFormat format) {
    // The geometry built from the book's cover state and the page count drives everything after
    // it: the printable check, the bytes, the file name and the summary.
    print::CoverState state = print::coverState(book, pages);
    print::CoverGeometry g = print::coverGeometry(state);
    // coverPrintable is checked before any picture or PDF is made, so a cover that can't print
    // yields only its error.
    if (auto printable = print::coverPrintable(g); !printable) return fail(printable.error());
    const char* ext = format == print::CoverFormat::Pdf ? "pdf" : "png";
    CoverFile file;
    file.geometry = g;
    if (templ) {
        auto out = print::coverTemplate(g, format, print::bookFaces());
        if (!out) return fail(out.error());
        file.bytes = std::move(out->bytes);
        file.name = print::coverTemplateName(book, g, ext);
    } else {
        print::FullCoverOptions options;
        options.format = format;
        auto out = print::fullCover(book, render::currentStyle(book, json::Json::array()), g, print::ccSettings(book),
                                    print::bookFaces(), options);
        if (!out) return fail(out.error());
        file.bytes = std::move(out->bytes);
        file.advice = std::move(out->advice);
        file.name = print::coverFileName(book, g, ext);
    }
    // Sizes are in inches, rounded by round3, giving for example "Paperback cover 13.005 × 9.25
    // in, spine 0.755 in, 302 pages".
    file.summary = std::string(g.hard ? "Hardcover" : "Paperback") + " cover " + json::formatNumber(print::round3(g.w)) +
                   " × " + json::formatNumber(print::round3(g.h)) + " in, spine " +
                   json::formatNumber(print::round3(g.spine)) + " in, " + std::to_string(g.pages) + " pages";
    // A pages note, when there is one, goes first in advice, ahead of anything fullCover returned.
    if (std::string note = print::coverPagesNote(g); !note.empty()) file.advice.insert(file.advice.begin(), note);
    return file;
}

int runCover(const std::vector<std::string>& args) {
    std::string path, out;
    bool templ = false;
    print::CoverFormat format = print::CoverFormat::Pdf;
    std::optional<int> pages;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << COVER_HELP;
            return 0;
        }
        // These three options take a value: --pages is parsed as a count, and the other two set
        // the output path.
        if (a == "-o" || a == "--out" || a == "--pages") {
            if (i + 1 >= args.size()) return complain(a + " needs a value.", EXIT_USAGE);
            const std::string& value = args[++i];
            if (a == "--pages") {
                std::size_t used = 0;
                long n = 0;
                // stol must use every character. "12abc" stops after 2 of its 5 characters and
                // "abc" throws, which leaves used at 0; either way used falls short of the length
                // and the value is refused, as are counts below 1 or above 100000.
                try {
                    n = std::stol(value, &used);
                } catch (...) {
                    used = 0;
                }
                if (used != value.size() || n < 1 || n > 100000)
                    return complain("--pages needs a page count from 1, not “" + value + "”.", EXIT_USAGE);
                pages = static_cast<int>(n);
            } else {
                out = value;
            }
        } else if (a == "--template") {
            templ = true;
        } else if (a == "--png") {
            format = print::CoverFormat::Png;
        } else if (a == "--pdf") {
            format = print::CoverFormat::Pdf;
        } else if (a.size() > 1 && a[0] == '-') {
            return complain("orvelle cover has no option “" + a + "”; run orvelle cover --help.", EXIT_USAGE);
        } else if (path.empty()) {
            path = a;
        } else {
            return complain("orvelle cover makes one book’s cover at a time.", EXIT_USAGE);
        }
    }
    if (path.empty()) return complain("Name the book file to make the cover of; run orvelle cover --help.", EXIT_USAGE);

    int code = 0;
    std::optional<json::Json> book = readBookArg(path, code);
    if (!book) return code;
    // A page count that can't be worked out stops the run before any cover is made.
    auto count = coverPageCount(*book, pages);
    if (!count) return complain("The pages couldn’t be counted: " + count.error(), EXIT_FAILED);
    auto file = makeCover(*book, *count, templ, format);
    if (!file) return complain(file.error(), EXIT_FAILED);
    // The summary and advice go to standard error and only the written path goes to standard
    // output, so a script can capture the path alone.
    std::cerr << file->summary << "\n";
    for (const std::string& advice : file->advice) std::cerr << advice << "\n";
    // Without -o the cover's own file name is used, as a path relative to the current folder.
    std::string target = out.empty() ? file->name : out;
    if (auto written = writeFileAtomic(target, file->bytes); !written) return complain(written.error(), EXIT_FAILED);
    std::cout << target << "\n";
    return 0;
}

}  // namespace orvelle::cli
