/*
 * Helpers that the manuscript converters share. They turn q elements into the quotation marks of a
 * language, and number foot- and endnotes into references plus a closing list. They check the size
 * of zipped manuscripts and their pictures, and test whether text was broken by hand into short
 * lines. They also cap element nesting in raw HTML with a textual pass, run the final sanitizing
 * step, and normalize plain-text input. Only NoteList keeps state: its counters and items carry
 * over from add to listHTML.
 */
#include "core/import/convert_util.h"

#include <cctype>
#include <map>
#include <vector>

#include "core/aids/quotes.h"
#include "core/base/html.h"
#include "core/base/picture_size.h"
#include "core/base/text.h"
#include "core/render/sanitize.h"

namespace orvelle::import {

void quoteInlineQuotations(html::Node& root, std::string_view language) {
    const aids::QuoteMarks marks = aids::quoteMarksOfLanguage(language);
    // Outermost first, so each knows how many quotations it sits in
    // before any is unwrapped.
    std::vector<std::pair<html::Node*, bool>> quotes;
    // Depth counts q ancestors. Odd depth takes the single marks and even depth the double, so q
    // inside q inside q gives double, single, double.
    root.forEach([&](html::Node& n) {
        if (!n.is("q")) return true;
        int depth = 0;
        for (const html::Node* p = n.parent; p; p = p->parent) depth += p->is("q");
        quotes.emplace_back(&n, depth % 2 == 1);
        return true;
    });
    for (auto& [q, inner] : quotes) {
        // A q with no parent, such as the root itself, is left alone.
        if (!q->parent) continue;
        // The opening mark goes before the first child and the closing mark after the last, so
        // both sit inside the q and stay in the text when it is unwrapped.
        q->insertBefore(html::Node::textNode(aids::fromU32(inner ? marks.sOpen : marks.dOpen)),
                        q->children.empty() ? nullptr : q->children.front().get());
        q->appendChild(html::Node::textNode(aids::fromU32(inner ? marks.sClose : marks.dClose)));
    }
    // Innermost quotations are unwrapped first, in the reverse of the collected order.
    for (auto it = quotes.rbegin(); it != quotes.rend(); ++it)
        if (it->first->parent) it->first->unwrap();
}

std::string NoteList::add(Kind kind, std::string html) {
    // Footnotes and endnotes are numbered apart: after two endnotes, the first footnote is still
    // number 1.
    int number = kind == Kind::Foot ? ++foot_ : ++end_;
    items_.push_back({kind, number, std::move(html)});
    std::string name = (kind == Kind::Foot ? "footnote-" : "endnote-") + std::to_string(number);
    // The reference links to the list item's id and carries its own id, such as "footnote-ref-1"
    // for the first footnote.
    return "<sup><a href=\"#" + name + "\" id=\"" + (kind == Kind::Foot ? "footnote-ref-" : "endnote-ref-") +
           std::to_string(number) + "\">" + std::to_string(number) + "</a></sup>";
}

std::string NoteList::listHTML() const {
    if (items_.empty()) return "";
    // Gives one list in the order notes were added, footnotes and endnotes mixed; each item's id
    // matches the href that add returned.
    std::string out = "<ol>";
    for (const Item& item : items_) {
        out += "<li id=\"";
        out += item.kind == Kind::Foot ? "footnote-" : "endnote-";
        out += std::to_string(item.number) + "\">" + item.html + "</li>";
    }
    return out + "</ol>";
}

std::string tooMuchText(std::size_t maxText) {
    // Uses the largest whole unit: 64 << 20 gives "64 MB", 2048 gives "2 KB", and 1536 gives "1536
    // bytes".
    std::string amount = maxText % (1u << 20) == 0 ? std::to_string(maxText >> 20) + " MB"
                         : maxText % 1024 == 0     ? std::to_string(maxText >> 10) + " KB"
                                                   : std::to_string(maxText) + " bytes";
    return "This manuscript is too large to import: it holds more than " + amount + " of text.";
}

Result<std::string> archivePicture(const zip::Reader& zip, std::string_view path) {
    // The head is checked first, so a picture that the head alone shows to be too large is refused
    // before the whole entry is read; the full bytes are then checked again.
    auto head = zip.readHead(path, PICTURE_HEAD_BYTES);
    if (!head) return fail(head.error());
    if (pictureTooLarge(*head)) return fail(PICTURE_TOO_LARGE);
    auto bytes = zip.read(path);
    if (!bytes) return fail(bytes.error());
    if (pictureTooLarge(*bytes)) return fail(PICTURE_TOO_LARGE);
    return bytes;
}

bool holdsTooMuchText(const zip::Reader& zip, std::size_t maxText) {
    // The sum is 64-bit, so many large entries cannot wrap it.
    std::uint64_t total = 0;
    for (const zip::EntryInfo& e : zip.entries()) {
        std::string name = e.name;
        // Extensions are compared without case, so "Chapter.XHTML" counts.
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        bool text = false;
        for (std::string_view ext : {".xml", ".xhtml", ".html", ".htm"})
            if (name.ends_with(ext)) text = true;
        // Only the sizes listed in the archive are added, and nothing is unpacked; the first total
        // beyond maxText stops the walk.
        if (text && (total += e.size) > maxText) return true;
    }
    return false;
}

// True when the inline HTML is at least three br-separated lines of 1 to 80 characters each.
// "a<br>b<br>c" is true; "a<br><br>b" is false because an empty line fails.
bool handBrokenLines(std::string_view inlineHTML) {
    // Longer than this, a line is prose that happens to be broken.
    constexpr std::size_t MAX_LINE = 80;
    int lines = 0;
    std::size_t length = 0;
    bool inTag = false;
    auto endLine = [&] {
        // An empty or over-long line makes the whole test false at once.
        if (length == 0 || length > MAX_LINE) return false;
        ++lines;
        length = 0;
        return true;
    };
    for (std::size_t i = 0; i < inlineHTML.size(); ++i) {
        char c = inlineHTML[i];
        if (inTag) {
            inTag = c != '>';
            continue;
        }
        if (c == '<') {
            // Only lowercase br, written as br>, br/ or br followed by a space, ends a line; any
            // other tag is skipped up to its >.
            std::string_view tag = inlineHTML.substr(i + 1, 3);
            if ((tag == "br>" || tag == "br/" || tag == "br ") && !endLine()) return false;
            inTag = true;
            continue;
        }
        // Characters, not bytes; white space at a line's ends is not counted.
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
        if (length == 0 && (c == ' ' || c == '\n' || c == '\t')) continue;
        ++length;
    }
    // The text after the last br is the final line and must pass too.
    return endLine() && lines >= 3;
}

namespace {

bool isVoidTag(std::string_view name) {
    static const char* const VOID[] = {"area", "base", "br",    "col",   "embed", "hr",    "img",
                                       "input", "link", "meta", "param", "source", "track", "wbr"};
    for (const char* v : VOID)
        if (name == v) return true;
    return false;
}

// Elements whose end tag may be left out (a new <p> closes the last): they
// are not counted, since an open one may already have ended.
bool optionalEnd(std::string_view name) {
    static const char* const OPTIONAL[] = {"html", "head",  "body",  "p",     "li",       "dt",      "dd",
                                           "tr",   "td",    "th",    "tbody", "thead",    "tfoot",   "option",
                                           "optgroup", "colgroup", "caption", "rb", "rt", "rp", "rtc"};
    for (const char* o : OPTIONAL)
        if (name == o) return true;
    return false;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Keeps at most maxDepth open elements that need an end tag. Start tags beyond that depth are
// dropped, and one matching end tag is dropped for each. Example with maxDepth 2:
// <div><div><div>x</div></div></div> keeps two divs, and the first </div> is taken as the dropped
// one's.
std::string capNesting(std::string_view h, std::size_t maxDepth) {
    std::string out;
    out.reserve(h.size());
    std::vector<std::string> open;                // names of the open elements kept
    std::map<std::string, std::size_t> dropped;   // start tags left out, by name, awaiting their end tags
    std::size_t i = 0;
    while (i < h.size()) {
        std::size_t lt = h.find('<', i);
        if (lt == std::string_view::npos) {
            out.append(h.substr(i));
            break;
        }
        out.append(h.substr(i, lt - i));
        i = lt;
        // Comments, CDATA, doctypes and processing instructions pass whole.
        if (h.compare(i, 4, "<!--") == 0) {
            std::size_t end = h.find("-->", i + 4);
            end = end == std::string_view::npos ? h.size() : end + 3;
            out.append(h.substr(i, end - i));
            i = end;
            continue;
        }
        bool closing = i + 1 < h.size() && h[i + 1] == '/';
        std::size_t nameStart = i + (closing ? 2 : 1);
        std::size_t nameEnd = nameStart;
        while (nameEnd < h.size() && (std::isalnum(static_cast<unsigned char>(h[nameEnd])) || h[nameEnd] == ':' ||
                                      h[nameEnd] == '-' || h[nameEnd] == '_'))
            ++nameEnd;
        if (nameEnd == nameStart || !std::isalpha(static_cast<unsigned char>(h[nameStart]))) {
            // Not a tag ("a < b", "<!DOCTYPE", "<?xml"): up to its ">" as written.
            std::size_t end = h[nameStart - 1] == '<' && nameStart < h.size() && (h[nameStart] == '!' || h[nameStart] == '?')
                                  ? h.find('>', i)
                                  : std::string_view::npos;
            // Otherwise only the "<" is copied, and scanning goes on after it.
            end = end == std::string_view::npos ? i + 1 : end + 1;
            out.append(h.substr(i, end - i));
            i = end;
            continue;
        }
        // The tag ends at the first ">" outside a quoted attribute value.
        std::size_t end = nameEnd;
        char quote = 0;
        // A > inside quotes, as in title="a>b", does not end the tag; an unclosed tag runs to the
        // end of the input.
        while (end < h.size() && (quote || h[end] != '>')) {
            if (quote && h[end] == quote) quote = 0;
            else if (!quote && (h[end] == '"' || h[end] == '\'')) quote = h[end];
            ++end;
        }
        end = end < h.size() ? end + 1 : h.size();
        std::string name;
        for (std::size_t k = nameStart; k < nameEnd; ++k) name += lowerAscii(h[k]);
        std::string_view tag = h.substr(i, end - i);
        i = end;
        bool selfClosing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
        if (closing) {
            // A pending dropped start tag of the same name takes this end tag, which is left out.
            if (auto d = dropped.find(name); d != dropped.end() && d->second > 0) {
                --d->second;
                continue;
            }
            // An end tag closes the innermost open element of its name and any opened inside it.
            // An end tag with no open match is still written.
            for (std::size_t k = open.size(); k-- > 0;)
                if (open[k] == name) {
                    open.resize(k);
                    break;
                }
            out.append(tag);
            continue;
        }
        // Void, self-closing and optional-end elements never count toward the depth.
        if (!isVoidTag(name) && !selfClosing && !optionalEnd(name)) {
            if (open.size() >= maxDepth) {
                ++dropped[name];
                continue;
            }
            open.push_back(name);
        }
        out.append(tag);
        // Script and style hold text, not tags.
        if ((name == "script" || name == "style") && !selfClosing) {
            // Searches without case for "</script" or "</style"; if none is found, the rest of the
            // input is copied as text.
            std::string close = "</" + name;
            std::size_t stop = i;
            while (stop < h.size()) {
                stop = h.find("</", stop);
                if (stop == std::string_view::npos) break;
                bool same = true;
                for (std::size_t k = 0; k < close.size() && same; ++k)
                    same = stop + k < h.size() && lowerAscii(h[stop + k]) == close[k];
                if (same) break;
                stop += 2;
            }
            if (stop == std::string_view::npos) stop = h.size();
            out.append(h.substr(i, stop - i));
            i = stop;
        }
    }
    return out;
}

// Every converter's HTML passes through render::safeHTML here.
std::string finishHTML(std::string_view html) { return render::safeHTML(html); }

std::string normalizedText(std::string_view bytes) {
    // A UTF-8 byte-order mark is dropped before the text is validated.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::string valid = text::toValidUtf8(bytes);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        // CRLF and a lone CR both become LF, so "a\r\nb\rc" gives "a\nb\nc".
        if (valid[i] == '\r') {
            out += '\n';
            if (i + 1 < valid.size() && valid[i + 1] == '\n') ++i;
        } else {
            out += valid[i];
        }
    }
    return out;
}

}  // namespace orvelle::import
