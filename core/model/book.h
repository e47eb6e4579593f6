// The book record: new elements and books, the sample book, bringing stored
// books of any age up to the current shape, and the edits every feature shares
// (placing, converting, merging and removing elements). A book is a plain JSON
// record (nlohmann::ordered_json); fields this version doesn't know pass
// through untouched.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::model {

using json::Json;

// --- identifiers -------------------------------------------------------------

// Gives a book without an `id` a new "b" + uid and returns the id.
std::string ensureBookId(Json& book);

// --- making elements and books -------------------------------------------------

// What newElement may know of the window it is made in.
struct NewElementContext {
    const Json* book = nullptr;      // the open book, if any
    const Json* profiles = nullptr;  // the author profiles (a list), if known
};

// A new element of a TYPES key.
Json newElement(std::string_view type, const NewElementContext& context = {});

// The book New Book makes. `openBook` gives the author to carry over;
// `defaultWorkspace` is the stored default workspace record ({workspace, wsOff}).
Json blankBook(const Json* openBook = nullptr, const Json* defaultWorkspace = nullptr);

// A blank book made for an author profile from the library: the profile's name
// and id, the chosen language (else the profile's only language), and a
// copyright page in that language.
Json newBookFor(const Json& profile, std::string_view language, const Json* defaultWorkspace = nullptr);

// The sample book shown on a first start.
Json sampleBook();
// True for the pair author "Sample Author" and title "The Lighthouse Recipe".
bool isSampleBook(const Json& book);

// --- loading -----------------------------------------------------------------

// Any parsed stored book (store, book file, history version, quick copy) to the
// current shape, cleaned by the sanitiser; nothing when the data is not a book.
std::optional<Json> migrate(Json data);

// Fills defaults and repairs a migrated book in place.
Json& ensureDefaults(Json& book);
// Keeps one border and one picture background; elements follow the kept ones.
void mergeDuplicateFrames(Json& book);
// Books made by an earlier importer: parts holding a picture become volumes.
void repairVellumVolumes(Json& book);

// The codex, moving entries of the older `characters` list into it first.
Json& readCodex(Json& book);
// `quoteStyle` with the older "guillemets" read as "angle-in"; empty when unset.
std::string quoteStyleOf(const Json& book);

// --- reading the structure -----------------------------------------------------

// "print" when the edition label names a print edition, else "ebook".
std::string editionKind(const Json& book);
std::string editionKindOfLabel(std::string_view label);

// Index of the part element `index` belongs to, or -1.
int partOf(const Json& book, int index);
// Id of the volume element `index` belongs to, or "".
std::string volumeOf(const Json& book, int index);

// --- editing -----------------------------------------------------------------

// Where addElement puts a new element of `type` when `selected` is the
// selected element's index (-1 for none).
int placeFor(const Json& book, std::string_view type, int selected);

// Inserts a new element of `type` (or a deep copy of `copy` with a fresh id),
// joins it to a volume where it belongs, and returns its index.
int addElement(Json& book, std::string_view type, int selected, const Json* copy = nullptr,
               const NewElementContext& context = {});

// Converts an element to another type. `displayTitle` is the heading the
// element shows now ("Chapter 3"), kept as its title when the title would go
// blank. Returns the undo message ("Converted to Part").
Result<std::string> changeType(Json& book, int index, std::string_view type,
                               std::string_view displayTitle = "");

// Joins the next element into element `index`. Returns the message.
Result<std::string> mergeWithNext(Json& book, int index);

// Removes the elements at `indices`; returns the index to select afterwards.
Result<int> removeElements(Json& book, std::vector<int> indices);

// Moves the elements with these ids (a volume takes its elements along) so
// they stand, in their order, before the element now at `dropIndex` (the
// element count puts them last). Each moved element other than a volume and
// its members joins the volume of the element before it, or leaves its
// volume. Returns how many elements moved; 0 when the order and memberships
// stay as they were (a drop into the moving group itself).
int moveElements(Json& book, const std::vector<std::string>& ids, int dropIndex);

}  // namespace orvelle::model
