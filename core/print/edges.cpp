/*
 * Implements printed page edges in four stages. Before layout, prepareEdges reads the model's
 * `edges` record and stores each readable picture in the layout's images as "edge:A" or "edge:B",
 * already cropped, capped and re-encoded. Preparations are cached by preparedPicture. After every
 * page exists, placeEdges reads those images back, asks edgeSlice which part of a picture each
 * page shows, and appends strips or colour fills to each page's operations. pickEdgePicture,
 * edgeGeometry and edgeSizeNote serve the author's side: the stored picture and the size to design
 * it at.
 */
#include "core/print/edges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <list>
#include <mutex>

#include "core/base/base64.h"
#include "core/base/vips_image.h"
#include "core/print/pdf_images.h"
#include "core/print/print_model.h"
// Last: maps the libvips names used below onto the table loaded at run time.
#include "core/base/vips_calls.h"

namespace orvelle::print {

namespace {

using json::Json;
using vips::Image;
using vips::step;

constexpr int EDGE_MAX_HEIGHT = 2400;
constexpr double PICKED_MAX_HEIGHT = 3000, PICKED_MAX_WIDTH = 4000;
constexpr double MAX_PIXELS = 100'000'000;
constexpr double DEFAULT_INSIDE = 4.5;  // 1/16 in

// Returns a shared static empty Json when the record is not an object or lacks the key, so calls
// can be chained and type-tested without null checks.
const Json& member(const Json& record, std::string_view key) {
    static const Json none;
    if (!record.is_object()) return none;
    auto it = record.find(key);
    return it == record.end() ? none : *it;
}

std::string textOf(const Json& record, std::string_view key) {
    const Json& value = member(record, key);
    return value.is_string() ? value.get<std::string>() : "";
}

double numberOf(const Json& record, std::string_view key, double otherwise) {
    const Json& value = member(record, key);
    return value.is_number() ? value.get<double>() : otherwise;
}

// Both prepareEdges and placeEdges do nothing unless `edges` is a non-empty object.
bool edgesOn(const Json& model) {
    const Json& edges = member(model, "edges");
    return edges.is_object() && !edges.empty();
}

// A colour as it prints: grey (by the same weights as pictures) when the
// interior is black and white.
std::optional<Colour> printColour(std::string_view hex, bool grey) {
    std::optional<Colour> colour = Colour::fromHex(hex);
    // An invalid hex gives nullopt, which callers treat as no colour; non-RGB kinds pass through
    // unchanged even for a grey interior.
    if (!colour || !grey || colour->kind != Colour::Kind::Rgb) return colour;
    return Colour::fromGrey(0.299 * colour->r + 0.587 * colour->g + 0.114 * colour->b);
}

// The prepared picture, cropped and scaled; nullopt when it can't be read.
std::optional<Picture> preparePicture(std::string_view bytes, double aspect, bool stretch, bool grey) {
    // Decoding, colour space, white ground and grey are the print pictures'
    // own preparation; the crop and the height cap are the edge's.
    auto flat = rasterize(bytes, grey, 0, false);
    // `rasterize` has already decoded and flattened the picture; failing to decode it again, or
    // failing to start libvips, gives nullopt.
    if (!flat || !vips::start()) return std::nullopt;
    VipsImage* opened = vips_image_new_from_buffer(flat->bytes.data(), flat->bytes.size(), "", "fail_on",
                                                   VIPS_FAIL_ON_ERROR, nullptr);
    if (!opened) {
        vips_error_clear();
        return std::nullopt;
    }
    Image image(opened);
    int width = vips_image_get_width(image.get());
    int height = vips_image_get_height(image.get());
    // Crops the centre to width/height = `aspect`. For example, 3000×2000 at aspect 0.1: 1.5 >
    // 0.1, so w = round(2000 × 0.1) = 200 and left = 1400. A 1-pixel minimum keeps the extract
    // area non-empty.
    if (!stretch && aspect > 0) {
        int left = 0, top = 0, w = width, h = height;
        if (static_cast<double>(width) / height > aspect) {
            w = std::max(1, static_cast<int>(std::lround(height * aspect)));
            left = (width - w) / 2;
        } else {
            h = std::max(1, static_cast<int>(std::lround(width / aspect)));
            top = (height - h) / 2;
        }
        if (!step(image, [&](VipsImage* in, VipsImage** out) {
                return vips_extract_area(in, out, left, top, w, h, nullptr);
            }))
            return std::nullopt;
        width = w;
        height = h;
    }
    // Scales both sides by the same factor. The size is read back afterwards, since resizing
    // rounds.
    if (height > EDGE_MAX_HEIGHT) {
        double scale = static_cast<double>(EDGE_MAX_HEIGHT) / height;
        if (!step(image, [&](VipsImage* in, VipsImage** out) { return vips_resize(in, out, scale, nullptr); }))
            return std::nullopt;
        width = vips_image_get_width(image.get());
        height = vips_image_get_height(image.get());
    }
    void* buffer = nullptr;
    std::size_t length = 0;
    // The libvips buffer is copied into the Picture and then released with g_free.
    if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", 92, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    Picture picture;
    picture.bytes.assign(static_cast<const char*>(buffer), length);
    g_free(buffer);
    picture.type = "image/jpeg";
    // `aspect` and `sourceWidth` describe the picture after cropping and scaling, not the source.
    picture.aspect = static_cast<double>(width) / height;
    picture.sourceWidth = width;
    return picture;
}

// Preview relayouts come every few seconds while the author works; the edge
// pictures rarely change between them, and preparing one costs more than the
// strips. The last few are kept by what they were made from.
std::optional<Picture> preparedPicture(const std::string& address, double aspect, bool stretch, bool grey) {
    // An entry keeps the address's hash and length, not the address, with the settings it was
    // prepared under. A failed preparation (nullopt) is cached too.
    struct Entry {
        std::size_t hash;
        std::size_t size;
        double aspect;
        bool stretch, grey;
        std::optional<Picture> picture;
    };
    static std::mutex lock;
    static std::list<Entry> recent;
    const std::size_t hash = std::hash<std::string>{}(address);
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = recent.begin(); it != recent.end(); ++it)
            if (it->hash == hash && it->size == address.size() && it->aspect == aspect && it->stretch == stretch &&
                it->grey == grey) {
                // Moves a hit to the front, so the list runs from most to least recently used;
                // splice keeps the iterator valid.
                recent.splice(recent.begin(), recent, it);
                return it->picture;
            }
    }
    // The slow preparation runs outside the lock, so other callers can still read the cache
    // meanwhile.
    std::optional<Picture> made;
    if (std::optional<std::string> bytes = dataAddressBytes(address)) made = preparePicture(*bytes, aspect, stretch, grey);
    std::lock_guard<std::mutex> guard(lock);
    recent.push_front(Entry{hash, address.size(), aspect, stretch, grey, made});
    while (recent.size() > 4) recent.pop_back();
    return made;
}

