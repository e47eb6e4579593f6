/*
 * Tests moveElements on books built from short layout strings, checking both the count it returns
 * and the resulting order and volume membership. bookOf turns each string into a chapter or a
 * volume element, with an optional vol field after '@', and describe turns a book back into the
 * same notation. describe asks volumeOf for each position instead of reading the vol field, so the
 * expected layouts check the membership the model computes. Every case runs on a fresh book.
 */
#include <gtest/gtest.h>

#include "core/base/json.h"
#include "core/model/book.h"
#include "core/model/util.h"

using orvelle::json::Json;
namespace model = orvelle::model;

namespace {

// A book from a compact description: "c1" chapters, "V1" volumes, "c2@V1" a
// chapter in volume V1.
Json bookOf(const std::vector<std::string>& layout) {
    Json els = Json::array();
    for (const std::string& s : layout) {
        // With no '@', find returns npos and substr(0, npos) keeps the whole string, so "c1"
        // becomes id c1 with no vol field.
        auto at = s.find('@');
        std::string id = s.substr(0, at);
        // An id starting with a capital V makes a volume and anything else a chapter; html stays
        // empty because only the layout matters here.
        Json el{{"id", id}, {"type", id[0] == 'V' ? "volume" : "chapter"}, {"html", ""}};
        if (at != std::string::npos) el["vol"] = s.substr(at + 1);
        els.push_back(el);
    }
    return Json{{"elements", els}};
}

std::vector<std::string> describe(const Json& book) {
    std::vector<std::string> out;
    for (int i = 0; i < static_cast<int>(book["elements"].size()); ++i) {
        const Json& el = book["elements"][i];
        // volumeOf gives an empty string for an element outside any volume, which describe shows
        // as a bare id.
        std::string vol = model::volumeOf(book, i);
        out.push_back(model::str(el, "id") + (vol.empty() ? "" : "@" + vol));
    }
    return out;
}

// ids are the elements to move; to is the drop position counted in the starting layout; want is
// the layout afterwards; moved is the count moveElements should return.
struct MoveCase {
    const char* name;
    std::vector<std::string> start;
    std::vector<std::string> ids;
    int to;
    std::vector<std::string> want;
    int moved;
};

}  // namespace

TEST(MoveElements, Cases) {
    // In the volume case, dropping a and b at 4, just before d, puts them inside V1 after c.
    // Moving V1 carries c and d with it, so the count is 3. Dropping b and c at 2 or 3, inside
    // their own group or right after it, returns 0, and a drop at 99 lands last.
    const std::vector<MoveCase> cases = {
        {"one chapter down", {"a", "b", "c"}, {"a"}, 3, {"b", "c", "a"}, 1},
        {"choice keeps its order", {"a", "b", "c", "d"}, {"d", "b"}, 0, {"b", "d", "a", "c"}, 2},
        {"a choice dropped inside a volume joins it",
         {"a", "b", "V1", "c@V1", "d@V1"}, {"a", "b"}, 4, {"V1", "c@V1", "a@V1", "b@V1", "d@V1"}, 2},
        {"a member dragged out of its volume leaves it",
         {"a", "V1", "c@V1", "d@V1"}, {"d"}, 0, {"d", "a", "V1", "c@V1"}, 1},
        {"a volume travels with its members",
         {"V1", "c@V1", "d@V1", "e", "f"}, {"V1"}, 5, {"e", "f", "V1", "c@V1", "d@V1"}, 3},
        {"a drop into the moving group changes nothing", {"a", "b", "c", "d"}, {"b", "c"}, 2, {"a", "b", "c", "d"}, 0},
        {"a drop right after the group changes nothing", {"a", "b", "c", "d"}, {"b", "c"}, 3, {"a", "b", "c", "d"}, 0},
        {"unknown ids move nothing", {"a", "b"}, {"zz"}, 0, {"a", "b"}, 0},
        {"a drop far past the end goes last", {"a", "b"}, {"a"}, 99, {"b", "a"}, 1},
    };
    for (const MoveCase& c : cases) {
        Json book = bookOf(c.start);
        // moveElements changes the book in place and returns how many elements moved, counting the
        // members carried along with a volume.
        EXPECT_EQ(model::moveElements(book, c.ids, c.to), c.moved) << c.name;
        EXPECT_EQ(describe(book), c.want) << c.name;
    }
}
