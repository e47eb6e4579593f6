// Commands over the font library: the library and its metrics for the page's
// font lists and stylesheets, the files the ebook and print writers embed,
// and adding and removing the author's own fonts.
//
// Font files the author picks arrive as bytes (base-64 in `files`), read by
// the host from files the author chose, never as paths for the engine to open.
#include "core/base/base64.h"
#include "core/base/ids.h"
#include "core/commands/engine.h"
#include "core/model/store.h"
#include "core/model/util.h"
#include "core/render/fonts.h"

namespace orvelle::commands {

namespace {

using json::Json;
using model::Store;

// Fetches the shared store once per call and runs `body` on it. If the store can't be had, its
// error is returned and `body` never runs. The shared_ptr stays in scope until `body` returns,
// which keeps the Store alive throughout. `body` runs before this function returns, so callers can
// pass lambdas that capture the request by reference.
Result<Reply> withSharedStore(const std::function<Result<Reply>(Store&)>& body) {
    auto store = model::sharedStore();
    if (!store) return fail(store.error());
    return body(**store);
}

// Wraps requireArg's failure for an absent argument. A value that is present but not a string (a
// number, null, a list) fails with a message naming it. For example, `id: 5` gives "The argument
// “id” must be text."
Result<std::string> textArg(const Request& request, std::string_view name) {
    auto value = requireArg(request, name);
    if (!value) return fail(value.error());
    if (!(*value)->is_string()) return fail("The argument “" + std::string(name) + "” must be text.");
    return (*value)->get<std::string>();
}

// Shared by ov_read_font_info and ov_examine_font_files, so both report a font's facts under the
// same keys.
Json infoJson(const render::FontInfo& info) {
    return {{"family", info.family},   {"subfamily", info.subfamily}, {"weight", info.weight},
            {"italic", info.italic},   {"bold", info.bold},           {"fsType", info.fsType},
            {"noEmbed", info.noEmbed}, {"editOnly", info.editOnly}};
}

// `files`: a list of {name, data} with the data in base-64.
std::vector<std::pair<std::string, std::string>> filesArg(const Request& request) {
    // The files are decoded from base-64 here, so the render functions receive raw bytes. An
    // absent or non-list `files` gives an empty list, and entries that aren't objects are dropped.
    // The rest keep the order they were sent in.
    std::vector<std::pair<std::string, std::string>> files;
    if (const Json* list = optionalArg(request, "files"); list && list->is_array())
        for (const Json& f : *list)
            if (f.is_object()) files.emplace_back(model::str(f, "name"), base64Decode(model::str(f, "data")));
    return files;
}

// Turns a role into the string the page uses. A Variant gives its variant name, Own gives "own",
// and any other kind gives "skip". roleOf reads these same strings back.
Json roleJson(const render::FontFileRole& role) {
    using K = render::FontFileRole::Kind;
    if (role.kind == K::Variant) return role.variant;
    return role.kind == K::Own ? "own" : "skip";
}

// Matching is exact. Any value that isn't "own" or a string equal to an entry of
// FONT_VARIANT_ORDER becomes Skip, including non-strings, so a bad entry still takes up its place
// in the list of roles.
render::FontFileRole roleOf(const Json& value) {
    using K = render::FontFileRole::Kind;
    std::string v = value.is_string() ? value.get<std::string>() : "";
    if (v == "own") return {K::Own, ""};
    for (std::string_view variant : render::FONT_VARIANT_ORDER)
        if (v == variant) return {K::Variant, v};
    return {K::Skip, ""};
}

// Built fresh on each call from FONT_LIB(), FONTS() and FONT_CATS(). The `variants` and `ext` maps
// are keyed by font id. If two library entries shared an id, both would appear in `fonts`, but the
// later entry's values would overwrite the earlier one's in the maps.
Json libraryJson() {
    Json fonts = Json::array(), variants = Json::object(), ext = Json::object();
    for (const render::FontEntry& e : render::FONT_LIB()) {
        fonts.push_back(e.toJson());
        variants[e.id] = e.variants;
        ext[e.id] = e.ext;
    }
    Json builtin = Json::array();
    for (const render::BuiltinStack& s : render::FONTS())
        builtin.push_back({{"key", s.key}, {"stack", s.stack}, {"font", s.fontId}});
    Json cats = Json::array();
    for (const render::FontCat& c : render::FONT_CATS()) cats.push_back({{"key", c.key}, {"label", c.label}});
    return {{"fonts", std::move(fonts)},   {"builtin", std::move(builtin)},    {"basic", render::BASIC_FONTS()},
            {"cats", std::move(cats)},     {"variants", std::move(variants)}, {"ext", std::move(ext)},
            {"emoji", render::EMOJI_FONT_FILE}};
}

// The open book's font choices that named a removed font go; the book's
// style fonts show again.
void dropFontChoices(Json& book, const std::string& id) {
    // A book with no `fonts` object is left as it is.
    auto fonts = book.find("fonts");
    if (fonts == book.end() || !fonts->is_object()) return;
    // erase returns the iterator after the removed entry, so the loop advances without skipping
    // anything. Only string values equal to `id` go. For example, {"body": "x", "head": "y"} with
    // id "x" becomes {"head": "y"}.
    for (auto it = fonts->begin(); it != fonts->end();)
        it = it->is_string() && it->get<std::string>() == id ? fonts->erase(it) : std::next(it);
    // Once no choice is left, the key itself is removed rather than left as an empty object.
    if (fonts->empty()) book.erase("fonts");
}

}  // namespace

void registerFontCommands(Registry& r) {
    // The library as it is now, with the variant and extension maps the print
    // engine reads.
    r.add("ov_font_library", Thread::Window, [](const Request&) -> Result<Reply> { return Reply(libraryJson()); });
    // The chooser's entries for a role: first the style's own font, then the
    // library filtered by `cat` and `search`, each with its sample and notes.
    r.add("ov_font_list", Thread::Window, [](const Request& request) -> Result<Reply> {
        // Without `role` the list is built for "body". Only "printBody" gets a different first
        // entry.
        std::string role = model::str(request.args, "role", "body");
        Json out = Json::array();
        // The first entry's empty id stands for making no choice of font, so the page can clear a
        // choice with the same list.
        if (role == "printBody")
            out.push_back({{"id", ""}, {"name", "Same as the ebook"}, {"note", "the paperback uses the body text font"}});
        else
            out.push_back({{"id", ""}, {"name", "Style default"}, {"note", "use the font the style was designed with"}});
        // The sample is computed once from the role and the book title, and every entry carries
        // the same one.
        std::string sample = render::fontSample(role, model::str(request.args, "title"));
        for (const render::FontEntry& e :
             render::fontList(model::str(request.args, "cat", "all"), model::str(request.args, "search"))) {
            Json entry = e.toJson();
            entry["sample"] = sample;
            entry["notes"] = render::fontListNotes(e, role);
            out.push_back(std::move(entry));
        }
        return Reply(std::move(out));
    });
    // The @font-face rules of the library fonts for screens, addressed under `base`.
    r.add("ov_font_faces", Thread::Window, [](const Request& request) -> Result<Reply> {
        return Reply(Json(render::screenFontFaces(model::str(request.args, "base"))));
    });
    r.add("ov_font_by_id", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto font = render::fontById(model::str(request.args, "id"));
        // An unknown id answers null rather than failing, so the page can test for a font without
        // handling an error.
        return Reply(font ? font->toJson() : Json(nullptr));
    });
    r.add("ov_fam_of", Thread::Window, [](const Request& request) -> Result<Reply> {
        return Reply(Json(render::famOf(model::str(request.args, "stack"))));
    });
    r.add("ov_font_x_height", Thread::Window, [](const Request& request) -> Result<Reply> {
        // A stack with no known x-height answers 0 instead of failing, so callers must read 0 as
        // unknown.
        return Reply(Json(render::fontXHeight(model::str(request.args, "stack")).value_or(0)));
    });
    r.add("ov_cap_metrics", Thread::Window, [](const Request& request) -> Result<Reply> {
        render::CapMetrics m = render::capMetrics(model::str(request.args, "stack"));
        // The short keys a, d and c hold ascent, descent and cap height.
        return Reply(Json{{"a", m.ascent}, {"d", m.descent}, {"c", m.capHeight}});
    });
    r.add("ov_drop_ink", Thread::Window, [](const Request& request) -> Result<Reply> {
        render::DropInk ink = render::dropInk(model::str(request.args, "font"), model::str(request.args, "char"),
                                              model::isTrue(request.args, "bold"));
        // A positional array of left, right and descent; callers read it by index.
        return Reply(Json::array({ink.left, ink.right, ink.descent}));
    });
    r.add("ov_drop_metrics", Thread::Window, [](const Request& request) -> Result<Reply> {
        render::DropMetrics m = render::dropMetrics(model::str(request.args, "font"), model::isTrue(request.args, "bold"));
        return Reply(Json::array({m.ascent, m.descent}));
    });
    r.add("ov_pick_variant", Thread::Window, [](const Request& request) -> Result<Reply> {
        std::vector<std::string> variants;
        // Non-string entries of `variants` are skipped, and an absent list passes an empty one.
        if (const Json* list = optionalArg(request, "variants"); list && list->is_array())
            for (const Json& v : *list)
                if (v.is_string()) variants.push_back(v.get<std::string>());
        return Reply(Json(render::pickVariant(variants, model::str(request.args, "wanted"))));
    });

