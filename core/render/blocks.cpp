// toBlocks: the one parser from editor markup to block records.
//
// The fragment is parsed once into a detached tree (no script runs, no picture
// loads) and walked in order. Loose inline content between blocks gathers into
// a pending paragraph; each block-level element is classified by the first
// rule that fits (pictures, rules, headings, quotes, lists, tables, code,
// callouts, text messages, notes, aligned lines, then containers, which are
// walked again, and finally plain paragraphs). Whatever is not understood
// becomes paragraphs or is dropped, so this never fails.
//
// Pictures inside text: inline content keeps no pictures, so a picture nested
// in a paragraph's inline markup (<p>text <span><img></span> more</p>) would
// vanish when content is normalised and import would make that permanent.
// Instead the paragraph keeps its text and each of its pictures with a data
// address becomes an image block right after it, in document order, exactly
// as a picture standing loose between paragraphs does.
#include <algorithm>
#include <array>
#include <vector>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/render/block_fields.h"
#include "core/render/blocks.h"
#include "core/render/include_targets.h"
#include "core/render/print_links.h"

namespace orvelle::render {

namespace {

using html::Node;
using json::Json;

// Containers nested deeper than this are read as plain paragraphs of their
// text, so hostile content cannot exhaust the stack.
constexpr int MAX_BLOCK_DEPTH = 100;

bool isBlockTag(const Node& n) {
    static constexpr std::array<std::string_view, 20> TAGS = {
        "pre", "p",          "div", "h1", "h2", "h3",      "h4",      "h5",    "h6", "li",
        "ul",  "blockquote", "ol",  "hr", "td", "section", "article", "table", "tr", "figure"};
    if (!n.isElement() || n.ns != html::Namespace::Html) return false;
    for (std::string_view tag : TAGS)
        if (n.name == tag) return true;
    return false;
}

bool hasBlockChild(const Node& n) {
    for (const auto& child : n.children)
        if (isBlockTag(*child)) return true;
    return false;
}

// Visits the descendants of n in document order until fn returns true;
// `skip` prunes a subtree. Iterative, so depth costs no stack.
template <class Fn, class Skip>
bool findDescendant(const Node& n, Fn fn, Skip skip) {
    std::vector<const Node*> stack;
    for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (fn(*node)) return true;
        if (skip(*node)) continue;
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back(it->get());
    }
    return false;
}

template <class Fn>
bool findDescendant(const Node& n, Fn fn) {
    return findDescendant(n, fn, [](const Node&) { return false; });
}

bool isBlank(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();)
        if (!text::isJsWhiteSpace(text::nextCodePoint(s, pos))) return false;
    return true;
}

bool holdsImg(const Node& n) {
    return findDescendant(n, [](const Node& d) { return d.is("img"); });
}

bool holdsNoteAnchor(const Node& n) {
    return findDescendant(n, [](const Node& d) {
        return d.is("sup") && d.hasClass("noteref") && !d.attrOr("data-note").empty();
    });
}

bool holdsNoteAnchor(std::string_view inlineHtml) {
    return inlineHtml.find("<sup class=\"noteref\"") != std::string_view::npos;
}

