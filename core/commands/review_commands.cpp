// Review: the tracked changes and comments of a book, accepting and rejecting
// changes one by one or all at once, and answering, resolving, deleting and
// reopening comments. Each edit answers the whole book back; the page copies
// its text and comments into the open book as one undo step.
#include <chrono>

#include "core/aids/review.h"
#include "core/commands/engine.h"
#include "core/model/util.h"

namespace orvelle::commands {

using json::Json;

namespace {

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Result<std::string> idArg(const Request& request) {
    std::string id = model::str(request.args, "id");
    if (id.empty()) return Error{"Choose a change or comment first."};
    return id;
}

std::string countText(std::size_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

}  // namespace

void registerReviewCommands(Registry& r) {
    // {book} → {changes: [{id, kind: "ins"|"del", text, element, note?}], open: [ids], resolved: [ids]}
    r.add("ov_review_items", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const aids::ReviewItems items = aids::reviewItems(*book);
        Json changes = Json::array();
        for (const aids::ReviewChange& c : items.changes) {
            Json row{{"id", c.id}, {"kind", c.insertion ? "ins" : "del"}, {"text", c.text}, {"element", c.element}};
            if (!c.note.empty()) row["note"] = c.note;
            changes.push_back(std::move(row));
        }
        return Reply(Json{{"changes", std::move(changes)}, {"open", items.open}, {"resolved", items.resolved}});
    });
    // {book, id, accept} → {book, pieces}
    r.add("ov_review_change", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto id = idArg(request);
        if (!id) return fail(id.error());
        const std::size_t pieces = aids::decideChange(*book, *id, model::isTrue(request.args, "accept"));
        if (!pieces) return fail("That change isn’t in the book any more.");
        return Reply(Json{{"book", std::move(*book)}, {"pieces", pieces}});
    });
    // {book, accept, only?} → {book, count, message}
    r.add("ov_review_all", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const bool accept = model::isTrue(request.args, "accept");
        const Json* only = optionalArg(request, "only");
        const long at = only && only->is_number_integer() ? only->get<long>() : -1;
        const std::size_t n = aids::decideAll(*book, accept, at);
        const std::string message =
            n ? (accept ? "Accepted " : "Rejected ") + countText(n, "change") + "." : std::string("No tracked changes to review.");
        return Reply(Json{{"book", std::move(*book)}, {"count", n}, {"message", message}});
    });
    // {book, id, action: "reply"|"resolve"|"delete"|"reopen", text?} → {book, ok, message}
    r.add("ov_comment", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto id = idArg(request);
        if (!id) return fail(id.error());
        const std::string action = model::str(request.args, "action");
        bool ok = false;
        std::string message;
        if (action == "reply") {
            const std::string text = model::str(request.args, "text");
            if (text.find_first_not_of(" \t\r\n") == std::string::npos) return fail("Write a reply first.");
            ok = aids::replyToComment(*book, *id, text, nowMs());
        } else if (action == "resolve") {
            ok = aids::resolveComment(*book, *id, nowMs());
            message = "Comment resolved";
        } else if (action == "delete") {
            ok = aids::deleteComment(*book, *id);
            message = "Comment deleted";
        } else if (action == "reopen") {
            const aids::ReopenOutcome out = aids::reopenComment(*book, *id);
            return Reply(Json{{"book", std::move(*book)}, {"ok", out.ok}, {"message", out.message}});
        } else {
            return fail("Unknown comment action “" + action + "”.");
        }
        if (!ok) return fail("That comment isn’t in the book any more.");
        return Reply(Json{{"book", std::move(*book)}, {"ok", true}, {"message", message}});
    });
}

}  // namespace orvelle::commands
