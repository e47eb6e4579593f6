// The library store: every book of the library, the library index, the
// version history of each book, bookkeeping records shared by all windows
// (the desktop path table, file stamps, save marks, author profiles) and the
// fonts the author added, in one SQLite database in the user's data folder.
//
// Several windows, and the orvelle command, may use the store at once: every
// change of more than one record is one transaction, and the save routine's
// compare-and-set of the save mark runs under the database's write lock.
// What must be written while a page unloads (the quick copy, the "in
// database" mark) stays in the web view's key-value storage; operations that
// depend on it take it as an argument.
//
// Times come from the store's clock, which tests replace.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/model/book_file.h"

namespace orvelle::model {

namespace db {
class Connection;
}

using json::Json;
using Clock = std::function<std::int64_t()>;

// SNAP_EVERY: least time between two automatic versions.
inline constexpr std::int64_t SNAP_EVERY = 300000;
// SNAP_KEEP: newest versions always kept per book.
inline constexpr std::size_t SNAP_KEEP = 30;
// SNAP_DAYS: for each calendar day within this many days, one version is kept.
inline constexpr int SNAP_DAYS = 14;

// The reasons versions are kept for, as the history lists them.
inline constexpr const char* REASON_AUTO = "Auto-save";
inline constexpr const char* REASON_OPENED = "Opened";
inline constexpr const char* REASON_SAVED_BY_YOU = "Saved by you";
inline constexpr const char* REASON_BEFORE_RESTORING = "Before restoring an older version";
inline constexpr const char* REASON_BEFORE_IMPORTING = "Before importing a new copy";
inline constexpr const char* REASON_TAB_COPY = "This tab’s copy, before the newer one was opened";
inline constexpr const char* REASON_CLOSED_TAB = "A closed tab’s last changes, before the newer copy was opened";

// $XDG_DATA_HOME (else ~/.local/share) joined with "app.orvelle.desktop" and
// the database file's name.
std::string defaultStorePath();

// versionSig: the text's length in UTF-16 units, a colon, and the 32-bit
// signed hash h = h * 31 + c over its UTF-16 units, in decimal.
std::string versionSig(std::string_view jsonText);

// Which of a book's versions pruning deletes: given their metadata records
// (`id`, `savedAt`, `name`, `starred`), the ids of all but the newest
// SNAP_KEEP, the starred and named ones, and the newest of each local calendar
// day younger than SNAP_DAYS days.
std::vector<std::int64_t> versionsToPrune(const Json& versions, std::int64_t now);

// A window's version clock: when it last took a version, and whether the book
// changed since. Each window keeps its own.
struct VersionClock {
    std::int64_t lastAt = 0;
    bool changed = false;
};

// Which copy a starting window shows, from the quick copy of the key-value
// storage, the stored record and the book's save mark.
struct StartChoice {
    enum class Source { None, Stored, Quick };
    Source source = Source::None;
    // The quick copy lost to a save made elsewhere after it was taken; it is
    // kept as a version.
    bool keepQuickAsVersion = false;
};
StartChoice chooseStartCopy(const Json* quick, const Json* stored, std::int64_t saveMark);

// What an attempt to save gives back.
struct SaveOutcome {
    // Another window saved the book after this one last saw it: nothing was
    // written, and `book` is that newer stored copy, to be shown instead.
    bool tookOver = false;
    Json book;                  // the book as saved (with its id and savedAt), or the newer copy
    std::int64_t savedAt = 0;
    std::optional<std::int64_t> versionId;  // an automatic version taken with this save
    VersionClock clock;         // the window's version clock afterwards
};

// What a starting window reads.
struct StartRead {
    Json open = nullptr;        // the "open" record, kept for reopening
    Json index = Json::array();
    Json profiles = Json::array();
    Json deskPaths = Json::object();
    std::optional<Json> book;   // the copy to show, migrated; none when there is no book to show
    StartChoice choice;
};

// A book removed from the library, with what "Undo" puts back.
struct RemovedBooks {
    Json books = Json::object();    // id -> stored JSON text
    Json entries = Json::array();   // their index entries
    Json paths = Json::object();    // id -> book file path
};

// What happens to a book brought into the library that is already there
// (same title, author, language and edition label).
enum class Duplicates { KeepLibrary, Replace, KeepBoth };

struct ImportOutcome {
    enum class Kind { Added, Replaced, KeptLibrary } kind = Kind::Added;
    std::string id;      // the library book's id
    std::string title;
};

class Store {
public:
    // Opens the database, creating it and its folder when missing, and brings
    // its schema up to date. Failures: a sentence about the library file, or
    // "This library was made by a newer version of Orvelle, so this one can’t
    // open it."
    static Result<std::unique_ptr<Store>> open(const std::string& path, Clock clock = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& path() const { return path_; }
    std::int64_t now() const;

    // --- meta records --------------------------------------------------------
    Result<std::optional<Json>> meta(std::string_view key);
    Status putMeta(std::string_view key, const Json& value);
    Status deleteMeta(std::string_view key);
    // Every record whose key starts with `prefix`, as key -> value.
    Result<Json> metaWithPrefix(std::string_view prefix);

    // --- books -----------------------------------------------------------------
    // The stored record as it is (nothing when missing). A record that is not
    // JSON fails with "That book couldn’t be read."
    Result<std::optional<Json>> storedBook(std::string_view id);
    // The stored record migrated, as a window shows it.
    Result<std::optional<Json>> loadBook(std::string_view id);
    Result<std::vector<std::string>> bookIds();
    // Writes a book's record as it is (it must have an id) and its index
    // entry, for changes the library makes to a book no window shows.
    Status putBook(const Json& book);

    // The save routine. `seen` is the newest savedAt the window has seen of the
    // book; when the save mark is newer, another window saved it since and its
    // copy is taken over (and, with `unsavedEdits`, this copy is kept as a
    // version). Otherwise the book gets an id when it has none and savedAt now,
    // and its record, index entry and save mark are written in one
    // transaction; then an automatic version is taken when one is due by the
    // window's clock.
    Result<SaveOutcome> saveBook(Json book, std::int64_t seen, VersionClock clock, bool unsavedEdits = false);

    // Start of a window: the "open" record, index, profiles and path table, and
    // the copy of `bookId` to show (none when empty), chosen against the quick
    // copy from the key-value storage. A legacy "current" record is moved to an
    // id of its own first.
    Result<StartRead> startUp(const Json* quickCopy, std::string_view bookId);

    // A book is shown: it gets an id, its index entry is refreshed (hidden
    // cleared), and an "Opened" version is kept when it differs from its newest
    // version. Returns the book (with its id) and the window's version clock.
    Result<std::pair<Json, VersionClock>> bookOpened(Json book);

    // --- library index -------------------------------------------------------
    Result<Json> index();
    // Refreshes the book's entry when something listed changed; returns the
    // entry now stored.
    Result<Json> touchIndex(const Json& book, bool opened = false);
    // Stores a window's index merged with the stored one (mergeIndex); returns
    // the result, the window's new base.
    Result<Json> saveIndex(const Json& mine, const Json* base);
    // The page made a new cover thumbnail for the entry.
    Status setThumb(std::string_view id, const std::string& thumb, const std::string& thumbKey);
    // Books stored but missing from the index get entries again; returns how
    // many.
    Result<int> recoverLostBooks();
    // Deletes the books' records, index entries and paths (their files stay on
    // disk) and returns them for "Undo".
    Result<RemovedBooks> removeBooks(const std::vector<std::string>& ids);
    Status putBack(const RemovedBooks& removed);

    // --- versions --------------------------------------------------------------
    // putVersion: a version record (`meta` plus `sig`) and its book text.
    Result<std::int64_t> putVersion(Json meta, const std::string& jsonText);
    // snapshot: keeps a version of the book with `reason` and prunes its
    // versions. With `onlyIfChanged`, nothing is kept when the newest version
    // has the same signature (nothing is returned then).
    Result<std::optional<std::int64_t>> snapshot(const Json& book, std::string_view reason, bool onlyIfChanged);
    // maybeSnapshot: an "Auto-save" version when the book changed since the
    // window's last version and SNAP_EVERY has passed. Returns the clock after.
    Result<std::pair<std::optional<std::int64_t>, VersionClock>> maybeSnapshot(const Json& book, VersionClock clock);
    // keepVersionOf: a version of any book, without pruning.
    Result<std::int64_t> keepVersionOf(const Json& book, std::string_view reason);
    // "Save Version": a "Saved by you" version, named (when a name is given)
    // and starred.
    Result<std::int64_t> saveNamedVersion(const Json& book, std::string_view name);
    // The book's version records, newest first.
    Result<Json> versions(std::string_view bookId);
    Result<std::optional<Json>> versionRecord(std::int64_t id);
    // The version's book text; fails with "That version’s book couldn’t be found."
    Result<std::string> versionData(std::int64_t id);
    Status nameVersion(std::int64_t id, std::string_view name);
    Status starVersion(std::int64_t id, bool starred);
    Status deleteVersion(std::int64_t id);
    // pruneVersions; returns how many went.
    Result<int> pruneVersions(std::string_view bookId);
    // "Restore": keeps `current` as a version first, then gives back the old
    // book with current's id, codex, goals and the planning notes of elements
    // both have. The caller shows it and saves it.
    Result<Json> restoreVersion(const Json& current, std::int64_t id);

    // --- desktop path table and file stamps ----------------------------------
    Result<Json> deskPaths();
    // Sets (or with nothing, removes) one book's path; returns the table.
    Result<Json> setDeskPath(std::string_view id, const std::optional<std::string>& path);
    // noteStamp: kept only when the stamp is non-empty.
    Status noteStamp(std::string_view id, std::string_view stamp, std::int64_t savedAt);
    // knownStamp: {stamp, savedAt}, or nothing.
    Result<std::optional<Json>> knownStamp(std::string_view id);

    // --- author profiles ---------------------------------------------------------
    Result<Json> profiles();
    // Adds each profile whose id and name (ignoring case and outer spaces) are
    // both new; returns how many.
    Result<int> addProfiles(const Json& list);

    // --- added fonts -----------------------------------------------------------
    // The font records, in the order they were added.
    Result<Json> userFonts();
    Result<std::optional<std::string>> userFontFile(std::string_view id, std::string_view variant);
    // The fonts among `ids` with their files, for packing a book.
    Result<std::vector<UserFont>> loadUserFonts(const std::vector<std::string>& ids);
    // Stores a font record (it must have an id) and its files, replacing a font
    // of the same id.
    Status saveUserFont(const Json& record, const std::map<std::string, std::string>& files);
    Status removeUserFont(std::string_view id);
    // installBackupFonts: the fonts a book file carried that are not here yet,
    // stored with the time added and the from-backup mark. Returns their records.
    Result<Json> installBackupFonts(const Json& userFonts);

    // --- bringing books in ---------------------------------------------------------
    // The library entry of a book that is the same as `book` (same title,
    // author, language and edition label, ignoring case and outer spaces), or
    // nothing. A book without a title is never a duplicate.
    Result<std::optional<Json>> findDuplicate(const Json& book);
    // Makes a migrated book a library book. A book whose id is already taken by
    // another book gets a new one, so nothing stored is overwritten unasked.
    // `fileName` is the name the book came under (for the edition label guess).
    Result<ImportOutcome> importBook(Json book, std::string_view fileName, Duplicates duplicates);

private:
    Store(std::string path, Clock clock);

    template <class F>
    auto guarded(F&& body) -> decltype(body());

    // The parts of the public operations that run inside a caller's
    // transaction; the caller holds the lock.
    std::optional<Json> metaIn(std::string_view key);
    void putMetaIn(std::string_view key, const Json& value);
    void deleteMetaIn(std::string_view key);
    Json indexIn();
    std::optional<std::string> bookTextIn(std::string_view id);
    void putBookTextIn(std::string_view id, const std::string& text);
    Json touchIndexIn(const Json& book, bool opened);
    std::int64_t putVersionIn(Json meta, const std::string& jsonText);
    std::int64_t addVersionIn(const Json& book, std::string_view reason, const std::string& jsonText);
    std::optional<Json> versionRecordIn(std::int64_t id);
    void writeVersionRecordIn(std::int64_t id, const Json& record);
    Json versionsIn(std::string_view bookId);
    int pruneIn(std::string_view bookId);
    std::optional<std::int64_t> snapshotIn(const Json& book, std::string_view reason, bool onlyIfChanged);
    void saveUserFontIn(const std::string& id, const Json& record, const std::map<std::string, std::string>& files);
    std::optional<Json> findDuplicateIn(const Json& book);
    void addToLibraryIn(Json& book);

    std::string path_;
    Clock clock_;
    std::unique_ptr<db::Connection> connection_;
    std::recursive_mutex mutex_;
};

// The store of this process at defaultStorePath(), opened on first use and
// again when that path changes (tests point XDG_DATA_HOME elsewhere). Shared by
// the commands of every window.
Result<std::shared_ptr<Store>> sharedStore();

// The edition label a book file's name and subtitle suggest for a book without
// one: "Large Print", "Paperback", "Hardcover", "Print", or empty.
std::string guessEditionLabel(std::string_view fileName, std::string_view subtitle);

}  // namespace orvelle::model
