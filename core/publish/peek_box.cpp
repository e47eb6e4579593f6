// Sneak peeks and box sets: both are built from reused elements, so the pages
// they copy stay linked to their source books.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/model/book.h"
#include "core/model/library_index.h"
#include "core/model/terms.h"
#include "core/model/types.h"
#include "core/model/util.h"
#include "core/publish/profiles.h"
#include "core/publish/reuse.h"
#include "core/render/blocks.h"
#include "core/render/numbering.h"
#include "core/render/sanitize.h"

namespace orvelle::publish {

namespace {

using model::str;

// Comparison key used throughout this file: trimmed and lowercased, so " Jane Doe" and "jane doe"
// count as the same author, title or series.
std::string key(std::string_view s) { return text::toLower(text::trim(s)); }
std::string esc(std::string_view s) { return render::escapeHTML(s); }

// Returns the trimmed title, or "Untitled" when it is blank. The same text is used for volume
// titles, the peek's lines and the bookTitle recorded in reuse links.
std::string titleOf(const Json& book) {
    std::string t = text::trim(str(book, "title"));
    return t.empty() ? "Untitled" : t;
}

// Returns a fresh "uncategorized" element carrying the given title. The peek's opening page and
// its buy page are both built from it.
Json uncategorized(std::string title) {
    Json el = model::newElement("uncategorized");
    el["title"] = std::move(title);
    return el;
}

// True only when storeIds is an object with at least one entry. An empty object or a value of
// another type counts as having no store ids.
bool hasStoreIds(const Json& book) {
    auto ids = book.find("storeIds");
    return ids != book.end() && ids->is_object() && !ids->empty();
}

// Builds two paragraphs. The first is shown only in the ebook and holds a store link whose
// data-ids attribute carries the stringified storeIds; with no ids it carries "{}". The second is
// shown only in print and holds no link. The title is escaped once, and the ids are escaped as an
// attribute value.
std::string buyHTML(const Json& source) {
    const std::string title = esc(titleOf(source));
    const Json ids = hasStoreIds(source) ? source["storeIds"] : Json::object();
    return "<p data-include=\"ebook\">Want to read on? <a class=\"store-link\" data-ids=\"" +
           html::escapeAttr(json::stringify(ids)) + "\"><em>Get " + title + " now</em></a>.</p>" +
           "<p data-include=\"print\"><em>" + title + "</em> is available now in ebook and paperback.</p>";
}

// Gives every note the copied elements cite an id the box set does not use
// yet, rewriting the references, so two books that share note ids (one a
// duplicate of the other) keep a note each.
void mergeNotes(Json& box, const Json& from, std::vector<Json>& copies) {
    auto notes = from.find("notes");
    if (notes == from.end() || !notes->is_object() || notes->empty()) return;
    if (!box.contains("notes") || !box["notes"].is_object()) box["notes"] = Json::object();
    std::map<std::string, std::string> renamed;
    for (auto it = notes->begin(); it != notes->end(); ++it) {
        // Each source id keeps its own value unless the box set already uses it. Then "n" plus a
        // fresh uid is drawn until a free id turns up. A clash always gets a new id, even when the
        // note is the same, so each book keeps its own note.
        std::string id = it.key();
        while (box["notes"].contains(id)) id = "n" + uid();
        renamed[it.key()] = id;
        box["notes"][id] = it.value();
    }
    for (Json& el : copies) {
        std::string htmlText = str(el, "html");
        // Only elements whose html mentions data-note are parsed. The rest are left untouched.
        if (htmlText.find("data-note") == std::string::npos) continue;
        auto fragment = html::parseFragment(htmlText);
        bool changed = false;
        for (html::Node* ref : fragment->querySelectorAll("[data-note]")) {
            auto to = renamed.find(ref->attrOr("data-note"));
            if (to != renamed.end() && to->second != to->first) {
                ref->setAttr("data-note", to->second);
                changed = true;
            }
        }
        // The markup is re-serialized only when a reference actually changed, so elements that
        // cite no renamed note keep their html exactly as it was.
        if (changed) el["html"] = html::innerHTML(*fragment);
    }
}

// Heading pictures: a key already used for another picture gets a new one.
void mergeHeadImages(Json& box, const Json& from, std::vector<Json>& copies) {
    auto images = from.find("headImages");
    if (images == from.end() || !images->is_object() || images->empty()) return;
    if (!box.contains("headImages") || !box["headImages"].is_object()) box["headImages"] = Json::object();
    std::map<std::string, std::string> renamed;
    for (auto it = images->begin(); it != images->end(); ++it) {
        std::string id = it.key();
        while (box["headImages"].contains(id) && box["headImages"][id] != it.value()) id = "h" + uid();
        renamed[it.key()] = id;
        box["headImages"][id] = it.value();
    }
    for (Json& el : copies) {
        // Copies whose headImage is missing or is not one of this book's keys are left as they
        // are.
        auto to = renamed.find(str(el, "headImage"));
        if (to != renamed.end()) el["headImage"] = to->second;
    }
}

// A series number as the page writes a number: "2", "2.5".
std::string numberText(double n) {
    // A whole number below 1e15 in size goes through long long, so 2.0 is written "2". The bound
    // keeps the cast inside the range of long long. Other values, such as 2.5, are written by the
    // JSON number writer.
    if (n == std::floor(n) && std::abs(n) < 1e15) return std::to_string(static_cast<long long>(n));
    return json::stringify(Json(n));
}

// Accepts a JSON number, or a string that parses completely as a number once trimmed. " 2.5 "
// gives 2.5, while "2a" gives nothing because strtod stops at 'a'. Blank strings and values of any
// other type also give nothing.
std::optional<double> seriesNumber(const Json& book) {
    auto it = book.find("seriesNumber");
    if (it == book.end()) return std::nullopt;
    if (it->is_number()) return it->get<double>();
    if (!it->is_string()) return std::nullopt;
    std::string s = text::trim(it->get<std::string>());
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double n = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0') return std::nullopt;
    return n;
}

bool skippedInBoxSet(std::string_view type) {
    return type == "title" || type == "halftitle" || type == "toc" || type == "copyright" || type == "endnotes" ||
           isLinkable(type);
}

// "Paperback edition", "German ebook edition": the edition label without a
// trailing "edition" (else "Ebook"), after the language's English name when
// the book is not in English.
std::string editionText(const Json& entry) {
    // Drops a trailing "edition" in any letter case, along with the space before it. For example,
    // "Paperback Edition" becomes "Paperback". The check compares the last seven bytes of the
    // label.
    std::string form = text::trim(str(entry, "editionLabel"));
    if (form.size() >= 7 && text::toLower(form.substr(form.size() - 7)) == "edition") form = text::trim(form.substr(0, form.size() - 7));
    if (form.empty()) form = "Ebook";
    const std::string lang = str(entry, "language", "en");
    std::string out = form;
    // For a language other than English, ICU supplies the language's English display name, and the
    // form is lowercased after it. With "de" and "Paperback" the result is "German paperback
    // edition". If ICU returns nothing, the raw code is used instead.
    if (lang != "en" && !lang.empty()) {
        icu::UnicodeString name;
        icu::Locale(lang.c_str()).getDisplayLanguage(icu::Locale::getEnglish(), name);
        std::string english;
        name.toUTF8String(english);
        out = (english.empty() ? lang : english) + " " + text::toLower(form);
    }
    out += " edition";
    // Only an ASCII lowercase first letter is raised. For example, the label "paperback edition"
    // becomes "paperback", then "paperback edition", and finally "Paperback edition".
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

// A missing or non-numeric savedAt counts as 0. Such entries therefore sort last wherever the
// newest comes first.
double savedAtOf(const Json& entry) {
    auto it = entry.find("savedAt");
    return it != entry.end() && it->is_number() ? it->get<double>() : 0;
}

}  // namespace

// Lists Library entries that could supply a sneak peek for this book. They are split into the same
// author's books ("own") and other authors' books. Each list is ordered so that the closest match
// comes first.
Json peekSources(const Json& book, const Json& index, const Json& profiles) {
    const std::string title = key(str(book, "title"));
    // When the book resolves to a profile, "own" means the entry resolves to that same profile.
    // Otherwise it means the author names match by key.
    const Json* mine = bookProfile(book, profiles);
    const std::string author = key(str(book, "author"));
    const std::string lang = str(book, "language", "en"), kind = model::editionKind(book);
    const std::string series = key(str(book, "seriesName"));
    // fit scores how well an entry matches: 2 for the same language, plus 1 for the same edition
    // kind. For example, a same-language entry of another kind (2) ranks above a same-kind entry
    // in another language (1).
    struct Candidate {
        const Json* entry;
        int fit;
        bool own;
    };
    std::vector<Candidate> list;
    if (index.is_array())
        for (const Json& e : index) {
            if (!e.is_object() || model::entryMarked(e, "deleted") || str(e, "id") == str(book, "id")) continue;
            if (key(str(e, "title")) == title) continue;
            bool own = mine ? profileOf(e, profiles) == mine : key(str(e, "author")) == author;
            int fit = (str(e, "language", "en") == lang ? 2 : 0) + (model::editionKindOfLabel(str(e, "editionLabel")) == kind ? 1 : 0);
            list.push_back({&e, fit, own});
        }
    auto inSeries = [&](const Json& e) { return !series.empty() && key(str(e, "seriesName")) == series; };
    // Entries without a series number get 1e300, so within a series they sort after every numbered
    // book.
    auto number = [](const Json& e) { return seriesNumber(e).value_or(1e300); };
    // Own books come before others. Own books sort by fit, highest first, then by series
    // membership (series books first, by number), then by most recently saved. Other authors'
    // books sort by author key, then title key, then fit. Because the sort is stable, remaining
    // ties keep their order from the index.
    std::stable_sort(list.begin(), list.end(), [&](const Candidate& a, const Candidate& b) {
        if (a.own != b.own) return a.own;
        if (a.own) {
            if (a.fit != b.fit) return a.fit > b.fit;
            if (inSeries(*a.entry) != inSeries(*b.entry)) return inSeries(*a.entry);
            if (inSeries(*a.entry) && number(*a.entry) != number(*b.entry)) return number(*a.entry) < number(*b.entry);
            return savedAtOf(*a.entry) > savedAtOf(*b.entry);
        }
        if (key(str(*a.entry, "author")) != key(str(*b.entry, "author")))
            return key(str(*a.entry, "author")) < key(str(*b.entry, "author"));
        if (key(str(*a.entry, "title")) != key(str(*b.entry, "title")))
            return key(str(*a.entry, "title")) < key(str(*b.entry, "title"));
        return a.fit > b.fit;
    });
    // Display name: the copy name, or the title when there is none, followed by the edition text.
    // For example, "Book · Ebook edition".
    auto nameOf = [](const Json& e) {
        std::string name = text::trim(str(e, "copyName"));
        if (name.empty()) name = titleOf(e);
        return name + " · " + editionText(e);
    };
    // Names are counted across both lists together, so a clash between an own entry and an
    // other-author entry also gets the save-time suffix.
    std::map<std::string, int> names;
    for (const Candidate& c : list) ++names[nameOf(*c.entry)];
    Json own = Json::array(), others = Json::array();
    for (const Candidate& c : list) {
        // The suffix keeps the first 16 characters of the ISO save time (date, hours and minutes)
        // and puts a space at position 10 in place of the separator between date and time.
        std::string name = nameOf(*c.entry);
        // Two copies of one name are told apart by when they were last saved.
        if (names[name] > 1) name += " · " + isoTime(static_cast<std::int64_t>(savedAtOf(*c.entry))).substr(0, 16).replace(10, 1, " ");
        (c.own ? own : others).push_back(Json{{"id", str(*c.entry, "id")}, {"name", name}, {"author", str(*c.entry, "author")}});
    }
    std::string who = text::trim(str(book, "author"));
    // The heading uses the book's trimmed author, or "this author" when it is blank.
    Json out = {{"own", own}, {"others", others}, {"heading", "Books by " + (who.empty() ? std::string("this author") : who)}};
    if (others.empty()) out["othersMessage"] = "There are no books by other authors in the Library yet.";
    return out;
}

// Copies the chosen prologues and chapters of the source book into this book as one sneak-peek
// run: an opening page, the copies, then a buy page. The run goes after the last body page. Any
// earlier peek from the same source is removed first.
Result<std::string> addSneakPeek(Json& book, const Json& source, const std::vector<std::string>& ids,
                                 std::string_view heading) {
    const std::string sourceId = str(source, "id");
    const std::string title = titleOf(source);
    const std::vector<long> numbers = render::numbering(source);
    // Copies follow the source's own element order, not the order of ids. Ids that match nothing
    // are ignored.
    std::set<std::string> wanted(ids.begin(), ids.end());
    std::vector<Json> chapters;
    const Json& srcEls = source.at("elements");
    for (std::size_t i = 0; i < srcEls.size(); ++i) {
        const Json& el = srcEls[i];
        std::string type = str(el, "type");
        // Only prologues and chapters qualify, and never one limited to print.
        if ((type != "prologue" && type != "chapter") || str(el, "includeIn") == "print") continue;
        if (!wanted.count(str(el, "id"))) continue;
        Json copy = el;
        copy.erase("fromImport");
        copy.erase("reuse");
        std::string own = text::trim(str(el, "title"));
        std::string name = own;
        if (name.empty() && type == "chapter" && i < numbers.size() && numbers[i] > 0)
            name = model::term(source, "chapter") + " " + render::numberWordIn(source, numbers[i]);
        if (name.empty()) name = std::string(model::labelOf(type));
        copy["id"] = uid();
        copy["type"] = "uncategorized";
        copy["title"] = name;
        copy["numbered"] = false;
        copy["toc"] = false;
        copy["peek"] = Json{{"book", sourceId}};
        // The link records the source element and its reuseHash signature. ownTitle is set when
        // the chapter had no title of its own, so the title here was made up.
        Json reuse = {{"book", sourceId}, {"el", str(el, "id")}, {"bookTitle", title}, {"sig", reuseHash(el)}};
        if (own.empty()) reuse["ownTitle"] = true;
        copy["reuse"] = std::move(reuse);
        chapters.push_back(std::move(copy));
    }
    // This also fails when every id matched something that was not an eligible chapter.
    if (chapters.empty()) return fail("“" + title + "” has no chapters yet.");

    // Notes first: adding the book's `notes` field moves its other fields.
    for (const Json& c : chapters) copyReferencedNotes(book, source, str(c, "html"), false);
    Json& els = book["elements"];
    Json kept = Json::array();
    // Every element with a peek from this source is removed (heading, copies and buy page alike),
    // so adding a peek again replaces it instead of doubling it.
    for (Json& el : els) {
        auto peek = el.find("peek");
        if (peek != el.end() && peek->is_object() && str(*peek, "book") == sourceId) continue;
        kept.push_back(std::move(el));
    }
    els = std::move(kept);
    // The run goes right after the last body-zone element or epilogue, searching backwards from
    // the end. If there is none, it goes at the very end.
    int at = static_cast<int>(els.size());
    for (int i = static_cast<int>(els.size()) - 1; i >= 0; --i) {
        std::string type = str(els[i], "type");
        if (model::zoneOf(type) == "body" || type == "epilogue") {
            at = i + 1;
            break;
        }
    }

    // One chapter gives "the first chapter". Three give "the first " plus numberWord(3),
    // lowercased, plus " chapters".
    std::string lead = chapters.size() == 1 ? "the first chapter"
                                            : "the first " + text::toLower(render::numberWord(static_cast<long>(chapters.size()))) + " chapters";
    std::string line = "<p>Turn the page for " + esc(lead) + " of <em>" + esc(title) + "</em>";
    if (!text::trim(str(source, "author")).empty()) line += ", by " + esc(text::trim(str(source, "author")));
    line += ".</p>";
    // A blank heading falls back to "A Preview of " followed by the title.
    std::string head = text::trim(heading);
    if (head.empty()) head = "A Preview of " + title;
    Json opening = uncategorized(head);
    opening["html"] = line;
    opening["peek"] = Json{{"book", sourceId}, {"role", "heading"}};

    // The buy page hides its heading and stays out of the contents. The "buy" role is what
    // refreshPeekLinks looks for.
    Json buy = uncategorized("Get " + title);
    buy["showHeading"] = false;
    buy["toc"] = false;
    buy["peek"] = Json{{"book", sourceId}, {"role", "buy"}};
    buy["html"] = buyHTML(source);

    std::vector<Json> added;
    added.push_back(std::move(opening));
    for (Json& c : chapters) added.push_back(std::move(c));
    added.push_back(std::move(buy));
    // Elements are inserted one by one at consecutive positions starting at `at`, which keeps the
    // order: heading, chapters, buy page.
    for (std::size_t k = 0; k < added.size(); ++k) els.insert(els.begin() + at + static_cast<long>(k), std::move(added[k]));
    return "Added a sneak peek of “" + title + "” (" + countText(chapters.size(), "chapter", "chapters") +
           ") after your last chapter.";
}

// Rewrites the store-link ids in each peek buy page from its source book's current storeIds.
// Returns how many pages changed.
int refreshPeekLinks(Json& book, const std::map<std::string, Json>& sources) {
    int changed = 0;
    if (!book.contains("elements") || !book["elements"].is_array()) return 0;
    for (Json& el : book["elements"]) {
        auto peek = el.find("peek");
        if (peek == el.end() || !peek->is_object() || str(*peek, "role") != "buy") continue;
        auto source = sources.find(str(*peek, "book"));
        // Sources that are not supplied, or that have no store ids, leave the page's existing ids
        // in place.
        if (source == sources.end() || !hasStoreIds(source->second)) continue;
        auto fragment = html::parseFragment(str(el, "html"));
        const std::string ids = json::stringify(source->second["storeIds"]);
        bool edited = false;
        for (html::Node* a : fragment->querySelectorAll("a.store-link"))
            if (a->attrOr("data-ids") != ids) {
                a->setAttr("data-ids", ids);
                edited = true;
            }
        if (edited) {
            el["html"] = html::innerHTML(*fragment);
            ++changed;
        }
    }
    return changed;
}

Json createBoxSet(const std::vector<Json>& books, const BoxSetOptions& options, const Json& profiles) {
    Json box = model::blankBook();
    // The elements are gathered apart and put in last: fields added to the
    // record meanwhile would move a reference into it.
    Json base = box["elements"];
    base.erase(std::remove_if(base.begin(), base.end(), [](const Json& el) { return str(el, "type") == "chapter"; }),
               base.end());
    // The boxSet flag is set even when no books were given. In that case the bare starting pages
    // are returned.
    box["boxSet"] = true;
    if (books.empty()) {
        box["elements"] = std::move(base);
        return box;
    }
    const Json& first = books.front();

    // Title and series number from a shared series.
    const std::string series = text::trim(str(first, "seriesName"));
    bool sameSeries = !series.empty();
    bool numbered = true;
    double low = 0, high = 0;
    // sameSeries holds only if every book's series key equals the first book's. numbered holds
    // only if every book has a number. low and high are tracked across all the numbered books.
    for (std::size_t i = 0; i < books.size(); ++i) {
        sameSeries = sameSeries && key(str(books[i], "seriesName")) == key(series);
        auto n = seriesNumber(books[i]);
        numbered = numbered && n.has_value();
        if (n) {
            low = i == 0 ? *n : std::min(low, *n);
            high = i == 0 ? *n : std::max(high, *n);
        }
    }
    // For example, a series with books numbered 1, 2 and 3 gives the title "Series: Books 1–3" and
    // the string seriesNumber "1–3". With numbers 1 and 2.5 the range is "1–2.5".
    if (sameSeries && numbered) {
        std::string range = numberText(low) + "\u2013" + numberText(high);
        box["title"] = series + ": Books " + range;
        box["seriesNumber"] = range;
    } else if (sameSeries) {
        box["title"] = series + " Box Set";
    } else {
        box["title"] = "Box Set";
    }

    // The author: a shared profile's name, else the most frequent name.
    const Json* shared = bookProfile(first, profiles);
    for (const Json& b : books)
        if (!shared || bookProfile(b, profiles) != shared) shared = nullptr;
    std::string author;
    if (shared) {
        author = str(*shared, "name");
        box["profileId"] = str(*shared, "id");
    } else {
        // Falls back to the most frequent trimmed author name. A tie goes to the name that first
        // reached the top count. With A, B, B the result is B. With A, B it is A, because B's
        // count of 1 never exceeds the best of 1.
        std::map<std::string, int> counts;
        int best = 0;
        for (const Json& b : books) {
            std::string name = text::trim(str(b, "author"));
            if (name.empty()) continue;
            if (++counts[name] > best) {
                best = counts[name];
                author = name;
            }
        }
        if (author.empty()) author = str(first, "author");
    }
    box["author"] = author;
    // Style, language and series fields are copied from the first book only.
    for (const char* field : {"language", "styleId", "styleMods", "fonts", "opts", "savedStyle", "seriesName"})
        if (first.contains(field)) box[field] = first[field];
    // Lists each other author once, compared by key, and leaves out the box set's own author.
    if (options.perAuthor) {
        Json contributors = Json::array();
        std::set<std::string> seen = {key(author)};
        for (const Json& b : books) {
            std::string name = text::trim(str(b, "author"));
            if (name.empty() || !seen.insert(key(name)).second) continue;
            contributors.push_back(Json{{"name", name}, {"role", "aut"}});
        }
        box["contributors"] = contributors;
    }
    const std::string lang = str(box, "language", "en");
    for (Json& el : base)
        if (str(el, "type") == "copyright")
            el["html"] = "<p>" + esc(str(box, "title")) + "</p><p>Copyright © " + std::to_string(currentYear()) + " " +
                         esc(author) + "</p><p>" + esc(model::bookWord(lang, "rights")) + "</p>";

    bool endnotes = false;
    for (const Json& b : books) {
        // Each book becomes a volume element followed by its copied pages. Every copy is tagged
        // with the volume's id.
        Json vol = model::newElement("volume");
        vol["title"] = titleOf(b);
        if (!text::trim(str(b, "subtitle")).empty()) vol["subtitle"] = text::trim(str(b, "subtitle"));
        if (options.perAuthor && !text::trim(str(b, "author")).empty()) vol["author"] = text::trim(str(b, "author"));
        std::string cover = str(b, "cover");
        // The cover is shown only when covers were asked for and SAFE_IMG accepts the address.
        // Otherwise the volume's html is empty.
        vol["html"] = options.covers && render::SAFE_IMG.test(cover)
                          ? "<figure class=\"image\" contenteditable=\"false\" data-kind=\"photo\" data-size=\"4\" "
                            "data-page=\"1\"><img src=\"" + html::escapeAttr(cover) + "\" alt=\"\"></figure>"
                          : "";
        const std::string volId = str(vol, "id");
        std::vector<Json> copies;
        if (auto els = b.find("elements"); els != b.end() && els->is_array())
            for (const Json& el : *els) {
                if (!el.is_object() || skippedInBoxSet(str(el, "type"))) continue;
                Json copy = el;
                copy["id"] = uid();
                copy.erase("fromImport");
                copy.erase("reuse");
                copy["vol"] = volId;
                // A reuse link is set only when linking was asked for and the source book has an
                // id. Without it, the copy stands alone.
                if (options.linked && !str(b, "id").empty())
                    copy["reuse"] = Json{{"book", str(b, "id")}, {"el", str(el, "id")}, {"bookTitle", titleOf(b)},
                                         {"sig", reuseHash(el)}};
                copies.push_back(std::move(copy));
            }
        // Notes and heading pictures are merged before the copies are appended, so the renamed
        // references are already in place.
        mergeNotes(box, b, copies);
        mergeHeadImages(box, b, copies);
        base.push_back(std::move(vol));
        for (Json& c : copies) base.push_back(std::move(c));
    }
    if (box.contains("notes") && box["notes"].is_object())
        for (const Json& note : box["notes"]) endnotes = endnotes || str(note, "kind") == "end";
    if (endnotes) {
        base.push_back(model::newElement("endnotes"));
        box["endnotesAdded"] = true;
    }
    // Linked pages are taken only from the last book and placed at the end. With a shared profile
    // they are linked to it, and an also-by page leaves out the current book. Otherwise the link
    // is removed, and the page keeps the text it was copied with.
    if (auto els = books.back().find("elements"); els != books.back().end() && els->is_array())
        for (const Json& el : *els) {
            if (!isLinkable(str(el, "type"))) continue;
            Json copy = el;
            copy["id"] = uid();
            copy.erase("fromImport");
            copy.erase("reuse");
            copy.erase("vol");
            if (shared) {
                copy["linked"] = Json{{"pid", str(*shared, "id")}};
                if (str(copy, "type") == "alsoby") copy["excludeCurrent"] = true;
            } else {
                copy.erase("linked");
            }
            base.push_back(std::move(copy));
        }
    box["elements"] = std::move(base);
    return box;
}

// For example, 1 gives "Made a box set of 1 book.", and 3 gives "3 books".
std::string boxSetMessage(std::size_t books) {
    return "Made a box set of " + countText(books, "book", "books") + ". It opens in its own window.";
}

}  // namespace orvelle::publish
