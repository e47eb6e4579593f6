// The EPUB package: pages from the reader markup, the package document, the
// navigation documents and the zip. Store quirks (EPUB 2, kepub, tolino ids)
// are conversions of the finished EPUB 3 pages, in epub_convert.cpp.
#include "core/ebook/epub.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "core/base/base64.h"
#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/base/zip.h"
#include "core/ebook/emoji_images.h"
#include "core/ebook/epub_shared.h"
#include "core/ebook/font_usage.h"
#include "core/ebook/fonts_embed.h"
#include "core/ebook/pictures.h"
#include "core/ebook/platforms.h"
#include "core/ebook/xml_text.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/blocks.h"
#include "core/render/fonts.h"
#include "core/render/markup.h"
#include "core/render/numbering.h"
#include "core/render/stylesheet.h"
#include "core/render/styles.h"

namespace orvelle::ebook {

using json::Json;

// Starts from the GenPrefs defaults and overwrites a field only when the stored value has the
// right JSON type and, for strings, is one of the allowed words; a number, an unknown word such as
// "medium", or a stored value that is not an object leaves the default.
GenPrefs readGenPrefs(const Json& stored) {
    GenPrefs prefs;
    if (!stored.is_object()) return prefs;
    auto text = [&](const char* key, std::string& into, std::initializer_list<const char*> allowed) {
        auto it = stored.find(key);
        if (it == stored.end() || !it->is_string()) return;
        for (const char* a : allowed)
            if (*it == a) into = a;
    };
    text("kindleImages", prefs.kindleImages, {"high", "small"});
    text("genericFormat", prefs.genericFormat, {"epub3", "epub2"});
    if (auto it = stored.find("subtitleFolder"); it != stored.end() && it->is_boolean()) prefs.subtitleFolder = *it;
    if (auto it = stored.find("appendDate"); it != stored.end() && it->is_boolean()) prefs.appendDate = *it;
    return prefs;
}

// The "kobo" platform always gets kepub whatever the preferences say; the epub2 preference applies
// only to "generic", so "kindle" with genericFormat "epub2" still yields "epub3".
std::string epubFormat(std::string_view platform, const GenPrefs& prefs) {
    if (platform == "kobo") return "kepub";
    if (platform == "generic" && prefs.genericFormat == "epub2") return "epub2";
    return "epub3";
}

namespace {

constexpr std::string_view XHTML_NS = "http://www.w3.org/1999/xhtml";
constexpr std::string_view OPS_NS = "http://www.idpf.org/2007/ops";

// A picture held in a data address.
struct DataPicture {
    std::string mime;
    std::string ext;
    std::string bytes;
};

// Splits a data address at its first comma: the lower-cased head gives the media type (up to the
// first ';') and whether it is Base64. "data:image/JPG;base64,..." gives mime "image/jpeg" and ext
// "jpg". Types other than the five listed, or an address without a comma, give nothing.
std::optional<DataPicture> readDataAddress(std::string_view src) {
    if (src.substr(0, 5) != "data:") return std::nullopt;
    auto comma = src.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string head = text::toLower(src.substr(5, comma - 5));
    std::string_view body = src.substr(comma + 1);
    // Base64 only when ";base64" ends the head, so "image/png;charset=x;base64" is still decoded
    // as Base64.
    bool base64 = head.size() >= 7 && head.compare(head.size() - 7, 7, ";base64") == 0;
    std::string mime = head.substr(0, head.find(';'));
    DataPicture out;
    if (mime == "image/png") out.ext = "png";
    else if (mime == "image/jpeg" || mime == "image/jpg") out.ext = "jpg", mime = "image/jpeg";
    else if (mime == "image/gif") out.ext = "gif";
    else if (mime == "image/webp") out.ext = "webp";
    else if (mime == "image/svg+xml") out.ext = "svg";
    else return std::nullopt;
    out.mime = mime;
    if (base64) {
        out.bytes = base64Decode(body);
    } else {
        // Percent-encoded text (the ornaments are written this way).
        std::string decoded;
        for (std::size_t i = 0; i < body.size(); ++i) {
            auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            // A '%' is decoded only when two hex digits follow; a trailing "%4" or "%zz" is kept
            // as literal text, and "%3Csvg" becomes "<svg".
            if (body[i] == '%' && i + 2 < body.size() && hex(body[i + 1]) >= 0 && hex(body[i + 2]) >= 0) {
                decoded += static_cast<char>(hex(body[i + 1]) * 16 + hex(body[i + 2]));
                i += 2;
            } else {
                decoded += body[i];
            }
        }
        out.bytes = std::move(decoded);
    }
    // An empty body decodes to no bytes, which counts as no picture.
    if (out.bytes.empty()) return std::nullopt;
    return out;
}

// The type of raster picture the bytes are, by their signature: "png",
// "jpg", "gif", "webp", or empty for anything else. A data address may name
// one type and hold another (or a format no reader takes), and the package
// must say what the file really is.
std::string rasterExt(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "png";
    if (bytes.starts_with("\xFF\xD8\xFF")) return "jpg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "gif";
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
    return {};
}

// A raster picture of a data address, typed by its bytes; nothing when it
// is of no type readers take or can't be decoded.
std::optional<DataPicture> readRasterPicture(std::string_view src) {
    auto picture = readDataAddress(src);
    if (!picture) return std::nullopt;
    // The bytes, not the declared type, decide: a data:image/png address holding JPEG bytes comes
    // out as "jpg", and SVG or unknown bytes give nothing here.
    std::string ext = rasterExt(picture->bytes);
    // pictureReadable is asked as well, so bytes with a known signature that it rejects are
    // dropped too; the mime is then rebuilt from the detected ext.
    if (ext.empty() || !pictureReadable(picture->bytes)) return std::nullopt;
    picture->ext = ext;
    picture->mime = ext == "jpg" ? "image/jpeg" : "image/" + ext;
    return picture;
}

// Raster pictures in Base64 become package files; anything else stays put.
// One without data is a picture too, one that can't be read.
bool packagedPicture(std::string_view src) {
    // Only Base64 data addresses of the five raster types count, with the prefix compared
    // case-insensitively; "data:image/svg+xml,..." or a web address returns false and is left as
    // written. A matching prefix that decodes to nothing still counts, which is how a broken
    // picture gets reported.
    for (std::string_view head : {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/jpg;base64,",
                                  "data:image/gif;base64,", "data:image/webp;base64,"})
        if (src.size() >= head.size() && text::toLower(src.substr(0, head.size())) == head) return true;
    return false;
}

// What a picture that can't be decoded is mapped to while the pages are
// rendered; dropBrokenPictures then takes its <img> out of the markup.
constexpr std::string_view BROKEN_PICTURE = "orvelle-unreadable-picture";

// The markup without the pictures mapped to BROKEN_PICTURE. A figure goes
// whole (a caption without its picture would stand alone), as does a wrapper
// that held nothing but the picture.
std::string dropBrokenPictures(std::string markup) {
    // A plain substring check first: a page with no broken picture skips the parse and the
    // rewrite.
    if (markup.find(BROKEN_PICTURE) == std::string::npos) return markup;
    auto root = html::parseFragment(markup);
    // Each broken <img> removes itself, its <figure> parent, or a div, p or span parent whose
    // other children are only whitespace text. <p> <img/> </p> goes whole, while in <p>Text
    // <img/></p> only the img goes.
    for (html::Node* img : root->querySelectorAll("img")) {
        if (img->attrOr("src") != BROKEN_PICTURE) continue;
        html::Node* gone = img;
        html::Node* parent = img->parent;
        // The fragment root itself is never removed; a picture directly under it goes alone.
        if (parent && parent != root.get() && parent->isElement()) {
            if (parent->is("figure")) {
                gone = parent;
            } else if (parent->is("div") || parent->is("p") || parent->is("span")) {
                bool alone = true;
                for (const auto& child : parent->children)
                    if (child.get() != img && (child->isElement() || !text::trim(child->textContent()).empty()))
                        alone = false;
                if (alone) gone = parent;
            }
        }
        gone->detach();
    }
    return html::innerHTML(*root);
}

// Left-pads to three digits: 7 gives "007" and 42 gives "042"; 1234 stays "1234".
std::string pad3(int n) {
    std::string s = std::to_string(n);
    while (s.size() < 3) s.insert(s.begin(), '0');
    return s;
}

// One page of the package.
struct Page {
    std::string id;        // manifest id
    std::string file;      // path inside OEBPS
    std::string xhtml;     // the EPUB 3 document, written from `parts` once every page is known
    std::string parts;     // pageParts of it
    bool svg = false;      // holds an SVG wrapper
    int element = -1;      // the element's index
    bool picture = false;  // the full-page heading picture before an element
};

// Wraps a body fragment in a full XHTML document that links css/book.css. The language goes to
// both xml:lang and lang, and headExtra is inserted into the head as it is, which is how
// FULL_PAGE_STYLE reaches a page.
std::string pageDocument(std::string_view language, std::string_view title, std::string_view body,
                         std::string_view headExtra = {}) {
    std::string lang = xmlAttr(language);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html xmlns=\"";
    out += XHTML_NS;
    out += "\" xmlns:epub=\"";
    out += OPS_NS;
    out += "\" xml:lang=\"" + lang + "\" lang=\"" + lang + "\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" +
           xmlText(title) + "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"css/book.css\"/>\n";
    out += headExtra;
    out += "</head>\n<body>\n";
    // Our markup is HTML: parsed and written back as XHTML so every reader's
    // XML parser takes it.
    out += html::innerXHTML(*html::parseFragment(body));
    out += "\n</body>\n</html>\n";
    return out;
}

// What pageDocument is given, in one string: the key its result is shared by.
std::string pageParts(std::string_view language, std::string_view title, std::string_view body,
                      std::string_view headExtra = {}) {
    // Joins language, title and headExtra, each followed by a NUL, then the body, so equal inputs
    // give an equal key that pageFromParts can split again. ("en", "One", "", "<p/>") gives
    // "en\0One\0\0<p/>"; the +3 reserves the three separators.
    std::string out;
    out.reserve(language.size() + title.size() + headExtra.size() + body.size() + 3);
    for (std::string_view part : {language, title, headExtra}) {
        out += part;
        out += '\0';
    }
    out += body;
    return out;
}

std::string pageFromParts(std::string_view parts) {
    // Peels the three NUL-ended fields in the order pageParts wrote them; whatever remains is the
    // body, which comes last so it needs no terminator.
    std::string_view fields[3];
    for (std::string_view& field : fields) {
        std::size_t end = parts.find('\0');
        field = parts.substr(0, end);
        parts.remove_prefix(end + 1);
    }
    return pageDocument(fields[0], fields[1], parts, fields[2]);
}

// Zeroes the margins and gives html, body and the picture sections full height, so the SVG
// wrapper's height:100% fills the screen.
constexpr std::string_view FULL_PAGE_STYLE =
    "<style>html, body { height: 100%; margin: 0; padding: 0; } @page { margin: 0; } "
    "section.element-fullimage, section.heading-picture { margin: 0; padding: 0; height: 100%; }</style>\n";

std::string isoSeconds(std::int64_t ms) {
    std::string iso = isoTime(ms);  // 2026-12-13T01:16:31.042Z
    auto dot = iso.find('.');
    // A time without a '.' is returned unchanged.
    return dot == std::string::npos ? iso : iso.substr(0, dot) + "Z";
}

// A string is split on commas and left untrimmed (the caller trims); an array keeps only its
// string members; any other JSON gives an empty list.
std::vector<std::string> listOf(const Json& value) {
    std::vector<std::string> out;
    if (value.is_string()) {
        for (std::string part : splitOn(value.get<std::string>(), ',')) out.push_back(part);
    } else if (value.is_array()) {
        for (const Json& v : value)
            if (v.is_string()) out.push_back(v.get<std::string>());
    }
    return out;
}

// Turns description HTML into one line of plain text. Tags become spaces, the rest is parsed to
// resolve references, whitespace runs collapse to one space with none at either end, and the
// result is cut at 4000 UTF-16 units. "<p>A&amp;B</p><p>C</p>" gives "A&B C".
std::string plainDescription(std::string_view htmlText) {
    std::string out;
    bool inTag = false;
    for (char c : htmlText) {
        if (c == '<') inTag = true;
        if (inTag) {
            // A space for each tag keeps words from merging, as in "one<br>two".
            if (c == '>') inTag = false, out += ' ';
            continue;
        }
        out += c;
    }
    // The description is markup: its references (&amp;, &nbsp;) are text
    // here, which the package document then escapes once.
    std::string decoded = html::parseFragment(out)->textContent();
    std::string collapsed;
    bool space = false;
    for (std::size_t pos = 0; pos < decoded.size();) {
        std::size_t start = pos;
        char32_t c = text::nextCodePoint(decoded, pos);
        if (text::isJsWhiteSpace(c)) {
            // Whitespace before any text leaves space false, dropping leading blanks; trailing
            // blanks set it, but nothing follows to write it.
            space = !collapsed.empty();
            continue;
        }
        if (space) collapsed += ' ';
        space = false;
        collapsed.append(decoded, start, pos - start);
    }
    return text::utf16Slice(collapsed, 0, 4000);
}

// What the accessibility metadata says about pictures.
struct PictureCount {
    bool any = false;
    bool allDescribed = true;
};

// Looks only at elements that go into the ebook. A fullimage element with an image counts,
// described if it has an alt or a title; every <img> in element HTML counts, described only by a
// non-blank alt. allDescribed stays true when there are no pictures, so callers check `any` first.
PictureCount countPictures(const Json& book) {
    PictureCount count;
    const Json& els = book["elements"];
    for (int i = 0; i < static_cast<int>(els.size()); ++i) {
        if (!render::inEbook(book, i)) continue;
        const Json& el = els[i];
        if (model::str(el, "type") == "fullimage" && !model::str(el, "image").empty()) {
            count.any = true;
            if (text::trim(model::str(el, "alt")).empty() && text::trim(model::str(el, "title")).empty())
                count.allDescribed = false;
        }
        std::string source = model::str(el, "html");
        // The string search spares a parse for elements without <img> or <IMG>.
        if (source.find("<img") == std::string::npos && source.find("<IMG") == std::string::npos) continue;
        auto root = html::parseFragment(source);
        for (html::Node* img : root->querySelectorAll("img")) {
            count.any = true;
            if (text::trim(img->attrOr("alt")).empty()) count.allDescribed = false;
        }
    }
    return count;
}

// Gathers <item> lines in call order; id and href are escaped, while the media type and properties
// are written as given.
struct Manifest {
    std::string items;
    void add(std::string_view id, std::string_view href, std::string_view type, std::string_view properties = {}) {
        items += "    <item id=\"" + xmlAttr(id) + "\" href=\"" + xmlAttr(href) + "\" media-type=\"" +
                 std::string(type) + "\"";
        if (!properties.empty()) items += " properties=\"" + std::string(properties) + "\"";
        items += "/>\n";
    }
};

// Any ext other than the four raster ones is taken as SVG.
std::string mimeOfExt(std::string_view ext) {
    if (ext == "png") return "image/png";
    if (ext == "jpg") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    return "image/svg+xml";
}

// Subsetting is the slow part of a build and the same for every store: the
// last results are kept, keyed by font, variant, size and characters.
std::string subsetFontCached(const std::string& id, const std::string& variant, const std::string& bytes,
                             const std::set<std::uint32_t>& codepoints, const std::vector<std::string>& features) {
    // A process-wide cache of at most 40 results, shared by all threads through one mutex and
    // searched linearly. The key holds the font id, variant, byte length, code point count, a hash
    // of every code point and the features, so two character sets of equal size but different
    // content differ in the hash.
    static std::mutex lock;
    static std::deque<std::pair<std::string, std::string>> cache;
    std::uint64_t hash = 1469598103934665603ull;
    for (std::uint32_t cp : codepoints) hash = (hash ^ cp) * 1099511628211ull;
    std::string key = id + "/" + variant + "/" + std::to_string(bytes.size()) + "/" + std::to_string(codepoints.size()) +
                      "/" + std::to_string(hash) + "/";
    for (const std::string& f : features) key += f + ",";
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& [k, v] : cache)
            if (k == key) return v.empty() ? bytes : v;
    }
    // A font that can't be subset is embedded whole (cached as empty).
    std::string result = subsetFont(bytes, codepoints, features).value_or(std::string());
    // The lock is not held while subsetting, so other builds can read the cache meanwhile; it is
    // taken again only to append.
    std::lock_guard<std::mutex> guard(lock);
    cache.emplace_back(key, result);
    while (cache.size() > 40) cache.pop_front();
    return result.empty() ? bytes : result;
}

