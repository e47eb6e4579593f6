// Commands of the Word export: the file itself, and what the export dialog
// needs to ask first (whether to include review marks, which chapters).
#include <set>

#include "core/commands/engine.h"
#include "core/ebook/docx_export.h"
#include "core/model/util.h"
#include "core/render/numbering.h"
#include "core/render/styles.h"

namespace orvelle::commands {

namespace {

using json::Json;

// The `only` argument: absent or null for the whole book, else a list of
// element ids with at least one.
Result<std::optional<std::set<std::string>>> onlyArg(const Request& request) {
    const Json* only = optionalArg(request, "only");
    if (!only) return std::optional<std::set<std::string>>();
    if (!only->is_array()) return fail("The chapters to export must be a list of element ids.");
    std::set<std::string> ids;
    for (const Json& id : *only) {
        if (!id.is_string()) return fail("The chapters to export must be a list of element ids.");
        ids.insert(id.get<std::string>());
    }
    if (ids.empty()) return fail("Tick at least one chapter.");
    return std::optional<std::set<std::string>>(std::move(ids));
}

}  // namespace

void registerDocxCommands(Registry& r) {
    // The Word file's bytes; `review` keeps comments and tracked changes,
    // `only` limits it to some elements.
    r.add("ov_build_docx", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto only = onlyArg(request);
        if (!only) return fail(only.error());
        ebook::DocxOptions options;
        const Json* review = optionalArg(request, "review");
        options.review = review && review->is_boolean() && review->get<bool>();
        options.only = std::move(*only);
        auto bytes = ebook::buildDocx(*book, options);
        if (!bytes) return fail("The Word file couldn’t be made: " + bytes.error());
        return Reply(Bytes{std::move(*bytes), "application/vnd.openxmlformats-officedocument.wordprocessingml.document"});
    });
    // What the export asks before writing: whether the book has review marks,
    // the elements that can be chosen with their display titles, and the file
    // name for the whole book or for `only`.
    r.add("ov_docx_export_info", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto only = onlyArg(request);
        if (!only) return fail(only.error());
        const Json style = render::currentStyle(*book, Json::array());
        const std::vector<long> numbers = render::numbering(*book);
        Json chapters = Json::array();
        const Json& els = (*book)["elements"];
        for (std::size_t i = 0; i < els.size(); ++i) {
            if (!els[i].is_object() || !ebook::docxExportable(*book, els[i])) continue;
            chapters.push_back({{"id", model::str(els[i], "id")},
                                {"title", render::displayTitle(*book, style, els[i], i < numbers.size() ? numbers[i] : 0)}});
        }
        return Reply(Json{{"review", ebook::docxHasReviewMarks(*book)},
                          {"chapters", std::move(chapters)},
                          {"fileName", ebook::docxFileName(*book, *only ? (*only)->size() : 0)}});
    });
}

}  // namespace orvelle::commands
