/*
 * Builds a Word .docx package from a book's JSON. DocxWriter walks the chosen elements, writes a
 * heading for each, and turns their block and inline HTML markup into WordprocessingML strings
 * appended to one body buffer. Paragraphs are gathered as Para lists of Items, then serialized by
 * paraXml, which wraps runs in hyperlink and tracked-change elements. Footnotes, endnotes,
 * comments, pictures and list formats collect in their own buffers as the body is written, and
 * package() zips all parts at the end; a Part pointer sends hyperlink and image relationships to
 * the note parts while a note body is written. Comment anchors are counted over all chosen
 * elements before any is written, so build() runs countAnchors first.
 */
#include "core/ebook/docx_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/base/zip.h"
#include "core/ebook/docx_parts.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/blocks.h"
#include "core/render/markup.h"
#include "core/render/notes.h"
#include "core/render/numbering.h"

namespace orvelle::ebook {

namespace {

using json::Json;
using namespace docx;
using model::str;

// English Metric Units per inch, the unit drawing extents use; picture() converts inches to these.
constexpr long EMU_PER_INCH = 914400;
// Deep inline markup is read as text past this depth, so hostile nesting
// cannot exhaust the stack.
constexpr int MAX_INLINE_DEPTH = 200;
// Nested lists deeper than this are not written (nor their comment anchors
// counted), for the same reason.
constexpr int MAX_LIST_DEPTH = 64;

// Text elements are those whose type's kind is "text"; only these have their html turned into
// blocks, and the same test is passed to render::noteIndex.
bool isTextElement(const Json& element) { return model::kindOf(str(element, "type")) == "text"; }

bool webAddress(std::string_view address) {
    std::string lower = text::toLower(address.substr(0, 8));
    return (lower.starts_with("http://") || lower.starts_with("https://")) && render::isLinkAddress(address);
}

// Character formatting while walking inline markup.
struct Format {
    // Character style id written as rStyle; empty means none.
    std::string style;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool underline = false;
    // vertAlign value such as "superscript" or "subscript"; empty writes no vertAlign.
    std::string vert;

    // Emits run properties in a fixed order (style, bold, italic, strike, underline, vertical
    // alignment) with only the set ones present; an empty result means the run gets no rPr at all.
    std::string xml() const {
        std::string out;
        if (!style.empty()) out += "<w:rStyle w:val=\"" + style + "\"/>";
        if (bold) out += "<w:b/>";
        if (italic) out += "<w:i/>";
        if (strike) out += "<w:strike/>";
        if (underline) out += "<w:u w:val=\"single\"/>";
        if (!vert.empty()) out += "<w:vertAlign w:val=\"" + vert + "\"/>";
        return out;
    }
};

// Where a run sits: inside which hyperlink and which tracked change.
struct Place {
    std::string link;    // relationship id, empty outside links
    int change = 0;      // 0 none, 1 insertion, 2 deletion
    int group = 0;       // the change element the run came from
    std::string date;    // the change's date
};

// One piece of paragraph content: a run, or markup that stands between runs
// (comment range marks).
struct Item {
    // True for markup that stands between runs, such as comment range marks; paraXml writes it
    // bare, without a w:r wrapper, after closing any open hyperlink or change.
    bool marker = false;
    // Run content (text, break, drawing, note reference) or, for a marker, the whole element.
    std::string xml;
    // Run properties without the rPr wrapper; empty writes none.
    std::string rPr;
    Place place;
};

// Paragraph properties as each block type sets them; xml() turns only the set ones into pPr
// content.
struct ParaProps {
    std::string style;
    bool keepNext = false;
    bool pageBreak = false;
    // List level for numPr; -1 means the paragraph is not numbered and numId is ignored.
    int numLevel = -1;
    int numId = 0;
    // Indents in twentieths of a point; unset leaves the style's indent, while an explicit 0
    // overrides it, as writtenNote does for "left".
    std::optional<int> left;
    std::optional<int> firstLine;
    // Justification value such as "center" or "right"; empty keeps the style's.
    std::string jc;

    std::string xml() const {
        std::string out;
        if (!style.empty()) out += "<w:pStyle w:val=\"" + style + "\"/>";
        if (keepNext) out += "<w:keepNext/>";
        if (pageBreak) out += "<w:pageBreakBefore/>";
        if (numLevel >= 0)
            out += "<w:numPr><w:ilvl w:val=\"" + std::to_string(numLevel) + "\"/><w:numId w:val=\"" +
                   std::to_string(numId) + "\"/></w:numPr>";
        if (left || firstLine) {
            out += "<w:ind";
            if (left) out += " w:left=\"" + std::to_string(*left) + "\"";
            if (firstLine) out += " w:firstLine=\"" + std::to_string(*firstLine) + "\"";
            out += "/>";
        }
        if (!jc.empty()) out += "<w:jc w:val=\"" + jc + "\"/>";
        return out;
    }
};

// A paragraph waiting to be serialized: its properties and its items in order.
struct Para {
    ParaProps props;
    std::vector<Item> items;
};

// A part's own relationships (the document's, the footnotes', the endnotes').
struct Part {
    std::vector<Relationship> rels;
    // Ids count up from rId11, so they never collide with the fixed rId1–rId5 or the rIdCm ids
    // that package() writes beside them.
    int next = 11;
    // Records one relationship and returns a fresh id; a repeated target gets a new id each time.
    std::string add(std::string type, std::string target, bool external) {
        std::string id = "rId" + std::to_string(next++);
        rels.push_back({id, std::move(type), std::move(target), external});
        return id;
    }
};

// Collapses each run of HTML white space to one space (a no-break space is
// kept: it is there on purpose).
std::string collapseSpace(std::string_view s) {
    std::string out;
    bool space = false;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            // Only the first character of a white-space run writes a space, so leading and
            // trailing runs each shrink to one space rather than vanishing.
            if (!space) out += ' ';
            space = true;
        } else {
            out += c;
            space = false;
        }
    }
    return out;
}

// Deleted runs need w:delText instead of w:t; xml:space="preserve" keeps leading and trailing
// spaces, such as the single space written after a note mark.
std::string textElement(std::string_view text, bool deleted) {
    std::string tag = deleted ? "w:delText" : "w:t";
    return "<" + tag + " xml:space=\"preserve\">" + xmlEscape(text) + "</" + tag + ">";
}

