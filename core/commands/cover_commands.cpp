// Commands of the Print Cover dialog: the cover geometry and facts for the
// Template tab, the template and full-cover files, and the designer's live
// picture. The page owns the open book and sends it (its chapters may be left
// out: only its title, author, cover, listing, style and settings are read).
#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/base/base64.h"
#include "core/commands/engine.h"
#include "core/model/util.h"
#include "core/print/cover.h"
#include "core/print/print_job.h"
#include "core/print/settings.h"
#include "core/render/styles.h"

namespace orvelle::commands {

namespace {

using json::Json;

// The book's cover state with what the dialog has chosen but not stored yet
// (`cover`: printer, binding, paper, rtl, trim {w, h}, barcodeAt) and the
// page count when the page knows a fresher one.
Result<print::CoverState> stateOf(const Request& request, const Json& book) {
    std::optional<int> pages;
    if (const Json* given = optionalArg(request, "pages")) {
        // Writing the lower bound as !(x >= 1) also rejects NaN, because every comparison with NaN
        // is false. The upper bound of 100000 keeps the rounded value well inside an int. For
        // example, 250.6 passes and becomes 251.
        if (!given->is_number() || !(given->get<double>() >= 1) || given->get<double>() > 100000)
            return fail("A page count is a whole number from 1.");
        pages = static_cast<int>(std::lround(given->get<double>()));
    }
    // The book's stored cover state comes first. Each choice the dialog sends then overrides one
    // field of it, and an empty or absent choice leaves the stored value.
    print::CoverState state = print::coverState(book, pages);
    if (const Json* cover = optionalArg(request, "cover"); cover && cover->is_object()) {
        std::string printer = model::str(*cover, "printer");
        // Any printer other than "ingram" becomes "kdp", and any binding other than "hardcover"
        // becomes "paperback". So an unknown value falls back instead of failing.
        if (!printer.empty()) state.printer = printer == "ingram" ? "ingram" : "kdp";
        std::string binding = model::str(*cover, "binding");
        if (!binding.empty()) state.binding = binding == "hardcover" ? "hardcover" : "paperback";
        // The paper id is copied as given. No check against the printer or binding is made here.
        if (std::string paper = model::str(*cover, "paper"); !paper.empty()) state.paper = paper;
        if (auto rtl = cover->find("rtl"); rtl != cover->end() && rtl->is_boolean()) state.rtl = rtl->get<bool>();
        // The barcode position is clamped to 0..1, so 1.7 becomes 1.0 and -0.2 becomes 0.0.
        if (auto at = cover->find("barcodeAt"); at != cover->end() && at->is_number())
            state.barcodeAt = std::clamp(at->get<double>(), 0.0, 1.0);
        // The trim is checked after the binding override above, so coverTrim judges it against the
        // binding just chosen, in the book's units. A missing w or h is read as 0.0. A rejected
        // trim fails the whole request.
        if (auto trim = cover->find("trim"); trim != cover->end() && trim->is_object()) {
            double w = trim->value("w", 0.0), h = trim->value("h", 0.0);
            auto taken = print::coverTrim(state.binding, w, h, state.millimetres);
            if (!taken) return fail(taken.error());
            state.trimW = taken->w;
            state.trimH = taken->h;
        }
    }
    return state;
}

Json boxJson(const print::Box& b) { return Json{{"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}}; }

// Lists the preset trim sizes of one binding as {w, h} pairs.
Json trimsOf(const std::string& binding) {
    Json out = Json::array();
    for (const print::CoverTrimSize& t : print::coverBinding(binding).trims) out.push_back(Json{{"w", t.w}, {"h", t.h}});
    return out;
}

// Offers only papers of the geometry's printer. For kdp, the list is further limited to the papers
// the binding allows; ingram papers are not filtered by binding.
Json papersOf(const print::CoverGeometry& g) {
    const print::CoverBinding& b = print::coverBinding(g.bind);
    Json out = Json::array();
    for (const print::CoverPaper& p : print::coverPapers()) {
        if (p.printer != g.printer) continue;
        if (g.printer == "kdp" && std::find(b.kdpPapers.begin(), b.kdpPapers.end(), p.id) == b.kdpPapers.end()) continue;
        out.push_back(Json{{"id", p.id}, {"label", p.label}});
    }
    return out;
}

// Anything but "pdf", including an absent format, gives PNG.
print::CoverFormat formatOf(const Request& request) {
    return model::str(request.args, "format") == "pdf" ? print::CoverFormat::Pdf : print::CoverFormat::Png;
}

// The bytes go back as base64, with the MIME type following the format and the picture's size in
// pixels.
Json fileReply(const print::CoverOutput& out, const std::string& name, print::CoverFormat format) {
    return Json{{"data", base64Encode(out.bytes)},
                {"name", name},
                {"mime", format == print::CoverFormat::Pdf ? "application/pdf" : "image/png"},
                {"advice", out.advice},
                {"width", out.widthPx},
                {"height", out.heightPx}};
}

// Pictures on cairo surfaces are painted one cover at a time.
std::mutex& paintMutex() {
    // A function-local static, so every pool thread shares this one mutex, and C++ initialises it
    // exactly once.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// Adds the Print Cover dialog's commands. Each paints under paintMutex except the geometry and
// blurb commands.
void registerCoverCommands(Registry& r) {
    r.add("ov_cover_geometry", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto state = stateOf(request, *book);
        if (!state) return fail(state.error());
        print::CoverGeometry g = print::coverGeometry(*state);
        Json settings = print::ccSettings(*book);
        print::CoverLayout layout = print::ccLayout(g, settings);
        Json warnings = print::coverWarnings(*state, g);
        // The echoed binding, paper, rtl and trim are read back from the computed geometry, not
        // from the request. The dialog then shows what the geometry actually used.
        return Reply(Json{{"geometry", print::geometryJson(g)},
                          {"facts", print::coverFacts(g)},
                          {"warnings", warnings},
                          {"state",
                           {{"printer", state->printer},
                            {"binding", g.bind},
                            {"paper", g.paper.id},
                            {"rtl", g.rtl},
                            {"trim", {{"w", g.tw}, {"h", g.th}}},
                            {"barcodeAt", state->barcodeAt},
                            {"pages", state->pages}}},
                          {"papers", papersOf(g)},
                          {"trims", trimsOf(g.bind)},
                          {"customTrim", !g.hard},
                          {"layout",
                           {{"safe", boxJson(layout.safe)}, {"box", boxJson(layout.box)}, {"autoBox", boxJson(layout.autoBox)}}},
                          {"settings", settings},
                          {"defaults", print::ccDefaults()},
                          {"templateName", print::coverTemplateName(*book, g, "png")},
                          {"coverName", print::coverFileName(*book, g, "pdf")}});
    });
    r.add("ov_cover_template", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto state = stateOf(request, *book);
        if (!state) return fail(state.error());
        print::CoverGeometry g = print::coverGeometry(*state);
        // An unprintable geometry fails before the paint lock is taken.
        if (auto printable = print::coverPrintable(g); !printable) return fail(printable.error());
        print::CoverFormat format = formatOf(request);
        // A smaller picture for the dialog; files keep 300 dpi.
        double dpi = print::CC_DPI;
        // The requested dpi is clamped to 10..CC_DPI. So 72 stays 72, while 600 drops to CC_DPI,
        // and an absent value keeps full resolution.
        if (const Json* asked = optionalArg(request, "dpi"); asked && asked->is_number())
            dpi = std::clamp(asked->get<double>(), 10.0, double(print::CC_DPI));
        // Only the picture on screen shows the ebook cover behind the guides.
        std::string shown;
        // The ebook cover is drawn only when withCover is true, the format is PNG and the dpi is
        // below CC_DPI. A full-resolution file therefore never carries it.
        if (const Json* withCover = optionalArg(request, "withCover");
            withCover && withCover->is_boolean() && withCover->get<bool>() && format == print::CoverFormat::Png &&
            dpi < print::CC_DPI)
            shown = model::str(*book, "cover");
        // The lock is held from here until the lambda returns, so painting never overlaps another
        // cover command on the pool.
        std::lock_guard lock(paintMutex());
        auto out = print::coverTemplate(g, format, print::bookFaces(), dpi, shown);
        if (!out) return fail(out.error());
        return Reply(fileReply(*out, print::coverTemplateName(*book, g, format == print::CoverFormat::Pdf ? "pdf" : "png"),
                               format));
    });
    // The designer's live picture: at most 140 dpi, 1.5 times the width the
    // preview is shown at, with the guides when asked.
    r.add("ov_cover_preview", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto state = stateOf(request, *book);
        if (!state) return fail(state.error());
        print::CoverGeometry g = print::coverGeometry(*state);
        // Defaults to a 600-pixel display width, clamped to 50..4000.
        double shown = 600;
        if (const Json* width = optionalArg(request, "width"); width && width->is_number())
            shown = std::clamp(width->get<double>(), 50.0, 4000.0);
        print::FullCoverOptions options;
        options.preview = true;
        // For example, a 600 width over a geometry with w 12 gives 1.5 × 600 / 12 = 75 dpi. A 2000
        // width gives 250, which is capped to 140.
        options.dpi = std::min(140.0, 1.5 * shown / g.w);
        const Json* guides = optionalArg(request, "guides");
        // Guides stay on unless `guides` is exactly false; an absent or non-boolean value counts
        // as true.
        options.guides = !guides || !guides->is_boolean() || guides->get<bool>();
        Json style = render::currentStyle(*book, Json::array());
        // The settings are read under the lock, and the layout below reuses the same settings
        // object. The handle boxes therefore match the picture just drawn.
        std::lock_guard lock(paintMutex());
        Json settings = print::ccSettings(*book);
        auto out = print::fullCover(*book, style, g, settings, print::bookFaces(), options);
        if (!out) return fail(out.error());
        // The preview has no file name and is always PNG, whatever `format` says.
        Json reply = fileReply(*out, "", print::CoverFormat::Png);
        reply["dpi"] = options.dpi;
        reply["geometry"] = print::geometryJson(g);
        // Where the text box was drawn, for the handles over the picture.
        print::CoverLayout layout = print::ccLayout(g, settings);
        reply["box"] = boxJson(layout.box);
        reply["safe"] = boxJson(layout.safe);
        // The front box is sent only when fullCover reports one. The front cover's width rides
        // inside that object as coverW.
        if (out->front) {
            reply["front"] = boxJson(*out->front);
            reply["front"]["coverW"] = out->frontCoverW;
        }
        return Reply(std::move(reply));
    });
    r.add("ov_cover_export", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto state = stateOf(request, *book);
        if (!state) return fail(state.error());
        print::CoverGeometry g = print::coverGeometry(*state);
        // Apart from the format, the options are left as constructed: no preview flag, dpi or
        // guides are set here.
        print::FullCoverOptions options;
        options.format = formatOf(request);
        Json style = render::currentStyle(*book, Json::array());
        std::lock_guard lock(paintMutex());
        auto out = print::fullCover(*book, style, g, print::ccSettings(*book), print::bookFaces(), options);
        if (!out) return fail(out.error());
        return Reply(fileReply(*out,
                               print::coverFileName(*book, g, options.format == print::CoverFormat::Pdf ? "pdf" : "png"),
                               options.format));
    });
    // This command runs on the window thread and takes no paint lock, since it only reads the
    // blurb from the listing.
    r.add("ov_cover_blurb", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(Json{{"blurb", print::blurbFromListing(*book)}});
    });
}

}  // namespace orvelle::commands
