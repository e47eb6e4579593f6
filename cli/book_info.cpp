// orvelle sample and orvelle info: the sample book, and what a book holds.
#include <iostream>

#include "cli/book_arg.h"
#include "cli/cli.h"
#include "core/aids/counts.h"
#include "core/base/json.h"
#include "core/model/book.h"
#include "core/model/book_file.h"
#include "core/model/util.h"

namespace orvelle::cli {

namespace {

// Printed on standard output with exit 0 as soon as -h or --help is met while reading the
// arguments.
const char* const SAMPLE_HELP =
    "Usage: orvelle sample [-o FILE]\n"
    "\n"
    "Writes the sample book as JSON to FILE, or to standard output. A FILE ending\n"
    "in .orvelle gets a book file instead.\n";

const char* const INFO_HELP =
    "Usage: orvelle info FILE [--json]\n"
    "\n"
    "FILE is a book file (.orvelle) or a book as JSON (any other name, or - for\n"
    "standard input). Shows the book's title, author, language and edition kind,\n"
    "and each element's type, title and word count. With --json the same as one\n"
    "JSON object:\n"
    "{\"title\", \"author\", \"language\", \"edition\", \"elements\": [{\"id\", \"type\", \"title\", \"words\"}]}\n";

// Book files are told by their extension; everything else is read and
// written as plain JSON, as before.
bool isBookFile(const std::string& path) {
    // The last eight characters, with ASCII capitals lowered, must be ".orvelle". An empty path is
    // shorter than that, so it gives false.
    constexpr std::string_view EXTENSION = ".orvelle";
    if (path.size() < EXTENSION.size()) return false;
    std::string tail = path.substr(path.size() - EXTENSION.size());
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == EXTENSION;
}

}  // namespace

int runSample(const std::vector<std::string>& args) {
    std::string out;
    // Options are read left to right, so a later -o replaces an earlier one, and an -o with
    // nothing after it stops with a usage error.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::cout << SAMPLE_HELP;
            return 0;
        }
        if (args[i] == "-o" || args[i] == "--out") {
            if (i + 1 >= args.size()) return complain(args[i] + " needs a file name.", EXIT_USAGE);
            out = args[++i];
        } else {
            return complain("orvelle sample has no option “" + args[i] + "”; run orvelle sample --help.", EXIT_USAGE);
        }
    }
    json::Json book = model::sampleBook();
    model::ensureDefaults(book);
    std::string text;
    // With no -o, out is empty, isBookFile returns false and the sample goes to standard output as
    // pretty JSON. A packed book file is made only when the -o name ends in .orvelle.
    if (isBookFile(out)) {
        auto packed = model::packBook(book);
        if (!packed) return complain(packed.error(), EXIT_FAILED);
        text = std::move(*packed);
    } else {
        text = json::stringifyPretty(book) + "\n";
    }
    if (out.empty()) {
        std::cout << text;
        return 0;
    }
    if (auto written = writeFileAtomic(out, text); !written) return complain(written.error(), EXIT_FAILED);
    return 0;
}

int runInfo(const std::vector<std::string>& args) {
    std::string path;
    bool asJson = false;
    // A lone "-" is one character long, so it becomes the path (standard input) instead of being
    // refused as an option.
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << INFO_HELP;
            return 0;
        }
        if (a == "--json") asJson = true;
        else if (a.size() > 1 && a[0] == '-') return complain("orvelle info has no option “" + a + "”; run orvelle info --help.", EXIT_USAGE);
        else if (path.empty()) path = a;
        else return complain("orvelle info reads one book at a time.", EXIT_USAGE);
    }
    if (path.empty()) return complain("Name the book file to show; run orvelle info --help.", EXIT_USAGE);
    auto text = readFile(path);
    if (!text) return complain("Orvelle couldn’t read “" + path + "”.", EXIT_USAGE);
    std::optional<json::Json> book;
    // Same reading steps as readBookArg: a zipped book file by extension or signature, else JSON
    // that is parsed and migrated. Here each failure is reported through complain.
    if (isBookFileData(path, *text)) {
        auto file = model::readBookFile(std::move(*text), path);
        if (!file) return complain(file.error(), EXIT_FAILED);
        book = std::move(file->book);
    } else {
        auto data = json::parse(*text);
        book = data ? model::migrate(std::move(*data)) : std::nullopt;
    }
    if (!book) return complain("That book couldn’t be read.", EXIT_FAILED);
    model::ensureDefaults(*book);

    json::Json info = json::Json::object();
    info["title"] = model::str(*book, "title");
    info["author"] = model::str(*book, "author");
    info["language"] = model::str(*book, "language", "en");
    info["edition"] = model::editionKind(*book);
    json::Json elements = json::Json::array();
    for (const json::Json& el : (*book)["elements"])
        elements.push_back({{"id", model::str(el, "id")},
                            {"type", model::str(el, "type")},
                            {"title", model::str(el, "title")},
                            {"words", aids::wordsOfElement(el, book->contains("notes") ? &(*book)["notes"] : nullptr)}});
    info["elements"] = elements;
    if (asJson) {
        std::cout << json::stringifyPretty(info) << "\n";
        return 0;
    }

    std::cout << "Title:    " << info["title"].get<std::string>() << "\n"
              << "Author:   " << info["author"].get<std::string>() << "\n"
              << "Language: " << info["language"].get<std::string>() << "\n"
              << "Edition:  " << info["edition"].get<std::string>() << "\n"
              << "Elements: " << elements.size() << "\n";
    // n numbers the listed elements from 1, and total sums their word counts for the closing
    // "Words:" line.
    std::size_t total = 0, n = 0;
    for (const json::Json& el : elements) {
        std::string type = el["type"].get<std::string>();
        std::string title = el["title"].get<std::string>();
        std::size_t words = el["words"].get<std::size_t>();
        total += words;
        std::string num = std::to_string(++n);
        // The number is right-aligned in three columns and the type padded to sixteen, with at
        // least one space. Element 7 of type "chapter" prints four spaces, "7", two spaces,
        // "chapter" and nine spaces.
        std::cout << "  " << std::string(num.size() < 3 ? 3 - num.size() : 0, ' ') << num << "  " << type
                  << std::string(type.size() < 16 ? 16 - type.size() : 1, ' ') << (title.empty() ? "—" : title);
        // An element with no words gets no count, and a count of one is printed as "word".
        if (words) std::cout << "  (" << words << (words == 1 ? " word)" : " words)");
        std::cout << "\n";
    }
    std::cout << "Words:    " << total << "\n";
    return 0;
}

}  // namespace orvelle::cli
