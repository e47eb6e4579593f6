// Moving elements in the chapter list and on the planning board. A volume is
// its element and the run of elements that name it in `vol`, so it always
// travels whole; whatever else moves takes its volume membership from its new
// neighbour, the way an author reads the list.
#include <algorithm>
#include <set>

#include "core/model/book.h"
#include "core/model/util.h"

namespace orvelle::model {

namespace {

// The volume an element at `index` belongs to when it follows the element
// before it: that element when it is a volume, else that element's volume.
std::string volumeBefore(const Json& book, int index) {
    if (index <= 0) return "";
    const Json& prev = book["elements"][index - 1];
    if (str(prev, "type") == "volume") return str(prev, "id");
    return volumeOf(book, index - 1);
}

}  // namespace

int moveElements(Json& book, const std::vector<std::string>& ids, int dropIndex) {
    Json& els = book["elements"];
    if (!els.is_array()) return 0;
    const int count = static_cast<int>(els.size());
    dropIndex = std::clamp(dropIndex, 0, count);
    std::set<std::string> chosen(ids.begin(), ids.end());

    // What moves: the chosen elements and the members of chosen volumes.
    std::vector<bool> moving(count, false);
    std::vector<bool> carried(count, false);  // moves as part of a moved volume
    for (int i = 0; i < count; ++i) {
        const Json& el = els[i];
        if (!el.is_object() || !chosen.count(str(el, "id"))) continue;
        moving[i] = true;
        if (str(el, "type") != "volume") continue;
        for (int j = i + 1; j < count && str(els[j], "type") != "volume"; ++j) {
            if (volumeOf(book, j) != str(el, "id")) break;
            moving[j] = true;
            carried[j] = true;
        }
    }
    Json stay = Json::array();
    Json moved = Json::array();
    std::vector<bool> movedCarried;
    int insertAt = 0;
    for (int i = 0; i < count; ++i) {
        if (moving[i]) {
            moved.push_back(els[i]);
            movedCarried.push_back(carried[i]);
        } else {
            if (i < dropIndex) ++insertAt;
            stay.push_back(els[i]);
        }
    }
    if (moved.empty()) return 0;

    Json before = els;
    Json result = Json::array();
    for (int i = 0; i < insertAt; ++i) result.push_back(std::move(stay[i]));
    const int first = static_cast<int>(result.size());
    for (auto& el : moved) result.push_back(std::move(el));
    for (int i = insertAt; i < static_cast<int>(stay.size()); ++i) result.push_back(std::move(stay[i]));
    els = std::move(result);

    // Memberships, in order, so a run of moved chapters all join the volume
    // the first of them lands in.
    for (int k = 0; k < static_cast<int>(movedCarried.size()); ++k) {
        const int at = first + k;
        Json& el = els[at];
        if (movedCarried[k] || str(el, "type") == "volume") continue;
        std::string vol = volumeBefore(book, at);
        if (vol.empty()) el.erase("vol");
        else el["vol"] = vol;
    }
    if (els == before) return 0;
    return static_cast<int>(movedCarried.size());
}

}  // namespace orvelle::model
