// Packing and unpacking book files.
//
// Pictures travel inside the book record as data addresses of up to many
// megabytes, so both scanners are written by hand as single forward passes
// over the JSON text: each match starts at a fixed prefix ("data:" or
// "orvelle-file:"), and what follows is read character by character without
// backtracking, which gives the same matches a global regular expression
// would, in time linear in the text.
#include "core/model/book_file.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "core/base/ids.h"
#include "core/base/zip.h"
#include "core/base/base64.h"
#include "core/model/book.h"

namespace orvelle::model {

namespace {

// Returned when the archive opens but holds no "book.json" entry; a file like that is reported
// this way, not as damaged.
constexpr const char* NO_BOOK = "This .orvelle file has no book in it.";
// Where the desktop keeps a book's backup copies: this folder beside the
// book, then a folder named after the book file's stem.
constexpr const char* BACKUPS_FOLDER = "Orvelle Backups";
// packBook writes this marker plus an entry name in place of each picture's data address, and
// unpackBytes searches for it to put the picture back.
constexpr std::string_view REF_PREFIX = "orvelle-file:";
// Maps each font id to its name, category and the entry names of its variants; it is written only
// when at least one font was packed.
constexpr std::string_view FONT_MAP_ENTRY = "fonts/fonts.json";
// Book files are written on every save: zlib level 4 packs a novel's text in a
// third of level 6's time for about 7 % more bytes.
constexpr int JSON_LEVEL = 4;

// One picture format: its MIME type for data addresses and its extension for entry names, looked
// up in both directions.
struct PictureType {
    std::string_view mime;
    std::string_view ext;
};
// Order matters only for reading: no subtype is a prefix of another.
constexpr PictureType PICTURE_TYPES[] = {
    {"image/png", "png"},   {"image/jpeg", "jpg"}, {"image/gif", "gif"},     {"image/webp", "webp"},
    {"image/avif", "avif"}, {"image/bmp", "bmp"},  {"image/svg+xml", "svg"},
};

// ASCII only, so no byte of a multi-byte UTF-8 character ever counts as part of a match.
bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool isBase64Char(char c) { return isAsciiAlnum(c) || c == '+' || c == '/'; }
bool isRefNameChar(char c) { return isAsciiAlnum(c) || c == '_' || c == '-'; }

// Callers keep `at` no greater than the text's size; the length test then stops compare from
// reading past the end.
bool startsWithAt(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// The match of PICTURE_RE starting exactly at `at` ("data:" already seen), if any.
bool pictureAt(std::string_view text, std::size_t at, PictureMatch& match) {
    // Skips the five bytes of "data:", which findPictures has already found at `at`.
    std::size_t pos = at + 5;  // "data:"
    for (const PictureType& type : PICTURE_TYPES) {
        // A type counts only when ";base64," follows its MIME type directly.
        if (!startsWithAt(text, pos, type.mime) || !startsWithAt(text, pos + type.mime.size(), ";base64,")) continue;
        // 8 is the length of ";base64,".
        std::size_t start = pos + type.mime.size() + 8;
        std::size_t end = start;
        while (end < text.size() && isBase64Char(text[end])) ++end;
        // With no base-64 character there is no match at all; no other type could match here,
        // since no subtype is a prefix of another.
        if (end == start) return false;
        while (end < text.size() && text[end] == '=') ++end;
        // For "data:image/gif;base64,abcd==" the match spans the whole address, with mime
        // "image/gif" and base64 "abcd==".
        match = {at, end, type.mime, text.substr(start, end - start)};
        return true;
    }
    return false;
}

// Matches "orvelle-file:images/NAME.EXT", with a non-empty NAME of ASCII letters, digits, "_" and
// "-".
bool fileRefAt(std::string_view text, std::size_t at, FileRefMatch& match) {
    std::size_t pos = at + REF_PREFIX.size();
    if (!startsWithAt(text, pos, "images/")) return false;
    std::size_t nameStart = pos + 7;
    std::size_t dot = nameStart;
    while (dot < text.size() && isRefNameChar(text[dot])) ++dot;
    // The name characters exclude ".", so `dot` is the first dot after the name; no name, or no
    // dot after it, means no match.
    if (dot == nameStart || dot >= text.size() || text[dot] != '.') return false;
    for (const PictureType& type : PICTURE_TYPES) {
        // The extension is matched as a prefix with no boundary after it, so "images/a.pngx"
        // matches "images/a.png" and the "x" stays in the text.
        if (!startsWithAt(text, dot + 1, type.ext)) continue;
        std::size_t end = dot + 1 + type.ext.size();
        // `entry` runs from "images/" to the end of the extension, for example "images/k1.png".
        match = {at, end, text.substr(pos, end - pos)};
        return true;
    }
    return false;
}

// The text after the last dot; an empty view when there is none.
std::string_view extensionOf(std::string_view entry) {
    std::size_t dot = entry.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : entry.substr(dot + 1);
}

// A UTF-8 byte-order mark is dropped, as a browser's text decoder does.
std::string_view withoutBom(std::string_view text) {
    // The three bytes of the mark are cut off; any other start leaves the text as it is.
    return startsWithAt(text, 0, "\xEF\xBB\xBF") ? text.substr(3) : text;
}

// Builds the transient `userFonts` map from the font map entry. Unreadable, malformed or
// non-object parts are skipped rather than failed, so a broken font map never keeps the book from
// opening.
Json readUserFonts(const zip::Reader& reader) {
    Json fonts = Json::object();
    auto mapText = reader.read(FONT_MAP_ENTRY);
    if (!mapText) return fonts;
    auto map = json::parse(*mapText);
    if (!map || !map->is_object()) return fonts;
    for (auto& [id, record] : map->items()) {
        if (!record.is_object()) continue;
        auto files = record.find("files");
        if (files == record.end() || !files->is_object()) continue;
        Json data = Json::object();
        for (auto& [variant, entry] : files->items()) {
            if (!entry.is_string()) continue;
            // A missing or damaged font entry costs only that variant.
            auto bytes = reader.read(entry.get<std::string>());
            if (bytes) data[variant] = base64Encode(*bytes);
        }
        // A font with no readable variant is left out entirely.
        if (data.empty()) continue;
        Json font = Json::object();
        // Name and category are copied as found, of any JSON type; backupFontsToInstall cleans
        // them later.
        if (auto name = record.find("name"); name != record.end()) font["name"] = *name;
        if (auto cat = record.find("cat"); cat != record.end()) font["cat"] = *cat;
        font["files"] = std::move(data);
        fonts[id] = std::move(font);
    }
    return fonts;
}

// "my font!" becomes "myfont".
std::string cleanFontId(std::string_view id) {
    std::string out;
    for (char c : id)
        if (isAsciiAlnum(c) || c == '_' || c == '-') out += c;
    return out;
}

// "Ann's (Bold)" becomes "Anns Bold"; a name made only of these characters becomes "Font".
std::string cleanFontName(std::string_view name) {
    std::string out;
    for (char c : name) {
        switch (c) {
            case '\'': case '"': case '\\': case ';': case '{': case '}':
            case '<': case '>': case '(': case ')': case '`':
                break;
            default:
                out += c;
        }
    }
    return out.empty() ? "Font" : out;
}

bool knownFontCategory(std::string_view cat) {
    return cat == "serif" || cat == "sans" || cat == "display" || cat == "script" || cat == "mono";
}

}  // namespace

// Linear lookup in PICTURE_TYPES; an empty view for a type the table lacks.
std::string_view pictureExt(std::string_view mime) {
    for (const PictureType& type : PICTURE_TYPES)
        if (type.mime == mime) return type.ext;
    return {};
}

std::string_view pictureMime(std::string_view ext) {
    for (const PictureType& type : PICTURE_TYPES)
        if (type.ext == ext) return type.mime;
    return {};
}

// After a match the search resumes at its end, so matches never overlap; after a failed candidate
// it moves on one byte, so the whole scan stays linear.
std::vector<PictureMatch> findPictures(std::string_view text) {
    std::vector<PictureMatch> out;
    std::size_t pos = 0;
    while ((pos = text.find("data:", pos)) != std::string_view::npos) {
        PictureMatch match;
        if (pictureAt(text, pos, match)) {
            out.push_back(match);
            pos = match.end;
        } else {
            ++pos;
        }
    }
    return out;
}

std::vector<FileRefMatch> findFileRefs(std::string_view text) {
    std::vector<FileRefMatch> out;
    std::size_t pos = 0;
    while ((pos = text.find(REF_PREFIX, pos)) != std::string_view::npos) {
        FileRefMatch match;
        if (fileRefAt(text, pos, match)) {
            out.push_back(match);
            pos = match.end;
        } else {
            ++pos;
        }
    }
    return out;
}

// Reads the values of the book's `fonts` object and ignores its keys, keeping each non-empty
// string once in first-seen order; a book that is not an object gives no ids.
std::vector<std::string> fontsUsedBy(const Json& book) {
    std::vector<std::string> ids;
    auto fonts = book.is_object() ? book.find("fonts") : book.end();
    if (fonts == book.end() || !fonts->is_object()) return ids;
    for (const Json& id : *fonts) {
        if (!id.is_string()) continue;
        std::string value = id.get<std::string>();
        if (!value.empty() && std::find(ids.begin(), ids.end(), value) == ids.end()) ids.push_back(std::move(value));
    }
    return ids;
}

// id "my font" with variant "bold" gives "fonts/my_font-bold.font".
std::string fontEntryName(std::string_view id, std::string_view variant) {
    std::string name = "fonts/";
    name.append(id);
    name += '-';
    name.append(variant);
    name += ".font";
    for (char& c : name)
        if (!(isAsciiAlnum(c) || c == '_' || c == '.' || c == '/' || c == '-')) c = '_';
    return name;
}

// The book is turned into text once; each picture's data address is replaced by a reference, then
// the manifest, the book text, the picture entries, the font files and the font map are written in
// that order.
Result<std::string> packBook(const Json& book, const std::vector<UserFont>& fonts, std::int64_t at) {
    if (at == 0) at = nowMs();
    const std::string text = json::stringify(book);

    // Pictures out of the text, each distinct picture named once.
    struct Picture {
        std::string name;
        std::string_view base64;
        bool deflate;
    };
    std::vector<Picture> pictures;
    std::unordered_map<std::string, std::size_t> byName;
    std::string bookJson;
    // The book text without its pictures is at most the full text, so the reservation is that
    // size, capped at 1 MiB.
    bookJson.reserve(text.size() < (1u << 20) ? text.size() : (1u << 20));
    std::size_t copied = 0;
    for (const PictureMatch& match : findPictures(text)) {
        bookJson.append(text, copied, match.begin - copied);
        copied = match.end;
        std::string ext(pictureExt(match.mime));
        // Entry names start from pictureKey of the base-64 text. When a name is already held by
        // different data, "-2", "-3" and so on are tried; identical data reuses the existing
        // entry, so a picture used twice is stored once.
        std::string key = pictureKey(match.base64);
        std::string name;
        for (int n = 1;; ++n) {
            name = "images/" + key + (n == 1 ? std::string() : "-" + std::to_string(n)) + "." + ext;
            auto taken = byName.find(name);
            if (taken == byName.end()) {
                byName.emplace(name, pictures.size());
                // Only SVG is deflated; every other picture type is stored as it is.
                pictures.push_back({name, match.base64, ext == "svg"});
                break;
            }
            if (pictures[taken->second].base64 == match.base64) break;
        }
        bookJson.append(REF_PREFIX);
        bookJson += name;
    }
    // Copies the text after the last picture, or all of it when there was none.
    bookJson.append(text, copied);

    zip::Writer writer;
    // Zip entry times are in seconds, while `at` is in milliseconds.
    writer.setModificationTime(at / 1000);
    Json manifest = Json::object();
    manifest["format"] = "orvelle";
    manifest["version"] = BOOK_FILE_VERSION;
    manifest["savedAt"] = isoTime(at);
    if (Status s = writer.add("orvelle.json", json::stringifyPretty(manifest), zip::Method::Deflate, JSON_LEVEL); !s)
        return fail(s.error());
    if (Status s = writer.add("book.json", std::move(bookJson), zip::Method::Deflate, JSON_LEVEL); !s)
        return fail(s.error());
    for (const Picture& picture : pictures) {
        zip::Method method = picture.deflate ? zip::Method::Deflate : zip::Method::Store;
        // The picture's bytes, decoded from base 64, become the entry's content.
        if (Status s = writer.add(picture.name, base64Decode(picture.base64), method, JSON_LEVEL); !s)
            return fail(s.error());
    }

    Json fontMap = Json::object();
    std::set<std::string> entries;
    for (const std::string& id : fontsUsedBy(book)) {
        // Font ids the book names but `fonts` does not supply are skipped without an error.
        auto font = std::find_if(fonts.begin(), fonts.end(), [&](const UserFont& f) { return f.id == id; });
        if (font == fonts.end()) continue;
        Json files = Json::object();
        for (std::string_view variant : FONT_VARIANTS) {
            auto data = font->files.find(std::string(variant));
            if (data == font->files.end()) continue;
            std::string entry = fontEntryName(id, variant);
            // Two ids that clean to the same entry name keep the first font's
            // file; the second does not point at bytes that are not its own.
            if (!entries.insert(entry).second) continue;
            if (Status s = writer.add(entry, data->second, zip::Method::Store); !s) return fail(s.error());
            files[std::string(variant)] = entry;
        }
        if (files.empty()) continue;
        // The map records entry names; the bytes are in the entries themselves.
        fontMap[id] = {{"name", font->name}, {"cat", font->cat}, {"files", std::move(files)}};
    }
    // Without any packed font there is no map entry, and readers then skip fonts altogether.
    if (!fontMap.empty()) {
        if (Status s = writer.add(FONT_MAP_ENTRY, json::stringifyPretty(fontMap), zip::Method::Deflate, JSON_LEVEL); !s)
            return fail(s.error());
    }
    return writer.finish();
}

namespace {

// An archive refused for its size or a password is not damaged, and its
// own sentence says what is wrong.
bool refusedArchive(const std::string& error) {
    // Goes by wording in the zip reader's message, so changing that wording changes which errors
    // reach the user as they are.
    return error.find("too large") != std::string::npos || error.find("password") != std::string::npos;
}

}  // namespace

// With an empty path the sentence names no file.
std::string damagedBookFileText(const std::string& path) {
    if (path.empty()) return DAMAGED_BOOK_FILE;
    const std::filesystem::path file(path);
    std::string out = "“" + file.filename().string() + "” is damaged and can’t be opened.";
    // The backup copies are the author's way back; they are only mentioned
    // when there are some.
    std::error_code error;
    // For "/x/Novel.orvelle" the folder searched is "/x/Orvelle Backups/Novel".
    const std::filesystem::path folder = file.parent_path() / BACKUPS_FOLDER / file.stem();
    // The error-code overloads never throw: a missing or unreadable folder just ends the loop, and
    // the backup sentence is left off.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind;
        // Only regular files with the ".orvelle" extension count as backup copies.
        if (it->path().extension() == ".orvelle" && it->is_regular_file(kind)) {
            out += " Its backup copies are in the “" + std::string(BACKUPS_FOLDER) + "” folder beside it.";
            break;
        }
    }
    return out;
}

namespace {

Result<Json> unpackBytes(std::string bytes, const std::string& path) {
    auto damaged = [&] { return fail(damagedBookFileText(path)); };
    // Bytes that do not start with "PK" are read as a plain JSON book, with any byte-order mark
    // dropped first.
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != 'K') {
        auto book = json::parse(withoutBom(bytes));
        if (!book) return damaged();
        return book;
    }

