// orvelle pdf-ops: writes pages of drawing operations as a PDF, or one of
// them as a picture, through the very writer and painter the print job and
// the preview use. It serves to look at what the writers make of a page
// until books are laid out here.
#include <cmath>
#include <iostream>
#include <map>
#include <set>

#include "cli/cli.h"
#include "core/base/base64.h"
#include "core/base/json.h"
#include "core/print/page_ops.h"
#include "core/print/page_picture.h"
#include "core/print/pdf_writer.h"
#include "core/print/shaping_faces.h"

namespace orvelle::cli {

namespace {

// Printed with exit 0 on --help or -h, unless an earlier argument was already rejected.
const char* const PDF_OPS_HELP =
    "Usage: orvelle pdf-ops PAGES.json -o OUT.pdf [--bleed PT]\n"
    "       orvelle pdf-ops PAGES.json -o OUT.png [--page N] [--scale S] [--bleed PT]\n"
    "\n"
    "Writes pages of drawing operations as a print PDF, or page N (from 1) as a\n"
    "PNG picture painted as the preview paints it. PAGES.json holds\n"
    "  {\"W\", \"H\" (trim size in points), \"pages\": [{\"ops\": [...], ...}],\n"
    "   \"bleed\" (points, optional), \"book\": {\"title\", \"author\"}, \"lang\",\n"
    "   \"images\": {KEY: data address or file}, \"fonts\": {FAMILY: {VARIANT: file}}}\n"
    "Text operations name faces as FAMILY-VARIANT (\"eb-garamond-italic\");\n"
    "families not under \"fonts\" come from the font library. --bleed overrides\n"
    "the file's bleed. Relative files are read from PAGES.json's folder.\n";

// Lowercases ASCII letters only in the text's tail, so tail must be given in lowercase: "OUT.PNG"
// matches ".png", and a text shorter than tail never matches.
bool endsWith(const std::string& text, std::string_view tail) {
    if (text.size() < tail.size()) return false;
    std::string end = text.substr(text.size() - tail.size());
    for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return end == tail;
}

// Keeps the trailing slash so that a file name can be appended directly: "books/p.json" gives
// "books/", and a path without '/' gives "".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// An empty path or one starting with '/' is returned unchanged. Anything else is prefixed: folder
// "books/" and "a.png" give "books/a.png".
std::string resolve(const std::string& folder, const std::string& path) {
    return path.empty() || path[0] == '/' ? path : folder + path;
}

// Accepts only a whole-string finite number: "12pt" stops after 2 of 4 characters and is rejected,
// "inf" and "nan" fail isfinite, and "" or "abc" make stod throw, which is caught.
std::optional<double> number(const std::string& text) {
    try {
        std::size_t used = 0;
        double value = std::stod(text, &used);
        if (used == text.size() && std::isfinite(value)) return value;
    } catch (...) {
    }
    return std::nullopt;
}

// A missing field or one that isn't a string gives "".
std::string textField(const json::Json& object, const char* name) {
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

}  // namespace

int runPdfOps(const std::vector<std::string>& args) {
    std::string input, out;
    std::optional<double> bleed;
    double scale = 2;
    int pageNumber = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << PDF_OPS_HELP;
            return 0;
        }
        if (a == "-o" || a == "--out" || a == "--bleed" || a == "--page" || a == "--scale") {
            if (i + 1 >= args.size()) return complain(a + " needs a value.", EXIT_USAGE);
            const std::string& value = args[++i];
            if (a == "-o" || a == "--out") {
                out = value;
                continue;
            }
            auto n = number(value);
            // --bleed accepts 0, while --page and --scale must be above 0. --page drops any
            // fraction when cast, so 2.7 becomes page 2.
            if (!n || *n < 0 || (a != "--bleed" && *n <= 0))
                return complain(a + " needs a positive number, not “" + value + "”.", EXIT_USAGE);
            if (a == "--bleed") bleed = *n;
            if (a == "--scale") scale = *n;
            if (a == "--page") pageNumber = static_cast<int>(*n);
        } else if (input.empty() && (a == "-" || a.rfind('-', 0) != 0)) {
            input = a;
        } else {
            return complain("orvelle pdf-ops has no option “" + a + "”; run orvelle pdf-ops --help.", EXIT_USAGE);
        }
    }
    if (input.empty() || out.empty()) return complain("orvelle pdf-ops needs PAGES.json and -o OUT.", EXIT_USAGE);
    // The extension check is case-insensitive and chooses the output: .png paints one page, .pdf
    // writes all pages.
    bool png = endsWith(out, ".png");
    if (!png && !endsWith(out, ".pdf")) return complain("-o names a .pdf or a .png file.", EXIT_USAGE);

    auto text = readFile(input);
    if (!text) return complain("Orvelle couldn’t read “" + input + "”.", EXIT_USAGE);
    auto doc = json::parse(*text);
    if (!doc || !doc->is_object()) return complain("“" + input + "” isn’t a JSON object.", EXIT_USAGE);
    // For "-" there is no folder, so relative picture and font files are looked up from the
    // current folder.
    std::string folder = input == "-" ? "" : folderOf(input);

