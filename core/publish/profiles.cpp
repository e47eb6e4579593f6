// Profiles and the pages generated from them. Everything a linked page says
// comes from a profile or the library index, both of which can arrive from a
// library backup as they were written elsewhere, so every address is checked
// again here and the finished markup goes through safeHTML.
#include "core/publish/profiles.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "core/base/html.h"
#include "core/base/ids.h"
#include "core/base/text.h"
#include "core/model/book.h"
#include "core/model/library_index.h"
#include "core/model/terms.h"
#include "core/model/util.h"
#include "core/render/blocks.h"
#include "core/render/sanitize.h"

namespace orvelle::publish {

namespace {

using model::str;

// Comparison key: trimmed and lowercased, used for names, titles and series.
std::string key(std::string_view s) { return text::toLower(text::trim(s)); }
std::string esc(std::string_view s) { return render::escapeHTML(s); }

// A missing or empty language counts as "en".
std::string languageOf(const Json& record) {
    std::string lang = str(record, "language");
    return lang.empty() ? "en" : lang;
}

// True for "en" and for any code that begins "en-", such as "en-GB". "eng" does not count.
bool isEnglish(std::string_view lang) { return lang == "en" || lang.rfind("en-", 0) == 0; }

// Accepts only a JPEG data address, checked case-insensitively on its first 16 characters, that
// SAFE_IMG also accepts in full.
bool isJpegAddress(std::string_view photo) {
    std::string head = text::toLower(photo.substr(0, 16));
    return (head.rfind("data:image/jpeg", 0) == 0 || head.rfind("data:image/jpg", 0) == 0) &&
           render::SAFE_IMG.test(photo);
}

// The number of store identifiers a book has.
std::size_t storeIdCount(const Json& record) {
    auto it = record.find("storeIds");
    return it != record.end() && it->is_object() ? it->size() : 0;
}

// A series number read as a decimal, as the page's parseFloat would.
std::optional<double> seriesNumberOf(const Json& record) {
    auto it = record.find("seriesNumber");
    if (it == record.end()) return std::nullopt;
    if (it->is_number()) return it->get<double>();
    if (!it->is_string()) return std::nullopt;
    const std::string s = text::trim(it->get<std::string>());
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double n = std::strtod(s.c_str(), &end);
    if (end == s.c_str()) return std::nullopt;
    return n;
}

// A publish date counts only when it is a real calendar day (YYYY-MM-DD).
std::string validDay(const Json& record) {
    std::string d = str(record, "releaseDate");
    if (d.size() < 10) return {};
    d = d.substr(0, 10);
    for (std::size_t i = 0; i < 10; ++i) {
        if (i == 4 || i == 7) {
            if (d[i] != '-') return {};
        } else if (d[i] < '0' || d[i] > '9') {
            return {};
        }
    }
    int y = std::atoi(d.substr(0, 4).c_str()), m = std::atoi(d.substr(5, 2).c_str()),
        day = std::atoi(d.substr(8, 2).c_str());
    static constexpr int DAYS[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || day < 1 || day > DAYS[m - 1]) return {};
    if (m == 2 && day == 29 && !(y % 4 == 0 && (y % 100 != 0 || y % 400 == 0))) return {};
    return d;
}

// A link for an address the author entered: only http, https and mailto
// become clickable, anything else is written as plain text.
std::string linkOrText(std::string_view address, std::string_view text) {
    if (!render::isSafeLink(address)) return esc(text);
    return "<a href=\"" + html::escapeAttr(address) + "\">" + esc(text) + "</a>";
}

std::string withoutScheme(std::string address) {
    for (std::string_view scheme : {"https://", "http://", "mailto:"})
        if (key(address.substr(0, scheme.size())) == scheme) {
            address.erase(0, scheme.size());
            break;
        }
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

// --- Also By -------------------------------------------------------------------

struct Listed {
    Json entry;
    bool current = false;
};

// Builds the also-by list for one profile. It gathers matching Library books and the open book,
// dedupes them by title, narrows them by the page's scope, and writes them as series groups
// followed by standalone books.
std::string alsoByHTML(const Json& element, const Json& profile, const Json& book, const Json& index) {
    const std::string pid = str(profile, "id");
    const std::string name = str(profile, "name");
    const std::string lang = languageOf(book);
    const std::string kind = model::editionKind(book);
    const bool excludeCurrent = model::isTrue(element, "excludeCurrent");
    const std::string bookId = str(book, "id");
    const std::string bookTitle = key(str(book, "title"));
    // A one-profile array, so profileOf matches only this profile, by id or by name.
    const Json profiles = Json::array({profile});

    // Store links the author already filled in by hand, by title.
    std::map<std::string, Json> remembered;
    if (std::string old = str(element, "html"); old.find("store-link") != std::string::npos) {
        auto fragment = html::parseFragment(old);
        for (html::Node* a : fragment->querySelectorAll("a.store-link"))
            remembered.emplace(key(a->textContent()), render::storeLinkIds(a->attrOr("data-ids")));
    }

    // The open book stands for itself rather than through its index entry,
    // which may be older than the record being edited.
    Json self = Json::object();
    for (const char* field : {"id", "title", "author", "profileId", "language", "seriesName", "seriesNumber",
                              "storeIds", "releaseDate", "alsoByOff", "editionLabel"})
        if (book.contains(field)) self[field] = book[field];

    std::vector<Listed> list;
    // An entry is kept only if it is not deleted, not assigned to another profile, resolves to
    // this profile, matches the book's language and edition kind, and is not switched off. With
    // excludeCurrent set, the open book and any book with the same title are also dropped.
    auto consider = [&](const Json& entry, bool current) {
        if (!entry.is_object() || model::entryMarked(entry, "deleted")) return;
        // A book given to another profile is that profile's, whatever its author name says.
        if (const std::string other = str(entry, "profileId"); !other.empty() && other != pid) return;
        if (profileOf(entry, profiles) == nullptr) return;
        if (languageOf(entry) != lang) return;
        if (model::editionKindOfLabel(str(entry, "editionLabel")) != kind) return;
        if (model::isTrue(entry, "alsoByOff")) return;
        if (excludeCurrent && (current || key(str(entry, "title")) == bookTitle)) return;
        list.push_back({entry, current});
    };
    // The open book's index entry is replaced at its own position by the record being edited. If
    // the book is not in the index, the record is added at the end. A repeated index entry for it
    // is considered only once.
    bool sawSelf = false;
    if (index.is_array())
        for (const Json& entry : index) {
            if (!bookId.empty() && str(entry, "id") == bookId) {
                if (!sawSelf) consider(self, true);
                sawSelf = true;
                continue;
            }
            consider(entry, false);
        }
    if (!sawSelf) consider(self, true);

    // The open book comes first, then books with more store ids. The title dedupe below keeps the
    // first of each title, so the open book, or else the edition with the most store ids, stands
    // for that title.
    std::stable_sort(list.begin(), list.end(), [](const Listed& a, const Listed& b) {
        if (a.current != b.current) return a.current;
        return storeIdCount(a.entry) > storeIdCount(b.entry);
    });
    {
        std::set<std::string> titles;
        std::vector<Listed> unique;
        for (Listed& l : list)
            if (titles.insert(key(str(l.entry, "title"))).second) unique.push_back(std::move(l));
        list = std::move(unique);
    }

    const std::string series = key(str(book, "seriesName"));
    std::vector<Listed> inSeries;
    if (!series.empty())
        for (const Listed& l : list)
            if (!l.current && key(str(l.entry, "seriesName")) == series) inSeries.push_back(l);
    const std::string scope = str(element, "alsoScope");
    // "series" narrows the list to the other books of the open book's series, when there are any.
    // "next" keeps only the series book with the lowest number above the open book's. When the
    // book has no number or nothing follows it, the full list stays.
    if (scope == "series" && !inSeries.empty()) {
        list = inSeries;
    } else if (scope == "next") {
        auto mine = seriesNumberOf(book);
        const Listed* next = nullptr;
        double best = 0;
        if (mine)
            for (const Listed& l : inSeries) {
                auto n = seriesNumberOf(l.entry);
                if (n && *n > *mine && (!next || *n < best)) {
                    next = &l;
                    best = *n;
                }
            }
        if (next) list = {*next};
    }

    // With nothing to list, a hint paragraph is shown instead.
    if (list.empty())
        return "<p class=\"editor-hint\"><em>" + esc(name) +
               "’s other books appear here as you add them to the Library.</em></p>";

    const bool newest = str(element, "alsoOrder") == "newest";
    // Store ids come from the entry, else from the remembered links by title, else "{}".
    auto paragraph = [&](const Json& entry) {
        std::string title = str(entry, "title");
        if (text::trim(title).empty()) title = "Untitled";
        Json ids = Json::object();
        if (storeIdCount(entry)) ids = entry["storeIds"];
        else if (auto r = remembered.find(key(str(entry, "title"))); r != remembered.end()) ids = r->second;
        return "<p><a class=\"store-link\" data-ids=\"" + html::escapeAttr(json::stringify(ids)) + "\"><em>" +
               esc(title) + "</em></a></p>";
    };

    // latest is the newest valid day among the group's books, as a string, or "" when none has
    // one.
    struct Group {
        std::string name;
        std::string latest;
        std::vector<const Json*> books;
    };
    std::vector<Group> groups;
    std::vector<const Json*> standalone;
    for (const Listed& l : list) {
        std::string s = text::trim(str(l.entry, "seriesName"));
        if (s.empty()) {
            standalone.push_back(&l.entry);
            continue;
        }
        // Groups are matched by series key. The name keeps the spelling first seen.
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return key(g.name) == key(s); });
        if (g == groups.end()) {
            groups.push_back({s, "", {}});
            g = groups.end() - 1;
        }
        g->books.push_back(&l.entry);
        g->latest = std::max(g->latest, validDay(l.entry));
    }
    // By newest release when asked and the days differ, otherwise by name key.
    std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
        if (newest && a.latest != b.latest) return a.latest > b.latest;
        return key(a.name) < key(b.name);
    });
    std::string out;
    for (Group& g : groups) {
        // Within a series the order is by number. An unnumbered book counts as 0 and comes first.
        std::stable_sort(g.books.begin(), g.books.end(), [](const Json* a, const Json* b) {
            return seriesNumberOf(*a).value_or(0) < seriesNumberOf(*b).value_or(0);
        });
        out += "<h2>" + esc(g.name) + "</h2>";
        for (const Json* b : g.books) out += paragraph(*b);
    }
    if (!standalone.empty()) {
        std::stable_sort(standalone.begin(), standalone.end(), [&](const Json* a, const Json* b) {
            // With newest order, books without a valid day ("") sort last.
            if (newest) return validDay(*a) > validDay(*b);
            return key(str(*a, "title")) < key(str(*b, "title"));
        });
        // Standalone books get a heading only when series groups come before them. A custom
        // heading is cut to 60 UTF-16 units. The default is "Standalone novels" in English, the
        // language's word for "book" otherwise, and "Books" when that is blank.
        if (!groups.empty()) {
            std::string head = text::trim(str(element, "standaloneHead"));
            head = text::utf16Slice(head, 0, 60);
            if (head.empty()) head = isEnglish(lang) ? "Standalone novels" : model::bookWord(lang, "book");
            if (head.empty()) head = "Books";
            out += "<h2>" + esc(head) + "</h2>";
        }
        for (const Json* b : standalone) out += paragraph(*b);
    }
    return out;
}

