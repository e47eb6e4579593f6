// Commands of the import check, text conversations and re-import. Each takes
// the book and answers the changed book with the sentence to show; the page
// keeps the undo step, the version and the save.
#include "core/base/base64.h"
#include "core/commands/engine.h"
#include "core/import/import_check.h"
#include "core/import/reimport.h"
#include "core/model/util.h"

namespace orvelle::commands {

using json::Json;

void registerImportCheckCommands(Registry& r);

namespace {

Json findingsReply(const Json& book, const Request& request) {
    import::CheckOptions options;
    options.chatTool = model::isTrue(request.args, "chats");
    return import::importFindings(book, options);
}

Json runsJson(const std::vector<import::ChatRun>& runs) {
    Json out = Json::array();
    for (const import::ChatRun& run : runs) out.push_back(run.toJson());
    return out;
}

// The file of a re-import: `name` (or the x-name header) and the bytes in
// `data` as base 64, or as the request body.
Result<std::pair<std::string, std::string>> fileOf(const Request& request) {
    auto header = request.headers.find("x-name");
    std::string name = header != request.headers.end() ? header->second : model::str(request.args, "name");
    if (name.empty()) return fail("Name the file to reimport.");
    if (const Json* data = optionalArg(request, "data")) {
        if (!data->is_string()) return fail("The file\u2019s data must be text in base 64.");
        return std::make_pair(name, base64Decode(data->get<std::string>()));
    }
    return std::make_pair(name, request.body);
}

}  // namespace

void registerImportCheckCommands(Registry& r) {
    // {book, chats?} → {head, findings}.
    r.add("ov_import_findings", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(findingsReply(*book, request));
    });
    // {book, action, chats?} → {book, message, head, findings}: one fix, then the check again.
    r.add("ov_import_fix", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto message = import::applyImportFix(*book, model::str(request.args, "action"));
        if (!message) return fail(message.error());
        Json out = findingsReply(*book, request);
        out["book"] = std::move(*book);
        out["message"] = *message;
        return Reply(std::move(out));
    });
    // {book} → {runs, senders, me}: the text conversations and the sender preselected.
    r.add("ov_find_chats", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const auto runs = import::detectChats(*book);
        Json senders = import::chatSenders(runs);
        std::string me = model::str(*book, "chatMe");
        if (me.empty() && !senders.empty()) me = senders[0]["name"].get<std::string>();
        return Reply(Json{{"runs", runsJson(runs)}, {"senders", std::move(senders)}, {"me", me}});
    });
    // {book, runs: [index…], me} → {book, count, message}.
    r.add("ov_apply_chats", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        std::vector<int> chosen;
        if (const Json* runs = optionalArg(request, "runs"); runs && runs->is_array())
            for (const Json& i : *runs)
                if (i.is_number_integer()) chosen.push_back(i.get<int>());
        const int count = import::applyChats(*book, chosen, model::str(request.args, "me"));
        return Reply(Json{{"book", std::move(*book)}, {"count", count}, {"message", import::chatsMessage(count)}});
    });
    // {book, name} → the re-import plan: {marked, replaced, changed, question, button},
    // or the refusal for a file that is no manuscript.
    r.add("ov_reimport_plan", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const std::string name = model::str(request.args, "name");
        if (auto refused = import::reimportRefusal(name)) return fail(*refused);
        return Reply(import::planReimport(*book, name).toJson());
    });
    // {book, name, data | body, dropComments?} → {book, message, chapters} or {ask}
    // when open comments would stay behind.
    r.add("ov_reimport", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto file = fileOf(request);
        if (!file) return fail(file.error());
        import::ReimportOptions options;
        options.dropOpenComments = model::isTrue(request.args, "dropComments");
        auto done = import::reimportBook(*book, file->first, file->second, options);
        if (!done) return fail(done.error());
        if (!done->ask.empty()) return Reply(Json{{"ask", done->ask}, {"button", "Reimport Anyway"}});
        return Reply(Json{{"book", std::move(done->book)},
                          {"message", done->message},
                          {"chapters", done->chapters},
                          {"version", import::REIMPORT_VERSION}});
    });
}

}  // namespace orvelle::commands
