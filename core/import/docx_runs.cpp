// Inline content of Word paragraphs: runs and their formatting, hyperlinks
// (elements and fields), pictures, note references, tracked changes and
// comment ranges.
#include <cstdlib>
#include <string>

#include "core/base/base64.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/import/convert_util.h"
#include "core/import/docx_convert.h"
#include "core/import/formulas.h"
#include "core/import/links.h"

namespace orvelle::import::docx {

namespace {

// Containers nest without limit in a crafted file; past this depth their text
// is kept as plain text so the walk cannot exhaust the stack.
constexpr int MAX_DEPTH = 48;

// Collects every t and delText descendant in document order; past MAX_DEPTH the words survive
// while links, formatting and pictures below are dropped.
std::string allText(const pugi::xml_node& node) {
    std::string out;
    for (pugi::xpath_node t : node.select_nodes(".//*[local-name()='t' or local-name()='delText']"))
        out += t.node().text().get();
    return out;
}

// A HYPERLINK field's address as the book keeps it: a web or mail address
// (with its "#" part), or a link to a bookmark of the document.
std::string fieldLink(std::string_view instr) {
    // A target starting with "#" is a bookmark and stays as written; other targets go through
    // keptAddress. No HYPERLINK field gives empty, which callers treat as no link.
    auto target = hyperlinkField(instr);
    if (!target) return "";
    return target->starts_with("#") ? *target : keptAddress(*target);
}

Markup link(const std::string& href, std::vector<Markup> content) {
    return wrapMarkup(Markup::element("a", {{"href", href}}), std::move(content));
}

}  // namespace

void Converter::warn(std::string sentence) {
    // A linear scan keeps each sentence once, in the order it first appeared.
    for (const auto& w : warnings)
        if (w == sentence) return;
    warnings.push_back(std::move(sentence));
}

void Converter::inlineContent(const pugi::xml_node& parent, std::vector<Markup>& out, int depth) {
    // Each container below passes depth + 1, so nesting deeper than MAX_DEPTH falls back to plain
    // text instead of recursing further. Child elements of kinds not listed below are dropped
    // along with their content.
    if (depth > MAX_DEPTH) {
        appendMarkup(out, Markup::textNode(allText(parent)));
        return;
    }
    for (pugi::xml_node child : parent.children()) {
        std::string_view name = localName(child);
        if (name == "r") {
            run(child, out, depth);
        } else if (name == "hyperlink") {
            std::vector<Markup> inner;
            inlineContent(child, inner, depth + 1);
            // The address of the relationship with the place inside it
            // (w:anchor) after "#"; a place alone is a bookmark of this
            // document.
            std::string href;
            const std::string place = attrByLocal(child, "anchor").value();
            auto rel = rels_.find(attrByLocal(child, "id").value());
            if (rel != rels_.end() && rel->second.external) {
                std::string target = rel->second.target;
                // Example: a target "page" with anchor "s2" becomes "page#s2"; a target that
                // already holds a "#" keeps its own place and the anchor is ignored.
                if (!place.empty() && target.find('#') == std::string::npos) target += "#" + place;
                href = keptAddress(target);
            } else if (!place.empty()) {
                // An internal or unknown relationship with an anchor becomes a link to this
                // document's bookmark, passed through bookmarkFor so "page#entry" can fall back to
                // the page.
                href = "#" + bookmarkId(bookmarkFor(place));
            }
            // Without an address the inner content is kept unlinked, so the text is never lost.
            if (href.empty()) appendAll(out, std::move(inner));
            else appendMarkup(out, link(href, std::move(inner)));
        } else if (name == "ins" || name == "moveTo" || name == "del" || name == "moveFrom") {
            std::vector<Markup> inner;
            inlineContent(child, inner, depth + 1);
            // ins and moveTo become insertions, del and moveFrom deletions, so a moved passage
            // shows as removed at its old place and inserted at its new one.
            bool removed = name == "del" || name == "moveFrom";
            appendMarkup(out, reviewMark(removed ? "del" : "ins", std::move(inner)));
        } else if (name == "fldSimple") {
            std::vector<Markup> inner;
            inlineContent(child, inner, depth + 1);
            // The field's result is its child content; the instruction only supplies the target,
            // rewritten by localLink when it points at a bookmark id.
            std::string href = localLink(fieldLink(attrByLocal(child, "instr").value()));
            if (href.empty()) appendAll(out, std::move(inner));
            else appendMarkup(out, link(href, std::move(inner)));
        } else if (name == "smartTag" || name == "customXml" || name == "dir" || name == "bdo") {
            // These wrappers add nothing of their own: their children join the same output list.
            inlineContent(child, out, depth + 1);
        } else if (name == "sdt") {
            // Only the control's content is read; when sdtContent is missing the empty node has no
            // children and nothing is added.
            inlineContent(childByLocal(child, "sdtContent"), out, depth + 1);
        } else if (name == "commentRangeStart" || name == "commentRangeEnd") {
            // Comment ranges add no markup here; they change the open list that wrapRun reads for
            // the runs that follow.
            commentMark(child);
        } else if (name == "bookmarkStart") {
            bookmark(child);
        } else if (name == "oMath" || name == "oMathPara") {
            // A book page has no formula markup: the formula as typed text.
            ++formulas;
            // The counter lets the caller report how many formulas were turned into text.
            appendMarkup(out, Markup::textNode(ommlText(child)));
        }
    }
}

void Converter::commentMark(const pugi::xml_node& mark) {
    std::string id = attrByLocal(mark, "id").value();
    // A start pushes its id; an end removes the most recent start with the same id, so overlapping
    // ranges may close in any order. An end with no matching start changes nothing.
    if (localName(mark) == "commentRangeStart") {
        openComments_.push_back(id);
        return;
    }
    for (auto it = openComments_.rbegin(); it != openComments_.rend(); ++it)
        if (*it == id) {
            // std::next(it).base() is the forward iterator to the element the reverse iterator
            // points at.
            openComments_.erase(std::next(it).base());
            return;
        }
}

void Converter::bookmark(const pugi::xml_node& start) {
    std::string name = attrByLocal(start, "name").value();
    // Only names already in linkedPlaces_ are recorded, so findLinkedPlaces must run over the body
    // before it is converted.
    if (linkedPlaces_.count(name)) bookmarks_.push_back(std::move(name));
}

// Only bookmarks that links point to become ids: Word and converters set
// one on every heading and at the place of the last edit.
void Converter::findLinkedPlaces(const pugi::xml_node& body) {
    // First every non-empty bookmark name is collected, so the instruction test below has a set to
    // check against.
    for (pugi::xpath_node n : body.select_nodes(".//*[local-name()='bookmarkStart']"))
        if (const char* name = attrByLocal(n.node(), "name").value(); *name) bookmarkNames_.insert(name);
    std::string instructions;
    for (pugi::xpath_node n : body.select_nodes(".//*[local-name()='hyperlink' or local-name()='instrText' or "
                                                "local-name()='fldSimple']")) {
        const pugi::xml_node node = n.node();
        if (localName(node) == "hyperlink") {
            // A hyperlink's anchor counts directly, passed through bookmarkFor; field instructions
            // are joined into one string instead.
            if (const char* place = attrByLocal(node, "anchor").value(); *place) linkedPlaces_.insert(bookmarkFor(place));
        } else {
            instructions += localName(node) == "instrText" ? node.text().get() : attrByLocal(node, "instr").value();
        }
    }
    for (const std::string& name : bookmarkNames_)
        if (instructions.find(name) != std::string::npos) linkedPlaces_.insert(name);
}

// A place converters name "page#entry" when only the page has a bookmark
// (Word files made from ebooks): the link goes to the page.
std::string Converter::bookmarkFor(const std::string& place) const {
    // An exact name wins; "ch3#p12" with only "ch3" known gives "ch3"; anything else comes back
    // unchanged.
    if (bookmarkNames_.count(place)) return place;
    const std::size_t hash = place.find('#');
    if (hash != std::string::npos && bookmarkNames_.count(place.substr(0, hash))) return place.substr(0, hash);
    return place;
}

std::string Converter::localLink(const std::string& href) const {
    // Links that begin with "#" and bookmarkId's output for an empty name are taken as bookmark
    // links: the rest is the bookmark name, mapped through bookmarkFor and rebuilt as an id. Other
    // hrefs pass through unchanged.
    const std::string prefix = "#" + bookmarkId("");
    if (!href.starts_with(prefix)) return href;
    return "#" + bookmarkId(bookmarkFor(href.substr(prefix.size())));
}

Markup Converter::reviewMark(const char* tag, std::vector<Markup> content) const {
    // Each call takes a new uid, so every tracked change gets its own data-tc.
    Markup m = Markup::element(tag, {{"class", "tc"}, {"data-tc", "t" + uid()}, {"data-at", importAt_}});
    return wrapMarkup(std::move(m), std::move(content));
}

Markup Converter::wrapRun(const pugi::xml_node& rPr, std::vector<Markup> content) const {
    // Direct formatting and the character style combine by OR: either one can turn bold or italic
    // on, but direct formatting cannot turn off what the style's mapping sets.
    std::string styleId = attrByLocal(childByLocal(rPr, "rStyle"), "val").value();
    CharacterMapping mapping;
    if (!styleId.empty())
        mapping = characterMapping(styles_.nameOf(styleId), styles_.switchesBold(styleId),
                                   styles_.switchesItalic(styleId));
    bool bold = onOff(childByLocal(rPr, "b")) || mapping.bold;
    bool italic = onOff(childByLocal(rPr, "i")) || mapping.italic;
    bool smallCaps = onOff(childByLocal(rPr, "smallCaps"));
    bool strike = onOff(childByLocal(rPr, "strike")) || onOff(childByLocal(rPr, "dstrike"));
    pugi::xml_node u = childByLocal(rPr, "u");
    // A u element without val also underlines, since an empty value is not "none".
    bool underline = u && std::string_view(attrByLocal(u, "val").value()) != "none";
    std::string_view vert = attrByLocal(childByLocal(rPr, "vertAlign"), "val").value();

    // Innermost first, as the usual mapping nests them.
    auto wrap = [&](Markup el) {
        // Each call moves the current content into the new element and leaves that element as the
        // only child, so later calls wrap outside earlier ones: bold and italic give strong around
        // em around the text.
        Markup w = wrapMarkup(std::move(el), std::move(content));
        content.clear();
        content.push_back(std::move(w));
    };
    if (smallCaps) wrap(Markup::element("span", {{"class", "smallcaps"}}));
    if (strike) wrap(Markup::element("s"));
    if (underline) wrap(Markup::element("span", {{"class", "underline"}}));
    if (vert == "subscript") wrap(Markup::element("sub"));
    if (vert == "superscript") wrap(Markup::element("sup"));
    if (italic) wrap(Markup::element("em"));
    if (bold) wrap(Markup::element("strong"));
    // The style path is applied in reverse so its first element ends up outermost.
    for (auto it = mapping.path.rbegin(); it != mapping.path.rend(); ++it) wrap(*it);

    // Only the innermost open comment with a known book id wraps the run; unknown ids are skipped.
    for (auto it = openComments_.rbegin(); it != openComments_.rend(); ++it) {
        auto known = comments_.bookId.find(*it);
        if (known == comments_.bookId.end()) continue;
        wrap(Markup::element("span", {{"class", "cmt"}, {"data-cmt", known->second}}));
        break;
    }
    // Only the innermost field that has an address links the run.
    for (auto it = fields_.rbegin(); it != fields_.rend(); ++it)
        if (!it->href.empty()) {
            wrap(Markup::element("a", {{"href", it->href}}));
            break;
        }
    // A single element is returned as it is; text or several children go into an attribute-less
    // span, which run's flush unwraps again.
    if (content.size() == 1 && !content.front().isText()) return std::move(content.front());
    Markup group = Markup::element("span");  // only reached for plain text: unwrapped below
    group.children = std::move(content);
    return group;
}

void Converter::run(const pugi::xml_node& r, std::vector<Markup>& out, int depth) {
    pugi::xml_node rPr = childByLocal(r, "rPr");
    // pending gathers content between field characters and note references; each flush wraps it
    // with this run's formatting and the field and comment state current at that moment.
    std::vector<Markup> pending;
    auto hidden = [&] {
        // True while any open field is still in its instruction part (before "separate"), so field
        // codes never show as text, even those of a field nested in another's instruction.
        for (const Field& f : fields_)
            if (!f.inResult) return true;
        return false;
    };
    auto flush = [&] {
        if (pending.empty()) return;
        Markup m = wrapRun(rPr, std::move(pending));
        pending.clear();
        if (m.tag == "span" && m.attrs.empty()) appendAll(out, std::move(m.children));
        else appendMarkup(out, std::move(m));
    };
    for (pugi::xml_node child : r.children()) {
        std::string_view name = localName(child);
        if (name == "rPr") continue;
        if (name == "fldChar") {
            // Flushing first gives content before the field character the link state it had before
            // the field stack changes.
            flush();
            std::string_view type = attrByLocal(child, "fldCharType").value();
            if (type == "begin") {
                fields_.push_back({});
            } else if (type == "separate" && !fields_.empty()) {
                fields_.back().inResult = true;
                // The target is computed once, at "separate", when the whole instruction has been
                // read; fields_ outlives a single run, so an instruction spread over several runs
                // is joined.
                fields_.back().href = localLink(fieldLink(fields_.back().instr));
            } else if (type == "end" && !fields_.empty()) {
                fields_.pop_back();
            }
            continue;
        }
        if (name == "instrText") {
            // Instruction text counts only before "separate"; after it the run's text is the
            // visible result.
            if (!fields_.empty() && !fields_.back().inResult) fields_.back().instr += child.text().get();
            continue;
        }
        if (hidden()) continue;
        if (name == "footnoteReference" || name == "endnoteReference") {
            // Flushing first puts the reference after the text before it and outside this run's
            // formatting; an empty result from noteReference adds nothing.
            flush();
            std::string ref = noteReference(name == "endnoteReference", attrByLocal(child, "id").value());
            if (!ref.empty()) appendMarkup(out, Markup::rawHTML(ref));
            continue;
        }
        runContent(child, pending, depth);
    }
    // Sends whatever followed the last field character or note reference.
    flush();
}

void Converter::runContent(const pugi::xml_node& child, std::vector<Markup>& out, int depth) {
    std::string_view name = localName(child);
    if (name == "t" || name == "delText") {
        appendMarkup(out, Markup::textNode(child.text().get()));
    } else if (name == "tab" || name == "ptab") {
        appendMarkup(out, Markup::textNode("\t"));
    } else if (name == "br") {
        // Page and column breaks belong to the Word layout, not to the text.
        std::string_view type = attrByLocal(child, "type").value();
        // Example: type "page" or "column" adds nothing; a missing type or "textWrapping" adds a
        // line break.
        if (type.empty() || type == "textWrapping") appendMarkup(out, Markup::element("br"));
    } else if (name == "cr") {
        appendMarkup(out, Markup::element("br"));
    } else if (name == "noBreakHyphen") {
        appendMarkup(out, Markup::textNode("\u2011"));
    } else if (name == "softHyphen") {
        appendMarkup(out, Markup::textNode("\u00AD"));
    } else if (name == "sym") {
        // Symbol fonts put their characters at U+F0xx; the low byte is the
        // character in most of them.
        long code = std::strtol(attrByLocal(child, "char").value(), nullptr, 16);
        // Example: char "F041" is 0xF041, minus 0xF000 gives 0x41, "A". Codes below 0x20 or from
        // 0xD800 up, including 0 from unreadable hex, are skipped, which keeps out control codes
        // and surrogate halves.
        if (code >= 0xF020 && code <= 0xF0FF) code -= 0xF000;
        if (code >= 0x20 && code < 0xD800) {
            std::string s;
            text::appendUtf8(s, static_cast<char32_t>(code));
            appendMarkup(out, Markup::textNode(s));
        }
    } else if (name == "drawing") {
        for (pugi::xml_node frame : child.children()) {
            // The height in EMU; atoll gives 0 when extent or cy is missing. The description is
            // the alt text, the title only when the description is empty.
            std::int64_t cy = std::atoll(attrByLocal(childByLocal(frame, "extent"), "cy").value());
            pugi::xml_node docPr = childByLocal(frame, "docPr");
            std::string alt = attrByLocal(docPr, "descr").value();
            if (alt.empty()) alt = attrByLocal(docPr, "title").value();
            for (pugi::xpath_node blip : frame.select_nodes(".//*[local-name()='blip']")) {
                pugi::xml_attribute embed = attrByLocal(blip.node(), "embed");
                // Every blip of the frame with an embed id becomes a picture; one without it only
                // adds a warning.
                if (embed) picture(embed.value(), alt, cy, false, out);
                else warn("A linked picture that isn’t inside the file was left out.");
            }
        }
    } else if (name == "pict" || name == "object") {
        for (pugi::xpath_node img : child.select_nodes(".//*[local-name()='imagedata']")) {
            pugi::xml_node shape = img.node().parent();
            std::string alt = attrByLocal(shape, "alt").value();
            if (alt.empty()) alt = attrByLocal(img.node(), "title").value();
            // VML pictures carry no height and pass vml as true, so they are counted but not added
            // to drawings.
            picture(attrByLocal(img.node(), "id").value(), alt, 0, true, out);
        }
    } else if (name == "AlternateContent") {
        // Fallback is preferred over Choice; with neither, the empty node has no children and
        // nothing is added. The early return also skips the text box pass below.
        pugi::xml_node pick = childByLocal(child, "Fallback");
        if (!pick) pick = childByLocal(child, "Choice");
        for (pugi::xml_node c : pick.children()) runContent(c, out, depth);
        return;
    }
    // Text boxes hold paragraphs of their own; their text joins the line,
    // each paragraph after a line break.
    if (name == "drawing" || name == "pict") {
        // Pictures of a drawing come first, then its text box paragraphs; a line break goes before
        // each paragraph whenever out already holds something.
        for (pugi::xpath_node box : child.select_nodes(".//*[local-name()='txbxContent']"))
            for (pugi::xml_node p : box.node().children()) {
                if (localName(p) != "p") continue;
                if (!out.empty()) appendMarkup(out, Markup::element("br"));
                inlineContent(p, out, depth + 1);
            }
    }
}

void Converter::picture(const std::string& relId, const std::string& alt, std::int64_t heightEmu, bool vml,
                        std::vector<Markup>& out) {
    // DrawingML pictures always add a Drawing, even with an empty src when the picture was left
    // out, so drawings keeps one entry per such picture.
    if (vml) ++vmlPictures;
    Drawing drawing{"", heightEmu};
    auto rel = rels_.find(relId);
    if (rel == rels_.end() || rel->second.external) {
        warn("A linked picture that isn’t inside the file was left out.");
    } else {
        drawing.src = pictureSource(rel->second.target);
        if (!drawing.src.empty()) {
            std::vector<std::pair<std::string, std::string>> attrs{{"src", drawing.src}};
            if (!alt.empty()) attrs.emplace_back("alt", alt);
            appendMarkup(out, Markup::element("img", std::move(attrs)));
        }
    }
    if (!vml) drawings.push_back(std::move(drawing));
}

std::string Converter::pictureSource(const std::string& target) {
    // The cache keeps failures too (empty src), so a picture used several times is read and
    // encoded only once.
    if (auto it = pictureCache_.find(target); it != pictureCache_.end()) return it->second;
    std::string src;
    std::string type = pictureMediaType(target);
    if (type.empty()) {
        auto dot = target.rfind('.');
        // The warning names the extension in capitals, or "unknown" when the name has no dot.
        std::string ext = dot == std::string::npos ? "unknown" : text::toUpper(target.substr(dot + 1));
        warn("A picture in a format books can’t show (" + ext + ") was left out.");
    } else if (auto bytes = archivePicture(zip_, target); bytes.ok()) {
        // The picture is inlined as a base64 data URI, so the book needs no separate file for it.
        src = "data:" + type + ";base64," + base64Encode(*bytes);
    } else if (bytes.error() == PICTURE_TOO_LARGE) {
        // PICTURE_TOO_LARGE serves both as the error value and as the warning sentence.
        warn(PICTURE_TOO_LARGE);
    } else {
        warn("A picture the file names but doesn’t hold was left out.");
    }
    pictureCache_[target] = src;
    return src;
}

}  // namespace orvelle::import::docx