// --- About the Author and Newsletter ------------------------------------------------

std::string aboutHTML(const Json& profile, const Json& book) {
    const std::string name = str(profile, "name");
    const std::string lang = languageOf(book);
    std::string out;
    const std::string photo = str(profile, "photo");
    if (isJpegAddress(photo))
        out += "<figure class=\"image\" contenteditable=\"false\" data-size=\"small\" data-kind=\"portrait\"><img src=\"" +
               html::escapeAttr(photo) + "\" alt=\"" + html::escapeAttr(name) + "\"></figure>";
    std::string bio;
    if (auto bios = profile.find("bios"); bios != profile.end() && bios->is_object()) bio = str(*bios, lang);
    if (text::trim(bio).empty()) bio = str(profile, "bio");
    if (text::trim(bio).empty()) bio = name + " " + model::bookWord(lang, "writes");
    // Each non-blank line of the bio becomes a paragraph, whether lines end in CR, LF or both. The
    // empty piece between a CR and an LF is skipped. The loop ends once start moves past the end.
    std::size_t start = 0;
    while (start <= bio.size()) {
        std::size_t end = bio.find_first_of("\r\n", start);
        if (end == std::string::npos) end = bio.size();
        std::string piece = text::trim(bio.substr(start, end - start));
        if (!piece.empty()) out += "<p>" + esc(piece) + "</p>";
        start = end + 1;
    }
    // The website's link text is the address without its scheme.
    if (std::string web = text::trim(str(profile, "web")); !web.empty())
        out += "<p>" + esc(model::bookWord(lang, "visit")) + " " + linkOrText(web, withoutScheme(web)) + "</p>";
    // A usable newsletter address becomes a link with the language's "joinLink" text. Any other
    // address is shown as plain text.
    if (std::string news = text::trim(str(profile, "news")); !news.empty())
        out += "<p>" + esc(model::bookWord(lang, "join")) + " " +
               linkOrText(news, render::isSafeLink(news) ? model::bookWord(lang, "joinLink") : news) + "</p>";
    return out;
}

