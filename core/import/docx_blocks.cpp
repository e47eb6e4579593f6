// Block content of Word documents: paragraphs through the style map (with the
// usual mapping for headings and lists), tables with merged cells, and the
// notes the text refers to.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/import/docx_convert.h"
#include "core/import/links.h"

namespace orvelle::import::docx {

namespace {

constexpr int MAX_DEPTH = 48;
constexpr int MAX_LIST_LEVEL = 8;

std::string squeezedLower(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == ' ') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// Paragraphs whose centring is the author's direct formatting, not a style.
bool plainParagraphStyle(std::string_view name) {
    std::string s = squeezedLower(name);
    return s.empty() || s == "normal" || s == "bodytext" || s == "firstparagraph";
}

Markup nest(std::vector<Markup> path, std::vector<Markup> content) {
    Markup node = wrapMarkup(std::move(path.back()), std::move(content));
    for (std::size_t i = path.size() - 1; i-- > 0;) {
        std::vector<Markup> inner;
        inner.push_back(std::move(node));
        node = wrapMarkup(std::move(path[i]), std::move(inner));
    }
    return node;
}

}  // namespace

Converter::Converter(const zip::Reader& zip, const Styles& styles, const Numbering& numbering,
                     const CommentThreads& comments, std::int64_t importMs)
    : zip_(zip), styles_(styles), numbering_(numbering), comments_(comments), importAt_(std::to_string(importMs)) {}

std::vector<Markup> Converter::convertBlocks(const pugi::xml_node& parent, const std::string& partPath) {
    partPath_ = partPath;
    rels_ = readRelationships(zip_, partPath);
    std::vector<Markup> out;
    blocks(parent, out, 0);
    if (!dropCap_.empty()) {
        // A drop capital with nothing after it stays a letter of its own.
        appendMarkup(out, wrapMarkup(Markup::element("p", {}, true), std::move(dropCap_)));
        dropCap_.clear();
    }
    return out;
}

void Converter::blocks(const pugi::xml_node& parent, std::vector<Markup>& out, int depth) {
    if (depth > MAX_DEPTH) {
        // Past this depth only the text is kept, one paragraph per Word paragraph.
        for (pugi::xpath_node p : parent.select_nodes(".//*[local-name()='p']")) {
            std::string t;
            for (pugi::xpath_node r : p.node().select_nodes("./*[local-name()='r']/*[local-name()='t']"))
                t += r.node().text().get();
            appendMarkup(out, wrapMarkup(Markup::element("p", {}, true), {Markup::textNode(t)}));
        }
        return;
    }
    for (pugi::xml_node child : parent.children()) {
        std::string_view name = localName(child);
        if (name == "p") paragraph(child, out, depth);
        else if (name == "tbl") table(child, out, depth);
        else if (name == "sdt") blocks(childByLocal(child, "sdtContent"), out, depth + 1);
        else if (name == "customXml" || name == "ins" || name == "moveTo" || name == "del" || name == "moveFrom")
            blocks(child, out, depth + 1);
        else if (name == "commentRangeStart" || name == "commentRangeEnd") commentMark(child);
        else if (name == "bookmarkStart") bookmark(child);
        else if (name == "AlternateContent") {
            pugi::xml_node pick = childByLocal(child, "Fallback");
            blocks(pick ? pick : childByLocal(child, "Choice"), out, depth + 1);
        }
    }
}

namespace {

// A page break typed inside a paragraph (the end of a title page, say, with
// the first chapter's heading after it in the same paragraph) ends it: the
// text on each side of the break is a paragraph of its own.
bool isPageBreak(const pugi::xml_node& n) {
    return localName(n) == "br" && attrByLocal(n, "type").value() == std::string_view("page");
}

// The three ways Word draws a line across the page: a border on an empty
// paragraph, LibreOffice's "Horizontal Line" paragraph style, and the
// horizontal-line shape of Insert > Horizontal Line.
bool drawsRule(const pugi::xml_node& p, const pugi::xml_node& pPr, std::string_view styleName) {
    if (squeezedLower(styleName) == "horizontalline") return true;
    pugi::xml_node borders = childByLocal(pPr, "pBdr");
    for (const char* side : {"top", "bottom"}) {
        std::string_view val = attrByLocal(childByLocal(borders, side), "val").value();
        if (childByLocal(borders, side) && val != "nil" && val != "none") return true;
    }
    return p.find_node([](const pugi::xml_node& n) {
        std::string_view hr = attrByLocal(n, "hr").value();
        return hr == "t" || hr == "true";
    });
}

// A stanza: a style named for verse or poems ("Verse", "Poem", "Poetry
// Quote"), a paragraph set in from the left whose lines are broken by hand,
// or a body paragraph of short hand-broken lines.
bool isVerse(const pugi::xml_node& pPr, std::string_view styleName, const std::string& contentHTML) {
    std::string lower = squeezedLower(styleName);
    if (lower.find("verse") != std::string::npos || lower.find("poem") != std::string::npos ||
        lower.find("poetry") != std::string::npos)
        return true;
    if (childByLocal(pPr, "numPr") || contentHTML.find("<br>") == std::string::npos) return false;
    pugi::xml_node ind = childByLocal(pPr, "ind");
    long left = std::atol(attrByLocal(ind, "left").value());
    if (!left) left = std::atol(attrByLocal(ind, "start").value());
    bool hanging = *attrByLocal(ind, "hanging").value() != 0;
    if (left >= 360 && !hanging) return true;
    return plainParagraphStyle(styleName) && handBrokenLines(contentHTML);
}

// A body paragraph set in from both margins (a quarter inch or more) with
// no hanging first line: a quotation typed without the quotation style.
bool insetBothSides(const pugi::xml_node& pPr) {
    constexpr long QUOTE_INSET_TWIPS = 360;
    if (childByLocal(pPr, "numPr")) return false;
    pugi::xml_node ind = childByLocal(pPr, "ind");
    auto side = [&](const char* a, const char* b) {
        pugi::xml_attribute v = attrByLocal(ind, a);
        return std::atol((v ? v : attrByLocal(ind, b)).value());
    };
    const bool hanging = *attrByLocal(ind, "hanging").value() != 0;
    return !hanging && side("left", "start") >= QUOTE_INSET_TWIPS && side("right", "end") >= QUOTE_INSET_TWIPS;
}

// A list in a table cell as lines of their own, each with its number or
// bullet: a cell holds lines of text, and list items run together there
// would glue their words ("with" + "A" + "Numbered").
void listLines(Markup list, std::vector<Markup>& out) {
    int number = 0;
    const bool numbered = list.tag == "ol";
    for (Markup& item : list.children) {
        if (item.tag != "li") continue;
        Markup line = Markup::element("p", {}, true);
        line.children.push_back(Markup::textNode(numbered ? std::to_string(++number) + ". " : "\u2022 "));
        std::vector<Markup> nested;
        for (Markup& c : item.children) {
            if (c.tag == "ol" || c.tag == "ul") nested.push_back(std::move(c));
            else if (c.tag == "p") for (Markup& inner : c.children) line.children.push_back(std::move(inner));
            else line.children.push_back(std::move(c));
        }
        out.push_back(std::move(line));
        for (Markup& l : nested) listLines(std::move(l), out);
    }
}

std::vector<Markup> cellLines(std::vector<Markup> content) {
    std::vector<Markup> out;
    for (Markup& m : content) {
        if (m.tag == "ol" || m.tag == "ul") listLines(std::move(m), out);
        else out.push_back(std::move(m));
    }
    return out;
}

bool runHoldsPageBreak(const pugi::xml_node& r) {
    for (pugi::xml_node c : r.children())
        if (isPageBreak(c)) return true;
    return false;
}

}  // namespace

void Converter::paragraph(const pugi::xml_node& p, std::vector<Markup>& out, int depth) {
    std::string_view dropCap = attrByLocal(childByLocal(childByLocal(p, "pPr"), "framePr"), "dropCap").value();
    if (!dropCap.empty() && dropCap != "none") {
        std::vector<Markup> letter;
        inlineContent(p, letter, depth + 1);
        if (!text::trim(markupText(letter)).empty()) {
            for (Markup& m : letter) dropCap_.push_back(std::move(m));
            return;
        }
    }
    bool breaks = false;
    for (pugi::xml_node child : p.children())
        if (localName(child) == "r" && runHoldsPageBreak(child)) breaks = true;
    if (!breaks) {
        paragraphPart(p, out, depth, false);
        return;
    }
    // Each side of a break becomes a paragraph of the same properties; a run
    // holding the break is cut in two with its run properties on both halves.
    pugi::xml_document pieces;
    pugi::xml_node pPr = childByLocal(p, "pPr");
    std::vector<pugi::xml_node> parts;
    auto newPart = [&] {
        pugi::xml_node part = pieces.append_child(p.name());
        if (pPr) part.append_copy(pPr);
        parts.push_back(part);
        return part;
    };
    pugi::xml_node current = newPart();
    for (pugi::xml_node child : p.children()) {
        if (child == pPr) continue;
        if (localName(child) != "r" || !runHoldsPageBreak(child)) {
            current.append_copy(child);
            continue;
        }
        pugi::xml_node rPr = childByLocal(child, "rPr");
        auto newRun = [&] {
            pugi::xml_node r = current.append_child(child.name());
            if (rPr) r.append_copy(rPr);
            return r;
        };
        pugi::xml_node r = newRun();
        for (pugi::xml_node c : child.children()) {
            if (c == rPr) continue;
            if (isPageBreak(c)) {
                current = newPart();
                r = newRun();
                continue;
            }
            r.append_copy(c);
        }
    }
    std::vector<Markup> kept;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::vector<Markup> one;
        paragraphPart(parts[i], one, depth, i > 0);
        if (!text::trim(markupText(one)).empty() || writeMarkup(one).find("<img") != std::string::npos)
            for (Markup& m : one) kept.push_back(std::move(m));
    }
    // A paragraph holding nothing but the break stays the empty line it was.
    if (kept.empty()) {
        paragraphPart(parts.front(), out, depth, false);
        return;
    }
    for (Markup& m : kept) appendMarkup(out, std::move(m));
}

