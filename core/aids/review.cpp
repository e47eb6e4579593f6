/*
 * Reviews tracked changes and comments held in the book's element and note markup: tracked changes
 * are ins or del tags with class tc and a data-tc id, and comment anchors are span.cmt tags whose
 * data-cmt names a record in book["comments"]. placesOf lists the text elements and notes in book
 * order, and editPlaces parses each one's markup, hands it to a callback and stores the markup
 * back only when the callback reports a change. reviewItems reads through that same walk. The
 * decide, reply, resolve, delete and reopen calls then edit the markup and the comment records.
 */
#include "core/aids/review.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "core/base/html.h"
#include "core/base/text.h"
#include "core/model/types.h"
#include "core/model/util.h"

namespace orvelle::aids {

using json::Json;

namespace {

// Matches the same nodes that isChange tests for, so the listed changes and the decided changes
// agree.
constexpr const char* kChangeSelector = "ins.tc[data-tc], del.tc[data-tc]";

// One place that holds reviewable text: an element's or a note's markup.
struct Place {
    Json* record;       // the element or note record; its "html" is the markup
    // A note that no element cites gets -1 here.
    long element;       // element index (for a note, the first element citing it)
    std::string note;   // note id, empty for an element
};

// The reviewable places in book order: each text element (all, or the one at
// `only`), followed by the notes it cites that were not listed before; for the
// whole book, then the notes nobody cites.
std::vector<Place> placesOf(Json& book, long only) {
    std::vector<Place> out;
    if (!book.is_object()) return out;
    Json* notes = book.contains("notes") && book["notes"].is_object() ? &book["notes"] : nullptr;
    std::set<std::string> seen;
    if (book.contains("elements") && book["elements"].is_array()) {
        Json& els = book["elements"];
        for (std::size_t i = 0; i < els.size(); ++i) {
            if (only >= 0 && static_cast<std::size_t>(only) != i) continue;
            if (!els[i].is_object() || model::kindOf(model::str(els[i], "type")) != "text") continue;
            out.push_back({&els[i], static_cast<long>(i), {}});
            if (!notes) continue;
            const std::string markup = model::str(els[i], "html");
            // A plain substring test skips parsing markup that cannot cite a note.
            if (markup.find("data-note") == std::string::npos) continue;
            auto root = html::parseFragment(markup);
            for (html::Node* ref : root->querySelectorAll("[data-note]")) {
                const std::string id = ref->attrOr("data-note");
                // Lists each note once, under the first element that cites it; the same set later
                // keeps cited notes out of the uncited tail.
                if (!seen.insert(id).second) continue;
                auto it = notes->find(id);
                if (it != notes->end() && it->is_object()) out.push_back({&*it, static_cast<long>(i), id});
            }
        }
    }
    // Uncited notes are added only for a whole-book walk; a walk limited to one element never
    // includes them.
    if (only < 0 && notes)
        for (auto it = notes->begin(); it != notes->end(); ++it)
            if (it->is_object() && !seen.count(it.key())) out.push_back({&*it, -1, it.key()});
    return out;
}

// Runs `edit` over the parsed markup of every place; writes the markup back
// where `edit` answers true.
void editPlaces(Json& book, long only, const std::function<bool(html::Node& root, const Place&)>& edit) {
    for (const Place& place : placesOf(book, only)) {
        const std::string markup = model::str(*place.record, "html");
        // Empty markup is skipped, so edit is never called for that place.
        if (markup.empty()) continue;
        auto root = html::parseFragment(markup);
        // Only places the callback reports as changed are serialised again; the others keep their
        // stored markup untouched.
        if (edit(*root, place)) (*place.record)["html"] = html::innerHTML(*root);
    }
}

bool isChange(const html::Node& n) { return n.isElement() && (n.name == "ins" || n.name == "del") && n.hasClass("tc") && n.hasAttr("data-tc"); }

// Keeps or drops one piece of a change as the decision says.
void decide(html::Node& piece, bool accept) {
    // Accepting keeps insertions and drops deletions, and rejecting does the reverse. For example,
    // rejecting a del gives keep = (false == false) = true, so its words are unwrapped back into
    // the text.
    const bool keep = (piece.name == "ins") == accept;
    if (keep) piece.unwrap();
    else piece.detach();
}

// The comment ids anchored anywhere in the book's text, in order of their
// first anchor.
std::vector<std::string> anchoredComments(Json& book) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    // Read-only use of the walk: the callback returns false, so nothing is written back.
    editPlaces(book, -1, [&](html::Node& root, const Place&) {
        for (html::Node* a : root.querySelectorAll("span.cmt[data-cmt]"))
            if (seen.insert(a->attrOr("data-cmt")).second) out.push_back(a->attrOr("data-cmt"));
        return false;
    });
    return out;
}

Json* commentOf(Json& book, const std::string& id) {
    if (!book.is_object() || !book.contains("comments") || !book["comments"].is_object()) return nullptr;
    auto it = book["comments"].find(id);
    return it != book["comments"].end() && it->is_object() ? &*it : nullptr;
}

// Removes every anchor of comment `id`, keeping the words.
void unanchor(Json& book, const std::string& id) {
    editPlaces(book, -1, [&](html::Node& root, const Place&) {
        bool changed = false;
        root.forEach([&](html::Node& n) {
            if (n.is("span") && n.hasClass("cmt") && n.attrOr("data-cmt") == id) {
                n.unwrap();
                changed = true;
            }
            return true;
        });
        return changed;
    });
}

double numberOr(const Json& record, const char* key, double fallback) {
    auto it = record.find(key);
    return it != record.end() && it->is_number() ? it->get<double>() : fallback;
}

}  // namespace

