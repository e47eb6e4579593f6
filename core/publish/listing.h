// Store listing, publishing sheet and release plan: what a store's web forms
// ask for, kept in the book (`listing`, `kdp`, `pubStatus`, `releaseDate`),
// laid out in the order of the store's forms; the pre-order reminders and
// the week-by-week release plan over the library index; and the books whose
// titles name a series they aren't sorted into yet.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::publish {

inline constexpr std::size_t DESC_LIMIT = 4000;
inline constexpr std::size_t KW_LIMIT = 50;
inline constexpr int FINAL_FILE_DAYS = 3;
inline constexpr int WEEK_LIMIT_DEFAULT = 2;

// `listing` and `kdp`, created with their defaults, missing members filled.
json::Json& ensureListing(json::Json& book);
json::Json& ensureKdp(json::Json& book);

// "1,234 / 4,000 characters, counting formatting codes", and whether it is over.
struct Counter {
    std::string text;
    bool over = false;
};
Counter descriptionCounter(std::string_view html);
Counter keywordCounter(std::string_view keyword);
// Words (letters and digits, lower case) longer than three letters of the
// keywords that are also in the title, subtitle or series name.
std::vector<std::string> keywordsInTitle(const json::Json& book);

// A day as days since 1970-01-01; "YYYY-MM-DD" read strictly (a real day of
// a year from 1900 on), else nothing.
std::optional<long> dayOf(std::string_view isoDate);
std::string isoDay(long day);
// English dates: "Mon, 21 Dec" and "Monday, 21 December 2026".
std::string shortDate(long day);
std::string longDate(long day);
// The Monday of the week the day is in.
long mondayOf(long day);

// The publishing sheet of a store (`PUB_STORES` key; "kdp" has its own):
// {store, storeName, sections: [{title, hint?, rows: [{label, value, note?,
// copy?}]}]}. `today` fills nothing but the default release date.
json::Json publishingSheet(const json::Json& book, std::string_view store);
// The sheet as a plain-text list, for "Copy Everything as a List" and the file.
std::string sheetText(const json::Json& sheet);

// `releaseReminders` over library index entries (id, title, pubStatus,
// releaseDate, editionLabel): [{kind, id, key, text, button}], hidden keys
// left out.
json::Json releaseReminders(const json::Json& entries, long today, const json::Json& seen);

// The release plan: {weeks: [{monday, label, thisWeek, ebooks, prints, over,
// warning?, books: [...]}], undated: [...], free: [texts]}.
json::Json releasePlan(const json::Json& entries, long today, int weekLimit);
// The weekly limit as stored: 1 to 20, anything unreadable 2.
int readWeekLimit(std::string_view stored);

// Books without a series whose title names one: [{id, title, seriesName,
// seriesNumber, newTitle?}], and the key that hides the note.
json::Json seriesSuggestions(const json::Json& entries);
std::string seriesSuggestionKey(const json::Json& suggestions);

}  // namespace orvelle::publish
