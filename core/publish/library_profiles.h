// Profile changes that reach every book of the library: loading (with the
// one-time migration), saving with rename propagation, deleting, refreshing
// linked pages in books no window shows, and linking back matter from the
// library. The open book belongs to its window: it is passed in, changed in
// memory and handed back for the window to save; the others are rewritten in
// the store.
#pragma once
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/model/store.h"

namespace orvelle::publish {

using json::Json;

// loadProfiles: the stored list (empty when it can't be read), migrated once
// from the library's author names, each checked (checkedProfile).
Json loadProfiles(model::Store& store);
// The deleted-author names (lower-cased, texts only; empty when unreadable).
Json deletedAuthors(model::Store& store);

struct LibraryChange {
    Json profiles = Json::array();
    Json book = nullptr;     // the open book after the change, when one was given
    std::string message;     // what the window shows
    int booksChanged = 0;    // books rewritten in the store
};

// saveProfiles for one profile, new or edited. Fails with "Give the author a
// pen name." or with a sentence naming what couldn't be written.
Result<LibraryChange> saveProfile(model::Store& store, const Json& profile, Json* openBook);
// Deleting a profile: its books keep their author name and lose the link.
Result<LibraryChange> deleteProfile(model::Store& store, std::string_view id, Json* openBook);

// Regenerates the linked pages of every stored book of the profile `pid` (of
// every profile when empty), leaving out `skipId` (the open book, which its
// window refreshes). Returns the number of books rewritten.
Result<int> refreshLibrary(model::Store& store, std::string_view pid, std::string_view skipId);

// offerLinkBackMatter: what linking would do ({pages, books, question}); no
// question when there is nothing to link.
Result<Json> linkBackMatterOffer(model::Store& store, const std::vector<std::string>& ids, std::string_view pid,
                                 const Json* openBook);
// The consent: links the pages, keeps each book's earlier text as a version.
Result<LibraryChange> linkBackMatter(model::Store& store, const std::vector<std::string>& ids, std::string_view pid,
                                     Json* openBook);

}  // namespace orvelle::publish
