// The library backup archive ("Back Up All Books…"): one zip holding every
// book of the library as a book file, and the author profiles, for moving a
// whole library to another computer. Opening one brings every book and new
// profile into the library.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/model/store.h"

namespace orvelle::model {

using json::Json;

inline constexpr const char* AUTHORS_ENTRY = "Orvelle authors.json";

// The entry name of a book without ".orvelle": the slug of its title, then "-"
// and the slug of its edition label when it has one, then "-" and its language
// code when that is not "en".
std::string backupEntryStem(const Json& book);

// "Orvelle-Library-" + the UTC date as year-month-day + ".zip".
std::string libraryBackupFileName(std::int64_t nowMs);

struct LibraryBackup {
    std::string bytes;
    std::string fileName;    // the name to offer
    int books = 0;           // books in the archive
    int unreadable = 0;      // books of the library that couldn't be read
};

// Every book of the library that is not marked deleted, in index order, packed
// with the fonts it uses; `openBook` (the book a window shows, maybe with
// changes not yet stored) is taken from memory instead of the store.
Result<LibraryBackup> writeLibraryBackup(Store& store, const Json* openBook = nullptr);
// The same counts and file name without packing anything, for the message
// shown once the archive is saved.
Result<LibraryBackup> planLibraryBackup(Store& store, const Json* openBook = nullptr);

// A book file found in a library backup.
struct BackupEntry {
    std::string name;   // the last part of its path in the archive
    std::string bytes;
};

struct LibraryBackupContents {
    Json profiles = Json::array();
    std::vector<BackupEntry> books;
};

// True when the zip's bytes hold ".orvelle" entries (outside "__MACOSX").
bool isLibraryBackup(std::string_view bytes);

// The book files and profiles of a backup. Fails with the zip reader's
// sentence, or "That archive holds no Orvelle books." when it has none.
Result<LibraryBackupContents> readLibraryBackup(std::string bytes);

struct RestoreReport {
    std::vector<ImportOutcome> books;
    std::vector<std::string> failed;   // "NAME couldn’t be read."
    int profilesAdded = 0;
};

// Opens a backup into the library: the new profiles, then each book file read
// and migrated, its fonts installed, and brought in under the `duplicates`
// rule. A book that can't be read is reported and the others go on.
Result<RestoreReport> restoreLibraryBackup(Store& store, std::string bytes, Duplicates duplicates);

}  // namespace orvelle::model
