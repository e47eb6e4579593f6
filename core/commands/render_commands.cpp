// Commands over element content: the safety check, content blocks and notes.
#include "core/commands/engine.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/blocks.h"
#include "core/render/include_targets.h"
#include "core/render/notes.h"
#include "core/render/sanitize.h"

namespace orvelle::commands {

namespace {

using json::Json;

// The text argument `name`; a missing or non-text value reads as empty, as the
// page's functions treat it.
std::string textArg(const Request& request, std::string_view name) { return model::str(request.args, name); }

// Passed to render::noteIndex as its test of an element: only elements whose type maps through
// model::kindOf to "text" pass, and an element with no type is read as an empty string before
// mapping.
bool isTextElement(const Json& element) { return model::kindOf(model::str(element, "type")) == "text"; }

}  // namespace

// Handlers take text arguments through textArg, which never fails, so a missing "html" or "text"
// gives the answer for an empty string. Structured arguments go through requireArg or bookArg,
// which reject a missing value with their own sentence.
void registerRenderCommands(Registry& r) {
    r.add("ov_safe_html", Thread::Pool, [](const Request& request) -> Result<Reply> {
        // The cleaned HTML comes back as a JSON string.
        return Reply(Json(render::safeHTML(textArg(request, "html"))));
    });
    r.add("ov_sanitize_book", Thread::Pool, [](const Request& request) -> Result<Reply> {
        // requireArg rather than bookArg: here the book only has to be an object, and no
        // `elements` list is demanded.
        auto book = requireArg(request, "book");
        if (!book) return fail(book.error());
        if (!(*book)->is_object()) return fail("That book couldn’t be read.");
        // The request is const, so the book is copied before render::sanitizeBook works on it, and
        // what sanitizeBook hands back is the reply.
        Json copy = **book;
        return Reply(std::move(render::sanitizeBook(copy)));
    });
    r.add("ov_to_blocks", Thread::Pool, [](const Request& request) -> Result<Reply> {
        render::InlineOptions options;
        // Only a value that model::isTrue accepts turns the option on; an absent flag leaves it
        // off.
        options.reviewPreserving = model::isTrue(request.args, "reviewPreserving");
        auto comments = request.args.find("comments");
        // keptComments points into the request's own arguments, so it stays valid only while the
        // request lives, which covers the toBlocks call below. A "comments" value that is not an
        // object is ignored.
        if (comments != request.args.end() && comments->is_object()) options.keptComments = &*comments;
        return Reply(render::toBlocks(textArg(request, "html"), options));
    });
    r.add("ov_blocks_to_editor_html", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto blocks = requireArg(request, "blocks");
        if (!blocks) return fail(blocks.error());
        // Checked here so that a non-list is reported in one sentence before blocksToEditorHTML
        // walks it.
        if (!(*blocks)->is_array()) return fail("The blocks must be a list.");
        return Reply(Json(render::blocksToEditorHTML(**blocks)));
    });
    r.add("ov_plain_text_blocks", Thread::Pool, [](const Request& request) -> Result<Reply> {
        return Reply(render::plainTextBlocks(textArg(request, "text")));
    });
    r.add("ov_tidy_breaks", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto blocks = requireArg(request, "blocks");
        if (!blocks) return fail(blocks.error());
        // The same list check as ov_blocks_to_editor_html, for the same reason.
        if (!(*blocks)->is_array()) return fail("The blocks must be a list.");
        return Reply(render::tidyBreaks(**blocks));
    });
    r.add("ov_is_break_text", Thread::Window, [](const Request& request) -> Result<Reply> {
        return Reply(Json(render::isBreakText(textArg(request, "text"))));
    });
    r.add("ov_clean_include", Thread::Window, [](const Request& request) -> Result<Reply> {
        return Reply(Json(render::cleanInclude(textArg(request, "text"))));
    });
    r.add("ov_shows_in", Thread::Window, [](const Request& request) -> Result<Reply> {
        return Reply(Json(render::showsIn(textArg(request, "include"), textArg(request, "target"))));
    });
    r.add("ov_note_index", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(render::noteIndex(*book, isTextElement));
    });
    r.add("ov_note_marker", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto n = request.args.find("n");
        // The number must be a JSON integer of at least 1: 0, -2, 2.5 or the text "3" all fail
        // with this sentence.
        if (n == request.args.end() || !n->is_number_integer() || n->get<long>() < 1)
            return fail("A note number starts at 1.");
        return Reply(Json(render::noteMarker(textArg(request, "format"), n->get<long>())));
    });
    r.add("ov_set_note_format", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto done = render::setNoteFormat(*book, textArg(request, "kind"), textArg(request, "format"));
        // A failure of setNoteFormat, such as an unknown kind or format, is passed on unchanged,
        // and the book is answered only when the change went through.
        if (!done) return fail(done.error());
        return Reply(std::move(*book));
    });
    // After an endnote is inserted (or a book with endnotes imported): adds the
    // Endnotes page when the book wants one, and says so.
    r.add("ov_ensure_endnotes_page", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // Only the exact text "import" selects the Import trigger; any other value, including a
        // missing one, counts as an inserted endnote.
        auto trigger = textArg(request, "trigger") == "import" ? render::EndnotesTrigger::Import
                                                               : render::EndnotesTrigger::InsertedEndnote;
        Json reply = Json::object();
        // When the page is added, the book also carries endnotesAdded = true. "added" and
        // "message" echo the same decision, and the message is empty when nothing was added.
        bool wanted = render::wantsEndnotesPage(*book, trigger);
        if (wanted) {
            model::addElement(*book, "endnotes", -1);
            (*book)["endnotesAdded"] = true;
        }
        reply["book"] = std::move(*book);
        reply["added"] = wanted;
        reply["message"] = wanted ? std::string(render::ENDNOTES_ADDED_MESSAGE) : std::string();
        return Reply(std::move(reply));
    });
}

}  // namespace orvelle::commands