    auto reader = zip::Reader::open(std::move(bytes));
    if (!reader) return refusedArchive(reader.error()) ? fail(reader.error()) : damaged();
    if (!reader->has("book.json")) return fail(NO_BOOK);
    auto text = reader->read("book.json");
    if (!text) return refusedArchive(text.error()) ? fail(text.error()) : damaged();

    // Each distinct reference becomes its data address once; a damaged entry
    // fails the whole file rather than opening the book without that picture,
    // because the next save would write the loss back into the file.
    std::unordered_map<std::string_view, std::string> urls;
    std::vector<FileRefMatch> refs = findFileRefs(*text);
    for (const FileRefMatch& ref : refs) {
        // The keys are views into `*text`, which outlives the map.
        if (urls.count(ref.entry)) continue;
        std::string url;
        // A reference to an entry the archive lacks maps to an empty string, so that reference
        // becomes empty text in the book.
        if (reader->has(ref.entry)) {
            auto data = reader->read(ref.entry);
            if (!data) return refusedArchive(data.error()) ? fail(data.error()) : damaged();
            url = "data:";
            // Every matched extension comes from PICTURE_TYPES, so the MIME type is always found.
            url.append(pictureMime(extensionOf(ref.entry)));
            url += ";base64,";
            url += base64Encode(*data);
        }
        urls.emplace(ref.entry, std::move(url));
    }
    std::string restored;
    // With no references the text is parsed as it is, without a copy.
    if (!refs.empty()) {
        std::size_t copied = 0;
        for (const FileRefMatch& ref : refs) {
            restored.append(*text, copied, ref.begin - copied);
            // Every reference's entry was added to `urls` in the loop above.
            restored += urls[ref.entry];
            copied = ref.end;
        }
        restored.append(*text, copied);
    }
    auto book = json::parse(refs.empty() ? std::string_view(*text) : std::string_view(restored));
    if (!book) return damaged();