    // Pictures named by file become data addresses, as the page hands them.
    if (auto images = doc->find("images"); images != doc->end() && images->is_object()) {
        // Entries that aren't strings or already start with "data:" are left alone. The rest are
        // rewritten in place in doc, which must happen before layoutFromJson reads the images
        // below.
        for (auto& [key, value] : images->items()) {
            if (!value.is_string() || value.get_ref<const std::string&>().rfind("data:", 0) == 0) continue;
            std::string path = resolve(folder, value.get<std::string>());
            auto bytes = readFile(path);
            // A picture file that can't be read stops the run with EXIT_FAILED, unlike the input
            // file, which gives EXIT_USAGE.
            if (!bytes) return complain("Orvelle couldn’t read the picture “" + path + "”.", EXIT_FAILED);
            std::string type = print::pictureType(*bytes);
            // Bytes whose type pictureType can't tell are labelled application/octet-stream.
            value = "data:" + (type.empty() ? std::string("application/octet-stream") : type) + ";base64," +
                    base64Encode(*bytes);
        }
    }
    auto layout = print::layoutFromJson(*doc);
    if (!layout) return complain(layout.error(), EXIT_FAILED);

    // Fonts named by file for this run, the library for every other family.
    std::map<std::string, std::map<std::string, std::string>> files;
    // Builds family → variant → resolved path. Families that aren't objects and variant paths that
    // aren't strings are skipped.
    if (auto fonts = doc->find("fonts"); fonts != doc->end() && fonts->is_object())
        for (const auto& [family, variants] : fonts->items())
            if (variants.is_object())
                for (const auto& [variant, path] : variants.items())
                    if (path.is_string()) files[family][variant] = resolve(folder, path.get<std::string>());
    print::FontSource library = print::libraryFontSource();
    print::FontSource source;
    // These lambdas capture files and library by reference. Both live until runPdfOps returns, as
    // faces does.
    source.variants = [&](std::string_view family) -> std::optional<std::vector<std::string>> {
        auto found = files.find(std::string(family));
        // A family listed under "fonts" never falls back to the library, even for a variant the
        // file doesn't name. Asking for such a variant fails with "missing FAMILY-VARIANT".
        if (found == files.end()) return library.variants(family);
        std::vector<std::string> list;
        for (const auto& entry : found->second) list.push_back(entry.first);
        return list;
    };
    source.bytes = [&](std::string_view family, std::string_view variant) -> Result<std::string> {
        auto found = files.find(std::string(family));
        if (found == files.end()) return library.bytes(family, variant);
        auto path = found->second.find(std::string(variant));
        if (path == found->second.end()) return fail("missing " + std::string(family) + "-" + std::string(variant));
        auto bytes = readFile(path->second);
        if (!bytes) return fail("missing " + path->second);
        return *bytes;
    };
    print::FaceSet faces(source);
    std::set<std::string> families;
    // Only families named by text operations are loaded. A face key that splitFaceKey can't split
    // adds no family.
    for (const auto& page : layout->pages)
        for (const auto& op : page.ops)
            if (const auto* t = std::get_if<print::TextOp>(&op.body))
                if (auto split = print::splitFaceKey(t->face)) families.insert(split->first);
    for (const auto& family : families) {
        Status loaded = faces.loadFamily(family);
        // The preview draws a face it lacks in a plain serif; the PDF cannot.
        if (!loaded && !png) return complain(loaded.error(), EXIT_FAILED);
    }

    // Bleed order is: the --bleed option, then the file's numeric "bleed" raised to at least 0 (so
    // -3 gives 0), then 0.
    double b = 0;
    if (bleed)
        b = *bleed;
    else if (auto field = doc->find("bleed"); field != doc->end() && field->is_number())
        b = std::max(0.0, field->get<double>());
    std::string bytes;
    if (png) {
        print::PagePictureOptions options;
        options.scale = scale;
        options.bleed = b;
        // The page is numbered from 1 on the command line and from 0 for pagePicture.
        auto picture = print::pagePicture(*layout, pageNumber - 1, faces, options);
        if (!picture) return complain(picture.error(), EXIT_FAILED);
        bytes = std::move(*picture);
    } else {
        print::PdfOptions options;
        options.bleed = b;
        // Title and author are read only from an object "book". Otherwise they stay at the
        // defaults of PdfOptions.
        if (auto book = doc->find("book"); book != doc->end() && book->is_object()) {
            options.title = textField(*book, "title");
            options.author = textField(*book, "author");
        }
        options.language = textField(*doc, "lang");
        auto pdf = print::writePdf(*layout, faces, options);
        if (!pdf) return complain(pdf.error(), EXIT_FAILED);
        bytes = std::move(*pdf);
    }
    // The file is written only after the whole PDF or picture was made.
    if (auto written = writeFileAtomic(out, bytes); !written) return complain(written.error(), EXIT_FAILED);
    return 0;
}

}  // namespace orvelle::cli
