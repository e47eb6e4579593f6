// Commands behind the workspace's lists: what the chapter list shows of every
// element in one call, since numbers and titles depend on the whole book.
#include "core/aids/counts.h"
#include "core/base/text.h"
#include "core/commands/engine.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/counters.h"
#include "core/render/numbering.h"
#include "core/render/styles.h"

namespace orvelle::commands {

using json::Json;

void registerWorkspaceCommands(Registry& r) {
    // The element types and the add-menu groups, for the menus.
    r.add("ov_types", Thread::Pool, [](const Request&) -> Result<Reply> {
        return Reply(Json{{"types", model::TYPES()}, {"addMenu", model::addMenuGroups()}});
    });
    // {book, saved?} → one record per element: {number, title, words, label,
    // zone}. `number` is a chapter's number as digits or a part's in Roman
    // numerals, empty for everything else.
    r.add("ov_element_list", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const Json* saved = optionalArg(request, "saved");
        const Json style = render::currentStyle(*book, saved ? *saved : Json::array());
        const std::vector<long> numbers = render::numbering(*book);
        Json rows = Json::array();
        const Json& els = (*book)["elements"];
        for (std::size_t i = 0; i < els.size(); ++i) {
            const Json& el = els[i];
            const std::string type = model::str(el, "type");
            const long n = i < numbers.size() ? numbers[i] : 0;
            std::string number;
            if (n > 0 && type == "chapter") number = std::to_string(n);
            else if (n > 0 && type == "part") number = render::roman(n);
            const bool untitled = type == "chapter" && text::trim(render::fillTitle(*book, model::str(el, "title"))).empty();
            rows.push_back(Json{{"number", number},
                                {"untitled", untitled},
                                {"title", render::displayTitle(*book, style, el, n)},
                                {"words", aids::wordsOfElement(el, book->contains("notes") ? &(*book)["notes"] : nullptr)},
                                {"label", std::string(model::labelOf(type))},
                                {"zone", std::string(model::zoneOf(type))}});
        }
        return Reply(std::move(rows));
    });
}

}  // namespace orvelle::commands