void Converter::paragraphPart(const pugi::xml_node& p, std::vector<Markup>& out, int depth, bool afterBreak) {
    pugi::xml_node pPr = childByLocal(p, "pPr");
    std::string styleId = attrByLocal(childByLocal(pPr, "pStyle"), "val").value();
    std::string styleName = styles_.nameOf(styleId);
    if (styleName.empty()) styleName = styleId;

    std::vector<Markup> content;
    inlineContent(p, content, depth + 1);
    if (!dropCap_.empty()) {
        content.insert(content.begin(), std::make_move_iterator(dropCap_.begin()), std::make_move_iterator(dropCap_.end()));
        dropCap_.clear();
    }

    std::string_view jc = attrByLocal(childByLocal(pPr, "jc"), "val").value();
    if (jc == "center" && plainParagraphStyle(styleName)) {
        std::string t = text::trim(markupText(content));
        if (!t.empty() && !isBreakText(t)) styleName = "Orvelle Direct Centered";
    }

    std::vector<Markup> path = paragraphPath(styleName, styleId);
    int heading = headingNameLevel(styleName, styleId);
    if (!heading) heading = outlineHeading(pPr);
    if (!heading) heading = styles_.headingLevel(styleId);
    if (path.empty() && !heading) {
        bool blank = text::trim(markupText(content)).empty() && writeMarkup(content).find("<img") == std::string::npos;
        if (blank && drawsRule(p, pPr, styleName)) {
            // A horizontal line between paragraphs is a scene break.
            appendMarkup(out, Markup::element("hr", {}, true));
            return;
        }
        if (!blank && isVerse(pPr, styleName, writeMarkup(content)))
            path = {Markup::element("blockquote", {{"class", "verse"}}), Markup::element("p", {}, true)};
        else if (!blank && jc != "center" && plainParagraphStyle(styleName) && insetBothSides(pPr))
            path = {Markup::element("blockquote"), Markup::element("p", {}, true)};
    } else if (path.size() == 2 && path[0].tag == "blockquote" && path[0].attrs.empty() &&
               writeMarkup(content).find("<br>") != std::string::npos) {
        // A quotation whose lines are broken by hand is a poem quoted.
        path[0] = Markup::element("blockquote", {{"class", "verse"}});
    }
    // What follows a page break and reads as a chapter's heading starts that
    // chapter, whatever style the paragraph it was typed in has.
    if (afterBreak && !heading) {
        std::string t = text::trim(markupText(content));
        if (headingLine(t) || !knownHeading(t).empty()) {
            path.clear();
            heading = 1;
        }
    }
    if (path.empty()) {
        if (heading) {
            path.push_back(Markup::element("h" + std::to_string(heading), {}, true));
        } else {
            pugi::xml_node numPr = childByLocal(pPr, "numPr");
            std::string numId = attrByLocal(childByLocal(numPr, "numId"), "val").value();
            int level = std::atoi(attrByLocal(childByLocal(numPr, "ilvl"), "val").value());
            if (!numPr) {
                if (const Style* s = styles_.numberingStyle(styleId)) {
                    numId = s->numId;
                    level = s->numLevel;
                }
            }
            if (!numId.empty() && numId != "0") {
                level = std::clamp(level, 0, MAX_LIST_LEVEL);
                // Word counts each list on across whatever stands between
                // its items; a level starts again under each item above it.
                std::vector<int>& counts = listCounts_[numId];
                counts.resize(MAX_LIST_LEVEL + 1, 0);
                counts[level] = counts[level] ? counts[level] + 1 : numbering_.level(numId, level).start;
                std::fill(counts.begin() + level + 1, counts.end(), 0);
                for (int k = 0; k <= level; ++k) {
                    const ListLevel kind = numbering_.level(numId, k);
                    Markup listEl = Markup::element(kind.ordered ? "ol" : "ul");
                    // Word letters and numbers deeper levels in its own cycle
                    // (1, a, i) whatever the list: only the outer level's
                    // style is the author's choice.
                    if (k == 0 && kind.ordered && kind.ltype != "1") listEl.ltype = kind.ltype;
                    listEl.anyList = k < level;
                    if (k == 0) listEl.first = std::max(counts[0], 1);
                    path.push_back(std::move(listEl));
                    path.push_back(Markup::element("li", {}, k == level));
                }
            } else {
                path.push_back(Markup::element("p", {}, true));
            }
        }
    }
    if (!bookmarks_.empty() && path.back().fresh) {
        path.back().attrs.emplace_back("id", bookmarkId(bookmarks_.front()));
        bookmarks_.clear();
    }
    appendMarkup(out, nest(std::move(path), std::move(content)));
}