// The sign-up link appears only for an address that isSafeLink accepts. Otherwise an editor hint
// asks for one.
std::string newsletterHTML(const Json& profile) {
    const std::string name = str(profile, "name");
    std::string out = "<p>Want to hear about new releases, free stories and behind-the-scenes news from " + esc(name) +
                      "?</p>";
    std::string news = text::trim(str(profile, "news"));
    if (render::isSafeLink(news)) out += "<p>" + linkOrText(news, "Sign up for the newsletter") + "</p>";
    else out += "<p><em>Add a newsletter link to this author in the Library.</em></p>";
    return out;
}

}  // namespace

// An exact, case-sensitive match against the key of an entry in SOCIALS.
bool isSocialService(std::string_view k) {
    return std::any_of(SOCIALS.begin(), SOCIALS.end(), [&](const SocialService& s) { return k == s.key; });
}

// The three page types that are filled in from a profile and kept up to date.
bool isLinkable(std::string_view type) { return type == "alsoby" || type == "about" || type == "newsletter"; }

std::string newProfileId() { return "p" + uid(); }

// Repairs quietly. A photo that is not a JPEG data address is blanked, and so is a website or
// newsletter address that isSafeLink rejects. A name that is not a string becomes "". Input that
// is not an object gives an empty object.
Json checkedProfile(const Json& profile) {
    if (!profile.is_object()) return Json::object();
    Json p = profile;
    if (p.contains("photo") && !isJpegAddress(str(p, "photo"))) p["photo"] = "";
    for (const char* field : {"web", "news"}) {
        if (!p.contains(field)) continue;
        std::string address = text::trim(str(p, field));
        p[field] = address.empty() || render::isSafeLink(address) ? Json(address) : Json("");
    }
    if (p.contains("name") && !p["name"].is_string()) p["name"] = "";
    return p;
}