// Only an object whose "elements" is an array is built; anything else fails before rendering.
bool readableBook(const Json& book) {
    return book.is_object() && book.contains("elements") && book["elements"].is_array();
}

// One store's file. `book` has its identifier and heading picture sizes
// settled (`changes` says what that changed); `shared` holds what other
// stores' files of the same book have made already.
Result<EpubFile> buildOne(const Json& book, const EpubOptions& options, const Json& changes, EpubShared& shared,
                          TaskPool& pool) {
    // An empty platform is treated as "generic"; an unknown one fails with a message that names
    // it.
    const std::string platform = options.platform.empty() ? "generic" : options.platform;
    const Platform* info = platformInfo(platform);
    if (!info) return fail("Orvelle doesn’t know the store platform “" + platform + "”.");
    if (!readableBook(book)) return fail("That book couldn’t be read.");

    EpubFile result;
    result.format = epubFormat(platform, options.prefs);
    result.changes = changes;
    const bool epub2 = result.format == "epub2";
    const bool kepub = result.format == "kepub";

    const std::string uuid = model::str(book, "uuid");
    const std::string identifier = "urn:uuid:" + uuid;
    const std::string language = render::bookLanguageOf(book);
    // A positive options.nowMs fixes the clock for the zip times and the modification metadata;
    // otherwise the current time is used.
    const std::int64_t now = options.nowMs > 0 ? options.nowMs : nowMs();

    const Json style = render::currentStyle(book, options.savedStyles);
    // Stores refuse a book without a title or an author; the file is still
    // made, so the author can look at it, and told why a store would refuse
    // it. "Untitled" is what a new book is called until it is given a title.
    // An edited book names its editor in place of an author.
    {
        const std::string title = text::trim(model::str(book, "title"));
        if (title.empty() || title == "Untitled") result.warnings.emplace_back(NO_TITLE_WARNING);
        // An author counts as present when the author field is non-blank or, failing that, any
        // contributor with role "edt" has a non-blank name.
        bool named = !text::trim(model::str(book, "author")).empty();
        if (const auto it = book.find("contributors"); !named && it != book.end() && it->is_array())
            for (const Json& c : *it)
                if (c.is_object() && model::str(c, "role") == "edt" && !text::trim(model::str(c, "name")).empty())
                    named = true;
        if (!named) result.warnings.emplace_back(NO_AUTHOR_WARNING);
    }
    const Json opts = book.contains("opts") && book["opts"].is_object() ? book["opts"] : Json::object();
    const PictureLimit picLimit = pictureLimit(platform, options.prefs.kindleImages);
    const PictureLimit covLimit = coverLimit(platform, options.prefs.kindleImages);

    zip::Writer zipWriter;
    // Zip times are in seconds, hence the division by 1000.
    zipWriter.setModificationTime(now / 1000);
    // Stored entries go straight in at level 9; deflated ones are compressed through
    // shared.deflated, so bytes that repeat across several stores' files (a font, a picture, a
    // page) are compressed once.
    auto add = [&](std::string_view name, std::string bytes, zip::Method method = zip::Method::Deflate) -> Status {
        if (method != zip::Method::Deflate) return zipWriter.add(name, std::move(bytes), method, 9);
        return zipWriter.addDeflated(name, shared.deflated.get(bytes, [&] { return zip::deflate(bytes, 9); }));
    };
    // mimetype goes first and uncompressed, as the EPUB container requires, so it is added before
    // anything else with Method::Store.
    if (auto s = add("mimetype", "application/epub+zip", zip::Method::Store); !s) return fail(s.error());
    if (auto s = add("META-INF/container.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
                     "  <rootfiles>\n"
                     "    <rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>\n"
                     "  </rootfiles>\n"
                     "</container>\n");
        !s)
        return fail(s.error());

    // Files of OEBPS in the order they are written, with the manifest beside.
    std::vector<std::pair<std::string, std::string>> files;
    Manifest manifest;
    // ncx and css start the manifest; ornament, cover, pictures, emoji, fonts and pages follow in
    // the order they are made, and the nav item is put in front of all of them later.
    manifest.add("ncx", "toc.ncx", "application/x-dtbncx+xml");
    manifest.add("css", "css/book.css", "text/css");

    // The ornament.
    std::string ornamentFile;
    // An ornament that is not a supported data address leaves ornamentFile empty, so the render
    // context's ornament is not replaced.
    if (auto ornament = readDataAddress(render::ornamentAddress(style))) {
        // Kindle draws SVG ornaments unreliably: a PNG four times its size.
        if (platform == "kindle" && ornament->ext == "svg")
            if (auto png = svgToPNG(ornament->bytes, 4)) *ornament = DataPicture{"image/png", "png", std::move(*png)};
        ornamentFile = "images/ornament." + ornament->ext;
        manifest.add("ornament", ornamentFile, ornament->mime);
        files.emplace_back(ornamentFile, std::move(ornament->bytes));
    }

    // The cover.
    const bool withCover = coverInEbook(book, platform);
    std::string coverFile;
    const std::string coverSrc = model::str(book, "cover");
    if (withCover) {
        auto cover = readDataAddress(coverSrc);
        // A cover that can't be decoded would make the whole file invalid:
        // the ebook goes without one, and the author hears why.
        if (cover && cover->ext != "svg") cover = readRasterPicture(coverSrc);
        // The warning fires only for a Base64 raster address that failed to decode; a missing
        // cover or one of another kind gives none.
        if (!cover && packagedPicture(coverSrc)) result.warnings.emplace_back(UNREADABLE_COVER_WARNING);
        if (cover && cover->ext != "svg") {
            // The key ("cover/<width>/<quality>/<source>") holds the limit, so stores with the
            // same cover limit share one fitted picture.
            const std::string key = "cover/" + std::to_string(covLimit.width) + "/" + std::to_string(covLimit.quality) +
                                    "/" + coverSrc;
            Picture picture = *shared.pictures.get(key, [&] {
                Picture fitted{std::move(cover->bytes), cover->ext};
                // WebP is converted first, then shrunk to the width limit; either step leaves the
                // picture as it was when it returns nothing.
                if (auto core = webpToCore(fitted, covLimit.quality)) fitted = std::move(*core);
                if (auto smaller = shrinkImage(fitted, covLimit.width, covLimit.quality)) fitted = std::move(*smaller);
                return std::optional<Picture>(std::move(fitted));
            });
            coverFile = "images/cover." + picture.ext;
            manifest.add("cover-image", coverFile, mimeOfExt(picture.ext), epub2 ? "" : "cover-image");
            files.emplace_back(coverFile, std::move(picture.bytes));
        }
    }
    // When content pictures and the cover are fitted to the same width and quality, a page that
    // shows the cover's source points at the cover file instead of at a second copy.
    const bool coverReused = !coverFile.empty() && picLimit.width == covLimit.width &&
                             picLimit.quality == covLimit.quality;

    // Content pictures, numbered in order of first use. A picture that can't
    // be decoded is left out of the pages, and each element that used it is
    // named in a warning (`element` is the one being rendered).
    std::map<std::string, std::string, std::less<>> pictureFiles;
    std::vector<std::pair<std::string, std::string>> pictureOrder;  // file, source
    std::set<std::string, std::less<>> brokenPictures;
    std::vector<int> brokenIn;  // the elements that use one, in book order
    int element = -1;
    // Maps a picture source to its package path during rendering. Sources that are not packaged
    // pass through, known ones reuse their file, and broken ones return BROKEN_PICTURE and record
    // the current element. The third new readable source decoded as JPEG becomes images/img-3.jpg.
    auto pictureFor = [&](const std::string& src) -> std::string {
        if (!packagedPicture(src)) return src;
        if (coverReused && src == coverSrc) return coverFile;
        auto it = pictureFiles.find(src);
        if (it != pictureFiles.end()) return it->second;
        auto broken = [&] {
            brokenPictures.insert(src);
            // Each element is recorded once, in the order it was first found to use a broken
            // picture.
            if (std::find(brokenIn.begin(), brokenIn.end(), element) == brokenIn.end()) brokenIn.push_back(element);
            return std::string(BROKEN_PICTURE);
        };
        // A source already known to be broken is not decoded again, but it still records the
        // current element.
        if (brokenPictures.count(src)) return broken();
        // The read result is cached across stores under "read/" with empty bytes: only the
        // detected ext is kept, to name the file, and the bytes are fitted later.
        const std::optional<Picture>& picture = shared.pictures.get("read/" + src, [&] {
            auto raster = readRasterPicture(src);
            return raster ? std::optional<Picture>(Picture{{}, raster->ext}) : std::nullopt;
        });
        if (!picture) return broken();
        // Numbers follow pictureOrder, so broken sources leave no gaps: the first readable source
        // is img-1.
        std::string file = "images/img-" + std::to_string(pictureOrder.size() + 1) + "." + picture->ext;
        pictureFiles.emplace(src, file);
        pictureOrder.emplace_back(file, src);
        return file;
    };

    // Which elements, and their files.
    const Json& els = book["elements"];
    std::vector<int> included;
    for (int i = 0; i < static_cast<int>(els.size()); ++i) {
        if (!render::inEbook(book, i)) continue;
        std::string type = model::str(els[i], "type");
        if (platform == "ream" && (type == "halftitle" || type == "title" || type == "copyright" || type == "toc"))
            continue;
        included.push_back(i);
    }

    render::RenderTarget target;
    target.platform = platform;
    target.ebook = true;
    target.picturePagesApart = true;
    render::RenderContext context = render::renderContext(book, style, target);
    context.img = pictureFor;
    // Block parsing goes through shared.blocks, which buildEpubs has filled for every element's
    // HTML, so stores built together parse each markup once.
    context.blocksOf = [&shared](const std::string& html) -> const Json& {
        return shared.blocks.get(html, [&] { return render::toBlocks(html); });
    };
    if (!ornamentFile.empty()) context.ornament = ornamentFile;

    std::map<std::string, std::string, std::less<>> pageOf;     // element id -> its page
    std::map<std::string, std::string, std::less<>> openingOf;  // element id -> its opening file
    std::vector<Page> pages;
    // A first pass names every page before any is rendered, because an element may link to any
    // other. An element whose heading picture survives opens at its picture page: the fifth
    // included element opens at 005-<type>-picture.xhtml instead of 005-<type>.xhtml.
    for (std::size_t k = 0; k < included.size(); ++k) {
        int i = included[k];
        const Json& el = els[i];
        std::string type = model::str(el, "type");
        std::string nnn = pad3(static_cast<int>(k) + 1);
        std::string file = nnn + "-" + type + ".xhtml";
        std::string id = model::str(el, "id");
        pageOf[id] = file;
        openingOf[id] = file;
        // Setting `element` charges broken pictures met while rendering the heading picture to
        // this element.
        element = i;
        if (std::string head = dropBrokenPictures(render::headPictureHTML(context, el));
            head.find("<img") != std::string::npos)
            openingOf[id] = nnn + "-" + type + "-picture.xhtml";
    }
    // Links to an element go to its opening file; an id that is not among the included elements
    // gives "#".
    auto link = [&](const Json& el) -> std::string {
        auto it = openingOf.find(model::str(el, "id"));
        return it == openingOf.end() ? "#" : it->second;
    };

    // A full-page picture of known size is drawn through an SVG wrapper so
    // that it fills the screen whatever its shape; empty when it can't be
    // measured (the plain markup then stays).
    auto svgWrapped = [&](const std::string& markup) -> std::string {
        auto root = html::parseFragment(markup);
        html::Node* img = root->querySelector("img");
        if (!img) return {};
        std::string file = img->attrOr("src");
        std::string source;
        for (const auto& [f, src] : pictureOrder)
            if (f == file) source = src;
        if (source.empty() && file == coverFile) source = coverSrc;
        auto picture = readDataAddress(source);
        if (!picture) return {};
        auto size = pictureSize(picture->bytes);
        if (!size || size->first <= 0 || size->second <= 0) return {};
        std::string w = std::to_string(size->first), h = std::to_string(size->second);
        return "<div style=\"height:100%; page-break-inside:avoid\"><svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" width=\"100%\" height=\"100%\" "
               "viewBox=\"0 0 " + w + " " + h + "\" preserveAspectRatio=\"xMidYMid meet\" role=\"img\" aria-label=\"" +
               xmlAttr(img->attrOr("alt")) + "\"><image width=\"" + w + "\" height=\"" + h + "\" xlink:href=\"" +
               xmlAttr(file) + "\"/></svg></div>";
    };

    // The second pass renders each included element in book order, emitting a picture page before
    // the element's own page when it has a heading picture.
    for (std::size_t k = 0; k < included.size(); ++k) {
        int i = included[k];
        const Json& el = els[i];
        const std::string type = model::str(el, "type");
        const std::string nnn = pad3(static_cast<int>(k) + 1);
        const std::string elId = "el-" + nnn;
        // context.numbers may be shorter than the element list; a missing number is passed as 0.
        const long number = i < static_cast<int>(context.numbers.size()) ? context.numbers[i] : 0;
        const std::string title = render::displayTitle(book, style, el, number);
        element = i;

        std::string pictureMarkup = dropBrokenPictures(render::headPictureHTML(context, el));
        if (pictureMarkup.find("<img") != std::string::npos) {
            // EPUB 2 pages never get the SVG wrapper; the plain picture markup stays.
            std::string wrapped = epub2 ? "" : svgWrapped(pictureMarkup);
            bool svg = !wrapped.empty();
            std::string body = "<section class=\"element heading-picture\">\n" + (svg ? wrapped : pictureMarkup) +
                               "\n</section>";
            // The picture page is pushed first, so it precedes its element in the spine; its id is
            // the element's id plus "-pic".
            Page page{elId + "-pic", nnn + "-" + type + "-picture.xhtml", "",
                      pageParts(language, title, body, svg ? FULL_PAGE_STYLE : ""), svg, i, true};
            pages.push_back(std::move(page));
        }

        // Rendering in book order carries the list numbering from element to
        // element; after elements left out (Ream's front matter) it is
        // replayed, so a continued list still counts their items.
        if (k > 0 && included[k - 1] != i - 1) render::advanceTo(context, i);
        // `element` was set above, so pictures that pictureFor finds broken here are charged to
        // element i before dropBrokenPictures removes them.
        std::string markup = dropBrokenPictures(render::renderElement(context, i, link));
        bool svg = false;
        if (type == "fullimage" && !epub2) {
            std::string wrapped = svgWrapped(markup);
            svg = !wrapped.empty();
            if (svg) markup = wrapped;
        }
        // epub:type and role come from the element type's info and are added only when it declares
        // non-empty ones; the element's own id lets links with fragments land in this section.
        std::string section = "<section class=\"element element-" + xmlAttr(type) + "\"";
        if (const Json* t = model::typeInfo(type)) {
            if (std::string e = model::str(*t, "epub"); !e.empty()) section += " epub:type=\"" + xmlAttr(e) + "\"";
            if (std::string r = model::str(*t, "role"); !r.empty()) section += " role=\"" + xmlAttr(r) + "\"";
        }
        section += " id=\"" + xmlAttr(model::str(el, "id")) + "\">\n" + markup + "\n</section>";
        pages.push_back(Page{elId, nnn + "-" + type + ".xhtml", "",
                             pageParts(language, title, section, svg ? FULL_PAGE_STYLE : ""), svg, i});
    }
    element = -1;
    // Writing pages as XHTML is the costly part, and each page stands alone.
    pool.forEach(pages.size(), [&](std::size_t k) {
        Page& page = pages[k];
        page.xhtml = shared.pages.get(page.parts, [&] { return pageFromParts(page.parts); });
        page.parts = std::string();
    });
    // Warnings come after rendering, one for each element in the order found, with its 1-based
    // position in the element list.
    for (int i : brokenIn) {
        if (i < 0 || i >= static_cast<int>(els.size())) continue;
        const long number = i < static_cast<int>(context.numbers.size()) ? context.numbers[i] : 0;
        result.warnings.push_back(render::unreadablePictureText(render::displayTitle(book, style, els[i], number), i + 1));
    }

    // Links that open an element at a fragment must land on its page, not on
    // the picture page before it.
    for (Page& page : pages) {
        // Only elements whose opening file differs from their page are rewritten:
        // href="005-x-picture.xhtml#f" becomes href="005-x.xhtml#f". A link without a fragment
        // keeps the opening file, so it still shows the picture first. The search resumes after
        // each replacement.
        for (const auto& [id, opening] : openingOf) {
            if (opening == pageOf[id]) continue;
            std::string from = "href=\"" + opening + "#";
            std::string to = "href=\"" + pageOf[id] + "#";
            for (auto at = page.xhtml.find(from); at != std::string::npos; at = page.xhtml.find(from, at + to.size()))
                page.xhtml.replace(at, from.size(), to);
        }
    }

    // Emoji become pictures for readers that draw none of their own. Without
    // the picture set they stay text.
    std::map<std::string, std::string> emojiPictures;
    // hasEmoji is worked out once per book, even when several stores' builds run at the same time.
    std::call_once(shared.emojiOnce, [&] { shared.hasEmoji = bookHasEmoji(book); });
    // Only emoji platforms with a book that has emoji and an available pack change pages;
    // emojiPictures collects each PNG once for all of them.
    if (emojiPlatform(platform) && shared.hasEmoji)
        if (auto pack = print::emojiPack())
            for (Page& page : pages) page.xhtml = emojiImages(page.xhtml, **pack, emojiPictures);

    // The cover page.
    std::string coverPage;
    if (!coverFile.empty()) {
        std::string alt = model::str(book, "coverAlt");
        // The alt text falls back to the book title when coverAlt is blank.
        if (text::trim(alt).empty()) alt = model::str(book, "title");
        coverPage = pageDocument(language, "Cover",
                                 "<section epub:type=\"cover\" class=\"cover\"><img src=\"" + xmlAttr(coverFile) +
                                     "\" alt=\"" + xmlAttr(alt) +
                                     "\" style=\"max-width:100%;height:auto\"/></section>");
    }

    // Content pictures are written once each, fitted to the store. A picture
    // that changed its type changes its file name in every page.
    if (!coverPage.empty()) manifest.add("cover", "cover.xhtml", "application/xhtml+xml");
    for (std::size_t k = 0; k < pictureOrder.size(); ++k) {
        const std::string& file = pictureOrder[k].first;
        const std::string& src = pictureOrder[k].second;
        const bool tolino = platform == "tolino";
        // The key adds "/tolino/" because tolino fitting also caps the pixel count, so its result
        // can't be shared with other stores that have the same limit.
        const std::string key = "page/" + std::to_string(picLimit.width) + "/" + std::to_string(picLimit.quality) +
                                (tolino ? "/tolino/" : "/") + src;
        Picture picture = *shared.pictures.get(key, [&] {
            // Every source in pictureOrder passed readRasterPicture in pictureFor, so its data
            // address decodes here.
            auto data = readDataAddress(src);
            std::string ext = rasterExt(data->bytes);
            Picture fitted{std::move(data->bytes), std::move(ext)};
            if (auto core = webpToCore(fitted, picLimit.quality)) fitted = std::move(*core);
            int maxWidth = picLimit.width;
            bool mustFit = false;
            if (tolino)
                if (auto size = pictureSize(fitted.bytes); size && size->first > 0 && size->second > 0) {
                    // For tolino, the shape-keeping width w with w times h at most the cap is
                    // floor(sqrt(cap * width / height)); a 2000 by 1000 picture gives floor(sqrt(2
                    // * cap)).
                    double fit =
                        std::floor(std::sqrt(static_cast<double>(TOLINO_MAX_PIXELS) * size->first / size->second));
                    // At least 1 pixel, and never above the store's width limit; mustFit is set
                    // only when the picture already exceeds the cap.
                    maxWidth = std::min(maxWidth, std::max(1, static_cast<int>(fit)));
                    mustFit = static_cast<double>(size->first) * size->second > static_cast<double>(TOLINO_MAX_PIXELS);
                }
            if (auto smaller = shrinkImage(fitted, maxWidth, picLimit.quality, mustFit)) fitted = std::move(*smaller);
            return std::optional<Picture>(std::move(fitted));
        });
        // The final name keeps the number and takes the fitted ext: if fitting turned a webp into
        // a jpg, img-2.webp becomes img-2.jpg, and every quoted occurrence in the pages is
        // renamed.
        std::string finalFile = file.substr(0, file.rfind('.') + 1) + picture.ext;
        if (finalFile != file) {
            // Only quoted values equal to the whole name are replaced, so other names that contain
            // this one are left alone.
            const std::string from = "\"" + file + "\"", to = "\"" + finalFile + "\"";
            for (Page& page : pages)
                for (auto at = page.xhtml.find(from); at != std::string::npos; at = page.xhtml.find(from, at + to.size()))
                    page.xhtml.replace(at, from.size(), to);
        }
        manifest.add("img" + std::to_string(k + 1), finalFile, mimeOfExt(picture.ext));
        files.emplace_back(finalFile, std::move(picture.bytes));
    }
    // Emoji pictures follow the content pictures: one manifest item and one file per key, under
    // images/emoji/.
    for (auto& [key, png] : emojiPictures) {
        manifest.add("emoji-" + key, "images/emoji/" + key + ".png", "image/png");
        files.emplace_back("images/emoji/" + key + ".png", std::move(png));
    }
    (void)kepub;

    // The stylesheet, with the fonts the book uses cut down to its characters.
    std::string bookCss = render::buildCSS(style, opts, "", platform);
    bookCss += "\nimg.emoji { height: 1.1em; width: auto; vertical-align: -0.2em; margin: 0 0.04em; }\n";
    std::string fontFaces;
    {
        std::string pagesText = coverPage;
        for (const Page& page : pages) pagesText += page.xhtml;
        // The fonts to embed are decided from the finished pages and the cover page, after emoji
        // replacement.
        std::vector<std::string> fontIds = ebookFontIds(book, style, pagesText);
        std::set<std::uint32_t> codepoints;
        // Which faces the text uses, from the pages before any store's
        // conversion; without an answer every variant goes in, with the
        // features a book may ask for.
        std::optional<FontUses> uses;
        std::vector<std::string> features = SUBSET_FEATURES();
        if (!fontIds.empty()) {
            // The key starts with the pages' length and a newline, so where the pages end and the
            // CSS begins is never in doubt.
            const std::string key = std::to_string(pagesText.size()) + "\n" + pagesText + bookCss;
            const FontAnalysis& analysis = shared.fonts.get(key, [&] {
                FontAnalysis out;
                out.codepoints = ebookCodepoints({pagesText, bookCss});
                std::vector<std::string_view> pageTexts;
                if (!coverPage.empty()) pageTexts.push_back(coverPage);
                for (const Page& page : pages) pageTexts.push_back(page.xhtml);
                out.uses = ebookFontUses(bookCss, pageTexts);
                return out;
            });
            codepoints = analysis.codepoints;
            uses = analysis.uses;
            // When the analysis can tell which features are used, only those are kept instead of
            // SUBSET_FEATURES.
            if (uses) features.assign(uses->features.begin(), uses->features.end());
        }
        for (const std::string& id : fontIds) {
            auto entry = render::fontById(id);
            for (const std::string& variant : embeddedVariants(entry->name, entry->variants, uses)) {
                auto bytes = render::fontFileBytes(id, variant);
                if (!bytes) continue;  // not installed: the reader's own fonts stand in
                // This key lists every code point, unlike the compact key inside subsetFontCached,
                // so shared.subsets never mixes two character sets.
                std::string key = id + "/" + variant + "/";
                for (const std::string& f : features) key += f + ",";
                for (std::uint32_t cp : codepoints) key += std::to_string(cp) + ",";
                std::string data = shared.subsets.get(
                    key, [&] { return subsetFontCached(id, variant, *bytes, codepoints, features); });
                std::string ext = entry->ext == "otf" ? "otf" : "ttf";
                std::string file = "fonts/" + id + "-" + variant + "." + ext;
                // EPUB 2 gets the older font media types.
                std::string type = epub2 ? (ext == "otf" ? "application/vnd.ms-opentype" : "application/x-font-ttf")
                                         : (ext == "otf" ? "font/otf" : "font/ttf");
                manifest.add("font-" + id + "-" + variant, file, type);
                // Font paths are relative to the stylesheet in css/, hence "../".
                fontFaces += render::fontFaceRule(entry->name, "../" + file, ext, variant) + "\n";
                files.emplace_back(file, std::move(data));
            }
        }
    }
    // The display-options file is added only when fonts are embedded; like the container file, it
    // sits under META-INF.
    if (!fontFaces.empty())
        if (auto s = add("META-INF/com.apple.ibooks.display-options.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<display_options>\n"
                         "  <platform name=\"*\">\n    <option name=\"specified-fonts\">true</option>\n"
                         "  </platform>\n</display_options>\n");
            !s)
            return fail(s.error());
    std::string css = "/* " + cssCommentSafe(model::str(book, "title")) + ": style " +
                      cssCommentSafe(model::str(style, "name")) + ", generated by Orvelle */\n";
    css += fontFaces;
    css += bookCss;
    // The stylesheet is queued with the other OEBPS files; for EPUB 2 it is converted as it is
    // written.
    files.emplace_back("css/book.css", css);

    // Navigation.
    const std::string contentsWord = render::term(book, "contents");
    std::vector<render::TocEntry> entries;
    int contentsIndex = -1;
    // One entry per included element, linking to its opening file. The first "toc" element becomes
    // the contents landmark, and parts and volumes are marked as containers for nestedList.
    for (int i : included) {
        const Json& el = els[i];
        std::string type = model::str(el, "type");
        if (type == "toc" && contentsIndex < 0) contentsIndex = i;
        long number = i < static_cast<int>(context.numbers.size()) ? context.numbers[i] : 0;
        render::TocEntry e;
        e.cls = "toc-" + type;
        e.html = "<a href=\"" + xmlAttr(link(el)) + "\">" + xmlText(render::displayTitle(book, style, el, number)) +
                 "</a>";
        e.level = render::outlineLevel(book, i);
        e.container = type == "part" || type == "volume";
        entries.push_back(std::move(e));
    }
    // Start defaults to the first page, or to the cover page when there are no pages;
    // render::startIndex replaces it when that element is included.
    std::string startFile = pages.empty() ? (coverFile.empty() ? "" : "cover.xhtml") : pages.front().file;
    {
        int start = render::startIndex(book);
        for (int i : included)
            if (i == start) startFile = link(els[i]);
    }
    std::string contentsFile = contentsIndex >= 0 ? link(els[contentsIndex]) : "";

    // EPUB 3 only: a nav document with the nested contents and hidden landmarks for cover,
    // contents and start, each listed only when its file exists.
    if (!epub2) {
        std::string nav = "<nav epub:type=\"toc\" role=\"doc-toc\" id=\"toc\">\n<h1>" + xmlText(contentsWord) +
                          "</h1>\n<ol>\n" + render::nestedList(entries) + "</ol>\n</nav>\n";
        nav += "<nav epub:type=\"landmarks\" hidden=\"hidden\">\n<ol>\n";
        if (!coverPage.empty()) nav += "<li><a epub:type=\"cover\" href=\"cover.xhtml\">Cover</a></li>\n";
        if (!contentsFile.empty())
            nav += "<li><a epub:type=\"toc\" href=\"" + xmlAttr(contentsFile) + "\">" + xmlText(contentsWord) +
                   "</a></li>\n";
        if (!startFile.empty())
            nav += "<li><a epub:type=\"bodymatter\" href=\"" + xmlAttr(startFile) + "\">Start</a></li>\n";
        nav += "</ol>\n</nav>";
        files.emplace_back("nav.xhtml", pageDocument(language, contentsWord, nav));
    }

    // The rest of the manifest, in order.
    std::string manifestHead;
    {
        // The nav item is built apart so it can lead the manifest even though it is made after the
        // other items.
        Manifest head;
        if (!epub2) head.add("nav", "nav.xhtml", "application/xhtml+xml", "nav");
        manifestHead = head.items;
    }
    // Pages holding an SVG wrapper declare the svg property in EPUB 3.
    for (const Page& page : pages)
        manifest.add(page.id, page.file, "application/xhtml+xml", page.svg && !epub2 ? "svg" : "");

    // NCX.
    const std::string subtitle = text::trim(model::str(book, "subtitle"));
    // Title "Dust" with subtitle "A Novel" gives "Dust: A Novel"; a blank subtitle adds nothing.
    const std::string fullTitle = model::str(book, "title") + (subtitle.empty() ? "" : ": " + subtitle);
    {
        std::string ncx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"" +
                          xmlAttr(language) + "\">\n<head>\n<meta name=\"dtb:uid\" content=\"" + xmlAttr(identifier) +
                          "\"/>\n<meta name=\"dtb:depth\" content=\"1\"/>\n"
                          "<meta name=\"dtb:totalPageCount\" content=\"0\"/>\n"
                          "<meta name=\"dtb:maxPageNumber\" content=\"0\"/>\n</head>\n<docTitle><text>" +
                          xmlText(fullTitle) + "</text></docTitle>\n<navMap>\n";
        // Each included element gets a navPoint, np1, np2 and so on, with playOrder equal to its
        // position; the map is flat, matching dtb:depth 1.
        int n = 0;
        for (int i : included) {
            ++n;
            long number = i < static_cast<int>(context.numbers.size()) ? context.numbers[i] : 0;
            ncx += "<navPoint id=\"np" + std::to_string(n) + "\" playOrder=\"" + std::to_string(n) +
                   "\"><navLabel><text>" + xmlText(render::displayTitle(book, style, els[i], number)) +
                   "</text></navLabel><content src=\"" + xmlAttr(link(els[i])) + "\"/></navPoint>\n";
        }
        ncx += "</navMap>\n</ncx>\n";
        files.emplace_back("toc.ncx", std::move(ncx));
    }

    // The package document.
    std::string opf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    std::string meta;
    auto line = [&](std::string s) { meta += "    " + s + "\n"; };
    // Keeps digits and X, upper-casing x, so "123-4-5x" becomes "12345X".
    const std::string isbnDigits = [&] {
        std::string out;
        for (char c : model::str(book, "isbn"))
            if ((c >= '0' && c <= '9') || c == 'X' || c == 'x') out += c == 'x' ? 'X' : c;
        return out;
    }();
    // Lead creator and the other contributors.
    std::string leadName = text::trim(model::str(book, "author"));
    std::string leadRole = "aut";
    std::vector<std::pair<std::string, std::string>> others;  // name, role
    {
        const Json contributors = book.contains("contributors") && book["contributors"].is_array()
                                      ? book["contributors"]
                                      : Json::array();
        int editor = -1;
        // With no author, the first contributor with role "edt" and a non-blank name becomes the
        // lead creator and is skipped among the others, by the same rule as the missing-author
        // warning.
        if (leadName.empty())
            for (int k = 0; k < static_cast<int>(contributors.size()); ++k)
                if (contributors[k].is_object() && model::str(contributors[k], "role") == "edt" &&
                    !text::trim(model::str(contributors[k], "name")).empty()) {
                    editor = k;
                    leadName = text::trim(model::str(contributors[k], "name"));
                    leadRole = "edt";
                    break;
                }
        for (int k = 0; k < static_cast<int>(contributors.size()); ++k) {
            if (k == editor || !contributors[k].is_object()) continue;
            std::string name = text::trim(model::str(contributors[k], "name"));
            if (name.empty()) continue;
            // A missing or empty role counts as "aut", so such contributors are written as
            // creators.
            std::string role = model::str(contributors[k], "role", "aut");
            others.emplace_back(name, role.empty() ? "aut" : role);
        }
    }
    const Json listing = book.contains("listing") && book["listing"].is_object() ? book["listing"] : Json::object();
    const std::string description = plainDescription(model::str(listing, "description"));
    const std::string series = text::trim(model::str(book, "seriesName"));
    const std::string seriesNumber = text::trim(model::str(book, "seriesNumber"));
    // A bonus book can hide its series in the ebook; that holds for every format.
    const bool seriesHidden = !model::str(book, "bonusFor").empty() && !model::isTrue(book, "bonusSeriesInEbook");
    const bool withSeries = !series.empty() && !seriesHidden;
    const std::string targetLabel = info->label;

    if (!epub2) {
        opf += "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\" "
               "xml:lang=\"" + xmlAttr(language) + "\">\n";
        opf += "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
        // The urn:uuid identifier is the package's unique identifier; an ISBN is added as a second
        // identifier.
        line("<dc:identifier id=\"bookid\">" + xmlText(identifier) + "</dc:identifier>");
        if (!isbnDigits.empty()) line("<dc:identifier id=\"isbn\">urn:isbn:" + isbnDigits + "</dc:identifier>");
        line("<dc:title id=\"title\">" + xmlText(fullTitle) + "</dc:title>");
        // An empty dc:creator makes the package invalid, so a book without an
        // author (or editor) names none; the build warns about it instead.
        if (!leadName.empty()) {
            line("<dc:creator id=\"creator\">" + xmlText(leadName) + "</dc:creator>");
            line("<meta refines=\"#creator\" property=\"role\" scheme=\"marc:relators\">" + xmlText(leadRole) +
                 "</meta>");
        }
        for (std::size_t k = 0; k < others.size(); ++k) {
            // Other authors become further dc:creator elements and every other role a
            // dc:contributor, each refined with its relator role.
            std::string tag = others[k].second == "aut" ? "dc:creator" : "dc:contributor";
            std::string id = "contrib" + std::to_string(k);
            line("<" + tag + " id=\"" + id + "\">" + xmlText(others[k].first) + "</" + tag + ">");
            line("<meta refines=\"#" + id + "\" property=\"role\" scheme=\"marc:relators\">" +
                 xmlText(others[k].second) + "</meta>");
        }
        if (std::string p = text::trim(model::str(book, "publisher")); !p.empty())
            line("<dc:publisher>" + xmlText(p) + "</dc:publisher>");
        if (!description.empty()) line("<dc:description>" + xmlText(description) + "</dc:description>");
        line("<dc:language>" + xmlText(language) + "</dc:language>");
        // dcterms:modified takes whole seconds, hence isoSeconds.
        line("<meta property=\"dcterms:modified\">" + isoSeconds(now) + "</meta>");
        if (withSeries) {
            line("<meta property=\"belongs-to-collection\" id=\"series\">" + xmlText(series) + "</meta>");
            line("<meta refines=\"#series\" property=\"collection-type\">series</meta>");
            if (!seriesNumber.empty())
                line("<meta refines=\"#series\" property=\"group-position\">" + xmlText(seriesNumber) + "</meta>");
        }
        // The series is also written as calibre metadata, the only series form the EPUB 2 branch
        // carries.
        if (withSeries) {
            line("<meta name=\"calibre:series\" content=\"" + xmlAttr(series) + "\"/>");
            if (!seriesNumber.empty())
                line("<meta name=\"calibre:series_index\" content=\"" + xmlAttr(seriesNumber) + "\"/>");
        }
        if (!coverFile.empty()) line("<meta name=\"cover\" content=\"cover-image\"/>");
        line("<meta name=\"generator\" content=\"Orvelle\"/>");
        line("<meta name=\"orvelle-target-platform\" content=\"" + xmlAttr(targetLabel) + "\"/>");
        // Categories, then keywords, become dc:subject elements, trimmed, with blanks and repeats
        // dropped through the set.
        std::set<std::string> subjects;
        for (const char* key : {"categories", "keywords"})
            if (listing.contains(key))
                for (const std::string& s : listOf(listing[key])) {
                    std::string t = text::trim(s);
                    if (!t.empty() && subjects.insert(t).second) line("<dc:subject>" + xmlText(t) + "</dc:subject>");
                }
        PictureCount pictures = countPictures(book);
        line("<meta property=\"schema:accessMode\">textual</meta>");
        // visual is added when there are pictures; if any lacks a description, text alone is not
        // sufficient, so accessModeSufficient becomes "textual,visual".
        if (pictures.any) line("<meta property=\"schema:accessMode\">visual</meta>");
        line(std::string("<meta property=\"schema:accessModeSufficient\">") +
             (pictures.any && !pictures.allDescribed ? "textual,visual" : "textual") + "</meta>");
        for (const char* f : {"structuralNavigation", "tableOfContents", "readingOrder", "displayTransformability"})
            line(std::string("<meta property=\"schema:accessibilityFeature\">") + f + "</meta>");
        if (pictures.any && pictures.allDescribed)
            line("<meta property=\"schema:accessibilityFeature\">alternativeText</meta>");
        line("<meta property=\"schema:accessibilityHazard\">none</meta>");
        std::string summary = "Reflowable text that readers can resize and restyle, with a table of contents and a "
                              "heading for each chapter, in reading order.";
        if (pictures.any)
            summary += pictures.allDescribed ? " Every picture has a text description."
                                             : " Some pictures have no text description.";
        line("<meta property=\"schema:accessibilitySummary\">" + xmlText(summary) + "</meta>");
        opf += meta + "  </metadata>\n";
    } else {
        opf += "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"bookid\">\n";
        opf += "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\">\n";
        line("<dc:identifier id=\"bookid\" opf:scheme=\"UUID\">" + xmlText(identifier) + "</dc:identifier>");
        if (!isbnDigits.empty()) line("<dc:identifier opf:scheme=\"ISBN\">" + isbnDigits + "</dc:identifier>");
        line("<dc:title>" + xmlText(fullTitle) + "</dc:title>");
        if (!leadName.empty())
            line("<dc:creator opf:role=\"" + xmlAttr(leadRole) + "\">" + xmlText(leadName) + "</dc:creator>");
        for (const auto& [name, role] : others) {
            std::string tag = role == "aut" ? "dc:creator" : "dc:contributor";
            line("<" + tag + " opf:role=\"" + xmlAttr(role) + "\">" + xmlText(name) + "</" + tag + ">");
        }
        if (std::string p = text::trim(model::str(book, "publisher")); !p.empty())
            line("<dc:publisher>" + xmlText(p) + "</dc:publisher>");
        if (!description.empty()) line("<dc:description>" + xmlText(description) + "</dc:description>");
        line("<dc:language>" + xmlText(language) + "</dc:language>");
        // EPUB 2 takes only the date, the first 10 characters.
        line("<dc:date opf:event=\"modification\">" + isoSeconds(now).substr(0, 10) + "</dc:date>");
        if (withSeries) {
            line("<meta name=\"calibre:series\" content=\"" + xmlAttr(series) + "\"/>");
            if (!seriesNumber.empty())
                line("<meta name=\"calibre:series_index\" content=\"" + xmlAttr(seriesNumber) + "\"/>");
        }
        if (!coverFile.empty()) line("<meta name=\"cover\" content=\"cover-image\"/>");
        line("<meta name=\"generator\" content=\"Orvelle\"/>");
        line("<meta name=\"orvelle-target-platform\" content=\"" + xmlAttr(targetLabel) + "\"/>");
        opf += meta + "  </metadata>\n";
    }
    // The manifest order is nav, ncx, css, ornament, cover image, cover page, pictures, emoji,
    // fonts, then pages.
    opf += "  <manifest>\n" + manifestHead + manifest.items + "  </manifest>\n";
    // The spine is the cover page, then every page in order, with picture pages before their
    // elements.
    opf += "  <spine toc=\"ncx\">\n";
    if (!coverPage.empty()) opf += "    <itemref idref=\"cover\"/>\n";
    for (const Page& page : pages) opf += "    <itemref idref=\"" + xmlAttr(page.id) + "\"/>\n";
    opf += "  </spine>\n  <guide>\n";
    if (!coverPage.empty()) opf += "    <reference type=\"cover\" title=\"Cover\" href=\"cover.xhtml\"/>\n";
    // The contents reference falls back to nav.xhtml in EPUB 3; EPUB 2 without a contents element
    // has none.
    if (!contentsFile.empty() || !epub2)
        opf += "    <reference type=\"toc\" title=\"" + xmlAttr(contentsWord) + "\" href=\"" +
               xmlAttr(contentsFile.empty() ? "nav.xhtml" : contentsFile) + "\"/>\n";
    if (!startFile.empty()) opf += "    <reference type=\"text\" title=\"Start\" href=\"" + xmlAttr(startFile) + "\"/>\n";
    opf += "  </guide>\n</package>\n";

    // Pages in their final form.
    auto finish = [&](std::string doc) {
        if (epub2) return toEpub2Page(doc);
        if (kepub) return kepubPage(doc);
        return doc;
    };
    // tolino id fixing applies to every .xhtml, .opf and .ncx file, nav.xhtml included, so ids and
    // the references to them change together.
    auto fix = [&](std::string text) { return platform == "tolino" ? tolinoFixIds(text) : text; };
    if (!coverPage.empty()) files.emplace_back("cover.xhtml", finish(coverPage));
    for (Page& page : pages) files.emplace_back(page.file, finish(std::move(page.xhtml)));
    files.emplace_back("content.opf", std::move(opf));
    // Files go into the zip in the order queued: ornament, cover, pictures, emoji, fonts,
    // stylesheet, nav, toc.ncx, cover page, pages, then content.opf.
    for (auto& [name, bytes] : files) {
        if (name == "css/book.css" && epub2) bytes = toEpub2CSS(bytes);
        bool isText = name.ends_with(".xhtml") || name.ends_with(".opf") || name.ends_with(".ncx");
        if (isText) bytes = fix(std::move(bytes));
        if (auto s = add("OEBPS/" + name, std::move(bytes)); !s) return fail(s.error());
    }
    auto finished = zipWriter.finish();
    if (!finished) return fail(finished.error());
    result.bytes = std::move(*finished);
    return result;
}

}  // namespace

