// Files becoming books: which converter reads a file, the book made from a
// conversion record, a batch of files with its report, and chapters from a
// file added to an open book. Every failure is a sentence for the author and
// never stops the rest of a batch; the file itself is only ever read.
#include <set>
#include <string>
#include <vector>

#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/import/convert_util.h"
#include "core/import/import_check.h"
#include "core/import/manuscript.h"
#include "core/import/scrivener.h"
#include "core/import/vellum.h"
#include "core/model/book.h"
#include "core/model/book_file.h"
#include "core/model/library_backup.h"
#include "core/model/terms.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/sanitize.h"

namespace orvelle::import {

namespace {

// Element markup rebuilt from blocks keeps no-break spaces as characters,
// where the sanitiser writes them as &nbsp;, so the sanitiser's first pass
// over a whole imported book changed every such element and a second pass
// had to confirm it. Written the sanitiser's way here, most elements are
// settled on its first pass. The tree a reader builds is the same either
// way, except inside comments, raw text and foreign content: markup with
// any of those is left as it is.
void nbspAsTheSanitiserWritesIt(Json& elements) {
    // The two bytes are the UTF-8 form of U+00A0; in valid UTF-8 that lead byte starts a
    // character, so a byte search finds only whole no-break spaces.
    static constexpr std::string_view NBSP = "\xC2\xA0";
    // Openings of markup whose content a reader does not build as ordinary text. The test is a
    // plain substring match on a lowercased copy, so a wider match only leaves that element's
    // markup unchanged.
    static constexpr std::string_view LITERAL[] = {"<!", "<script", "<style", "<textarea", "<title", "<xmp",
                                                   "<plaintext", "<noscript", "<noembed", "<noframes", "<iframe",
                                                   "<svg", "<math"};
    // Each element's "html" string is rewritten in place; elements without one, or with a
    // non-string one, are passed over.
    for (Json& el : elements) {
        auto html = el.find("html");
        if (html == el.end() || !html->is_string()) continue;
        std::string& text = html->get_ref<std::string&>();
        // Most elements have no no-break space, and this exit spares them the lowercased copy
        // below.
        if (text.find(NBSP) == std::string::npos) continue;
        // Only ASCII letters are lowered, enough for "<SCRIPT" or "<Svg" to match; the rewrite
        // itself works on the untouched text.
        std::string lower = text;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        bool literal = false;
        // One such tag anywhere rules out the whole element, not only the part inside it.
        for (std::string_view tag : LITERAL) literal = literal || lower.find(tag) != std::string::npos;
        if (literal) continue;
        std::string out;
        // Each two-byte space grows to six bytes; the sixteenth is headroom, and append still
        // grows the string past it.
        out.reserve(text.size() + text.size() / 16);
        // Example: "a", NBSP, "b" gives next = 1, appends "a" and "&nbsp;", sets at = 3; the next
        // search fails, the rest "b" is appended and the loop ends with "a&nbsp;b".
        for (std::size_t at = 0;;) {
            std::size_t next = text.find(NBSP, at);
            out.append(text, at, next == std::string::npos ? std::string::npos : next - at);
            if (next == std::string::npos) break;
            out += "&nbsp;";
            at = next + NBSP.size();
        }
        // Written back through the reference, so the book's element itself changes.
        text = std::move(out);
    }
}

using model::str;

// Shared by importManuscript and addChaptersFromFile when manuscriptElements yields no elements.
const char* const NO_TEXT = "No text found in that file.";
const char* const KINDS =
    "Orvelle can import Word (.docx), Vellum, EPUB, OpenDocument (.odt), RTF, Markdown, HTML and plain text files.";

// Typographic quotes around a file or book name in the sentences shown to the author.
std::string inQuotes(std::string_view name) { return "\u201C" + std::string(name) + "\u201D"; }

// Adds "s" for every count but 1, so 0 reads "0 chapters".
std::string plural(int n, std::string_view word) {
    return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

// Compares the first two bytes with three fixed signatures. Bytes past the end read as 0, which no
// signature uses, so a file under two bytes is never taken for a picture.
bool isPicture(std::string_view bytes) {
    auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0; };
    return (at(0) == 255 && at(1) == 216) || (at(0) == 137 && at(1) == 80) || (at(0) == 71 && at(1) == 73);
}

// Drops the folder (either slash) and the last extension: "a/b.c.docx" gives "b.c". A name whose
// only dot leads, like ".notes", is kept whole.
std::string stemOf(std::string_view name) {
    std::string n(name);
    std::size_t slash = n.find_last_of("/\\");
    if (slash != std::string::npos) n = n.substr(slash + 1);
    std::size_t dot = n.rfind('.');
    return dot == std::string::npos || dot == 0 ? n : n.substr(0, dot);
}

// Splits on both "/" and "\\", so Windows and POSIX paths give the same name.
std::string baseName(std::string_view name) {
    std::string n(name);
    std::size_t slash = n.find_last_of("/\\");
    return slash == std::string::npos ? n : n.substr(slash + 1);
}

// Author and rights are escaped as text; an empty author leaves the year followed by a bare space.
std::string copyrightHTML(std::string_view author, std::string_view rights) {
    return "<p>Copyright \u00A9 " + std::to_string(currentYear()) + " " + html::escapeText(author) + "</p><p>" +
           html::escapeText(rights) + "</p>";
}

bool isChapter(const Json& el) { return str(el, "type") == "chapter"; }

const char* const NOT_VELLUM = "This doesn\u2019t look like a Vellum book file.";

// rfind with position 0 is a starts-with test, so copies under "__MACOSX/" never make a package
// count as a project.
bool isScrivenerProject(const PackageFiles& files) {
    for (const std::string& p : files.paths)
        if (extensionOf(p) == "scrivx" && p.rfind("__MACOSX/", 0) != 0) return true;
    return false;
}

// Any one note of kind "end" is enough; footnotes alone never call for an endnotes page.
bool hasEndnotes(const Json& notes) {
    for (const auto& [id, note] : notes.items())
        if (str(note, "kind") == "end") return true;
    return false;
}

// Both callers append it at the very end of the elements, after any back matter.
Json endnotesElement() {
    Json el = model::newElement("endnotes");
    return el;
}

}  // namespace

// Lowercases ASCII and reads from the base name only: "Book.DOCX" gives "docx", while ".profile"
// and "v2.0/notes" give "".
std::string extensionOf(std::string_view name) {
    std::string base = baseName(name);
    std::size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = base.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// The transparent comparator lets count take the string_view without building a string. "epub" is
// known here but not among the files chapters can be added from.
bool isManuscriptExtension(std::string_view ext) {
    static const std::set<std::string, std::less<>> KNOWN = {"docx", "odt", "rtf", "md", "markdown", "txt",
                                                             "text", "html", "htm", "xhtml", "epub"};
    return KNOWN.count(ext) > 0;
}

// The empty-file test comes before the extension test, so an empty file of any kind is reported as
// empty. "txt" and "text" reach the final else.
Result<ConvertResult> convertFile(std::string_view name, std::string_view bytes, const ConvertOptions& options) {
    std::string ext = extensionOf(name);
    std::string shown = baseName(name);
    if (bytes.empty()) return fail(inQuotes(shown) + " is empty: there\u2019s nothing in it to import.");
    if (!isManuscriptExtension(ext)) return fail(KINDS);
    Result<ConvertResult> result = fail("");
    if (ext == "docx") result = convertDocx(bytes, options);
    else if (ext == "odt") result = convertOdt(bytes, options);
    else if (ext == "rtf") result = convertRtf(bytes, options);
    else if (ext == "md" || ext == "markdown") result = convertMarkdown(bytes, options);
    else if (ext == "html" || ext == "htm" || ext == "xhtml") result = convertHtml(bytes, options);
    else if (ext == "epub") result = convertEpub(bytes, options);
    else result = convertText(bytes, options);
    // A successful conversion returns as is; after this point the converter's own message is
    // replaced by one of the sentences below.
    if (result) return result;
    // Too much text is no damage: saving again would not help.
    if (result.error() == tooMuchText(options.maxText)) return result;
    // Reached only after a converter failed, so a picture is named only when its bytes also
    // couldn't be read as the file's kind.
    if (isPicture(bytes))
        return fail(inQuotes(shown) + " is a picture, not a " + (ext.empty() ? std::string("book") : "." + ext) +
                    " file. To put a picture in a chapter, use the + button above the text and choose Image.");
    return fail(inQuotes(shown) +
                " couldn\u2019t be read: it may be damaged or not finished saving. Open it in the program that made "
                "it, save it again, and try once more.");
}

// Builds a whole book from one conversion: metadata with fallbacks, front matter, body, endnotes
// page, then sanitising and an id. Takes conv by value so its warnings can be moved into the
// result.
Result<ImportedBook> importManuscript(ConvertResult conv, std::string_view fileName, std::string_view extension,
                                      const ImportOptions& options) {
    Found found;
    Json elements = manuscriptElements(conv, found);
    if (elements.empty()) return fail(NO_TEXT);
    std::string name = baseName(fileName);

    // The file name stands in as a title only when the file itself gave none.
    std::string title = conv.title.empty() ? titleFromFileName(name) : conv.title;
    std::string allText;
    // All element text joined with spaces feeds the language guess, so words of adjacent elements
    // don't run together.
    for (const Json& el : elements) allText += importPlainText(str(el, "html")) + " ";
    // Fallback order: guessed from text, then from the file name, then the file's own language
    // tag, then "en".
    std::string language = guessLanguage(allText);
    if (language.empty()) language = languageFromName(name);
    if (language.empty()) language = languageCode(conv.language);
    if (language.empty()) language = "en";
    // The file may say which English or Portuguese it is written in; the
    // guess only knows the language.
    if (std::string regional = regionalLanguage(conv.language, language); !regional.empty()) language = regional;
    // Only the file stem is given, so the extension can't be read as part of an edition label.
    std::string edition = editionFromNames({stemOf(name)});

    Json book = model::blankBook();
    book["notes"] = found.notes;
    book["endnotesAdded"] = false;
    book["headImages"] = found.headImages;
    // Left out when nothing was guessed, so the book keeps no chapterLevel for plain level-1
    // chapters.
    if (!found.chapterLevel.is_null()) book["chapterLevel"] = found.chapterLevel;
    // What the reader could not keep as it was, for the import check to name.
    if (!conv.warnings.empty()) book["importNotes"] = conv.warnings;
    // Metadata is matched to elements by index up to the shorter list; null or empty-string values
    // are skipped so they never blank what an element already has.
    for (std::size_t i = 0; i < conv.meta.size() && i < elements.size(); ++i)
        if (conv.meta[i].is_object())
            for (const auto& [key, value] : conv.meta[i].items())
                if (!value.is_null() && !(value.is_string() && value.get<std::string>().empty())) elements[i][key] = value;

    // A nonzero nowMs in the options replaces the clock, giving a fixed import time.
    std::int64_t now = options.nowMs ? options.nowMs : nowMs();
    book["importSource"] = Json{{"name", name}, {"ext", std::string(extension)}, {"at", isoTime(now)}};
    book["title"] = title;
    if (!conv.author.empty()) book["author"] = conv.author;
    book["language"] = language;
    book["editionLabel"] = edition;
    // Cleared first so the blank book's values don't survive; a series guess below may fill two of
    // them.
    for (const char* key : {"seriesName", "seriesNumber", "publisher", "publisherLink", "isbn"}) book[key] = "";
    book["subtitle"] = conv.subtitle;
    Json contributors = Json::array();
    for (const Contributor& c : conv.contributors) contributors.push_back(Json{{"name", c.name}, {"role", c.role}});
    book["contributors"] = contributors;
    book["numbering"] = Json{{"initial", 1}, {"resetParts", false}};

    // The file's title is tried first, then the file name; a guessed title replaces the book's
    // title only when not empty.
    std::optional<SeriesGuess> series = seriesFromName(conv.title.empty() ? name : conv.title);
    if (!series) series = seriesFromName(name);
    if (series) {
        book["seriesName"] = series->series;
        book["seriesNumber"] = series->number;
        if (!series->title.empty()) book["title"] = series->title;
    }
    // The cover is set again only when the conversion found one.
    for (const char* key : {"cover", "coverAlt", "uuid"}) book.erase(key);
    if (!conv.cover.empty()) book["cover"] = conv.cover;

    // Front matter: a title page, a copyright page unless one came in, the
    // dedication and epigraph the manuscript opens with, a new contents page.
    std::string author = str(book, "author");
    Json front = Json::array();
    front.push_back(model::newElement("title"));
    bool hasCopyright = false;
    for (const Json& el : elements)
        if (str(el, "type") == "copyright") hasCopyright = true;
    if (!hasCopyright) {
        Json copyright = model::newElement("copyright");
        copyright["title"] = "";
        // Only the base language picks the rights sentence: "pt-BR" gives "pt", and "en" (no dash,
        // npos) is kept whole.
        copyright["html"] = copyrightHTML(author, model::bookWord(language.substr(0, language.find('-')), "rights"));
        front.push_back(std::move(copyright));
    }
    Json body = Json::array();
    bool leading = true;
    for (Json& el : elements) {
        std::string type = str(el, "type");
        if (type == "toc") continue;
        // The front matter a file opens with (an ebook's copyright page, a
        // dedication) stays in front of the contents.
        if (leading && (type == "dedication" || type == "epigraph" || type == "copyright")) {
            front.push_back(std::move(el));
            continue;
        }
        leading = false;
        body.push_back(std::move(el));
    }
    front.push_back(model::newElement("toc"));
    for (Json& el : body) front.push_back(std::move(el));
    book["elements"] = std::move(front);

    // Each comment of the file tied to its element, with the words it marks.
    linkImportedComments(book, conv.comments);
    // An endnotes page is added only when a note is of kind "end" and the file brought none;
    // endnotesAdded records that the import made it.
    bool endnotesThere = false;
    for (const Json& el : book["elements"])
        if (str(el, "type") == "endnotes") endnotesThere = true;
    if (hasEndnotes(book["notes"]) && !endnotesThere) {
        book["elements"].push_back(endnotesElement());
        book["endnotesAdded"] = true;
    }
    // Must run before sanitizeBook so the sanitiser finds the spaces already in its own form.
    nbspAsTheSanitiserWritesIt(book["elements"]);
    render::sanitizeBook(book);
    // Given an id only after sanitising, once the book is complete.
    model::ensureBookId(book);

    ImportedBook out;
    // Only elements marked fromImport are counted: chapters by type, everything else as other
    // elements.
    for (const Json& el : book["elements"]) {
        if (!model::isTrue(el, "fromImport")) continue;
        if (isChapter(el)) ++out.chapters;
        else ++out.others;
    }
    out.message = "Imported " + plural(out.chapters, "chapter") + " and " + plural(out.others, "other element") +
                  " from " + name;
    out.notes = std::move(conv.warnings);
    out.book = std::move(book);
    return out;
}

// The batch as the interface reads it; each list keeps the order in which files were handled.
Json ImportBatch::toJson() const {
    return Json{{"done", done},         {"ids", ids},   {"failed", failed},         {"reasons", reasons},
                {"notes", notes},       {"summaries", summaries}, {"backup", backup}};
}

// Chooses a reader by extension and answers a list, since one library backup holds several books.
// Every failure goes through problem, so a batch records it and goes on.
Result<std::vector<ImportedBook>> importFile(std::string_view nameIn, std::string_view bytes, ImportBatch* batch,
                                             const ImportOptions& options) {
    std::string name = baseName(nameIn);
    std::string ext = extensionOf(name);
    // Pushes reason and name together, keeping reasons and failed the same length for failures
    // made here; importSummary compares the two sizes.
    auto problem = [&](std::string sentence) -> Result<std::vector<ImportedBook>> {
        if (batch) {
            batch->reasons.push_back(sentence);
            batch->failed.push_back(name);
        }
        return fail(std::move(sentence));
    };
    const std::string scrivener =
        inQuotes(name) + " is a Scrivener project, or part of one. To bring the whole project in, choose Import \u25B8 "
                       "Import Scrivener Project\u2026 and pick the .scriv project (no need to compress it).";
    // A project's index file alone can't be imported; the sentence points to the project import.
    if (ext == "scrivx") return problem(scrivener);
    std::vector<ImportedBook> books;
    auto record = [&](ImportedBook b) {
        if (batch) {
            batch->done.push_back(str(b.book, "title"));
            batch->ids.push_back(str(b.book, "id"));
            // What the converter read past goes beside the book, as a Vellum book's notes do.
            for (const std::string& note : b.notes) batch->notes.push_back(str(b.book, "title") + ": " + note);
        }
        books.push_back(std::move(b));
    };
    // Order: library backup, then Scrivener project, then a .scriv that is neither is refused; a
    // plain zip falls through to the Vellum attempt.
    if (ext == "zip" || ext == "scriv") {
        if (model::isLibraryBackup(bytes)) {
            auto contents = model::readLibraryBackup(std::string(bytes));
            if (!contents) return problem(contents.error());
            if (batch) batch->backup = true;
            for (const model::BackupEntry& entry : contents->books) {
                // Each inner book was already recorded and each inner failure reported by the
                // recursive call, so failures are passed over and the rest of the backup still
                // imports.
                auto inner = importFile(entry.name, entry.bytes, batch, options);
                if (inner)
                    for (ImportedBook& b : *inner) books.push_back(std::move(b));
            }
            return books;
        }
        // A zip that is not a Scrivener project is unpacked again below for Vellum.
        auto package = packageFromZip(std::string(bytes));
        if (package && isScrivenerProject(*package)) return importPackage(name, *package, batch, options);
        if (ext == "scriv") return problem(scrivener);
    }
    if (ext == "vellum" || ext == "zip") {
        auto package = packageFromZip(std::string(bytes));
        if (!package) return problem(NOT_VELLUM);
        return importPackage(name, *package, batch, options);
    }
    // The book's own file is opened, not converted; defaults, an edition label and an id are
    // filled when missing.
    if (ext == "orvelle") {
        auto file = model::readBookFile(std::string(bytes));
        if (!file) return problem(name + " couldn\u2019t be read.");
        Json book = std::move(file->book);
        model::ensureDefaults(book);
        if (str(book, "editionLabel").empty())
            book["editionLabel"] = editionFromNames({stemOf(name), str(book, "subtitle")});
        model::ensureBookId(book);
        ImportedBook b;
        b.book = std::move(book);
        b.userFonts = std::move(file->userFonts);
        b.message = "Opened " + inQuotes(str(b.book, "title")) + ".";
        record(std::move(b));
        return books;
    }
    // Every other extension goes to convertFile, which refuses unknown kinds with the list of
    // importable ones.
    auto conv = convertFile(name, bytes, options.convert);
    if (!conv) return problem(conv.error());
    auto made = importManuscript(std::move(*conv), name, ext, options);
    if (!made) return problem(made.error());
    record(std::move(*made));
    return books;
}

// Imports an unpacked package: a Scrivener project when one is found, otherwise a Vellum book.
Result<std::vector<ImportedBook>> importPackage(std::string_view nameIn, const PackageFiles& files, ImportBatch* batch,
                                                const ImportOptions& options) {
    std::string name = baseName(nameIn);
    auto problem = [&](std::string sentence) -> Result<std::vector<ImportedBook>> {
        if (batch) {
            batch->reasons.push_back(sentence);
            batch->failed.push_back(name);
        }
        return fail(std::move(sentence));
    };
    auto record = [&](ImportedBook b) {
        if (batch) {
            batch->done.push_back(str(b.book, "title"));
            batch->ids.push_back(str(b.book, "id"));
            // What the converter read past goes beside the book, as a Vellum book's notes do.
            for (const std::string& note : b.notes) batch->notes.push_back(str(b.book, "title") + ": " + note);
        }
        // Answers a one-book list, so record's result is the function's return value.
        return std::vector<ImportedBook>{std::move(b)};
    };
    if (isScrivenerProject(files)) {
        auto made = importScrivener(files, name, options);
        if (!made) return problem(made.error());
        return record(std::move(*made));
    }
    auto made = importVellum(name, files, options);
    if (!made) return problem(made.error());
    ImportedBook b;
    b.book = std::move(made->book);
    if (str(b.book, "editionLabel").empty())
        b.book["editionLabel"] = editionFromNames({stemOf(name), str(b.book, "subtitle")});
    // Vellum counts by element type: "chapter" counts as chapters, every other type as others.
    for (const auto& [type, n] : made->counts) (type == "chapter" ? b.chapters : b.others) += n;
    b.message = made->summary;
    // b.notes stays empty here, so record adds no notes; the Vellum notes and summary are added to
    // the batch directly.
    if (batch) {
        batch->summaries.push_back(made->summary);
        for (const std::string& note : made->notes) batch->notes.push_back(str(b.book, "title") + ": " + note);
    }
    return record(std::move(b));
}

// Picks what to show after an import: nothing, a short message, or a box listing results.
Json importSummary(const ImportBatch& batch, std::size_t asked, bool opening) {
    Json out = Json{{"kind", "none"}, {"title", ""}, {"text", ""}, {"lines", Json::array()}};
    // A single file that failed shows its first reason; with no reason at all (such as a cancelled
    // file) nothing is shown.
    if (asked == 1 && batch.done.empty()) {
        if (batch.reasons.empty()) return out;
        out["kind"] = "box";
        out["title"] = "Couldn\u2019t Import";
        out["text"] = batch.reasons.front();
        return out;
    }
    // One clean success with nothing more to tell gives only a message line.
    if (batch.done.size() == 1 && batch.notes.empty() && batch.failed.empty() && batch.summaries.empty()) {
        out["kind"] = "message";
        out["text"] = opening ? "Opened " + inQuotes(batch.done[0]) + ". It\u2019s in your Library too."
                              : "Added " + inQuotes(batch.done[0]) + " to your Library. Click its cover to open it.";
        return out;
    }
    out["kind"] = "box";
    std::size_t count = batch.done.size();
    out["title"] = "Added " + std::to_string(count) + " to your Library";
    Json lines = Json::array();
    for (const std::string& s : batch.summaries) lines.push_back(s);
    for (const std::string& t : batch.done) lines.push_back(t);
    if (!batch.reasons.empty()) {
        lines.push_back("Not imported:");
        for (const std::string& r : batch.reasons) lines.push_back(r);
    }
    // More names than reasons means some failures were recorded without a sentence; the line then
    // names every failed file, with or without a reason.
    if (batch.failed.size() > batch.reasons.size()) {
        std::string names;
        for (const std::string& f : batch.failed) names += (names.empty() ? "" : ", ") + f;
        lines.push_back("Not imported (unreadable, already in your Library, or cancelled): " + names + ".");
    }
    if (!batch.notes.empty()) {
        lines.push_back("A few things couldn\u2019t be brought over exactly:");
        for (const std::string& n : batch.notes) lines.push_back(n);
        lines.push_back(
            "Everything else, including all your text, came over. Open a book and choose Check Import (File menu) to "
            "go through it.");
    }
    out["lines"] = lines;
    return out;
}

// Takes the book by value and answers it changed, with the position and count of what was
// inserted.
Result<AddedChapters> addChaptersFromFile(Json book, int selected, std::string_view nameIn, std::string_view bytes,
                                          const ImportOptions& options) {
    std::string name = baseName(nameIn);
    std::string ext = extensionOf(name);
    // EPUB is left out: chapters come only from single-manuscript kinds.
    static const std::set<std::string, std::less<>> CHAPTER_FILE_EXT = {"docx", "odt", "rtf",  "md",  "markdown",
                                                                        "txt",  "text", "html", "htm", "xhtml"};
    if (!CHAPTER_FILE_EXT.count(ext))
        return fail("Chapters can be added from Word (.docx), OpenDocument, RTF, Markdown, HTML or text files.");
    if (!book.is_object() || !book.contains("elements") || !book["elements"].is_array())
        return fail("That book couldn\u2019t be read.");
    auto conv = convertFile(name, bytes, options.convert);
    // Any conversion error other than an empty file is replaced by one general sentence.
    if (!conv) {
        if (bytes.empty()) return fail(conv.error());
        return fail(inQuotes(name) +
                    " couldn\u2019t be read. Open it in the program that made it, save it again, and try once more.");
    }
    Found found;
    Json elements = manuscriptElements(*conv, found);
    if (elements.empty()) return fail(NO_TEXT);
    Json chosen = Json::array();
    for (const Json& el : elements)
        if (model::zoneOf(str(el, "type")) == "body" && str(el, "type") != "volume") chosen.push_back(el);
    if (chosen.empty()) {
        static const std::set<std::string> LEFT_OUT = {"title", "halftitle", "copyright", "toc"};
        for (const Json& el : elements)
            if (!LEFT_OUT.count(str(el, "type"))) chosen.push_back(el);
    }
    if (chosen.empty()) return fail("No chapters found in that file.");

    if (!book.contains("notes") || !book["notes"].is_object()) book["notes"] = Json::object();
    // Merged by id: a note of the file with the same id as one in the book replaces it.
    for (const auto& [id, note] : found.notes.items()) book["notes"][id] = note;
    if (!book.contains("headImages") || !book["headImages"].is_object()) book["headImages"] = Json::object();
    for (const auto& [id, picture] : found.headImages.items()) book["headImages"][id] = picture;

    Json& els = book["elements"];
    int count = static_cast<int>(els.size());
    int at;
    std::string afterTitle, volume;
    bool afterSelected = false;
    // After a selected body element; after a selected volume, past its last member, so new
    // elements join the volume's end. With no usable selection, before trailing back matter:
    // title, toc, chapter, chapter, back element gives at = 4.
    if (selected >= 0 && selected < count && model::zoneOf(str(els[static_cast<std::size_t>(selected)], "type")) == "body") {
        const Json& sel = els[static_cast<std::size_t>(selected)];
        at = selected + 1;
        if (str(sel, "type") == "volume") {
            volume = str(sel, "id");
            while (at < count && str(els[static_cast<std::size_t>(at)], "vol") == volume) ++at;
        } else {
            volume = str(sel, "vol");
        }
        afterSelected = true;
        afterTitle = model::displayName(sel);
    } else {
        at = count;
        while (at > 0 && model::zoneOf(str(els[static_cast<std::size_t>(at - 1)], "type")) == "back") --at;
    }
    int chapters = 0;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        Json el = chosen[i];
        // Inserted elements inherit the volume of the selection, or of the selected volume itself.
        if (!volume.empty()) el["vol"] = volume;
        if (isChapter(el)) ++chapters;
        // Inserted one after another from at, so the file's order is kept.
        els.insert(els.begin() + at + static_cast<std::ptrdiff_t>(i), std::move(el));
    }
    bool endnotesThere = false;
    for (const Json& el : els)
        if (str(el, "type") == "endnotes") endnotesThere = true;
    // endnotesAdded also blocks a second endnotes page when the book's first one was taken out.
    if (hasEndnotes(found.notes) && !endnotesThere && !model::isTrue(book, "endnotesAdded")) {
        els.push_back(endnotesElement());
        book["endnotesAdded"] = true;
    }
    render::sanitizeBook(book);

    // The message says "chapters" only when every inserted element is a chapter.
    int added = static_cast<int>(chosen.size());
    bool allChapters = chapters == added;
    AddedChapters out;
    out.at = at;
    out.count = added;
    out.message = "Added " + plural(added, allChapters ? "chapter" : "element") + " from " + inQuotes(name) +
                  (afterSelected ? " after " + inQuotes(afterTitle) : "") + ".";
    // Each conversion warning is appended to the message as its own sentence.
    for (const std::string& w : conv->warnings) out.message += " " + w;
    out.book = std::move(book);
    return out;
}

}  // namespace orvelle::import
