// The book file (".orvelle"): a zip archive holding a manifest, the book record
// as JSON with every embedded picture moved out into an entry of its own
// (stored once however often it is used), and the user fonts the book uses.
// Reading also accepts a plain JSON book, as downloaded from the history.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::model {

using json::Json;

inline constexpr int BOOK_FILE_VERSION = 1;

// PICTURE_EXT: the file extension of a picture MIME type ("image/jpeg" ->
// "jpg"); empty for a type the book file does not store.
std::string_view pictureExt(std::string_view mime);
// PICTURE_MIME: the reverse ("svg" -> "image/svg+xml"); empty when unknown.
std::string_view pictureMime(std::string_view ext);

// One match of PICTURE_RE: "data:" + a picture MIME type + ";base64," + base-64
// letters, digits, "+" and "/" followed by any "=" padding. Offsets are bytes
// of the searched text; the views point into it.
struct PictureMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view mime;
    std::string_view base64;
};
// Every match, left to right, as a global regular expression finds them.
std::vector<PictureMatch> findPictures(std::string_view text);

// One match of FILE_REF_RE: "orvelle-file:" + "images/" + letters, digits, "_"
// or "-" + "." + a picture extension. `entry` is the part after the colon.
struct FileRefMatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view entry;
};
std::vector<FileRefMatch> findFileRefs(std::string_view text);

// The variants a font may have, in the order the file lists them.
inline constexpr std::array<std::string_view, 4> FONT_VARIANTS = {"regular", "italic", "bold", "bolditalic"};

// A user font with the bytes of each variant it has.
struct UserFont {
    std::string id;
    std::string name;
    std::string cat;
    std::map<std::string, std::string> files;  // variant -> font file bytes
};

// The distinct font ids the book's `fonts` record names, in its order.
std::vector<std::string> fontsUsedBy(const Json& book);

// "fonts/" + id + "-" + variant + ".font", every character other than a
// letter, digit, "_", ".", "/" or "-" replaced by "_".
std::string fontEntryName(std::string_view id, std::string_view variant);

// packBook: the bytes of a book file. `fonts` are the user fonts whose data is
// at hand; those the book names are packed. `at` is the time of packing in
// milliseconds (now when 0); it is the manifest's savedAt and every entry's
// time, so the same book and time give the same bytes.
Result<std::string> packBook(const Json& book, const std::vector<UserFont>& fonts = {}, std::int64_t at = 0);

// A book file whose bytes can't be read as one (a zip cut short or
// scrambled, a picture entry that fails its check, JSON that doesn't parse).
// Said without a path when the caller has none.
inline constexpr const char* DAMAGED_BOOK_FILE = "This book file is damaged and can’t be opened.";
// The same for the file at `path`, named, and pointing to its backup copies
// when the backups folder beside it holds some: "“Name.orvelle” is damaged and
// can’t be opened. Its backup copies are in the “Orvelle Backups” folder
// beside it."
std::string damagedBookFileText(const std::string& path);

// unpackBook: the book record in a book file's bytes, not yet migrated, with
// every picture reference turned back into its data address (an empty text
// when the entry is missing). When the file carries fonts, the transient field
// `userFonts` maps font id to {name, cat, files: {variant: base-64 bytes}}.
// Failures: "This .orvelle file has no book in it.", the zip reader's sentence
// for an archive too large or locked, else the damaged-file sentence for
// `path` (DAMAGED_BOOK_FILE without one).
Result<Json> unpackBook(std::string bytes, const std::string& path = {});

// What a caller of unpackBook does next: the book migrated, with `userFonts`
// taken out of it (an empty object when there were none).
struct BookFromFile {
    Json book;
    Json userFonts = Json::object();
};
// Fails as unpackBook does, or with NOT_A_BOOK when the file holds something
// other than a book.
inline constexpr const char* NOT_A_BOOK = "That file is not a book.";
Result<BookFromFile> readBookFile(std::string bytes, const std::string& path = {});

// The rules of installBackupFonts without the storing: each font of a
// `userFonts` map, its id reduced to letters, digits, "_" and "-", its name
// cleaned of quote marks, backslashes, ";", braces, angle brackets,
// parentheses and back-ticks ("Font" when nothing is left), its category one of
// serif, sans, display, script, mono (else serif), its files decoded. Skipped:
// an empty id, a malformed record, an id for which `loaded` is true, and a
// font without a "regular" file.
std::vector<UserFont> backupFontsToInstall(const Json& userFonts,
                                           const std::function<bool(std::string_view id)>& loaded);

}  // namespace orvelle::model
