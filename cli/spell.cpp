// orvelle spell: the doubtful words of a whole book, as the Check Spelling
// dialog lists them, with My Words and the series' words of this computer's
// library.
#include <iostream>

#include "cli/book_arg.h"
#include "cli/cli.h"
#include "core/aids/spell.h"
#include "core/aids/spell_words.h"
#include "core/base/text.h"
#include "core/model/util.h"

namespace orvelle::cli {

namespace {

const char* const SPELL_HELP =
    "Usage: orvelle spell BOOK [--us | --gb] [--json]\n"
    "\n"
    "Lists the words of the book that its spelling check doubts, with how often\n"
    "each occurs, the element it first occurs in and the likeliest corrections.\n"
    "BOOK is a book file (.orvelle) or a book as JSON. The book's own spelling is\n"
    "used unless one is chosen:\n"
    "  --us, --gb   check with American or British spelling\n"
    "  --json       print the report as JSON\n"
    "Exits with 0 when nothing is doubtful, 1 when something is.\n";

}  // namespace

// Exits 0 when the report has no words or after --help. It exits EXIT_FAILED both when words are
// doubtful and when the book, the report or the dictionary fails, and EXIT_USAGE for bad
// arguments.
int runSpell(const std::vector<std::string>& args) {
    std::string path, variant;
    bool asJson = false;
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << SPELL_HELP;
            return 0;
        }
        // The flag sets variant to "us" or "gb", and the later flag wins. When neither flag is
        // given, an empty variant is passed to spellReport.
        if (a == "--json") asJson = true;
        else if (a == "--us" || a == "--gb") variant = a.substr(2);
        else if (a.size() > 1 && a[0] == '-')
            return complain("orvelle spell has no option “" + a + "”; run orvelle spell --help.", EXIT_USAGE);
        else if (path.empty()) path = a;
        else return complain("orvelle spell reads one book at a time.", EXIT_USAGE);
    }
    if (path.empty()) return complain("Name the book file; run orvelle spell --help.", EXIT_USAGE);
    int code = 0;
    std::optional<json::Json> book = readBookArg(path, code);
    if (!book) return code;
    auto report = aids::spellReport(*book, variant);
    if (!report) return complain(report.error(), EXIT_FAILED);
    if (!model::isTrue(*report, "english"))
        return complain("Check Spelling is for books in English for now. This book’s language is set in Title Info.",
                        EXIT_FAILED);
    // The dictionary follows the report's variant, defaulting to "us", rather than the flag,
    // because the report can carry a variant it chose itself (the "guessed" case printed below).
    auto dict = aids::spellDict(report->value("variant", "us"));
    if (!dict) return complain(dict.error(), EXIT_FAILED);
    const json::Json& elements = (*book)["elements"];
    // Each row is completed in place before either output is written. It gets its suggestions and
    // a title from the element at the row's "element" index: the trimmed title or, when that is
    // empty, the element's display name.
    for (auto& row : (*report)["words"]) {
        json::Json suggestions = json::Json::array();
        for (auto& s : aids::spellSuggest(row["word"].get<std::string>(), **dict)) suggestions.push_back(s);
        row["suggestions"] = std::move(suggestions);
        const json::Json& element = elements[row["element"].get<std::size_t>()];
        std::string title = text::trim(model::str(element, "title"));
        row["title"] = title.empty() ? model::displayName(element) : title;
    }
    const json::Json& words = (*report)["words"];
    if (asJson) {
        std::cout << json::stringifyPretty(*report) << "\n";
        // JSON output follows the same exit rule as the text report.
        return words.empty() ? 0 : EXIT_FAILED;
    }
    std::cout << (report->value("variant", "us") == "gb" ? "UK" : "US") << " English";
    if (model::isTrue(*report, "guessed")) std::cout << " (chosen from how the book spells words)";
    std::cout << "\n";
    if (words.empty()) {
        std::cout << "No spelling mistakes found.\n";
        return 0;
    }
    // total counts every occurrence and is shown only when it exceeds the number of distinct
    // words. For example, 3 words used 7 times prints "3 words to look at, 7 times in all".
    std::size_t total = (*report)["total"].get<std::size_t>();
    std::cout << words.size() << (words.size() == 1 ? " word" : " words") << " to look at";
    if (total > words.size()) std::cout << ", " << total << " times in all";
    std::cout << "\n";
    for (const auto& row : words) {
        std::cout << "  " << row["word"].get<std::string>();
        std::size_t count = row["count"].get<std::size_t>();
        // A count of 1 prints no multiplier.
        if (count > 1) std::cout << " (" << count << "×)";
        std::cout << " in " << row["title"].get<std::string>() << ": ";
        const auto& suggestions = row["suggestions"];
        if (suggestions.empty()) std::cout << "no suggestions";
        for (std::size_t i = 0; i < suggestions.size(); ++i)
            std::cout << (i ? ", " : "") << suggestions[i].get<std::string>();
        std::cout << "\n";
    }
    // Only reached when at least one word was listed, so doubtful words end with EXIT_FAILED.
    return EXIT_FAILED;
}

}  // namespace orvelle::cli
