// Fonts the author adds from files: reading what was picked, the dialog's
// first guesses, saving them in the store and putting them into the library.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/base/zip.h"
#include "core/model/book_file.h"
#include "core/model/store.h"
#include "core/model/util.h"
#include "core/render/fonts.h"
#include "core/render/fonts_internal.h"

namespace orvelle::render {

using json::Json;
namespace fs = std::filesystem;

namespace {

// The one sentence every storage failure here is reported with, whether reading the store's font
// records or saving a font's files fails.
constexpr const char* SAVE_FAILED = "Couldn’t save the font on this computer.";

// Lower-cases byte by byte, ASCII letters only; the cast to unsigned char keeps UTF-8 bytes out of
// tolower's undefined negative range, and such bytes pass through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Only `name` is lowered, so `suffix` must already be lower case: "Font.TTF" matches ".ttf", but a
// suffix of ".TTF" would match nothing.
bool endsWithNoCase(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() && lower(name.substr(name.size() - suffix.size())) == suffix;
}

// "user-" and eight random base-36 characters.
std::string newUserFontId() {
    // The loop allows for uid() giving fewer than eight characters per call; anything beyond eight
    // is cut off.
    std::string id;
    while (id.size() < 8) id += uid();
    return "user-" + id.substr(0, 8);
}

// The name of a weight rounded to hundreds.
std::string weightWord(int weight) {
    static const char* const words[] = {"Thin",     "ExtraLight", "Light",     "Regular", "Medium",
                                        "SemiBold", "Bold",       "ExtraBold", "Black"};
    // Adding 50 rounds to the nearest hundred: 449 gives 4 ("Regular"), 450 gives 5 ("Medium").
    // The clamp keeps the index in the table, so 0 gives "Thin" and 1000 gives "Black".
    int hundreds = std::clamp((weight + 50) / 100, 1, 9);
    return words[hundreds - 1];
}

// A file's weight name: its subfamily without italic or oblique, unless that
// says nothing more than "regular"; else the name of its weight.
std::string weightNameOf(const FontInfo& info) {
    // Each slant word and the spaces around it become one space, case ignored: "SemiBold Italic"
    // becomes "SemiBold", while "Italic" alone becomes empty and falls back to the weight's name.
    static const std::regex slant("\\s*(italic|oblique)\\s*", std::regex::icase);
    std::string rest = text::trim(std::regex_replace(info.subfamily, slant, " "));
    std::string l = lower(rest);
    if (rest.empty() || l == "regular" || l == "normal" || l == "book" || l == "roman") return weightWord(info.weight);
    return rest;
}

// 550 splits Medium (500), counted as upright, from SemiBold (600), counted as bold; suggestRoles
// uses the same threshold for its distance.
bool isBoldWeight(const FontFile& f) { return f.info.weight >= 550; }

// Gives the variant names as FONT_VARIANT_ORDER spells them.
std::string variantOf(bool bold, bool italic) {
    if (bold) return italic ? "bolditalic" : "bold";
    return italic ? "italic" : "regular";
}

// The font whose name equals `name` among the fonts that come with Orvelle.
std::optional<FontEntry> libraryFontNamed(std::string_view name) {
    // Trimmed and case-insensitive; added fonts are skipped, so an earlier added font of the same
    // name does not count as a library font.
    std::string wanted = text::toLower(text::trim(name));
    for (const FontEntry& e : FONT_LIB())
        if (!e.user && text::toLower(e.name) == wanted) return e;
    return std::nullopt;
}

// A file readFontInfo refuses goes to `refused` with its reason; WEB_FONT gets the same hint
// examine gives .woff files, and any other error is shown as it is.
void addExamined(PickedFonts& out, std::vector<std::string>& refused, std::string name, std::string bytes) {
    auto info = readFontInfo(bytes);
    if (!info) {
        std::string reason = info.error() == std::string(WEB_FONT) ? "web font: use the .ttf or .otf version" : info.error();
        refused.push_back(name + " (" + reason + ")");
        return;
    }
    FontFile file;
    file.name = std::move(name);
    file.bytes = std::move(bytes);
    file.info = *info;
    file.weightName = weightNameOf(file.info);
    out.files.push_back(std::move(file));
}

// The font entries of a zip: .ttf and .otf files outside __MACOSX and not
// hidden, only those in a "static" folder when there are any (a family that
// ships variable fonts keeps its fixed weights there).
void readZip(PickedFonts& out, std::vector<std::string>& refused, const std::string& name, std::string bytes) {
    // A zip that cannot be opened gives one refusal and nothing else.
    auto reader = zip::Reader::open(std::move(bytes));
    if (!reader) {
        refused.push_back(name + " (couldn’t open the zip)");
        return;
    }
    struct Entry {
        std::string path;
        bool inStatic = false;
    };
    std::vector<Entry> fonts;
    for (const zip::EntryInfo& entry : reader->entries()) {
        if (entry.isDirectory) continue;
        if (!endsWithNoCase(entry.name, ".ttf") && !endsWithNoCase(entry.name, ".otf")) continue;
        // The path is split on "/"; a last part starting with "." (such as "._Lora.ttf") is hidden
        // and skipped, and only the folders, not the file name, are checked for __MACOSX (exact)
        // and "static" (any case).
        std::vector<std::string> parts;
        std::stringstream split(entry.name);
        for (std::string part; std::getline(split, part, '/');) parts.push_back(part);
        if (parts.empty() || parts.back().starts_with(".")) continue;
        bool skip = false, inStatic = false;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            if (parts[i] == "__MACOSX") skip = true;
            if (lower(parts[i]) == "static") inStatic = true;
        }
        if (!skip) fonts.push_back({entry.name, inStatic});
    }
    // Example: "Inter/Inter[wght].ttf" and "Inter/static/Inter-Bold.ttf" leave only the static
    // file; a zip with no static folder keeps all its fonts.
    bool anyStatic = std::any_of(fonts.begin(), fonts.end(), [](const Entry& e) { return e.inStatic; });
    for (const Entry& e : fonts) {
        if (anyStatic && !e.inStatic) continue;
        auto data = reader->read(e.path);
        if (!data) {
            refused.push_back(e.path + " (" + data.error() + ")");
            continue;
        }
        addExamined(out, refused, e.path, std::move(*data));
    }
    // This tests the candidates before the static filter, so a zip whose fonts were all refused
    // one by one lists those reasons instead of this sentence.
    if (fonts.empty()) refused.push_back(name + " (no TTF or OTF fonts inside)");
}

}  // namespace