// Eight upper-case hex digits offset from 0x10000000: comment 0 gives "10000000" and comment 26
// gives "1000001A". The same value ties a comment's paragraph in comments.xml to its
// commentsExtended entry.
std::string paraIdOf(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", 0x10000000u + static_cast<unsigned>(n));
    return buf;
}

// Every inline markup text of a block, in document order.
void forEachInline(const Json& block, const std::function<void(const std::string&)>& fn, int depth = 0) {
    // The depth cap matches the one listItems uses, so anchors in lists too deep to be written are
    // not counted either.
    if (!block.is_object() || depth > MAX_LIST_DEPTH) return;
    // These are the keys whose strings hold inline markup in a block.
    for (const char* key : {"html", "title", "attribution", "caption"}) {
        auto it = block.find(key);
        if (it != block.end() && it->is_string()) fn(it->get_ref<const std::string&>());
    }
    auto items = block.find("items");
    if (items != block.end() && items->is_array()) {
        for (std::size_t i = 0; i < items->size(); ++i) {
            const Json& item = (*items)[i];
            // String items are markup; object items are nested blocks walked in turn.
            if (item.is_string()) fn(item.get_ref<const std::string&>());
            else forEachInline(item, fn, depth + 1);
            // Item i's sub-list sits under subs[i], visited right after the item, the same order
            // listItems writes them.
            auto subs = block.find("subs");
            if (subs != block.end() && subs->is_object()) {
                auto sub = subs->find(std::to_string(i));
                if (sub != subs->end()) forEachInline(*sub, fn, depth + 1);
            }
        }
    }
    // Non-string cells are skipped; table() writes them as empty cells.
    auto rows = block.find("rows");
    if (rows != block.end() && rows->is_array())
        for (const Json& row : *rows)
            if (row.is_array())
                for (const Json& cell : row)
                    if (cell.is_string()) fn(cell.get_ref<const std::string&>());
}

// One writer produces one package: build() appends to buffers and counters that start empty.
class DocxWriter {
public:
    DocxWriter(const Json& book, const DocxOptions& options)
        : book_(book), options_(options), now_(options.nowMs ? options.nowMs : nowMs()) {
        std::string author = text::trim(str(book, "author"));
        author_ = author.empty() ? "Author" : author;
        // Initials come from the raw author name, so a blank name gives "A" while author_ falls
        // back to "Author".
        initials_ = initialsOf(author);
        numbers_ = render::numbering(book);
        noteIdx_ = render::noteIndex(book, isTextElement);
        // When options.review is set, tracked-change markup is kept through toBlocks so walk() can
        // turn it into w:ins and w:del.
        inline_.reviewPreserving = options.review;
        auto comments = book.find("comments");
        // Comments are only exported when options.review is set; a missing or non-object comments
        // value leaves comments_ null, which turns all comment handling off.
        if (options.review && comments != book.end() && comments->is_object()) comments_ = &*comments;
    }

    Result<std::string> build() {
        const std::string title = text::trim(str(book_, "title"));
        const std::string subtitle = text::trim(str(book_, "subtitle"));
        const std::string author = text::trim(str(book_, "author"));
        // The opening paragraphs come from the book's own fields; blank ones are left out.
        if (!title.empty()) plainParagraph("Title", title);
        if (!subtitle.empty()) plainParagraph("Subtitle", subtitle);
        if (!author.empty()) plainParagraph("Author", author);

        // Each chosen element's book index with its blocks; blocks are built once here so
        // countAnchors and element() see the same markup.
        std::vector<std::pair<int, Json>> chosen;
        const Json& els = book_["elements"];
        for (std::size_t i = 0; els.is_array() && i < els.size(); ++i) {
            const Json& el = els[i];
            if (!el.is_object() || !docxExportable(book_, el)) continue;
            // When options_.only is set, elements whose id is not in it are skipped.
            if (options_.only && !options_.only->count(str(el, "id"))) continue;
            chosen.emplace_back(static_cast<int>(i),
                                isTextElement(el) ? render::toBlocks(str(el, "html"), inline_) : Json::array());
        }
        // Anchors are counted over all chosen elements before anything is written, because
        // commentAnchor must know at each anchor whether more of the same comment follow.
        if (comments_) countAnchors(chosen);
        for (const auto& [index, blocks] : chosen) element(index, blocks);
        // A body whose last block is a table gets a trailing empty paragraph, so a paragraph, not
        // the table, comes right before sectPr.
        if (lastWasTable_) body_ += "<w:p/>";
        // Runs after all elements, so ranges are closed only for comments whose counted anchors
        // were not all met.
        closeOpenRanges();
        return package();
    }

private:
    // ---- Elements -----------------------------------------------------------

    void element(int index, const Json& blocks) {
        // index is the element's position in the whole book, not in the chosen list, so it lines
        // up with numbers_ from render::numbering.
        const Json& el = book_["elements"][index];
        // Each element restarts the heading ladder, so its first subhead becomes Heading2.
        headingLevel_ = 1;
        if (!model::isTrue(el, "noWordHeading")) {
            Para p;
            p.props.style = "Heading1";
            // A heading breaks the page unless the body is still empty; when title, subtitle or
            // author paragraphs came first, the first heading breaks too.
            p.props.pageBreak = !body_.empty();
            addText(p, headingText(el, index), {}, {});
            write(p);
        }
        std::string subtitle = text::trim(str(el, "subtitle"));
        if (!subtitle.empty()) plainParagraph("OrvelleElementSubtitle", subtitle);
        // A full-page image element writes only its picture after the heading and subtitle; its
        // blocks are ignored.
        if (str(el, "type") == "fullimage") {
            pictureParagraph(str(el, "image"), str(el, "alt"));
            return;
        }
        if (!isTextElement(el)) return;
        for (const Json& b : blocks) block(b);
    }

