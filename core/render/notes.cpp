/*
 * Reads and checks the book's note settings, numbers notes, stores new formats and renders a
 * note's text inline. noteIndex finds anchors by scanning raw element html for data-note
 * attributes instead of parsing it. It numbers notes in element order with per-kind counters, and
 * these counters reset at each text element unless the restart is "book". Missing or unknown
 * settings fall back to defaults, so callers always get a listed format. setNoteFormat keeps the
 * endnote and footnote formats different.
 */
#include "core/render/notes.h"

#include <algorithm>

#include "core/base/text.h"
#include "core/render/block_fields.h"
#include "core/render/blocks.h"

namespace orvelle::render {

namespace {

using json::Json;

template <std::size_t N>
bool offers(const std::array<NoteChoice, N>& choices, std::string_view value) {
    return std::any_of(choices.begin(), choices.end(), [&](const NoteChoice& c) { return c.value == value; });
}

// Gives an empty string when the record or key is missing or not a string, which the callers then
// replace with a default.
std::string setting(const Json& book, std::string_view record, std::string_view kind) {
    auto r = book.find(record);
    if (r == book.end() || !r->is_object()) return {};
    auto v = r->find(kind);
    return v != r->end() && v->is_string() ? v->get<std::string>() : std::string();
}

bool isAttrSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Every data-note value in raw content markup, in order.
template <class Fn>
void eachNoteAnchor(std::string_view html, Fn fn) {
    static constexpr std::string_view NAME = "data-note";
    for (std::size_t at = html.find(NAME); at != std::string_view::npos; at = html.find(NAME, at + 1)) {
        // Whitespace must come before the name, so "x-data-note" is ignored; a match at position 0
        // is skipped too.
        if (at == 0 || !isAttrSpace(html[at - 1])) continue;
        std::size_t pos = at + NAME.size();
        while (pos < html.size() && isAttrSpace(html[pos])) ++pos;
        // Bare words or attributes without "=" are skipped. Spaces around "=" are allowed, so
        // data-note = 'a' still counts.
        if (pos >= html.size() || html[pos] != '=') continue;
        ++pos;
        while (pos < html.size() && isAttrSpace(html[pos])) ++pos;
        if (pos >= html.size()) break;
        std::string_view value;
        if (html[pos] == '"' || html[pos] == '\'') {
            std::size_t close = html.find(html[pos], pos + 1);
            // An unclosed quote stops the whole scan, as does reaching the end right after "=".
            if (close == std::string_view::npos) break;
            value = html.substr(pos + 1, close - pos - 1);
        } else {
            std::size_t end = pos;
            while (end < html.size() && !isAttrSpace(html[end]) && html[end] != '>') ++end;
            value = html.substr(pos, end - pos);
        }
        fn(unescapeHTML(value));
    }
}

}  // namespace

NoteSettings noteFormats(const Json& book) {
    NoteSettings formats{setting(book, "noteFormats", "end"), setting(book, "noteFormats", "foot")};
    // Unknown formats fall back to "1" for endnotes and "*" for footnotes.
    if (!offers(NOTE_FORMATS.end, formats.end)) formats.end = "1";
    if (!offers(NOTE_FORMATS.foot, formats.foot)) formats.foot = "*";
    return formats;
}

NoteSettings noteRestart(const Json& book) {
    NoteSettings restart{setting(book, "noteRestart", "end"), setting(book, "noteRestart", "foot")};
    // Endnotes accept only "chapter" and "book".
    if (restart.end != "chapter" && restart.end != "book") restart.end = "chapter";
    // An unoffered footnote restart depends on the footnote format: symbol footnotes restart per
    // "page", others per "chapter".
    if (!offers(NOTE_RESTARTS, restart.foot)) restart.foot = noteFormats(book).foot == "*" ? "page" : "chapter";
    return restart;
}

std::string noteMarker(std::string_view format, long n) {
    // With S symbols, n from 1 to S gives one symbol each, and n = S+1 gives the first symbol
    // twice. n below 1 gives no marker.
    if (format == "*") {
        if (n < 1) return {};
        std::string marker;
        std::string_view symbol = SYMBOLS[(n - 1) % SYMBOLS.size()];
        for (long i = 0; i <= (n - 1) / static_cast<long>(SYMBOLS.size()); ++i) marker += symbol;
        return marker;
    }
    if (format == "i") return text::toLower(roman(n));
    if (format == "a") return letters(n);
    // Any format other than "*", "i" and "a" gives decimal numbers.
    return std::to_string(n);
}

// Entries are made only for anchors whose id names an object note and that are the first anchor of
// that id, so repeated anchors take no new number. A note is "foot" only when its kind is exactly
// "foot"; anything else counts as an endnote.
Json noteIndex(const Json& book, const TextElementTest& isTextElement) {
    Json index = Json::object();
    auto notes = book.find("notes");
    auto elements = book.find("elements");
    if (notes == book.end() || !notes->is_object() || elements == book.end() || !elements->is_array()) return index;
    const NoteSettings formats = noteFormats(book);
    const NoteSettings restart = noteRestart(book);
    long endCount = 0;
    long footCount = 0;
    for (std::size_t el = 0; el < elements->size(); ++el) {
        const Json& element = (*elements)[el];
        if (!element.is_object()) continue;
        auto html = element.find("html");
        if (html == element.end() || !html->is_string() || !isTextElement(element)) continue;
        // The counters reset only at text elements with html, because other elements are skipped
        // before this point. With the "chapter" restart, two endnotes in one chapter get 1 and 2,
        // and the next chapter starts again at 1. A footnote restart of "page" also resets here
        // per element.
        if (restart.end != "book") endCount = 0;
        if (restart.foot != "book") footCount = 0;
        eachNoteAnchor(html->get_ref<const std::string&>(), [&](std::string id) {
            auto note = notes->find(id);
            if (note == notes->end() || !note->is_object() || index.contains(id)) return;
            auto kindField = note->find("kind");
            const bool foot = kindField != note->end() && *kindField == "foot";
            long n = foot ? ++footCount : ++endCount;
            Json entry = Json::object();
            entry["kind"] = foot ? "foot" : "end";
            entry["n"] = n;
            entry["marker"] = noteMarker(foot ? formats.foot : formats.end, n);
            entry["el"] = el;
            index[id] = std::move(entry);
        });
    }
    return index;
}

Status setNoteFormat(Json& book, std::string_view kind, std::string_view format) {
    const bool end = kind == "end";
    if (!end && kind != "foot") return fail("Notes are either footnotes or endnotes.");
    if (end ? !offers(NOTE_FORMATS.end, format) : !offers(NOTE_FORMATS.foot, format))
        return fail(end ? "Endnotes can’t be numbered that way." : "Footnotes can’t be numbered that way.");
    NoteSettings formats = noteFormats(book);
    (end ? formats.end : formats.foot) = std::string(format);
    // The formats are kept different. Giving endnotes the footnote format moves footnotes to "*".
    // Giving footnotes the endnote format moves endnotes to the first end choice that differs from
    // it.
    if (formats.end == formats.foot) {
        if (end) {
            formats.foot = "*";
        } else {
            for (const NoteChoice& choice : NOTE_FORMATS.end) {
                if (choice.value != format) {
                    formats.end = choice.value;
                    break;
                }
            }
        }
    }
    // A non-object book or record is replaced by an object before both formats are written.
    if (!book.is_object()) book = Json::object();
    Json& record = book["noteFormats"];
    if (!record.is_object()) record = Json::object();
    record["end"] = formats.end;
    record["foot"] = formats.foot;
    return ok();
}

std::string noteHTML(const Json& note) {
    std::string out;
    auto html = note.is_object() ? note.find("html") : note.end();
    if (html != note.end() && html->is_string()) {
        bool first = true;
        for (const Json& block : toBlocks(html->get_ref<const std::string&>())) {
            // Blocks are joined with <br/> because the whole note sits inside one paragraph in
            // noteItemHTML.
            if (!first) out += "<br/>";
            first = false;
            if (auto h = block.find("html"); h != block.end() && h->is_string()) {
                out += h->get_ref<const std::string&>();
                continue;
            }
            bool firstItem = true;
            for (const Json& item : fields::list(block, "items")) {
                // Text messages are records; every other item is inline html.
                const std::string& part = item.is_object() ? fields::str(item, "html") : fields::text(item);
                if (!firstItem) out += ' ';
                firstItem = false;
                out += part;
            }
        }
    }
    // An empty result becomes a no-break space, so the note paragraph is never empty.
    return out.empty() ? std::string("\u00A0") : out;
}

bool wantsEndnotesPage(const Json& book, EndnotesTrigger trigger) {
    auto elements = book.find("elements");
    if (elements != book.end() && elements->is_array()) {
        for (const Json& el : *elements)
            if (el.is_object() && el.value("type", Json()) == "endnotes") return false;
    }
    if (trigger == EndnotesTrigger::InsertedEndnote) {
        auto added = book.find("endnotesAdded");
        // When an endnote is inserted, the answer is yes unless "endnotesAdded" is exactly true.
        return added == book.end() || *added != true;
    }
    auto notes = book.find("notes");
    if (notes == book.end() || !notes->is_object()) return false;
    // For any other trigger, the answer is yes when at least one note has the kind "end".
    return std::any_of(notes->begin(), notes->end(),
                       [](const Json& n) { return n.is_object() && n.value("kind", Json()) == "end"; });
}

}  // namespace orvelle::render
