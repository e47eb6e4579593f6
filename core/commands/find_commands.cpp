// Find and replace over the whole book (or one element): the hits the find
// bar steps through, and Replace All. The query is literal text.
#include <chrono>

#include "core/aids/find.h"
#include "core/commands/engine.h"
#include "core/model/util.h"

namespace orvelle::commands {

using json::Json;

namespace {

aids::FindQuery queryArg(const Request& request) {
    aids::FindQuery q;
    q.query = model::str(request.args, "query");
    q.matchCase = model::isTrue(request.args, "matchCase");
    q.wholeWords = model::isTrue(request.args, "wholeWords");
    if (const Json* also = optionalArg(request, "also"); also && also->is_array())
        for (const Json& name : *also)
            if (name.is_string()) q.also.push_back(name.get<std::string>());
    return q;
}

// `only`: the index of the one element searched, absent or negative for the book.
long onlyArg(const Request& request) {
    const Json* only = optionalArg(request, "only");
    return only && only->is_number_integer() ? only->get<long>() : -1;
}

}  // namespace

void registerFindCommands(Registry& r) {
    // {book, query, matchCase?, wholeWords?, also?, only?} →
    // {hits: [[element, node, start, end], ...]} in book order.
    r.add("ov_find", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        Json hits = Json::array();
        for (const aids::FindHit& h : aids::findInBook(*book, queryArg(request), onlyArg(request)))
            hits.push_back(Json::array({h.element, h.node, h.start, h.end}));
        return Reply(Json{{"hits", std::move(hits)}});
    });
    // {book, query, replacement, matchCase?, wholeWords?, also?, only?, track?}
    // → {book, total, changed: [element indexes], message}.
    r.add("ov_replace_all", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const bool track = model::isTrue(request.args, "track");
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        const aids::ReplaceOutcome done =
            aids::replaceAllInBook(*book, queryArg(request), model::str(request.args, "replacement"), onlyArg(request), track, now);
        return Reply(Json{{"book", std::move(*book)}, {"total", done.total}, {"changed", done.changed}, {"message", done.message}});
    });
}

}  // namespace orvelle::commands