ReviewItems reviewItems(const Json& constBook) {
    // The walk only reads; it shares the editing walk to keep one book order.
    Json& book = const_cast<Json&>(constBook);
    ReviewItems items;
    std::map<std::string, std::size_t> index;
    editPlaces(book, -1, [&](html::Node& root, const Place& place) {
        for (html::Node* piece : root.querySelectorAll(kChangeSelector)) {
            // A piece nested in another change belongs to the outer one's text too;
            // it is still its own change.
            const std::string id = piece->attrOr("data-tc");
            // A change id met again reuses its first entry, so pieces sharing an id become one
            // change whose text is the pieces' text joined in walk order, listed at the place
            // where it first appeared.
            auto [it, fresh] = index.emplace(id, items.changes.size());
            if (fresh) items.changes.push_back({id, piece->name == "ins", {}, place.element, place.note});
            items.changes[it->second].text += piece->textContent();
        }
        return false;
    });
    const std::vector<std::string> anchored = anchoredComments(book);
    const std::set<std::string> anchoredSet(anchored.begin(), anchored.end());
    const Json* comments = constBook.is_object() && constBook.contains("comments") && constBook["comments"].is_object()
                               ? &constBook["comments"]
                               : nullptr;
    if (!comments) return items;
    // Open comments are those anchored in the text with no "resolved" key, in order of their first
    // anchor.
    for (const std::string& id : anchored) {
        auto it = comments->find(id);
        if (it != comments->end() && it->is_object() && !it->contains("resolved")) items.open.push_back(id);
    }
    std::vector<std::pair<double, std::string>> resolved;
    for (auto it = comments->begin(); it != comments->end(); ++it) {
        if (!it->is_object()) continue;
        // Everything else goes to the resolved list, including unresolved comments that have lost
        // every anchor.
        if (!it->contains("resolved") && anchoredSet.count(it.key())) continue;
        // The sort key is the "resolved" time, else "at", else 0, and the list runs newest first;
        // stable_sort keeps the comments' own order on ties.
        resolved.emplace_back(numberOr(*it, "resolved", numberOr(*it, "at", 0)), it.key());
    }
    std::stable_sort(resolved.begin(), resolved.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& r : resolved) items.resolved.push_back(std::move(r.second));
    return items;
}

// Counts distinct change ids, not pieces.
std::size_t countChanges(const Json& book) { return reviewItems(book).changes.size(); }

std::size_t decideChange(Json& book, const std::string& id, bool accept) {
    std::size_t pieces = 0;
    // An empty id returns 0 before any markup is parsed.
    if (id.empty()) return 0;
    editPlaces(book, -1, [&](html::Node& root, const Place&) {
        const std::size_t before = pieces;
        root.forEach([&](html::Node& n) {
            if (isChange(n) && n.attrOr("data-tc") == id) {
                ++pieces;
                decide(n, accept);
            }
            return true;
        });
        // Only places where this call decided at least one piece are written back.
        return pieces != before;
    });
    return pieces;
}

