// Text helpers. Book text is UTF-8; where the page counts or cuts text the way
// a browser does, lengths and offsets are in UTF-16 code units, and cuts never
// split a character. Case, normalisation and character classes come from ICU.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace orvelle::text {

// Decodes one code point at pos and advances pos; invalid bytes give U+FFFD
// and advance past the longest prefix of a valid sequence (at least one byte),
// as a browser's UTF-8 decoder does, so both count the same characters.
char32_t nextCodePoint(std::string_view s, std::size_t& pos);
void appendUtf8(std::string& out, char32_t cp);

// Replaces every invalid UTF-8 sequence (and encoded surrogates) by U+FFFD.
std::string toValidUtf8(std::string_view s);
bool isValidUtf8(std::string_view s);

std::u16string toUtf16(std::string_view s);
std::string fromUtf16(std::u16string_view s);  // lone surrogates become U+FFFD

// String.prototype.length.
std::size_t utf16Length(std::string_view s);
// String.prototype.slice(start, end) in UTF-16 units, clamped; a bound that
// falls inside a surrogate pair moves outward so no character is cut.
std::string utf16Slice(std::string_view s, std::size_t start, std::size_t end = std::string::npos);

// ICU case mapping and normalisation (root locale unless a language is given).
std::string toLower(std::string_view s, std::string_view language = "");
std::string toUpper(std::string_view s, std::string_view language = "");
std::string normalizeNFC(std::string_view s);
std::string normalizeNFD(std::string_view s);
std::string normalizeNFKC(std::string_view s);
// Decomposes and drops combining marks: "Émile" -> "Emile".
std::string removeAccents(std::string_view s);

// Character classes.
bool isLetter(char32_t c);
bool isDigit(char32_t c);                // Unicode decimal digit
bool isLetterOrDigit(char32_t c);
bool isJsWhiteSpace(char32_t c);         // JavaScript's \s
bool isPunctuation(char32_t c);

// String.prototype.trim().
std::string trim(std::string_view s);
// Words as the program counts them: trim; a hyphen (U+002D, U+2010, U+2011)
// between two letters becomes a space, so compounds count as several words;
// split at white space; count the pieces holding a letter or digit of any script.
std::size_t countWords(std::string_view s);

}  // namespace orvelle::text