// The page where the second book of a "two books in one" edition starts, or
// -1. `splitAt` is a book index; the model's elements carry theirs as `index`.
int splitPage(const Engine& engine, const Json& edges) {
    // Compares as doubles. The first element whose `index` equals `splitAt` gives its start page,
    // which is still -1 if that element never opened.
    const Json& at = member(edges, "splitAt");
    if (!at.is_number()) return -1;
    const Json& elements = member(engine.model, "elements");
    if (!elements.is_array()) return -1;
    for (std::size_t i = 0; i < elements.size() && i < engine.startPage.size(); ++i) {
        const Json& index = member(elements[i], "index");
        if (index.is_number() && index.get<double>() == at.get<double>()) return engine.startPage[i];
    }
    return -1;
}

// A filled rectangle with no outline, in page points.
DrawOp filled(double x, double y, double w, double h, const Colour& colour) {
    RRectOp rect;
    rect.x = x;
    rect.y = y;
    rect.w = w;
    rect.h = h;
    rect.fill = colour;
    rect.noStroke = true;
    return DrawOp{rect};
}

}  // namespace

// Inches per page; any paper other than "cream" or "color", empty included, counts as white.
double edgePaperThickness(std::string_view paper) {
    if (paper == "cream") return 0.0025;
    if (paper == "color") return 0.002347;
    return 0.002252;
}

EdgeGeometry edgeGeometry(const Json& book, const Json& style) {
    EdgeGeometry g;
    const Json& count = member(book, "printPageCount");
    // A missing or non-positive count keeps the default of 200. A count is rounded and raised to
    // at least 24, so 300 white pages give 300 × 0.002252 ≈ 0.676 in.
    if (count.is_number() && count.get<double>() > 0) g.pages = static_cast<int>(std::lround(count.get<double>()));
    g.pages = std::max(24, g.pages);
    const std::string paper = textOf(member(book, "edges"), "paper");
    if (paper == "cream" || paper == "color") g.paper = paper;
    g.thickness = g.pages * edgePaperThickness(g.paper);
    const Geometry geometry = bookGeometry(book, style);
    g.height = geometry.trim.h;
    g.width = geometry.trim.w;
    return g;
}

