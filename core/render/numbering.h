// The rules every output shares about a book's elements: how chapters, parts
// and volumes are numbered, how their labels read in the book's language, the
// words the program writes into a book, the title an element shows, and which
// editions hold which elements. Reader markup, the print model and the Word
// writer all call these, so a chapter reads the same everywhere.
//
// Numbers are given per element index; 0 means "no number" (every number
// handed out is at least 1).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace orvelle::render {

// ---- Book words -------------------------------------------------------------

// The language whose words a book gets: the whole code when words ship for it,
// else its primary subtag when they do ("pt-BR" reads Portuguese), else "en".
// Book words and number words go through the same choice, so a book never
// mixes two languages in one label.
std::string wordLanguage(std::string_view language);
// The book's language code as stored ("en" when absent).
std::string bookLanguageOf(const json::Json& book);

// The book's own non-empty wording for the key, else the default of its
// language, else the English default.
std::string term(const json::Json& book, std::string_view key);
// The default of the language (the book's when `language` is empty), ignoring
// the book's own wording.
std::string bookWord(const json::Json& book, std::string_view key, std::string_view language = "");
// The byline of a contributor role ("Translated by") in the language (the
// book's when empty): the whole code, then its primary subtag, then English,
// then the role's English byline; empty for a role without one.
std::string bylineOf(const json::Json& book, std::string_view role, std::string_view language = "");
// The display title of a title page in the book's language.
std::string titlePageWord(const json::Json& book);

// ---- Number words -------------------------------------------------------------

// English words: "Five", "Twenty-One", "One Hundred Five", "Two Thousand
// Twenty-Four"; 10000 and more (and below 0) as digits.
std::string numberWord(long n);
// Number words of the language (the book's when empty), by primary subtag:
// English through numberWord; German, French, Spanish, Italian, Dutch and
// Portuguese for 1 to 99 ("Einundzwanzig", "Quatre-vingt-onze"); digits
// otherwise. The first letter is a capital.
std::string numberWordIn(const json::Json& book, long n, std::string_view language = "");

// ---- Numbering ----------------------------------------------------------------

// The book's first chapter number: a missing, zero, negative or unreadable
// `numbering.initial` reads as 1.
long initialNumber(const json::Json& book);
// "word", "roman" or "numeral": the book's partStyle, else "word" for a book
// whose language is exactly "en", else "numeral".
std::string partStyleOf(const json::Json& book);

// The number of every element, by index (0 for none). Volumes restart chapter
// and part numbers; parts restart chapter numbers when `resetParts` is set.
// Every element counts, whatever edition it is in.
std::vector<long> numbering(const json::Json& book);

// The index where reading starts: the first ebook element that is a chapter,
// part or volume, or an earlier ebook foreword, introduction, preface or
// prologue; with neither, the first ebook element; 0 for an empty book.
int startIndex(const json::Json& book);

// The label of chapter `number` in the style's `number` format ("Chapter
// Five", "V", "05"); empty for no number or the format "none".
std::string chapterLabel(const json::Json& book, const json::Json& style, long number);
// The display title of an untitled chapter: the term chapter and the number in
// words, Roman or digits following the format ("Chapter 5" for padded).
std::string chapterName(const json::Json& book, const json::Json& style, long number);
// "Part Two" / "Part II" / "Part 2" by the book's part style.
std::string partNumberText(const json::Json& book, long number);
// "Book One" in an English book, "Band 2" in a German one.
std::string volumeLabel(const json::Json& book, long number);

// ---- Titles -------------------------------------------------------------------

// The title with "{book}", "{author}" and "{contents}" filled, each once at
// its first place; the exact title "Also by {author}" first becomes the term
// alsoby.
std::string fillTitle(const json::Json& book, std::string_view title);
// The title shown for an element in contents, navigation and page titles.
std::string displayTitle(const json::Json& book, const json::Json& style, const json::Json& element, long number);
// What the ebook and print outputs tell the author about a picture they left
// out because it couldn't be decoded: "A picture in “Chapter 3” (element 5)
// couldn’t be read, so it was left out." `title` is the element's display
// title; `position` counts the book's elements from 1, so two elements of
// the same title can be told apart.
std::string unreadablePictureText(std::string_view title, int position);

// ---- Structure and inclusion ----------------------------------------------------

// The part a chapter, uncategorized element or full-page image sits in, or -1.
int partIndexOf(const json::Json& book, int index);
// The volume an element (not itself a volume) belongs to, or -1.
int volIndexOf(const json::Json& book, int index);
// 1 for an element in a volume, plus 1 for a non-part, non-volume element in a part.
int outlineLevel(const json::Json& book, int index);

// "all", "ebook" or "print": the volume's setting when it is not "all", else
// the element's own, else its type's, else "all".
std::string includeOf(const json::Json& book, int index);
// An Endnotes page in a book without endnotes; a full-page image without a picture.
bool emptyPage(const json::Json& book, const json::Json& element);
bool inEbook(const json::Json& book, int index);
bool inPrint(const json::Json& book, int index);
// The element's showHeading when set, else its type's heading flag.
bool showsHeading(const json::Json& element);

}  // namespace orvelle::render