// Checks a profile as the author saved it. Bad addresses and a blank name fail with a sentence.
// Otherwise it returns the profile with an id assigned, its languages deduped (defaulting to
// "en"), and its bios and socials pruned.
Result<Json> cleanProfile(const Json& profile) {
    // What the author typed is refused with a sentence rather than dropped.
    for (auto [field, what] : {std::pair{"web", "The website"}, std::pair{"news", "The newsletter link"}}) {
        std::string address = text::trim(str(profile, field));
        if (!address.empty() && !render::isSafeLink(address))
            return fail(std::string(what) + " must be a web address (https://…) or an email link (mailto:…).");
    }
    Json p = checkedProfile(profile);
    p.erase("isNew");
    p.erase("auto");
    std::string name = text::trim(str(p, "name"));
    if (name.empty()) return fail("Give the author a pen name.");
    p["name"] = name;
    if (str(p, "id").empty()) p["id"] = newProfileId();
    Json languages = Json::array();
    if (auto l = p.find("languages"); l != p.end() && l->is_array())
        for (const Json& code : *l)
            if (code.is_string() && !code.get<std::string>().empty() &&
                std::find(languages.begin(), languages.end(), code) == languages.end())
                languages.push_back(code);
    if (languages.empty()) languages.push_back("en");
    p["languages"] = languages;
    if (auto b = p.find("bios"); b != p.end()) {
        Json bios = Json::object();
        if (b->is_object())
            for (std::size_t i = 1; i < languages.size(); ++i) {
                std::string text = str(*b, languages[i].get<std::string>());
                if (!text::trim(text).empty()) bios[languages[i].get<std::string>()] = text;
            }
        if (bios.empty()) p.erase("bios");
        else p["bios"] = bios;
    }
    if (auto s = p.find("socials"); s != p.end()) {
        Json socials = Json::array();
        if (s->is_array())
            for (const Json& entry : *s) {
                // Only known services with a non-blank value are kept, reduced to service and
                // value. An empty result removes the field.
                std::string service = str(entry, "service"), value = text::trim(str(entry, "value"));
                if (isSocialService(service) && !value.empty())
                    socials.push_back(Json{{"service", service}, {"value", value}});
            }
        if (socials.empty()) p.erase("socials");
        else p["socials"] = socials;
    }
    return p;
}