    // A chapter numbered 3 with no title gives "Chapter 3"; titled "Home" it gives "Home", or
    // "Chapter :: Home" when numbered is false. A part numbered 2 titled "Rise" gives "Part 2:
    // Rise", digits rather than Roman numerals. Other types use their title, then the type's
    // default title, then the type's label.
    std::string headingText(const Json& el, int index) const {
        const std::string type = str(el, "type");
        const std::string title = text::trim(render::fillTitle(book_, str(el, "title")));
        const long number = index < static_cast<int>(numbers_.size()) ? numbers_[index] : 0;
        if (type == "chapter") {
            if (model::isFalse(el, "numbered") && !title.empty()) return "Chapter :: " + title;
            if (!title.empty()) return title;
            // With no title and no number this trims to just "Chapter".
            return text::trim("Chapter " + (number ? std::to_string(number) : std::string()));
        }
        if (type == "part") {
            std::string text = text::trim("Part " + (number ? std::to_string(number) : std::string()));
            if (!title.empty()) text += ": " + title;
            return text;
        }
        if (!title.empty()) return title;
        if (const Json* info = model::typeInfo(type)) {
            std::string fallback = text::trim(render::fillTitle(book_, str(*info, "title")));
            if (!fallback.empty()) return fallback;
        }
        return std::string(model::labelOf(type));
    }

    // ---- Blocks -------------------------------------------------------------

    void block(const Json& b) {
        const std::string type = str(b, "type");
        // Cleared for every block so that only a table that is the very last block triggers the
        // trailing paragraph in build().
        lastWasTable_ = false;
        if (type == "p") {
            paragraph({}, str(b, "html"));
        } else if (type == "space") {
            body_ += "<w:p/>";
        } else if (type == "break") {
            Para p;
            p.props.jc = "center";
            addText(p, "***", {}, {});
            write(p);
        } else if (type == "pagebreak") {
            body_ += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
        } else if (type == "subhead") {
            // Word's outline (and screen readers) go one level down at a
            // time: a section heading never skips a level below the one
            // before it, whatever level the author picked.
            long level = b.value("level", 1L);
            // Levels below 1 are treated as 1.
            if (!(level >= 1)) level = 1;
            // Worked: after Heading1, a subhead at level 3 gives min(4, 2), so Heading2; another
            // at level 3 gives min(4, 3), so Heading3; one at level 1 then gives Heading2. The
            // clamp keeps the result between Heading2 and Heading6.
            headingLevel_ = std::clamp(std::min(level + 1, headingLevel_ + 1), 2L, 6L);
            ParaProps props;
            props.style = "Heading" + std::to_string(headingLevel_);
            paragraph(props, str(b, "html"));
        } else if (type == "quote" || type == "verse") {
            ParaProps props;
            props.style = type == "quote" ? "OrvelleBlockQuote" : "OrvelleVerse";
            // Each item is its own paragraph; non-string items become empty paragraphs.
            for (const Json& item : b.value("items", Json::array())) paragraph(props, item.is_string() ? item.get<std::string>() : "");
            std::string attribution = str(b, "attribution");
            // An attribution holding only white space is skipped.
            if (!text::trim(attribution).empty()) paragraph(style("OrvelleAttribution"), attribution);
        } else if (type == "center") {
            const std::string align = str(b, "align");
            // "left" gets a flush-left style, "right" keeps the centered style but overrides its
            // justification, and any other value stays centered.
            ParaProps props = style(align == "left" ? "OrvelleFlushLeft" : "OrvelleCenteredText");
            if (align == "right") props.jc = "right";
            for (const Json& item : b.value("items", Json::array())) paragraph(props, item.is_string() ? item.get<std::string>() : "");
        } else if (type == "texts") {
            texts(b);
        } else if (type == "note") {
            writtenNote(b);
        } else if (type == "list") {
            list(b);
        } else if (type == "image") {
            pictureParagraph(str(b, "src"), str(b, "alt"));
            std::string caption = b.contains("caption") && b["caption"].is_string() ? b["caption"].get<std::string>() : "";
            if (!text::trim(caption).empty()) paragraph(style("Caption"), caption);
        } else if (type == "code") {
            const std::string code = str(b, "text");
            std::size_t start = 0;
            // Using <= writes one paragraph per line, the last one included: "a\nb\n" gives "a",
            // "b" and an empty paragraph, and an empty text still gives one empty paragraph.
            while (start <= code.size()) {
                std::size_t end = code.find('\n', start);
                if (end == std::string::npos) end = code.size();
                Para p;
                p.props.style = "OrvelleCode";
                std::string line = code.substr(start, end - start);
                // Code text is written literally, not parsed as markup, and its spaces are kept.
                if (!line.empty()) p.items.push_back(Item{false, textElement(line, false), "", {}});
                write(p);
                start = end + 1;
            }
        } else if (type == "callout") {
            if (!text::trim(str(b, "title")).empty()) paragraph(style("OrvelleCalloutTitle"), str(b, "title"));
            for (const Json& item : b.value("items", Json::array()))
                paragraph(style("OrvelleCallout"), item.is_string() ? item.get<std::string>() : "");
        } else if (type == "table") {
            table(b);
            // Set after table() so the flag stays true only if no other block follows.
            lastWasTable_ = true;
        }
    }

    // Props with only a paragraph style set.
    static ParaProps style(std::string name) {
        ParaProps props;
        props.style = std::move(name);
        return props;
    }

    // Message kinds: "contact" is bold, "status" and "time" italic, "time" also centered, and "me"
    // indented 3600 on the left; other kinds get the plain conversation style.
    void texts(const Json& b) {
        for (const Json& message : b.value("items", Json::array())) {
            const std::string kind = str(message, "kind");
            ParaProps props = style("OrvelleTextConversation");
            Format format;
            if (kind == "contact") format.bold = true;
            if (kind == "status" || kind == "time") format.italic = true;
            if (kind == "time") props.jc = "center";
            if (kind == "me") props.left = 3600;
            paragraph(props, str(message, "html"), format);
        }
    }

    void writtenNote(const Json& b) {
        const Json items = b.value("items", Json::array());
        const Json aligns = b.value("aligns", Json::array());
        for (std::size_t i = 0; i < items.size(); ++i) {
            // A missing or non-string align counts as empty and falls through to the default
            // first-line indent of 360.
            std::string align = i < aligns.size() && aligns[i].is_string() ? aligns[i].get<std::string>() : "";
            ParaProps props = style("OrvelleWrittenNote");
            if (align == "deep") props.left = 3600;
            else if (align == "left") props.firstLine = 0;
            else if (align == "center" || align == "right") props.jc = align;
            else props.firstLine = 360;
            paragraph(props, items[i].is_string() ? items[i].get<std::string>() : "");
        }
    }

