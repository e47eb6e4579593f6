// orvelle generate: a book's ebooks for the chosen stores, its print PDF and
// its Word file, under the names the Generate dialog gives them.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "cli/book_arg.h"
#include "cli/cli.h"
#include "cli/cover_run.h"
#include "core/base/base64.h"
#include "core/base/ids.h"
#include "core/base/pool.h"
#include "core/base/json.h"
#include "core/ebook/docx_export.h"
#include "core/ebook/epub.h"
#include "core/ebook/pictures.h"
#include "core/ebook/platforms.h"
#include "core/model/book.h"
#include "core/model/book_file.h"
#include "core/model/util.h"
#include "core/print/print_job.h"
#include "core/render/styles.h"

namespace orvelle::cli {

namespace {

// Printed as soon as --help or -h is met, ending the command with status 0; an unknown option
// earlier on the command line has already ended it with a usage error by then.
const char* const GENERATE_HELP =
    "Usage: orvelle generate BOOK... [--platform P ...] [--print] [--docx] [--epub2] [--small-kindle] [--date]\n"
    "                        [--zip] [-o DIR]\n"
    "\n"
    "Writes the book's EPUB for each store into DIR (the current folder without\n"
    "-o), named as the Generate dialog names them (TITLE-Kindle.epub,\n"
    "TITLE-Kobo.kepub.epub ...), and prints each file's path. BOOK is a book file\n"
    "(.orvelle) or a book as JSON.\n"
    "\n"
    "  --platform P     kindle, apple, nook, kobo, google, tolino, ream, direct,\n"
    "                   generic, or all; repeat it or separate with commas.\n"
    "                   Without it, the stores last chosen for the book.\n"
    "  --print          also write the print PDF (TITLE-Print.pdf), laid out with the\n"
    "                   book's print settings\n"
    "  --docx           also write the Word file (TITLE.docx)\n"
    "  --cover          also write the full-wrap print cover as a PDF, named as\n"
    "                   orvelle cover names it (TITLE paperback cover 6×9 302p\n"
    "                   cream.pdf), for the page count of the print PDF when this\n"
    "                   run writes it; see orvelle cover --help\n"
    "                   With --print, --cover or --docx and no --platform, no EPUB\n"
    "                   is written.\n"
    "  --epub2          write the generic file as EPUB 2 for older stores, whenever\n"
    "                   it is written: chosen with --platform generic or all, or\n"
    "                   among the book's last stores. With no --platform, it adds\n"
    "                   the generic file when the book's stores leave it out.\n"
    "  --small-kindle   smaller Kindle pictures (up to 800 pixels wide)\n"
    "  --date           add today's date to the file names\n"
    "  --zip            also write every file into one TITLE-Generated.zip with a\n"
    "                   folder for each store\n"
    "\n"
    "With a cover, each store also gets its cover picture as TITLE-Store.jpg.\n"
    "\n"
    "A file that can't be built is reported and the others are still written;\n"
    "the exit status is then 1. What the author should know about a file that was\n"
    "written (a missing title or author, a picture that couldn't be read and was\n"
    "left out) goes to standard error after the file's label; the exit status\n"
    "stays 0. All files of one run share the book's identifier; a book without\n"
    "one gets a new one, which is not written back to BOOK.\n"
    "\n"
    "Several books are generated side by side, each into a folder of DIR named\n"
    "after its book file (novel.orvelle into DIR/novel/), with the same options.\n"
    "Each book's paths and messages are printed together, in the order the\n"
    "books were named, and its messages start with the book's path. The exit\n"
    "status is the worst of the books'.\n";

// Today's date in local time (YYYY-MM-DD), as the file names carry it.
std::string localDate() {
    // localtime_r fills the caller's struct rather than a shared one, which matters because
    // several books can be generated at once on pool threads, each calling this.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The format yields ten characters, so 16 leaves room for the terminator.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// What the command line asks of every book of the run.
struct Settings {
    // Store keys in the order they were named; empty means no --platform was given, and each book
    // may then fall back on its own stored list.
    std::vector<std::string> platforms;
    ebook::GenPrefs prefs;
    bool wantZip = false, wantPrint = false, wantWord = false, wantCover = false;
};

// One book's files into `dir`. Paths go to `out`, messages to `err`, each
// message after `who` (empty for a run of one book).
int generateBook(const std::string& path, Settings settings, const std::string& dir, std::ostream& out,
                 std::ostream& err, const std::string& who) {
    // Settings arrive by value, so adding the book's own stores or "generic" here changes only
    // this book's copy, not the other books running alongside it.
    std::vector<std::string>& platforms = settings.platforms;
    ebook::GenPrefs& prefs = settings.prefs;
    const bool wantZip = settings.wantZip, wantPrint = settings.wantPrint, wantWord = settings.wantWord,
               wantCover = settings.wantCover;
    // Shadows the file-level complain so that messages carry the book's prefix and go to `err`,
    // which is a buffer when several books run.
    auto complain = [&](const std::string& sentence, int code) {
        err << who << sentence << "\n";
        return code;
    };
    // Set only when the print PDF is built in this run; the full-wrap cover after the job loop
    // reads it.
    std::optional<int> printedPages;  // the print PDF's page count, for the cover

    int code = 0;
    std::ostringstream unread;
    // readBookArg writes its own message into `unread` and sets `code`.
    std::optional<json::Json> book = readBookArg(path, code, unread);
    // Trailing newlines are cut because complain adds one: "bad file\n\n" becomes "bad file"; an
    // all-newline or empty message gives npos + 1 == 0, so nothing is printed but the prefix.
    if (!book) return complain(unread.str().substr(0, unread.str().find_last_not_of('\n') + 1), code);
    // Taken before the book's stores are added below, so the --epub2 step can tell stores the user
    // named from stores the book supplied.
    const bool platformsNamed = !platforms.empty();
    // The book's "platforms" list is used only when nothing at all was asked; entries that are not
    // strings or are unknown to platformInfo are skipped silently.
    if (platforms.empty() && !wantPrint && !wantWord && !wantCover)
        if (auto it = book->find("platforms"); it != book->end() && it->is_array())
            for (const json::Json& p : *it)
                if (p.is_string() && ebook::platformInfo(p.get<std::string>())) platforms.push_back(p);
    const bool generic = std::find(platforms.begin(), platforms.end(), "generic") != platforms.end();
    // When no stores were named, "generic" is added even if only --print, --docx or --cover was
    // given; when stores were named, it is only a warning and the run goes on.
    if (prefs.genericFormat == "epub2" && !generic) {
        // Asking for EPUB 2 is asking for the one file that can be EPUB 2.
        if (!platformsNamed) platforms.push_back("generic");
        else err << who << "--epub2 changes only the generic file, which this run doesn’t write; add --platform generic.\n";
    }
    // Still empty here when the book lists no known store and no other file was asked for.
    if (platforms.empty() && !wantPrint && !wantWord && !wantCover)
        return complain("Choose at least one platform.", EXIT_USAGE);

    std::error_code error;
    // The error_code overload does not throw, and a folder that already exists is not an error.
    std::filesystem::create_directories(dir, error);
    if (error) return complain("Orvelle couldn’t make the folder “" + dir + "”.", EXIT_FAILED);

    // The cover is expected as a data URL; an empty string means the book has none.
    const std::string cover = model::str(*book, "cover");
    std::string coverBytes;
    // Only base64 image data URLs are decoded. For example, "data:image/jpeg;base64,AAAA" has its
    // comma at 22, its prefix ends in ";base64", and the bytes after the comma are decoded. A
    // cover in any other form still sets hasCover below but leaves coverBytes empty.
    if (auto comma = cover.find(','); cover.starts_with("data:image/") && comma != std::string::npos &&
                                      cover.substr(0, comma).ends_with(";base64"))
        coverBytes = base64Decode(std::string_view(cover).substr(comma + 1));

    ebook::GenRequest request;
    request.platforms = platforms;
    request.genericEpub2 = prefs.genericFormat == "epub2";
    request.hasCover = !cover.empty();
    request.print = wantPrint;
    request.word = wantWord;
    // The slug names every file of the run, the zip included.
    request.base = titleSlug(model::str(*book, "title"));
    // Becomes part of each file name, for example "-2000-01-31" in the local time zone.
    if (prefs.appendDate) request.stamp = "-" + localDate();
    bool failed = false;
    std::vector<ebook::BuiltFile> built;
    // Each job carries a kind, a platform, a label and a file name; the loop below acts on the
    // kind.
    const std::vector<ebook::GenJob> jobs = ebook::genJobs(request);
    // Every store's EPUB at once: they share most of their making.
    std::vector<ebook::EpubOptions> stores;
    // One options entry per EPUB job, in job order. The loop below takes the results back by
    // counting EPUB jobs with nextEpub, so both loops must walk `jobs` in the same order.
    for (const ebook::GenJob& job : jobs)
        if (job.kind == "epub") {
            stores.emplace_back();
            stores.back().platform = job.platform;
            stores.back().prefs = prefs;
        }
    std::vector<Result<ebook::EpubFile>> epubs = ebook::buildEpubs(*book, stores);
    // Later files of this run share what the EPUBs settled.
    for (const auto& epub : epubs)
        if (epub)
            for (const auto& [key, value] : epub->changes.items()) (*book)[key] = value;
    // Every successful EPUB's changes are merged into the book before the other files are made;
    // when two EPUBs set the same key, the later one wins.
    std::size_t nextEpub = 0;
    for (const ebook::GenJob& job : jobs) {
        // Starts as a failure. Every known kind replaces it, and an unknown kind is skipped by
        // `continue` before this value is checked.
        Result<std::string> bytes = fail("");
        if (job.kind == "epub") {
            // Advanced only on EPUB jobs, so it stays in step with the results of buildEpubs.
            auto& epub = epubs[nextEpub++];
            if (epub) {
                for (const std::string& warning : epub->warnings) err << who << job.label << ": " << warning << "\n";
                bytes = std::move(epub->bytes);
            } else {
                bytes = fail(epub.error());
            }
        } else if (job.kind == "print") {
            // Notes go to standard error so the printed paths stay clean.
            print::PrintPdfOptions options;
            // rfind at position 0 is a starts-with test, so only per-page progress notes are
            // dropped.
            options.progress = [&](const std::string& note) {
                if (note.rfind("Writing page ", 0) == 0) return;  // one line per page is only noise here
                err << who << note << "\n";
            };
            // Laid out with the book's current style, the same style the health command uses.
            auto pdf = print::printPdf(*book, render::currentStyle(*book, json::Json::array()), print::bookFaces(),
                                       options);
            if (pdf) {
                if (!pdf->missing.empty()) {
                    std::string list;
                    // Joins the missing characters with single spaces: {"α", "β"} gives "α β".
                    for (const std::string& c : pdf->missing) list += (list.empty() ? "" : " ") + c;
                    err << who << job.label << ": No font in this book can print " << list
                              << "; they print as boxes.\n";
                }
                for (const std::string& warning : pdf->warnings) err << who << job.label << ": " << warning << "\n";
                // Recorded only when the PDF was built, so a failed print leaves the cover to
                // count the pages another way.
                printedPages = pdf->pages;
                bytes = std::move(pdf->bytes);
            } else {
                bytes = fail(pdf.error());
            }
        } else if (job.kind == "docx") {
            auto docx = ebook::buildDocx(*book);
            if (docx) bytes = std::move(*docx);
            else bytes = fail(docx.error());
        } else if (job.kind == "cover") {
            // Gets the raw cover bytes decoded above; the second argument is true only for the
            // tolino job.
            auto jpeg = ebook::coverJPEG(coverBytes, job.platform == "tolino");
            if (jpeg) bytes = std::move(*jpeg);
            else bytes = fail("the cover picture couldn’t be read");
        } else {
            // Unknown kinds print nothing and do not count as failures.
            continue;
        }
        if (!bytes) {
            failed = true;
            // The reason is a sentence of its own; its full stop gives way to the one after it.
            std::string why = bytes.error();
            // For example, a reason of "disk full." is printed as "Couldn’t build this file: disk
            // full. Try again. …", with one full stop instead of two.
            if (!why.empty() && why.back() == '.') why.pop_back();
            err << who << job.label << ": Couldn’t build this file: " << why
                      << ". Try again. If it keeps happening, check the pictures and fonts in this book.\n";
            continue;
        }
        std::string target = (std::filesystem::path(dir) / job.file).string();
        // writeFileAtomic's error is already a whole sentence naming the path, so only the label
        // goes before it.
        if (auto written = writeFileAtomic(target, *bytes); !written) {
            failed = true;
            err << who << job.label << ": " << written.error() << "\n";
            continue;
        }
        out << target << "\n";
        // Only files that were written are kept, and these alone go into the zip.
        built.push_back({job, std::move(*bytes)});
    }
    // Handled after the job loop so that it can use the page count of a print PDF written in this
    // run.
    if (wantCover) {
        // The wrap fits the pages just printed, else the book's count.
        const std::string label = "Full-wrap cover";
        // Passed the print PDF's page count if there is one; otherwise coverPageCount counts the
        // book's pages itself.
        auto pages = coverPageCount(*book, printedPages);
        auto file = pages ? makeCover(*book, *pages, false, print::CoverFormat::Pdf)
                          : Result<CoverFile>(fail("The pages couldn’t be counted: " + pages.error()));
        // Left empty when the cover failed, since there is then no name to join.
        std::string target = file ? (std::filesystem::path(dir) / file->name).string() : "";
        if (!file) {
            failed = true;
            err << who << label << ": " << file.error() << "\n";
        } else if (auto written = writeFileAtomic(target, file->bytes); !written) {
            failed = true;
            err << who << label << ": " << written.error() << "\n";
        } else {
            // Advice is printed only once the file has been written.
            for (const std::string& advice : file->advice) err << who << label << ": " << advice << "\n";
            out << target << "\n";
        }
    }
    // At least two files must have been written by the job loop; a run that wrote one file gets no
    // zip, and the full-wrap cover is never part of `built`.
    if (wantZip && built.size() >= 2) {
        std::string top = ebook::zipFolderName(model::str(*book, "title"), model::str(*book, "subtitle"),
                                               prefs.subtitleFolder);
        auto zip = ebook::generatedZip(top, built);
        // Without --date a book slugged "my-novel" gets "my-novel-Generated.zip".
        std::string target = (std::filesystem::path(dir) / (request.base + "-Generated" + request.stamp + ".zip")).string();
        // When the zip itself could not be made, a generic message stands in for its reason.
        auto written = zip ? writeFileAtomic(target, *zip) : Status(fail("Orvelle couldn’t write “" + target + "”."));
        if (!written) {
            failed = true;
            err << who << written.error() << "\n";
        } else {
            out << target << "\n";
        }
    }
    return failed ? EXIT_FAILED : 0;
}

}  // namespace

// Every argument is parsed before any book is read, so a bad option stops the run with nothing
// written.
int runGenerate(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    std::string dir = ".";
    Settings settings;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << GENERATE_HELP;
            return 0;
        }
        // The value is taken as given, even if it starts with '-'; a later -o or --out replaces an
        // earlier one.
        if (a == "--platform" || a == "-o" || a == "--out") {
            if (i + 1 >= args.size()) return complain(a + " needs a value.", EXIT_USAGE);
            const std::string& value = args[++i];
            if (a != "--platform") {
                dir = value;
                continue;
            }
            std::size_t start = 0;
            // The loop runs to k == size so that the last piece is handled: "kindle,kobo" yields
            // "kindle" at the comma (k = 6) and "kobo" at the end (k = 11), and empty pieces from
            // ",," are skipped.
            for (std::size_t k = 0; k <= value.size(); ++k) {
                if (k < value.size() && value[k] != ',') continue;
                std::string key = value.substr(start, k - start);
                start = k + 1;
                if (key.empty()) continue;
                // "all" replaces any stores named before it; stores named after it are appended,
                // so a key can appear twice.
                if (key == "all") {
                    settings.platforms = ebook::PLATFORM_ORDER();
                } else if (!ebook::platformInfo(key)) {
                    return complain("Orvelle doesn’t know the store platform “" + key +
                                        "”; run orvelle generate --help.",
                                    EXIT_USAGE);
                } else {
                    settings.platforms.push_back(key);
                }
            }
        } else if (a == "--date") {
            settings.prefs.appendDate = true;
        } else if (a == "--print") {
            settings.wantPrint = true;
        } else if (a == "--cover") {
            settings.wantCover = true;
        } else if (a == "--docx") {
            settings.wantWord = true;
        } else if (a == "--zip") {
            settings.wantZip = true;
        } else if (a == "--epub2") {
            settings.prefs.genericFormat = "epub2";
        } else if (a == "--small-kindle") {
            settings.prefs.kindleImages = "small";
        } else if (a.size() > 1 && a[0] == '-') {
            return complain("orvelle generate has no option “" + a + "”; run orvelle generate --help.", EXIT_USAGE);
        } else {
            paths.push_back(a);
        }
    }
    if (paths.empty()) return complain("Name the book file to generate; run orvelle generate --help.", EXIT_USAGE);
    // A single book writes straight into DIR, not into a subfolder, and its messages carry no
    // prefix.
    if (paths.size() == 1) return generateBook(paths.front(), settings, dir, std::cout, std::cerr, "");

