// The package layer of a Word file: XML parts, their relationships, and the
// names and paths inside the archive.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "core/base/zip.h"

namespace orvelle::import::docx {

// Limits for reading manuscripts: generous for picture-heavy books, far below
// what an archive that inflates without end would reach.
zip::Limits manuscriptZipLimits();

// Parses XML text. pugixml neither loads DTDs nor expands entities beyond the
// five predefined ones and character references, so a part cannot reach
// outside the archive or blow up through entity expansion.
bool parseXml(pugi::xml_document& doc, std::string_view text);
// Reads and parses a part; false when it is missing or not XML.
bool loadPart(const zip::Reader& zip, std::string_view path, pugi::xml_document& doc);

struct Relationship {
    std::string type;    // the last segment of the relationship type ("image", "hyperlink")
    std::string target;  // archive path for internal targets, the address for external ones
    bool external = false;
};
using Relationships = std::map<std::string, Relationship>;

// The relationships of a part ("word/document.xml" → "word/_rels/document.xml.rels").
Relationships readRelationships(const zip::Reader& zip, std::string_view partPath);
// A relationship target resolved against the folder of the part it belongs to,
// with "." and ".." segments handled; an absolute target starts at the root.
std::string resolvePartPath(std::string_view partPath, std::string_view target);

// The picture's media type from its file name, empty for kinds a book page
// cannot show (EMF, WMF, TIFF).
std::string pictureMediaType(std::string_view path);

// Local names, so "w:p" and a document using another prefix read alike.
std::string_view localName(const pugi::xml_node& node);
// The attribute by local name ("w:val" and "val" alike).
pugi::xml_attribute attrByLocal(const pugi::xml_node& node, std::string_view local);
pugi::xml_node childByLocal(const pugi::xml_node& node, std::string_view local);

}  // namespace orvelle::import::docx
