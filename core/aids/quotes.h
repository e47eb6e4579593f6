// Typographic quotation marks and sentence capitals: the mark a straight
// quote becomes by language and quote style, whether a typed letter starts a
// sentence, and the whole-book passes that change the book's marks to another
// style or repair marks typed or imported facing the wrong way. The page
// curls marks as they are typed with the same rules and the same tables
// (data/quotes.json); these are the passes over whole books.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace orvelle::aids {

// Opening double, closing double, opening single, closing single.
struct QuoteMarks {
    std::u32string dOpen, dClose, sOpen, sClose;
    bool operator==(const QuoteMarks&) const = default;
};

// QUOTE_MARKS by the first two letters of the language (en for any other).
QuoteMarks quoteMarksOfLanguage(std::string_view language);
// A chosen style of QUOTE_MARK_STYLES ("guillemets" reads as "angle-in");
// an empty or unknown style means the language's marks.
QuoteMarks quoteMarksFor(std::string_view language, std::string_view style);
// The book's marks: its `quoteStyle`, else its `language`.
QuoteMarks bookQuoteMarks(const json::Json& book);
// True when `style` names one of QUOTE_MARK_STYLES (or an alias of one).
bool isQuoteStyle(std::string_view style);

// The words after which a leading apostrophe is an elision ('tis, 'em).
const std::vector<std::string>& ELISIONS();

// The mark a typed straight quote q ('"' or '\'') becomes, given the
// character before it (0 for none) and the text before it in its paragraph.
std::u32string curlQuote(char32_t q, char32_t prev, std::u32string_view before, const QuoteMarks& m);

// Whether a lower-case letter typed after `before` (the block's text before
// the caret, tracked deletions left out) starts a sentence.
bool autoCapFor(std::u32string_view before);

// The fix-quotes repair of one line's text, for sets whose marks are all one
// character: the result has the same length, character for character.
// `changed` receives the number of characters that differ.
std::u32string fixQuotesText(std::u32string_view text, const QuoteMarks& m, std::size_t* changed = nullptr);

// Straight quotes of one text curled, other characters kept: the pass for
// sets with marks longer than one character (French). `before` is the text
// of the line ahead of this text.
std::u32string smartenText(std::u32string_view text, const QuoteMarks& m, std::u32string_view before = {});

struct QuotePassResult {
    std::size_t marks = 0;     // characters or marks changed
    std::size_t elements = 0;  // elements changed
    std::string message;       // the sentence for the author
};

// Repairs the quotation marks of every text element that is neither reused
// nor linked (fixQuotesInBook).
QuotePassResult fixQuotesInBook(json::Json& book);

// Changes the marks already in the book from one set to another, in every
// element that is neither reused nor linked and in every note; only text
// outside tags changes.
QuotePassResult convertQuotesInBook(json::Json& book, const QuoteMarks& from, const QuoteMarks& to);

std::u32string toU32(std::string_view s);
std::string fromU32(std::u32string_view s);

}  // namespace orvelle::aids
