// Reused pages: elements copied from another library book that remember
// their source and its signature, so the using book sees when the source
// changed and can take the new version while keeping its own settings for the
// page. Sneak peeks (the opening chapters of another book) and box sets (whole
// books as volumes) are built from the same records.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::publish {

using json::Json;

// reuseHash: 32-bit FNV-1a over the UTF-16 units of the element's JSON text
// (without the fields that are this book's own), in base 36.
std::string reuseHash(const Json& element);

// The notes the HTML references (data-note ids), copied from `from` into the
// book: missing ones only, or all of them with `overwrite`.
void copyReferencedNotes(Json& book, const Json& from, std::string_view htmlText, bool overwrite);

// pickReuse, once the author chose: copies the elements `ids` of `source`
// into the book. `linked` keeps them linked (a reuse from a library book);
// `selected` is the element chosen in this book's contents (-1 for none).
// Returns the message; the caller keeps the version and saves.
struct ReuseOutcome {
    std::string message;
    int added = 0;
    int replaced = 0;
};
ReuseOutcome reuseElements(Json& book, const Json& source, const std::vector<std::string>& ids, bool linked,
                           int selected);

// updateReused: the element takes the source element's content and keeps
// this book's own settings, its planning notes and its reuse link.
void updateReused(Json& book, Json& element, const Json& sourceElement, const Json& sourceBook);

// checkReuse: the status of each reused element ("ok", "changed",
// "missing") given the source books found (by id), with each element's
// `bookTitle` refreshed. Answers [{id, status, book, el, bookTitle}].
Json checkReuse(Json& book, const std::map<std::string, Json>& sources);
// "Update All": every changed element updated; returns how many.
int updateAllReused(Json& book, const std::map<std::string, Json>& sources);
// Detaching: the element becomes an ordinary one.
bool detachReused(Json& book, std::string_view elementId);

// The share-map entry of a book.
Json shareEntry(const Json& book, double at);
// The other books whose share-map entry reuses element `el` of `src`, each
// {id, changed} against the source's current signature `sig`.
Json reuseUsers(const Json& shareMap, std::string_view src, std::string_view el, std::string_view sig);

// The message after updateSharedIn.
std::string sharedUpdateMessage(std::string_view page, const std::vector<std::string>& updated,
                                 const std::vector<std::string>& missed);
// Titles quoted, joined by ", ", ending "and <n> more" after six.
std::string titleList(const std::vector<std::string>& titles);

// peekSources: the library books a sneak peek can come from. `own` are the
// books of the same profile (or author name), best fit first; `others` those
// of other authors by author and title. Each is {id, name, author}; `heading`
// is the menu heading over the own books.
Json peekSources(const Json& book, const Json& index, const Json& profiles);

// addSneakPeek: the chapters `ids` of `source` after this book's story, with
// a heading page and a buy page; an earlier peek of the same source goes.
Result<std::string> addSneakPeek(Json& book, const Json& source, const std::vector<std::string>& ids,
                                 std::string_view heading);
// refreshPeekLinks: buy pages take their source's store identifiers; returns
// the number of pages changed.
int refreshPeekLinks(Json& book, const std::map<std::string, Json>& sources);

// createBoxSet: a new book of the given books, each as a volume, in order.
struct BoxSetOptions {
    bool covers = false;
    bool linked = true;
    bool perAuthor = false;
};
Json createBoxSet(const std::vector<Json>& books, const BoxSetOptions& options, const Json& profiles);
// Its message.
std::string boxSetMessage(std::size_t books);

}  // namespace orvelle::publish
