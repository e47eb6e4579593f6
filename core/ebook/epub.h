// buildEpub: one EPUB file of a book for one store platform. Every page is the
// reader markup of one element wrapped as an XHTML document; the stylesheet is
// the book stylesheet; pictures leave the markup and become files of their own.
//
// Building never edits the book it is given. What the book should keep (a new
// identifier, measured heading pictures) comes back as `changes`, fields to
// copy into the open book and save, so every later file shares the identifier.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/pool.h"
#include "core/base/result.h"

namespace orvelle::ebook {

// The generation preferences ("vamel-gen"), overlaid on these defaults.
struct GenPrefs {
    std::string kindleImages = "high";   // "high" or "small"
    std::string genericFormat = "epub3"; // "epub3" or "epub2"
    bool subtitleFolder = true;
    bool appendDate = false;
};
// Reads the stored record; unknown or ill-typed values keep their defaults.
GenPrefs readGenPrefs(const json::Json& stored);

struct EpubOptions {
    std::string platform = "generic";
    GenPrefs prefs;
    // The author's saved styles (for a book dressed in one).
    json::Json savedStyles = json::Json::array();
    // The modification time written into the package, in ms since 1970;
    // 0 means now.
    std::int64_t nowMs = 0;
};

struct EpubFile {
    std::string bytes;
    std::string format;  // "epub3", "epub2" or "kepub"
    // Book fields to store: "uuid" when the book had no usable identifier,
    // "headImages" when heading pictures were measured.
    json::Json changes = json::Json::object();
    // What the author should know about this file, one sentence each: a
    // missing title or author, pictures that couldn't be read and were left
    // out. The file is complete and valid without them.
    std::vector<std::string> warnings;
};

// The sentences of those warnings.
inline constexpr const char* NO_TITLE_WARNING = "This book has no title: stores need one.";
inline constexpr const char* NO_AUTHOR_WARNING = "This book has no author: stores need one.";
inline constexpr const char* UNREADABLE_COVER_WARNING = "The cover picture couldn’t be read, so this ebook has no cover.";
// A content picture: render::unreadablePictureText.

// Fails with a sentence for an unknown platform or a zip that can't be made.
Result<EpubFile> buildEpub(const json::Json& book, const EpubOptions& options = {});

// The files of several stores at once, in the order of `stores`, each what
// buildEpub would make for it. What the stores have in common (each element's
// markup, the XHTML pages, fitted pictures, the font analysis and subsets,
// compressed files) is made once and shared; the stores are packaged on the
// given pool. The book's `changes` are settled once, so every file carries
// the same identifier, and come back with each file. The bytes are the same
// whatever the pool's size.
std::vector<Result<EpubFile>> buildEpubs(const json::Json& book, const std::vector<EpubOptions>& stores,
                                         TaskPool& pool = sharedPool());

// The format a platform's file is written in.
std::string epubFormat(std::string_view platform, const GenPrefs& prefs);

// ---- Page conversions ---------------------------------------------------------

// An EPUB 3 page (a whole XHTML document) as an EPUB 2 page: XHTML 1.1 with the
// newer elements renamed to div or span (the old name first in the class list)
// and the attributes EPUB 2 readers reject removed.
std::string toEpub2Page(std::string_view page);
// The stylesheet with those element selectors turned into class selectors.
std::string toEpub2CSS(std::string_view css);
// An EPUB 3 page as a Kobo page: every sentence and picture of a paragraph in
// a numbered koboSpan, the body inside #book-columns > #book-inner.
std::string kepubPage(std::string_view page);
// tolino readers drop ids that start with a digit: such ids, idrefs and link
// fragments get the prefix "t". `text` is one .xhtml, .opf or .ncx entry.
std::string tolinoFixIds(std::string_view text);

}  // namespace orvelle::ebook
