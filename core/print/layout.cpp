// The layout: everything a pass needs is prepared once (fonts, the
// hyphenator, every picture in the form it will be drawn), then the book is
// composed. A book with a contents page is composed again, so that the
// contents show the page labels the previous pass gave each element.
#include "core/print/engine.h"

#include <algorithm>
#include <cmath>

#include "core/base/base64.h"
#include "core/base/vips_image.h"
#include "core/print/edges.h"
#include "core/print/hyphen.h"
#include "core/print/ornament_picture.h"
#include "core/print/pdf_images.h"
#include "core/print/shaping_faces.h"
#include "core/render/numbering.h"
// Last: maps the libvips names used below onto the table loaded at run time.
#include "core/base/vips_calls.h"

namespace orvelle::print {

namespace {

using json::Json;

constexpr int ORNAMENT_MIN_WIDTH = 600;
constexpr int SPREAD_MAX_HEIGHT = 3000;
constexpr int SPREAD_MIN_HEIGHT = 800;
constexpr int CROP_QUALITY = 92;
// A contents page that grows by a page moves every later label, so passes
// repeat until the labels settle; a book whose labels flip between two
// layouts must still end.
constexpr int MAX_PASSES = 4;

const Json& field(const Json& record, std::string_view key) {
    static const Json NONE;
    if (!record.is_object()) return NONE;
    auto it = record.find(std::string(key));
    return it == record.end() ? NONE : *it;
}

std::string text(const Json& record, std::string_view key) {
    const Json& value = field(record, key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

bool flag(const Json& record, std::string_view key, bool otherwise = false) {
    const Json& value = field(record, key);
    return value.is_boolean() ? value.get<bool>() : otherwise;
}

// A picture named either by its address or by a record holding it in `src`.
std::string pictureSource(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return text(value, "src");
}

// ---- pixel work for the derived pictures ----

using vips::Image;

using vips::step;

Image openPicture(std::string_view bytes) {
    if (!vips::start()) return nullptr;
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_RANDOM, nullptr);
    if (!image) {
        vips_error_clear();
        return nullptr;
    }
    Image out(image);
    // Prepared content pictures are opaque JPEGs already; anything with alpha
    // goes on white like the page it is printed on.
    if (vips_image_hasalpha(out.get())) {
        VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
        bool flat = step(out, [&](VipsImage* in, VipsImage** o) { return vips_flatten(in, o, "background", white, nullptr); });
        vips_area_unref(VIPS_AREA(white));
        if (!flat) return nullptr;
    }
    if (vips_image_get_format(out.get()) != VIPS_FORMAT_UCHAR &&
        !step(out, [](VipsImage* in, VipsImage** o) { return vips_cast(in, o, VIPS_FORMAT_UCHAR, nullptr); }))
        return nullptr;
    return out;
}

std::optional<Picture> jpegOf(VipsImage* image) {
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_jpegsave_buffer(image, &buffer, &length, "Q", CROP_QUALITY, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    Picture picture;
    picture.bytes.assign(static_cast<const char*>(buffer), length);
    g_free(buffer);
    picture.type = "image/jpeg";
    picture.aspect = static_cast<double>(vips_image_get_width(image)) / vips_image_get_height(image);
    return picture;
}

// The picture scaled to cover (fill) or fit inside a width × height canvas,
// centred, on white.
Image onCanvas(Image image, int width, int height, bool fill) {
    double pw = vips_image_get_width(image.get()), ph = vips_image_get_height(image.get());
    double scale = fill ? std::max(width / pw, height / ph) : std::min(width / pw, height / ph);
    if (std::abs(scale - 1) > 1e-9 &&
        !step(image, [&](VipsImage* in, VipsImage** o) { return vips_resize(in, o, scale, nullptr); }))
        return nullptr;
    VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
    bool placed = step(image, [&](VipsImage* in, VipsImage** o) {
        return vips_gravity(in, o, VIPS_COMPASS_DIRECTION_CENTRE, width, height, "extend", VIPS_EXTEND_BACKGROUND,
                            "background", white, nullptr);
    });
    vips_area_unref(VIPS_AREA(white));
    return placed ? std::move(image) : nullptr;
}

Image region(const Image& image, int left, int top, int width, int height) {
    VipsImage* out = nullptr;
    if (vips_extract_area(image.get(), &out, left, top, width, height, nullptr) != 0 || !out) {
        vips_error_clear();
        return nullptr;
    }
    return Image(out);
}

// A full-page picture cropped, centred, to a box's aspect.
std::optional<Picture> fillCrop(std::string_view bytes, double aspect) {
    Image image = openPicture(bytes);
    if (!image || !(aspect > 0)) return std::nullopt;
    int pw = vips_image_get_width(image.get()), ph = vips_image_get_height(image.get());
    int width = pw, height = ph;
    if (static_cast<double>(pw) / ph > aspect)
        width = std::max(1, static_cast<int>(std::lround(ph * aspect)));
    else
        height = std::max(1, static_cast<int>(std::lround(pw / aspect)));
    Image crop = region(image, (pw - width) / 2, (ph - height) / 2, width, height);
    if (!crop) return std::nullopt;
    return jpegOf(crop.get());
}

// A two-page picture: one white canvas as wide as both spread boxes, the
// picture covering or fitting it, cut where the left box ends.
std::optional<std::pair<Picture, Picture>> spreadHalves(std::string_view bytes, const PrintResources::Box& left,
                                                        const PrintResources::Box& right, bool fill) {
    Image image = openPicture(bytes);
    if (!image || !(left.h > 0) || !(left.w > 0) || !(right.w > 0)) return std::nullopt;
    int ph = vips_image_get_height(image.get());
    int height = std::min(SPREAD_MAX_HEIGHT, std::max(ph, SPREAD_MIN_HEIGHT));
    int width = static_cast<int>(std::lround((left.w + right.w) * height / left.h));
    int cut = static_cast<int>(std::lround(left.w * height / left.h));
    if (width < 2 || cut < 1 || cut >= width) return std::nullopt;
    Image canvas = onCanvas(std::move(image), width, height, fill);
    if (!canvas) return std::nullopt;
    Image leftHalf = region(canvas, 0, 0, cut, height);
    Image rightHalf = region(canvas, cut, 0, width - cut, height);
    if (!leftHalf || !rightHalf) return std::nullopt;
    auto l = jpegOf(leftHalf.get());
    auto r = jpegOf(rightHalf.get());
    if (!l || !r) return std::nullopt;
    return std::make_pair(std::move(*l), std::move(*r));
}

// ---- preparing ----

class Preparer {
public:
    Preparer(const Json& model, PrintResources& res) : model_(model), res_(res), grey_(!flag(model, "colorImages")) {}

    Status fonts() {
        static constexpr std::string_view ROLES[] = {"body", "head", "num",  "mono", "drop",
                                                     "sans", "note", "note2", "note3"};
        const Json& fonts = field(model_, "fonts");
        std::vector<std::string> families;
        for (std::string_view role : ROLES) {
            std::string family = text(fonts, role);
            if (!family.empty()) families.push_back(family);
        }
        families.emplace_back(FALLBACK);
        std::set<std::string> loaded;
        for (const std::string& family : families) {
            if (!loaded.insert(family).second) continue;
            Status status = res_.faces->loadFamily(family);
            if (!status) return fail(status.error());
        }
        return ok();
    }

    Status hyphenator() {
        if (!flag(model_, "hyphenate", true)) return ok();
        std::string lang = text(model_, "lang");
        auto hyphenator = loadHyphenator(lang.empty() ? "en" : lang);
        if (!hyphenator) return fail(hyphenator.error());
        res_.hyphenator = *hyphenator;
        return ok();
    }

    // A content picture that cannot be decoded is left out, and the author
    // is told which element it belongs to: one damaged picture must not cost
    // the whole book its PDF. The engine draws nothing for a picture it was
    // not given, so no hole of its size is left either.
    void contentPicture(const std::string& source, const Json& el) {
        if (source.empty() || res_.images.count(source)) return;
        if (unreadable_.count(source)) return warnAbout(el);
        auto bytes = dataAddressBytes(source);
        if (!bytes) return;
        auto picture = rasterize(*bytes, grey_, 0, false);
        if (!picture) {
            unreadable_.insert(source);
            // A picture library that couldn't be loaded is said once, in its
            // own words, besides the elements whose pictures are left out.
            if (picture.error() != UNREADABLE_PICTURE) warnOnce(picture.error());
            return warnAbout(el);
        }
        res_.images.emplace(source, std::move(*picture));
    }

    void pictures() {
        const Json& elements = field(model_, "elements");
        if (!elements.is_array()) return;
        for (const Json& el : elements) {
            const Json& blocks = field(el, "blocks");
            if (blocks.is_array())
                for (const Json& block : blocks)
                    if (text(block, "type") == "image") contentPicture(text(block, "src"), el);
            for (std::string_view key : {"image", "headImage", "picturePage"})
                contentPicture(pictureSource(field(el, key)), el);
            const Json& logo = field(field(el, "titlePage"), "logo");
            contentPicture(text(logo, "src"), el);
        }
    }

    // Emoji are a nicety: one that cannot be prepared stays text.
    void emoji() {
        const Json& map = field(model_, "emoji");
        if (!map.is_object()) return;
        for (const auto& [key, value] : map.items()) {
            if (!value.is_string()) continue;
            auto bytes = dataAddressBytes(value.get<std::string>());
            if (!bytes) continue;
            auto picture = rasterize(*bytes, grey_, 0, true);
            if (picture) res_.images.insert_or_assign("emoji:" + key, std::move(*picture));
        }
    }

    void fullPages(const Engine& geometry) {
        const Json& elements = field(model_, "elements");
        if (!elements.is_array()) return;
        for (const Json& el : elements) {
            if (text(el, "type") == "fullimage") {
                std::string extent = text(el, "extent");
                if (extent.empty()) extent = "margins";
                if (extent == "bleed") res_.needsBleed = true;
                derive(geometry, pictureSource(field(el, "image")), extent, text(el, "span") == "spread",
                       text(el, "scale") == "fill");
            }
            std::string page = pictureSource(field(el, "picturePage"));
            if (!page.empty()) {
                std::string extent = text(el, "picturePageExtent");
                if (extent.empty()) extent = "margins";
                if (extent == "bleed") res_.needsBleed = true;
                derive(geometry, page, extent, flag(el, "pictureSpread"), extent == "bleed");
            }
        }
    }

    void ornament() {
        std::string address = text(model_, "ornamentImg");
        if (!address.empty()) {
            if (auto bytes = dataAddressBytes(address)) {
                auto picture = ornamentPicture(*bytes, grey_);
                if (picture) {
                    res_.images.insert_or_assign("ornament", std::move(*picture));
                    return;
                }
            }
        }
        // The built-in ornament is drawn in near-black, so it prints grey.
        std::string svg = text(model_, "ornamentSVG");
        if (svg.empty()) return;
        auto picture = ornamentPicture(svg, true);
        if (picture) res_.images.insert_or_assign("ornament", std::move(*picture));
    }

    // A drawing in the small language of the built-in ornaments is drawn
    // here, crisp at the printed size; any other picture is the picture
    // library's.
    static Result<Picture> ornamentPicture(std::string_view bytes, bool grey) {
        if (auto drawn = drawOrnament(bytes, ORNAMENT_MIN_WIDTH, grey)) return std::move(*drawn);
        return rasterize(bytes, grey, ORNAMENT_MIN_WIDTH, false);
    }

private:
    // One warning per element, however many of its pictures failed.
    void warnAbout(const Json& el) {
        const Json& index = field(el, "index");
        warnOnce(render::unreadablePictureText(text(el, "name"), index.is_number_integer() ? index.get<int>() + 1 : 0));
    }

    void warnOnce(std::string sentence) {
        if (std::find(res_.warnings.begin(), res_.warnings.end(), sentence) == res_.warnings.end())
            res_.warnings.push_back(std::move(sentence));
    }

    // The halves of a spread ("#L", "#R") or the crop of a filled page
    // ("#fill:" + extent), made from the prepared picture so they share its
    // colour treatment. A picture that cannot be cut is drawn whole instead.
    void derive(const Engine& geometry, const std::string& source, const std::string& extent, bool spread, bool fill) {
        auto prepared = res_.images.find(source);
        if (source.empty() || prepared == res_.images.end()) return;
        const std::string& bytes = prepared->second.bytes;
        if (spread) {
            if (res_.images.count(source + "#L")) return;
            auto halves = spreadHalves(bytes, imageBox(geometry, extent, Side::Verso, true),
                                       imageBox(geometry, extent, Side::Recto, true), fill);
            if (!halves) return;
            res_.images.insert_or_assign(source + "#L", std::move(halves->first));
            res_.images.insert_or_assign(source + "#R", std::move(halves->second));
        } else if (fill) {
            std::string key = source + "#fill:" + extent;
            if (res_.images.count(key)) return;
            PrintResources::Box box = imageBox(geometry, extent, Side::Recto, false);
            if (!(box.h > 0)) return;
            auto crop = fillCrop(bytes, box.w / box.h);
            if (crop) res_.images.insert_or_assign(key, std::move(*crop));
        }
    }

    const Json& model_;
    PrintResources& res_;
    bool grey_;
    std::set<std::string> unreadable_;
};

bool hasContents(const Json& model) {
    const Json& elements = field(model, "elements");
    if (!elements.is_array()) return false;
    return std::any_of(elements.begin(), elements.end(), [](const Json& el) { return text(el, "type") == "toc"; });
}

std::unique_ptr<Engine> runPass(const Json& model, PrintResources& res, const std::map<std::string, std::string>& labels,
                                std::map<std::string, std::string>& labelsOut) {
    auto engine = std::make_unique<Engine>(model, res);
    engine->labels = labels;
    const Json& elements = field(model, "elements");
    int count = elements.is_array() ? static_cast<int>(elements.size()) : 0;
    for (int el = 0; el < count; ++el) composeLevel(*engine, el);
    // Notes still waiting after the last element get pages of their own; each
    // such page takes at least one line, so this ends.
    while (!engine->fnCarry.empty()) engine->newPage(-1);
    if (engine->page >= 0) engine->flushNotes(engine->page);
    // The book ends on a verso.
    if (engine->pages.size() % 2 == 1) {
        engine->newPage(-1, PageOptions{false, true, false});
        engine->flushNotes(engine->page);
    }
    paintBackgrounds(*engine);
    placeEdges(*engine);
    labelsOut = decorate(*engine);
    return engine;
}

// Pictures print sharp from 300 pixels to the inch; fewer print soft or
// blocky. One warning per picture, at the lowest resolution it prints at.
void warnLowResolution(const std::vector<Page>& pages, const Json& model, const Pictures& images,
                       std::vector<std::string>& warnings) {
    std::map<std::string, std::pair<double, int>> lowest;  // key -> (ppi, element)
    for (const Page& page : pages)
        for (const DrawOp& op : page.ops) {
            const auto* image = std::get_if<ImageOp>(&op.body);
            if (!image || image->w <= 0) continue;
            auto picture = images.find(image->key);
            // Content pictures only: emoji, ornaments, backgrounds and edges
            // are the book design's, made at the size they print.
            if (picture == images.end() || picture->second.sourceWidth <= 0 || image->key.rfind("data:", 0) != 0)
                continue;
            double ppi = picture->second.sourceWidth / (image->w / 72);
            auto [at, added] = lowest.try_emplace(image->key, ppi, page.el);
            if (!added && ppi < at->second.first) at->second = {ppi, page.el};
        }
    const Json& elements = field(model, "elements");
    for (const auto& [key, found] : lowest) {
        const auto [ppi, el] = found;
        if (ppi >= PRINT_MIN_PPI - 0.5) continue;
        std::string name;
        if (elements.is_array() && el >= 0 && static_cast<std::size_t>(el) < elements.size())
            name = text(elements[static_cast<std::size_t>(el)], "name");
        warnings.push_back(lowResolutionText(name, static_cast<int>(std::lround(ppi))));
    }
}

Json labelsJson(const std::map<std::string, std::string>& labels) {
    Json out = Json::object();
    for (const auto& [id, label] : labels) out[id] = label;
    return out;
}

}  // namespace

std::string lowResolutionText(std::string_view element, int ppi) {
    std::string where = element.empty() ? "" : " in “" + std::string(element) + "”";
    return "A picture" + where + " prints at " + std::to_string(ppi) + " ppi, so it may look blurred: print needs " +
           std::to_string(static_cast<int>(PRINT_MIN_PPI)) + " ppi.";
}

Result<PrintResources> prepare(const json::Json& model, FaceSet& faces) {
    PrintResources res;
    res.faces = &faces;
    Preparer preparer(model, res);
    if (Status s = preparer.fonts(); !s) return fail(s.error());
    if (Status s = preparer.hyphenator(); !s) return fail(s.error());
    preparer.pictures();
    preparer.emoji();
    {
        // The page boxes of the book, for cutting full-page pictures.
        Engine geometry(model, res);
        preparer.fullPages(geometry);
    }
    if (Status s = prepareBackgrounds(model, res); !s) return fail(s.error());
    prepareEdges(model, res);
    preparer.ornament();
    return res;
}

Result<std::unique_ptr<PrintJob>> layoutBook(json::Json model, FaceSet& faces) {
    auto job = std::make_unique<PrintJob>();
    job->model = std::move(model);
    if (!job->model.is_object()) job->model = Json::object();
    auto prepared = prepare(job->model, faces);
    if (!prepared) return fail(prepared.error());
    job->resources = std::make_unique<PrintResources>(std::move(*prepared));
    job->model["needsBleed"] = job->resources->needsBleed;
    job->model["labels"] = Json::object();

    std::map<std::string, std::string> labels;
    std::map<std::string, std::string> next;
    job->engine = runPass(job->model, *job->resources, labels, next);
    if (hasContents(job->model)) {
        for (int pass = 1; pass < MAX_PASSES && next != labels; ++pass) {
            labels = next;
            job->model["labels"] = labelsJson(labels);
            job->engine = runPass(job->model, *job->resources, labels, next);
        }
    }
    job->model["labels"] = labelsJson(next);

    Engine& engine = *job->engine;
    Json& elements = job->model["elements"];
    if (elements.is_array())
        for (std::size_t i = 0; i < elements.size() && i < engine.startPage.size(); ++i)
            if (elements[i].is_object()) elements[i]["startPage"] = engine.startPage[i];
    PrintLayout& layout = job->layout;
    layout.pages = std::move(engine.pages);
    engine.pages.clear();
    layout.W = engine.W;
    layout.H = engine.H;
    layout.labels = std::move(next);
    layout.missing.assign(engine.missing.begin(), engine.missing.end());
    warnLowResolution(layout.pages, job->model, job->resources->images, job->resources->warnings);
    // The pictures move to the layout, which the writers read; redecorate
    // lends them back to the engine.
    layout.images = std::move(job->resources->images);
    job->resources->images.clear();
    return job;
}

bool redecorate(PrintJob& job, const json::Json& header) {
    if (!job.engine) return false;
    job.model["header"] = header;
    Engine& engine = *job.engine;
    // The engine decorates its own pages: lend it the finished ones.
    engine.pages = std::move(job.layout.pages);
    std::swap(engine.res.images, job.layout.images);
    for (Page& page : engine.pages)
        std::erase_if(page.ops, [](const DrawOp& op) { return op.deco; });
    job.layout.labels = decorate(engine);
    job.model["labels"] = labelsJson(job.layout.labels);
    job.layout.pages = std::move(engine.pages);
    engine.pages.clear();
    std::swap(engine.res.images, job.layout.images);
    return true;
}

}  // namespace orvelle::print
