// The fixed and table-driven parts of a Word package (styles, numbering,
// settings, content types, relationships, properties) and the XML helpers the
// body writer shares with them. Internal to the Word export.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::ebook::docx {

inline constexpr std::string_view NS_W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr std::string_view NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// The namespace declarations every WordprocessingML part opens with.
std::string rootNamespaces();

// Text for XML content or a double-quoted attribute. Characters XML cannot
// hold (most controls, lone surrogates already replaced upstream) are dropped.
std::string xmlEscape(std::string_view text);
// A W3CDTF time without fractions of a second ("2026-03-01T09:30:00Z").
std::string w3cTime(std::int64_t ms);

// A picture from a data address: PNG, JPEG or GIF only. Width and height are
// the natural size, 600 by 400 when the header cannot be read.
struct Picture {
    std::string bytes;
    std::string ext;  // png, jpg, gif
    long width = 600;
    long height = 400;
};
std::optional<Picture> readPicture(std::string_view dataAddress);

struct Relationship {
    std::string id;
    std::string type;    // the last segment of the relationship type ("image")
    std::string target;
    bool external = false;
};
std::string relationshipsXml(const std::vector<Relationship>& rels);

// A list run's format record: ordered or not, and the list type ("1", "a", "A").
struct ListFormat {
    bool ordered = false;
    std::string ltype;
};
std::string numberingXml(const std::vector<ListFormat>& runs);
std::string stylesXml(std::string_view language);
std::string settingsXml();
std::string contentTypesXml(bool comments);
std::string packageRelsXml();
std::string corePropertiesXml(std::string_view title, std::string_view author, std::string_view language,
                              std::int64_t nowMs);

}  // namespace orvelle::ebook::docx
