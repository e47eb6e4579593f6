/*
 * Turns the JSON the page layer holds into a PrintLayout. layoutFromJson checks the trim size,
 * reads each page through pageFromJson, which reads each operation through readOp, and then
 * decodes the pictures' data addresses and collects the missing characters. The field readers
 * treat an absent or wrongly typed field as unset, so reading fails only for fields an operation
 * cannot do without. The first failure ends the whole layout with its message, while an operation
 * of an unknown kind is dropped silently.
 */
#include "core/print/page_ops.h"

#include "core/base/base64.h"

#include <algorithm>
#include <cmath>

namespace orvelle::print {

namespace {

using json::Json;

const char* UNREADABLE_PAGE = "That page couldn’t be read.";

// Returns the value of one hexadecimal digit in either case, or -1 for any other character, so
// that fromHex can refuse the whole string.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A field the operation needs: a finite number.
bool number(const Json& op, const char* name, double& out) {
    auto found = op.find(name);
    if (found == op.end() || !found->is_number()) return false;
    out = found->get<double>();
    // out is written even when the value is not finite, so callers must ignore it after false.
    return std::isfinite(out);
}

// The fallback covers a missing, non-numeric and non-finite field alike.
double numberOr(const Json& op, const char* name, double fallback) {
    double value = 0;
    return number(op, name, value) ? value : fallback;
}

// Only a JSON true counts; 1, "true" or a missing field all read as false.
bool flag(const Json& op, const char* name) {
    auto found = op.find(name);
    return found != op.end() && found->is_boolean() && found->get<bool>();
}

// Empty for a missing or non-string field, which fromHex refuses and which readOp matches to no
// kind.
std::string textOf(const Json& op, const char* name) {
    auto found = op.find(name);
    return found != op.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The hex field wins over the grey one, and a null greyField skips grey entirely; with neither
// readable the colour is black. For example, {"rgb":"#fff","gray":0.5} gives grey 0.5, because
// fromHex needs seven characters.
Colour colourOf(const Json& op, const char* hexField, const char* greyField) {
    if (auto hex = Colour::fromHex(textOf(op, hexField))) return *hex;
    double grey = 0;
    if (greyField && number(op, greyField, grey)) return Colour::fromGrey(grey);
    return Colour{};
}

// Pairs names and outs by position and advances out without a check, so both lists must be the
// same length. Reading stops at the first bad field and leaves later outputs untouched.
bool all(const Json& op, std::initializer_list<const char*> names, std::initializer_list<double*> outs) {
    auto out = outs.begin();
    for (const char* name : names)
        if (!number(op, name, **out++)) return false;
    return true;
}

// An empty optional means an unknown kind, which the caller skips; a failure means a known kind
// lacks a required number. Optional numbers fall back: line and shape widths to 0.5 and radii to
// 0.
Result<std::optional<OpBody>> readOp(const Json& op) {
    std::string kind = textOf(op, "op");
    if (kind == "text") {
        TextOp t;
        if (!all(op, {"x", "y", "size"}, {&t.x, &t.y, &t.size})) return fail(UNREADABLE_PAGE);
        t.text = textOf(op, "t");
        t.face = textOf(op, "face");
        t.colour = colourOf(op, "rgb", "gray");
        return std::optional<OpBody>(std::move(t));
    }
    if (kind == "line") {
        LineOp l;
        if (!all(op, {"x1", "y1", "x2", "y2"}, {&l.x1, &l.y1, &l.x2, &l.y2})) return fail(UNREADABLE_PAGE);
        l.width = numberOr(op, "w", 0.5);
        l.colour = colourOf(op, "rgb", nullptr);
        return std::optional<OpBody>(l);
    }
    if (kind == "image") {
        ImageOp i;
        if (!all(op, {"x", "y", "w", "h"}, {&i.x, &i.y, &i.w, &i.h})) return fail(UNREADABLE_PAGE);
        i.key = textOf(op, "key");
        auto clip = op.find("clip");
        if (clip != op.end() && clip->is_object()) {
            Clip c;
            if (!all(*clip, {"x", "y", "w", "h"}, {&c.x, &c.y, &c.w, &c.h})) return fail(UNREADABLE_PAGE);
            // A circle clip replaces r with half the smaller side, so w 40 and h 30 give r 15; any
            // other clip reads r, defaulting to square corners.
            c.r = textOf(*clip, "shape") == "circle" ? std::min(c.w, c.h) / 2 : numberOr(*clip, "r", 0);
            i.clip = c;
        }
        return std::optional<OpBody>(std::move(i));
    }
    if (kind == "shape") {
        ShapeOp s;
        if (!all(op, {"cx", "cy", "r"}, {&s.cx, &s.cy, &s.r})) return fail(UNREADABLE_PAGE);
        std::string shape = textOf(op, "kind");
        // Any kind text other than circle or diamond, including none, gives a square.
        s.kind = shape == "circle" ? ShapeOp::Kind::Circle : shape == "diamond" ? ShapeOp::Kind::Diamond
                                                                                : ShapeOp::Kind::Square;
        s.width = numberOr(op, "w", 0.5);
        s.colour = colourOf(op, "rgb", nullptr);
        return std::optional<OpBody>(s);
    }
    if (kind == "rrect") {
        RRectOp r;
        if (!all(op, {"x", "y", "w", "h"}, {&r.x, &r.y, &r.w, &r.h})) return fail(UNREADABLE_PAGE);
        r.r = numberOr(op, "r", 0);
        r.fill = colourOf(op, "rgbFill", "fill");
        r.noStroke = flag(op, "noStroke");
        return std::optional<OpBody>(r);
    }
    if (kind == "edge") {
        EdgeOp e;
        if (!all(op, {"u0", "u1", "x", "y", "w", "h"}, {&e.u0, &e.u1, &e.x, &e.y, &e.w, &e.h}))
            return fail(UNREADABLE_PAGE);
        // Anything but "B" selects picture A.
        e.src = textOf(op, "src") == "B" ? 'B' : 'A';
        return std::optional<OpBody>(e);
    }
    return std::optional<OpBody>();
}

}  // namespace

Colour Colour::fromGrey(double level) {
    Colour c;
    c.kind = Kind::Grey;
    // Levels outside 0…1 are clamped, so 1.4 prints white.
    c.grey = std::clamp(level, 0.0, 1.0);
    return c;
}

std::optional<Colour> Colour::fromHex(std::string_view hex) {
    // Only '#' followed by six digits is accepted. Each pair becomes a channel: "80" gives 8×16+0
    // = 128, and 128/255 ≈ 0.502.
    if (hex.size() != 7 || hex[0] != '#') return std::nullopt;
    int v[6];
    for (int i = 0; i < 6; ++i)
        if ((v[i] = hexDigit(hex[i + 1])) < 0) return std::nullopt;
    Colour c;
    c.kind = Kind::Rgb;
    c.r = (v[0] * 16 + v[1]) / 255.0;
    c.g = (v[2] * 16 + v[3]) / 255.0;
    c.b = (v[4] * 16 + v[5]) / 255.0;
    return c;
}

Result<Page> pageFromJson(const Json& json) {
    if (!json.is_object()) return fail(UNREADABLE_PAGE);
    Page page;
    // The cast truncates toward zero; a missing el stays -1.
    page.el = static_cast<int>(numberOr(json, "el", -1));
    page.first = flag(json, "first");
    page.blank = flag(json, "blank");
    page.picture = flag(json, "picture");
    page.side = textOf(json, "side") == "verso" ? Side::Verso : Side::Recto;
    page.x = numberOr(json, "x", 0);
    page.fnCount = static_cast<int>(numberOr(json, "fnCount", 0));
    auto label = json.find("label");
    // A non-string label is kept as its JSON text, so the number 12 becomes "12".
    if (label != json.end()) page.label = label->is_string() ? label->get<std::string>() : label->dump();
    auto ops = json.find("ops");
    // A page without ops is valid and empty, but ops of any type other than an array fails.
    if (ops == json.end()) return page;
    if (!ops->is_array()) return fail(UNREADABLE_PAGE);
    for (const Json& op : *ops) {
        if (!op.is_object()) return fail(UNREADABLE_PAGE);
        auto body = readOp(op);
        if (!body) return fail(body.error());
        if (!*body) continue;
        // deco and fn are read from the operation object itself, beside its drawing fields.
        page.ops.push_back(DrawOp{std::move(**body), flag(op, "deco"), flag(op, "fn")});
    }
    return page;
}

std::string pictureType(std::string_view bytes) {
    // Matches by signature bytes alone; a shorter input is cut short by substr and simply compares
    // unequal.
    if (bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n") return "image/png";
    if (bytes.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
    return "";
}

std::optional<std::pair<std::string, std::string>> splitFaceKey(std::string_view key) {
    // Longest first: "-bolditalic" also ends in "italic".
    for (std::string_view variant : {"bolditalic", "italic", "bold", "regular"}) {
        // At least one character must precede the hyphen: for "-bold" the size is 5, which is not
        // greater than 4+1, so it is refused.
        if (key.size() > variant.size() + 1 && key.substr(key.size() - variant.size()) == variant &&
            key[key.size() - variant.size() - 1] == '-')
            return std::make_pair(std::string(key.substr(0, key.size() - variant.size() - 1)), std::string(variant));
    }
    return std::nullopt;
}

Result<PrintLayout> layoutFromJson(const Json& json) {
    if (!json.is_object()) return fail(UNREADABLE_PAGE);
    PrintLayout layout;
    // Both sizes must be finite and positive before any page is read.
    if (!number(json, "W", layout.W) || !number(json, "H", layout.H) || layout.W <= 0 || layout.H <= 0)
        return fail("Those pages have no size.");
    auto pages = json.find("pages");
    if (pages == json.end() || !pages->is_array()) return fail(UNREADABLE_PAGE);
    for (const Json& p : *pages) {
        auto page = pageFromJson(p);
        if (!page) return fail(page.error());
        layout.pages.push_back(std::move(*page));
    }
    auto images = json.find("images");
    if (images != json.end() && images->is_object()) {
        for (const auto& [key, value] : images->items()) {
            if (!value.is_string()) continue;
            const std::string& address = value.get_ref<const std::string&>();
            auto comma = address.find(',');
            // Only data addresses containing a comma are kept; every other entry is skipped
            // without error.
            if (address.rfind("data:", 0) != 0 || comma == std::string::npos) continue;
            Picture picture;
            std::string_view head = std::string_view(address).substr(0, comma);
            // The text after the comma is base64-decoded only when the header names ";base64";
            // otherwise it is taken as the bytes unchanged.
            picture.bytes = head.find(";base64") != std::string_view::npos
                                ? base64Decode(std::string_view(address).substr(comma + 1))
                                : address.substr(comma + 1);
            picture.type = pictureType(picture.bytes);
            // A picture that is neither keeps its bytes: the writers report
            // or skip it as they do any picture they cannot decode.
            if (picture.type.empty()) picture.type = std::string(head.substr(5, head.find(';') - 5));
            layout.images.emplace(key, std::move(picture));
        }
    }
    auto missing = json.find("missing");
    // Entries of missing that are not strings are skipped.
    if (missing != json.end() && missing->is_array())
        for (const Json& m : *missing)
            if (m.is_string()) layout.missing.push_back(m.get<std::string>());
    return layout;
}

}  // namespace orvelle::print