void Converter::table(const pugi::xml_node& tbl, std::vector<Markup>& out, int depth) {
    struct Cell {
        Markup node;
        int rowspan = 1;
    };
    struct Row {
        bool header = false;
        std::vector<Cell> cells;
    };
    std::vector<Row> rows;
    // Column → the cell that a vertical merge continues (row, index).
    std::map<long, std::pair<std::size_t, std::size_t>> below;

    std::vector<pugi::xml_node> trs;
    for (pugi::xml_node tr : tbl.children()) {
        if (localName(tr) == "tr") trs.push_back(tr);
        else if (localName(tr) == "sdt")
            for (pugi::xml_node inner : childByLocal(tr, "sdtContent").children())
                if (localName(inner) == "tr") trs.push_back(inner);
    }
    for (pugi::xml_node tr : trs) {
        Row row;
        pugi::xml_node trPr = childByLocal(tr, "trPr");
        row.header = onOff(childByLocal(trPr, "tblHeader"));
        long col = std::atol(attrByLocal(childByLocal(trPr, "gridBefore"), "val").value());
        for (pugi::xml_node tc : tr.children()) {
            if (localName(tc) == "sdt") tc = childByLocal(childByLocal(tc, "sdtContent"), "tc");
            if (localName(tc) != "tc") continue;
            pugi::xml_node tcPr = childByLocal(tc, "tcPr");
            long span = std::max(1L, std::atol(attrByLocal(childByLocal(tcPr, "gridSpan"), "val").value()));
            pugi::xml_node vMerge = childByLocal(tcPr, "vMerge");
            std::string_view mergeVal = attrByLocal(vMerge, "val").value();
            if (vMerge && mergeVal != "restart") {
                if (auto it = below.find(col); it != below.end()) {
                    ++rows[it->second.first].cells[it->second.second].rowspan;
                    col += span;
                    continue;
                }
            }
            Markup cell = Markup::element(row.header ? "th" : "td", {}, true);
            if (span > 1) cell.attrs.emplace_back("colspan", std::to_string(span));
            std::vector<Markup> content;
            blocks(tc, content, depth + 1);
            cell = wrapMarkup(std::move(cell), cellLines(std::move(content)));
            for (long c = col; c < col + span; ++c) below.erase(c);
            if (vMerge) below[col] = {rows.size(), row.cells.size()};
            row.cells.push_back({std::move(cell), 1});
            col += span;
        }
        rows.push_back(std::move(row));
    }

    Markup table = Markup::element("table", {}, true);
    Markup head = Markup::element("thead");
    Markup body = Markup::element("tbody");
    bool leading = true;
    for (Row& row : rows) {
        Markup tr = Markup::element("tr", {}, true);
        for (Cell& cell : row.cells) {
            if (cell.rowspan > 1) cell.node.attrs.emplace_back("rowspan", std::to_string(cell.rowspan));
            appendMarkup(tr.children, std::move(cell.node));
        }
        // Header rows repeat at the top of each page in Word; only those that
        // start the table are the table's head.
        leading = leading && row.header;
        if (!leading && row.header)
            for (Markup& c : tr.children) c.tag = "td";
        appendMarkup(leading ? head.children : body.children, std::move(tr));
    }
    if (!head.children.empty()) appendMarkup(table.children, std::move(head));
    if (!body.children.empty()) appendMarkup(table.children, std::move(body));
    appendMarkup(out, std::move(table));
}