const Json* bookProfile(const Json& book, const Json& profiles) { return profileOf(book, profiles); }

// Matches profileId exactly first. If no profile has that id, or there is none, it matches the
// author name against profile names by key. A blank author matches nothing.
const Json* profileOf(const Json& entry, const Json& profiles) {
    if (!profiles.is_array()) return nullptr;
    const std::string pid = str(entry, "profileId");
    if (!pid.empty())
        for (const Json& p : profiles)
            if (str(p, "id") == pid) return &p;
    const std::string author = key(str(entry, "author"));
    if (author.empty()) return nullptr;
    for (const Json& p : profiles)
        if (key(str(p, "name")) == author) return &p;
    return nullptr;
}

// The profile is repaired before use, and the finished markup always passes through safeHTML. A
// type that is not linkable gives safeHTML("").
std::string linkedHTML(const Json& element, const Json& profile, const Json& book, const Json& index) {
    const Json safe = checkedProfile(profile);
    const std::string type = str(element, "type");
    std::string out;
    if (type == "alsoby") out = alsoByHTML(element, safe, book, index);
    else if (type == "about") out = aboutHTML(safe, book);
    else if (type == "newsletter") out = newsletterHTML(safe);
    return render::safeHTML(out);
}

// Regenerates every linked page, or only the page whose id is onlyId, from its profile. Returns
// how many html or socials values changed.
int refreshLinked(Json& book, const Json& profiles, const Json& index, std::string_view onlyId) {
    if (!book.is_object() || !book.contains("elements") || !book["elements"].is_array()) return 0;
    int changes = 0;
    for (Json& el : book["elements"]) {
        if (!el.is_object() || !isLinkable(str(el, "type"))) continue;
        if (!onlyId.empty() && str(el, "id") != onlyId) continue;
        auto link = el.find("linked");
        if (link == el.end() || !link->is_object()) continue;
        const std::string pid = str(*link, "pid");
        const Json* profile = nullptr;
        // There is no break, so with repeated profile ids the last match wins.
        if (profiles.is_array())
            for (const Json& p : profiles)
                if (str(p, "id") == pid) profile = &p;
        if (!profile) continue;  // a deleted profile leaves the page as it last was
        std::string fresh = linkedHTML(el, *profile, book, index);
        if (str(el, "html") != fresh) {
            el["html"] = fresh;
            ++changes;
        }
        // An about page also carries the profile's socials. A profile with none leaves the page's
        // earlier socials untouched.
        if (str(el, "type") == "about") {
            auto s = profile->find("socials");
            if (s != profile->end() && s->is_array() && !s->empty()) {
                Json copy = Json::array();
                for (const Json& entry : *s)
                    copy.push_back(Json{{"service", str(entry, "service")}, {"value", str(entry, "value")}});
                if (!el.contains("socials") || el["socials"] != copy) {
                    el["socials"] = copy;
                    ++changes;
                }
            }
        }
    }
    return changes;
}

// Returns the indexes of linkable pages that are not linked to this profile, including pages
// linked to another profile.
std::vector<std::size_t> unlinkedPages(const Json& book, std::string_view pid) {
    std::vector<std::size_t> out;
    if (!book.contains("elements") || !book["elements"].is_array()) return out;
    const Json& els = book["elements"];
    for (std::size_t i = 0; i < els.size(); ++i) {
        if (!isLinkable(str(els[i], "type"))) continue;
        auto link = els[i].find("linked");
        if (link != els[i].end() && link->is_object() && str(*link, "pid") == pid) continue;
        out.push_back(i);
    }
    return out;
}

