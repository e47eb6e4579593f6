// What making words and breaking lines share: segment widths and the
// letter-punctuation kerning, so that a word rebuilt by the breaker (a
// hyphenated head, a cut, an undone hyphenation) measures exactly as one
// made from the text.
#pragma once
#include <cstddef>
#include <string_view>

#include "core/print/engine.h"

namespace orvelle::print {

// Closing punctuation that is cut from the letter or digit before it, so
// that the pair can be kerned.
bool isClosingPunct(char32_t c);
// Characters (code points) of UTF-8 text.
std::size_t countChars(std::string_view text);
// A segment's advance in its face and size with its tracking; an emoji
// picture's advance.
double segmentWidth(const Engine& engine, const Segment& segment);
// The advance of text in a segment's face, size and shaping (no tracking).
double segmentMeasure(const Engine& engine, const Segment& segment, std::string_view text);
// Narrows each segment followed by closing punctuation in the same face by
// the font's kerning of the pair (only ever closer), and sums the word's
// width. Segment widths must be fresh from segmentWidth.
void finishWord(Word& word);
// A word that ends in the hyphen of a compound ("self-" of "self-respect"),
// the line may break after it as after an inserted hyphen.
bool endsInHardHyphen(const Word& word);
// A line whose end the reader sees as a word cut in two: an inserted
// hyphen, or a compound's own hyphen with the rest of the word below.
bool endsInHyphen(const Line& line);

}  // namespace orvelle::print
