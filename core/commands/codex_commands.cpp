// The Codex's whole-book work: mentions and near misses of each entry, names
// found in the text, renaming everywhere, the Glossary page, merging,
// removing and sharing entries across a series. The page keeps the entry
// fields themselves (typing a note is no engine work).
#include <chrono>
#include <set>

#include "core/aids/codex.h"
#include "core/commands/engine.h"
#include "core/model/book.h"
#include "core/model/util.h"

namespace orvelle::commands {

using json::Json;

namespace {

std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<std::string> idList(const Request& request, std::string_view name) {
    std::vector<std::string> out;
    if (const Json* v = optionalArg(request, name); v && v->is_array())
        for (const Json& id : *v)
            if (id.is_string()) out.push_back(id.get<std::string>());
    return out;
}

}  // namespace

void registerCodexCommands(Registry& r) {
    // {book, editing?: {index, html}} → {entries: [{id, total, per, variants:
    // [{word, count, element}]}], texts: number of text elements}. `editing`
    // is the live editor's content of the element being edited.
    r.add("ov_codex_report", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        if (const Json* editing = optionalArg(request, "editing"); editing && editing->is_object()) {
            const auto it = editing->find("index");
            if (it != editing->end() && it->is_number_integer()) {
                const long i = it->get<long>();
                Json& els = (*book)["elements"];
                if (i >= 0 && static_cast<std::size_t>(i) < els.size() && els[i].is_object())
                    els[i]["html"] = model::str(*editing, "html");
            }
        }
        const Json& codex = model::readCodex(*book);
        const auto texts = aids::storyTexts(*book);
        std::size_t textCount = 0;
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (!texts[i].empty()) ++textCount;
        Json entries = Json::array();
        for (const Json& e : aids::codexList(*book)) {
            const auto m = aids::charMentions(e, texts);
            Json variants = Json::array();
            for (const auto& v : aids::charVariants(e, codex, texts))
                variants.push_back(Json{{"word", v.word}, {"count", v.count}, {"element", v.element}});
            entries.push_back(Json{{"id", model::str(e, "id")}, {"total", m.total}, {"per", m.per}, {"variants", std::move(variants)}});
        }
        return Reply(Json{{"entries", std::move(entries)}, {"texts", textCount}});
    });
    // {book} → {character: [{name, count}], place: [...], item, lore, group}:
    // candidate names by type; a name found as a place is no character.
    r.add("ov_codex_detect", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        model::readCodex(*book);
        const auto texts = aids::storyTexts(*book);
        Json out{{"character", Json::array()}, {"place", Json::array()}, {"item", Json::array()}, {"lore", Json::array()}, {"group", Json::array()}};
        std::set<std::string> places;
        for (const auto& t : aids::detectCodexThings(*book, texts)) {
            if (t.type == "place") places.insert(t.name);
            out[t.type].push_back(Json{{"name", t.name}, {"count", t.count}});
        }
        for (const auto& c : aids::detectNames(*book, texts))
            if (!places.count(c.name)) out["character"].push_back(Json{{"name", c.name}, {"count", c.count}});
        return Reply(std::move(out));
    });
    // {book, id, from, to} → {book, count, message}. The caller keeps a
    // version of the book first.
    r.add("ov_codex_rename", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const auto done = aids::renameCharacter(*book, model::str(request.args, "id"), model::str(request.args, "from"),
                                                model::str(request.args, "to"), nowMs());
        if (!done.ok) return fail(done.message);
        return Reply(Json{{"book", std::move(*book)}, {"count", done.count}, {"message", done.message}});
    });
    // {book} → {book, index, message}; index -1 (and the book unchanged) when
    // no entry is marked for the glossary.
    r.add("ov_codex_glossary", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        model::readCodex(*book);
        const auto done = aids::makeGlossaryPage(*book);
        return Reply(Json{{"book", std::move(*book)}, {"index", done.index}, {"message", done.message}});
    });
    // {book, keep, others: [ids]} → {book, merged}.
    r.add("ov_codex_merge", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const bool merged = aids::codexMerge(*book, model::str(request.args, "keep"), idList(request, "others"), nowMs());
        return Reply(Json{{"book", std::move(*book)}, {"merged", merged}});
    });
    // {book, id} → {book, removed}.
    r.add("ov_codex_remove", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const bool removed = aids::codexRemove(*book, model::str(request.args, "id"));
        return Reply(Json{{"book", std::move(*book)}, {"removed", removed}});
    });
    // {book, store?, others?: [books or {codex, codexDeleted, codexMerged}]}
    // → {book, key, store}: the series copies merged into the book, and the
    // record to keep under `key` in the meta store ("" without a series).
    r.add("ov_codex_series", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const std::string key = aids::codexSeriesKey(*book);
        if (key.empty()) return Reply(Json{{"book", std::move(*book)}, {"key", ""}, {"store", nullptr}});
        const Json* store = optionalArg(request, "store");
        const Json* others = optionalArg(request, "others");
        Json record = aids::mergeSeriesCodex(*book, store ? *store : Json(nullptr), others ? *others : Json::array());
        return Reply(Json{{"book", std::move(*book)}, {"key", key}, {"store", std::move(record)}});
    });
    // {a, b} → {same}: whether two books (or library records) share a series.
    r.add("ov_codex_same_series", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto a = requireArg(request, "a");
        if (!a) return fail(a.error());
        auto b = requireArg(request, "b");
        if (!b) return fail(b.error());
        return Reply(Json{{"same", aids::sameSeries(**a, **b)}});
    });
}

}  // namespace orvelle::commands