// --- the library's share -------------------------------------------------------------

namespace detail {

// A store error is passed on as it is; an empty answer, meaning the store has no file for that
// variant, gives a sentence naming the font.
Result<std::string> userFontBytes(model::Store& store, const FontEntry& font, const std::string& variant) {
    auto bytes = store.userFontFile(font.id, variant);
    if (!bytes) return fail(bytes.error());
    if (!*bytes) return fail("The font “" + font.name + "” has no file for that style on this computer.");
    return std::move(**bytes);
}

}  // namespace detail

Status registerUserFont(const Json& record, const std::map<std::string, std::string>& files) {
    FontEntry entry;
    entry.id = model::str(record, "id");
    // Both checks run before anything is put into the library, so a failing record leaves the
    // library as it was.
    if (entry.id.empty()) return fail("That font has no name Orvelle can keep it under.");
    auto regular = files.find("regular");
    if (regular == files.end() || regular->second.empty())
        return fail("The font “" + model::str(record, "name") + "” has no Regular file.");
    entry.name = model::str(record, "name");
    if (entry.name.empty()) entry.name = "Font";
    entry.cat = model::str(record, "cat");
    entry.stack = stackFor(entry.name, entry.cat);
    // Only non-empty files count, and the variants are listed in FONT_VARIANT_ORDER whatever order
    // the map holds.
    for (std::string_view v : FONT_VARIANT_ORDER) {
        auto file = files.find(std::string(v));
        if (file != files.end() && !file->second.empty()) entry.variants.emplace_back(v);
    }
    entry.ext = sfntKind(regular->second);
    entry.user = true;
    // Any source other than exactly "google" is shown as "yours".
    entry.source = model::str(record, "source") == "google" ? "google" : "yours";
    if (double xh = sfntXHeight(regular->second); xh > 0) entry.xh = xh;
    detail::putUserEntry(std::move(entry));
    return ok();
}

