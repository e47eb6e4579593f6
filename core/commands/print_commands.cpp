// Commands of the Print Settings panel and the print model: each editing
// command takes the book, changes its print settings and gives the book back
// with what the panel shows next (a toast, the geometry), as the page owns the
// open book.
#include "core/commands/engine.h"
#include "core/model/util.h"
#include "core/print/geometry.h"
#include "core/print/hyphen.h"
#include "core/print/print_model.h"
#include "core/render/styles.h"

namespace orvelle::commands {

namespace {

using json::Json;

const Json& savedStyles(const Request& request) {
    static const Json none = Json::array();
    const Json* saved = optionalArg(request, "saved");
    return saved && saved->is_array() ? *saved : none;
}

Json styleFor(const Request& request, const Json& book) { return render::currentStyle(book, savedStyles(request)); }

Json panelState(const Json& book, const Json& style) {
    print::Geometry g = print::bookGeometry(book, style);
    Json out = print::geometryJson(g);
    out["summary"] = print::textSummary(g);
    return out;
}

Result<Reply> withBook(Json book, const Json& style, Json extra = Json::object()) {
    Json reply = {{"book", book}, {"geometry", panelState(book, style)}};
    for (auto& [key, value] : extra.items()) reply[key] = value;
    return Reply(std::move(reply));
}

bool marginKey(std::string_view key) {
    return key == "inside" || key == "outside" || key == "top" || key == "bottom";
}

}  // namespace

void registerPrintCommands(Registry& r) {
    r.add("ov_trims", Thread::Window, [](const Request&) -> Result<Reply> {
        Json rows = Json::array();
        for (const auto& t : print::allTrims())
            rows.push_back({{"id", t.id}, {"w", t.w}, {"h", t.h}, {"label", t.label}, {"large", t.large}});
        return Reply(Json{{"trims", rows}, {"popular", print::popularTrims()}});
    });
    r.add("ov_print_prefs", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        Json settings = print::printPrefs(*book);
        Json style = styleFor(request, *book);
        return withBook(std::move(*book), style, {{"settings", settings}});
    });
    r.add("ov_hf_settings", Thread::Window, [](const Request& request) -> Result<Reply> {
        const Json* header = optionalArg(request, "header");
        Json settings = print::hfSettings(header ? *header : Json());
        return Reply(Json{{"header", settings}, {"preset", print::hfPresetOf(settings)}});
    });
    r.add("ov_set_print_margin", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        std::string key = model::str(request.args, "key");
        if (!marginKey(key)) return fail("A margin is inside, outside, top or bottom.");
        Json& settings = print::printPrefs(*book);
        Json style = styleFor(request, *book);
        const Json* step = optionalArg(request, "step");
        if (step) {
            if (!step->is_number()) return fail("A margin step is up or down.");
            print::stepMargin(settings, key, step->get<double>() < 0 ? -1 : 1, print::bodyFontOf(*book, style));
            return withBook(std::move(*book), style);
        }
        auto toast = print::setMarginText(settings, key, model::str(request.args, "text"));
        if (!toast) return fail(toast.error());
        return withBook(std::move(*book), style, {{"toast", *toast}});
    });
    r.add("ov_choose_trim", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        Json style = styleFor(request, *book);
        Json& settings = print::printPrefs(*book);
        std::string toast =
            print::chooseTrim(settings, print::trimOf(model::str(request.args, "trim")).id, print::bodyFontOf(*book, style));
        return withBook(std::move(*book), style, {{"toast", toast}});
    });
    r.add("ov_set_bleed", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        Json& settings = print::printPrefs(*book);
        if (const Json* region = optionalArg(request, "region")) {
            std::string name = region->is_string() ? region->get<std::string>() : "";
            if (name != "kdp" && name != "3mm" && name != "custom") return fail("A bleed region is kdp, 3mm or custom.");
            print::setBleedRegion(settings, name);
        } else {
            auto set = print::setBleedText(settings, model::str(request.args, "text"));
            if (!set) return fail(set.error());
        }
        Json style = styleFor(request, *book);
        std::string region = print::bleedRegion(settings);
        double bleed = print::bleedIn(settings);
        return withBook(std::move(*book), style, {{"region", region}, {"bleed", bleed}});
    });
    r.add("ov_lead_adj_for", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const Json* wanted = optionalArg(request, "leading");
        if (!wanted || !wanted->is_number()) return fail("The line spacing needs a number of points.");
        Json style = styleFor(request, *book);
        Json& settings = print::printPrefs(*book);
        auto choice = print::leadAdjFor(settings, print::bodyFontOf(*book, style), wanted->get<double>());
        if (!choice) return withBook(std::move(*book), style);
        settings["leadAdj"] = choice->leadAdj;
        return withBook(std::move(*book), style, {{"toast", choice->toast}});
    });
    r.add("ov_print_model", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(print::printModel(*book, styleFor(request, *book)));
    });
    r.add("ov_print_job_info", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(Json{{"label", print::printJobLabel(*book)},
                          {"fileName", print::printFileName(*book, model::str(request.args, "stamp"))},
                          {"folder", "Print"}});
    });
    r.add("ov_hyphen_points", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto hyphenator = print::loadHyphenator(model::str(request.args, "lang"));
        if (!hyphenator) return fail(hyphenator.error());
        // Many words at once ("words") give one list of points per word.
        if (const Json* words = optionalArg(request, "words")) {
            if (!words->is_array()) return fail("The words must be a list.");
            Json out = Json::array();
            for (const Json& word : *words)
                out.push_back(word.is_string() ? print::hyphenPoints(hyphenator->get(), word.get<std::string>())
                                               : std::vector<int>());
            return Reply(std::move(out));
        }
        return Reply(Json(print::hyphenPoints(hyphenator->get(), model::str(request.args, "word"))));
    });
}

}  // namespace orvelle::commands
