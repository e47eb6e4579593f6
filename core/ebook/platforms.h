// The ebook store platforms (one table in data/platforms.json, shared with the
// page), the picture limits of each store, and the list of files a Generate
// run builds with their names, labels and folders.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace orvelle::ebook {

struct Platform {
    std::string key;
    std::string label;
    std::string store;
    std::string fileTag;
    bool pageBreaks = true;
    bool linkOnly = false;
    std::string hint;
};

// Every platform in list order (kindle, apple, nook, kobo, google, tolino,
// ream, direct, generic).
const std::vector<Platform>& PLATFORMS();
const std::vector<std::string>& PLATFORM_ORDER();
// nullptr for a key that is not a platform.
const Platform* platformInfo(std::string_view key);

// Largest width in pixels and JPEG/WebP quality of pictures in one store's file.
struct PictureLimit {
    int width = 1200;
    double quality = 0.82;
};
// `kindleImages` is the generation preference ("high" or "small").
PictureLimit pictureLimit(std::string_view platform, std::string_view kindleImages = "high");
PictureLimit coverLimit(std::string_view platform, std::string_view kindleImages = "high");
constexpr long TOLINO_MAX_PIXELS = 4000000;

// Whether the book's cover goes into that platform's file.
bool coverInEbook(const json::Json& book, std::string_view platform);

// One file of a Generate run.
struct GenJob {
    std::string kind;      // "print", "epub", "cover" or "docx"
    std::string platform;  // for "epub" and "cover"
    std::string label;
    std::string file;
    std::string folder;
};
struct GenRequest {
    std::vector<std::string> platforms;  // any order; built in list order
    bool print = false;
    bool word = false;
    bool hasCover = false;
    bool genericEpub2 = false;  // the generic file is EPUB 2
    std::string base;           // titleSlug of the title
    std::string stamp;          // "" or "-" + YYYY-MM-DD
};
std::vector<GenJob> genJobs(const GenRequest& request);

// The top folder of "Save All as .zip": the title (plus " - " and the
// subtitle when wanted) made a safe folder name (model::bookFolderName:
// path and reserved characters made hyphens, leading dots dropped, "Book"
// when nothing usable is left), at most 80 characters.
std::string zipFolderName(std::string_view title, std::string_view subtitle, bool withSubtitle);

// "Save All as .zip": every built file under the top folder (zipFolderName)
// in the folder of its job. Files are {job, bytes}.
struct BuiltFile {
    GenJob job;
    std::string bytes;
};
Result<std::string> generatedZip(const std::string& topFolder, const std::vector<BuiltFile>& files);

// The summary of chosen platforms: "Kindle & Kobo", "Kindle, Kobo & Nook", "None".
std::string platformSummary(const std::vector<std::string>& platforms);

}  // namespace orvelle::ebook
