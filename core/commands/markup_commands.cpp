// Commands over reader markup: elements rendered for the preview or a store,
// the numbering of a book, and the book words and titles the page shows.
#include "core/commands/engine.h"
#include "core/base/data.h"
#include "core/model/util.h"
#include "core/render/markup.h"
#include "core/render/numbering.h"
#include "core/render/openings.h"
#include "core/render/styles.h"

namespace orvelle::commands {

namespace {

using json::Json;

// Renders book elements for the preview or for a store's ebook and answers the numbers, titles and
// book words the page shows. Most commands read the book with bookArg, resolve its style with
// styleFor from the page's saved-styles list, and return one render helper's result.
// ov_render_element is the longest path: elementArg picks the element, platformArg checks the
// store, then a render context is built, given the ornament and advanced to that element before
// rendering, so its number is read from the same context. Commands that need no book take only
// text or numbers.
std::string textArg(const Request& request, std::string_view name) { return model::str(request.args, name); }

// The platform argument: empty, or one of the store platforms.
Result<std::string> platformArg(const Request& request) {
    // An empty platform means no store and passes unchecked; any other must be a key of the
    // "platforms" table in platforms.json.
    std::string platform = textArg(request, "platform");
    if (platform.empty()) return platform;
    const Json& platforms = data::table("platforms.json").at("platforms");
    if (!platforms.contains(platform)) return fail("Orvelle doesn’t know the store platform “" + platform + "”.");
    return platform;
}

// The index of the element named by `index` (a number) or `id` (text).
Result<int> elementArg(const Request& request, const Json& book) {
    // A non-null `index` wins over `id`; a null `index` falls through to the id lookup. With three
    // elements, index 3 or -1 fails and 0 to 2 pass.
    const Json& els = book.at("elements");
    if (auto index = request.args.find("index"); index != request.args.end() && !index->is_null()) {
        if (!index->is_number_integer() || index->get<long>() < 0 || index->get<long>() >= static_cast<long>(els.size()))
            return fail("The book has no element at that place.");
        return static_cast<int>(index->get<long>());
    }
    std::string id = textArg(request, "id");
    if (id.empty()) return fail("Say which element to render.");
    // The first element carrying that id is chosen.
    for (std::size_t i = 0; i < els.size(); ++i)
        if (model::str(els[i], "id") == id) return static_cast<int>(i);
    return fail("The book has no element “" + id + "”.");
}

// The book's resolved style; `saved` is the saved-styles list the page keeps.
Json styleFor(const Request& request, const Json& book) {
    // A `saved` that is not a list counts as an empty list.
    const Json* saved = optionalArg(request, "saved");
    return render::currentStyle(book, saved && saved->is_array() ? *saved : Json::array());
}

Result<long> numberArg(const Request& request, std::string_view name) {
    auto n = request.args.find(name);
    // Only a whole number passes; "2" or 2.5 fails.
    if (n == request.args.end() || !n->is_number_integer()) return fail("A number is needed here.");
    return n->get<long>();
}

}  // namespace

void registerMarkupCommands(Registry& r) {
    // One element as the preview shows it (links point at "#el-" anchors), or
    // as a store's ebook has it when `platform` is given.
    r.add("ov_render_element", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto index = elementArg(request, *book);
        if (!index) return fail(index.error());
        auto platform = platformArg(request);
        if (!platform) return fail(platform.error());
        render::RenderTarget target;
        target.platform = *platform;
        // The preview form is on unless `preview` is explicitly false.
        target.preview = !model::isFalse(request.args, "preview");
        Json style = styleFor(request, *book);
        render::RenderContext context = render::renderContext(*book, style, target);
        // The ornament is set on the context after it is built, before any element renders.
        context.ornament = render::ornamentAddress(style);
        // The context is advanced up to the element first, and the number read below comes from
        // the context after that advance.
        render::advanceTo(context, *index);
        const Json& element = (*book)["elements"][*index];
        long number = context.numbers[*index];
        Json reply = Json::object();
        reply["html"] = render::renderElement(context, *index, render::previewLink);
        reply["title"] = render::displayTitle(*book, style, element, number);
        reply["number"] = number;
        reply["inEbook"] = render::inEbook(*book, *index);
        return Reply(std::move(reply));
    });
    // Measures the heading pictures that lack a size; the page saves the book
    // when `changed`.
    r.add("ov_head_image_sizes", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // The book is answered whether or not anything changed; `changed` tells the page whether
        // to save it.
        bool changed = render::headImageSizes(*book);
        Json reply = Json::object();
        reply["changed"] = changed;
        reply["book"] = std::move(*book);
        return Reply(std::move(reply));
    });
    r.add("ov_numbering", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        Json out = Json::array();
        // Numbers of zero or below become null, so [1, 0, 2] answers [1, null, 2].
        for (long n : render::numbering(*book)) out.push_back(n > 0 ? Json(n) : Json());
        return Reply(std::move(out));
    });
    r.add("ov_start_index", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(Json(render::startIndex(*book)));
    });
    // The display title of every element, as contents and navigation show them.
    r.add("ov_display_titles", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        Json style = styleFor(request, *book);
        // Computed once for the whole book and read by element index in the loop.
        std::vector<long> numbers = render::numbering(*book);
        Json out = Json::array();
        const Json& els = (*book)["elements"];
        for (std::size_t i = 0; i < els.size(); ++i) out.push_back(render::displayTitle(*book, style, els[i], numbers[i]));
        return Reply(std::move(out));
    });
    r.add("ov_chapter_label", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto n = numberArg(request, "number");
        if (!n) return fail(n.error());
        return Reply(Json(render::chapterLabel(*book, styleFor(request, *book), *n)));
    });
    r.add("ov_term", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(Json(render::term(*book, textArg(request, "key"))));
    });
    r.add("ov_book_word", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(Json(render::bookWord(*book, textArg(request, "key"), textArg(request, "language"))));
    });
    r.add("ov_byline_of", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(Json(render::bylineOf(*book, textArg(request, "role"), textArg(request, "language"))));
    });
    r.add("ov_number_word_in", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto n = numberArg(request, "number");
        if (!n) return fail(n.error());
        const Json* book = optionalArg(request, "book");
        // A missing or non-object book reads as an empty object, so the word is found from the
        // language alone.
        return Reply(Json(render::numberWordIn(book && book->is_object() ? *book : Json::object(), *n,
                                               textArg(request, "language"))));
    });
    r.add("ov_fill_title", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(Json(render::fillTitle(*book, textArg(request, "title"))));
    });
    // Which editions hold each element: {include, ebook, print} by index.
    r.add("ov_inclusion", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        Json out = Json::array();
        // Each entry answers the three inclusion checks for the element at the same index.
        for (int i = 0; i < static_cast<int>((*book)["elements"].size()); ++i)
            out.push_back({{"include", render::includeOf(*book, i)},
                           {"ebook", render::inEbook(*book, i)},
                           {"print", render::inPrint(*book, i)}});
        return Reply(std::move(out));
    });
    r.add("ov_store_url", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const Json* entry = optionalArg(request, "entry");
        // A missing `entry` is an empty object; a present one is passed on without a type check.
        return Reply(Json(render::storeURL(*book, textArg(request, "platform"), entry ? *entry : Json::object())));
    });
    r.add("ov_opener_html", Thread::Window, [](const Request& request) -> Result<Reply> {
        const Json* style = optionalArg(request, "style");
        auto lines = request.args.find("lines");
        // `lines` is 0 when absent or not a whole number, and a non-object `style` is an empty
        // object.
        int n = lines != request.args.end() && lines->is_number_integer() ? lines->get<int>() : 0;
        return Reply(Json(render::openerHTML(textArg(request, "html"), textArg(request, "mode"), n,
                                             style && style->is_object() ? *style : Json::object())));
    });
}

}  // namespace orvelle::commands