    // Each book its own folder, named after its file; two files of one name
    // (from different folders) get "name 2", "name 3" ...
    std::vector<std::string> dirs;
    // Counts each stem: "a/novel.orvelle" and "b/novel.orvelle" go to "novel" and "novel 2".
    std::map<std::string, int> taken;
    for (const std::string& path : paths) {
        std::string name = std::filesystem::path(path).stem().string();
        // Stems such as an empty one, "." or ".." would not make a usable folder name.
        if (name.empty() || name == "." || name == "..") name = "book";
        if (int n = ++taken[name]; n > 1) name += " " + std::to_string(n);
        dirs.push_back((std::filesystem::path(dir) / name).string());
    }
    struct Outcome {
        int code = 0;
        std::string out, err;
    };
    // Each book gets its own copy of the settings and its own string streams, so books running at
    // once never interleave their output.
    std::vector<Outcome> outcomes = sharedPool().map<Outcome>(paths.size(), [&](std::size_t k) {
        std::ostringstream out, err;
        Outcome outcome;
        outcome.code = generateBook(paths[k], settings, dirs[k], out, err, paths[k] + ": ");
        outcome.out = out.str();
        outcome.err = err.str();
        return outcome;
    });
    int code = 0;
    // Output is printed only after every book has finished, in the order the books were named,
    // whatever order they finished in.
    for (const Outcome& outcome : outcomes) {
        std::cout << outcome.out << std::flush;
        std::cerr << outcome.err << std::flush;
        // The largest exit code among the books is returned.
        code = std::max(code, outcome.code);
    }
    return code;
}

}  // namespace orvelle::cli