std::size_t decideAll(Json& book, bool accept, long only) {
    std::set<std::string> ids;
    editPlaces(book, only, [&](html::Node& root, const Place&) {
        bool changed = false;
        root.forEach([&](html::Node& n) {
            if (isChange(n)) {
                ids.insert(n.attrOr("data-tc"));
                decide(n, accept);
                changed = true;
            }
            return true;
        });
        return changed;
    });
    // Returns the number of distinct change ids decided, not the number of pieces.
    return ids.size();
}

bool replyToComment(Json& book, const std::string& id, const std::string& text, std::int64_t nowMs) {
    Json* c = commentOf(book, id);
    if (!c) return false;
    // A missing or non-array "replies" is replaced by an empty array before the reply is appended.
    if (!c->contains("replies") || !(*c)["replies"].is_array()) (*c)["replies"] = Json::array();
    (*c)["replies"].push_back(Json{{"text", text}, {"at", nowMs}});
    return true;
}

bool resolveComment(Json& book, const std::string& id, std::int64_t nowMs) {
    Json* c = commentOf(book, id);
    if (!c) return false;
    // The anchors are removed first so their words stay in the text; the record is kept and marked
    // with the time.
    unanchor(book, id);
    (*c)["resolved"] = nowMs;
    return true;
}

bool deleteComment(Json& book, const std::string& id) {
    if (!commentOf(book, id)) return false;
    unanchor(book, id);
    // commentOf has already confirmed that "comments" is an object holding this id.
    book["comments"].erase(id);
    return true;
}

// Rebuilds a resolved comment's anchor from its stored element id ("el") and quoted text
// ("quote"), and clears "resolved" only when the quote is found again.
ReopenOutcome reopenComment(Json& book, const std::string& id) {
    Json* c = commentOf(book, id);
    if (!c) return {false, "That comment isn’t in the book any more."};
    const std::string elId = model::str(*c, "el");
    const std::string quote = model::str(*c, "quote");
    Json* element = nullptr;
    if (!elId.empty() && book.contains("elements") && book["elements"].is_array())
        for (Json& e : book["elements"])
            if (e.is_object() && model::str(e, "id") == elId) element = &e;
    if (!element) return {false, "The chapter this comment was on isn’t in the book any more."};
    bool found = false;
    if (!quote.empty()) {
        auto root = html::parseFragment(model::str(*element, "html"));
        root->forEach([&](html::Node& n) {
            // Once the quote is found, returning false stops the walk; before that, non-text nodes
            // are passed over.
            if (found || !n.isText()) return !found;
            const std::size_t at = n.text.find(quote);
            if (at == std::string::npos) return true;
            // Text inside a tracked deletion or an existing comment anchor is not re-anchored.
            // Only the first match in each text node is tried before the walk moves to the next
            // node.
            if (n.parent && (n.parent->closest("del.tc") || n.parent->closest("span.cmt"))) return true;
            html::Node* parent = n.parent;
            // Splits the text node around the match. For example, "say hello now" with quote
            // "hello" becomes "say ", a span.cmt holding "hello", and " now". Empty ends are not
            // inserted.
            const std::string before = n.text.substr(0, at), after = n.text.substr(at + quote.size());
            auto anchor = html::Node::element("span");
            anchor->setAttr("class", "cmt");
            anchor->setAttr("data-cmt", id);
            anchor->appendChild(html::Node::textNode(quote));
            if (!before.empty()) parent->insertBefore(html::Node::textNode(before), &n);
            parent->insertBefore(std::move(anchor), &n);
            if (!after.empty()) parent->insertBefore(html::Node::textNode(after), &n);
            n.detach();
            found = true;
            return false;
        });
        if (found) (*element)["html"] = html::innerHTML(*root);
    }
    if (!found) {
        // An empty quote also ends here. The message shows at most the first 40 units of the
        // quote, as text::utf16Slice counts them.
        return {false, "“" + text::utf16Slice(quote, 0, 40) + "” isn’t in the chapter any more, so the comment stays resolved."};
    }
    // "resolved" is erased only after the anchor is written, so a failed reopen leaves the comment
    // resolved.
    c->erase("resolved");
    return {true, "Comment reopened"};
}

}  // namespace orvelle::aids
