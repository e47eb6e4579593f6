// Commands of the EPUB builder: one store's EPUB of the open book, the list
// of files a Generate run makes, a store's cover picture and the .zip of a
// whole run.
#include "core/base/base64.h"
#include "core/base/ids.h"
#include "core/commands/engine.h"
#include "core/ebook/epub.h"
#include "core/ebook/pictures.h"
#include "core/ebook/platforms.h"
#include "core/model/util.h"

namespace orvelle::commands {

namespace {

using json::Json;

Json jobsJson(const std::vector<ebook::GenJob>& jobs) {
    Json out = Json::array();
    for (const ebook::GenJob& j : jobs) {
        Json job = {{"kind", j.kind}, {"label", j.label}, {"file", j.file}, {"folder", j.folder}};
        if (!j.platform.empty()) job["platform"] = j.platform;
        out.push_back(std::move(job));
    }
    return out;
}

// One path segment: no separators and not a dot name.
bool plainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\") == std::string_view::npos;
}

}  // namespace

void registerEbookCommands(Registry& r) {
    // {book, platform?, prefs?, saved?} -> {epub (Base64), format, changes,
    // warnings}. The page copies `changes` into the open book and saves it,
    // so every later file of the book shares its identifier; `warnings` are
    // sentences for the author (a missing title, a picture left out).
    r.add("ov_build_epub", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        ebook::EpubOptions options;
        options.platform = model::str(request.args, "platform", "generic");
        if (const Json* prefs = optionalArg(request, "prefs")) options.prefs = ebook::readGenPrefs(*prefs);
        if (const Json* saved = optionalArg(request, "saved"); saved && saved->is_array()) options.savedStyles = *saved;
        auto built = ebook::buildEpub(*book, options);
        if (!built) return fail(built.error());
        return Reply(Json{{"epub", base64Encode(built->bytes)},
                          {"format", built->format},
                          {"changes", built->changes},
                          {"warnings", built->warnings}});
    });
    // {platforms, print?, word?, title?, cover?, prefs?, date?} -> [{kind,
    // platform?, label, file, folder}]. `date` is the local date (YYYY-MM-DD)
    // the page stamps files with when the preference asks for it.
    r.add("ov_gen_jobs", Thread::Window, [](const Request& request) -> Result<Reply> {
        ebook::GenRequest gen;
        const Json* platforms = optionalArg(request, "platforms");
        if (platforms && !platforms->is_array()) return fail("The platforms must be a list.");
        if (platforms)
            for (const Json& p : *platforms)
                if (p.is_string()) {
                    if (!ebook::platformInfo(p.get<std::string>()))
                        return fail("Orvelle doesn’t know the store platform “" + p.get<std::string>() + "”.");
                    gen.platforms.push_back(p.get<std::string>());
                }
        gen.print = model::isTrue(request.args, "print");
        gen.word = model::isTrue(request.args, "word");
        gen.hasCover = model::isTrue(request.args, "cover");
        ebook::GenPrefs prefs;
        if (const Json* p = optionalArg(request, "prefs")) prefs = ebook::readGenPrefs(*p);
        gen.genericEpub2 = prefs.genericFormat == "epub2";
        gen.base = titleSlug(model::str(request.args, "title"));
        std::string date = model::str(request.args, "date");
        if (prefs.appendDate && !date.empty()) gen.stamp = "-" + date;
        return Reply(jobsJson(ebook::genJobs(gen)));
    });
    // {cover (a data address), platform} -> the store's separate cover JPEG.
    r.add("ov_cover_jpeg", Thread::Pool, [](const Request& request) -> Result<Reply> {
        const std::string cover = model::str(request.args, "cover");
        const auto comma = cover.find(',');
        if (!cover.starts_with("data:image/") || comma == std::string::npos ||
            !cover.substr(0, comma).ends_with(";base64"))
            return fail("the cover picture couldn’t be read");
        auto jpeg = ebook::coverJPEG(base64Decode(std::string_view(cover).substr(comma + 1)),
                                     model::str(request.args, "platform") == "tolino");
        if (!jpeg) return fail("the cover picture couldn’t be read");
        return Reply(Bytes{std::move(*jpeg), "image/jpeg"});
    });
    // "Save All as .zip": {title, subtitle?, prefs?, date?, files: [{file,
    // folder, data (Base64)}]} -> {name, zip (Base64)}. The files keep the
    // names and folders ov_gen_jobs gave them.
    r.add("ov_generated_zip", Thread::Pool, [](const Request& request) -> Result<Reply> {
        const Json* files = optionalArg(request, "files");
        if (!files || !files->is_array()) return fail("The files must be a list.");
        std::vector<ebook::BuiltFile> built;
        for (const Json& f : *files) {
            if (!f.is_object()) return fail("The files must be a list.");
            ebook::GenJob job;
            job.file = model::str(f, "file");
            job.folder = model::str(f, "folder");
            // Names come from ov_gen_jobs; anything that could climb out of
            // the top folder once unpacked is refused.
            if (!plainName(job.file) || (!job.folder.empty() && !plainName(job.folder)))
                return fail("A file in the .zip has a name Orvelle can’t use: “" + job.folder + "/" + job.file + "”.");
            built.push_back({std::move(job), base64Decode(model::str(f, "data"))});
        }
        ebook::GenPrefs prefs;
        if (const Json* p = optionalArg(request, "prefs")) prefs = ebook::readGenPrefs(*p);
        const std::string top = ebook::zipFolderName(model::str(request.args, "title"),
                                                     model::str(request.args, "subtitle"), prefs.subtitleFolder);
        auto zip = ebook::generatedZip(top, built);
        if (!zip) return fail(zip.error());
        std::string stamp;
        if (const std::string date = model::str(request.args, "date"); prefs.appendDate && !date.empty())
            stamp = "-" + date;
        return Reply(Json{{"name", titleSlug(model::str(request.args, "title")) + "-Generated" + stamp + ".zip"},
                          {"zip", base64Encode(*zip)}});
    });
}

}  // namespace orvelle::commands