Result<std::vector<FontEntry>> loadUserFonts(model::Store& store) {
    auto records = store.userFonts();
    if (!records) return fail(records.error());
    std::vector<std::string> ids;
    for (const Json& r : *records) ids.push_back(model::str(r, "id"));
    // The files of all records are loaded in one call, and the added fonts are cleared only after
    // it succeeds, so a store failure leaves the current added fonts registered.
    auto fonts = store.loadUserFonts(ids);
    if (!fonts) return fail(fonts.error());
    clearUserFonts();
    std::vector<FontEntry> loaded;
    for (const Json& r : *records) {
        std::string id = model::str(r, "id");
        auto font = std::find_if(fonts->begin(), fonts->end(), [&](const model::UserFont& f) { return f.id == id; });
        // A record whose regular file is gone stays out of the library.
        if (font == fonts->end() || !registerUserFont(r, font->files)) continue;
        // The entry is read back through fontById, so the returned entries are the ones the
        // library now holds, in the store's record order.
        if (auto entry = fontById(id)) loaded.push_back(*entry);
    }
    return loaded;
}

Status saveUserFont(model::Store& store, const Json& record, const std::map<std::string, std::string>& files) {
    // Storing comes before registering, so a storage failure leaves the library unchanged.
    if (!files.contains("regular")) return fail("The font “" + model::str(record, "name") + "” has no Regular file.");
    if (!store.saveUserFont(record, files)) return fail(SAVE_FAILED);
    return registerUserFont(record, files);
}

Status removeUserFont(model::Store& store, std::string_view id) {
    // When the store cannot delete, the entry stays in the library and the store's status is
    // returned.
    if (auto removed = store.removeUserFont(id); !removed) return removed;
    detail::dropUserEntry(id);
    return ok();
}

Result<Json> installBackupFonts(model::Store& store, const Json& userFonts) {
    // Anything but a non-empty object means no backup fonts: an empty array, and the store is not
    // called.
    if (!userFonts.is_object() || userFonts.empty()) return Json::array();
    auto installed = store.installBackupFonts(userFonts);
    if (installed) {
        std::vector<std::string> ids;
        for (const Json& r : *installed) ids.push_back(model::str(r, "id"));
        auto fonts = store.loadUserFonts(ids);
        if (!fonts) return fail(fonts.error());
        for (const Json& r : *installed) {
            auto font = std::find_if(fonts->begin(), fonts->end(),
                                     [&](const model::UserFont& f) { return f.id == model::str(r, "id"); });
            // A stored font that fails to register is skipped, but its record is still in the
            // returned list.
            if (font != fonts->end()) (void)registerUserFont(r, font->files);
        }
        return std::move(*installed);
    }
    // The store could not take them: the book still shows in its fonts for
    // this session.
    Json records = Json::array();
    // Fonts the library already knows by id are passed to backupFontsToInstall as known; only the
    // records that register are returned, each marked fromBackup.
    auto known = [](std::string_view id) { return fontById(id).has_value(); };
    for (const model::UserFont& font : model::backupFontsToInstall(userFonts, known)) {
        Json record = {{"id", font.id}, {"name", font.name}, {"cat", font.cat}, {"fromBackup", true}};
        if (registerUserFont(record, font.files)) records.push_back(std::move(record));
    }
    return records;
}

// --- picking files -----------------------------------------------------------------------

namespace {

// The picked files in order, each with its bytes or nothing when it could not
// be read.
PickedFonts examine(const std::vector<std::pair<std::string, std::optional<std::string>>>& picked) {
    PickedFonts out;
    std::vector<std::string> refused;
    for (const auto& [path, bytes] : picked) {
        // Only the file name is kept, so refusals and examined files never show the folder.
        std::string name = fs::path(path).filename().string();
        // The extension checks come before the read check, so an unreadable .woff is still
        // reported as a web font; ".gz" also catches "x.tar.gz". Files with any other extension go
        // to readFontInfo, which judges by their bytes.
        if (endsWithNoCase(name, ".rar") || endsWithNoCase(name, ".7z") || endsWithNoCase(name, ".tar") ||
            endsWithNoCase(name, ".gz") || endsWithNoCase(name, ".tgz")) {
            refused.push_back(name + " (unpack it first, or use a .zip)");
        } else if (endsWithNoCase(name, ".woff") || endsWithNoCase(name, ".woff2")) {
            refused.push_back(name + " (web font: use the .ttf or .otf version)");
        } else if (!bytes) {
            refused.push_back(name + " (couldn’t be read)");
        } else if (endsWithNoCase(name, ".zip")) {
            readZip(out, refused, name, *bytes);
        } else {
            addExamined(out, refused, name, *bytes);
        }
    }
    if (!refused.empty()) {
        out.couldntUse = "Couldn’t use: ";
        // Reasons are joined with ", " in the order met: "Couldn’t use: a.woff (web font: use the
        // .ttf or .otf version), b.rar (unpack it first, or use a .zip)".
        for (std::size_t i = 0; i < refused.size(); ++i) out.couldntUse += (i ? ", " : "") + refused[i];
    }
    return out;
}

}  // namespace