// Prepares one copy of the book for every store, then builds each store's file through the pool
// with one EpubShared, so equal pictures, pages, blocks, subsets and compressed entries are made
// once. Each store gets its own result, success or failure.
std::vector<Result<EpubFile>> buildEpubs(const Json& sourceBook, const std::vector<EpubOptions>& stores,
                                         TaskPool& pool) {
    // The book is read through a copy: measuring heading pictures writes their
    // sizes, which the caller stores from `changes`. Every store's file shares
    // the one identifier settled here.
    if (stores.empty()) return {};  // a run of print or Word files alone
    Json book = sourceBook;
    Json changes = Json::object();
    EpubShared shared;
    if (readableBook(book)) {
        // If measuring heading pictures wrote sizes into the copy, they are handed back in changes
        // for the caller to save.
        if (render::headImageSizes(book)) changes["headImages"] = book["headImages"];
        // A missing or non-v4 uuid is replaced once here, so all stores share one identifier and
        // the caller can store it.
        if (!isUuidV4(model::str(book, "uuid"))) {
            changes["uuid"] = uuidV4();
            book["uuid"] = changes["uuid"];
        }
        // Every store reads the same blocks out of the same markup: parsed
        // once, each element on whichever thread is free.
        const Json& els = book["elements"];
        // Each element's HTML is parsed into blocks ahead of time; non-objects and empty markup
        // are skipped.
        pool.forEach(els.size(), [&](std::size_t i) {
            if (!els[i].is_object()) return;
            const std::string html = model::str(els[i], "html");
            if (!html.empty()) shared.blocks.get(html, [&] { return render::toBlocks(html); });
        });
    }
    return pool.map<Result<EpubFile>>(stores.size(),
                                      [&](std::size_t k) { return buildOne(book, stores[k], changes, shared, pool); });
}

Result<EpubFile> buildEpub(const Json& book, const EpubOptions& options) {
    // Goes through buildEpubs, so a single store gets the same uuid and heading-picture
    // preparation as a batch.
    return std::move(buildEpubs(book, {options}).front());
}

}  // namespace orvelle::ebook