    // Each list is a run of its own (a numbering instance), except an ordered
    // list that continues numbering: it joins the last ordered run so Word
    // keeps counting.
    void list(const Json& b) {
        const bool ordered = b.value("ordered", false);
        int run;
        // A continuing ordered list with no earlier ordered list starts a new instance instead.
        if (ordered && model::isTrue(b, "cont") && lastOrdered_) {
            run = lastOrdered_;
        } else {
            lists_.push_back({ordered, str(b, "ltype")});
            // The instance number is the list's 1-based position in lists_, which numberingXml
            // receives in the same order; it becomes the paragraphs' numId.
            run = static_cast<int>(lists_.size());
            if (ordered) lastOrdered_ = run;
        }
        listItems(b, 0, run, ordered, 0);
    }

    void listItems(const Json& l, int level, int run, bool ordered, int depth) {
        // Sub-lists past the depth cap are dropped together with their items.
        if (depth > MAX_LIST_DEPTH) return;
        const Json items = l.value("items", Json::array());
        const Json* subs = l.contains("subs") && l["subs"].is_object() ? &l["subs"] : nullptr;
        for (std::size_t i = 0; i < items.size(); ++i) {
            ParaProps props = style(ordered ? "ListNumber" : "ListBullet");
            props.numLevel = level;
            props.numId = run;
            paragraph(props, items[i].is_string() ? items[i].get<std::string>() : "");
            if (!subs) continue;
            auto sub = subs->find(std::to_string(i));
            // Levels stop at 8; deeper sub-lists keep recursing on level 8 until the depth cap.
            if (sub != subs->end() && sub->is_object()) listItems(*sub, std::min(level + 1, 8), run, ordered, depth + 1);
        }
    }

