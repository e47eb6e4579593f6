/*
 * Writes and reads the library backup zip. backUp collects ids: the open book when the index lacks
 * it, then every index entry not marked deleted. It packs each book with its fonts as a stored
 * entry named by backupEntryStem, then adds the profiles, or only counts when pack is false.
 * bookEntries picks the book entries, so isLibraryBackup, readLibraryBackup and
 * restoreLibraryBackup all agree on which entries are books. Restoring adds the profiles first,
 * then reads, installs fonts for and imports one book at a time.
 */
#include "core/model/library_backup.h"

#include <set>

#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/base/zip.h"
#include "core/model/book.h"
#include "core/model/book_file.h"
#include "core/model/library_index.h"
#include "core/model/util.h"

namespace orvelle::model {

namespace {

constexpr const char* NO_BOOKS = "That archive holds no Orvelle books.";
constexpr std::string_view BOOK_EXTENSION = ".orvelle";

// The extension match ignores letter case, so a name ending ".ORVELLE" counts, while a name that
// is only the extension does not.
bool isBookEntry(const zip::EntryInfo& entry) {
    if (entry.isDirectory) return false;
    std::string_view name = entry.name;
    // Finder's resource forks ride along in zips made on a Mac.
    if (name.rfind("__MACOSX/", 0) == 0 || name.find("/__MACOSX/") != std::string_view::npos) return false;
    if (name.size() <= BOOK_EXTENSION.size()) return false;
    return text::toLower(name.substr(name.size() - BOOK_EXTENSION.size())) == BOOK_EXTENSION;
}

// The entry's name without its folders. It is used in failure messages and as the name a restored
// book is imported under.
std::string lastPart(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::vector<std::string> bookEntries(const zip::Reader& reader) {
    std::vector<std::string> names;
    for (const zip::EntryInfo& entry : reader.entries())
        if (isBookEntry(entry)) names.push_back(entry.name);
    return names;
}

// A missing, unreadable or non-array authors entry gives an empty profile list rather than
// failing, so a backup without profiles still opens.
Json readProfiles(const zip::Reader& reader) {
    if (!reader.has(AUTHORS_ENTRY)) return Json::array();
    auto text = reader.read(AUTHORS_ENTRY);
    if (!text) return Json::array();
    auto list = json::parse(*text);
    return list && list->is_array() ? *list : Json::array();
}

}  // namespace

std::string backupEntryStem(const Json& book) {
    std::string stem = titleSlug(str(book, "title"));
    std::string edition = str(book, "editionLabel");
    if (!edition.empty()) stem += "-" + titleSlug(edition);
    std::string language = str(book, "language");
    if (!language.empty() && language != "en") stem += "-" + language;
    return stem;
}

std::string libraryBackupFileName(std::int64_t nowMs) {
    return "Orvelle-Library-" + isoTime(nowMs).substr(0, 10) + ".zip";
}

namespace {

// Writing and planning share this function so that both count the same books. With pack false,
// nothing is packed or zipped, and bytes stays empty.
Result<LibraryBackup> backUp(Store& store, const Json* openBook, bool pack) {
    auto index = store.index();
    if (!index) return fail(index.error());
    auto profiles = store.profiles();
    if (!profiles) return fail(profiles.error());
    std::int64_t at = store.now();

    std::vector<std::string> ids;
    std::string openId = openBook ? str(*openBook, "id") : "";
    // The open book is put first only when the index does not list it yet. When the index lists
    // it, it keeps its index place but is still taken from memory.
    if (!openId.empty() && !findEntry(*index, openId)) ids.push_back(openId);
    for (const Json& entry : *index)
        if (entry.is_object() && !entryMarked(entry, "deleted")) ids.push_back(str(entry, "id"));

    LibraryBackup out;
    out.fileName = libraryBackupFileName(at);
    zip::Writer writer;
    // The store's clock is in milliseconds, and the zip is given the time in seconds.
    writer.setModificationTime(at / 1000);
    std::set<std::string> names;
    for (const std::string& id : ids) {
        std::optional<Json> book;
        if (!openId.empty() && id == openId) {
            book = *openBook;
        } else {
            auto stored = store.storedBook(id);
            // A stored book is migrated before it is packed or counted. A failed or empty read
            // counts as unreadable.
            if (stored && *stored) book = migrate(std::move(**stored));
        }
        if (!book) {
            ++out.unreadable;
            continue;
        }
        if (!pack) {
            ++out.books;
            continue;
        }
        // Without its fonts a book still goes in; they are only its looks.
        auto fonts = store.loadUserFonts(fontsUsedBy(*book));
        auto bytes = packBook(*book, fonts ? *fonts : std::vector<UserFont>{}, at);
        // A book that fails to pack is counted unreadable and skipped. A failure to add an entry
        // to the zip fails the whole backup instead.
        if (!bytes) {
            ++out.unreadable;
            continue;
        }
        // A stem already in use gets "-2" appended until it is free, so three books with stem "x"
        // become "x", "x-2" and "x-2-2".
        std::string name = backupEntryStem(*book);
        while (names.count(name)) name += "-2";
        names.insert(name);
        if (Status added = writer.add(name + std::string(BOOK_EXTENSION), std::move(*bytes), zip::Method::Store); !added)
            return fail(added.error());
        ++out.books;
    }
    // Planning stops here, before the profiles entry and the zip are finished, so it answers
    // counts and a file name but no bytes.
    if (!pack) return out;
    if (Status added = writer.add(AUTHORS_ENTRY, json::stringify(*profiles), zip::Method::Store); !added)
        return fail(added.error());
    auto bytes = writer.finish();
    if (!bytes) return fail(bytes.error());
    out.bytes = std::move(*bytes);
    return out;
}

}  // namespace

Result<LibraryBackup> writeLibraryBackup(Store& store, const Json* openBook) { return backUp(store, openBook, true); }

Result<LibraryBackup> planLibraryBackup(Store& store, const Json* openBook) { return backUp(store, openBook, false); }

bool isLibraryBackup(std::string_view bytes) {
    auto reader = zip::Reader::open(std::string(bytes));
    return reader && !bookEntries(*reader).empty();
}

Result<LibraryBackupContents> readLibraryBackup(std::string bytes) {
    auto reader = zip::Reader::open(std::move(bytes));
    if (!reader) return fail(reader.error());
    std::vector<std::string> names = bookEntries(*reader);
    if (names.empty()) return fail(NO_BOOKS);
    LibraryBackupContents out;
    out.profiles = readProfiles(*reader);
    for (const std::string& name : names) {
        auto data = reader->read(name);
        // A damaged entry is handed on empty, so it is reported as unreadable
        // by name like any other book that can't be read.
        out.books.push_back({lastPart(name), data ? std::move(*data) : std::string()});
    }
    return out;
}

Result<RestoreReport> restoreLibraryBackup(Store& store, std::string bytes, Duplicates duplicates) {
    auto reader = zip::Reader::open(std::move(bytes));
    if (!reader) return fail(reader.error());
    std::vector<std::string> names = bookEntries(*reader);
    if (names.empty()) return fail(NO_BOOKS);

    RestoreReport report;
    auto added = store.addProfiles(readProfiles(*reader));
    if (!added) return fail(added.error());
    report.profilesAdded = *added;
    // One book at a time: a backup of a whole library may be large.
    for (const std::string& name : names) {
        std::string shown = lastPart(name);
        auto data = reader->read(name);
        std::optional<BookFromFile> file;
        if (data) {
            // A book whose entry cannot be read from the zip, or cannot be parsed as a book file,
            // is reported by name and skipped.
            if (auto read = readBookFile(std::move(*data))) file = std::move(*read);
        }
        if (!file) {
            report.failed.push_back(shown + " couldn’t be read.");
            continue;
        }
        // Fonts are installed before each import. A failure in either step ends the restore with
        // that error instead of the report.
        if (auto fonts = store.installBackupFonts(file->userFonts); !fonts) return fail(fonts.error());
        auto outcome = store.importBook(std::move(file->book), shown, duplicates);
        if (!outcome) return fail(outcome.error());
        report.books.push_back(std::move(*outcome));
    }
    return report;
}

}  // namespace orvelle::model
