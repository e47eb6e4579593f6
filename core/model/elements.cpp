// Making, placing, converting, merging and removing elements.
#include <algorithm>
#include <set>

#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/model/book.h"
#include "core/model/terms.h"
#include "core/model/types.h"
#include "core/model/util.h"

namespace orvelle::model {

namespace {

// The html a text-kind element starts with. changeType restores it when an element converted to a
// text kind has no html. It is a single paragraph holding one line break.
const char* const EMPTY_PARAGRAPH = "<p><br></p>";

// The author profile a book belongs to: its profileId, else the profile whose
// name equals the book's author ignoring case and outer spaces.
const Json* profileOf(const Json& book, const Json* profiles) {
    if (!profiles || !profiles->is_array()) return nullptr;
    // A non-empty profileId that matches no profile falls through to the name match rather than
    // giving up.
    std::string pid = str(book, "profileId");
    if (!pid.empty())
        for (const Json& p : *profiles)
            if (p.is_object() && str(p, "id") == pid) return &p;
    // Both sides are trimmed and lowercased, so an author " A B " matches a profile named "a b". A
    // book with no author matches nothing, not even a profile whose name is empty.
    std::string author = text::toLower(text::trim(str(book, "author")));
    if (author.empty()) return nullptr;
    for (const Json& p : *profiles)
        if (p.is_object() && text::toLower(text::trim(str(p, "name"))) == author) return &p;
    return nullptr;
}

// The types that may sit under a part. partOf walks back across runs of these types only.
bool isPartMember(std::string_view type) {
    return type == "chapter" || type == "uncategorized" || type == "fullimage";
}

}  // namespace

Json newElement(std::string_view type, const NewElementContext& context) {
    const Json* info = typeInfo(type);
    Json el = Json::object();
    el["id"] = uid();
    el["type"] = std::string(type);
    std::string title = info ? info->value("title", "") : "";
    // The about page's title follows the book's language, or "en" when the book has none. Without
    // a book, it keeps the table's title.
    if (type == "about" && context.book) title = bookWord(str(*context.book, "language", "en"), "about");
    el["title"] = title;
    el["html"] = kindOf(type) == "text" ? EMPTY_PARAGRAPH : "";

    if (type == "alsoby") {
        std::string html;
        // Placeholder text made of three store-link paragraphs titled "Book Title 1" to "Book
        // Title 3".
        for (int n = 1; n <= 3; ++n)
            html += "<p><a class=\"store-link\" data-ids=\"{}\">Book Title " + std::to_string(n) + "</a></p>";
        el["html"] = html;
    }
    // Linking is on unless the book has autoBack set to false. With no book, or no matching
    // profile, the element stays unlinked, and an also-by page then gets no excludeCurrent.
    if ((type == "alsoby" || type == "about" || type == "newsletter") && context.book &&
        !isFalse(*context.book, "autoBack")) {
        // The page's text is then filled from the profile and the library by the
        // back-matter linking; here the element only records the link.
        if (const Json* profile = profileOf(*context.book, context.profiles)) {
            el["linked"] = Json{{"pid", str(*profile, "id")}};
            if (type == "alsoby") el["excludeCurrent"] = true;
        }
    }
    if (type == "about") {
        Json socials = Json::array();
        for (const char* service : {"instagram", "facebook", "tiktok"})
            socials.push_back(Json{{"service", service}, {"value", ""}});
        el["socials"] = socials;
    }
    // The same default that changeType gives to an element converted into a contents page.
    if (type == "toc") el["tocOptions"] = Json{{"chaptersInParts", true}};
    return el;
}

// Answers the index of the part that a chapter-like element falls under, or -1. Walking back, it
// crosses any run of part-member types, and the first other element decides. For example, in
// [part, chapter, chapter] index 2 answers 0, while in [part, toc, chapter] index 2 answers -1.
int partOf(const Json& book, int index) {
    const Json& els = book.at("elements");
    if (index < 0 || index >= static_cast<int>(els.size())) return -1;
    if (!isPartMember(str(els[index], "type"))) return -1;
    for (int i = index - 1; i >= 0; --i) {
        std::string type = str(els[i], "type");
        if (type == "part") return i;
        if (!isPartMember(type)) return -1;
    }
    return -1;
}

// Answers the element's vol only when the nearest volume element before it has that id. For
// example, in [volume A, chapter vol=A, volume B, chapter vol=A], index 1 answers "A" but index 3
// answers "". With no volume before the element, the answer is also "".
std::string volumeOf(const Json& book, int index) {
    const Json& els = book.at("elements");
    if (index < 0 || index >= static_cast<int>(els.size())) return "";
    std::string vol = str(els[index], "vol");
    if (vol.empty()) return "";
    for (int i = index - 1; i >= 0; --i)
        if (str(els[i], "type") == "volume") return str(els[i], "id") == vol ? vol : "";
    return "";
}

// Answers the index at which a new element of the given type should be inserted. selected is the
// selected index, or negative for none, and is clamped to the last element.
int placeFor(const Json& book, std::string_view type, int selected) {
    const Json& els = book.at("elements");
    const int count = static_cast<int>(els.size());
    if (selected >= count) selected = count - 1;
    auto zoneAt = [&](int i) { return zoneOf(str(els[i], "type")); };

    // These two types go right after the selection, or at the end when nothing is selected.
    if (type == "fullimage" || type == "uncategorized") return selected < 0 ? count : selected + 1;

    std::string_view zone = zoneOf(type);
    // Front matter goes before the first front element whose type ranks later in frontOrder. Types
    // missing from frontOrder rank after every listed type. If no later-ranked front element
    // exists, it goes just after the last front element, or at 0 when there are none. For example,
    // with frontOrder listing a before b, adding a to [b, chapter] answers 0.
    if (zone == "front") {
        const Json& order = data::table("types.json").at("frontOrder");
        auto rank = [&](std::string_view t) {
            for (std::size_t r = 0; r < order.size(); ++r)
                if (order[r].get_ref<const std::string&>() == t) return static_cast<int>(r);
            return static_cast<int>(order.size());
        };
        int mine = rank(type), lastFront = -1;
        for (int i = 0; i < count; ++i) {
            if (zoneAt(i) != "front") continue;
            if (rank(str(els[i], "type")) > mine) return i;
            lastFront = i;
        }
        return lastFront + 1;
    }
    // Back matter always goes at the end.
    if (zone == "back") return count;

    // Scanning backwards leaves each variable at the first matching index, or at count when
    // nothing matches. Body matter goes after a selected non-front element, otherwise at the first
    // non-front element, but never past the first back element. For example, in [title, chapter,
    // about] with the title selected, pos is 1 and firstBack is 2, so the answer is 1.
    int firstOutsideFront = count, firstBack = count;
    for (int i = count - 1; i >= 0; --i) {
        if (zoneAt(i) != "front") firstOutsideFront = i;
        if (zoneAt(i) == "back") firstBack = i;
    }
    int pos = (selected >= 0 && zoneAt(selected) != "front") ? selected + 1 : firstOutsideFront;
    return std::min(pos, firstBack);
}

// Inserts a new element of the type, or a copy of *copy with a fresh id, at the place placeFor
// gives, and answers that index. When the context names no book, the target book is used, so
// linking and the about title follow it.
int addElement(Json& book, std::string_view type, int selected, const Json* copy,
               const NewElementContext& context) {
    Json el;
    // The copy's own type decides; kept as a string the view can point into.
    std::string copiedType;
    if (copy) {
        el = *copy;
        el["id"] = uid();
        copiedType = str(el, "type");
        // From here on, type views copiedType, so that string must outlive every later use of type
        // in this function.
        type = copiedType;
    } else {
        NewElementContext ctx = context;
        if (!ctx.book) ctx.book = &book;
        el = newElement(type, ctx);
    }
    Json& els = book["elements"];
    int pos = placeFor(book, type, selected);

    // A copy keeps its vol only when that volume exists in this book. Otherwise vol is worked out
    // again from the neighbouring elements. A volume element never gets a vol here.
    bool namesVolume = false;
    if (copy && el.contains("vol"))
        for (const Json& other : els)
            if (str(other, "type") == "volume" && str(other, "id") == str(el, "vol")) namesVolume = true;
    if (type != "volume" && !namesVolume) {
        el.erase("vol");
        // The element joins the volume of the element before it in three cases: that element is
        // the volume itself, the element now at pos (which will follow it) is in the same volume,
        // or the new element is body matter. Front or back matter placed at a volume's end
        // therefore stays outside the volume.
        if (pos > 0) {
            const Json& before = els[pos - 1];
            bool beforeIsVolume = str(before, "type") == "volume";
            std::string vol = beforeIsVolume ? str(before, "id") : volumeOf(book, pos - 1);
            if (!vol.empty()) {
                bool afterInSame = pos < static_cast<int>(els.size()) && volumeOf(book, pos) == vol;
                if (beforeIsVolume || afterInSame || zoneOf(type) == "body") el["vol"] = vol;
            }
        }
    }
    // placeFor and volumeOf ran on the book before this insert, so pos and their answers are all
    // pre-insertion indices.
    els.insert(els.begin() + pos, std::move(el));
    return pos;
}

// Changes the element's type in place and keeps its id, title and html. On success it answers a
// message naming the new type's label. An out-of-range index or unknown type fails and leaves the
// book unchanged.
Result<std::string> changeType(Json& book, int index, std::string_view type, std::string_view displayTitle) {
    Json& els = book["elements"];
    if (index < 0 || index >= static_cast<int>(els.size())) return fail("Select an element first.");
    if (!isType(type)) return fail("Orvelle doesn’t know the element type “" + std::string(type) + "”.");
    Json& el = els[index];
    std::string old = str(el, "type");
    auto numberedKind = [](std::string_view t) { return t == "chapter" || t == "part" || t == "volume"; };
    // An untitled chapter, part or volume that is converted to another kind takes displayTitle as
    // its stored title, when one is given, so it keeps the name it was shown under.
    if (text::trim(str(el, "title")).empty() && numberedKind(old) && !numberedKind(type) && !displayTitle.empty())
        el["title"] = std::string(displayTitle);

    el["type"] = std::string(type);
    // These two keys are dropped on every conversion, whatever the old and new types.
    el.erase("showHeading");
    el.erase("includeIn");

    if (kindOf(type) == "text" && str(el, "html").empty()) el["html"] = EMPTY_PARAGRAPH;
    if (type == "toc" && !el.contains("tocOptions")) el["tocOptions"] = Json{{"chaptersInParts", true}};
    // A full image with no image yet takes the first img in its html whose src is a data:image/
    // URL. It also takes that img's alt, unless the element already has one. Other imgs are
    // skipped, and the html itself is left unchanged.
    if (type == "fullimage" && str(el, "image").empty()) {
        auto frag = html::parseFragment(str(el, "html"));
        for (html::Node* img : frag->querySelectorAll("img")) {
            std::string src = img->attrOr("src");
            if (src.rfind("data:image/", 0) != 0) continue;
            el["image"] = src;
            if (!el.contains("alt")) el["alt"] = img->attrOr("alt");
            break;
        }
    }
    if (type == "about" && str(el, "title").empty()) el["title"] = bookWord(str(book, "language", "en"), "about");
    return "Converted to " + std::string(labelOf(type));
}

// Appends the next element's html to the selected element and removes the next element. Both must
// be text-kind, or nothing changes and the call fails with an explanation.
Result<std::string> mergeWithNext(Json& book, int index) {
    Json& els = book["elements"];
    const int count = static_cast<int>(els.size());
    if (index < 0 || index >= count || kindOf(str(els[index], "type")) != "text")
        return fail("Select a chapter first, then merge it with the one after it.");
    Json& sel = els[index];
    std::string title = displayName(sel);
    if (index + 1 >= count)
        return fail("“" + title + "” is the last element, so there’s nothing after it to merge.");
    Json& next = els[index + 1];
    std::string nextType = str(next, "type");
    if (kindOf(nextType) != "text") {
        std::string what = kindOf(nextType) == "part" ? "a part" : "“" + displayName(next) + "”";
        return fail("“" + title + "” is followed by " + what +
                    ", which can’t be merged into it. Select the chapter before the one you want to join.");
    }

    // A rejoin is when the next element's splitFrom object names this element's id. A rejoined
    // element gets no subhead.
    bool rejoin = next.contains("splitFrom") && next["splitFrom"].is_object() &&
                  str(next["splitFrom"], "id") == str(sel, "id");
    std::string nextTitle = displayName(next);
    std::string subhead;
    // In an ordinary merge, a titled next element keeps its title as an escaped h2 subhead placed
    // between the two texts.
    if (!rejoin && !text::trim(str(next, "title")).empty())
        subhead = "<h2 class=\"subhead\">" + html::escapeText(str(next, "title")) + "</h2>";

    std::string merged;
    // When the split was made mid-paragraph, the halves are glued back together. The children of
    // the next element's first p move into this element's last p, and the emptied p is dropped.
    // For example, "<p>Hel</p>" and "<p>lo</p><p>x</p>" become "<p>Hello</p><p>x</p>". If either
    // end is not a p, the two htmls are simply joined.
    if (rejoin && next["splitFrom"].value("mid", false)) {
        auto mine = html::parseFragment(str(sel, "html"));
        auto theirs = html::parseFragment(str(next, "html"));
        html::Node* last = mine->children.empty() ? nullptr : mine->children.back().get();
        html::Node* first = theirs->children.empty() ? nullptr : theirs->children.front().get();
        if (last && first && last->is("p") && first->is("p")) {
            while (!first->children.empty()) last->appendChild(first->children.front()->detach());
            first->detach();
        }
        merged = html::innerHTML(*mine) + html::innerHTML(*theirs);
    } else {
        merged = str(sel, "html") + subhead + str(next, "html");
    }
    sel["html"] = merged;

    // Comments anchored in the joined text now live in this element.
    std::string goneId = str(next, "id"), keptId = str(sel, "id");
    if (auto comments = book.find("comments"); comments != book.end() && comments->is_object())
        for (auto& [id, comment] : comments->items())
            if (comment.is_object() && str(comment, "el") == goneId) comment["el"] = keptId;

    std::string selType = str(sel, "type");
    els.erase(els.begin() + index + 1);
    if (rejoin) return "Joined “" + nextTitle + "” back into this chapter";
    return "Merged “" + nextTitle + "” into this " + text::toLower(labelOf(selType));
}

// Removes each in-range index once, ignoring duplicates and out-of-range indices. It answers the
// index to select next, which is the lowest removed index clamped to the new last element. For
// example, removing {1, 3} from five elements answers 1, and removing {3, 4} from five answers 2.
Result<int> removeElements(Json& book, std::vector<int> indices) {
    Json& els = book["elements"];
    const int count = static_cast<int>(els.size());
    std::set<int> doomed;
    for (int i : indices)
        if (i >= 0 && i < count) doomed.insert(i);
    if (doomed.empty()) return fail("Select the elements to remove first.");
    // At least one element must remain, so a request covering every element fails and removes
    // nothing.
    if (static_cast<int>(doomed.size()) >= count)
        return fail("A book needs at least one element: keep one of them.");
    // Erasing from the highest index down keeps each lower index pointing at the same element.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) els.erase(els.begin() + *it);
    return std::min(*doomed.begin(), static_cast<int>(els.size()) - 1);
}

}  // namespace orvelle::model