    // `userFonts` is attached only to a book that is an object, and only when the font map gave at
    // least one font.
    if (book->is_object() && reader->has(FONT_MAP_ENTRY)) {
        Json fonts = readUserFonts(*reader);
        if (!fonts.empty()) (*book)["userFonts"] = std::move(fonts);
    }
    return book;
}

}  // namespace

Result<Json> unpackBook(std::string bytes, const std::string& path) { return unpackBytes(std::move(bytes), path); }

// `userFonts` is taken out before migration, so the migration and its sanitiser never see it; a
// `userFonts` value that is not an object is dropped.
Result<BookFromFile> readBookFile(std::string bytes, const std::string& path) {
    auto raw = unpackBook(std::move(bytes), path);
    if (!raw) return fail(raw.error());
    BookFromFile out;
    if (raw->is_object()) {
        if (auto fonts = raw->find("userFonts"); fonts != raw->end()) {
            if (fonts->is_object()) out.userFonts = std::move(*fonts);
            raw->erase(fonts);
        }
    }
    auto book = migrate(std::move(*raw));
    // migrate gives nothing when the data is not a book.
    if (!book) return fail(NOT_A_BOOK);
    out.book = std::move(*book);
    return out;
}

std::vector<UserFont> backupFontsToInstall(const Json& userFonts,
                                           const std::function<bool(std::string_view id)>& loaded) {
    std::vector<UserFont> out;
    if (!userFonts.is_object()) return out;
    std::set<std::string> taken;
    for (auto& [rawId, record] : userFonts.items()) {
        std::string id = cleanFontId(rawId);
        // When two raw ids clean to the same id the first one wins; ids for which `loaded` is true
        // are skipped.
        if (id.empty() || !record.is_object() || taken.count(id) || loaded(id)) continue;
        auto files = record.find("files");
        if (files == record.end() || !files->is_object()) continue;
        UserFont font;
        font.id = id;
        font.name = cleanFontName(record.contains("name") && record["name"].is_string()
                                      ? record["name"].get<std::string>() : std::string());
        std::string cat = record.contains("cat") && record["cat"].is_string() ? record["cat"].get<std::string>() : "";
        font.cat = knownFontCategory(cat) ? cat : "serif";
        for (std::string_view variant : FONT_VARIANTS) {
            auto data = files->find(std::string(variant));
            if (data == files->end() || !data->is_string()) continue;
            std::string bytes = base64Decode(data->get<std::string>());
            // A variant that is missing, not a string, or decodes to nothing is left out.
            if (!bytes.empty()) font.files.emplace(variant, std::move(bytes));
        }
        // A font without a "regular" file is not installed, and its id stays free for a later
        // record.
        if (!font.files.count("regular")) continue;
        taken.insert(id);
        out.push_back(std::move(font));
    }
    return out;
}

}  // namespace orvelle::model
