// Commands over the book record. Editing commands take the book, change it and
// give it back with whatever the page needs to show (the new selection, the
// message for the undo step), since the page owns the open book.
#include "core/commands/engine.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/model/volumes.h"

namespace orvelle::commands {

namespace {

using json::Json;

// Sentence returned by ov_migrate when model::migrate yields no book.
const char* const UNREADABLE_BOOK = "That book couldn’t be read.";

// Reads the named argument as an int only when it is present and a JSON number; a missing key, a
// string such as "3" or any other kind gives the fallback. Callers use -1 as the fallback for
// indices and selections and 0 for a drop target.
int intArg(const Request& request, std::string_view name, int fallback) {
    auto it = request.args.find(name);
    return it != request.args.end() && it->is_number() ? it->get<int>() : fallback;
}

// Builds the usual editing reply {"book": ..., key: value}, so the page gets back the changed book
// together with the one extra value it must show.
Result<Reply> withBook(Json book, std::string_view key, Json value) {
    Json reply = Json::object();
    reply["book"] = std::move(book);
    reply[std::string(key)] = std::move(value);
    return Reply(std::move(reply));
}

}  // namespace

// ov_migrate is the only command here registered on Thread::Pool; the rest use Thread::Window.
// Each handler turns a missing or malformed argument into fail() with a sentence for the author,
// and no handler throws.
void registerModelCommands(Registry& r) {
    // Every book from outside becomes the open book this way: migrated, cleaned
    // and completed with its defaults.
    r.add("ov_migrate", Thread::Pool, [](const Request& request) -> Result<Reply> {
        // The book is taken raw through requireArg rather than bookArg, and any empty result from
        // migrate is reported only as UNREADABLE_BOOK.
        auto data = requireArg(request, "book");
        if (!data) return fail(data.error());
        auto book = model::migrate(**data);
        if (!book) return fail(UNREADABLE_BOOK);
        // Defaults are filled after migration, so they complete the migrated shape. The reply is
        // the bare book, not {"book": ...}.
        model::ensureDefaults(*book);
        return Reply(std::move(*book));
    });
    r.add("ov_ensure_defaults", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // The reply is whatever ensureDefaults returns, not the argument book.
        return Reply(model::ensureDefaults(*book));
    });
    r.add("ov_ensure_book_id", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // ensureBookId works on the book in place, so both the possibly changed book and its id go
        // back.
        std::string id = model::ensureBookId(*book);
        return withBook(std::move(*book), "id", id);
    });
    r.add("ov_sample_book", Thread::Window, [](const Request&) -> Result<Reply> { return Reply(model::sampleBook()); });
    r.add("ov_blank_book", Thread::Window, [](const Request& request) -> Result<Reply> {
        // Both arguments are optional, and a missing one reaches blankBook as a null pointer.
        return Reply(model::blankBook(optionalArg(request, "book"), optionalArg(request, "defaultWorkspace")));
    });
    r.add("ov_new_book_for", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto profile = requireArg(request, "profile");
        if (!profile) return fail(profile.error());
        // The profile must be an object. A missing or non-string language reaches newBookFor as
        // "".
        if (!(*profile)->is_object()) return fail("That author profile couldn’t be read.");
        const Json* language = optionalArg(request, "language");
        return Reply(model::newBookFor(**profile, language && language->is_string() ? language->get<std::string>() : "",
                                       optionalArg(request, "defaultWorkspace")));
    });
    r.add("ov_new_element", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto type = requireArg(request, "type");
        if (!type) return fail(type.error());
        // A non-string type becomes "", so the error message then quotes an empty name.
        std::string key = (*type)->is_string() ? (*type)->get<std::string>() : "";
        if (!model::isType(key)) return fail("Orvelle doesn’t know the element type “" + key + "”.");
        // The new element is returned on its own and is not added to any book. Book and profiles
        // are optional.
        return Reply(model::newElement(key, {optionalArg(request, "book"), optionalArg(request, "profiles")}));
    });
    r.add("ov_add_element", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const Json* copy = optionalArg(request, "copy");
        // When a "copy" element is given, its own "type" replaces the type in the arguments.
        std::string type = model::str(request.args, "type");
        if (copy) {
            if (!copy->is_object()) return fail("That element couldn’t be read.");
            type = model::str(*copy, "type");
        }
        if (!model::isType(type)) return fail("Orvelle doesn’t know the element type “" + type + "”.");
        // The element goes relative to "selected" (-1 when absent). Only profiles fill the context
        // here, and the book slot is nullptr. The new element's index is returned as "index".
        int index = model::addElement(*book, type, intArg(request, "selected", -1), copy,
                                      {nullptr, optionalArg(request, "profiles")});
        return withBook(std::move(*book), "index", index);
    });
    // Create Volume from Selection.
    r.add("ov_create_volume", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // A missing index reaches createVolumeAt as -1, and its error text is passed through
        // unchanged.
        auto index = model::createVolumeAt(*book, intArg(request, "index", -1));
        if (!index) return fail(index.error());
        Json out = {{"book", std::move(*book)}, {"index", *index}};
        out["message"] = "Volume added: a book of its own inside this one, as in a box set, with its own title page and "
                         "chapters numbered from 1. It holds this element and the ones after it. Give it a title.";
        return Reply(std::move(out));
    });
    r.add("ov_change_type", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // A missing index becomes -1. The message changeType returns becomes the undo-step text.
        auto message = model::changeType(*book, intArg(request, "index", -1), model::str(request.args, "type"),
                                         model::str(request.args, "displayTitle"));
        if (!message) return fail(message.error());
        return withBook(std::move(*book), "message", *message);
    });
    r.add("ov_merge_with_next", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto message = model::mergeWithNext(*book, intArg(request, "index", -1));
        if (!message) return fail(message.error());
        return withBook(std::move(*book), "message", *message);
    });
    // Dragging rows or cards: `ids` move before the element at `to`.
    r.add("ov_move_elements", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // Ids that are not strings are dropped. A missing or non-array "ids" gives an empty list,
        // and a missing "to" gives 0.
        std::vector<std::string> ids;
        if (const Json* list = optionalArg(request, "ids"); list && list->is_array())
            for (const Json& id : *list)
                if (id.is_string()) ids.push_back(id.get<std::string>());
        const int moved = model::moveElements(*book, ids, intArg(request, "to", 0));
        // The message is built from the count: 1 gives "Moved 1 element", 3 gives "Moved 3
        // elements", and 0 gives "". The reply succeeds even when nothing moved.
        std::string message = moved ? "Moved " + std::to_string(moved) + (moved == 1 ? " element" : " elements") : "";
        return Reply(Json{{"book", std::move(*book)}, {"moved", moved}, {"message", message}});
    });
    r.add("ov_remove_elements", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // Only integer entries are kept. The reply's "selected" is what removeElements chooses to
        // select after the removal.
        std::vector<int> indices;
        if (const Json* list = optionalArg(request, "indices"); list && list->is_array())
            for (const Json& i : *list)
                if (i.is_number_integer()) indices.push_back(i.get<int>());
        auto selected = model::removeElements(*book, indices);
        if (!selected) return fail(selected.error());
        return withBook(std::move(*book), "selected", *selected);
    });
    r.add("ov_edition_kind", Thread::Window, [](const Request& request) -> Result<Reply> {
        // A string "label" wins and needs no book. Only without one is "book" required. The reply
        // is the bare kind value.
        if (const Json* label = optionalArg(request, "label"); label && label->is_string())
            return Reply(Json(model::editionKindOfLabel(label->get<std::string>())));
        auto book = requireArg(request, "book");
        if (!book) return fail(book.error());
        return Reply(Json(model::editionKind(**book)));
    });
}

}  // namespace orvelle::commands
