/*
 * Reads the store platform table from platforms.json once and answers questions about it: the
 * list, the order, lookup by key, picture and cover limits, and whether the cover goes into a
 * store's file. It also lists the files a Generate run builds and zips them. PLATFORMS keeps the
 * table in a function-local static filled on first call, and PLATFORM_ORDER, platformInfo, genJobs
 * and platformSummary all read through it. Results therefore follow the table's "order" array,
 * whatever order a request names the platforms in.
 */
#include "core/ebook/platforms.h"

#include <algorithm>

#include "core/base/data.h"
#include "core/base/text.h"
#include "core/base/zip.h"
#include "core/model/library_changes.h"
#include "core/model/util.h"

namespace orvelle::ebook {

namespace {

// Each key in "order" is looked up in "platforms". When an entry omits them, pageBreaks defaults
// to true and linkOnly to false.
std::vector<Platform> loadPlatforms() {
    const json::Json& table = data::table("platforms.json");
    std::vector<Platform> out;
    for (const auto& key : table.at("order")) {
        const json::Json& p = table.at("platforms").at(key.get<std::string>());
        Platform platform;
        platform.key = key.get<std::string>();
        platform.label = model::str(p, "label");
        platform.store = model::str(p, "store");
        platform.fileTag = model::str(p, "fileTag");
        platform.pageBreaks = p.value("pageBreaks", true);
        platform.linkOnly = p.value("linkOnly", false);
        platform.hint = model::str(p, "hint");
        out.push_back(std::move(platform));
    }
    return out;
}

}  // namespace

// Built on the first call and kept for the rest of the program, so pointers from platformInfo stay
// valid.
const std::vector<Platform>& PLATFORMS() {
    static const std::vector<Platform> platforms = loadPlatforms();
    return platforms;
}

const std::vector<std::string>& PLATFORM_ORDER() {
    static const std::vector<std::string> order = [] {
        std::vector<std::string> keys;
        for (const Platform& p : PLATFORMS()) keys.push_back(p.key);
        return keys;
    }();
    return order;
}

const Platform* platformInfo(std::string_view key) {
    for (const Platform& p : PLATFORMS())
        if (p.key == key) return &p;
    return nullptr;
}

// Kindle depends on the preference: "small" gives 800 at 0.72, anything else 1200 at 0.8. Keys not
// named here, such as tolino, ream and direct, fall to 1200 at 0.82.
PictureLimit pictureLimit(std::string_view platform, std::string_view kindleImages) {
    if (platform == "kindle") return kindleImages == "small" ? PictureLimit{800, 0.72} : PictureLimit{1200, 0.8};
    if (platform == "apple") return {2400, 0.88};
    if (platform == "google") return {1600, 0.85};
    if (platform == "kobo") return {1200, 0.82};
    if (platform == "nook" || platform == "generic") return {800, 0.8};
    return {1200, 0.82};
}

PictureLimit coverLimit(std::string_view platform, std::string_view kindleImages) {
    if (platform == "kindle") return kindleImages == "small" ? PictureLimit{1000, 0.8} : PictureLimit{1200, 0.8};
    if (platform == "apple" || platform == "google") return {1600, 0.85};
    return {1200, 0.82};
}

// The checks run in order. A book with no cover never gets one, tolino always does and ream never
// does. Then an epubCover of false opts out, and Kindle also needs kindleCover set to true, so
// Kindle with neither option set gives false.
bool coverInEbook(const json::Json& book, std::string_view platform) {
    if (model::str(book, "cover").empty()) return false;
    if (platform == "tolino") return true;
    if (platform == "ream") return false;
    const json::Json* opts = book.contains("opts") && book["opts"].is_object() ? &book["opts"] : nullptr;
    if (opts && opts->contains("epubCover") && (*opts)["epubCover"] == false) return false;
    if (platform == "kindle") return opts && opts->contains("kindleCover") && (*opts)["kindleCover"] == true;
    return true;
}

// Print comes first, then each chosen platform in table order with its ebook and, when there is a
// cover, its cover JPEG, and Word comes last. Each platform job's folder is its fileTag, so with
// base "b", tag "T" and an empty stamp, Kobo gives "b-T.kepub.epub" and others give "b-T.epub".
std::vector<GenJob> genJobs(const GenRequest& request) {
    std::vector<GenJob> jobs;
    if (request.print)
        jobs.push_back({"print", "", "Print PDF", request.base + "-Print" + request.stamp + ".pdf", "Print"});
    for (const Platform& p : PLATFORMS()) {
        if (std::find(request.platforms.begin(), request.platforms.end(), p.key) == request.platforms.end()) continue;
        std::string label = p.label + " ebook";
        if (p.key == "kobo") label += " (kepub)";
        if (p.key == "generic" && request.genericEpub2) label += " (EPUB 2)";
        std::string file = request.base + "-" + p.fileTag + request.stamp + (p.key == "kobo" ? ".kepub.epub" : ".epub");
        jobs.push_back({"epub", p.key, label, file, p.fileTag});
        if (request.hasCover)
            jobs.push_back({"cover", p.key, p.label + " cover image",
                            request.base + "-" + p.fileTag + request.stamp + ".jpg", p.fileTag});
    }
    if (request.word) jobs.push_back({"docx", "", "Word document", request.base + request.stamp + ".docx", "Word"});
    return jobs;
}

std::string zipFolderName(std::string_view title, std::string_view subtitle, bool withSubtitle) {
    std::string name = text::trim(title);
    std::string sub = text::trim(subtitle);
    if (withSubtitle && !sub.empty()) name += " - " + sub;
    // The same safe folder name as a book's folder in a zip of several
    // books, cut to 80 characters.
    std::string out = model::bookFolderName(name);
    // The name is cut to 80 with text::utf16Slice and passed through bookFolderName again.
    out = model::bookFolderName(text::utf16Slice(out, 0, 80));
    return out;
}

Result<std::string> generatedZip(const std::string& topFolder, const std::vector<BuiltFile>& files) {
    zip::Writer writer;
    for (const BuiltFile& f : files) {
        // The path is topFolder/folder/file, and a job with an empty folder sits directly under
        // topFolder.
        std::string name = topFolder + "/" + (f.job.folder.empty() ? "" : f.job.folder + "/") + f.job.file;
        // Pictures and ebooks are compressed already.
        if (auto s = writer.add(name, f.bytes, zip::Method::Deflate, 1); !s) return fail(s.error());
    }
    return writer.finish();
}

std::string platformSummary(const std::vector<std::string>& platforms) {
    std::vector<std::string> labels;
    for (const Platform& p : PLATFORMS())
        if (std::find(platforms.begin(), platforms.end(), p.key) != platforms.end()) labels.push_back(p.label);
    if (labels.empty()) return "None";
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Only the last pair is joined by " & ": one label stands alone, and three give "A, B &
        // C".
        if (i > 0) out += i + 1 == labels.size() ? " & " : ", ";
        out += labels[i];
    }
    return out;
}

}  // namespace orvelle::ebook
