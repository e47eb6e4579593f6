/*
 * Opens the parts of a Word package: it parses XML text with pugixml, reads the relationship part
 * that belongs to a given part, resolves relationship targets to archive paths and maps picture
 * file names to media types. readRelationships builds on loadPart, parseXml and resolvePartPath,
 * and the element and attribute helpers match by local name, so any namespace prefix reads the
 * same.
 */
#include "core/import/docx_package.h"

#include <vector>

#include "core/base/text.h"

namespace orvelle::import::docx {

zip::Limits manuscriptZipLimits() {
    zip::Limits limits;
    // 1ull << 30 is 1 GiB for all entries together and 512ull << 20 is 512 MiB for any one entry;
    // the entry count is capped separately.
    limits.maxEntries = 20000;
    limits.maxTotalSize = 1ull << 30;
    limits.maxEntrySize = 512ull << 20;
    return limits;
}

bool parseXml(pugi::xml_document& doc, std::string_view text) {
    // Whitespace-only text is kept when it is an element's only child: Word
    // writes a lone space as <w:t xml:space="preserve"> </w:t>.
    unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
    return doc.load_buffer(text.data(), text.size(), options, pugi::encoding_auto).status == pugi::status_ok;
}

// A missing part, a failed read and text that does not parse all give false, so callers cannot
// tell these cases apart.
bool loadPart(const zip::Reader& zip, std::string_view path, pugi::xml_document& doc) {
    if (!zip.has(path)) return false;
    auto bytes = zip.read(path);
    return bytes.ok() && parseXml(doc, *bytes);
}

std::string_view localName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    auto colon = name.find(':');
    // The text after the first colon, or the whole name when there is none: "w:p" and "p" both
    // give "p".
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_attribute attrByLocal(const pugi::xml_node& node, std::string_view local) {
    // The first matching attribute in document order wins; when none matches, the empty attribute
    // returned tests false.
    for (pugi::xml_attribute a : node.attributes()) {
        std::string_view name = a.name();
        auto colon = name.find(':');
        std::string_view l = colon == std::string_view::npos ? name : name.substr(colon + 1);
        if (l == local) return a;
    }
    return {};
}

pugi::xml_node childByLocal(const pugi::xml_node& node, std::string_view local) {
    // Only direct children are searched, first match in document order; an empty node (testing
    // false) when none matches.
    for (pugi::xml_node c : node.children())
        if (localName(c) == local) return c;
    return {};
}

std::string resolvePartPath(std::string_view partPath, std::string_view target) {
    std::vector<std::string> parts;
    // A relative target starts from the part's folder; an absolute or empty target starts with no
    // segments, so "/word/x.xml" gives "word/x.xml".
    if (!target.empty() && target.front() != '/') {
        auto slash = partPath.rfind('/');
        std::string_view folder = slash == std::string_view::npos ? "" : partPath.substr(0, slash);
        std::size_t start = 0;
        while (start < folder.size()) {
            auto end = folder.find('/', start);
            if (end == std::string_view::npos) end = folder.size();
            if (end > start) parts.emplace_back(folder.substr(start, end - start));
            start = end + 1;
        }
    }
    // Example: part "word/document.xml", target "../media/a.png": the folder gives [word], ".."
    // pops it, then "media" and "a.png" follow, giving "media/a.png". A ".." with nothing left to
    // pop is dropped, so a target cannot climb above the archive root.
    std::size_t start = 0;
    // The `<=` lets the segment after the last slash run too; an empty segment from a doubled or
    // trailing slash is skipped.
    while (start <= target.size()) {
        auto end = target.find('/', start);
        if (end == std::string_view::npos) end = target.size();
        std::string_view seg = target.substr(start, end - start);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.emplace_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

Relationships readRelationships(const zip::Reader& zip, std::string_view partPath) {
    Relationships rels;
    auto slash = partPath.rfind('/');
    // The folder keeps its trailing slash, so "word/document.xml" reads
    // "word/_rels/document.xml.rels" and a part at the root reads "_rels/<name>.rels".
    std::string folder = slash == std::string_view::npos ? "" : std::string(partPath.substr(0, slash + 1));
    std::string name(slash == std::string_view::npos ? partPath : partPath.substr(slash + 1));
    pugi::xml_document doc;
    if (!loadPart(zip, folder + "_rels/" + name + ".rels", doc)) return rels;
    for (pugi::xml_node r : doc.document_element().children()) {
        if (localName(r) != "Relationship") continue;
        Relationship rel;
        std::string_view type = r.attribute("Type").value();
        auto cut = type.rfind('/');
        // Only the last path segment of the type URI is kept, so types are compared by that short
        // name.
        rel.type = std::string(cut == std::string_view::npos ? type : type.substr(cut + 1));
        rel.external = std::string_view(r.attribute("TargetMode").value()) == "External";
        // External targets are kept as written; internal ones are resolved against the part
        // itself, not against the _rels file that lists them.
        rel.target = rel.external ? r.attribute("Target").value()
                                  : resolvePartPath(partPath, r.attribute("Target").value());
        // emplace keeps the first relationship when an Id repeats.
        rels.emplace(r.attribute("Id").value(), std::move(rel));
    }
    return rels;
}

std::string pictureMediaType(std::string_view path) {
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return "";
    // The extension is lowercased, so "photo.JPG" and "photo.jpeg" both give "image/jpeg"; a name
    // without a dot gives empty.
    std::string ext = text::toLower(path.substr(dot + 1));
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return "image/jpeg";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    if (ext == "bmp") return "image/bmp";
    if (ext == "svg") return "image/svg+xml";
    return "";
}

}  // namespace orvelle::import::docx