PickedFonts readPickedFonts(const std::vector<std::string>& paths) {
    std::vector<std::pair<std::string, std::optional<std::string>>> picked;
    for (const std::string& path : paths) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        // A file that fails to open leaves the stream failed, which makes its bytes empty-handed
        // (nullopt) and gives "couldn’t be read".
        picked.emplace_back(path, file ? std::optional<std::string>(bytes.str()) : std::nullopt);
    }
    return examine(picked);
}

PickedFonts examinePickedFonts(const std::vector<std::pair<std::string, std::string>>& files) {
    // Every pair gets its bytes, so the "couldn’t be read" refusal never arises for files passed
    // this way.
    std::vector<std::pair<std::string, std::optional<std::string>>> picked(files.begin(), files.end());
    return examine(picked);
}

std::vector<FontFileRole> suggestRoles(const std::vector<FontFile>& files) {
    std::vector<std::size_t> order(files.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Distance from the nearer standard weight: 400 for weights under 550, 700 from 550 up, so 300
    // and 500 are both 100 away.
    auto distance = [&](std::size_t i) {
        int w = files[i].info.weight;
        return std::abs(w - (w >= 550 ? 700 : 400));
    };
    // The sort is stable, so files of equal distance keep the order they were picked in.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return distance(a) < distance(b); });

    std::vector<FontFileRole> roles(files.size());
    std::set<std::string> taken;
    for (std::size_t i : order) {
        const FontFile& f = files[i];
        std::string variant = variantOf(isBoldWeight(f), f.info.italic);
        // Only exact 400 or 700 files become variants, each variant going to the first such file
        // in sorted order; every other file is its own font.
        if ((f.info.weight == 400 || f.info.weight == 700) && !taken.contains(variant)) {
            roles[i] = {FontFileRole::Kind::Variant, variant};
            taken.insert(variant);
        } else {
            roles[i] = {FontFileRole::Kind::Own, ""};
        }
    }
    // When no file took "regular", the first upright file in sorted order gets it, else the first
    // file. Example: Light 300 and Medium 500, both 100 away, keep pick order, so Light becomes
    // the regular and Medium stays its own font.
    if (!taken.contains("regular") && !files.empty()) {
        auto upright = std::find_if(order.begin(), order.end(), [&](std::size_t i) { return !files[i].info.italic; });
        std::size_t pick = upright != order.end() ? *upright : order.front();
        roles[pick] = {FontFileRole::Kind::Variant, "regular"};
    }
    return roles;
}

std::string suggestFamilyName(const std::vector<FontFile>& files) {
    if (files.empty()) return "";
    std::string base = files.front().info.family;
    // Without a family name the file name is used, minus its extension; a name starting with its
    // only dot keeps it whole.
    if (base.empty()) {
        base = fs::path(files.front().name).filename().string();
        if (auto dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);
    }
    static const std::regex style("[-_ ](regular|bold|italic|bolditalic|medium|light|semibold|book|roman)$",
                                  std::regex::icase);
    // One trailing style word after "-", "_" or a space is removed, case ignored: "Lora_Italic"
    // gives "Lora".
    base = std::regex_replace(base, style, "");
    // Camel case is split only in names with no spaces: "PlayfairDisplay-Bold.ttf" becomes
    // "PlayfairDisplay", then "Playfair Display".
    if (base.find(' ') == std::string::npos) base = std::regex_replace(base, std::regex("([a-z])([A-Z])"), "$1 $2");
    std::replace_if(base.begin(), base.end(), [](char c) { return c == '-' || c == '_'; }, ' ');
    base = std::regex_replace(base, std::regex(" +"), " ");
    return text::trim(base);
}

std::string suggestCategory(std::string_view name) {
    std::string l = lower(name);
    // Script words are tried before sans words, so "Brush Sans" is script; "callig" catches
    // "Calligraphy". Every other name is serif, never display or mono.
    for (const char* w : {"script", "hand", "brush", "callig"})
        if (l.find(w) != std::string::npos) return "script";
    for (const char* w : {"sans", "grotesk", "gothic"})
        if (l.find(w) != std::string::npos) return "sans";
    return "serif";
}

std::optional<std::string> addFontsBlocker(const AddFontsRequest& request) {
    std::set<std::string> used;
    bool duplicate = false;
    // Only as many roles as there are files are counted.
    for (std::size_t i = 0; i < request.roles.size() && i < request.files.size(); ++i) {
        const FontFileRole& role = request.roles[i];
        if (role.kind != FontFileRole::Kind::Variant) continue;
        if (!used.insert(role.variant).second) duplicate = true;
    }
    // The checks run in this order, so a request lacking both the regular file and the licence
    // tick is told about the regular file first. The sentences have no full stop; addFontFiles
    // adds one.
    if (!used.contains("regular")) return "One file needs to be the Regular style";
    if (duplicate) return "Two files have the same style";
    if (!request.rights) return "Tick the licence box first";
    if (text::trim(request.name).empty()) return "Give the font a name";
    return std::nullopt;
}

Result<Json> addFontFiles(model::Store& store, const AddFontsRequest& request, std::int64_t now) {
    // Checked before the blocker, which ignores roles beyond the files and files beyond the roles.
    if (request.roles.size() != request.files.size()) return fail("Every font file needs a style.");
    if (auto blocker = addFontsBlocker(request)) return fail(*blocker + ".");
    std::string name = text::trim(request.name);
    if (auto library = libraryFontNamed(name))
        return fail(library->name +
                    " comes with Orvelle already, so there’s no need to add it. To add your own version anyway, give "
                    "it another name.");

    struct Planned {
        std::string name;
        std::map<std::string, std::string> files;
        bool restricted = false;
    };
    // planned[0] is the main font: it takes every variant file and is restricted when any of them
    // is noEmbed.
    std::vector<Planned> planned(1);
    planned[0].name = name;
    // Separate weights, in the order their first file was picked.
    std::vector<std::string> ownOrder;
    std::map<std::string, std::pair<const FontFile*, const FontFile*>> own;  // weight -> upright, italic
    for (std::size_t i = 0; i < request.files.size(); ++i) {
        const FontFile& f = request.files[i];
        const FontFileRole& role = request.roles[i];
        if (role.kind == FontFileRole::Kind::Variant) {
            planned[0].files[role.variant] = f.bytes;
            planned[0].restricted = planned[0].restricted || f.info.noEmbed;
        } else if (role.kind == FontFileRole::Kind::Own) {
            // Separate weights are grouped by weightName; for each, the first upright and the
            // first italic file are kept and later ones with the same name and slant are dropped.
            if (!own.contains(f.weightName)) ownOrder.push_back(f.weightName);
            auto& slot = own[f.weightName];
            const FontFile*& place = f.info.italic ? slot.second : slot.first;
            if (!place) place = &f;
        }
    }
    for (const std::string& weight : ownOrder) {
        auto [upright, italic] = own[weight];
        Planned p;
        p.name = name + " " + weight;
        // An italic-only weight uses its italic file as the regular too. Each weight also takes
        // the main font's bold files, so "Lora Light" with an upright and an italic file gets
        // regular, italic and Lora's bold.
        p.files["regular"] = (upright ? upright : italic)->bytes;
        if (italic) p.files["italic"] = italic->bytes;
        for (const char* v : {"bold", "bolditalic"})
            if (auto it = planned[0].files.find(v); it != planned[0].files.end()) p.files[v] = it->second;
        p.restricted = (upright && upright->info.noEmbed) || (italic && italic->info.noEmbed);
        planned.push_back(std::move(p));
    }

    // The records are read once; a planned font whose name matches a stored one, case ignored,
    // keeps that id, so adding "Lora" again replaces the stored "Lora".
    auto existing = store.userFonts();
    if (!existing) return fail(SAVE_FAILED);
    Json records = Json::array();
    for (const Planned& p : planned) {
        std::string id;
        for (const Json& r : *existing)
            if (text::toLower(model::str(r, "name")) == text::toLower(p.name)) id = model::str(r, "id");
        if (id.empty()) id = newUserFontId();
        // rights is always true here, since the blocker already required the licence box.
        Json record = {{"id", id}, {"name", p.name}, {"cat", request.cat}, {"addedAt", now}, {"rights", true}};
        if (p.restricted) record["restricted"] = true;
        // Saving stops at the first failure; fonts saved before it stay stored and registered, but
        // their records are not returned.
        if (auto saved = saveUserFont(store, record, p.files); !saved) return fail(saved.error());
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace orvelle::render
