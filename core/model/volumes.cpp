/*
 * Turns a run of body elements into a volume: it inserts a volume element before them and tags
 * each with the volume's id under "vol".
 */
#include "core/model/volumes.h"

#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"

namespace orvelle::model {

using json::Json;

Result<int> createVolumeAt(Json& book, int index) {
    Json& els = book["elements"];
    if (index < 0 || index >= static_cast<int>(els.size())) return fail("Select a chapter first.");
    const std::string type = str(els[index], "type");
    if (zoneOf(type) != "body" || type == "volume")
        return fail("A volume starts at a chapter or another page of the book’s body.");
    Json volume = newElement("volume", {&book});
    volume["title"] = "";
    const std::string id = str(volume, "id");
    els.insert(els.begin() + index, std::move(volume));
    // The chosen element now sits at index + 1. Tagging stops at the next volume or non-body
    // element, so [A, B, volume V, C] with index 0 tags A and B.
    for (std::size_t j = static_cast<std::size_t>(index) + 1; j < els.size(); ++j) {
        const std::string t = str(els[j], "type");
        if (t == "volume" || zoneOf(t) != "body") break;
        els[j]["vol"] = id;
    }
    return index;
}

}  // namespace orvelle::model