    void table(const Json& b) {
        const Json rows = b.value("rows", Json::array());
        // Column count is the widest row, at least 1, so an empty table still gets one grid
        // column.
        std::size_t columns = 1;
        for (const Json& row : rows)
            if (row.is_array()) columns = std::max(columns, row.size());
        // Width is the text width split evenly: the 12240 page width minus two 1440 margins leaves
        // 9360, so three columns get 3120 each.
        const std::string width = std::to_string(9360 / static_cast<long>(columns));
        const bool header = b.value("header", false);
        const std::string border = "w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"8A8A8A\"/>";
        body_ += "<w:tbl><w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblBorders>";
        for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
            body_ += std::string("<w:") + side + " " + border;
        body_ += "</w:tblBorders><w:tblCellMar><w:left w:w=\"80\" w:type=\"dxa\"/><w:right w:w=\"80\" "
                 "w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid>";
        for (std::size_t c = 0; c < columns; ++c) body_ += "<w:gridCol w:w=\"" + width + "\"/>";
        body_ += "</w:tblGrid>";
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Non-array rows are skipped; if row 0 is one of them, no row is marked as header.
            if (!rows[r].is_array()) continue;
            const bool head = header && r == 0;
            // tblHeader repeats the first row at the top of each page the table spans.
            body_ += head ? "<w:tr><w:trPr><w:tblHeader/></w:trPr>" : "<w:tr>";
            for (std::size_t c = 0; c < columns; ++c) {
                body_ += "<w:tc><w:tcPr><w:tcW w:w=\"" + width + "\" w:type=\"dxa\"/></w:tcPr>";
                // Short rows are padded with empty cells up to the column count.
                const Json& cell = c < rows[r].size() ? rows[r][c] : Json();
                Format format;
                format.bold = head;
                // Each cell holds exactly one paragraph, even when the cell is empty.
                paragraph(style("TableText"), cell.is_string() ? cell.get<std::string>() : "", format);
                body_ += "</w:tc>";
            }
            body_ += "</w:tr>";
        }
        body_ += "</w:tbl>";
    }

    // ---- Paragraphs and runs ------------------------------------------------

    void plainParagraph(const std::string& styleId, const std::string& text) {
        Para p;
        p.props.style = styleId;
        addText(p, text, {}, {});
        write(p);
    }

    // Parses html into runs, with format as the starting character formatting.
    void paragraph(const ParaProps& props, const std::string& html, const Format& format = {}) {
        Para p;
        p.props = props;
        runs(p, html, format);
        write(p);
    }

    void write(const Para& p) { body_ += paraXml(p); }

    // Serializes items, opening w:hyperlink and w:ins/w:del wrappers as an item's Place changes
    // and closing them change-first, so the tags nest. Consecutive runs with the same link and
    // group share one wrapper.
    std::string paraXml(const Para& p) {
        std::string out = "<w:p>";
        std::string pPr = p.props.xml();
        if (!pPr.empty()) out += "<w:pPr>" + pPr + "</w:pPr>";
        std::string link;
        int group = 0;
        std::string changeTag;
        auto closeChange = [&] {
            if (group) out += "</" + changeTag + ">";
            group = 0;
        };
        auto closeLink = [&] {
            closeChange();
            if (!link.empty()) out += "</w:hyperlink>";
            link.clear();
        };
        for (const Item& item : p.items) {
            if (item.marker) {
                // A marker closes both wrappers first so it sits directly in the paragraph; the
                // run after it reopens whatever it needs.
                closeLink();
                out += item.xml;
                continue;
            }
            if (item.place.link != link) {
                closeLink();
                if (!item.place.link.empty()) out += "<w:hyperlink r:id=\"" + item.place.link + "\">";
                link = item.place.link;
            }
            // The group, not the change kind, decides a new wrapper: two adjacent insertions from
            // different elements get two wrappers with separate ids.
            if (item.place.group != group) {
                closeChange();
                if (item.place.group) {
                    changeTag = item.place.change == 2 ? "w:del" : "w:ins";
                    // Revision ids count up from 9001 across the whole document, one per opened
                    // wrapper; the date is the one walk() stored in Place.
                    out += "<" + changeTag + " w:id=\"" + std::to_string(9000 + ++revisions_) + "\" w:author=\"" +
                           xmlEscape(author_) + "\" w:date=\"" + item.place.date + "\">";
                    group = item.place.group;
                }
            }
            out += "<w:r>";
            if (!item.rPr.empty()) out += "<w:rPr>" + item.rPr + "</w:rPr>";
            out += item.xml + "</w:r>";
        }
        closeLink();
        out += "</w:p>";
        return out;
    }

    void addText(Para& p, std::string_view text, const Format& format, const Place& place) {
        // Empty text adds nothing, so empty text nodes leave no empty runs.
        if (text.empty()) return;
        p.items.push_back(Item{false, textElement(text, place.change == 2), format.xml(), place});
    }

    void runs(Para& p, const std::string& html, const Format& format) {
        if (html.empty()) return;
        std::unique_ptr<html::Node> root = html::parseFragment(html);
        // Walking starts at depth 0 with an empty Place, outside any link or change.
        walk(*root, p, format, {}, 0);
    }

    // Each nested element adds 1 to depth and passes down its own copy of Format and Place, so
    // formatting ends where its element ends.
    void walk(const html::Node& parent, Para& p, const Format& format, const Place& place, int depth) {
        for (const auto& child : parent.children) {
            const html::Node& n = *child;
            if (n.isText()) {
                addText(p, collapseSpace(n.text), format, place);
                continue;
            }
            if (!n.isElement()) continue;
            // Past the cap, the element's whole text is added with the current formatting and
            // nothing below it is walked.
            if (depth > MAX_INLINE_DEPTH) {
                addText(p, collapseSpace(n.textContent()), format, place);
                continue;
            }
            if (n.is("br")) {
                p.items.push_back(Item{false, "<w:br/>", format.xml(), place});
            } else if ((n.is("del") || n.is("ins")) && n.hasClass("tc")) {
                // When options_.review is off, or inside a note, an insertion's content is kept as
                // ordinary text and a deletion is dropped.
                if (!options_.review || inNote_) {
                    if (n.is("ins")) walk(n, p, format, place, depth + 1);
                    continue;
                }
                Place inner = place;
                inner.change = n.is("ins") ? 1 : 2;
                // Each change element gets a fresh group so paraXml gives it its own wrapper, even
                // next to a change of the same kind.
                inner.group = ++changeGroups_;
                // A missing or non-digit data-at falls back to now_.
                inner.date = w3cTime(timeOf(n.attrOr("data-at")));
                walk(n, p, format, inner, depth + 1);
            } else if (n.is("span") && n.hasClass("cmt")) {
                // Only span.cmt is an anchor; other spans fall through to formatting.
                commentAnchor(n, p, format, place, depth);
            } else if (n.is("sup") && n.hasClass("noteref")) {
                noteReference(n.attrOr("data-note"), p, place);
            } else if (n.is("a")) {
                link(n, p, format, place, depth);
            } else {
                Format inner = format;
                // Italic toggles, so em inside em reads upright again; bold, underline, strike and
                // vertical alignment only switch on.
                if (n.is("em") || n.is("i")) inner.italic = !inner.italic;
                else if (n.is("strong") || n.is("b")) inner.bold = true;
                else if (n.is("u")) inner.underline = true;
                else if (n.is("s") || n.is("del") || n.is("strike")) inner.strike = true;
                else if (n.is("sup")) inner.vert = "superscript";
                else if (n.is("sub")) inner.vert = "subscript";
                // Only one class style applies: smallcaps wins over mono, and mono over sans.
                if (n.hasClass("smallcaps")) inner.style = "OrvelleSmallCaps";
                else if (n.hasClass("mono")) inner.style = "OrvelleMonospace";
                else if (n.hasClass("sans")) inner.style = "OrvelleSansSerif";
                if (n.hasClass("underline")) inner.underline = true;
                if (n.hasClass("strike")) inner.strike = true;
                walk(n, p, inner, place, depth + 1);
            }
        }
    }

    void link(const html::Node& n, Para& p, const Format& format, const Place& place, int depth) {
        std::string address;
        // Store links take the kindle id through storeURL and plain links take their href;
        // internal links get no address and so keep just their text.
        if (n.hasClass("store-link")) {
            Json ids = render::storeLinkIds(n.attrOr("data-ids"));
            if (ids.contains("kindle")) address = render::storeURL(book_, "kindle", ids["kindle"]);
        } else if (!n.hasClass("internal-link")) {
            address = text::trim(n.attrOr("href"));
        }
        // A link nested inside another link, or one whose address is not http(s), keeps its text
        // and formatting without a new hyperlink or relationship.
        if (!place.link.empty() || !webAddress(address)) {
            walk(n, p, format, place, depth + 1);
            return;
        }
        Place inner = place;
        // part_ points to the note part's relationships while a note is written, so the id
        // resolves in the part that uses it.
        inner.link = part_->add("hyperlink", address, true);
        Format styled = format;
        styled.style = "Hyperlink";
        walk(n, p, styled, inner, depth + 1);
    }

    // Reads a decimal millisecond count: "123" gives 123, while an empty value, any non-digit, a
    // zero, or a value past 10^14 before the last digit gives now_.
    std::int64_t timeOf(std::string_view text) const {
        std::int64_t value = 0;
        bool digits = !text.empty();
        for (char c : text) {
            // The size check before each multiply keeps value far below the int64 limit.
            if (c < '0' || c > '9' || value > 100000000000000LL) {
                digits = false;
                break;
            }
            value = value * 10 + (c - '0');
        }
        return digits && value > 0 ? value : now_;
    }

    // ---- Notes --------------------------------------------------------------

    // Every reference gets a note of its own: Word takes two references to
    // one note for a damaged file, so a note anchored twice is written twice.
    void noteReference(const std::string& id, Para& p, const Place& place) {
        // Note references inside a note's own text are dropped.
        if (inNote_) return;
        auto entry = noteIdx_.find(id);
        // The note must be in noteIdx_ with a positive n and have non-blank html in book.notes;
        // otherwise the reference writes nothing.
        if (entry == noteIdx_.end() || !entry->is_object() || entry->value("n", 0L) <= 0) return;
        const Json& notes = book_.contains("notes") ? book_["notes"] : Json();
        if (!notes.is_object() || !notes.contains(id) || !notes[id].is_object()) return;
        const Json& note = notes[id];
        if (text::trim(str(note, "html")).empty()) return;
        const bool end = str(*entry, "kind") == "end";
        const std::string kind = end ? "endnote" : "footnote";
        const std::string styleBase = end ? "Endnote" : "Footnote";
        // Footnotes and endnotes number separately, from 1, since ids -1 and 0 go to the
        // separators notesPart writes.
        const int number = end ? ++endnoteCount_ : ++footnoteCount_;

        Para np;
        np.props.style = styleBase + "Text";
        // The note's paragraph starts with its own reference mark, then a space.
        np.items.push_back(Item{false, "<w:" + kind + "Ref/>", "<w:rStyle w:val=\"" + styleBase + "Reference\"/>", {}});
        np.items.push_back(Item{false, textElement(" ", false), "", {}});
        Part* outer = part_;
        // While the note body is walked, relationships go to the note's part and inNote_
        // suppresses comments, tracked changes and nested notes; both are restored afterwards.
        part_ = end ? &endnoteRels_ : &footnoteRels_;
        inNote_ = true;
        runs(np, render::noteHTML(note), {});
        inNote_ = false;
        part_ = outer;
        (end ? endnotes_ : footnotes_) +=
            "<w:" + kind + " w:id=\"" + std::to_string(number) + "\">" + paraXml(np) + "</w:" + kind + ">";

        // The reference run keeps the caller's Place, so it can sit inside a hyperlink or a
        // tracked change.
        p.items.push_back(Item{false, "<w:" + kind + "Reference w:id=\"" + std::to_string(number) + "\"/>",
                               "<w:rStyle w:val=\"" + styleBase + "Reference\"/>", place});
    }

    // ---- Comments -----------------------------------------------------------

    const Json* openComment(const std::string& id) const {
        // Returns null when comments are off, inside notes, for unknown or non-object ids, or when
        // resolved holds anything other than absent, null or false.
        if (!comments_ || inNote_) return nullptr;
        auto it = comments_->find(id);
        if (it == comments_->end() || !it->is_object()) return nullptr;
        auto resolved = it->find("resolved");
        if (resolved != it->end() && !resolved->is_null() && !(resolved->is_boolean() && !resolved->get<bool>()))
            return nullptr;
        return &*it;
    }

    // How many anchors each open comment has in the exported text, so its
    // range can end after the last one.
    void countAnchors(const std::vector<std::pair<int, Json>>& chosen) {
        // The scan matches this exact text in the raw markup, so the count covers only anchors
        // written in this form.
        static constexpr std::string_view MARK = "<span class=\"cmt\" data-cmt=\"";
        for (const auto& entry : chosen) {
            for (const Json& b : entry.second) {
                forEachInline(b, [&](const std::string& html) {
                    for (std::size_t at = html.find(MARK); at != std::string::npos; at = html.find(MARK, at)) {
                        // The search resumes after the matched mark so each anchor counts once.
                        at += MARK.size();
                        std::size_t end = html.find('"', at);
                        if (end == std::string::npos) break;
                        // Ids are unescaped so they match the data-cmt value the HTML parser
                        // returns in commentAnchor.
                        ++anchorsLeft_[render::unescapeHTML(html.substr(at, end - at))];
                    }
                });
            }
        }
    }

    // Anchors of comments that are closed, unknown or were never counted are written as plain
    // content.
    void commentAnchor(const html::Node& n, Para& p, const Format& format, const Place& place, int depth) {
        const std::string id = n.attrOr("data-cmt");
        const Json* comment = openComment(id);
        if (!comment || !anchorsLeft_.count(id)) {
            walk(n, p, format, place, depth + 1);
            return;
        }
        auto made = wordComments_.find(id);
        // The first anchor met creates the Word comments (the comment and its replies) and opens
        // one range per Word id.
        if (made == wordComments_.end()) {
            made = wordComments_.emplace(id, makeComments(*comment)).first;
            for (int wordId : made->second)
                p.items.push_back(Item{true, "<w:commentRangeStart w:id=\"" + std::to_string(wordId) + "\"/>", "", {}});
        }
        walk(n, p, format, place, depth + 1);
        // Until the last counted anchor, the range stays open across later anchors, paragraphs and
        // elements.
        if (--anchorsLeft_[id] > 0) return;
        // The last anchor ends every range, then writes one reference run per Word comment id.
        for (int wordId : made->second)
            p.items.push_back(Item{true, "<w:commentRangeEnd w:id=\"" + std::to_string(wordId) + "\"/>", "", {}});
        for (int wordId : made->second)
            p.items.push_back(Item{false, "<w:commentReference w:id=\"" + std::to_string(wordId) + "\"/>",
                                   "<w:rStyle w:val=\"CommentReference\"/>", {}});
    }

    // A range whose last anchor was never met (markup the counting did not
    // see) still gets its end, so Word does not take the file for damaged.
    void closeOpenRanges() {
        // Leftover ends and references go into one extra paragraph at the end of the body, written
        // only if some range is still open.
        Para p;
        for (const auto& [id, wordIds] : wordComments_) {
            if (anchorsLeft_[id] <= 0) continue;
            for (int wordId : wordIds)
                p.items.push_back(Item{true, "<w:commentRangeEnd w:id=\"" + std::to_string(wordId) + "\"/>", "", {}});
            for (int wordId : wordIds)
                p.items.push_back(Item{false, "<w:commentReference w:id=\"" + std::to_string(wordId) + "\"/>",
                                       "<w:rStyle w:val=\"CommentReference\"/>", {}});
        }
        if (!p.items.empty()) write(p);
    }

    // The comment and each reply with text as Word comments; the replies
    // point at the comment's paragraph.
    std::vector<int> makeComments(const Json& comment) {
        // The first id is the comment itself; replies follow in order.
        std::vector<int> ids;
        const std::string ownAuthor = text::trim(str(comment, "author"));
        // The comment itself is written even with blank text; only replies with blank text are
        // skipped.
        const int first = addComment(str(comment, "text"), ownAuthor, comment.value("at", Json()), -1);
        ids.push_back(first);
        auto replies = comment.find("replies");
        if (replies != comment.end() && replies->is_array()) {
            for (const Json& reply : *replies) {
                if (!reply.is_object() || text::trim(str(reply, "text")).empty()) continue;
                // Each reply passes first as its parent, so commentsExtended links it to the
                // comment's paragraph.
                ids.push_back(addComment(str(reply, "text"), text::trim(str(reply, "author")), reply.value("at", Json()), first));
            }
        }
        return ids;
    }

    int addComment(const std::string& text, const std::string& author, const Json& at, int parent) {
        // Word comment ids count up from 0 in creation order.
        const int id = commentCount_++;
        // A numeric at is read as milliseconds; a missing, non-numeric or non-positive value gives
        // now_.
        std::int64_t ms = at.is_number() ? static_cast<std::int64_t>(at.get<double>()) : now_;
        if (ms <= 0) ms = now_;
        commentsXml_ += "<w:comment w:id=\"" + std::to_string(id) + "\" w:author=\"" +
                        xmlEscape(author.empty() ? author_ : author) + "\" w:date=\"" + w3cTime(ms) +
                        "\" w:initials=\"" + xmlEscape(initials_) + "\"><w:p w14:paraId=\"" + paraIdOf(id) +
                        "\"><w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/></w:rPr><w:annotationRef/></w:r>";
        std::size_t start = 0;
        // Each line becomes a run, with a break run before every line after the first: "a\nb"
        // gives a, break, b, and an empty text gives one empty run.
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            if (start > 0) commentsXml_ += "<w:r><w:br/></w:r>";
            commentsXml_ += "<w:r>" + textElement(std::string_view(text).substr(start, end - start), false) + "</w:r>";
            start = end + 1;
        }
        commentsXml_ += "</w:p></w:comment>";
        commentsExXml_ += "<w15:commentEx w15:paraId=\"" + paraIdOf(id) + "\"";
        // parent is -1 for the comment itself, which writes no paraIdParent.
        if (parent >= 0) commentsExXml_ += " w15:paraIdParent=\"" + paraIdOf(parent) + "\"";
        commentsExXml_ += " w15:done=\"0\"/>";
        return id;
    }

    // Takes the first code point of each white-space-separated word until the result is three
    // UTF-16 units long, then upper-cases it: "mary ann lee smith" gives "MAL", and an empty or
    // all-space name gives "A".
    static std::string initialsOf(std::string_view author) {
        std::string out;
        bool start = true;
        for (std::size_t pos = 0; pos < author.size() && text::utf16Length(out) < 3;) {
            char32_t c = text::nextCodePoint(author, pos);
            if (text::isJsWhiteSpace(c)) {
                start = true;
            } else if (start) {
                text::appendUtf8(out, c);
                start = false;
            }
        }
        return out.empty() ? "A" : text::toUpper(out);
    }

    // ---- Pictures -----------------------------------------------------------

    void pictureParagraph(const std::string& src, const std::string& alt) {
        // Pictures are capped at 5.5 inches wide; an unreadable source writes no paragraph at all.
        std::string drawing = picture(src, alt, 5.5);
        if (drawing.empty()) return;
        Para p;
        p.props.jc = "center";
        p.items.push_back(Item{false, drawing, "", {}});
        write(p);
    }

    std::string picture(const std::string& src, const std::string& alt, double maxInches) {
        std::optional<Picture> pic = readPicture(src);
        if (!pic) return "";
        // Media files are numbered from 1 in the order written; the same number serves as the
        // drawing's docPr and cNvPr ids.
        const int number = static_cast<int>(media_.size()) + 1;
        const std::string name = "image" + std::to_string(number) + "." + pic->ext;
        media_.emplace_back("word/media/" + name, std::move(pic->bytes));
        // The relationship goes to the current part, so a picture written while a note is open
        // would be registered with that note's part.
        const std::string rid = part_->add("image", "media/" + name, false);
        // Width is pixels over 150, capped at maxInches, and height keeps the aspect ratio.
        // Example: 3000 by 2000 pixels gives 20 inches, capped to 5.5, so cx = 5029200 EMU and cy
        // = 3352800.
        const double inches = std::min(maxInches, static_cast<double>(pic->width) / 150.0);
        const long cx = std::lround(inches * EMU_PER_INCH);
        const long cy = std::lround(static_cast<double>(cx) * pic->height / pic->width);
        const std::string ext = "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
        const std::string n = std::to_string(number);
        const std::string descr = xmlEscape(alt);
        return "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent " + ext +
               "/><wp:docPr id=\"" + n + "\" name=\"Picture " + n + "\" descr=\"" + descr +
               "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
               "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + n + "\" name=\"" + name + "\" descr=\"" + descr +
               "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"" + rid +
               "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
               "<a:ext " + ext + "/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
               "</a:graphicData></a:graphic></wp:inline></w:drawing>";
    }

    // ---- Package ------------------------------------------------------------

    std::string notesPart(const std::string& kind, const std::string& notes) const {
        // Each notes part opens with the separator (id -1) and continuation separator (id 0),
        // which is why real note ids start at 1.
        const std::string spacing = "<w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>";
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:" + kind + "s" + rootNamespaces() +
               "><w:" + kind + " w:type=\"separator\" w:id=\"-1\"><w:p>" + spacing +
               "<w:r><w:separator/></w:r></w:p></w:" + kind + "><w:" + kind +
               " w:type=\"continuationSeparator\" w:id=\"0\"><w:p>" + spacing +
               "<w:r><w:continuationSeparator/></w:r></w:p></w:" + kind + ">" + notes + "</w:" + kind + "s>";
    }

    Result<std::string> package() {
        // Comment parts and their relationships are written only when at least one Word comment
        // was made.
        const bool withComments = commentCount_ > 0;
        const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
        std::string document = head + "<w:document" + rootNamespaces() + "><w:body>" + body_ +
                               "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" "
                               "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
                               "w:footer=\"720\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
        // The fixed relationships take rId1–rId5; hyperlink and image ids from documentRels_ start
        // at rId11.
        std::vector<Relationship> rels = {{"rId1", "styles", "styles.xml", false},
                                          {"rId2", "settings", "settings.xml", false},
                                          {"rId3", "numbering", "numbering.xml", false},
                                          {"rId4", "footnotes", "footnotes.xml", false},
                                          {"rId5", "endnotes", "endnotes.xml", false}};
        rels.insert(rels.end(), documentRels_.rels.begin(), documentRels_.rels.end());
        if (withComments) {
            rels.push_back({"rIdCm1", "comments", "comments.xml", false});
            rels.push_back({"rIdCm2", "commentsExtended", "commentsExtended.xml", false});
        }

        zip::Writer zip;
        // Zip times are in seconds while now_ is in milliseconds.
        zip.setModificationTime(now_ / 1000);
        std::vector<std::pair<std::string, std::string>> entries = {
            {"[Content_Types].xml", contentTypesXml(withComments)},
            {"_rels/.rels", packageRelsXml()},
            {"docProps/core.xml", corePropertiesXml(str(book_, "title"), str(book_, "author"),
                                                    render::bookLanguageOf(book_), now_)},
            {"word/document.xml", std::move(document)},
            {"word/_rels/document.xml.rels", relationshipsXml(rels)},
            {"word/styles.xml", stylesXml(render::bookLanguageOf(book_))},
            {"word/settings.xml", settingsXml()},
            {"word/numbering.xml", numberingXml(lists_)},
            {"word/footnotes.xml", notesPart("footnote", footnotes_)},
            {"word/endnotes.xml", notesPart("endnote", endnotes_)},
        };
        // Note relationship parts are written only when a note added a hyperlink or image.
        if (!footnoteRels_.rels.empty())
            entries.emplace_back("word/_rels/footnotes.xml.rels", relationshipsXml(footnoteRels_.rels));
        if (!endnoteRels_.rels.empty())
            entries.emplace_back("word/_rels/endnotes.xml.rels", relationshipsXml(endnoteRels_.rels));
        if (withComments) {
            entries.emplace_back("word/comments.xml", head + "<w:comments" + rootNamespaces() + ">" + commentsXml_ +
                                                          "</w:comments>");
            entries.emplace_back("word/commentsExtended.xml", head + "<w15:commentsEx" + rootNamespaces() + ">" +
                                                                  commentsExXml_ + "</w15:commentsEx>");
        }
        for (auto& [name, data] : entries) {
            Status added = zip.add(name, std::move(data));
            // The first failing entry aborts the whole package with its error.
            if (!added) return fail(added.error());
        }
        for (auto& [name, data] : media_) {
            // Pictures are compressed already; deflating them again only costs time.
            Status added = zip.add(name, std::move(data), zip::Method::Store);
            if (!added) return fail(added.error());
        }
        return zip.finish();
    }

    // book_ and options_ are references, so the caller's book and options must outlive the writer.
    const Json& book_;
    const DocxOptions& options_;
    const std::int64_t now_;
    std::string author_;
    std::string initials_;
    std::vector<long> numbers_;
    Json noteIdx_;
    render::InlineOptions inline_;
    const Json* comments_ = nullptr;

    // The whole document body in order; paragraphs append here as they are serialized.
    std::string body_;
    bool lastWasTable_ = false;
    long headingLevel_ = 1;  // the Word level of the last heading written
    Part documentRels_, footnoteRels_, endnoteRels_;
    // The relationships part new hyperlinks and images are added to; noteReference swaps it while
    // a note is written.
    Part* part_ = &documentRels_;
    bool inNote_ = false;
    std::vector<std::pair<std::string, std::string>> media_;
    std::vector<ListFormat> lists_;
    // Instance number of the last ordered list, 0 before any; lists marked cont join it.
    int lastOrdered_ = 0;
    std::string footnotes_, endnotes_;
    int footnoteCount_ = 0, endnoteCount_ = 0;
    // changeGroups_ numbers change elements for grouping runs; revisions_ numbers the wrappers
    // paraXml opens.
    int changeGroups_ = 0, revisions_ = 0;
    // Per comment id, counted anchors not yet met; a key being present is what lets commentAnchor
    // open a range.
    std::map<std::string, int> anchorsLeft_;
    // Word comment ids per book comment, filled at its first anchor; closeOpenRanges walks it to
    // find ranges still open.
    std::map<std::string, std::vector<int>> wordComments_;
    std::string commentsXml_, commentsExXml_;
    int commentCount_ = 0;
};

}  // namespace

