// Commands over book styles and the book stylesheet. The page owns the open
// book and the saved-style list (it lives in the web view's key-value
// storage), so the actions take both and give back what changed: the book,
// the new list when the action changed it, and the sentence to show.
#include <chrono>
#include <functional>

#include "core/commands/engine.h"
#include "core/model/util.h"
#include "core/render/styles.h"
#include "core/render/stylesheet.h"

namespace orvelle::commands {

namespace {

using json::Json;

std::string textArg(const Request& request, std::string_view name) { return model::str(request.args, name); }

// The saved-style list the page passed; anything but a list reads as empty,
// as an unreadable stored list does.
Json savedArg(const Request& request) {
    // Returns a copy of the page's list, so an action works on its own value and never on the
    // request's arguments.
    const Json* saved = optionalArg(request, "saved");
    return saved && saved->is_array() ? *saved : Json::array();
}

// The page may pin the time by passing an integer `now`, and the value is used as given. A missing
// `now`, or one that is not an integer (say "soon" or 1.5), falls back to the wall clock in
// milliseconds since the Unix epoch.
std::int64_t nowArg(const Request& request) {
    auto now = request.args.find("now");
    if (now != request.args.end() && now->is_number_integer()) return now->get<std::int64_t>();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Reads a required object argument and returns a copy of it. A missing argument fails with
// requireArg's own error, and any other type fails with the read message. For example, `style: []`
// fails while `style: {}` passes.
Result<Json> recordArg(const Request& request, std::string_view name) {
    auto value = requireArg(request, name);
    if (!value) return fail(value.error());
    if (!(*value)->is_object()) return fail("That style couldn’t be read.");
    return **value;
}

// {book, saved?, message} for an action that changed the book.
Json changeReply(Json book, const render::StyleChange& change) {
    Json reply = {{"book", std::move(book)}, {"message", change.message}};
    if (change.saved) reply["saved"] = *change.saved;
    return reply;
}

// An action on the book and the saved list.
using Action = std::function<Result<render::StyleChange>(Json& book, const Json& saved, const Request& request)>;

// Wraps an Action in a command handler. It reads the book first, then the saved list, then runs
// the action on the book copy in place. A failure from bookArg or from the action is passed back
// unchanged. Only on success is the changed book moved into the reply.
Handler bookAction(Action action) {
    return [action = std::move(action)](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        Json saved = savedArg(request);
        // The action gets the book by reference, so whatever it changes is what changeReply sends
        // back.
        auto change = action(*book, saved, request);
        if (!change) return fail(change.error());
        return Reply(changeReply(std::move(*book), *change));
    };
}

// The style a stylesheet is built from: `style` when given, else the book's
// current style.
Result<Json> styleArg(const Request& request) {
    // An explicit `style` wins even when a book is also passed. If `style` is present but not an
    // object, the call fails rather than falling back to the book.
    if (const Json* style = optionalArg(request, "style")) {
        if (!style->is_object()) return fail("That style couldn’t be read.");
        return *style;
    }
    auto book = bookArg(request);
    if (!book) return fail(book.error());
    return render::currentStyle(*book, savedArg(request));
}

}  // namespace

// Binds each command name to a thread and a handler. The handlers keep no state between calls:
// each reads its request and returns values built from it. Most run on Thread::Window, while
// ov_build_css and ov_saved_style_users run on Thread::Pool.
void registerStyleCommands(Registry& r) {
    // --- tables and resolving -----------------------------------------------------
    r.add("ov_heading_presets", Thread::Window,
          [](const Request&) -> Result<Reply> { return Reply(render::HEADING_PRESETS()); });
    r.add("ov_read_saved_styles", Thread::Window, [](const Request& request) -> Result<Reply> {
        // Parses the stored list from the raw text in `text`.
        return Reply(render::readSavedStyles(textArg(request, "text")));
    });
    r.add("ov_saved_for_gallery", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(render::savedForGallery(*book, savedArg(request)));
    });
    r.add("ov_base_style", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(render::baseStyle(*book, savedArg(request)));
    });
    r.add("ov_style_mods", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // The mods looked up are those of the style named by `styleId` within this book and saved
        // list.
        return Reply(render::styleMods(*book, savedArg(request), textArg(request, "styleId")));
    });
    r.add("ov_apply_mods", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto style = recordArg(request, "style");
        if (!style) return fail(style.error());
        // A `mods` that is missing or not an object is replaced by an empty object before
        // applying.
        const Json* mods = optionalArg(request, "mods");
        return Reply(render::applyMods(*style, mods && mods->is_object() ? *mods : Json::object()));
    });
    r.add("ov_with_fonts", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto style = recordArg(request, "style");
        if (!style) return fail(style.error());
        const Json* fonts = optionalArg(request, "fonts");
        // Here only a missing `fonts` becomes an empty object. Any value that is present is passed
        // on whatever its type.
        return Reply(render::withFonts(*style, fonts ? *fonts : Json::object()));
    });
    r.add("ov_current_style", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(render::currentStyle(*book, savedArg(request)));
    });

    // --- the stylesheet ---------------------------------------------------------------
    // {book, saved?} or {style, opts?}, with scope, platform and, for a scoped
    // preview, kindleDevice and pages.
    r.add("ov_build_css", Thread::Pool, [](const Request& request) -> Result<Reply> {
        // Resolved through styleArg, so a request may carry either an explicit style or a book.
        auto style = styleArg(request);
        if (!style) return fail(style.error());
        Json opts = Json::object();
        // Options are chosen in order: an object `opts` argument, then the `opts` object inside an
        // object `book`, and otherwise none. For example, `{book:{opts:{a:1}}}` builds with
        // `{a:1}`, but adding `opts: {}` builds with `{}`.
        if (const Json* o = optionalArg(request, "opts"); o && o->is_object()) opts = *o;
        else if (const Json* book = optionalArg(request, "book"); book && book->is_object())
            if (auto bo = book->find("opts"); bo != book->end() && bo->is_object()) opts = *bo;
        render::PreviewTarget preview;
        // Both preview flags are read through model::isTrue from the top-level arguments.
        preview.kindleDevice = model::isTrue(request.args, "kindleDevice");
        preview.pages = model::isTrue(request.args, "pages");
        // The stylesheet comes back as a single JSON value built from the returned text.
        return Reply(Json(render::buildCSS(*style, opts, textArg(request, "scope"), textArg(request, "platform"), preview)));
    });
    r.add("ov_body_scale", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto style = styleArg(request);
        if (!style) return fail(style.error());
        return Reply(Json(render::bodyScale(*style)));
    });

    // --- changing the book's style -----------------------------------------------------
    // Each returns {book, saved?, message}; `undo` names the step for setMod
    // and setCustom.
    r.add("ov_set_mod", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        std::string key = textArg(request, "key");
        // An empty key fails here before setMod runs. setMod itself returns its change directly,
        // with no failure path.
        if (key.empty()) return fail("Say which setting to change.");
        const Json* value = optionalArg(request, "value");
        // A missing `value` is passed as a null Json.
        auto change = render::setMod(*book, savedArg(request), key, value ? *value : Json());
        Json reply = changeReply(std::move(*book), change);
        // The undo name is derived from the key that was set, whereas ov_set_custom always uses
        // the name for "custom".
        reply["undo"] = render::modUndoName(key);
        return Reply(std::move(reply));
    });
    r.add("ov_set_custom", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        std::string key = textArg(request, "key");
        // The key is passed as given, even if it is empty. Any failure comes from setCustom and is
        // returned as is.
        const Json* value = optionalArg(request, "value");
        auto change = render::setCustom(*book, savedArg(request), key, value ? *value : Json());
        if (!change) return fail(change.error());
        Json reply = changeReply(std::move(*book), *change);
        reply["undo"] = render::modUndoName("custom");
        return Reply(std::move(reply));
    });
    r.add("ov_write_style_mods", Thread::Window,
          bookAction([](Json& book, const Json& saved, const Request& request) -> Result<render::StyleChange> {
              // A missing `record` writes from an empty object, while a present non-object record
              // fails.
              const Json* record = optionalArg(request, "record");
              if (record && !record->is_object()) return fail("That style couldn’t be read.");
              return render::writeStyleMods(book, saved, record ? *record : Json::object());
          }));
    r.add("ov_select_style", Thread::Window,
          bookAction([](Json& book, const Json& saved, const Request& request) {
              // Each bookAction command returns {book, saved?, message} as built by changeReply.
              return render::selectStyle(book, saved, textArg(request, "id"));
          }));
    r.add("ov_reset_question", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // Returns only the question value. The book here is read but not sent back.
        return Reply(Json(render::resetQuestion(*book, savedArg(request))));
    });
    r.add("ov_reset_style", Thread::Window,
          bookAction([](Json& book, const Json& saved, const Request&) -> Result<render::StyleChange> {
              return render::resetStyle(book, saved);
          }));

    // --- saved styles --------------------------------------------------------------------
    r.add("ov_suggested_saved_name", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // Neither the book nor the saved list is changed, and the reply carries only the name.
        return Reply(Json(render::suggestedSavedName(*book, savedArg(request))));
    });
    r.add("ov_save_style", Thread::Window,
          bookAction([](Json& book, const Json& saved, const Request& request) {
              // The timestamp comes from nowArg, so a caller can fix it for the saved record.
              return render::saveStyle(book, saved, textArg(request, "name"), nowArg(request));
          }));
    r.add("ov_add_recovered_style", Thread::Window,
          bookAction([](Json& book, const Json& saved, const Request&) { return render::addRecoveredStyle(book, saved); }));
    r.add("ov_select_original_style", Thread::Window,
          bookAction([](Json& book, const Json& saved, const Request&) { return render::selectOriginalStyle(book, saved); }));
    r.add("ov_apply_to_original_style", Thread::Window,
          bookAction([](Json& book, const Json& saved, const Request&) { return render::applyToOriginalStyle(book, saved); }));
    r.add("ov_rename_saved_style", Thread::Window,
          bookAction([](Json& book, const Json& saved, const Request& request) {
              return render::renameSavedStyle(book, saved, textArg(request, "id"), textArg(request, "name"));
          }));
    r.add("ov_remove_saved_style", Thread::Window,
          bookAction([](Json& book, const Json& saved, const Request& request) {
              return render::removeSavedStyle(book, saved, textArg(request, "id"));
          }));
    // → {book, baseOwnMods}: hand baseOwnMods back to the finishing command.
    r.add("ov_begin_editing_saved_style", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto own = render::beginEditingSavedStyle(*book, savedArg(request), textArg(request, "id"));
        if (!own) return fail(own.error());
        return Reply(Json{{"book", std::move(*book)}, {"baseOwnMods", std::move(*own)}});
    });
    r.add("ov_finish_editing_saved_style", Thread::Window,
          bookAction([](Json& book, const Json& saved, const Request& request) {
              // A `baseOwnMods` that is missing or not an object becomes an empty object. `keep`
              // is read as a flag and the time comes from nowArg.
              const Json* own = optionalArg(request, "baseOwnMods");
              return render::finishEditingSavedStyle(book, saved, textArg(request, "id"),
                                                     own && own->is_object() ? *own : Json::object(),
                                                     model::isTrue(request.args, "keep"), nowArg(request));
          }));
    // {books, sv} → [{id, title, differs, outdated, ownChanges}]
    r.add("ov_saved_style_users", Thread::Pool, [](const Request& request) -> Result<Reply> {
        // `sv` must be an object, and a missing `books` reads as an empty list.
        auto sv = recordArg(request, "sv");
        if (!sv) return fail(sv.error());
        const Json* books = optionalArg(request, "books");
        Json out = Json::array();
        // Each user record is flattened into a plain object with the same five fields, in the
        // order savedStyleUsers returns them.
        for (const auto& u : render::savedStyleUsers(books ? *books : Json::array(), *sv))
            out.push_back({{"id", u.id},
                           {"title", u.title},
                           {"differs", u.differs},
                           {"outdated", u.outdated},
                           {"ownChanges", u.ownChanges}});
        return Reply(std::move(out));
    });
    // {book, sv} → {book, reason}: the reason is the version kept first.
    r.add("ov_update_book_to_saved_style", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto sv = recordArg(request, "sv");
        if (!sv) return fail(sv.error());
        // A saved style without an id fails before the book is touched.
        if (model::str(*sv, "id").empty()) return fail("That style couldn’t be read.");
        // Its result is not checked, so from this point the reply always carries the updated book.
        render::updateBookToSavedStyle(*book, *sv);
        return Reply(Json{{"book", std::move(*book)},
                          {"reason", render::savedStyleVersionReason(model::str(*sv, "name"))}});
    });

    // The words around updating other books: {kind, name, books?, failed?,
    // count?}, books as [{title, thisBook?}]. Kinds: upToDate, question,
    // explanation, updated, seriesNote.
    r.add("ov_saved_style_message", Thread::Window, [](const Request& request) -> Result<Reply> {
        // Builds the book lists the messages take. A missing or non-list key gives an empty list,
        // and entries that are not objects are skipped. For example, `[{"title":"A"}, 3,
        // {"title":"B","thisBook":true}]` gives two entries, and only B is marked as this book.
        auto listed = [&](std::string_view key) {
            std::vector<render::ListedBook> out;
            if (const Json* list = optionalArg(request, key); list && list->is_array())
                for (const Json& b : *list)
                    if (b.is_object()) out.push_back({model::str(b, "title"), model::isTrue(b, "thisBook")});
            return out;
        };
        std::string kind = textArg(request, "kind");
        std::string name = textArg(request, "name");
        if (kind == "upToDate") return Reply(Json(render::savedStyleUpToDate(name, listed("books"))));
        // The question message uses only how many books are listed, not their titles.
        if (kind == "question") return Reply(Json(render::savedStyleUpdateQuestion(listed("books").size())));
        if (kind == "explanation") return Reply(Json(render::savedStyleUpdateExplanation(name)));
        // `books` and `failed` are read as two separate lists.
        if (kind == "updated") return Reply(Json(render::savedStyleUpdated(name, listed("books"), listed("failed"))));
        if (kind == "seriesNote") return Reply(Json(render::savedStyleSeriesNote(name, listed("books"))));
        // Any other kind, including an empty one, fails with the kind quoted in the message.
        return fail("Orvelle has no message “" + kind + "” about saved styles.");
    });

    // --- drawings and small lookups ----------------------------------------------------------
    r.add("ov_ornament_svg", Thread::Window, [](const Request& request) -> Result<Reply> {
        // The drawing is returned as one JSON text value for the given id and colour.
        return Reply(Json(render::ornamentSVG(textArg(request, "id"), textArg(request, "colour"))));
    });
    r.add("ov_ornament_data_address", Thread::Window, [](const Request& request) -> Result<Reply> {
        return Reply(Json(render::ornamentDataAddress(textArg(request, "id"), textArg(request, "colour"))));
    });
    r.add("ov_hand_font", Thread::Window,
          [](const Request& request) -> Result<Reply> { return Reply(render::handFont(textArg(request, "id"))); });
    r.add("ov_note_font_of", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto style = recordArg(request, "style");
        if (!style) return fail(style.error());
        auto v = request.args.find("variant");
        // The variant defaults to 1 when it is missing or not an integer, so `"2"` as a string
        // reads as 1. An integer outside 1 to 3, such as 4 or 0, fails on the next line.
        int variant = v != request.args.end() && v->is_number_integer() ? v->get<int>() : 1;
        if (variant < 1 || variant > 3) return fail("A written note is of variant 1, 2 or 3.");
        return Reply(Json(render::noteFontOf(*style, variant)));
    });
    r.add("ov_text_style_of", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto style = recordArg(request, "style");
        if (!style) return fail(style.error());
        return Reply(render::textStyleOf(*style));
    });
    r.add("ov_new_background", Thread::Window, [](const Request& request) -> Result<Reply> {
        // Both `kind` and `preset` are passed as text, and a failure from newBackground is
        // returned with its own error.
        auto bg = render::newBackground(textArg(request, "kind"), textArg(request, "preset"));
        if (!bg) return fail(bg.error());
        return Reply(std::move(*bg));
    });
}

}  // namespace orvelle::commands