// The text of inline vocabulary as it reads: the tags left out, references
// decoded. Text in it has its angle brackets escaped, so every raw < starts
// a tag.
std::string visibleText(std::string_view inlineHtml) {
    std::string out;
    for (std::size_t pos = 0; pos < inlineHtml.size();) {
        std::size_t tag = inlineHtml.find('<', pos);
        out.append(inlineHtml.substr(pos, tag - pos));
        if (tag == std::string_view::npos) break;
        std::size_t end = inlineHtml.find('>', tag);
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return unescapeHTML(out);
}

bool isDataImage(std::string_view src) { return fields::startsWithNoCase(src, "data:image/"); }

// The item trim: spaces, tabs, line breaks, form feeds and no-break spaces.
std::string trimItem(std::string_view s) {
    auto isEdge = [](std::string_view v, std::size_t at) {
        char c = v[at];
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    };
    for (;;) {
        if (!s.empty() && isEdge(s, 0)) s.remove_prefix(1);
        else if (s.substr(0, 2) == "\xC2\xA0") s.remove_prefix(2);
        else break;
    }
    for (;;) {
        if (!s.empty() && isEdge(s, s.size() - 1)) s.remove_suffix(1);
        else if (s.size() >= 2 && s.substr(s.size() - 2) == "\xC2\xA0") s.remove_suffix(2);
        else break;
    }
    return std::string(s);
}

// An attribution without its leading dash: an em dash, an en dash, or one or
// two hyphens, and the white space after it. Repeated, so that what is left
// never starts with a dash that the next reading would take away.
std::string withoutLeadingDash(std::string_view s) {
    for (;;) {
        if (s.substr(0, 3) == "\xE2\x80\x94" || s.substr(0, 3) == "\xE2\x80\x93") s.remove_prefix(3);
        else if (s.substr(0, 2) == "--") s.remove_prefix(2);
        else if (s.substr(0, 1) == "-") s.remove_prefix(1);
        else return std::string(s);
        std::size_t spaceEnd = 0;
        for (std::size_t pos = 0; pos < s.size() && text::isJsWhiteSpace(text::nextCodePoint(s, pos));) spaceEnd = pos;
        s.remove_prefix(spaceEnd);
    }
}

Json newBlock(std::string_view type) {
    Json b = Json::object();
    b["type"] = type;
    return b;
}

void setKeepFlags(Json& b, const Node& el) {
    b["keep"] = el.attrOr("data-keep") == "1";
    b["nextCont"] = el.attrOr("data-next") == "cont";
}

bool isEmptyMessage(std::string html) {
    for (std::size_t at; (at = html.find("<br/>")) != std::string::npos;) html.erase(at, 5);
    return text::trim(html).empty();
}

const std::string& typeOf(const Json& b) {
    static const std::string NONE;
    auto it = b.find("type");
    return it != b.end() && it->is_string() ? it->get_ref<const std::string&>() : NONE;
}

void tidyInPlace(Json& blocks) {
    Json out = Json::array();
    for (Json& b : blocks) {
        const std::string& type = typeOf(b);
        const std::string previous = out.empty() ? std::string() : typeOf(out.back());
        if (type == "space") {
            if (out.empty() || previous == "space" || previous == "break" || previous == "pagebreak") continue;
        } else if ((type == "break" || type == "pagebreak") && previous == "space") {
            out.back() = std::move(b);
            continue;
        }
        out.push_back(std::move(b));
    }
    while (!out.empty() && typeOf(out.back()) == "space") out.erase(out.end() - 1);
    blocks = std::move(out);
}

// Inline content gathered between blocks: its markup and the pictures the
// markup cannot hold.
struct Loose {
    std::string html;
    std::vector<const Node*> pictures;
};

class BlockBuilder {
public:
    explicit BlockBuilder(const InlineOptions& options) : options_(options) {}

    // Step through a container's children, gathering loose inline content.
    void walk(const Node& parent, int depth) {
        Loose pending;
        for (const auto& ptr : parent.children) {
            const Node& child = *ptr;
            if (child.isText()) {
                appendInlineHTML(pending.html, child, options_);
                continue;
            }
            if (!child.isElement() || child.hasClass("editor-hint")) continue;
            if (child.is("img")) {
                flush(pending);
                pushPicture(child);
                continue;
            }
            if (!isBlockTag(child)) {
                appendInlineHTML(pending.html, child, options_);
                collectPictures(child, pending.pictures);
                continue;
            }
            flush(pending);
            std::size_t first = blocks_.size();
            classify(child, depth + 1);
            applyInclude(child, first);
        }
        flush(pending);
    }

    Json finish() {
        Json kept = Json::array();
        for (Json& b : blocks_) {
            auto items = b.find("items");
            if (items != b.end() && items->is_array() && items->empty()) continue;
            kept.push_back(std::move(b));
        }
        tidyInPlace(kept);
        return kept;
    }

private:
    void push(Json block) {
        if (typeOf(block) != "image") generatedQr_.clear();
        blocks_.push_back(std::move(block));
    }

    std::string inlineOf(const Node& el) const { return inlineHTML(el, options_); }

    // Loose content ends where a block starts. It is read as a paragraph
    // element would be: without text it is an empty line, a scene-break mark
    // is a break, so that it reads the same once written back as a <p>.
    void flush(Loose& pending) {
        std::string html = text::trim(pending.html);
        if (!html.empty()) {
            std::string text = visibleText(html);
            if (isBlank(text) && !holdsNoteAnchor(html)) push(newBlock("space"));
            else if (isBreakText(text)) push(newBlock("break"));
            else paragraph(std::move(html));
        }
        for (const Node* picture : pending.pictures) pushPicture(*picture);
        pending = Loose();
    }

    void paragraph(std::string html) {
        Json p = newBlock("p");
        p["html"] = std::move(html);
        Json qrBlocks = Json::array();
        addPrintLinks(p, qrBlocks);
        push(std::move(p));
        for (Json& qr : qrBlocks) {
            generatedQr_.push_back(qr["qr"].get<std::string>());
            blocks_.push_back(std::move(qr));
        }
    }

    // A picture standing alone: only src and alt, and only a data address.
    void pushPicture(const Node& img) {
        std::string src = img.attrOr("src");
        if (!isDataImage(src)) return;
        Json b = newBlock("image");
        b["src"] = std::move(src);
        b["alt"] = img.attrOr("alt");
        push(std::move(b));
    }

    // Text once white space and no-break spaces are taken out, counting only
    // text that inline content keeps (not a tracked deletion's, a script's or
    // a note anchor's marker), so the element reads the same once normalised.
    bool hasKeptText(const Node& el) const {
        return findDescendant(
            el, [](const Node& d) { return d.isText() && !isBlank(d.text); },
            [&](const Node& d) { return d.is("script") || d.is("style") || dropsContent(d); });
    }

    bool dropsContent(const Node& d) const {
        return (!options_.reviewPreserving && d.is("del") && d.hasClass("tc")) ||
               (d.is("sup") && d.hasClass("noteref"));
    }

    // The pictures that inline content leaves out, in document order; those
    // inside a tracked deletion are on their way out and stay out.
    void collectPictures(const Node& el, std::vector<const Node*>& out) const {
        if (el.is("img")) {
            out.push_back(&el);
            return;
        }
        findDescendant(
            el,
            [&](const Node& d) {
                if (d.is("img")) out.push_back(&d);
                return false;
            },
            [&](const Node& d) { return dropsContent(d); });
    }

    void applyInclude(const Node& el, std::size_t first) {
        const std::string* raw = el.attr("data-include");
        if (!raw) return;
        std::string list = cleanInclude(*raw);
        if (list.empty()) return;
        for (std::size_t i = first; i < blocks_.size(); ++i)
            if (!blocks_[i].contains("include")) blocks_[i]["include"] = list;
    }

    void classify(const Node& el, int depth) {
        if (depth > MAX_BLOCK_DEPTH) {
            plainParagraph(el);
            return;
        }
        if (el.is("figure")) {
            const Node* img = nullptr;
            findDescendant(el, [&](const Node& d) { return d.is("img") && (img = &d); });
            if (img) {
                figure(el, *img);
                return;
            }
        }
        // A note anchor counts as content: a paragraph holding only an anchor
        // stays a paragraph, so the note keeps its place and its number.
        const bool withText = hasKeptText(el) || holdsNoteAnchor(el);
        if (!withText && holdsImg(el)) {
            std::vector<const Node*> pictures;
            collectPictures(el, pictures);
            for (const Node* picture : pictures) pushPicture(*picture);
            return;
        }
        if (el.is("hr")) {
            push(newBlock(el.hasClass("page-break") ? "pagebreak" : "break"));
            return;
        }
        if (el.name.size() == 2 && el.name[0] == 'h' && el.name[1] >= '1' && el.name[1] <= '6') {
            std::string html = text::trim(inlineOf(el));
            if (html.empty()) return;
            Json b = newBlock("subhead");
            b["level"] = std::clamp(el.name[1] - '0' - 1, 1, 5);
            b["html"] = std::move(html);
            push(std::move(b));
            return;
        }
        if (el.is("blockquote")) {
            quote(el, depth);
            return;
        }
        if (el.is("ul") || el.is("ol")) {
            Json list = parseList(el, options_);
            if (!list["items"].empty()) push(std::move(list));
            return;
        }
        if (el.is("table")) {
            Json table = parseTable(el, options_);
            if (!table["rows"].empty()) push(std::move(table));
            return;
        }
        if (el.is("pre")) {
            code(el);
            return;
        }
        if (el.hasClass("callout")) {
            callout(el);
            return;
        }
        if (el.hasClass("texts")) {
            texts(el);
            return;
        }
        if (el.hasClass("note")) {
            note(el, depth);
            return;
        }
        if (el.hasClass("center")) {
            center(el, depth);
            return;
        }
        if (el.is("p") && el.hasClass("attribution") && !blocks_.empty() &&
            (typeOf(blocks_.back()) == "quote" || typeOf(blocks_.back()) == "verse")) {
            blocks_.back()["attribution"] = withoutLeadingDash(text::trim(inlineOf(el)));
            return;
        }
        if (hasBlockChild(el)) {
            walk(el, depth);
            return;
        }
        if (!withText) {
            push(newBlock("space"));
            return;
        }
        std::string html = text::trim(inlineOf(el));
        if (html.empty() || html == "<br/>") {
            push(newBlock("space"));
            return;
        }
        if (isBreakText(visibleText(html))) {
            push(newBlock("break"));
            return;
        }
        std::vector<const Node*> pictures;
        collectPictures(el, pictures);
        paragraph(std::move(html));
        for (const Node* picture : pictures) pushPicture(*picture);
    }

    void plainParagraph(const Node& el) {
        std::string html;
        appendInlineHTML(html, el, options_);
        html = text::trim(html);
        if (html.empty() || html == "<br/>") push(newBlock("space"));
        else paragraph(std::move(html));
    }

    void figure(const Node& el, const Node& img) {
        std::string src = img.attrOr("src");
        if (!isDataImage(src)) return;
        std::string kind = el.attrOr("data-kind");
        std::string qr = el.attrOr("data-qr");
        if (!startsWithWebScheme(qr)) qr.clear();
        // The QR picture of a link is made again from the paragraph before it;
        // a copy written into the markup (by a paste or an import) must not
        // print the code twice.
        if (kind == "qr" && !qr.empty()) {
            auto made = std::find(generatedQr_.begin(), generatedQr_.end(), qr);
            if (made != generatedQr_.end()) {
                generatedQr_.erase(made);
                return;
            }
        }
        static constexpr std::array<std::string_view, 6> KINDS = {"photo", "figure", "portrait", "free", "cover", "qr"};
        if (std::find(KINDS.begin(), KINDS.end(), kind) == KINDS.end()) kind.clear();
        std::string sizeText = el.attrOr("data-size");
        int size = sizeText.size() == 1 && sizeText[0] >= '1' && sizeText[0] <= '4' ? sizeText[0] - '0' : 0;
        std::string flow = el.attrOr("data-flow");
        if (flow != "left" && flow != "right") flow.clear();

        Json b = newBlock("image");
        b["src"] = std::move(src);
        b["alt"] = img.attrOr("alt");
        b["kind"] = std::move(kind);
        b["size"] = size;
        b["flow"] = std::move(flow);
        b["page"] = el.attrOr("data-page") == "1";
        const Node* caption = nullptr;
        findDescendant(el, [&](const Node& d) { return d.is("figcaption") && (caption = &d); });
        b["caption"] = caption ? Json(text::trim(inlineOf(*caption))) : Json(nullptr);
        if (!qr.empty()) b["qr"] = std::move(qr);
        setKeepFlags(b, el);
        if (std::string include = cleanInclude(el.attrOr("data-include")); !include.empty())
            b["include"] = std::move(include);
        push(std::move(b));
    }

    // Items of quotes, verses, notes and aligned lines. Runs of loose inline
    // content between block children count as one item each, so words in an
    // inline element beside paragraphs are not lost.
    void paragraphItems(const Node& el, Json& items, int depth) const {
        auto add = [&](std::string_view html) {
            std::string item = trimItem(html);
            if (!item.empty() && item != "<br/>") items.push_back(std::move(item));
        };
        if (depth > MAX_BLOCK_DEPTH || !hasBlockChild(el)) {
            std::string item = trimItem(depth > MAX_BLOCK_DEPTH ? escapeHTML(el.textContent()) : inlineOf(el));
            if (!item.empty()) items.push_back(std::move(item));
            return;
        }
        std::string run;
        for (const auto& ptr : el.children) {
            const Node& child = *ptr;
            if (child.isElement() && (child.hasClass("attribution") || isBlockTag(child))) {
                add(run);
                run.clear();
                if (!child.hasClass("attribution")) paragraphItems(child, items, depth + 1);
                continue;
            }
            appendInlineHTML(run, child, options_);
        }
        add(run);
    }

    void quote(const Node& el, int depth) {
        Json b = newBlock(el.hasClass("verse") ? "verse" : "quote");
        b["items"] = Json::array();
        paragraphItems(el, b["items"], depth);
        std::string attribution;
        for (const auto& child : el.children) {
            if (child->isElement() && child->hasClass("attribution")) {
                attribution = withoutLeadingDash(text::trim(inlineOf(*child)));
                break;
            }
        }
        b["attribution"] = std::move(attribution);
        setKeepFlags(b, el);
        push(std::move(b));
    }

    // Code keeps its line breaks: br and each inner div or p start a line.
    void code(const Node& el) {
        std::string text;
        findDescendant(el, [&](const Node& d) {
            if (d.isText()) text += d.text;
            else if (d.is("br") || d.is("div") || d.is("p")) text += '\n';
            return false;
        });
        if (!text.empty() && text.front() == '\n') text.erase(0, 1);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        Json b = newBlock("code");
        b["text"] = std::move(text);
        setKeepFlags(b, el);
        push(std::move(b));
    }

    void callout(const Node& el) {
        static constexpr std::array<std::string_view, 4> KINDS = {"note", "tip", "warning", "plain"};
        std::string kind = el.attrOr("data-kind");
        if (std::find(KINDS.begin(), KINDS.end(), kind) == KINDS.end()) kind = "note";
        std::string title;
        bool titled = false;
        Json items = Json::array();
        for (const auto& child : el.children) {
            if (!child->isElement()) continue;
            if (!titled && child->hasClass("callout-title")) {
                title = text::trim(inlineOf(*child));
                titled = true;
            } else if (child->is("p") && !child->hasClass("callout-title")) {
                std::string item = text::trim(inlineOf(*child));
                if (!item.empty()) items.push_back(std::move(item));
            }
        }
        Json b = newBlock("callout");
        b["kind"] = std::move(kind);
        b["title"] = std::move(title);
        b["items"] = std::move(items);
        setKeepFlags(b, el);
        push(std::move(b));
    }

    void texts(const Node& el) {
        static constexpr std::array<std::string_view, 4> KINDS = {"me", "contact", "status", "time"};
        Json items = Json::array();
        findDescendant(el, [&](const Node& d) {
            if (!d.is("p")) return false;
            std::string html = text::trim(inlineOf(d));
            if (isEmptyMessage(html)) return false;
            std::string kind = "them";
            for (std::string_view k : KINDS) {
                if (d.hasClass(k)) {
                    kind = k;
                    break;
                }
            }
            Json message = Json::object();
            message["kind"] = std::move(kind);
            message["html"] = std::move(html);
            items.push_back(std::move(message));
            return false;
        });
        Json b = newBlock("texts");
        b["items"] = std::move(items);
        setKeepFlags(b, el);
        push(std::move(b));
    }

    void note(const Node& el, int depth) {
        static constexpr std::array<std::string_view, 4> ALIGNS = {"left", "center", "right", "deep"};
        bool linesOnly = false;
        for (const auto& child : el.children) {
            if (child->isElement()) {
                linesOnly = child->is("p");
                if (!linesOnly) break;
            } else if (child->isText() && !isBlank(child->text)) {
                linesOnly = false;
                break;
            }
        }
        Json items = Json::array();
        Json aligns = Json::array();
        if (linesOnly) {
            for (const auto& child : el.children) {
                if (!child->isElement()) continue;
                std::string html = trimItem(inlineOf(*child));
                if (html.empty()) continue;
                std::string align = child->attrOr("data-nal");
                if (std::find(ALIGNS.begin(), ALIGNS.end(), align) == ALIGNS.end()) align.clear();
                items.push_back(std::move(html));
                aligns.push_back(std::move(align));
            }
        } else {
            paragraphItems(el, items, depth);
            for (std::size_t i = 0; i < items.size(); ++i) aligns.push_back("");
        }
        std::string variant = el.attrOr("data-variant");
        Json b = newBlock("note");
        b["items"] = std::move(items);
        b["aligns"] = std::move(aligns);
        b["variant"] = variant == "2" ? 2 : variant == "3" ? 3 : 1;
        setKeepFlags(b, el);
        push(std::move(b));
    }

    void center(const Node& el, int depth) {
        Json b = newBlock("center");
        b["align"] = el.hasClass("left") ? "left" : el.hasClass("right") ? "right" : "center";
        b["items"] = Json::array();
        paragraphItems(el, b["items"], depth);
        setKeepFlags(b, el);
        b["inset"] = el.attrOr("data-inset") == "1";
        b["keepNext"] = el.attrOr("data-keepnext") == "1";
        if (std::string include = cleanInclude(el.attrOr("data-include")); !include.empty())
            b["include"] = std::move(include);
        push(std::move(b));
    }

    const InlineOptions& options_;
    Json blocks_ = Json::array();
    // QR addresses whose pictures the last paragraph made, so a written-out
    // copy of one right after it is recognised.
    std::vector<std::string> generatedQr_;
};

}  // namespace