    // A font's file for a variant (its closest one when it lacks it), for the
    // ebook and print writers.
    r.add("ov_font_file", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto id = textArg(request, "id");
        if (!id) return fail(id.error());
        // Without `variant`, the regular file is asked for.
        std::string variant = model::str(request.args, "variant", "regular");
        auto font = render::fontById(*id);
        if (!font) return fail("The font “" + *id + "” is not in the font list.");
        // The store is opened only for a user font. For a library font the Result holds a null
        // pointer, so the check below passes and fontFileBytes receives nullptr as its store.
        auto store = font->user ? model::sharedStore() : Result<std::shared_ptr<Store>>(nullptr);
        if (!store) return fail(store.error());
        auto bytes = render::fontFileBytes(*id, variant, store->get());
        if (!bytes) return fail(bytes.error());
        // Only the "otf" extension is labelled font/otf; every other extension is sent as
        // font/ttf.
        return Reply(Bytes{std::move(*bytes), font->ext == "otf" ? "font/otf" : "font/ttf"});
    });

    // The request body is a font file.
    r.add("ov_read_font_info", Thread::Pool, [](const Request& request) -> Result<Reply> {
        // The raw request body is the font, not a JSON argument. If it can't be read, the x-height
        // and kind are never computed.
        auto info = render::readFontInfo(request.body);
        if (!info) return fail(info.error());
        Json out = infoJson(*info);
        // The x-height and kind are added next to the keys that infoJson gives.
        out["xh"] = render::sfntXHeight(request.body);
        out["kind"] = render::sfntKind(request.body);
        return Reply(std::move(out));
    });

    // --- added fonts ---------------------------------------------------------------
    r.add("ov_load_user_fonts", Thread::Pool, [](const Request&) -> Result<Reply> {
        return withSharedStore([](Store& store) -> Result<Reply> {
            auto loaded = render::loadUserFonts(store);
            if (!loaded) return fail(loaded.error());
            Json out = Json::array();
            for (const render::FontEntry& e : *loaded) out.push_back(e.toJson());
            return Reply(std::move(out));
        });
    });
    // The picked files examined, with the dialog's first guesses.
    r.add("ov_examine_font_files", Thread::Pool, [](const Request& request) -> Result<Reply> {
        // The bytes are examined once here. `couldntUse` reports the picked files that weren't
        // usable fonts.
        render::PickedFonts picked = render::examinePickedFonts(filesArg(request));
        Json files = Json::array(), roles = Json::array();
        for (const render::FontFile& f : picked.files) {
            Json file = infoJson(f.info);
            file["name"] = f.name;
            file["weightName"] = f.weightName;
            files.push_back(std::move(file));
        }
        for (const render::FontFileRole& role : render::suggestRoles(picked.files)) roles.push_back(roleJson(role));
        // The category is suggested from this suggested name, not from any name the author types
        // later.
        std::string name = render::suggestFamilyName(picked.files);
        return Reply(Json{{"files", std::move(files)},
                          {"roles", std::move(roles)},
                          {"name", name},
                          {"cat", render::suggestCategory(name)},
                          {"couldntUse", picked.couldntUse}});
    });
    // `files` as for ov_examine_font_files, `roles` one per usable file
    // ("regular", "italic", "bold", "bolditalic", "own" or "skip"), `name`,
    // `cat`, `rights`.
    r.add("ov_add_font_files", Thread::Pool, [](const Request& request) -> Result<Reply> {
        render::AddFontsRequest add;
        // The files are examined again from their bytes, so nothing from an earlier
        // ov_examine_font_files answer is relied on. Roles are paired with the files by position,
        // and since roleOf turns every bad entry into Skip, the positions stay lined up.
        add.files = render::examinePickedFonts(filesArg(request)).files;
        if (const Json* roles = optionalArg(request, "roles"); roles && roles->is_array())
            for (const Json& role : *roles) add.roles.push_back(roleOf(role));
        add.name = model::str(request.args, "name");
        // Without `cat` the category is "serif". `rights` is false unless it is sent as true.
        add.cat = model::str(request.args, "cat", "serif");
        add.rights = model::isTrue(request.args, "rights");
        // Capturing `add` by reference works because withSharedStore runs the body before it
        // returns.
        return withSharedStore([&](Store& store) -> Result<Reply> {
            auto added = render::addFontFiles(store, add, nowMs());
            if (!added) return fail(added.error());
            return Reply(std::move(*added));
        });
    });
    // Removes an added font; with `book`, gives back the book without the font
    // choices that named it.
    r.add("ov_remove_user_font", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto id = textArg(request, "id");
        if (!id) return fail(id.error());
        return withSharedStore([&](Store& store) -> Result<Reply> {
            // The font is removed before the book is looked at, so a failed removal returns its
            // error and leaves no changed copy.
            if (auto removed = render::removeUserFont(store, *id); !removed) return fail(removed.error());
            const Json* book = optionalArg(request, "book");
            // Without an object `book`, the answer is null even though the font was removed.
            if (!book || !book->is_object()) return Reply(Json(nullptr));
            // The request is const, so the font choices are dropped from a copy that is then sent
            // back.
            Json copy = *book;
            dropFontChoices(copy, *id);
            return Reply(std::move(copy));
        });
    });
    // The fonts a book file carried (`userFonts` of ov_unpack_book), stored
    // and put into the library.
    r.add("ov_install_book_fonts", Thread::Pool, [](const Request& request) -> Result<Reply> {
        // A missing `userFonts` fails before the store is opened.
        auto fonts = requireArg(request, "userFonts");
        if (!fonts) return fail(fonts.error());
        return withSharedStore([&](Store& store) -> Result<Reply> {
            auto installed = render::installBackupFonts(store, **fonts);
            if (!installed) return fail(installed.error());
            return Reply(std::move(*installed));
        });
    });

    // --- Google fonts ----------------------------------------------------------------
    r.add("ov_google_fonts", Thread::Pool, [](const Request&) -> Result<Reply> {
        auto catalogue = render::googleCatalogue();
        if (!catalogue) return fail(catalogue.error());
        Json fonts = Json::array();
        for (const render::GoogleFont& f : catalogue->fonts) {
            Json styles = Json::array();
            // Styles are listed in FONT_VARIANT_ORDER's order, and only variant names found in
            // that order can appear, whatever other paths the catalogue holds.
            for (std::string_view v : render::FONT_VARIANT_ORDER)
                if (f.paths.contains(std::string(v))) styles.push_back(v);
            fonts.push_back({{"family", f.family},
                             {"category", f.category},
                             {"styles", std::move(styles)},
                             {"id", render::googleFontId(f.family)},
                             // shown as "Included with Orvelle"
                             {"included", render::fontOfStack(render::quoteFamily(f.family)).has_value() &&
                                              !render::fontOfStack(render::quoteFamily(f.family))->user}});
        }
        return Reply(Json{{"fonts", std::move(fonts)}});
    });
    r.add("ov_add_google_font", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto family = textArg(request, "family");
        if (!family) return fail(family.error());
        // The catalogue is fetched before the store is opened, so if the catalogue fails the store
        // is never touched.
        auto catalogue = render::googleCatalogue();
        if (!catalogue) return fail(catalogue.error());
        return withSharedStore([&](Store& store) -> Result<Reply> {
            // httpsGet is passed in as the function that fetches the font files.
            auto added = render::addGoogleFont(store, *catalogue, *family, render::httpsGet, nowMs());
            if (!added) return fail(added.error());
            return Reply(std::move(*added));
        });
    });
}

}  // namespace orvelle::commands
