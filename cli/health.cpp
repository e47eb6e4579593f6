// orvelle health: the Manuscript Health Check of a whole book, as the dialog
// shows it for the whole story.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/book_arg.h"
#include "cli/cli.h"
#include "core/aids/health.h"
#include "core/render/styles.h"

namespace orvelle::cli {

namespace {

// Printed as soon as --help or -h is met, and the command ends with status 0.
const char* const HEALTH_HELP =
    "Usage: orvelle health BOOK [--long N] [--json]\n"
    "\n"
    "Checks the story of a book (its body matter) as the Manuscript Health Check\n"
    "does: words and sentences, overused words, crutch words, repeated phrases,\n"
    "long sentences, -ly adverbs and the reading ease. BOOK is a book file\n"
    "(.orvelle) or a book as JSON.\n"
    "  --long N   count sentences of N words or more as long (default 35)\n"
    "  --json     print the report as JSON\n";

// Rounds to one decimal: 12.345 prints as "12.3".
std::string oneDecimal(double v) {
    char out[32];
    std::snprintf(out, sizeof out, "%.1f", v);
    return out;
}

// For example, 3 in 1,500 words gives "2.0"; with zero words it returns "0.0" rather than divide
// by zero.
std::string perThousand(std::size_t count, std::size_t words) {
    return words ? oneDecimal(static_cast<double>(count) * 1000.0 / static_cast<double>(words)) : "0.0";
}

}  // namespace

int runHealth(const std::vector<std::string>& args) {
    std::string path;
    bool asJson = false;
    long threshold = aids::LONG_SENTENCE_DEFAULT;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << HEALTH_HELP;
            return 0;
        }
        if (a == "--json") asJson = true;
        else if (a == "--long") {
            long n = 0;
            // atol gives 0 for text that is not a number, so a missing value, "abc" and "0" are
            // all refused; "12x" reads as 12.
            if (i + 1 >= args.size() || (n = std::atol(args[i + 1].c_str())) < 1)
                return complain("--long takes a number of words, 1 or more.", EXIT_USAGE);
            threshold = n;
            ++i;
        } else if (a.size() > 1 && a[0] == '-')
            return complain("orvelle health has no option “" + a + "”; run orvelle health --help.", EXIT_USAGE);
        else if (path.empty()) path = a;
        else return complain("orvelle health reads one book at a time.", EXIT_USAGE);
    }
    if (path.empty()) return complain("Name the book file; run orvelle health --help.", EXIT_USAGE);
    int code = 0;
    // readBookArg prints its own message, so only its exit code is passed back.
    std::optional<json::Json> book = readBookArg(path, code);
    if (!book) return code;
    const json::Json style = render::currentStyle(*book, json::Json::array());
    const aids::HealthResult r =
        aids::analyseHealth(aids::healthCorpus(*book, style, "book", -1), aids::healthEnglish(*book), threshold);
    // JSON is printed even for a book with no words; the zero-word message below is for text
    // output only.
    if (asJson) {
        std::cout << json::stringifyPretty(aids::healthJson(r)) << "\n";
        return 0;
    }
    // Returning here also keeps the averages below from dividing by zero words.
    if (r.words == 0) {
        std::cout << "There’s no text to check yet.\n";
        return 0;
    }
    const std::size_t n = r.words;
    std::cout << n << " words in " << r.elements << (r.elements == 1 ? " element" : " elements") << "\n";
    std::cout << r.sentences.size() << " sentences, "
              << oneDecimal(static_cast<double>(n) / static_cast<double>(r.sentences.size())) << " words on average\n";
    std::cout << r.longSentences.size() << " of " << r.threshold << " words or more\n";
    if (r.hasEase) std::cout << "Reading ease " << r.readingEase << " (" << aids::easeLabel(r.readingEase) << ")\n";
    if (r.english) std::cout << perThousand(r.adverbTotal, n) << " -ly adverbs per 1,000 words\n";
    // Rounds to the nearest whole percent: 1,259 dialogue words of 5,000 give (125,900 + 2,500) /
    // 5,000 = 25.
    std::cout << (n ? (r.dialogueWords * 100 + n / 2) / n : 0) << "% of the words are dialogue\n";
    std::cout << r.phrases.size() << " repeated phrases\n";
    // Empty sections print nothing, not even their heading; only repeated phrases are printed in
    // quotes.
    auto list = [&](const char* title, const std::vector<aids::HealthCount>& rows, bool quoted) {
        if (rows.empty()) return;
        std::cout << "\n" << title << "\n";
        for (const auto& row : rows)
            std::cout << "  " << (quoted ? "“" + row.text + "”" : row.text) << "  " << row.count << "  ("
                      << perThousand(row.count, n) << " per 1,000)\n";
    };
    list("Crutch words", r.crutch, false);
    list("Overused words", r.overused, false);
    list("Repeated phrases", r.phrases, true);
    list("Adverbs", r.adverbs, false);
    if (!r.longSentences.empty()) {
        std::cout << "\nLong sentences\n";
        for (const auto& s : r.longSentences) std::cout << "  " << s.words << " words in " << s.title << ": " << s.text << "\n";
    }
    return 0;
}

}  // namespace orvelle::cli