void Converter::loadNotes(const std::string& mainPart) {
    auto load = [&](NotePart& part, const char* type, const char* fallback, const char* element) {
        part.path = fallback;
        for (const auto& [id, rel] : readRelationships(zip_, mainPart))
            if (rel.type == type && !rel.external) part.path = rel.target;
        if (!loadPart(zip_, part.path, part.doc)) return;
        for (pugi::xml_node n : part.doc.document_element().children()) {
            if (localName(n) != element) continue;
            std::string_view kind = attrByLocal(n, "type").value();
            if (kind == "separator" || kind == "continuationSeparator" || kind == "continuationNotice") continue;
            part.byId.emplace(attrByLocal(n, "id").value(), n);
        }
    };
    load(footnotes_, "footnotes", "word/footnotes.xml", "footnote");
    load(endnotes_, "endnotes", "word/endnotes.xml", "endnote");
}

std::string Converter::noteReference(bool endnote, const std::string& id) {
    // A note inside a note has nowhere to go in a book's note list.
    if (inNote_) return "";
    NotePart& part = endnote ? endnotes_ : footnotes_;
    auto it = part.byId.find(id);
    if (it == part.byId.end()) {
        warn("A note the text refers to is missing from the file.");
        return "";
    }
    std::string savedPath = partPath_;
    Relationships savedRels = std::move(rels_);
    std::vector<Field> savedFields = std::move(fields_);
    std::vector<std::string> savedComments = std::move(openComments_);
    fields_.clear();
    openComments_.clear();
    inNote_ = true;
    std::vector<Markup> content = convertBlocks(it->second, part.path);
    inNote_ = false;
    partPath_ = std::move(savedPath);
    rels_ = std::move(savedRels);
    fields_ = std::move(savedFields);
    openComments_ = std::move(savedComments);
    return notes.add(endnote ? NoteList::Kind::End : NoteList::Kind::Foot, writeMarkup(content));
}

}  // namespace orvelle::import::docx
