// orvelle preview: one page of a book's print layout as a picture, painted
// as the print preview paints it.
#include <cmath>
#include <iostream>
#include <optional>

#include "cli/book_arg.h"
#include "cli/cli.h"
#include "core/base/json.h"
#include "core/model/book.h"
#include "core/model/book_file.h"
#include "core/print/page_picture.h"
#include "core/print/print_job.h"
#include "core/render/styles.h"

namespace orvelle::cli {

namespace {

// Printed with exit 0 on --help or -h, unless an earlier argument was already rejected.
const char* const PREVIEW_HELP =
    "Usage: orvelle preview BOOK --page N [--scale S] [--bleed] -o PAGE.png\n"
    "\n"
    "Lays the book out for print and writes page N (from 1) as a PNG picture,\n"
    "as the print preview shows it. BOOK is a book file (.orvelle) or a book as\n"
    "JSON. The book's own print settings (trim, margins, fonts) are used.\n"
    "\n"
    "  --page N     the page to show, from 1 (default 1)\n"
    "  --scale S    pixels per point (default 2; at most 8)\n"
    "  --bleed      show the page with the book's bleed around the trim\n"
    "\n"
    "The number of pages is printed on standard output.\n";

// Accepts only a string that is wholly one finite number. Trailing text, "inf", "nan" and
// unparsable text all give nullopt.
std::optional<double> numberOf(const std::string& text) {
    try {
        std::size_t used = 0;
        double value = std::stod(text, &used);
        if (used == text.size() && std::isfinite(value)) return value;
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

int runPreview(const std::vector<std::string>& args) {
    std::string path, out;
    double scale = 2;
    int page = 1;
    bool bleed = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << PREVIEW_HELP;
            return 0;
        }
        if (a == "-o" || a == "--out" || a == "--page" || a == "--scale") {
            if (i + 1 >= args.size()) return complain(a + " needs a value.", EXIT_USAGE);
            const std::string& value = args[++i];
            if (a == "-o" || a == "--out") {
                out = value;
                continue;
            }
            auto n = numberOf(value);
            if (a == "--page") {
                // The page must be a whole number from 1 to 1e6: "3.0" passes and "2.5" fails. The
                // upper bound keeps the cast to int in range.
                if (!n || *n < 1 || *n != std::floor(*n) || *n > 1e6)
                    return complain("--page needs a page number from 1, not “" + value + "”.", EXIT_USAGE);
                page = static_cast<int>(*n);
            } else {
                // The scale must lie in (0, 8]: 8 passes, while 0 and 8.5 are rejected.
                if (!n || *n <= 0 || *n > 8)
                    return complain("--scale needs a number above 0 and at most 8, not “" + value + "”.", EXIT_USAGE);
                scale = *n;
            }
        } else if (a == "--bleed") {
            bleed = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return complain("orvelle preview has no option “" + a + "”; run orvelle preview --help.", EXIT_USAGE);
        } else if (path.empty()) {
            path = a;
        } else {
            return complain("orvelle preview shows one book at a time.", EXIT_USAGE);
        }
    }
    if (path.empty()) return complain("Name the book file to preview; run orvelle preview --help.", EXIT_USAGE);
    if (out.empty()) return complain("Say where the picture goes with -o PAGE.png.", EXIT_USAGE);

    int code = 0;
    std::optional<json::Json> book = readBookArg(path, code);
    if (!book) return code;

    print::FaceSet& faces = print::bookFaces();
    // The book is laid out with its current style and an empty array as the second argument, using
    // the shared face set that the picture is painted with.
    auto job = print::layoutForBook(*book, render::currentStyle(*book, json::Json::array()), faces);
    if (!job) return complain("The print preview couldn’t be built. " + job.error(), EXIT_FAILED);
    int count = static_cast<int>((*job)->layout.pages.size());
    // Only checked once the layout is known. For a 12-page book, --page 15 gives "The book has 12
    // pages; there is no page 15." with EXIT_FAILED.
    if (page > count)
        return complain("The book has " + std::to_string(count) + (count == 1 ? " page" : " pages") + "; there is no page " +
                            std::to_string(page) + ".",
                        EXIT_FAILED);
    print::PagePictureOptions options;
    options.scale = scale;
    // Without --bleed, options.bleed keeps its default.
    if (bleed) options.bleed = print::pdfBleed(*book, **job, true);
    auto picture = print::pagePicture((*job)->layout, page - 1, faces, options);
    if (!picture) return complain(picture.error(), EXIT_FAILED);
    if (auto written = writeFileAtomic(out, *picture); !written) return complain(written.error(), EXIT_FAILED);
    // The page count is printed only after the picture was written.
    std::cout << count << "\n";
    return 0;
}

}  // namespace orvelle::cli
