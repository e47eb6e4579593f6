// Ornament drawings: one-colour SVG text kept in data/ornaments.json with
// `currentColor` where the colour goes, so the page and the engine draw the
// same pictures.
#include "core/base/data.h"
#include "core/render/styles.h"

namespace orvelle::render {
namespace {

const Json& ornamentsTable() { return data::table("ornaments.json"); }

std::string drawingOf(std::string_view id) {
    const Json& table = ornamentsTable();
    std::string fallback;
    for (const Json& o : table["ORNAMENTS"]) {
        std::string oid = o.value("id", "");
        if (oid == id) return o.value("svg", "");
        if (oid == table.value("FALLBACK", "")) fallback = o.value("svg", "");
    }
    return fallback;
}

}  // namespace

std::string ornamentSVG(std::string_view id, std::string_view colour) {
    // Only a hex colour goes into the drawing: the text ends up inside an
    // attribute of a picture the reader's system parses.
    std::string fill = isHexColour(colour) ? std::string(colour) : ornamentsTable().value("DEFAULT_COLOR", "#2b2b2b");
    std::string svg = drawingOf(id);
    static constexpr std::string_view MARK = "currentColor";
    std::string out;
    out.reserve(svg.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = svg.find(MARK, pos)) != std::string::npos; pos = hit + MARK.size()) {
        out.append(svg, pos, hit - pos);
        out += fill;
    }
    out.append(svg, pos);
    return out;
}

std::string ornamentDataAddress(std::string_view id, std::string_view colour) {
    // encodeURIComponent's set of characters left as they are.
    static constexpr std::string_view KEEP = "-_.!~*'()";
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out = "data:image/svg+xml;utf8,";
    for (unsigned char c : ornamentSVG(id, colour)) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     KEEP.find(static_cast<char>(c)) != std::string_view::npos;
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

}  // namespace orvelle::render