// Links those pages to this profile. An also-by page leaves out the current book unless
// excludeCurrent was already set either way.
int linkPages(Json& book, std::string_view pid) {
    int linked = 0;
    for (std::size_t i : unlinkedPages(book, pid)) {
        Json& el = book["elements"][i];
        el["linked"] = Json{{"pid", std::string(pid)}};
        if (str(el, "type") == "alsoby" && !el.contains("excludeCurrent")) el["excludeCurrent"] = true;
        ++linked;
    }
    return linked;
}

// Every linkable page keeps its current text but no longer follows a profile, and autoBack is
// stored as false.
void autoBackOff(Json& book) {
    if (book.contains("elements") && book["elements"].is_array())
        for (Json& el : book["elements"])
            if (el.is_object() && isLinkable(str(el, "type"))) el.erase("linked");
    book["autoBack"] = false;
}

// Without a profile, only a message is returned. Unconfirmed, it asks before replacing pages that
// have text of their own, leaving out blank pages and pages linked to another profile. Otherwise
// it links every unlinked page and refreshes them all. changes counts the new links plus the
// refreshed values.
AutoBackOutcome autoBackOn(Json& book, const Json& profiles, const Json& index, bool confirmed) {
    AutoBackOutcome out;
    const Json* profile = bookProfile(book, profiles);
    if (!profile) {
        out.message = "Set this book’s author (Title Info) to an author in the Library to fill these pages in.";
        return out;
    }
    const std::string pid = str(*profile, "id");
    if (!confirmed) {
        std::vector<std::string> titles;
        for (std::size_t i : unlinkedPages(book, pid)) {
            const Json& el = book["elements"][i];
            auto link = el.find("linked");
            if (link != el.end() && link->is_object()) continue;  // linked elsewhere: not text of its own
            auto fragment = html::parseFragment(str(el, "html"));
            if (text::trim(fragment->textContent()).empty()) continue;
            titles.push_back(model::displayName(el));
        }
        if (!titles.empty()) {
            std::string list;
            // For example, two pages give "2 pages (About, Also By)", with their display names
            // joined by ", ".
            for (std::size_t i = 0; i < titles.size(); ++i) list += (i ? ", " : "") + titles[i];
            out.question = "Replace the text of " +
                           (titles.size() == 1 ? std::string("this page") : std::to_string(titles.size()) + " pages") +
                           " (" + list + ") with the version kept up to date from the Library?";
            return out;
        }
    }
    book.erase("autoBack");
    for (Json& el : book["elements"])
        if (el.is_object() && isLinkable(str(el, "type")) && !el.contains("linked")) {
            el["linked"] = Json{{"pid", pid}};
            if (str(el, "type") == "alsoby" && !el.contains("excludeCurrent")) el["excludeCurrent"] = true;
            ++out.changes;
        }
    out.changes += refreshLinked(book, profiles, index);
    return out;
}

// Adds a profile for each author in the index whose name, by key, matches no existing profile. It
// keeps the first spelling seen and gathers every language that author's books use, in order of
// first appearance.
Json migrateProfiles(const Json& profiles, const Json& index) {
    Json out = profiles.is_array() ? profiles : Json::array();
    std::vector<std::string> names;
    std::map<std::string, Json> languages;
    if (index.is_array())
        for (const Json& entry : index) {
            std::string name = text::trim(str(entry, "author"));
            if (name.empty()) continue;
            std::string k = key(name);
            if (!languages.count(k)) names.push_back(name);
            Json& langs = languages[k];
            if (!langs.is_array()) langs = Json::array();
            std::string lang = languageOf(entry);
            if (std::find(langs.begin(), langs.end(), Json(lang)) == langs.end()) langs.push_back(lang);
        }
    for (std::size_t k = 0; k < names.size(); ++k) {
        bool known = std::any_of(out.begin(), out.end(), [&](const Json& p) { return key(str(p, "name")) == key(names[k]); });
        if (known) continue;
        out.push_back(Json{{"id", newProfileId()},
                           {"name", names[k]},
                           {"color", PROFILE_COLORS[k % PROFILE_COLORS.size()]},
                           {"languages", languages[key(names[k])]},
                           {"bio", ""},
                           {"web", ""},
                           {"news", ""}});
    }
    return out;
}

// For example, 1 gives "1 book", while 0 and 2 give "0 books" and "2 books".
std::string countText(std::size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace orvelle::publish
