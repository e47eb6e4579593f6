// orvelle import: manuscripts (and book files, library backups) as book files.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <new>
#include <optional>

#include "cli/cli.h"
#include "core/aids/counts.h"
#include "core/base/ids.h"
#include "core/base/pool.h"
#include "core/import/manuscript.h"
#include "core/model/book_file.h"
#include "core/model/util.h"

namespace orvelle::cli {

namespace {

const char* const IMPORT_HELP =
    "Usage: orvelle import FILE... [-o OUT.orvelle | -d DIR]\n"
    "\n"
    "Makes a book file of each manuscript: Word (.docx), OpenDocument (.odt), RTF,\n"
    "Markdown, HTML, EPUB or plain text, Vellum books and Scrivener projects (the\n"
    ".vellum or .scriv folder itself, or a zip of it); book files and library\n"
    "backups are read as they are. Prints each book's title, its elements by type\n"
    "and its words.\n"
    "\n"
    "  -o OUT.orvelle   the book file to write (one book only)\n"
    "  -d DIR           the folder to write into, each book named after its title\n"
    "                   (the current folder when neither is given)\n"
    "\n"
    "A file that can't be imported is reported and the others go on; the exit\n"
    "status is 1 when any failed.\n";

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A free name in the folder: the title's slug, then slug-2, slug-3 and so on,
// so importing never overwrites a book file already there.
std::string freePath(const std::string& dir, const std::string& title) {
    std::string base = (dir.empty() ? "" : dir + "/") + titleSlug(title);
    std::string path = base + ".orvelle";
    for (int n = 2; exists(path); ++n) path = base + "-" + std::to_string(n) + ".orvelle";
    return path;
}

void describe(const json::Json& book, const std::string& path) {
    std::map<std::string, int> types;
    std::vector<std::string> order;
    std::size_t words = 0;
    for (const json::Json& el : book["elements"]) {
        std::string type = model::str(el, "type");
        if (!types.count(type)) order.push_back(type);
        ++types[type];
        words += aids::wordsOfElement(el, book.contains("notes") ? &book["notes"] : nullptr);
    }
    std::cout << model::str(book, "title") << "  \u2192 " << path << "\n  ";
    for (std::size_t i = 0; i < order.size(); ++i)
        std::cout << (i ? ", " : "") << types[order[i]] << " " << order[i];
    std::cout << "\n  " << words << (words == 1 ? " word" : " words") << "\n";
}

// One file read and converted, before anything is written.
struct Read {
    bool unreadable = false;
    bool outOfMemory = false;
    std::optional<Result<std::vector<import::ImportedBook>>> books;
};

// A folder named on the command line: a Scrivener or Vellum package, read
// file by file as the desktop reads the folder it packs, else a sentence.
Result<std::vector<import::ImportedBook>> importFolder(const std::string& folder) {
    std::filesystem::path path(folder);
    std::string name = path.filename().string();
    if (name.empty()) name = path.parent_path().filename().string();
    std::string ext = import::extensionOf(name);
    if (ext != "scriv" && ext != "vellum")
        return fail("\u201C" + folder +
                    "\u201D is a folder. Name the manuscripts in it to import them; of folders, only Scrivener "
                    "(.scriv) projects and Vellum (.vellum) books are imported whole.");
    auto files = import::packageFromFolder(folder);
    if (!files) return fail("Orvelle couldn\u2019t read the folder \u201C" + folder + "\u201D.");
    return import::importPackage(name, *files, nullptr);
}

Read readOne(const std::string& file) {
    Read read;
    // A file too big to hold in memory is reported like any other failure
    // and the rest still come in.
    try {
        if (isFolder(file)) {
            read.books.emplace(importFolder(file));
            return read;
        }
        auto bytes = readFile(file);
        if (!bytes) {
            read.unreadable = true;
            return read;
        }
        read.books.emplace(import::importFile(file, *bytes, nullptr));
    } catch (const std::bad_alloc&) {
        read.books.reset();
        read.outOfMemory = true;
    } catch (const std::exception&) {
        read.books.reset();
        read.unreadable = true;
    }
    return read;
}

// Writes the books of one file; false when anything failed (said on standard
// error).
bool writeOne(const std::string& file, Read& read, const std::string& out, const std::string& dir) {
    if (read.outOfMemory) {
        std::cerr << "Orvelle ran out of memory importing \u201C" << file << "\u201D.\n";
        return false;
    }
    if (read.unreadable) {
        std::cerr << "Orvelle couldn\u2019t read \u201C" << file << "\u201D.\n";
        return false;
    }
    auto& books = *read.books;
    if (!books) {
        std::cerr << books.error() << "\n";
        return false;
    }
    if (!out.empty() && books->size() > 1) {
        std::cerr << "\u201C" << file << "\u201D holds " << books->size()
                  << " books; use -d to write each into a folder.\n";
        return false;
    }
    bool done = true;
    for (const import::ImportedBook& b : *books) {
        // A book file's own fonts go into the new file with it.
        auto fonts = model::backupFontsToInstall(b.userFonts, [](std::string_view) { return false; });
        auto packed = model::packBook(b.book, fonts);
        if (!packed) {
            std::cerr << packed.error() << "\n";
            done = false;
            continue;
        }
        std::string path = out.empty() ? freePath(dir, model::str(b.book, "title")) : out;
        if (auto written = writeFileAtomic(path, *packed); !written) {
            std::cerr << written.error() << "\n";
            done = false;
            continue;
        }
        describe(b.book, path);
    }
    return done;
}

}  // namespace

int runImport(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    std::string out, dir;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << IMPORT_HELP;
            return 0;
        }
        if (a == "-o" || a == "-d") {
            if (i + 1 >= args.size()) return complain(a + " needs a " + (a == "-o" ? "file" : "folder") + " name.", EXIT_USAGE);
            (a == "-o" ? out : dir) = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            return complain("orvelle import has no option \u201C" + a + "\u201D; run orvelle import --help.", EXIT_USAGE);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return complain("Name the files to import; run orvelle import --help.", EXIT_USAGE);
    if (!out.empty() && !dir.empty()) return complain("Give either -o or -d, not both.", EXIT_USAGE);
    if (!out.empty() && files.size() > 1) return complain("-o writes one book; use -d for several files.", EXIT_USAGE);
    if (!dir.empty() && !isFolder(dir)) return complain("There is no folder \u201C" + dir + "\u201D.", EXIT_USAGE);

    // Files are read and converted side by side, a pool's worth at a time so
    // a big folder never sits in memory whole; they are written one by one in
    // the order named, so names and messages come out as with one thread.
    bool failed = false;
    TaskPool& pool = sharedPool();
    for (std::size_t first = 0; first < files.size(); first += pool.threads()) {
        const std::size_t count = std::min<std::size_t>(pool.threads(), files.size() - first);
        std::vector<Read> reads = pool.map<Read>(count, [&](std::size_t k) { return readOne(files[first + k]); });
        for (std::size_t k = 0; k < count; ++k) {
            try {
                if (!writeOne(files[first + k], reads[k], out, dir)) failed = true;
            } catch (const std::bad_alloc&) {
                std::cerr << "Orvelle ran out of memory importing \u201C" << files[first + k] << "\u201D.\n";
                failed = true;
            }
            reads[k] = Read();
        }
    }
    return failed ? EXIT_FAILED : 0;
}

}  // namespace orvelle::cli
