// Re-import: the chapters of a book replaced by a newer version of the same
// manuscript, while everything the author added here stays: pages made in
// Orvelle, styles and settings, notes still cited, and on each chapter that
// finds its old self its id, snapshots and planning fields.
//
// The caller keeps a version of the book ("Before reimport") before it
// stores the result; the engine never changes the book it was given.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::import {

using json::Json;

// The name of the version kept before a re-import.
inline constexpr const char* REIMPORT_VERSION = "Before reimport";

// What a re-import would replace and the question asked first.
struct ReimportPlan {
    bool marked = false;                     // the book has elements marked fromImport
    std::vector<int> replaced;               // element indices that come from the file
    std::vector<std::string> changedTitles;  // replaced elements changed since the last import
    std::string question;                    // the confirmation text
    std::string button;                      // "Reimport" or "Reimport Anyway"
    Json toJson() const;
};

// The refusal for files that are not manuscripts (Vellum, JSON, book files),
// or nothing when the name is one re-import takes.
std::optional<std::string> reimportRefusal(std::string_view fileName);

ReimportPlan planReimport(const Json& book, std::string_view fileName);

struct MergeResult {
    Json elements = Json::array();
    int skipped = 0;  // new elements of a kind the book already has (a copyright page)
    int matched = 0;  // new elements that took an old element's place
};

// The book's elements with the new ones in place of those from the file
// (mergeReimport).
MergeResult mergeReimport(const Json& oldElements, Json newElements, bool marked);

struct ReimportOptions {
    std::int64_t nowMs = 0;            // the import time; 0 means now
    bool dropOpenComments = false;     // the author agreed to leave open comments in History
};

struct Reimported {
    Json book;
    std::string message;
    // When open comments sit on the replaced chapters and the file brings
    // none, the re-import stops here with this question (button "Reimport
    // Anyway"), to be run again with dropOpenComments.
    std::string ask;
    int chapters = 0;
};

// The book with the file's chapters in place of the imported ones
// (reimportFile after the confirmation). Failures leave the book unchanged.
Result<Reimported> reimportBook(const Json& book, std::string_view fileName, std::string_view bytes,
                                const ReimportOptions& options = {});

}  // namespace orvelle::import
