// Commands of the spelling check: the whole book for the Check Spelling
// dialog and `orvelle spell`, a few paragraphs at a time for the underlines
// while writing, corrections, and the word lists kept in the library store.
//
// The page sends paragraphs as plain text, with what is not checked (code,
// note markers, deleted text) already blanked out, and gets back where the
// doubtful words stand in UTF-16 units, so a keystroke costs one paragraph.
#include "core/aids/spell.h"
#include "core/aids/spell_words.h"
#include "core/commands/engine.h"
#include "core/model/store.h"
#include "core/model/util.h"

namespace orvelle::commands {

namespace {

using json::Json;

Json listJson(const std::vector<std::string>& words) {
    Json out = Json::array();
    for (const auto& w : words) out.push_back(w);
    return out;
}

// "us" or "gb" as the page asks; else the book's own.
Result<std::string> variantArg(const Request& request, const Json& book) {
    if (const Json* v = optionalArg(request, "variant"); v && v->is_string() && (*v == "us" || *v == "gb"))
        return v->get<std::string>();
    return aids::spellVariantFor(book);
}

Result<Json> wordsReply(const Json& book) {
    auto store = model::sharedStore();
    if (!store) return fail(store.error());
    auto mine = aids::myWords(**store);
    if (!mine) return fail(mine.error());
    auto series = aids::seriesWords(**store, book);
    if (!series) return fail(series.error());
    auto all = aids::allSeriesWords(**store);
    if (!all) return fail(all.error());
    return Json{{"myWords", listJson(*mine)},
                {"seriesWords", listJson(*series)},
                {"seriesKey", aids::seriesKey(book)},
                {"allSeries", *all}};
}

Result<std::string> levelArg(const Request& request) {
    const Json* level = optionalArg(request, "level");
    if (!level || !level->is_string() || (*level != "my" && *level != "series"))
        return fail("Choose My Words or the series' words.");
    return level->get<std::string>();
}

// Changes one of the store's lists with fn and answers the lists.
Result<Reply> changeList(const Request& request, const std::function<Status(std::vector<std::string>&)>& fn) {
    auto book = bookArg(request);
    if (!book) return fail(book.error());
    auto level = levelArg(request);
    if (!level) return fail(level.error());
    auto store = model::sharedStore();
    if (!store) return fail(store.error());
    bool mine = *level == "my";
    // The settings page names a series by its key; a book window by its book.
    const Json* key = optionalArg(request, "seriesKey");
    std::string series = key && key->is_string() ? key->get<std::string>() : aids::seriesKey(*book);
    auto words = mine ? aids::myWords(**store) : aids::seriesWordsByKey(**store, series);
    if (!words) return fail(words.error());
    if (auto changed = fn(*words); !changed) return fail(changed.error());
    auto saved = mine ? aids::setMyWords(**store, *words) : aids::setSeriesWordsByKey(**store, series, *words);
    if (!saved) return fail(saved.error());
    auto reply = wordsReply(*book);
    if (!reply) return fail(reply.error());
    return Reply(std::move(*reply));
}

}  // namespace

void registerSpellCommands(Registry& r) {
    // {book, variant?} → {english, variant, guessed?, evidence?, words: [{word,
    // count, element, elementId}], total}.
    r.add("ov_spell_check_book", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const Json* v = optionalArg(request, "variant");
        std::string chosen = v && v->is_string() && (*v == "us" || *v == "gb") ? v->get<std::string>() : "";
        auto report = aids::spellReport(*book, chosen);
        if (!report) return fail(report.error());
        return Reply(std::move(*report));
    });
    // {book, variant?, texts: [text]} → for each text the doubtful words as
    // [{from, to, word}] in UTF-16 units. The book may come without its
    // elements' text: only its names and lists are read.
    r.add("ov_spell_check_texts", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto texts = requireArg(request, "texts");
        if (!texts) return fail(texts.error());
        if (!(*texts)->is_array()) return fail("The argument “texts” must be a list.");
        if (!aids::isEnglishBook(*book)) return Reply(Json::array());
        auto variant = variantArg(request, *book);
        if (!variant) return fail(variant.error());
        auto dict = aids::spellDict(*variant);
        if (!dict) return fail(dict.error());
        auto known = aids::knownFromStore(*book);
        if (!known) return fail(known.error());
        Json out = Json::array();
        for (const auto& t : **texts) {
            Json marks = Json::array();
            if (t.is_string())
                for (const auto& w : aids::spellWordsOfText(t.get_ref<const std::string&>()))
                    if (!aids::spellRight(w.word, **dict, *known))
                        marks.push_back(Json{{"from", w.from}, {"to", w.to}, {"word", w.word}});
            out.push_back(std::move(marks));
        }
        return Reply(std::move(out));
    });
    // {book} → {english, variant}: the variant the underlines use, guessed
    // from the text for a plain "en" book.
    r.add("ov_spell_variant", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto variant = aids::spellVariantFor(*book);
        if (!variant) return fail(variant.error());
        return Reply(Json{{"english", aids::isEnglishBook(*book)}, {"variant", *variant}});
    });
    // {variant, words: [word], count?} → a list of corrections per word.
    r.add("ov_spell_suggest", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto words = requireArg(request, "words");
        if (!words) return fail(words.error());
        if (!(*words)->is_array()) return fail("The argument “words” must be a list.");
        const Json* v = optionalArg(request, "variant");
        auto dict = aids::spellDict(v && v->is_string() ? v->get<std::string>() : "us");
        if (!dict) return fail(dict.error());
        std::size_t count = 4;
        if (const Json* c = optionalArg(request, "count"); c && c->is_number_unsigned())
            count = std::min<std::size_t>(c->get<std::size_t>(), 10);
        Json out = Json::array();
        for (const auto& w : **words)
            out.push_back(listJson(w.is_string() ? aids::spellSuggest(w.get_ref<const std::string&>(), **dict, count)
                                                 : std::vector<std::string>{}));
        return Reply(std::move(out));
    });
    // {book} → {myWords, seriesWords, seriesKey, allSeries}.
    r.add("ov_spell_words", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto reply = wordsReply(*book);
        if (!reply) return fail(reply.error());
        return Reply(std::move(*reply));
    });
    // {book, level: "my" | "series", word, seriesKey?} → the lists as
    // ov_spell_words.
    r.add("ov_spell_add_word", Thread::Window, [](const Request& request) -> Result<Reply> {
        const Json* word = optionalArg(request, "word");
        auto clean = aids::cleanWord(word && word->is_string() ? word->get<std::string>() : "");
        if (!clean) return fail(clean.error());
        return changeList(request, [&](std::vector<std::string>& words) -> Status {
            words.push_back(*clean);
            return ok();
        });
    });
    // {book, level, word} → the lists, the word taken out.
    r.add("ov_spell_remove_word", Thread::Window, [](const Request& request) -> Result<Reply> {
        const Json* word = optionalArg(request, "word");
        std::string gone = word && word->is_string() ? aids::straightApostrophes(word->get<std::string>()) : "";
        return changeList(request, [&](std::vector<std::string>& words) -> Status {
            std::erase(words, gone);
            return ok();
        });
    });
}

}  // namespace orvelle::commands