std::string edgeSizeNote(const EdgeGeometry& g) {
    auto inches = [](double v) {
        char b[32];
        std::snprintf(b, sizeof b, "%.3f", v);
        return std::string(b);
    };
    const char* paper = g.paper == "cream" ? "cream paper" : g.paper == "color" ? "colour paper" : "white paper";
    // Pixels are at 300 per inch. A 0.6756 in edge shows "0.676" and round(202.68) = 203 px.
    return "Edge picture size for a designer: " + inches(g.thickness) + " × " + inches(g.height) + " in (" +
           std::to_string(std::lround(g.thickness * 300)) + " × " + std::to_string(std::lround(g.height * 300)) +
           " px), for " + std::to_string(g.pages) + " pages on " + paper + ".";
}

Result<std::string> pickEdgePicture(std::string_view bytes) {
    // Every failure after libvips starts gives the same UNREADABLE_EDGE_PICTURE sentence.
    if (auto started = vips::start(); !started) return fail(started.error());
    VipsImage* opened = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "fail_on", VIPS_FAIL_ON_ERROR,
                                                   "access", VIPS_ACCESS_RANDOM, nullptr);
    if (!opened) {
        vips_error_clear();
        return fail(UNREADABLE_EDGE_PICTURE);
    }
    Image image(opened);
    const double width = vips_image_get_width(image.get()), height = vips_image_get_height(image.get());
    // A few bytes can claim a picture that would take gigabytes to decode.
    if (width <= 0 || height <= 0 || width * height > MAX_PIXELS) return fail(UNREADABLE_EDGE_PICTURE);
    // Any interpretation other than sRGB is converted, so the JPEG is always RGB.
    if (vips_image_get_interpretation(image.get()) != VIPS_INTERPRETATION_sRGB &&
        !step(image, [](VipsImage* in, VipsImage** out) {
            return vips_colourspace(in, out, VIPS_INTERPRETATION_sRGB, nullptr);
        }))
        return fail(UNREADABLE_EDGE_PICTURE);
    if (vips_image_hasalpha(image.get())) {
        VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
        const bool flat = step(image, [&](VipsImage* in, VipsImage** out) {
            return vips_flatten(in, out, "background", white, nullptr);
        });
        // The background array is released whether or not the flatten succeeded.
        vips_area_unref(VIPS_AREA(white));
        if (!flat) return fail(UNREADABLE_EDGE_PICTURE);
    }
    // JPEG saving needs 8-bit samples, so wider formats are cast down.
    if (vips_image_get_format(image.get()) != VIPS_FORMAT_UCHAR &&
        !step(image, [](VipsImage* in, VipsImage** out) { return vips_cast(in, out, VIPS_FORMAT_UCHAR, nullptr); }))
        return fail(UNREADABLE_EDGE_PICTURE);
    // Only shrinks, never enlarges. For example, 6000 wide × 1500 tall gives min(1, 2, 0.667) =
    // 0.667, which makes it 4000 × 1000.
    const double scale = std::min({1.0, PICKED_MAX_HEIGHT / height, PICKED_MAX_WIDTH / width});
    if (scale < 1 &&
        !step(image, [&](VipsImage* in, VipsImage** out) { return vips_resize(in, out, scale, nullptr); }))
        return fail(UNREADABLE_EDGE_PICTURE);
    void* buffer = nullptr;
    std::size_t length = 0;
    if (vips_jpegsave_buffer(image.get(), &buffer, &length, "Q", 90, nullptr) != 0) {
        vips_error_clear();
        return fail(UNREADABLE_EDGE_PICTURE);
    }
    std::string jpeg(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return "data:image/jpeg;base64," + base64Encode(jpeg);
}

EdgeSlice edgeSlice(const EdgePlan& plan, int page, int pages) {
    // Leaves round up, so 9 pages give 5 leaves. Pages 2k and 2k+1 share leaf k, and the clamp
    // keeps out-of-range pages on the first or last leaf.
    const int leaves = std::max(1, (pages + 1) / 2);
    const int leaf = std::clamp(page / 2, 0, leaves - 1);
    EdgeSlice slice;
    // In "dual" mode, odd (left-hand) pages show picture B.
    if (plan.mode == "dual" && page % 2 == 1) slice.src = 'B';
    int a = 0, b = leaves;
    // A split leaf outside 1…leaves−1 is ignored. Otherwise leaves before it map over [0,
    // splitLeaf) of A, and the rest over [splitLeaf, leaves) of B.
    if (plan.splitLeaf > 0 && plan.splitLeaf < leaves) {
        if (leaf >= plan.splitLeaf) {
            slice.src = 'B';
            a = plan.splitLeaf;
        } else {
            b = plan.splitLeaf;
        }
    }
    // Falls back to A when B was not given or could not be read.
    if (slice.src == 'B' && !plan.hasB) slice.src = 'A';
    double start = 0, end = 1;
    // A series book shows only its part of the width. Part 2 of 3 covers 1/3 to 2/3.
    if (plan.mode == "series") {
        const int of = std::max(1, plan.of);
        start = std::max(0.0, static_cast<double>(plan.part - 1) / of);
        end = std::min(1.0, static_cast<double>(plan.part) / of);
    }
    const double span = end - start;
    const double t0 = static_cast<double>(leaf - a) / (b - a);
    const double t1 = static_cast<double>(leaf - a + 1) / (b - a);
    // Fractions are taken from the right. With 5 leaves, leaf 0 has t = 0…0.2 and shows u = 0.8…1;
    // in series part 2 of 3 that becomes 0.6…0.667.
    slice.u0 = start + (1 - t1) * span;
    slice.u1 = start + (1 - t0) * span;
    return slice;
}

