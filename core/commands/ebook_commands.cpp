// Commands of the EPUB builder: one store's EPUB of the open book, and the
// list of files a Generate run makes.
#include "core/base/base64.h"
#include "core/base/ids.h"
#include "core/commands/engine.h"
#include "core/ebook/epub.h"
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

}  // namespace

void registerEbookCommands(Registry& r) {
    // {book, platform?, prefs?, saved?} -> {epub (Base64), format, changes}.
    // The page copies `changes` into the open book and saves it, so every
    // later file of the book shares its identifier.
    r.add("ov_build_epub", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        ebook::EpubOptions options;
        options.platform = model::str(request.args, "platform", "generic");
        if (const Json* prefs = optionalArg(request, "prefs")) options.prefs = ebook::readGenPrefs(*prefs);
        if (const Json* saved = optionalArg(request, "saved"); saved && saved->is_array()) options.savedStyles = *saved;
        auto built = ebook::buildEpub(*book, options);
        if (!built) return fail(built.error());
        return Reply(Json{{"epub", base64Encode(built->bytes)}, {"format", built->format}, {"changes", built->changes}});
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
}

}  // namespace orvelle::commands
