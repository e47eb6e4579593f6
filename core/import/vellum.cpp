/*
 * Turns a Vellum package into a book record: the binary property list in content.vellumcontent
 * holds the text and structure, and the images/KEY/original/ folders hold the pictures.
 * importVellum finds and unarchives the content, loads each usable picture as a data URL under its
 * folder key, and then walks the element tree depth first. Each element's attributed text goes
 * through TextConverter and vellumInline to become HTML. One VellumContext is shared by all of
 * them and holds the text and picture budgets, the notes, the cached link tags and the messages to
 * report; once its tooMuch is set, every later charge fails and the import returns that message.
 * Book details, print settings and style choices are read after the elements, and the book is then
 * sanitized and given its defaults.
 */
#include "core/import/vellum.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "core/base/base64.h"
#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/picture_size.h"
#include "core/base/text.h"
#include "core/import/docx_package.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/print/settings.h"
#include "core/render/blocks.h"
#include "core/render/fonts.h"
#include "core/render/sanitize.h"
#include "core/render/styles.h"

namespace orvelle::import {

using plist::Value;
using Kind = plist::Value::Kind;

namespace {

// A number from the file as an int within [lo, hi]: a damaged file may hold
// any double, and converting one out of range is undefined.
int wholeNumber(double value, int lo, int hi, int fallback) {
    // NaN and infinities have no int to clamp to, so they take the fallback before std::clamp
    // runs.
    if (!std::isfinite(value)) return fallback;
    // The cast truncates toward zero after clamping: 3.9 in [1, 5] gives 3, and 7.9 gives 5.
    return static_cast<int>(std::clamp(value, static_cast<double>(lo), static_cast<double>(hi)));
}

const char* const NOT_VELLUM = "This doesn\u2019t look like a Vellum book file.";
const char* const NO_BOOK = "No book found in the Vellum file.";
// U+FFFC (object replacement) marks the place of an attachment, such as a note, an ornament or an
// image, inside the attributed text.
const char32_t ATTACHMENT = 0xFFFC;
// Notes inside notes are read this deep, which bounds the conversion's
// recursion; a note that cites itself is cut where it does.
constexpr int MAX_NOTE_DEPTH = 3;
// What one element record costs the text budget besides its words: its
// default fields come to about a kilobyte, so an archive naming a hundred
// thousand empty elements is refused like a text of that size.
constexpr std::size_t ELEMENT_WEIGHT = 1024;

// Wraps a name from the file in curly quotes for the messages the import reports.
std::string inQuotes(std::string_view s) { return "\u201C" + std::string(s) + "\u201D"; }

std::string lower(std::string_view s) { return text::toLower(s); }

// Lower case with everything but ASCII letters left out: how type and preset
// names are compared ("About-The Author" reads "abouttheauthor").
std::string letters(std::string_view s) {
    std::string out;
    for (char c : s) {
        // Bytes outside ASCII are dropped, so every accented letter of a UTF-8 name is left out of
        // the comparison key.
        if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
        else if (c >= 'a' && c <= 'z') out += c;
    }
    return out;
}

bool has(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Returns null unless v is a map, so every accessor below accepts a null or a non-map value and
// then yields "", false or null.
const Value* field(const Value* v, std::string_view key) { return v && v->isMap() ? v->get(key) : nullptr; }
std::string str(const Value* v, std::string_view key) {
    const Value* f = field(v, key);
    // A missing key reads as an empty string, and callers treat that the same as an empty value in
    // the file.
    return f ? f->text() : "";
}
bool truthy(const Value* v, std::string_view key) {
    const Value* f = field(v, key);
    return f && f->truthy();
}
// Present and false (or 0).
bool isOff(const Value* v, std::string_view key) {
    const Value* f = field(v, key);
    // Tells an explicit false apart from an absent key, so a missing setting leaves the model's
    // default in place instead of switching it off.
    return f && !f->isNull() && !f->truthy();
}
bool present(const Value* v, std::string_view key) {
    const Value* f = field(v, key);
    // True for any value that is not null, even false or 0, which lets callers copy a flag only
    // when the file states it.
    return f && !f->isNull();
}

// A picture handle is a record with a `key`, or the key itself.
std::string handleKey(const Value* handle) {
    if (!handle) return "";
    // A bare string handle is the key itself; a record gives its "key" field, or "" when it has
    // none.
    if (handle->isString()) return handle->bytes;
    return str(handle, "key");
}

// Store names as Vellum writes them to our platform keys.
std::string storeKey(std::string_view name) {
    // The tests run in order and the first match wins, so a name containing both "amazon" and
    // "apple" maps to kindle, and an unknown name gives "".
    std::string n = lower(name);
    if (has(n, "amazon") || has(n, "kindle")) return "kindle";
    if (has(n, "apple") || has(n, "ibook")) return "apple";
    if (has(n, "barnes") || has(n, "nook") || n == "bn") return "nook";
    if (has(n, "kobo")) return "kobo";
    if (has(n, "google")) return "google";
    if (has(n, "generic") || has(n, "universal") || has(n, "other")) return "generic";
    return "";
}

// The include list of a block or element limited to some editions.
std::string vellumOnly(const Value* format) {
    // Print exclusion is tested first: off in print gives an ebook-only list of stores (or "ebook"
    // when none is recognised), off in ebook gives "print", and otherwise "" means every edition.
    // A format off in both reads as ebook-only.
    if (isOff(format, "includeInPrint")) {
        std::vector<std::string> stores;
        if (const Value* platforms = field(format, "platforms"); platforms && platforms->isList())
            for (const Value* p : platforms->items) {
                std::string n = lower(p->isString() ? p->bytes : str(p, "name"));
                // The same store families as storeKey, but with no generic target, so only named
                // stores can limit an element.
                const char* target = has(n, "kindle") || has(n, "amazon") ? "kindle"
                                     : has(n, "ibook") || has(n, "apple") ? "apple"
                                     : has(n, "nook") || has(n, "barnes") ? "nook"
                                     : has(n, "kobo")                      ? "kobo"
                                     : has(n, "google")                    ? "google"
                                                                           : nullptr;
                // Repeated names are kept once, in first-seen order: ["Kindle", "Apple Books",
                // "kindle"] gives "kindle,apple".
                if (target && std::find(stores.begin(), stores.end(), target) == stores.end()) stores.push_back(target);
            }
        if (stores.empty()) return "ebook";
        std::string out;
        for (const std::string& s : stores) out += (out.empty() ? "" : ",") + s;
        return out;
    }
    if (isOff(format, "includeInEBook")) return "print";
    return "";
}

// --- attributed text -----------------------------------------------------------

// The runs of an attributed text: NSString cut by NSAttributeInfo (pairs of
// run length in UTF-16 units and attribute index, each number in 7-bit
// groups, low group first).
std::vector<VellumRun> runsOf(const Value* text) {
    std::vector<VellumRun> runs;
    if (!text) return runs;
    // A plain string is one run with no attributes.
    if (text->isString()) {
        runs.push_back({text->bytes, nullptr});
        return runs;
    }
    const Value* s = field(text, "NSString");
    if (!s) return runs;
    // The NSString entry may be a string or a nested record that holds its own NSString.
    std::string whole = s->isString() ? s->bytes : str(s, "NSString");
    const Value* attrs = field(text, "NSAttributes");
    std::vector<const Value*> table;
    // The attribute table is a list of attribute records, or one record standing alone.
    if (attrs && attrs->isList()) table = attrs->items;
    else if (attrs && attrs->isMap()) table.push_back(attrs);
    const Value* info = field(text, "NSAttributeInfo");
    // Run lengths count UTF-16 units, so the text is cut in UTF-16 and each slice is converted
    // back to UTF-8.
    std::u16string units = text::toUtf16(whole);
    // Without NSAttributeInfo data the whole string is one run, carrying the first attribute
    // record if there is one.
    if (!info || info->kind != Kind::Data) {
        runs.push_back({whole, table.empty() ? nullptr : table[0]});
        return runs;
    }
    std::vector<std::uint64_t> numbers;
    std::uint64_t n = 0;
    int shift = 0;
    // Decodes base-128 numbers: each byte adds its low 7 bits, and a clear high bit ends the
    // number. The bytes 0x85 0x01 give 5 + (1 << 7) = 133.
    for (unsigned char c : info->bytes) {
        // Groups beyond 64 bits are skipped, which keeps the shift defined for an overlong number.
        if (shift < 64) n |= static_cast<std::uint64_t>(c & 0x7F) << shift;
        shift += 7;
        // A last byte with its high bit still set leaves an unfinished number, which is never
        // pushed.
        if (!(c & 0x80)) {
            numbers.push_back(n);
            n = 0;
            shift = 0;
        }
    }
    std::size_t at = 0;
    // Reads (length, index) pairs until the text is used up. An odd number left at the end is
    // ignored. With [3,0,4,1] on an 8-unit "Hello, w", the runs are "Hel" (table 0), "lo, " (table
    // 1) and an unattributed "w".
    for (std::size_t i = 0; i + 1 < numbers.size() && at < units.size(); i += 2) {
        // A length is clipped to the units left, so a bad length cannot slice past the end of the
        // string.
        std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(numbers[i], units.size() - at));
        // An index outside the table gives a run with no attributes instead of failing.
        const Value* a = numbers[i + 1] < table.size() ? table[static_cast<std::size_t>(numbers[i + 1])] : nullptr;
        runs.push_back({text::fromUtf16(units.substr(at, len)), a});
        at += len;
    }
    // Text after the last pair becomes a run with no attributes.
    if (at < units.size()) runs.push_back({text::fromUtf16(units.substr(at)), nullptr});
    return runs;
}

struct Paragraph {
    std::vector<VellumRun> runs;
    const Value* format = nullptr;
};

// Paragraphs end at a line feed or U+2029; attachment characters become runs
// of their own.
std::vector<Paragraph> paragraphsOf(const std::vector<VellumRun>& runs) {
    // Starts with one empty paragraph so text before the first break has somewhere to go. Each
    // break opens a new paragraph, so "a\nb\n" gives "a", "b" and "".
    std::vector<Paragraph> out(1);
    for (const VellumRun& run : runs) {
        std::string piece;
        auto flush = [&] {
            // Pushes the pending text as a run with the attributes of the run it came from, so
            // splitting a run at breaks keeps its styling on both sides.
            if (!piece.empty()) out.back().runs.push_back({std::move(piece), run.attrs});
            piece.clear();
        };
        std::size_t pos = 0;
        while (pos < run.text.size()) {
            std::size_t start = pos;
            char32_t c = text::nextCodePoint(run.text, pos);
            // The break character itself is dropped, and it ends the current paragraph even in the
            // middle of a run.
            if (c == U'\n' || c == 0x2029) {
                flush();
                out.emplace_back();
            } else if (c == ATTACHMENT) {
                flush();
                // Each attachment character becomes a run of its own, which is what isAttachment
                // relies on to find it.
                out.back().runs.push_back({run.text.substr(start, pos - start), run.attrs});
            } else {
                piece.append(run.text, start, pos - start);
            }
        }
        flush();
    }
    // A paragraph takes the first non-null OGParagraphFormat among its runs. Paragraphs without
    // one stay plain and are converted alone.
    for (Paragraph& p : out)
        for (const VellumRun& r : p.runs)
            if (const Value* f = field(r.attrs, "OGParagraphFormat"); f && !f->isNull()) {
                p.format = f;
                break;
            }
    return out;
}

// Compares the whole run, which holds because paragraphsOf gives each attachment character its own
// run.
bool isAttachment(const VellumRun& run) { return run.text == "\uFFFC"; }

// The words of an attribute name: "OGDoubleUnderlineText" → "double underline".
std::string styleWords(std::string_view name) {
    // Drops the two-letter "OG" prefix and the four-letter "Text" suffix, so callers pass only
    // names longer than six characters. "OGDoubleUnderlineText" becomes "DoubleUnderline", and
    // then "double underline".
    std::string core(name.substr(2, name.size() - 6));
    std::string out;
    for (std::size_t i = 0; i < core.size(); ++i) {
        char c = core[i];
        if (c >= 'A' && c <= 'Z') {
            if (!out.empty()) out += ' ';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// How much of a link's record is searched for its address or store
// identifiers: far more than any link holds. Each link is searched once, and
// all links of a book together take at most plist::MAX_VALUES steps, so a
// text of many runs, each with its own link to one large record, stays quick.
constexpr std::size_t LINK_WALK = 1000;

// Counts on the context, not per link, so once plist::MAX_VALUES steps have been spent across the
// book, every later walk stops at once.
bool linkStep(VellumContext& context) { return context.linkWork++ < plist::MAX_VALUES; }

// Every string inside a value, depth first, cycle-safe, within the walks' budgets.
void stringsIn(const Value* v, std::vector<std::string>& out, VellumContext& context) {
    // Pops from the back, so children are pushed in reverse to be visited in their own order. The
    // seen set skips values reached twice, including cycles.
    std::vector<const Value*> stack{v};
    std::unordered_set<const Value*> seen;
    // Each call also has its own cap of ten thousand visits, besides the shared step count.
    std::size_t budget = 10 * LINK_WALK;
    while (!stack.empty() && budget-- && linkStep(context)) {
        const Value* x = stack.back();
        stack.pop_back();
        if (!x || !seen.insert(x).second) continue;
        if (x->isString()) out.push_back(x->bytes);
        for (auto it = x->entries.rbegin(); it != x->entries.rend() && linkStep(context); ++it)
            stack.push_back(it->second);
        for (auto it = x->items.rbegin(); it != x->items.rend() && linkStep(context); ++it) stack.push_back(*it);
    }
}

bool looksLikeEmail(std::string_view s) {
    std::size_t at = s.find('@');
    // Needs an "@" that is not first and no spaces, quotes or angle brackets anywhere.
    if (at == 0 || at == std::string_view::npos || s.find_first_of(" \t\r\n<>\"'") != std::string_view::npos) return false;
    std::size_t dot = s.find('.', at);
    return dot != std::string_view::npos && dot > at + 1 && dot + 1 < s.size();
}

bool looksLikeDomain(std::string_view s) {
    if (s.empty() || s.find_first_of(" \t\r\n<>\"'@\\`") != std::string_view::npos) return false;
    // Only the host is checked, meaning the part before the first "/", "?" or "#":
    // "example.org/page" is judged on "example.org".
    std::string_view host = s.substr(0, s.find_first_of("/?#"));
    std::size_t dot = host.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view tld = host.substr(dot + 1);
    // The last label must be two or more ASCII letters, so "v1.2" and "a.b" fail, and so does
    // "1.5" because its last label is a digit.
    if (tld.size() < 2) return false;
    for (char c : tld)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    for (char c : host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
    return true;
}

// The opening tag of a link, or "" when the link has no address.
std::string linkOpen(const Value* link, VellumContext& context) {
    // The link kind is under "type" or, failing that, "linkType".
    std::string type = str(link, "type");
    if (type.empty()) type = str(link, "linkType");
    // A store link keeps no address. Its whole record is searched for keys that storeKey
    // recognises, and the first id found for each store goes into the tag's data-ids.
    if (has(lower(type), "store")) {
        Json ids = Json::object();
        std::vector<const Value*> stack{link};
        std::unordered_set<const Value*> seen;
        // Stops after LINK_WALK distinct records or when the shared step budget runs out,
        // whichever comes first.
        while (!stack.empty() && seen.size() <= LINK_WALK && linkStep(context)) {
            const Value* x = stack.back();
            stack.pop_back();
            if (!x || !seen.insert(x).second) continue;
            for (const auto& [k, v] : x->entries) {
                if (!linkStep(context)) break;
                std::string key = storeKey(k);
                std::string id = v ? v->text() : "";
                // A store named twice keeps the id found first in the walk.
                if (!key.empty() && !id.empty() && !ids.contains(key)) ids[key] = Json{{"id", id}};
                if (v && (v->isMap() || v->isList())) stack.push_back(v);
            }
            for (auto it = x->items.begin(); it != x->items.end() && linkStep(context); ++it) stack.push_back(*it);
        }
        // A store link always gets a tag, even with an empty id object.
        return "<a class=\"store-link\" data-ids=\"" + html::escapeAttr(json::stringify(ids)) + "\">";
    }
    std::vector<std::string> strings;
    stringsIn(link, strings, context);
    std::string address;
    for (const std::string& s : strings) {
        std::string t = text::trim(s), l = lower(t);
        if ((l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0 || l.rfind("mailto:", 0) == 0) &&
            render::isLinkAddress(t)) {
            address = t;
            break;
        }
    }
    if (address.empty())
        for (const std::string& s : strings)
            if (std::string t = text::trim(s); looksLikeEmail(t)) {
                address = "mailto:" + t;
                break;
            }
    if (address.empty())
        for (const std::string& s : strings)
            if (std::string t = text::trim(s); looksLikeDomain(t)) {
                address = "https://" + t;
                break;
            }
    // With no address the words stay unlinked. The message names the link type unless it is a web
    // link or has no type, and note keeps each message once.
    if (address.empty()) {
        std::string l = lower(type);
        if (l.empty() || has(l, "web") || has(l, "url"))
            context.note("web links whose address was missing (the words are kept, without the link)");
        else
            context.note(inQuotes(type) + " links (the words are kept, without the link)");
        return "";
    }
    return "<a href=\"" + html::escapeAttr(address) + "\">";
}

struct Wrap {
    // Any one of these alternative attribute names turns the wrap on.
    std::vector<std::string> keys;
    const char* open;
    const char* close;
};

const std::vector<Wrap>& wraps() {
    // Later entries wrap around earlier ones, so italic bold text becomes
    // <strong><em>…</em></strong>, and the merge in vellumInline depends on that order.
    static const std::vector<Wrap> W = {
        {{"OGItalicText"}, "<em>", "</em>"},
        {{"OGBoldText"}, "<strong>", "</strong>"},
        {{"OGUnderlineText", "OGUnderlinedText"}, "<span class=\"underline\">", "</span>"},
        {{"OGStrikethroughText", "OGStrikeThroughText"}, "<span class=\"strike\">", "</span>"},
        {{"OGSmallCapsText", "OGFontVariantText"}, "<span class=\"smallcaps\">", "</span>"},
        {{"OGMonospaceText", "OGMonospacedText"}, "<span class=\"mono\">", "</span>"},
        {{"OGSansSerifText", "OGSansText"}, "<span class=\"sans\">", "</span>"},
        {{"OGSuperscriptText"}, "<sup>", "</sup>"},
        {{"OGSubscriptText"}, "<sub>", "</sub>"},
    };
    return W;
}

bool styleOn(const Value* attrs, std::string_view key) {
    const Value* v = field(attrs, key);
    if (!v || !v->truthy()) return false;
    // A truthy font variant is not enough: its text must mention small, caps or upper, or contain
    // 1 or 2, for small capitals.
    if (key == "OGFontVariantText") {
        std::string s = lower(v->text());
        return has(s, "small") || has(s, "caps") || has(s, "upper") || has(s, "1") || has(s, "2");
    }
    return true;
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so the replacement is not scanned again. With an
    // empty replacement it resumes at the same place.
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

}  // namespace

void VellumContext::note(const std::string& what) {
    // Each distinct message is reported once, in first-seen order, and its length counts against
    // the text budget.
    if (!reportedSet_.insert(what).second) return;
    reported.push_back(what);
    chargeText(what.size());
}

bool VellumContext::chargeText(std::size_t bytes) {
    // After the first failure every charge fails, so callers can check tooMuch at any later point.
    if (!tooMuch.empty()) return false;
    // The single charge is tested alone before it is added, so the running total is only formed
    // from an amount within the limit.
    if (bytes > maxText || (text_ += bytes) > maxText) {
        tooMuch = tooMuchText(maxText);
        return false;
    }
    return true;
}

bool VellumContext::chargePicture(std::size_t bytes) {
    if (!tooMuch.empty()) return false;
    // A zero maxPictures means the manuscript zip's total-size limit applies to the pictures
    // instead.
    const std::size_t limit = maxPictures ? maxPictures : docx::manuscriptZipLimits().maxTotalSize;
    if (bytes > limit || (pictureBytes_ += bytes) > limit) {
        std::size_t n = limit;
        // The limit is shown in the largest whole unit: 2 << 30 reads "2 GB", 3 << 20 reads "3
        // MB", and 1500 reads "1500 bytes".
        std::string amount = n % (1u << 30) == 0 ? std::to_string(n >> 30) + " GB"
                             : n % (1u << 20) == 0 ? std::to_string(n >> 20) + " MB"
                             : n % 1024 == 0       ? std::to_string(n >> 10) + " KB"
                                                   : std::to_string(n) + " bytes";
        tooMuch = "This book is too large to import: its pictures come to more than " + amount + ".";
        return false;
    }
    return true;
}

std::string vellumInline(const std::vector<VellumRun>& runs, VellumContext& context) {
    std::string out;
    std::size_t i = 0;
    while (i < runs.size()) {
        const Value* link = field(runs[i].attrs, "OGLink");
        // A null OGLink counts as no link, so it groups with unlinked runs.
        if (link && link->isNull()) link = nullptr;
        std::size_t j = i;
        std::string inner;
        // Runs under the same link become one link.
        while (j < runs.size()) {
            const Value* l = field(runs[j].attrs, "OGLink");
            if (l && l->isNull()) l = nullptr;
            // The first run is always taken, so j moves on at least once. A different link record,
            // compared by pointer, ends the group.
            if (j > i && l != link) break;
            const VellumRun& run = runs[j];
            std::string words;
            std::size_t pos = 0;
            while (pos < run.text.size()) {
                std::size_t start = pos;
                // Attachment characters are left out of the words; their notes are added by the
                // caller.
                if (text::nextCodePoint(run.text, pos) != ATTACHMENT) words.append(run.text, start, pos - start);
            }
            ++j;
            // A run made only of attachments adds nothing, not even empty tags.
            if (words.empty()) continue;
            // The words are escaped before the tags go around them, so only the wraps add markup.
            std::string piece = render::escapeHTML(words);
            for (const Wrap& w : wraps()) {
                bool on = false;
                for (const std::string& k : w.keys) on = on || styleOn(run.attrs, k);
                if (on) piece = w.open + piece + w.close;
            }
            // Any other truthy OG…Text attribute is reported once by its spoken name, and its
            // words keep no styling.
            if (run.attrs)
                for (const auto& [key, value] : run.attrs->entries) {
                    if (key.size() <= 6 || key.rfind("OG", 0) != 0 || !key.ends_with("Text")) continue;
                    bool known = false;
                    for (const Wrap& w : wraps())
                        for (const std::string& k : w.keys) known = known || k == key;
                    if (!known && value && value->truthy())
                        context.note("a text style Vellum calls " + inQuotes(styleWords(key)) +
                                     " (the words came over in plain type)");
                }
            inner += piece;
        }
        if (link && !inner.empty()) {
            auto known = context.linkTags.find(link);
            // The tag is made once per link record and cached in linkTags, so linkOpen and its
            // walks run only once for a link however many runs cite it. An empty tag leaves the
            // words bare.
            if (known == context.linkTags.end()) known = context.linkTags.emplace(link, linkOpen(link, context)).first;
            const std::string& open = known->second;
            out += open.empty() ? inner : open + inner + "</a>";
        } else {
            out += inner;
        }
        i = j;
    }
    // Adjacent styled runs read as one.
    for (int pass = 0; pass < 4; ++pass) {
        std::string before = out;
        replaceAll(out, "</strong><strong>", "");
        replaceAll(out, "</em><em>", "");
        if (out == before) break;
    }
    return out;
}

namespace {

// One converter per text: convert collects blocks_ from paragraphs or groups of paragraphs and
// joins them. depth_ counts how deep in notes this text lies.
class TextConverter {
public:
    TextConverter(VellumContext& context, int depth) : ctx_(context), depth_(depth) {}

    std::string convert(const Value* textValue) {
        std::vector<VellumRun> runs = runsOf(textValue);
        std::size_t read = 0;
        for (const VellumRun& r : runs) read += r.text.size();
        // The raw text is charged before conversion. When it is over the budget, an empty
        // paragraph comes back and tooMuch tells the caller.
        if (!ctx_.chargeText(read)) return "<p><br></p>";
        std::vector<Paragraph> paras = paragraphsOf(runs);
        std::size_t i = 0;
        // Paragraphs in a row that share a format become one group block. The loop stops once the
        // budget is spent, leaving the rest out.
        while (i < paras.size() && ctx_.tooMuch.empty()) {
            if (paras[i].format) {
                std::size_t j = i;
                while (j < paras.size() && sameFormat(paras[j].format, paras[i].format)) ++j;
                group(paras, i, j);
                i = j;
            } else {
                plain(paras[i]);
                ++i;
            }
        }
        // Empty paragraphs at either end are left out.
        while (!blocks_.empty() && blocks_.front().empty) blocks_.erase(blocks_.begin());
        while (!blocks_.empty() && blocks_.back().empty) blocks_.pop_back();
        std::string out;
        for (const Block& b : blocks_) out += b.open + b.inner + b.close;
        // Text that comes to nothing still yields one empty paragraph, so the element stays
        // editable.
        return out.empty() ? "<p><br></p>" : out;
    }

private:
    struct Block {
        std::string open, inner, close;
        // Set only for blank paragraphs; trimming uses it, and so does the blank line an
        // attribution may skip to reach a quote.
        bool empty = false;
        bool quote = false;        // a quotation an attribution may join
        bool attribution = false;  // a lone attribution paragraph
    };
    VellumContext& ctx_;
    int depth_;
    std::vector<Block> blocks_;

    static bool sameFormat(const Value* a, const Value* b) {
        if (!a || !b) return false;
        if (a == b) return true;
        // An archive may give two Value objects for one archived object, so two Object values with
        // the same id count as the same format.
        if (a->kind == Kind::Object && b->kind == Kind::Object) return a->id == b->id;
        return false;
    }

    // The inline HTML of a paragraph's runs, note references added at its end.
    std::string inlineOf(const Paragraph& p) {
        // Notes are added after the paragraph's words. Other attachments inside running text are
        // reported as left out; only a paragraph holding nothing but one attachment goes to
        // attachment().
        std::string refs;
        for (const VellumRun& r : p.runs)
            if (isAttachment(r)) {
                const Value* a = field(r.attrs, "OGAttachmentFormat");
                std::string kind = lower(str(a, "kind"));
                if (kind == "footnote" || kind == "endnote") refs += noteRef(a, kind);
                else noteKind(kind);
            }
        return vellumInline(p.runs, ctx_) + refs;
    }

    void noteKind(const std::string& kind) {
        // An attachment with no kind is reported as "unnamed".
        ctx_.note(inQuotes(kind.empty() ? std::string("unnamed") : kind) + " items (left out)");
    }

    // The sup is empty; the note's text lives in ctx_.notes under the id.
    static std::string refTo(const std::string& id) { return "<sup class=\"noteref\" data-note=\"" + id + "\"></sup>"; }

    // The reference to a note, its text converted the first time it is
    // cited; every later citation shares that note. A citation inside the
    // note's own text (directly or through other notes) is left out: followed,
    // it would never end.
    std::string noteRef(const Value* attachment, const std::string& kind) {
        const Value* state = field(attachment, "state");
        // A note is known by its state record, else by the attachment, so citations sharing one
        // state share one note.
        const Value* key = state ? state : attachment;
        // expanding holds the notes being converted on the current path, so a citation back into
        // one of them is dropped instead of recursing.
        if (ctx_.expanding.count(key)) {
            ctx_.note("notes that cite themselves (the citation inside the note was left out)");
            return "";
        }
        if (auto known = ctx_.noteIds.find(key); known != ctx_.noteIds.end()) return refTo(known->second);
        std::string html = "<p><br></p>";
        // Depths 0, 1 and 2 convert fully. A note met at depth 3 gets an empty paragraph and is
        // reported.
        bool whole = depth_ < MAX_NOTE_DEPTH;
        if (whole) {
            ctx_.expanding.insert(key);
            TextConverter inner(ctx_, depth_ + 1);
            // Without a state there is no text field, so the note converts to an empty paragraph.
            html = inner.convert(field(state, "text"));
            ctx_.expanding.erase(key);
        } else {
            ctx_.note("notes inside notes more than three deep (left empty)");
        }
        std::string id = "n" + uid();
        while (ctx_.notes.contains(id)) id = "n" + uid();
        ctx_.notes[id] = Json{{"kind", kind == "endnote" ? "end" : "foot"}, {"html", html}};
        // Only fully converted notes are remembered, so a note cut off by depth is converted in
        // full if it is cited later from a shallower place.
        if (whole) ctx_.noteIds[key] = id;
        return refTo(id);
    }

    // Text held by an attachment's state: plain or attributed, one line per paragraph.
    std::string stateInline(const Value* v) {
        if (!v) return "";
        // Plain text is only escaped; attributed text keeps its styles, and its non-empty
        // paragraphs are joined by <br>.
        if (v->isString()) return render::escapeHTML(v->bytes);
        std::string out;
        for (const Paragraph& p : paragraphsOf(runsOf(v))) {
            std::string line = vellumInline(p.runs, ctx_);
            if (line.empty()) continue;
            out += (out.empty() ? "" : "<br>") + line;
        }
        return out;
    }

    // The lone attachment of a paragraph (notes excepted), else nullptr.
    static const Value* loneAttachment(const Paragraph& p) {
        // Whitespace-only runs are allowed around the attachment. Any visible text, a second
        // attachment, a missing format or a note gives nullptr.
        const Value* found = nullptr;
        for (const VellumRun& r : p.runs) {
            if (isAttachment(r)) {
                if (found) return nullptr;
                found = field(r.attrs, "OGAttachmentFormat");
                if (!found) return nullptr;
                std::string kind = lower(str(found, "kind"));
                if (kind == "footnote" || kind == "endnote") return nullptr;
            } else if (!text::trim(r.text).empty()) {
                return nullptr;
            }
        }
        return found;
    }

    // Adds a block, its markup counted (less the pictures in it, which are
    // counted on their own).
    void push(std::string open, std::string inner, std::string close, std::size_t pictureBytes = 0) {
        // The charge result is not checked here; a failure sets tooMuch, which stops convert's
        // loop.
        ctx_.chargeText(open.size() + inner.size() + close.size() - pictureBytes);
        Block b;
        b.open = std::move(open);
        b.inner = std::move(inner);
        b.close = std::move(close);
        blocks_.push_back(std::move(b));
    }

    // A lone non-note attachment replaces the paragraph; otherwise the paragraph is converted as
    // text.
    void plain(const Paragraph& p) {
        if (const Value* a = loneAttachment(p)) {
            attachment(a);
            return;
        }
        std::string inner = inlineOf(p);
        // Blank paragraphs become an empty placeholder flagged empty, for trimming and for
        // attribution joining.
        if (text::trim(inner).empty()) {
            Block b;
            b.open = "<p><br></p>";
            ctx_.chargeText(b.open.size());
            b.empty = true;
            blocks_.push_back(std::move(b));
            return;
        }
        push("<p>", inner, "</p>");
    }

    void attachment(const Value* a) {
        std::string kind = lower(str(a, "kind"));
        const Value* state = field(a, "state");
        if (kind == "attribution") {
            std::string inner = stateInline(field(state, "text"));
            // An attribution right after a quotation (one empty line at most between) belongs to it.
            std::size_t n = blocks_.size();
            // Joins a quote that ends the blocks, or one with a single blank block after it. With
            // [quote, empty], q is 0, the resize drops the blank, and the attribution goes inside
            // the blockquote.
            std::size_t q = n >= 1 && blocks_[n - 1].quote   ? n - 1
                            : n >= 2 && blocks_[n - 1].empty && blocks_[n - 2].quote ? n - 2
                                                                                        : std::string::npos;
            if (q != std::string::npos) {
                blocks_.resize(q + 1);
                ctx_.chargeText(inner.size());
                blocks_[q].inner += "<p class=\"attribution\">" + inner + "</p>";
                return;
            }
            // Otherwise the attribution stands alone and is flagged as one.
            push("<p class=\"attribution\">", inner, "</p>");
            blocks_.back().attribution = true;
        } else if (kind == "ornament") {
            push("<hr>", "", "");
        } else if (kind == "pagebreak") {
            push("<hr class=\"page-break\">", "", "");
        } else if (kind == "subhead") {
            // The level is clamped to 1–5 and defaults to 1, and the heading is one level lower:
            // level 3 gives h4, so subheads use h2 to h6.
            int level = field(state, "level") ? wholeNumber(field(state, "level")->number(), 1, 5, 1) : 1;
            std::string tag = "h" + std::to_string(level + 1);
            push("<" + tag + " class=\"subhead\">", stateInline(field(state, "text")), "</" + tag + ">");
        } else if (kind == "image") {
            image(state);
        } else {
            noteKind(kind);
        }
    }

    void image(const Value* state) {
        // The picture key comes from imageHandle, then imageKey, then key, and must name a picture
        // loaded from the images folder.
        std::string key = handleKey(field(state, "imageHandle"));
        if (key.empty()) key = str(state, "imageKey");
        if (key.empty()) key = str(state, "key");
        auto pic = ctx_.pictures.find(key);
        if (key.empty() || pic == ctx_.pictures.end()) {
            ctx_.note("an image whose file was missing");
            return;
        }
        // A picture over the picture budget is dropped, and tooMuch then ends the conversion.
        if (!ctx_.chargePicture(pic->second.size())) return;
        std::string k = lower(str(state, "imageKind"));
        if (k.empty()) k = lower(str(state, "kind"));
        // Unknown or missing kinds read as photo.
        std::string kind = k == "bookcover"                   ? "cover"
                           : k == "photograph" || k == "photo" ? "photo"
                           : k == "figure"                     ? "figure"
                           : k == "portrait"                   ? "portrait"
                           : k == "freestanding"               ? "free"
                                                               : "photo";
        std::string s = lower(str(state, "size"));
        // large, medium and small map to 3, 2 and 1; any other size gives 4.
        std::string size = s == "large" ? "3" : s == "medium" ? "2" : s == "small" ? "1" : "4";
        std::string flow = lower(str(state, "flow"));
        std::string open = "<figure class=\"image\" contenteditable=\"false\" data-kind=\"" + kind + "\" data-size=\"" +
                           size + "\"";
        if (flow == "left" || flow == "right") open += " data-flow=\"" + flow + "\"";
        // A separate-flow picture gets its own page; the left and right flows are kept as they
        // are.
        if (flow == "separate") open += " data-page=\"1\"";
        if (std::string inc = vellumOnly(state); !inc.empty()) open += " data-include=\"" + inc + "\"";
        open += ">";
        std::string alt = str(state, "imageDescription");
        if (alt.empty()) alt = str(state, "description");
        std::string inner = "<img src=\"" + html::escapeAttr(pic->second) + "\" alt=\"" + html::escapeAttr(alt) + "\">";
        if (const Value* caption = field(state, "caption"); caption && !caption->isNull()) {
            std::string c = stateInline(caption);
            if (!c.empty()) inner += "<figcaption contenteditable=\"true\">" + c + "</figcaption>";
        }
        // The data URL is inside inner, so its length is taken off the markup charge, having been
        // charged to the pictures.
        push(open, inner, "</figure>", pic->second.size());
    }

    void group(const std::vector<Paragraph>& paras, std::size_t from, std::size_t to) {
        // group is called only for paragraphs that have a format, so f is never null here.
        const Value* f = paras[from].format;
        std::string kind = lower(str(f, "kind"));
        if (kind.empty()) kind = lower(str(f, "type"));
        // The kind comes from "kind", then "type", then the archived class name, all lower-cased.
        if (kind.empty()) kind = lower(f->className);
        std::string include = vellumOnly(f);
        std::string incAttr = include.empty() ? "" : " data-include=\"" + include + "\"";
        struct Item {
            std::string html, type;
        };
        std::vector<Item> items;
        for (std::size_t i = from; i < to; ++i) {
            Item it;
            it.html = inlineOf(paras[i]);
            if (text::trim(it.html).empty()) it.html = "<br>";
            // An item's type is the first non-empty attribute ending in "ContentType" on its runs,
            // which marks attributions and the sides of a conversation.
            for (const VellumRun& r : paras[i].runs)
                if (r.attrs && it.type.empty())
                    for (const auto& [key, value] : r.attrs->entries)
                        if (key.ends_with("ContentType") && value && !value->text().empty()) {
                            it.type = lower(value->text());
                            break;
                        }
            items.push_back(std::move(it));
        }
        std::string inner;
        // The kind is matched by substring in this order, and the first match wins: alignment,
        // verse or quotation, conversation, note or letter, list.
        if (has(kind, "alignment")) {
            std::string align = lower(str(f, "alignment"));
            // Left and right alignment keep the class "center", with a modifier: "center left" or
            // "center right".
            std::string cls = has(align, "left") ? "center left" : has(align, "right") ? "center right" : "center";
            std::string open = "<div class=\"" + cls + "\"";
            if (truthy(f, "keepLinesTogether") || truthy(f, "keepOnSamePage")) open += " data-keep=\"1\"";
            if (truthy(f, "keepWithNext")) open += " data-keepnext=\"1\"";
            if (truthy(f, "inset")) open += " data-inset=\"1\"";
            for (const Item& it : items) inner += "<p>" + it.html + "</p>";
            push(open + incAttr + ">", inner, "</div>");
        } else if (has(kind, "verse") || has(kind, "poem") || has(kind, "quot")) {
            std::string qtype = lower(str(f, "quotationType"));
            // A quotation is verse when its kind or quotationType mentions verse or poem.
            bool verse = has(kind, "verse") || has(kind, "poem") || has(qtype, "verse") || has(qtype, "poem");
            for (const Item& it : items) {
                bool attribution = has(it.type, "attribution") || has(it.type, "citation") || has(it.type, "source");
                inner += (attribution ? "<p class=\"attribution\">" : "<p>") + it.html + "</p>";
            }
            push(std::string("<blockquote") + (verse ? " class=\"verse\"" : "") + incAttr + ">", inner, "</blockquote>");
            blocks_.back().quote = true;
        } else if (has(kind, "conversation") || has(kind, "message")) {
            for (const Item& it : items) {
                // Sent messages read as "me", contact lines as "contact", and all others as
                // "them".
                const char* cls = has(it.type, "sent") ? "me" : has(it.type, "contact") ? "contact" : "them";
                inner += std::string("<p class=\"") + cls + "\">" + it.html + "</p>";
            }
            push("<div class=\"texts\"" + incAttr + ">", inner, "</div>");
        } else if (has(kind, "note") || has(kind, "letter")) {
            for (const Item& it : items) inner += "<p>" + it.html + "</p>";
            push("<div class=\"note\"" + incAttr + ">", inner, "</div>");
        } else if (has(kind, "list")) {
            std::string ltype = lower(str(f, "listType"));
            // Numbered or ordered list types give an ol; every other list gives a ul.
            const char* tag = has(ltype, "number") || has(ltype, "order") ? "ol" : "ul";
            for (const Item& it : items) inner += "<li>" + it.html + "</li>";
            push(std::string("<") + tag + incAttr + ">", inner, std::string("</") + tag + ">");
        } else {
            // An unknown kind is reported, and each of its paragraphs is converted on its own as
            // if it had no format.
            ctx_.note(inQuotes(kind) + " blocks (kept as plain paragraphs)");
            for (std::size_t i = from; i < to; ++i) plain(paras[i]);
        }
    }
};

}  // namespace

std::string vellumElementHTML(const Value* text, VellumContext& context) {
    // Element text starts at note depth 0; notes and notes within notes go deeper from there.
    TextConverter converter(context, 0);
    return converter.convert(text);
}

// --- the book ----------------------------------------------------------------------

namespace {

const std::map<std::string, std::string>& TYPE_NAMES() {
    // Keys are compared after letters(), and several names fold together, such as "Praise" into
    // blurbs and "Sneak Peek" into uncategorized.
    static const std::map<std::string, std::string> M = {
        {"chapter", "chapter"},         {"prologue", "prologue"},
        {"epilogue", "epilogue"},       {"dedication", "dedication"},
        {"epigraph", "epigraph"},       {"foreword", "foreword"},
        {"introduction", "introduction"}, {"preface", "preface"},
        {"afterword", "afterword"},     {"acknowledgments", "acknowledgments"},
        {"acknowledgements", "acknowledgments"}, {"abouttheauthor", "about"},
        {"aboutauthor", "about"},       {"about", "about"},
        {"alsoby", "alsoby"},           {"bibliography", "bibliography"},
        {"endnotes", "endnotes"},       {"blurbs", "blurbs"},
        {"praise", "blurbs"},           {"part", "part"},
        {"volume", "volume"},           {"uncategorized", "uncategorized"},
        {"none", "uncategorized"},      {"fullpageimage", "fullimage"},
        {"halftitle", "halftitle"},     {"sneakpeek", "uncategorized"},
        {"teaser", "uncategorized"},
    };
    return M;
}

// The element type of a Vellum element, and the name to report when unknown.
std::string typeOf(const Value& el, VellumContext& ctx) {
    const std::string& cls = el.className;
    // Archived classes are checked before the type name. A title page whose type name mentions
    // half is a half title.
    if (cls == "OGTitlePage") return has(lower(str(&el, "titlePageTypeName")), "half") ? "halftitle" : "title";
    if (cls == "OGCopyrightElement") return "copyright";
    if (cls == "OGTableOfContents") return "toc";
    if (cls == "OGAboutTheAuthorElement" || cls == "OGAboutAuthorElement") return "about";
    if (cls == "OGAlsoByElement") return "alsoby";
    std::string name = str(&el, "typeName");
    // "About The Author" becomes "abouttheauthor" and maps to about.
    if (auto it = TYPE_NAMES().find(letters(name)); it != TYPE_NAMES().end()) return it->second;
    std::string c = lower(cls);
    if (has(c, "volume")) return "volume";
    if (has(c, "part")) return "part";
    // An unknown type is reported by its type name, or by its class name when it has none.
    std::string shown = !name.empty() ? name : cls;
    ctx.note("element type " + inQuotes(shown) + " (added as Uncategorized)");
    return "uncategorized";
}

// The child elements of an element or container.
const Value* childList(const Value* v) {
    // Children are found in a direct list first, then in a container record. The first list found
    // wins.
    for (const char* key : {"elements", "children", "subelements"})
        if (const Value* l = field(v, key); l && l->isList()) return l;
    for (const char* key : {"elementContainer", "childElementContainer", "container"})
        if (const Value* c = field(v, key); c && c->isMap())
            for (const char* k2 : {"elements", "children"})
                if (const Value* l = field(c, k2); l && l->isList()) return l;
    return nullptr;
}

const char* MIME(const std::string& ext) {
    // Only these four formats are taken; pictures in any other format are skipped without a
    // message.
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "png") return "image/png";
    if (ext == "gif") return "image/gif";
    if (ext == "webp") return "image/webp";
    return nullptr;
}

std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        // Empty segments are kept, so "a//b" gives "a", "" and "b", and a trailing slash gives an
        // empty last part.
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return parts;
}

// Only a picture (with a data source) and perhaps its caption.
bool onlyOnePicture(const std::string& content, std::string& src, std::string& alt) {
    // src and alt are filled before every check, so callers use them only when this returns true.
    auto root = html::parseFragment(content);
    auto imgs = root->querySelectorAll("img");
    if (imgs.size() != 1) return false;
    src = imgs[0]->attrOr("src");
    alt = imgs[0]->attrOr("alt");
    if (src.rfind("data:", 0) != 0) return false;
    // Caption text is cleared, so a caption does not count as content besides the picture.
    for (html::Node* cap : root->querySelectorAll("figcaption")) cap->setTextContent("");
    return text::trim(root->textContent()).empty();
}

std::string trimId(std::string raw) {
    // 5-25-x-8 reads 5.25x8: the hyphens around the x go, the others are points.
    std::string l = lower(raw);
    // "5-25-x-8" becomes "5-25x8", and the remaining hyphens become points, giving "5.25x8". The
    // id must match one of print::allTrims, or it falls back to "5x8".
    replaceAll(l, "-x-", "x");
    replaceAll(l, "-x", "x");
    replaceAll(l, "x-", "x");
    for (char& c : l)
        if (c == '-') c = '.';
    for (const print::Trim& t : print::allTrims())
        if (t.id == l) return l;
    return "5x8";
}

std::string capitalised(const std::string& s) {
    if (s.empty()) return s;
    std::string out = s;
    // Only a leading ASCII lowercase byte is changed.
    if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

// 1 gives "1 chapter", and 0 or 2 take the plural.
std::string plural(int n, const std::string& word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

Result<VellumImport> importVellum(std::string_view fileNameIn, const PackageFiles& files, const ImportOptions& options) {
    std::string fileName(fileNameIn);
    // Either kind of slash separates folders, and only the last part is kept as the file name.
    if (std::size_t slash = fileName.find_last_of("/\\"); slash != std::string::npos) fileName = fileName.substr(slash + 1);
    // The content file may sit at the top or inside the package's own folder.
    std::string root;
    bool found = false;
    for (const std::string& p : files.paths) {
        if (p.rfind("__MACOSX/", 0) == 0) continue;
        std::vector<std::string> parts = split(p);
        // The name may sit in any folder. A later match replaces the current one only when its
        // path is shorter, and 21 is the length of "content.vellumcontent", so the folder nearest
        // the top wins and ties keep the first found.
        if (parts.back() == "content.vellumcontent" && (!found || p.size() < root.size() + 21)) {
            root = p.substr(0, p.size() - std::string("content.vellumcontent").size());
            found = true;
        }
    }
    if (!found) return fail(NOT_VELLUM);
    const std::size_t maxText = options.convert.maxText;
    // The content is the book's text and structure: held to the text limit
    // before it is read at all.
    if (auto size = files.size(root + "content.vellumcontent"); size && *size > maxText) return fail(tooMuchText(maxText));
    auto bytes = files.read(root + "content.vellumcontent");
    if (!bytes) return fail(NOT_VELLUM);
    if (bytes->size() > maxText) return fail(tooMuchText(maxText));
    auto list = plist::parseBplist(*bytes);
    // A list that would make more values than any book needs is refused as
    // a text over the limit would be.
    if (!list) return fail(list.error() == "That property list is damaged." ? NOT_VELLUM : tooMuchText(maxText));
    auto archive = plist::unarchive(*list);
    if (!archive) return fail(archive.error() == "That archive is damaged." ? NOT_VELLUM : tooMuchText(maxText));
    const Value* book = field(archive->top, "book");
    if (!book || !book->isMap()) return fail(NO_BOOK);

    VellumContext ctx;
    ctx.maxText = maxText;
    VellumImport out;
    // Pictures: images/KEY/original/NAME.EXT.
    for (const std::string& p : files.paths) {
        // Pictures must lie under the chosen root, at exactly images/KEY/original/NAME, with a
        // non-empty KEY.
        if (p.rfind(root, 0) != 0 || p.rfind("__MACOSX/", 0) == 0) continue;
        std::vector<std::string> parts = split(p.substr(root.size()));
        if (parts.size() != 4 || parts[0] != "images" || parts[2] != "original" || parts[1].empty()) continue;
        std::string ext = extensionOf(parts[3]);
        if (ext == "tif" || ext == "tiff") {
            ctx.note("TIFF images (convert to JPEG or PNG and re-add)");
            continue;
        }
        const char* mime = MIME(ext);
        // The first picture found for a key is kept, and later ones are skipped.
        if (!mime || ctx.pictures.count(parts[1])) continue;
        // A picture is judged by the size its header claims before the rest
        // of it is unpacked.
        if (pictureTooLarge(files.head(p))) {
            ctx.note("pictures too large to use (over 100 million pixels)");
            continue;
        }
        auto data = files.read(p);
        if (!data || data->empty()) continue;
        if (pictureTooLarge(*data)) {
            ctx.note("pictures too large to use (over 100 million pixels)");
            continue;
        }
        // Pictures are kept as base64 data URLs under their folder key, which images, covers and
        // full-page elements look up.
        ctx.pictures[parts[1]] = std::string("data:") + mime + ";base64," + base64Encode(*data);
        ++out.pictures;
    }

    // Elements, depth first, children after their parent.
    Json elements = Json::array();
    std::string allText;
    struct Visit {
        const Value* el;
        std::string vol;
    };
    std::vector<Visit> stack;
    auto pushChildren = [&](const Value* parent, const std::string& vol) {
        const Value* list = childList(parent);
        if (!list) return;
        // Children are pushed in reverse so they pop in document order, right after their parent.
        for (auto it = list->items.rbegin(); it != list->items.rend(); ++it) stack.push_back({*it, vol});
    };
    pushChildren(field(book, "rootElementContainer"), "");
    std::unordered_set<const Value*> seen;
    while (!stack.empty()) {
        Visit v = stack.back();
        stack.pop_back();
        const Value* src = v.el;
        // The seen set keeps an element reached twice, such as through a cycle, from being added
        // again.
        if (!src || !src->isMap() || !seen.insert(src).second) continue;
        // Each element costs ELEMENT_WEIGHT plus its title, subtitle and author fields, and going
        // over the budget fails the whole import.
        if (!ctx.chargeText(ELEMENT_WEIGHT + str(src, "title").size() + str(src, "subtitle").size() +
                            str(src, "authorName").size() + str(src, "chapterAuthor").size()))
            return fail(ctx.tooMuch);
        std::string type = typeOf(*src, ctx);
        Json el = model::newElement(type);
        const Json* info = model::typeInfo(type);
        std::string title = str(src, "title");
        if (type == "title" || type == "halftitle") title = "";
        // An also-by element with no title takes its type's default title.
        if (type == "alsoby" && title.empty()) title = info ? model::str(*info, "title") : "";
        el["title"] = title;
        if (type == "uncategorized" && title.empty()) el["showHeading"] = false;
        if (truthy(src, "wasCreatedByImport")) el["fromImport"] = true;
        std::string kind(model::kindOf(type));
        // Text is converted only for elements of kind text or part. The plain text is collected
        // for the language guess.
        if (const Value* t = field(src, "text"); t && !t->isNull() && (kind == "text" || kind == "part")) {
            el["html"] = vellumElementHTML(t, ctx);
            allText += importPlainText(el["html"].get<std::string>()) + " ";
        } else if (kind == "text" && type != "alsoby") {
            el["html"] = "<p><br></p>";
        } else if (type == "alsoby") {
            el["html"] = "<p><br></p>";
        }
        if ((type == "chapter" || type == "part") && isOff(src, "numbered")) el["numbered"] = false;
        // The heading flag is stored only when it differs from the type's default.
        if (const Value* d = field(src, "displayTitleInHeading"); d && d->kind == Kind::Bool) {
            bool def = info && info->value("heading", false);
            if (d->boolean != def) el["showHeading"] = d->boolean;
        }
        // Excluded from ebook wins. Excluded from print means ebook-only, unless the type is
        // ebook-only by default anyway.
        if (isOff(src, "includeInEBook")) el["includeIn"] = "print";
        else if (isOff(src, "includeInPrint") && !(info && model::str(*info, "include") == "ebook"))
            el["includeIn"] = "ebook";
        if (type != "chapter" && type != "part") {
            std::string b = str(src, "beginOnBehavior");
            if (b == "beginOnRecto") el["beginOn"] = "right";
            else if (b == "beginOnVerso") el["beginOn"] = "left";
            else if (b == "beginOnEitherSide") el["beginOn"] = "either";
        }
        if (std::string s = str(src, "subtitle"); !s.empty()) el["subtitle"] = s;
        std::string author = str(src, "authorName");
        if (author.empty()) author = str(src, "chapterAuthor");
        if (!author.empty()) el["author"] = author;
        // The credit flag is copied only when includeBadge is present; otherwise the model default
        // stays.
        if (type == "copyright" && present(src, "includeBadge")) el["credit"] = truthy(src, "includeBadge");
        if (type == "toc") {
            Json o = el.contains("tocOptions") && el["tocOptions"].is_object() ? el["tocOptions"] : Json::object();
            // Children are listed unless the file turns the listing off.
            o["chaptersInParts"] = !isOff(src, "listChildrenOfParts");
            o["chaptersInVolumes"] = !isOff(src, "listChildrenOfVolumes");
            el["tocOptions"] = o;
        }
        // vol carries the id of the nearest enclosing volume element.
        if (!v.vol.empty()) el["vol"] = v.vol;

        // A page that is only a picture is a full-page picture.
        static const std::set<std::string> NOT_IMAGE = {"chapter", "part", "volume", "title", "halftitle", "toc"};
        std::string src0, alt0;
        // A text page whose HTML is a single data-URL picture becomes a full-page image; its html
        // and credit are dropped.
        if (kind == "text" && !NOT_IMAGE.count(type) && el.contains("html") &&
            onlyOnePicture(el["html"].get<std::string>(), src0, alt0)) {
            type = "fullimage";
            el["type"] = type;
            el["image"] = src0;
            el["alt"] = alt0;
            el.erase("html");
            el.erase("credit");
        }
        // A full-page image with no picture from its text takes the one named by its imageHandle.
        if (type == "fullimage" && model::str(el, "image").empty()) {
            std::string key = handleKey(field(src, "imageHandle"));
            if (auto pic = ctx.pictures.find(key); !key.empty() && pic != ctx.pictures.end()) {
                if (!ctx.chargePicture(pic->second.size())) return fail(ctx.tooMuch);
                el["image"] = pic->second;
                el["alt"] = str(src, "imageDescription");
            } else {
                ctx.note("an image whose file was missing");
            }
        }
        // Any budget failure during this element, in its text or its pictures, ends the import
        // with that message.
        if (!ctx.tooMuch.empty()) return fail(ctx.tooMuch);
        ++out.counts[type];
        std::string id = model::str(el, "id");
        elements.push_back(std::move(el));
        // A volume passes its own id to its children; any other element passes on the one it
        // inherited.
        pushChildren(src, type == "volume" ? id : v.vol);
    }

    // The book.
    Json b = model::blankBook();
    std::string stem = fileName;
    // ".vellum" is stripped in any case, and only when a name remains: "My Book.vellum" gives "My
    // Book".
    if (stem.size() > 7 && lower(stem.substr(stem.size() - 7)) == ".vellum") stem = stem.substr(0, stem.size() - 7);
    std::string title = str(book, "title");
    b["title"] = title.empty() ? stem : title;
    b["subtitle"] = str(book, "subtitle");
    std::string first, middle, last;
    if (const Value* a = field(book, "author"); a && a->isMap()) {
        first = str(a, "firstName");
        middle = str(a, "middleName");
        last = str(a, "lastName");
    }
    // The book-level name fields are used only when the author record gives neither a first nor a
    // last name.
    if (first.empty() && last.empty()) {
        first = str(book, "authorFirstName");
        middle = str(book, "authorMiddleName");
        last = str(book, "authorLastName");
    }
    std::string author;
    for (const std::string& part : {first, middle, last})
        if (!text::trim(part).empty()) author += (author.empty() ? "" : " ") + text::trim(part);
    if (author.empty()) author = str(book, "author");
    b["author"] = author;
    b["authorParts"] = Json{{"first", first}, {"middle", middle}, {"last", last}};
    b["seriesName"] = str(book, "seriesName");
    b["seriesNumber"] = str(book, "seriesPositionString");
    const Value* metadata = field(book, "metadata");
    b["isbn"] = str(metadata, "isbn");
    b["publisher"] = str(metadata, "publisher");
    b["contributors"] = Json::array();
    // The text's own language wins, then a hint in the file name, then the metadata's code or
    // language, and finally "en".
    std::string language = guessLanguage(allText);
    if (language.empty()) language = languageFromName(fileName);
    if (language.empty()) language = languageCode(str(metadata, "languageCode"));
    if (language.empty()) language = languageCode(str(metadata, "language"));
    if (language.empty()) language = "en";
    b["language"] = language;
    int initial = 1;
    // The starting chapter number is clamped to 0–1000000 and defaults to 1.
    if (const Value* n = field(book, "initialChapterNumber"); n && !n->isNull()) initial = wholeNumber(n->number(), 0, 1000000, 1);
    b["numbering"] = Json{{"initial", initial}, {"resetParts", truthy(book, "resetNumberingPerPart")}};
    b["elements"] = std::move(elements);
    b["notes"] = ctx.notes;
    b["opts"] = Json::object();
    b["fonts"] = Json::object();
    b["styleMods"] = Json::object();
    // A set nowMs in the options fixes the import time.
    std::int64_t now = options.nowMs ? options.nowMs : nowMs();
    b["importSource"] = Json{{"name", fileName}, {"ext", "vellum"}, {"at", isoTime(now)}};

    std::string coverKey = handleKey(field(book, "coverImageHandle"));
    if (coverKey.empty()) coverKey = str(book, "coverImageKey");
    // The cover comes from coverImageHandle or coverImageKey, and its size counts against the
    // picture budget.
    if (auto pic = ctx.pictures.find(coverKey); !coverKey.empty() && pic != ctx.pictures.end()) {
        if (!ctx.chargePicture(pic->second.size())) return fail(ctx.tooMuch);
        b["cover"] = pic->second;
    }

    Json platforms = Json::array();
    if (const Value* state = field(book, "generationState"))
        if (const Value* list = field(state, "platforms"); list && list->isList())
            for (const Value* p : list->items) {
                std::string key = storeKey(p->isString() ? p->bytes : str(p, "name"));
                if (!key.empty() && std::find(platforms.begin(), platforms.end(), key) == platforms.end())
                    platforms.push_back(key);
            }
    // Store names are mapped and deduplicated; when none is recognised, all five stores are
    // listed.
    b["platforms"] = platforms.empty() ? Json::array({"kindle", "apple", "nook", "kobo", "google"}) : platforms;

    // Print settings: on the book itself, or in its print configuration.
    const Value* printCfg = field(book, "printSettings");
    auto pf = [&](std::string_view key) -> const Value* {
        // Book-level settings win over printSettings, and a null counts as absent.
        if (const Value* v = field(book, key); v && !v->isNull()) return v;
        if (const Value* v = field(printCfg, key); v && !v->isNull()) return v;
        return nullptr;
    };
    Json print = Json::object();
    // A missing trim size reads as "5-x-8", which trimId gives as "5x8".
    print["trim"] = trimId(pf("trimSize") ? pf("trimSize")->text() : "5-x-8");
    print["chapterBegin"] = pf("chaptersAlwaysBeginOnRecto") && pf("chaptersAlwaysBeginOnRecto")->truthy() ? "every" : "first";
    print["pageNumbering"] = "first-chapter";
    print["images"] = pf("imagesInColor") && pf("imagesInColor")->truthy() ? "color" : "bw";
    // The Vellum font step is halved: 2 gives 1.0.
    print["fontAdj"] = pf("fontSizeAdjustment") ? pf("fontSizeAdjustment")->number() * 0.5 : 0.0;
    // The line-height step is multiplied by 1.83 and rounded to two places: 1 gives 1.83 and 0.5
    // gives 0.92.
    print["leadAdj"] = pf("lineHeightAdjustment") ? std::round(pf("lineHeightAdjustment")->number() * 183) / 100 : 0.0;
    // Margins are taken only when they are numbers. The outside margin also needs
    // useCustomOutsideMargin on.
    if (const Value* m = pf("insideMargin"); m && (m->kind == Kind::Int || m->kind == Kind::Real)) print["inside"] = m->number();
    if (pf("useCustomOutsideMargin") && pf("useCustomOutsideMargin")->truthy())
        if (const Value* m = pf("customOutsideMargin"); m && (m->kind == Kind::Int || m->kind == Kind::Real))
            print["outside"] = m->number();

    // Style: the closest built-in design, and the author's changes to the Vellum one.
    const Value* cfg = field(book, "bookStyleConfiguration");
    std::string choice = str(cfg, "choice");
    // A "builtin-" prefix is stripped, and vellumStyle keeps the stripped name.
    if (choice.rfind("builtin-", 0) == 0) choice = choice.substr(8);
    out.vellumStyle = choice;
    static const std::map<std::string, std::string> STYLE_MAP = {
        {"meridian", "longitude"}, {"kindred", "harbor"},   {"metro", "signal"},    {"ironside", "ironside"},
        {"westwood", "willow"},    {"tuscan", "lantern"},   {"dyslexic", "dyslexic"}, {"legible", "clearview"}};
    // The default is the first built-in style, or "longitude" when there are none. A mapped name
    // is used only when it is a built-in style.
    std::string styleId = render::STYLES().empty() ? "longitude" : model::str(render::STYLES()[0], "id");
    if (auto it = STYLE_MAP.find(lower(choice)); it != STYLE_MAP.end() && render::isBuiltinStyle(it->second))
        styleId = it->second;
    b["styleId"] = styleId;
    const Value* over = field(cfg, "overrides");
    // Overrides filed under the chosen style win. Otherwise the overrides record is used, or the
    // configuration itself when overrides is not a map.
    if (const Value* mine = field(over, choice); mine && mine->isMap()) over = mine;
    if (!over || !over->isMap()) over = cfg;
    Json mods = Json::object();
    std::string fp = letters(str(over, "firstParagraphPreset"));
    // "Drop Cap, First Line" becomes "dropcapfirstline": there is no "smallcaps", but "firstline"
    // and "drop" are present, so the opener is "dropcap-line".
    bool caps = has(fp, "smallcaps"), line = has(fp, "firstline");
    if (caps && line) mods["opener"] = "firstline";
    else if (has(fp, "drop")) mods["opener"] = line ? "dropcap-line" : "dropcap";
    else if (has(fp, "raise")) mods["opener"] = caps ? "raised" : "raised-plain";
    else if (caps) mods["opener"] = "smallcaps";
    std::string ab = letters(str(over, "afterBreakPreset"));
    // The first match wins: first line, then small caps, then indent.
    if (has(ab, "firstline")) mods["afterBreak"] = "firstline";
    else if (has(ab, "smallcaps")) mods["afterBreak"] = "smallcaps";
    else if (has(ab, "indent")) mods["afterBreak"] = "indent";
    std::string indicator = lower(str(over, "paragraphIndicator"));
    if (has(indicator, "space")) mods["spacing"] = "space";
    else if (has(indicator, "indent")) mods["spacing"] = "indent";
    // Justification is a book option here, where the renderers read it.
    if (const Value* j = field(over, "justification"); j && j->kind == Kind::Bool)
        b["opts"]["align"] = j->boolean ? "justify" : "left";
    std::string fontName = text::trim(str(over, "bodyFont"));
    if (!fontName.empty()) {
        // "EB Garamond" is matched as "ebgaramond" against library names, or as the id
        // "eb-garamond". A substring of a library name is tried next.
        std::string squeezed = letters(fontName), wanted = lower(fontName);
        std::string asId = wanted;
        for (char& c : asId)
            if (c == ' ') c = '-';
        std::string fontId;
        std::vector<render::FontEntry> lib = render::FONT_LIB();
        for (const auto& f : lib)
            if (letters(f.name) == squeezed || f.id == asId) {
                fontId = f.id;
                break;
            }
        if (fontId.empty())
            for (const auto& f : lib)
                if (has(lower(f.name), wanted)) {
                    fontId = f.id;
                    break;
                }
        // A font the library lacks is kept by name in the print settings.
        if (!fontId.empty()) b["fonts"]["body"] = fontId;
        else print["vellumFont"] = fontName;
    }
    // The opener, after-break and spacing changes are filed under the chosen style's id.
    if (!mods.empty()) b["styleMods"][styleId] = mods;
    b["print"] = print;

    // Sanitizing runs before defaults and the id are added to the finished book.
    render::sanitizeBook(b);
    model::ensureDefaults(b);
    model::ensureBookId(b);

    out.notes = ctx.reported;
    int chapters = 0, others = 0;
    // Elements whose type is not chapter count as others, including parts, full-page images and
    // title pages.
    for (const auto& [type, n] : out.counts) (type == "chapter" ? chapters : others) += n;
    std::string styleName = styleId;
    // The summary uses the built-in style's name, or the style id when no built-in style matches.
    if (const Json* s = render::builtinStyle(styleId)) styleName = model::str(*s, "name", styleId);
    out.summary = "Imported " + inQuotes(model::str(b, "title")) + " from Vellum: " + plural(chapters, "chapter") + ", " +
                  plural(others, "other element") + ", " + plural(out.pictures, "image") + ". The style is set to " +
                  styleName + (choice.empty() ? "" : " (closest to Vellum\u2019s " + capitalised(choice) + ")") + ".";
    out.book = std::move(b);
    return out;
}

Result<VellumImport> importVellum(std::string_view fileName, std::string zipBytes, const ImportOptions& options) {
    auto files = packageFromZip(std::move(zipBytes));
    // An archive that cannot be opened as a zip is reported as not a Vellum file.
    if (!files) return fail(NOT_VELLUM);
    return importVellum(fileName, *files, options);
}

}  // namespace orvelle::import