Result<std::string> buildDocx(const Json& book, const DocxOptions& options) {
    // A non-object book is rejected before the writer, which reads fields from it, is built.
    if (!book.is_object()) return fail("That book couldn’t be read.");
    DocxWriter writer(book, options);
    return writer.build();
}

std::string docxFileName(const Json& book, std::size_t chosen) {
    std::string title = text::trim(str(book, "title"));
    // The name comes from the title slug, "Untitled" when blank; a chosen count adds, for example,
    // " (1 part)" or " (3 parts)", and 0 adds nothing.
    std::string name = titleSlug(title.empty() ? "Untitled" : title);
    if (chosen > 0) name += " (" + std::to_string(chosen) + (chosen == 1 ? " part)" : " parts)");
    return name + ".docx";
}

bool docxExportable(const Json& book, const Json& element) {
    const std::string type = str(element, "type");
    // Title, half-title and table-of-contents elements are never exported, nor any element
    // render::emptyPage reports as empty.
    if (type == "title" || type == "halftitle" || type == "toc") return false;
    return !render::emptyPage(book, element);
}

// True when any comment object has no resolved value or a null one, or when any element's html
// holds a del.tc or ins.tc element.
bool docxHasReviewMarks(const Json& book) {
    auto comments = book.find("comments");
    if (comments != book.end() && comments->is_object()) {
        for (const auto& [id, comment] : comments->items())
            if (comment.is_object() && (!comment.contains("resolved") || comment["resolved"].is_null())) return true;
    }
    auto els = book.find("elements");
    if (els == book.end() || !els->is_array()) return false;
    for (const Json& el : *els) {
        const std::string html = str(el, "html");
        // A substring test skips parsing html that cannot hold the tc class.
        if (html.find("tc") == std::string::npos) continue;
        std::unique_ptr<html::Node> root = html::parseFragment(html);
        if (root->querySelector("del.tc") || root->querySelector("ins.tc")) return true;
    }
    return false;
}

}  // namespace orvelle::ebook