void prepareEdges(const Json& model, PrintResources& resources) {
    if (!edgesOn(model)) return;
    resources.needsBleed = true;
    const Json& edges = member(model, "edges");
    const double aspect = numberOf(edges, "aspect", 0);
    const bool stretch = textOf(edges, "fit") == "stretch";
    // Grey unless `colorImages` is exactly true; a missing or non-boolean value counts as black
    // and white.
    const bool grey = !member(model, "colorImages").is_boolean() || !member(model, "colorImages").get<bool>();
    for (const char* key : {"a", "b"}) {
        const std::string address = textOf(edges, key);
        if (address.empty()) continue;
        // An address that cannot be decoded leaves its key absent, which placeEdges reads as "no
        // picture".
        if (auto picture = preparedPicture(address, aspect, stretch, grey))
            resources.images[std::string("edge:") + static_cast<char>(std::toupper(key[0]))] = std::move(*picture);
    }
}

void placeEdges(Engine& engine) {
    if (!edgesOn(engine.model)) return;
    const Json& edges = member(engine.model, "edges");
    const bool grey = !member(engine.model, "colorImages").is_boolean() ||
                      !member(engine.model, "colorImages").get<bool>();
    // All lengths are in points. The strip runs from `inside` within the trim out to the bleed's
    // edge: 4.5 + 9 = 13.5 by default.
    const double inside = std::max(0.0, numberOf(edges, "inside", DEFAULT_INSIDE));
    const double B = engine.BLEED, W = engine.W, H = engine.H;
    const double s = inside + B;
    const int pages = static_cast<int>(engine.pages.size());

    EdgePlan plan;
    plan.mode = textOf(edges, "mode");
    // Read from the prepared images, so a B that failed to prepare makes edgeSlice use A.
    plan.hasB = engine.res.images.count("edge:B") > 0;
    plan.part = static_cast<int>(numberOf(edges, "part", 1));
    plan.of = static_cast<int>(numberOf(edges, "of", 1));
    if (plan.mode == "split") {
        int at = splitPage(engine, edges);
        // A start page becomes a leaf by halving. Page 40 is leaf 20; a start at page 0 or 1, or
        // -1, leaves no split.
        if (at > 1) plan.splitLeaf = at / 2;
    }
    const bool hasA = engine.res.images.count("edge:A") > 0;
    // Only without a picture does the plain colour show (edgesRecord leaves
    // `color` out when there is one); a picture that couldn't be read
    // leaves the fore-edge plain paper.
    const std::optional<Colour> colour =
        textOf(edges, "a").empty() ? printColour(textOf(edges, "color"), grey) : std::nullopt;
    const std::optional<Colour> tb = printColour(textOf(edges, "tb"), grey);

    for (int i = 0; i < pages; ++i) {
        Page& page = engine.pages[static_cast<std::size_t>(i)];
        // Even indexes are right-hand pages, whose fore-edge is on the right, at x = W − inside
        // out to W + B. Left-hand pages run from −B.
        const bool recto = i % 2 == 0;
        if (tb) {
            const double x = recto ? 0 : -B;
            // Top and bottom bands cover the page width plus the outer bleed, from the bleed edge
            // to `inside` within the trim.
            page.ops.push_back(filled(x, -B, W + B, s, *tb));
            page.ops.push_back(filled(x, H - inside, W + B, s, *tb));
        }
        const double x = recto ? W - inside : -B;
        if (hasA) {
            EdgeSlice slice = edgeSlice(plan, i, pages);
            EdgeOp op;
            op.src = slice.src;
            op.u0 = slice.u0;
            op.u1 = slice.u1;
            op.x = x;
            op.y = -B;
            op.w = s;
            op.h = H + 2 * B;
            // Appended after the content, so strips draw over it. Each strip spans the full height
            // with both bleeds, H + 2B.
            page.ops.push_back(DrawOp{op});
        } else if (colour) {
            page.ops.push_back(filled(x, -B, s, H + 2 * B, *colour));
        }
    }
}

}  // namespace orvelle::print
