// Commands of manuscript import. A file travels as raw bytes with its name in
// the "x-name" header (or, where a caller can only send JSON, as base-64 text
// in `data` with `name`); books and reports come back as JSON. The page owns
// the library, so it asks the duplicate question and saves what comes back.
#include "core/base/base64.h"
#include "core/commands/registry.h"
#include "core/import/folder.h"
#include "core/import/manuscript.h"
#include "core/model/util.h"

namespace orvelle::commands {

namespace {

using json::Json;

// Turns a manuscript file, or parts of one, into books and reports for the page, which saves them
// itself. A file arrives through fileArg, by the "x-name" header or `name` with bytes from the
// body or from base-64 `data`. ov_convert_manuscript answers a conversion record built by
// convJson. The page may keep that record and send it back; convArg reads it for
// ov_import_manuscript and ov_manuscript_elements. ov_import_file reports through a batch record,
// which ov_import_summary later rebuilds from the page's copy, and the remaining commands each
// pass one text or list argument to a single import helper.
std::string textArg(const Request& request, std::string_view name) { return model::str(request.args, name); }

// The file's name and its bytes after any base-64 decoding; the bytes are taken as they stand and
// are not checked as text.
struct FileArg {
    std::string name;
    std::string bytes;
};

// The header name wins over the `name` argument, and an empty name fails before any bytes are
// read.
Result<FileArg> fileArg(const Request& request) {
    FileArg file;
    auto header = request.headers.find("x-name");
    file.name = header != request.headers.end() ? header->second : textArg(request, "name");
    if (file.name.empty()) return fail("Name the file to import.");
    // Any `data` key, of any type, selects the base-64 path; a non-string `data` fails instead of
    // falling back to the request body.
    if (const Json* data = optionalArg(request, "data")) {
        if (!data->is_string()) return fail("The file’s data must be text in base 64.");
        file.bytes = base64Decode(data->get<std::string>());
    } else {
        file.bytes = request.body;
    }
    return file;
}

// Contributors become {name, role} objects, comments an object keyed by comment id, and the
// full-page pictures a plain array; convArg reads this shape back.
Json convJson(const import::ConvertResult& c) {
    Json contributors = Json::array();
    for (const import::Contributor& p : c.contributors) contributors.push_back(Json{{"name", p.name}, {"role", p.role}});
    Json comments = Json::object();
    for (const auto& [id, record] : c.comments) comments[id] = record;
    Json pics = Json::array();
    for (const std::string& p : c.fullPagePics) pics.push_back(p);
    return Json{{"html", c.html},         {"title", c.title},     {"author", c.author},
                {"language", c.language}, {"contributors", contributors}, {"cover", c.cover},
                {"comments", comments},   {"fullPagePics", pics}, {"meta", Json(c.meta)},
                {"warnings", Json(c.warnings)}};
}

// The conversion record as the page may send it back.
import::ConvertResult convArg(const Json& j) {
    import::ConvertResult c;
    // A missing field reads as empty text through model::str, so a partial record still converts.
    c.html = model::str(j, "html");
    c.title = model::str(j, "title");
    c.author = model::str(j, "author");
    c.language = model::str(j, "language");
    c.cover = model::str(j, "cover");
    // A list or object of the wrong type is skipped, leaving that part of the record empty rather
    // than failing.
    if (auto it = j.find("contributors"); it != j.end() && it->is_array())
        for (const Json& p : *it) c.contributors.push_back({model::str(p, "name"), model::str(p, "role")});
    if (auto it = j.find("comments"); it != j.end() && it->is_object())
        for (const auto& [id, record] : it->items()) c.comments[id] = record;
    // Only string entries are kept, so a stray number in the page's list is dropped.
    if (auto it = j.find("fullPagePics"); it != j.end() && it->is_array())
        for (const Json& p : *it)
            if (p.is_string()) c.fullPagePics.insert(p.get<std::string>());
    // Meta entries are copied without checking their type; warnings are not read back, so a round
    // trip through the page drops them.
    if (auto it = j.find("meta"); it != j.end() && it->is_array())
        for (const Json& m : *it) c.meta.push_back(m);
    return c;
}

// The reply shape of one made book, shared by ov_import_file and ov_import_manuscript.
Json bookReply(const import::ImportedBook& b) {
    return Json{{"book", b.book}, {"message", b.message}, {"chapters", b.chapters}, {"others", b.others}};
}

}  // namespace

void registerImportCommands(Registry& r) {
    // Conversion only: no book is made here, and the record is returned for the page to keep and
    // send back.
    r.add("ov_convert_manuscript", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto file = fileArg(request);
        if (!file) return fail(file.error());
        auto conv = import::convertFile(file->name, file->bytes);
        if (!conv) return fail(conv.error());
        return Reply(convJson(*conv));
    });
    // One file as books: a manuscript, a book file or a library backup. The
    // batch record says what was done, what failed and why.
    r.add("ov_import_file", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto file = fileArg(request);
        if (!file) return fail(file.error());
        import::ImportBatch batch;
        // The batch is filled while importing, and a failed import is not returned as an error;
        // the reply then has an empty `books` list, and the batch says what failed and why.
        auto books = import::importFile(file->name, file->bytes, &batch);
        Json list = Json::array();
        if (books)
            for (const import::ImportedBook& b : *books) list.push_back(bookReply(b));
        return Reply(Json{{"books", list}, {"batch", batch.toJson()}});
    });
    r.add("ov_import_manuscript", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto conv = requireArg(request, "conv");
        if (!conv) return fail(conv.error());
        if (!(*conv)->is_object()) return fail("That conversion record couldn’t be read.");
        std::string name = textArg(request, "name");
        // The extension comes from the `name` argument alone; this command reads no header and no
        // file bytes.
        auto made = import::importManuscript(convArg(**conv), name, import::extensionOf(name));
        if (!made) return fail(made.error());
        return Reply(bookReply(*made));
    });
    r.add("ov_manuscript_elements", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto conv = requireArg(request, "conv");
        if (!conv) return fail(conv.error());
        if (!(*conv)->is_object()) return fail("That conversion record couldn’t be read.");
        import::ConvertResult c = convArg(**conv);
        import::Found found;
        // manuscriptElements fills `found` alongside the elements it returns, so the notes and
        // heading pictures are read from it afterwards.
        Json elements = import::manuscriptElements(c, found);
        return Reply(Json{{"elements", elements}, {"notes", found.notes}, {"headImages", found.headImages},
                          {"title", c.title}, {"author", c.author}});
    });
    r.add("ov_add_chapters_from_file", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto file = fileArg(request);
        if (!file) return fail(file.error());
        // -1 stands when `selected` is absent or not a whole number; the book is moved into the
        // call and comes back inside `added`.
        int selected = -1;
        if (auto it = request.args.find("selected"); it != request.args.end() && it->is_number_integer())
            selected = it->get<int>();
        auto added = import::addChaptersFromFile(std::move(*book), selected, file->name, file->bytes);
        if (!added) return fail(added.error());
        return Reply(Json{{"book", added->book}, {"at", added->at}, {"count", added->count}, {"message", added->message}});
    });
    // Rebuilds a batch from the JSON the page kept; a missing or non-object `batch` yields empty
    // lists and `backup` false.
    r.add("ov_import_summary", Thread::Window, [](const Request& request) -> Result<Reply> {
        import::ImportBatch batch;
        const Json* b = optionalArg(request, "batch");
        auto strings = [&](const char* key) {
            std::vector<std::string> out;
            if (b && b->is_object())
                if (auto it = b->find(key); it != b->end() && it->is_array())
                    for (const Json& v : *it)
                        if (v.is_string()) out.push_back(v.get<std::string>());
            return out;
        };
        batch.done = strings("done");
        batch.ids = strings("ids");
        batch.failed = strings("failed");
        batch.reasons = strings("reasons");
        batch.notes = strings("notes");
        batch.summaries = strings("summaries");
        batch.backup = b && model::isTrue(*b, "backup");
        // Only a non-negative whole number is read; a negative or fractional `asked` leaves 0.
        std::size_t asked = 0;
        if (auto it = request.args.find("asked"); it != request.args.end() && it->is_number_unsigned())
            asked = it->get<std::size_t>();
        return Reply(import::importSummary(batch, asked, model::isTrue(request.args, "opening")));
    });
    r.add("ov_split_document", Thread::Pool, [](const Request& request) -> Result<Reply> {
        return Reply(import::splitDocument(textArg(request, "html")));
    });
    r.add("ov_classify_heading", Thread::Window, [](const Request& request) -> Result<Reply> {
        import::HeadingClass h = import::classifyHeading(textArg(request, "text"));
        return Reply(Json{{"type", h.type}, {"title", h.title}, {"numbered", h.numbered}});
    });
    r.add("ov_guess_language", Thread::Pool, [](const Request& request) -> Result<Reply> {
        return Reply(Json(import::guessLanguage(textArg(request, "text"))));
    });
    r.add("ov_language_from_name", Thread::Window, [](const Request& request) -> Result<Reply> {
        return Reply(Json(import::languageFromName(textArg(request, "name"))));
    });
    r.add("ov_language_code", Thread::Window, [](const Request& request) -> Result<Reply> {
        return Reply(Json(import::languageCode(textArg(request, "value"))));
    });
    r.add("ov_title_from_file_name", Thread::Window, [](const Request& request) -> Result<Reply> {
        return Reply(Json(import::titleFromFileName(textArg(request, "name"))));
    });
    r.add("ov_series_from_name", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto s = import::seriesFromName(textArg(request, "name"));
        // A name with no recognisable series answers null rather than failing.
        if (!s) return Reply(Json(nullptr));
        return Reply(Json{{"series", s->series}, {"number", s->number}, {"title", s->title}});
    });
    r.add("ov_edition_from_names", Thread::Window, [](const Request& request) -> Result<Reply> {
        std::vector<std::string> names;
        // Non-string entries are skipped, as are `names` that is not a list.
        if (auto it = request.args.find("names"); it != request.args.end() && it->is_array())
            for (const Json& n : *it)
                if (n.is_string()) names.push_back(n.get<std::string>());
        return Reply(Json(import::editionFromNames(names)));
    });
    // Folder import: the book-like files among relative paths, and the
    // proposal for the files read (each {rel, data in base 64, readable}).
    r.add("ov_collect_loose", Thread::Pool, [](const Request& request) -> Result<Reply> {
        std::vector<std::string> paths;
        if (auto it = request.args.find("paths"); it != request.args.end() && it->is_array())
            for (const Json& p : *it)
                if (p.is_string()) paths.push_back(p.get<std::string>());
        import::LooseFiles loose = import::collectLoose(paths);
        return Reply(Json{{"files", loose.files}, {"other", loose.other}});
    });
    r.add("ov_sort_folder", Thread::Pool, [](const Request& request) -> Result<Reply> {
        // Each file's base-64 `data` is decoded here; a file counts as readable unless `readable`
        // is explicitly false.
        std::vector<import::FolderFile> files;
        if (auto it = request.args.find("files"); it != request.args.end() && it->is_array())
            for (const Json& f : *it)
                files.push_back({model::str(f, "rel"), base64Decode(model::str(f, "data")), !model::isFalse(f, "readable")});
        std::vector<import::LibraryBook> library;
        if (auto it = request.args.find("library"); it != request.args.end() && it->is_array())
            for (const Json& b : *it)
                library.push_back({model::str(b, "title"), model::str(b, "language"), model::str(b, "editionLabel")});
        Json rows = Json::array();
        for (const import::FolderRow& row : import::sortFolder(files, library)) {
            Json r = {{"rel", row.rel}, {"name", row.name}, {"ticked", row.ticked}, {"reason", row.reason}};
            // Null when the row has no word count.
            r["words"] = row.words ? Json(*row.words) : Json(nullptr);
            rows.push_back(std::move(r));
        }
        return Reply(rows);
    });
    r.add("ov_hash_text", Thread::Window, [](const Request& request) -> Result<Reply> {
        return Reply(Json(import::hashText(textArg(request, "text"))));
    });
}

}  // namespace orvelle::commands
