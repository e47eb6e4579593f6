// Commands of the Manuscript Health Check and the Large Print Check. Both
// read the open book the page sends; only applying large print gives a
// changed book back, which the page keeps as one undo step.
#include <cmath>

#include "core/aids/health.h"
#include "core/aids/large_print.h"
#include "core/commands/engine.h"
#include "core/model/util.h"
#include "core/render/styles.h"

namespace orvelle::commands {

namespace {

using json::Json;

Json styleOf(const Request& request, const Json& book) {
    const Json* saved = optionalArg(request, "saved");
    return render::currentStyle(book, saved && saved->is_array() ? *saved : Json::array());
}

// A whole number argument; anything else (or a number no book could hold)
// reads as the fallback.
long longArg(const Request& request, const char* name, long fallback) {
    const Json* v = optionalArg(request, name);
    if (!v || !v->is_number()) return fallback;
    const double d = v->get<double>();
    return std::isfinite(d) && std::fabs(d) < 1e9 ? static_cast<long>(d) : fallback;
}

}  // namespace

void registerHealthCommands(Registry& r) {
    // {book, scope: "book"|"chapter", selected, threshold, saved?} → the
    // analysis, with `scope` saying which scope was checked (a chapter scope
    // on an element without text checks the whole story).
    r.add("ov_health", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        std::string scope = model::str(request.args, "scope", "book");
        if (scope != "book" && scope != "chapter") return fail("The check runs on the whole story or on this chapter.");
        long threshold = longArg(request, "threshold", aids::LONG_SENTENCE_DEFAULT);
        if (threshold < 1) return fail("Long sentences are counted from one word up.");
        const long selected = longArg(request, "selected", -1);
        const Json style = styleOf(request, *book);
        auto corpus = aids::healthCorpus(*book, style, scope, selected);
        bool chapter = scope == "chapter" && corpus.size() == 1 && static_cast<long>(corpus[0].index) == selected;
        Json out = aids::healthJson(aids::analyseHealth(corpus, aids::healthEnglish(*book), threshold));
        out["scope"] = chapter ? "chapter" : "book";
        return Reply(std::move(out));
    });
    // {book, pages?, saved?} → {checks}.
    r.add("ov_large_print_checks", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        std::optional<int> pages;
        if (long n = longArg(request, "pages", -1); n >= 0) pages = static_cast<int>(n);
        auto checks = aids::largePrintChecks(*book, styleOf(request, *book), pages);
        return Reply(Json{{"checks", aids::largePrintChecksJson(checks)}});
    });
    // {book, saved?} → {book, message}.
    r.add("ov_apply_large_print", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const Json style = styleOf(request, *book);
        aids::applyLargePrint(*book, style);
        return Reply(Json{{"book", std::move(*book)}, {"message", "Large print settings applied to this book."}});
    });
    // {book, saved?} → {book, message}: the copy, without an id of its own yet.
    r.add("ov_large_print_copy", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        Json copy = aids::largePrintCopy(*book, styleOf(request, *book));
        return Reply(Json{{"book", std::move(copy)},
                          {"message", "Made a large print copy. It opens in its own window; your original is unchanged."}});
    });
}

}  // namespace orvelle::commands
