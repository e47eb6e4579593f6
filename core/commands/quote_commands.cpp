// Commands of the quotation-mark passes over the whole book: fixing marks
// that face the wrong way, and changing the marks already in the book when
// the author picks another quotation style.
#include "core/aids/quotes.h"
#include "core/commands/engine.h"
#include "core/model/util.h"

namespace orvelle::commands {

using json::Json;

namespace {

Json marksJson(const aids::QuoteMarks& m) {
    return Json::array({aids::fromU32(m.dOpen), aids::fromU32(m.dClose), aids::fromU32(m.sOpen), aids::fromU32(m.sClose)});
}

// {language, quoteStyle} → its marks; an absent record is the book's own.
aids::QuoteMarks marksArg(const Request& request, std::string_view name, const Json& book) {
    const Json* rec = optionalArg(request, name);
    if (!rec || !rec->is_object()) return aids::bookQuoteMarks(book);
    return aids::quoteMarksFor(model::str(*rec, "language", model::str(book, "language", "en")), model::str(*rec, "quoteStyle"));
}

}  // namespace

void registerQuoteCommands(Registry& r) {
    // {language, quoteStyle} → the four marks in force [dOpen, dClose, sOpen, sClose].
    r.add("ov_quote_marks", Thread::Window, [](const Request& request) -> Result<Reply> {
        return Reply(marksJson(aids::quoteMarksFor(model::str(request.args, "language", "en"), model::str(request.args, "quoteStyle"))));
    });
    // {book} → {book, marks, elements, message}: the fix-quotes pass.
    r.add("ov_fix_quotes", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const aids::QuotePassResult done = aids::fixQuotesInBook(*book);
        return Reply(Json{{"book", std::move(*book)}, {"marks", done.marks}, {"elements", done.elements}, {"message", done.message}});
    });
    // {book, from: {language, quoteStyle}, to: {...}} → {book, marks, message}:
    // the marks of `from` in the book become those of `to`.
    r.add("ov_convert_quotes", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const aids::QuoteMarks from = marksArg(request, "from", *book);
        const aids::QuoteMarks to = marksArg(request, "to", *book);
        const aids::QuotePassResult done = aids::convertQuotesInBook(*book, from, to);
        return Reply(Json{{"book", std::move(*book)}, {"marks", done.marks}, {"message", done.message}});
    });
}

}  // namespace orvelle::commands
