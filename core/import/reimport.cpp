// Re-import. Elements are matched by what survives a round trip through the
// author's word processor: type and title first, then position among the
// untitled ones, then type alone, so a retitled chapter keeps its snapshots.
#include "core/import/reimport.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/import/convert_util.h"
#include "core/import/import_check.h"
#include "core/import/manuscript.h"
#include "core/import/package.h"
#include "core/import/scrivener.h"
#include "core/model/book.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/render/sanitize.h"

namespace orvelle::import {

namespace {

using model::str;

const std::set<std::string, std::less<>> STORY = {"chapter", "part", "volume", "prologue", "epilogue", "uncategorized"};
const std::set<std::string, std::less<>> REPLACED = {"chapter", "part", "prologue", "epilogue", "uncategorized"};

std::string inQuotes(std::string_view s) { return "\u201C" + std::string(s) + "\u201D"; }

// Keeps only what follows the last forward or back slash, so "drafts\\book.docx" and
// "a/b/book.docx" both give "book.docx"; a name with no slash comes back whole.
std::string baseName(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// The count goes in front of the chosen word: plural(1, "chapter", "chapters") gives "1 chapter",
// and 0 or 3 take the plural form.
std::string plural(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// A single element flagged fromImport puts the whole book in marked mode, where only flagged
// elements count as coming from the file.
bool hasMarks(const Json& elements) {
    for (const Json& el : elements)
        if (model::isTrue(el, "fromImport")) return true;
    return false;
}

// In marked mode only the fromImport flag counts. In an unmarked book every element whose type is
// in REPLACED is treated as the file's. A "volume" is in STORY but not REPLACED, so in an unmarked
// book it stays as the author's own.
bool fromFile(const Json& el, bool marked) {
    return marked ? model::isTrue(el, "fromImport") : REPLACED.count(str(el, "type")) > 0;
}

// Titles compared as the author sees them: tags removed, lower case,
// punctuation as spaces.
std::string titleKey(std::string_view title) {
    // Each run of characters that are not letters or digits becomes one space. Because `space`
    // starts true, leading punctuation is dropped, and trailing spaces are trimmed below. For
    // example "Chapter One: The Start!" gives "chapter one the start". A title made only of
    // punctuation gives "", which the matching treats as untitled.
    const std::string plain = importPlainText(title);
    std::string out;
    bool space = true;
    std::size_t pos = 0;
    const std::string lower = text::toLower(plain);
    while (pos < lower.size()) {
        const char32_t c = text::nextCodePoint(lower, pos);
        if (text::isLetterOrDigit(c)) {
            text::appendUtf8(out, c);
            space = false;
        } else if (!space) {
            out.push_back(' ');
            space = true;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The title recorded at the last import is preferred, so a chapter retitled here still matches the
// file's unchanged title. If importTitle is missing or not a string, the current title is used.
std::string oldTitleKey(const Json& el) {
    if (el.contains("importTitle") && el["importTitle"].is_string()) return titleKey(str(el, "importTitle"));
    return titleKey(str(el, "title"));
}

// Unmarked elements never count as changed. A marked one has changed when the hash of its plain
// text differs from the stored importText, or when its title differs from importTitle.
bool changedSinceImport(const Json& el) {
    if (!model::isTrue(el, "fromImport")) return false;
    return hashText(importPlainText(str(el, "html"))) != str(el, "importText") ||
           str(el, "title") != str(el, "importTitle");
}

bool isOpenComment(const Json& c) { return c.is_object() && !model::isTrue(c, "resolved"); }

// Note ids cited in a piece of HTML.
void citedNotes(std::string_view h, std::set<std::string>& out) {
    const std::string needle = "data-note=\"";
    for (std::size_t at = h.find(needle); at != std::string_view::npos; at = h.find(needle, at)) {
        at += needle.size();
        const std::size_t end = h.find('"', at);
        if (end == std::string_view::npos) break;
        out.insert(std::string(h.substr(at, end - at)));
    }
}

}  // namespace

// The changed titles go out under the key "changed".
Json ReimportPlan::toJson() const {
    return Json{{"marked", marked}, {"replaced", replaced}, {"changed", changedTitles}, {"question", question},
                {"button", button}};
}

// Returns nothing for any manuscript extension, and also for "zip" and "scriv", which reimportBook
// opens as Scrivener packages.
std::optional<std::string> reimportRefusal(std::string_view fileName) {
    const std::string ext = extensionOf(fileName);
    if (isManuscriptExtension(ext) || ext == "zip" || ext == "scriv") return std::nullopt;
    return std::string(
        "Reimport takes a manuscript: Word, a zipped Scrivener project, EPUB, OpenDocument, RTF, Markdown, HTML or "
        "text.");
}

ReimportPlan planReimport(const Json& book, std::string_view fileName) {
    ReimportPlan plan;
    const Json empty = Json::array();
    // A book with no "elements" array is planned as empty, giving no replaced indices.
    const Json& els = book.contains("elements") && book["elements"].is_array() ? book["elements"] : empty;
    plan.marked = hasMarks(els);
    for (std::size_t i = 0; i < els.size(); ++i) {
        if (!fromFile(els[i], plan.marked)) continue;
        // The indices point into the book's elements as they are before the merge.
        plan.replaced.push_back(static_cast<int>(i));
        if (changedSinceImport(els[i])) plan.changedTitles.push_back(model::displayName(els[i]));
    }
    std::string q = "Replace this book\u2019s manuscript with " + inQuotes(baseName(fileName)) + "? " +
                    (plan.marked ? "Chapters that came from your last import are replaced"
                                 : "This book wasn\u2019t imported, so its chapters, parts, prologue and epilogue are "
                                   "replaced") +
                    "; everything you added in Orvelle is kept. ";
    const std::size_t n = plan.changedTitles.size();
    // An unmarked book keeps no import text to compare against, so its message warns of loss
    // whatever changedTitles holds.
    if (!plan.marked) {
        q += "Changes you made to the replaced chapters in Orvelle are lost.";
    } else if (!n) {
        q += "You haven\u2019t changed the words of those chapters in Orvelle since the last import.";
    } else {
        q += "You changed the words or title of " + (n == 1 ? std::string("this chapter") : std::to_string(n) + " chapters") +
             " in Orvelle since the last import, and " + (n == 1 ? "that change is" : "those changes are") + " lost: ";
        // At most six titles are quoted. With eight changed chapters, six are named and " and 2
        // more" follows.
        for (std::size_t i = 0; i < n && i < 6; ++i) q += (i ? ", " : "") + inQuotes(plan.changedTitles[i]);
        if (n > 6) q += " and " + std::to_string(n - 6) + " more";
        q += ". Make the same changes in your Word file first if you want to keep them.";
    }
    q += " A copy of the book is saved in History first.";
    plan.question = q;
    // "Reimport Anyway" marks the cases where something may be lost: an unmarked book, or any
    // chapter changed since the last import.
    plan.button = (!plan.marked || n) ? "Reimport Anyway" : "Reimport";
    return plan;
}

MergeResult mergeReimport(const Json& oldEls, Json newEls, bool marked) {
    MergeResult out;
    // Kinds the author's own pages already cover are not added twice.
    std::set<std::string> own;
    for (const Json& el : oldEls)
        if (!fromFile(el, marked)) own.insert(str(el, "type"));
    Json incoming = Json::array();
    for (Json& el : newEls) {
        const std::string type = str(el, "type");
        if (!STORY.count(type) && own.count(type)) {
            ++out.skipped;
            continue;
        }
        incoming.push_back(std::move(el));
    }

    std::vector<std::size_t> oldFrom;
    for (std::size_t i = 0; i < oldEls.size(); ++i)
        if (fromFile(oldEls[i], marked)) oldFrom.push_back(i);

    if (oldFrom.empty()) {
        std::size_t at = oldEls.size();
        for (std::size_t i = 0; i < oldEls.size(); ++i)
            if (model::zoneOf(str(oldEls[i], "type")) == "back") {
                at = i;
                break;
            }
        for (std::size_t i = 0; i < oldEls.size(); ++i) {
            if (i == at)
                for (Json& el : incoming) out.elements.push_back(std::move(el));
            out.elements.push_back(oldEls[i]);
        }
        if (at == oldEls.size())
            for (Json& el : incoming) out.elements.push_back(std::move(el));
        return out;
    }

    // Position of each element among those of its type, old and new.
    auto positions = [](const std::vector<const Json*>& list) {
        std::vector<int> pos(list.size());
        std::map<std::string, int> seen;
        // The position counts per type in list order. For types chapter, part, chapter it gives 0,
        // 0, 1.
        for (std::size_t i = 0; i < list.size(); ++i) pos[i] = seen[str(*list[i], "type")]++;
        return pos;
    };
    std::vector<const Json*> olds, news;
    for (std::size_t i : oldFrom) olds.push_back(&oldEls[i]);
    for (const Json& el : incoming) news.push_back(&el);
    const std::vector<int> oldPos = positions(olds), newPos = positions(news);
    // match[n] is the index into olds taken by new element n, or -1. used keeps each old element
    // from being taken twice.
    std::vector<int> match(news.size(), -1);
    std::vector<bool> used(olds.size(), false);
    // Takes the first unused old element, in old order, that fits the test, and records it for new
    // element n.
    auto take = [&](std::size_t n, auto&& fits) {
        for (std::size_t o = 0; o < olds.size(); ++o)
            if (!used[o] && fits(o)) {
                used[o] = true;
                match[n] = static_cast<int>(o);
                return true;
            }
        return false;
    };
    auto sameType = [&](std::size_t n, std::size_t o) { return str(*olds[o], "type") == str(*news[n], "type"); };
    // Same type and title.
    for (std::size_t n = 0; n < news.size(); ++n) {
        const std::string key = titleKey(str(*news[n], "title"));
        if (key.empty()) continue;
        take(n, [&](std::size_t o) { return sameType(n, o) && oldTitleKey(*olds[o]) == key; });
    }
    // Untitled ones: the same position among their type, else any untitled one.
    for (std::size_t n = 0; n < news.size(); ++n) {
        // Only new elements with an empty title key take part in this pass. They try an untitled
        // old one at the same position within its type, then any untitled old one of that type.
        if (match[n] >= 0 || !titleKey(str(*news[n], "title")).empty()) continue;
        auto untitled = [&](std::size_t o) { return sameType(n, o) && oldTitleKey(*olds[o]).empty(); };
        if (!take(n, [&](std::size_t o) { return untitled(o) && oldPos[o] == newPos[n]; })) take(n, untitled);
    }
    // Then any of the same type, preferring the same position.
    for (std::size_t n = 0; n < news.size(); ++n) {
        if (match[n] >= 0) continue;
        // Here a retitled chapter finds its old self by type, preferring the same position. For
        // example, the third chapter retitled in the file takes the old third chapter if that one
        // is still free.
        if (!take(n, [&](std::size_t o) { return sameType(n, o) && oldPos[o] == newPos[n]; }))
            take(n, [&](std::size_t o) { return sameType(n, o); });
    }

    // ALWAYS fields come from the old element whenever it holds a non-null value there. IF_NONE
    // fields are copied only when the new element lacks the key, so the file's own settings win.
    static const char* const ALWAYS[] = {"synopsis", "status", "label", "pov", "when"};
    static const char* const IF_NONE[] = {"headImage", "includeIn", "beginOn", "showHeading", "headOwn", "numbered",
                                          "subtitle", "reuse", "span", "extent", "scale"};
    for (std::size_t n = 0; n < incoming.size(); ++n) {
        if (match[n] < 0) continue;
        ++out.matched;
        Json& el = incoming[n];
        const Json& old = *olds[match[n]];
        // The carried id is also what the stretch step below uses to place the author's elements
        // next to their old neighbours.
        if (old.contains("id")) el["id"] = old["id"];
        // Snapshots are carried only as a non-empty array, so an empty old list never overwrites
        // the new element.
        if (old.contains("snapshots") && old["snapshots"].is_array() && !old["snapshots"].empty())
            el["snapshots"] = old["snapshots"];
        for (const char* key : ALWAYS)
            if (old.contains(key) && !old[key].is_null()) el[key] = old[key];
        for (const char* key : IF_NONE)
            if (old.contains(key) && !el.contains(key)) el[key] = old[key];
    }

    // The stretch from the first to the last old element from the file is
    // replaced; the author's own elements inside it keep their neighbours.
    const std::size_t first = oldFrom.front(), last = oldFrom.back();
    // Elements before the first and after the last from-file index are copied unchanged. Only this
    // stretch is rebuilt from the incoming elements.
    Json stretch = std::move(incoming);
    // Each of the author's elements inside the stretch is placed after the new element that
    // matches its old predecessor, by id or by a non-empty title key of the same type. With no
    // match it goes at the end of the stretch. The predecessor may be an author's element already
    // placed, which shares its id, so runs of them keep their order.
    for (std::size_t i = first + 1; i < last; ++i) {
        if (fromFile(oldEls[i], marked)) continue;
        const Json& before = oldEls[i - 1];
        std::size_t at = stretch.size();
        for (std::size_t k = 0; k < stretch.size(); ++k) {
            const Json& cand = stretch[k];
            const bool sameId = cand.contains("id") && before.contains("id") && cand["id"] == before["id"];
            const bool sameKind = str(cand, "type") == str(before, "type") &&
                                  titleKey(str(cand, "title")) == oldTitleKey(before) && !oldTitleKey(before).empty();
            if (sameId || sameKind) {
                at = k + 1;
                break;
            }
        }
        stretch.insert(stretch.begin() + static_cast<std::ptrdiff_t>(at), oldEls[i]);
    }
    for (std::size_t i = 0; i < first; ++i) out.elements.push_back(oldEls[i]);
    for (Json& el : stretch) out.elements.push_back(std::move(el));
    for (std::size_t i = last + 1; i < oldEls.size(); ++i) out.elements.push_back(oldEls[i]);
    return out;
}

Result<Reimported> reimportBook(const Json& bookIn, std::string_view fileName, std::string_view bytes,
                                const ReimportOptions& options) {
    // A refused file name fails before the book's shape is checked.
    if (auto refused = reimportRefusal(fileName)) return fail(*refused);
    if (!bookIn.contains("elements") || !bookIn["elements"].is_array()) return fail("That book couldn\u2019t be read.");
    const std::string name = baseName(fileName);
    const std::string ext = extensionOf(name);
    const std::string unreadable = inQuotes(name) + " couldn\u2019t be read.";

    ConvertResult conv;
    std::string sourceExt = ext;
    // A plain zip is read as a Scrivener package too, and the source is recorded as "scriv" either
    // way.
    if (ext == "zip" || ext == "scriv") {
        auto package = packageFromZip(std::string(bytes));
        if (!package) return fail(unreadable);
        auto record = scrivConv(*package, name);
        if (!record) return fail(unreadable);
        conv = std::move(record->conv);
        sourceExt = "scriv";
    } else {
        auto converted = convertFile(name, bytes);
        if (!converted) return fail(unreadable);
        conv = std::move(*converted);
    }

    // All changes go to this copy; bookIn is only returned as it was.
    Json book = bookIn;
    const bool marked = hasMarks(book["elements"]);
    std::set<std::string> replacedIds;
    for (const Json& el : book["elements"])
        if (fromFile(el, marked)) replacedIds.insert(str(el, "id"));

    // Open comments on the replaced chapters would be left behind.
    if (conv.comments.empty() && !options.dropOpenComments && book.contains("comments") && book["comments"].is_object()) {
        std::vector<std::string> quotes;
        for (const auto& [id, c] : book["comments"].items())
            if (isOpenComment(c) && replacedIds.count(str(c, "el"))) quotes.push_back(str(c, "quote"));
        if (!quotes.empty()) {
            Reimported r;
            r.book = bookIn;
            std::string list;
            // Up to three quotes are shown, and an empty quote shows as an ellipsis.
            for (std::size_t i = 0; i < quotes.size() && i < 3; ++i)
                list += (i ? ", " : "") + inQuotes(quotes[i].empty() ? std::string("\u2026") : quotes[i]);
            r.ask = plural(quotes.size(), "open comment sits", "open comments sit") +
                    " on the chapters being replaced (" + list + "), and " + inQuotes(name) +
                    " brings no comments. They stay with the old text in History.";
            return r;
        }
    }

    // The book's own title and author stand in when the file names none, before elements are built
    // from the conversion.
    if (conv.title.empty()) conv.title = str(book, "title");
    if (conv.author.empty()) conv.author = str(book, "author");
    Found found;
    Json fresh = manuscriptElements(conv, found);
    if (fresh.empty()) return fail("No text found in that file.");
    // Per-element metadata is applied by index, up to the shorter of the two lists. Null values
    // and empty strings are skipped, so they never blank a field.
    for (std::size_t i = 0; i < conv.meta.size() && i < fresh.size(); ++i)
        if (conv.meta[i].is_object())
            for (const auto& [key, value] : conv.meta[i].items())
                if (!value.is_null() && !(value.is_string() && value.get<std::string>().empty())) fresh[i][key] = value;
    // Table-of-contents elements from the file are left out of the merge.
    Json newEls = Json::array();
    for (Json& el : fresh)
        if (str(el, "type") != "toc") newEls.push_back(std::move(el));

    // The plan is built here while book["elements"] still holds the old elements, so its counts
    // describe what is being replaced.
    const ReimportPlan plan = planReimport(book, name);
    MergeResult merged = mergeReimport(book["elements"], std::move(newEls), marked);
    book["elements"] = std::move(merged.elements);

    // Notes: the file's own, and the book's that kept elements still cite.
    Json oldNotes = book.contains("notes") && book["notes"].is_object() ? book["notes"] : Json::object();
    Json notes = found.notes.is_object() ? found.notes : Json::object();
    std::set<std::string> cited;
    for (const Json& el : book["elements"]) citedNotes(str(el, "html"), cited);
    for (const std::string& id : cited)
        if (!notes.contains(id) && oldNotes.contains(id)) notes[id] = oldNotes[id];
    book["notes"] = std::move(notes);
    // The book's head images are kept, and the file's replace any with the same key.
    Json heads = book.contains("headImages") && book["headImages"].is_object() ? book["headImages"] : Json::object();
    if (found.headImages.is_object())
        for (const auto& [key, value] : found.headImages.items()) heads[key] = value;
    book["headImages"] = std::move(heads);

    const int comments = linkImportedComments(book, conv.comments);
    bool tracked = false;
    bool endnotes = false, endnotesPage = false;
    for (const Json& el : book["elements"]) {
        const std::string h = str(el, "html");
        // Tracked changes are detected by the "tc" class in any element's HTML.
        if (h.find("class=\"tc\"") != std::string::npos) tracked = true;
        if (str(el, "type") == "endnotes") endnotesPage = true;
    }
    for (const auto& [id, note] : book["notes"].items())
        if (str(note, "kind") == "end") endnotes = true;
    // endnotesAdded records that this code added the endnotes page. A later reimport without end
    // notes removes endnotes pages only when that flag is set, so a page the author made stays.
    if (endnotes && !endnotesPage) {
        book["elements"].push_back(model::newElement("endnotes"));
        book["endnotesAdded"] = true;
    } else if (!endnotes && endnotesPage && model::isTrue(book, "endnotesAdded")) {
        Json& els = book["elements"];
        els.erase(std::remove_if(els.begin(), els.end(), [](const Json& el) { return str(el, "type") == "endnotes"; }),
                  els.end());
    }
    // An nowMs of 0 means the current time.
    const std::int64_t now = options.nowMs ? options.nowMs : nowMs();
    book["importSource"] = Json{{"name", name}, {"ext", sourceExt}, {"at", isoTime(now)}};
    // Sanitizing runs last, over the merged elements, notes and comments together.
    render::sanitizeBook(book);

    Reimported out;
    // Only elements flagged fromImport with type "chapter" are counted.
    for (const Json& el : book["elements"])
        if (model::isTrue(el, "fromImport") && str(el, "type") == "chapter") ++out.chapters;
    // Losses are reported only in marked mode. For an unmarked book the question already warned
    // that changes would be lost.
    const std::size_t lost = plan.marked ? plan.changedTitles.size() : 0;
    std::string msg = "Reimported " + plural(out.chapters, "chapter", "chapters") + " from " + name + ".";
    if (lost)
        msg += " Your Orvelle changes to " + std::to_string(lost) +
               " were replaced by the file\u2019s text. File \u203A Revert to Saved / Version History has the book "
               "from before, as \u201CBefore reimport\u201D (restoring it takes out the file\u2019s corrections again).";
    msg += " The pages you added in Orvelle were kept";
    if (merged.matched) msg += ", and the chapters kept their settings and snapshots";
    msg += ".";
    if (comments || tracked) {
        std::string what = comments ? plural(comments, "comment", "comments") : "";
        if (tracked) what += (what.empty() ? "" : " and ") + std::string("tracked changes");
        msg += " The file brought " + what + ": see Changes & Comments.";
    }
    if (merged.skipped)
        msg += " " + std::to_string(merged.skipped) + " already in the book (like the copyright page) " +
               (merged.skipped == 1 ? "wasn\u2019t" : "weren\u2019t") + " added again.";
    // Named only when no loss was reported, since that sentence already points to the saved
    // version.
    if (!lost) msg += " History has the version from before.";
    out.message = msg;
    out.book = std::move(book);
    return out;
}

}  // namespace orvelle::import
