// Commands of the library window: changing books from their tiles (stored or
// shown in a window) and the one .zip of several books generated together.
#include <map>
#include <set>

#include "core/base/base64.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/base/zip.h"
#include "core/commands/engine.h"
#include "core/model/library_changes.h"
#include "core/model/store.h"
#include "core/model/util.h"

namespace orvelle::commands {

namespace {

using json::Json;

const char* const UNREADABLE = "That book couldn’t be read from the Library.";

// One path segment: no separators and not a dot name.
bool plainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\") == std::string_view::npos;
}

const Json& fieldsArg(const Request& request) {
    static const Json none = Json::object();
    const Json* fields = optionalArg(request, "fields");
    return fields && fields->is_object() ? *fields : none;
}

}  // namespace

void registerLibraryCommands(Registry& r) {
    // {book, fields} -> {book}: the book changed as the library changes it;
    // a book window applies a change the library sent it over the window bus.
    r.add("ov_change_library_book", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        model::applyLibraryChange(*book, fieldsArg(request));
        return Reply(Json{{"book", std::move(*book)}});
    });

    // {id, fields} -> the stored book, changed and stored again with its
    // index entry and a new save time, for a book no window shows. The page
    // writes the answer to the book's file. A missing or unreadable book fails
    // rather than leaving the index saying what the book does not.
    r.add("ov_store_change_book", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto store = model::sharedStore();
        if (!store) return fail(store.error());
        const std::string id = model::str(request.args, "id");
        if (id.empty()) return fail(UNREADABLE);
        auto stored = (*store)->storedBook(id);
        if (!stored || !*stored || !(*stored)->is_object()) return fail(UNREADABLE);
        Json book = std::move(**stored);
        model::applyLibraryChange(book, fieldsArg(request));
        book["id"] = id;
        book["savedAt"] = nowMs();
        if (auto put = (*store)->putBook(book); !put) return fail(put.error());
        return Reply(std::move(book));
    });

    // Several books generated at once, as one .zip: {date?, files: [{book,
    // folder, file, data (Base64)}]} -> {name, zip (Base64)}. Every entry is
    // "Orvelle Books<-date>/<book>/<store folder>/<file>"; book names are made
    // safe folder names, and two that end up the same get " 2", " 3"….
    r.add("ov_library_zip", Thread::Pool, [](const Request& request) -> Result<Reply> {
        const Json* files = optionalArg(request, "files");
        if (!files || !files->is_array()) return fail("The files must be a list.");
        const std::string date = model::str(request.args, "date");
        const std::string top = "Orvelle Books" + (date.empty() ? "" : "-" + date);
        std::map<std::string, std::string> folderOf;  // book name as given -> its folder
        std::set<std::string> taken;                  // folders in use, lower-cased
        zip::Writer writer;
        for (const Json& f : *files) {
            if (!f.is_object()) return fail("The files must be a list.");
            const std::string file = model::str(f, "file");
            const std::string folder = model::str(f, "folder");
            if (!plainName(file) || (!folder.empty() && !plainName(folder)))
                return fail("A file in the .zip has a name Orvelle can’t use: “" + folder + "/" + file + "”.");
            const std::string name = model::str(f, "book");
            auto known = folderOf.find(name);
            if (known == folderOf.end()) {
                const std::string base = model::bookFolderName(name);
                std::string pick = base;
                for (int n = 2; taken.count(text::toLower(pick)); ++n) pick = base + " " + std::to_string(n);
                taken.insert(text::toLower(pick));
                known = folderOf.emplace(name, pick).first;
            }
            std::string entry = top + "/" + known->second + "/" + (folder.empty() ? "" : folder + "/") + file;
            // Ebooks, PDFs and pictures are compressed already.
            if (auto s = writer.add(entry, base64Decode(model::str(f, "data")), zip::Method::Deflate, 1); !s)
                return fail(s.error());
        }
        auto zip = writer.finish();
        if (!zip) return fail(zip.error());
        return Reply(Json{{"name", top + ".zip"}, {"zip", base64Encode(*zip)}});
    });
}

}  // namespace orvelle::commands
