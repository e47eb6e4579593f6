// The Word document body as book markup: paragraphs through the style map,
// runs with their formatting, fields, hyperlinks, pictures, note references,
// tracked changes and comment ranges, lists and tables.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "core/base/zip.h"
#include "core/import/convert_util.h"
#include "core/import/docx_comments.h"
#include "core/import/docx_markup.h"
#include "core/import/docx_numbering.h"
#include "core/import/docx_package.h"
#include "core/import/docx_styles.h"

namespace orvelle::import::docx {

struct Drawing {
    std::string src;              // the data URL written, empty when left out
    std::int64_t heightEmu = 0;
};

class Converter {
public:
    Converter(const zip::Reader& zip, const Styles& styles, const Numbering& numbering,
              const CommentThreads& comments, std::int64_t importMs);

    // The block content of `parent` (a body, a cell, a note), read as part
    // `partPath` so its relationships resolve pictures and links.
    std::vector<Markup> convertBlocks(const pugi::xml_node& parent, const std::string& partPath);
    // Loads the footnote and endnote parts; references met afterwards become notes.
    void loadNotes(const std::string& mainPart);
    // Reads which bookmarks of the document its links point to.
    void findLinkedPlaces(const pugi::xml_node& body);

    NoteList notes;
    std::vector<Drawing> drawings;
    int vmlPictures = 0;
    int formulas = 0;  // read as their text
    std::vector<std::string> warnings;

private:
    struct Field {
        std::string instr;
        bool inResult = false;
        std::string href;   // set for a HYPERLINK field with a web address
    };
    struct NotePart {
        pugi::xml_document doc;
        std::string path;
        std::map<std::string, pugi::xml_node> byId;
    };

    void blocks(const pugi::xml_node& parent, std::vector<Markup>& out, int depth);
    void paragraph(const pugi::xml_node& p, std::vector<Markup>& out, int depth);
    // One paragraph's worth of content; afterBreak marks the text that
    // followed a page break inside the Word paragraph.
    void paragraphPart(const pugi::xml_node& p, std::vector<Markup>& out, int depth, bool afterBreak);
    void table(const pugi::xml_node& tbl, std::vector<Markup>& out, int depth);
    void inlineContent(const pugi::xml_node& parent, std::vector<Markup>& out, int depth);
    void run(const pugi::xml_node& r, std::vector<Markup>& out, int depth);
    void runContent(const pugi::xml_node& child, std::vector<Markup>& out, int depth);
    void commentMark(const pugi::xml_node& mark);
    void bookmark(const pugi::xml_node& start);
    std::set<std::string, std::less<>> linkedPlaces_;  // bookmarks some link points to
    std::set<std::string, std::less<>> bookmarkNames_;
    std::string bookmarkFor(const std::string& place) const;
    // A link to "#" + a bookmark's id, to the bookmark the place names.
    std::string localLink(const std::string& href) const;
    Markup wrapRun(const pugi::xml_node& rPr, std::vector<Markup> content) const;
    Markup reviewMark(const char* tag, std::vector<Markup> content) const;
    void picture(const std::string& relId, const std::string& alt, std::int64_t heightEmu, bool vml,
                 std::vector<Markup>& out);
    std::string noteReference(bool endnote, const std::string& id);
    std::string pictureSource(const std::string& target);
    void warn(std::string sentence);

    const zip::Reader& zip_;
    const Styles& styles_;
    const Numbering& numbering_;
    const CommentThreads& comments_;
    std::string importAt_;
    std::string partPath_;
    Relationships rels_;
    std::vector<Field> fields_;
    std::vector<std::string> openComments_;   // Word ids of open comment ranges, innermost last
    std::map<std::string, std::string> pictureCache_;
    NotePart footnotes_, endnotes_;
    bool inNote_ = false;
    // A drop capital set in a frame of its own paragraph, waiting for the
    // paragraph whose first word it begins ("D" + "rop cap").
    std::vector<Markup> dropCap_;
    // Bookmarks met since the last paragraph was written: the next one
    // carries the first as its id, so links to it can find its element.
    std::vector<std::string> bookmarks_;
    // The number each list (num id) last gave at each level, so a list
    // interrupted by other paragraphs goes on counting.
    std::map<std::string, std::vector<int>, std::less<>> listCounts_;
};

}  // namespace orvelle::import::docx