Json toBlocks(std::string_view html, const InlineOptions& options) {
    return toBlocks(*html::parseFragment(html), options);
}

Json toBlocks(const Node& fragment, const InlineOptions& options) {
    BlockBuilder builder(options);
    builder.walk(fragment, 0);
    return builder.finish();
}

Json tidyBreaks(const Json& blocks) {
    Json copy = blocks.is_array() ? blocks : Json::array();
    tidyInPlace(copy);
    return copy;
}

bool isBreakText(std::string_view text) {
    int marks = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = text::nextCodePoint(text, pos);
        if (text::isJsWhiteSpace(c)) continue;
        if (c != U'*' && c != U'#' && c != U'~' && c != U'\u2022' && c != U'\u00B7' && c != U'\u2042' &&
            c != U'\u2766')
            return false;
        if (++marks > 5) return false;
    }
    return marks > 0;
}

Json plainTextBlocks(std::string_view text) {
    Json blocks = Json::array();
    int blankLines = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;
        std::string trimmed = text::trim(line);
        if (trimmed.empty()) {
            ++blankLines;
            continue;
        }
        if (blankLines >= 2 && !blocks.empty()) blocks.push_back(newBlock("space"));
        blankLines = 0;
        if (isBreakText(trimmed)) {
            blocks.push_back(newBlock("break"));
        } else {
            Json p = newBlock("p");
            p["html"] = escapeHTML(trimmed);
            blocks.push_back(std::move(p));
        }
    }
    tidyInPlace(blocks);
    return blocks;
}

}  // namespace orvelle::render
