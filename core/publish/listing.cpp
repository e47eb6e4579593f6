/*
 * Prepares what an author copies into a store's upload forms and plans releases by the week.
 * ensureListing and ensureKdp fill a book's `listing` and `kdp` records with defaults.
 * publishingSheet lays those records and the book's fields out as titled sections of label/value
 * rows for one chosen store, and sheetText flattens a sheet to plain text. Dates are day numbers
 * counted from 1970-01-01: dayOf parses an ISO date into one, and isoDay, shortDate and longDate
 * turn one back into text. releaseReminders and releasePlan read library index entries against a
 * `today` day number supplied by the caller, and seriesSuggestions guesses series from titles.
 */
#include "core/publish/listing.h"

#include <algorithm>
#include <set>

#include "core/base/data.h"
#include "core/base/html.h"
#include "core/base/text.h"
#include "core/import/manuscript.h"
#include "core/model/book.h"
#include "core/model/util.h"
#include "core/print/settings.h"
#include "core/publish/checklist.h"
#include "core/publish/listing_parse.h"
#include "core/render/markup.h"

namespace orvelle::publish {

namespace {

using json::Json;
using model::str;

// Returns a shared static null for a non-object or a missing key, so chained lookups such as
// `member(member(book, "listing"), "keywords")` never throw.
const Json& member(const Json& record, std::string_view key) {
    static const Json none;
    if (!record.is_object()) return none;
    auto it = record.find(key);
    return it == record.end() ? none : *it;
}

// A non-array value reads as an empty array, so loops over index entries simply run zero times.
const Json& listOf(const Json& value) {
    static const Json empty = Json::array();
    return value.is_array() ? value : empty;
}

std::string curly(std::string_view s) { return "“" + std::string(s) + "”"; }

// The languages a book is written in, by their English names (the same list
// as the profile editor's).
std::string languageName(std::string_view code) {
    // Only the part before the first hyphen is looked up: "pt-BR" gives "Portuguese". An unknown
    // code is returned as given, so "ja" stays "ja".
    static const std::map<std::string, std::string, std::less<>> NAMES = {
        {"en", "English"}, {"sv", "Swedish"}, {"da", "Danish"},  {"no", "Norwegian"},
        {"fi", "Finnish"}, {"de", "German"},  {"nl", "Dutch"},   {"fr", "French"},
        {"es", "Spanish"}, {"it", "Italian"}, {"pt", "Portuguese"}, {"pl", "Polish"}};
    std::string base(code.substr(0, code.find('-')));
    auto it = NAMES.find(base);
    return it == NAMES.end() ? std::string(code) : it->second;
}

// Keys are matched against publishingSheet's `store` argument; a key not in this list falls back
// to "other".
const std::vector<std::pair<std::string, std::string>>& PUB_STORES() {
    static const std::vector<std::pair<std::string, std::string>> stores = {
        {"kdp", "Amazon KDP"},       {"kobo", "Kobo Writing Life"},    {"apple", "Apple Books"},
        {"google", "Google Play Books"}, {"d2d", "Draft2Digital"},     {"ingram", "IngramSpark"},
        {"bn", "Barnes & Noble Press"},  {"tolino", "tolino media"},   {"other", "Another store or my own shop"}};
    return stores;
}

// Unknown or empty keys read as "None".
std::string aiUseLabel(std::string_view key) {
    static const std::map<std::string, std::string, std::less<>> AI_USE = {
        {"none", "None"},
        {"some-minimal", "Some sections, minimal or no editing"},
        {"some-extensive", "Some sections, extensive editing"},
        {"all-minimal", "Entire work, minimal or no editing"},
        {"all-extensive", "Entire work, extensive editing"}};
    auto it = AI_USE.find(key);
    return it == AI_USE.end() ? "None" : it->second;
}

// Any status other than these two, including an empty one, reads as "Draft".
std::string statusName(std::string_view status) {
    if (status == "preorder") return "Pre-order";
    if (status == "published") return "Published";
    return "Draft";
}

// A role matches a table entry by its code or its name and shows the name. An unknown role is
// shown as given, and an empty one as "Contributor". The table is looked up on every call.
std::string roleName(std::string_view role) {
    for (const Json& r : data::table("terms.json").at("roles"))
        if (str(r, "code") == role || str(r, "name") == role) return str(r, "name");
    return role.empty() ? "Contributor" : std::string(role);
}

// Always two decimals: 4.99 gives "4.99" and 5 gives "5.00". A non-number gives an empty string.
std::string priceText(const Json& value) {
    if (!value.is_number()) return "";
    char out[32];
    std::snprintf(out, sizeof out, "%.2f", value.get<double>());
    return out;
}

// `copy` is set only when the value has non-blank text, so blank rows carry no copy value.
Json row(std::string label, std::string value, std::string note = "") {
    Json r = {{"label", std::move(label)}, {"value", value}};
    if (!text::trim(value).empty()) r["copy"] = value;
    if (!note.empty()) r["note"] = std::move(note);
    return r;
}

// Text content of the parsed HTML, trimmed; used as the description's plain form.
std::string plainOf(std::string_view html) {
    auto dom = html::parseFragment(html);
    return text::trim(dom->textContent());
}

// Civil days from and to 1970-01-01 (proleptic Gregorian).
long daysFromCivil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

struct Civil {
    long y;
    unsigned m, d;
};
// Inverse of daysFromCivil. Months are counted from March internally, and the year is moved up one
// for January and February.
Civil civilFromDays(long z) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// 0 for Monday.
int weekdayOf(long day) { return static_cast<int>(((day % 7) + 7 + 3) % 7); }

const char* const WEEKDAYS[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char* const MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                              "July",    "August",   "September", "October", "November", "December"};

// Any edition label that doesn't resolve to "print" counts as an ebook.
std::string kindOf(const Json& entry) {
    return model::editionKindOfLabel(str(entry, "editionLabel")) == "print" ? "print" : "ebook";
}

// The linked profile's name wins; the entry's own author field is the fallback.
std::string authorOf(const Json& entry) {
    std::string name = text::trim(str(entry, "profileName"));
    return name.empty() ? text::trim(str(entry, "author")) : name;
}

}  // namespace

// Fills defaults in place and keeps values of the right type. Keywords are padded to at least 7
// and categories to at least 3, with non-string entries turned into "". Longer lists are kept
// whole. Any ink other than "color" becomes "black". The returned reference points into `book`.
Json& ensureListing(Json& book) {
    if (!book["listing"].is_object()) book["listing"] = Json::object();
    Json& l = book["listing"];
    if (!l["description"].is_string()) l["description"] = "";
    for (auto [key, count] : {std::pair<const char*, std::size_t>{"keywords", 7}, {"categories", 3}}) {
        Json& list = l[key];
        if (!list.is_array()) list = Json::array();
        for (Json& v : list)
            if (!v.is_string()) v = "";
        while (list.size() < count) list.push_back("");
    }
    if (!l["ebookPrice"].is_number()) l["ebookPrice"] = 4.99;
    if (!l["printPrice"].is_number()) l["printPrice"] = 14.99;
    if (str(l, "ink") != "color") l["ink"] = "black";
    return l;
}

// Only fields that aren't strings get the default; an existing string, even an empty one, is kept.
Json& ensureKdp(Json& book) {
    if (!book["kdp"].is_object()) book["kdp"] = Json::object();
    Json& k = book["kdp"];
    const std::pair<const char*, const char*> defaults[] = {
        {"edition", ""},   {"ageMin", ""},    {"ageMax", ""},        {"printIsbn", ""},        {"rights", "own"},
        {"explicit", "no"}, {"aiText", "none"}, {"aiImages", "none"}, {"aiTranslation", "none"}};
    for (auto [key, value] : defaults)
        if (!k[key].is_string()) k[key] = value;
    return k;
}

// Counts UTF-16 units of the raw HTML, tags included. The description is over only when the count
// exceeds DESC_LIMIT; reaching it exactly is allowed.
Counter descriptionCounter(std::string_view html) {
    std::size_t n = text::utf16Length(html);
    return {groupedNumber(static_cast<long>(n)) + " / " + groupedNumber(DESC_LIMIT) +
                " characters, counting formatting codes",
            n > DESC_LIMIT};
}

// Counts UTF-16 units; as with the description, only a count above KW_LIMIT is over.
Counter keywordCounter(std::string_view keyword) {
    std::size_t n = text::utf16Length(keyword);
    return {std::to_string(n) + "/" + std::to_string(KW_LIMIT), n > KW_LIMIT};
}

// Finds keyword words longer than 3 UTF-16 units that also appear in the title, subtitle or series
// name, each reported once in keyword order. Example: title "The Silent Harbor" and keyword
// "silent harbor mystery" give ["silent", "harbor"].
std::vector<std::string> keywordsInTitle(const Json& book) {
    auto wordsOf = [](std::string_view s) {
        std::vector<std::string> out;
        std::string word;
        std::string lower = text::toLower(s);
        // Runs one step past the end with a synthetic space so the last word is flushed. At the
        // end, nextCodePoint isn't called, so the manual ++i is what ends the loop.
        for (std::size_t i = 0; i <= lower.size();) {
            std::size_t at = i;
            char32_t cp = i < lower.size() ? text::nextCodePoint(lower, i) : U' ';
            if (at == lower.size()) ++i;
            if (text::isLetterOrDigit(cp)) {
                word.append(lower, at, i - at);
            } else if (!word.empty()) {
                out.push_back(word);
                word.clear();
            }
        }
        return out;
    };
    std::set<std::string> inTitle;
    for (const char* field : {"title", "subtitle", "seriesName"})
        for (auto& w : wordsOf(str(book, field))) inTitle.insert(w);
    std::vector<std::string> out;
    for (const Json& k : member(member(book, "listing"), "keywords")) {
        if (!k.is_string()) continue;
        for (auto& w : wordsOf(k.get<std::string>()))
            if (text::utf16Length(w) > 3 && inTitle.count(w) && std::find(out.begin(), out.end(), w) == out.end())
                out.push_back(w);
    }
    return out;
}

// Accepts only YYYY-MM-DD with digits in place and a year from 1900. The round trip rejects
// impossible days: 2023-02-30 converts to the day of 2023-03-02, which doesn't match and gives
// nothing.
std::optional<long> dayOf(std::string_view iso) {
    if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return std::nullopt;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (iso[i] < '0' || iso[i] > '9') return std::nullopt;
    long y = std::stol(std::string(iso.substr(0, 4)));
    unsigned m = static_cast<unsigned>(std::stoi(std::string(iso.substr(5, 2))));
    unsigned d = static_cast<unsigned>(std::stoi(std::string(iso.substr(8, 2))));
    if (y < 1900 || m < 1 || m > 12 || d < 1) return std::nullopt;
    long day = daysFromCivil(y, m, d);
    Civil back = civilFromDays(day);
    if (back.y != y || back.m != m || back.d != d) return std::nullopt;  // 30 February
    return day;
}

// Zero-padded ISO form, the inverse of dayOf for valid days.
std::string isoDay(long day) {
    Civil c = civilFromDays(day);
    char out[16];
    std::snprintf(out, sizeof out, "%04ld-%02u-%02u", c.y, c.m, c.d);
    return out;
}

// Three-letter weekday and month, no year: day 4 gives "Mon, 5 Jan".
std::string shortDate(long day) {
    Civil c = civilFromDays(day);
    return std::string(WEEKDAYS[weekdayOf(day)]).substr(0, 3) + ", " + std::to_string(c.d) + " " +
           std::string(MONTHS[c.m - 1]).substr(0, 3);
}

// Full names with the year: day 4 gives "Monday, 5 January 1970".
std::string longDate(long day) {
    Civil c = civilFromDays(day);
    return std::string(WEEKDAYS[weekdayOf(day)]) + ", " + std::to_string(c.d) + " " + MONTHS[c.m - 1] + " " +
           std::to_string(c.y);
}

// The Monday on or before the day: day 7 (Thursday, 8 January 1970) gives day 4.
long mondayOf(long day) { return day - weekdayOf(day); }

// Works on a copy, so the defaults from ensureListing and ensureKdp never reach the caller's book.
// An unknown store falls back to the "other" layout. KDP gets Status, eBook Details, Content,
// Pricing and Paperback sections; every other store gets Status, Book Details, Description and
// Price.
Json publishingSheet(const Json& source, std::string_view store) {
    Json book = source;
    const Json listing = ensureListing(book);
    const Json kdp = ensureKdp(book);
    std::string storeName = "Another store or my own shop";
    std::string storeKey = "other";
    for (const auto& [key, name] : PUB_STORES())
        if (key == store) storeKey = key, storeName = name;
    const bool isKdp = storeKey == "kdp";
    const std::string series = text::trim(str(book, "seriesName"));
    const std::string status = str(book, "pubStatus", "draft");
    const auto release = dayOf(str(book, "releaseDate"));
    const std::string author = text::trim(str(book, "author"));
    // The author field splits on ASCII spaces only. "Anna Maria Lind" gives first "Anna", middle
    // "Maria", last "Lind"; a single word fills only the last name.
    std::vector<std::string> names;
    {
        std::string word;
        for (char c : author + " ") {
            if (c == ' ') {
                if (!word.empty()) names.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
    }
    std::string first = names.size() >= 2 ? names.front() : "";
    std::string last = names.empty() ? "" : names.back();
    std::string middle;
    for (std::size_t i = 1; i + 1 < names.size(); ++i) middle += (middle.empty() ? "" : " ") + names[i];
    // Name parts the author set (or an import brought) win over the split.
    if (const Json& parts = member(book, "authorParts"); parts.is_object()) {
        first = text::trim(str(parts, "first"));
        middle = text::trim(str(parts, "middle"));
        last = text::trim(str(parts, "last"));
    }
    Json contributors = Json::array();
    for (const Json& person : member(book, "contributors"))
        if (person.is_object() && !text::trim(str(person, "name")).empty())
            contributors.push_back(row("Contributor (" + roleName(str(person, "role")) + ")", text::trim(str(person, "name"))));
    const std::string description = str(listing, "description");
    const std::string language = languageName(str(book, "language", "en"));

    Json sections = Json::array();
    // 1. Status.
    Json statusRows = Json::array();
    statusRows.push_back(row("Status", statusName(status)));
    if (status != "draft") {
        // The date row stays blank when the release date doesn't parse.
        Json date = row(status == "preorder" ? "Release date" : "Published on", release ? isoDay(*release) : "");
        // The deadline note appears only for a KDP pre-order with a parsed date, FINAL_FILE_DAYS
        // before release.
        if (status == "preorder" && release && isKdp)
            date["note"] = "Final file due at KDP by " + longDate(*release - FINAL_FILE_DAYS);
        statusRows.push_back(date);
    }
    sections.push_back({{"title", "Status"}, {"rows", statusRows}});

    if (isKdp) {
        Json rows = Json::array();
        rows.push_back(row("Language", language));
        rows.push_back(row("Book Title", str(book, "title"), "From Title Info"));
        rows.push_back(row("Subtitle", str(book, "subtitle")));
        rows.push_back(row("Series", series));
        if (!series.empty()) rows.push_back(row("Series number", str(book, "seriesNumber")));
        rows.push_back(row("Edition Number", str(kdp, "edition")));
        rows.push_back(row("Author: first name", first));
        if (!middle.empty()) rows.push_back(row("Author: middle name", middle));
        rows.push_back(row("Author: last name", last));
        for (const Json& c : contributors) rows.push_back(c);
        Json desc = row("Description", description, descriptionCounter(description).text);
        desc["html"] = true;
        if (!plainOf(description).empty()) desc["text"] = plainOf(description);
        rows.push_back(desc);
        rows.push_back(row("Publishing Rights", str(kdp, "rights") == "pd"
                                                    ? "This is a public domain work"
                                                    : "I own the copyright and hold the publishing rights"));
        rows.push_back(row("Sexually explicit images or title", str(kdp, "explicit") == "yes" ? "Yes" : "No"));
        std::string age;
        if (!str(kdp, "ageMin").empty() || !str(kdp, "ageMax").empty())
            age = "Min " + (str(kdp, "ageMin").empty() ? std::string("–") : str(kdp, "ageMin")) + ", Max " +
                  (str(kdp, "ageMax").empty() ? std::string("–") : str(kdp, "ageMax"));
        rows.push_back(row("Reading age (optional)", age));
        // An unrecognised marketplace shows the United States store's label.
        const AmazonStore* market = amazonStore(render::amazonStoreOf(book));
        rows.push_back(row("Primary marketplace", market ? market->label : "United States (amazon.com)"));
        // Indexes 0–2 exist and are strings because ensureListing padded and cleaned the list.
        for (std::size_t i = 0; i < 3; ++i) rows.push_back(row("Category " + std::to_string(i + 1), listing["categories"][i].get<std::string>()));
        // At most the first 7 keywords are shown, each with its own length counter; `over` marks
        // one past the limit.
        for (std::size_t i = 0; i < listing["keywords"].size() && i < 7; ++i) {
            std::string kw = listing["keywords"][i].get<std::string>();
            Counter counter = keywordCounter(kw);
            Json r = row("Keyword " + std::to_string(i + 1), kw, counter.text);
            if (counter.over) r["over"] = true;
            rows.push_back(r);
        }
        // A pre-order without a parsed date falls back to the release-now wording. For a real
        // pre-order the copy value is the ISO date, not the sentence.
        bool preorder = status == "preorder" && release;
        Json option = row("Release option", preorder ? "Make it available for pre-order: " + longDate(*release)
                                                     : "I’m ready to release my book now");
        if (preorder) option["copy"] = isoDay(*release);
        rows.push_back(option);
        sections.push_back({{"title", "Kindle eBook Details"},
                            {"hint", "KDP takes 7 keyword boxes of up to 50 characters each."},
                            {"rows", rows}});

        Json content = Json::array();
        for (auto [label, key] : {std::pair<const char*, const char*>{"AI-generated text", "aiText"},
                                  {"AI-generated images", "aiImages"}, {"AI-generated translations", "aiTranslation"}})
            content.push_back(row(label, aiUseLabel(str(kdp, key)), "Match these to the choices on KDP’s Content page"));
        content.push_back(row("Kindle eBook ISBN (optional)", str(book, "isbn")));
        content.push_back(row("Publisher (optional)", str(book, "publisher")));
        Json files = row("Manuscript and cover", "",
                         "The Kindle ebook from Publish › Generate Books is the manuscript; the cover is in Title Info.");
        content.push_back(files);
        sections.push_back({{"title", "Kindle eBook Content"}, {"rows", content}});
        sections.push_back({{"title", "Kindle eBook Pricing"},
                            {"rows", Json::array({row("List price (ebook)", priceText(listing["ebookPrice"]), "USD")})}});

        Json copy = book;
        const Json& settings = print::printPrefs(copy);
        Json paper = Json::array();
        paper.push_back(row("Paperback ISBN", str(kdp, "printIsbn")));
        paper.push_back(row("Trim size", print::trimText(print::trimOf(str(settings, "trim")), print::usesMillimetres(settings))));
        paper.push_back(row("Interior ink", str(listing, "ink") == "color" ? "Premium color" : "Black & white"));
        paper.push_back(row("List price (paperback)", priceText(listing["printPrice"]), "USD"));
        sections.push_back({{"title", "Paperback"},
                            {"hint", "Title, author, description, keywords and categories are the same as the ebook’s."},
                            {"rows", paper}});
    } else {
        // Other stores take a single author field. IngramSpark's ISBN row is labelled plainly;
        // every other store says "Ebook ISBN".
        Json details = Json::array();
        details.push_back(row("Language", language));
        details.push_back(row("Title", str(book, "title")));
        details.push_back(row("Subtitle", str(book, "subtitle")));
        details.push_back(row("Series", series));
        details.push_back(row("Number in series", series.empty() ? "" : str(book, "seriesNumber")));
        details.push_back(row("Author", author));
        for (const Json& c : contributors) details.push_back(c);
        details.push_back(row("Publisher", str(book, "publisher")));
        details.push_back(row(storeKey == "ingram" ? "ISBN" : "Ebook ISBN", str(book, "isbn")));
        sections.push_back({{"title", "Book Details"}, {"rows", details}});

        // Blank entries are skipped; keywords are joined with ", " and categories with "; ".
        std::string keywords, categories;
        for (const Json& k : listing["keywords"])
            if (!text::trim(k.get<std::string>()).empty()) keywords += (keywords.empty() ? "" : ", ") + text::trim(k.get<std::string>());
        for (const Json& c : listing["categories"])
            if (!text::trim(c.get<std::string>()).empty())
                categories += (categories.empty() ? "" : "; ") + text::trim(c.get<std::string>());
        Json desc = row("Description", description, descriptionCounter(description).text);
        desc["html"] = true;
        if (!plainOf(description).empty()) desc["text"] = plainOf(description);
        sections.push_back({{"title", "Description, Keywords and Categories"},
                            {"hint", "From Store Listing. Each store has its own category list, so pick the closest match there."},
                            {"rows", Json::array({desc, row("Keywords", keywords), row("Categories", categories)})}});
        const std::string currency = str(listing, "currency", "USD");
        sections.push_back({{"title", "Price"},
                            {"hint", "0 means free. Prices are only kept here for you to copy; they never go into the book files."},
                            {"rows", Json::array({row("Currency", currency),
                                                  row("Ebook price", priceText(listing["ebookPrice"]), currency),
                                                  row("Paperback price", priceText(listing["printPrice"]), currency)})}});
    }
    return {{"store", storeKey}, {"storeName", storeName}, {"sections", sections}};
}

// The store name comes first, then each section's title and its rows. A row's plain `text` is
// preferred over its value, so the description appears without tags, and a blank value prints as
// "—".
std::string sheetText(const Json& sheet) {
    std::string out = str(sheet, "storeName") + "\n";
    for (const Json& section : member(sheet, "sections")) {
        out += "\n" + str(section, "title") + "\n";
        for (const Json& r : member(section, "rows")) {
            std::string value = r.contains("text") ? str(r, "text") : str(r, "value");
            if (text::trim(value).empty()) value = "—";
            out += str(r, "label") + ": " + value + "\n";
        }
    }
    return out;
}

// Looks only at non-deleted pre-orders. The kinds are checked in order: no date, already past,
// release week (or tomorrow), final file due within 7 days, which includes a deadline already
// passed. Anything later gives no reminder.
Json releaseReminders(const Json& entries, long today, const Json& seen) {
    Json out = Json::array();
    for (const Json& e : listOf(entries)) {
        if (!e.is_object() || model::isTrue(e, "deleted") || str(e, "pubStatus") != "preorder") continue;
        const std::string title = text::trim(str(e, "title")).empty() ? "Untitled" : text::trim(str(e, "title"));
        const auto day = dayOf(str(e, "releaseDate"));
        std::string kind, sentence, button;
        if (!day) {
            kind = "nodate";
            sentence = curly(title) + " is on pre-order without a release date.";
            button = "Set Date…";
        } else if (*day < today) {
            kind = "past";
            sentence = curly(title) + " came out on " + shortDate(*day) + ". Mark it published?";
            button = "Mark Published";
        } else if (mondayOf(*day) == mondayOf(today) || *day - today <= 1) {
            // "Soon" is the release week itself (or a release tomorrow across
            // the week's end); seven days ahead is still the final file's turn.
            kind = "soon";
            std::string when = *day == today ? "today" : *day == today + 1 ? "tomorrow" : shortDate(*day);
            sentence = "Release week! " + curly(title) + " (" + kindOf(e) + ") goes live " + when + ".";
            // The deadline is mentioned only when it is today or still ahead.
            if (*day - FINAL_FILE_DAYS >= today)
                sentence += " Final file due at KDP by " + shortDate(*day - FINAL_FILE_DAYS) + ".";
            button = "Mark Published";
        } else if (*day - FINAL_FILE_DAYS - today <= 7) {
            kind = "due";
            sentence = "Final file for " + curly(title) + " due at KDP by " + shortDate(*day - FINAL_FILE_DAYS) + " (out " +
                       shortDate(*day) + ").";
        } else {
            continue;
        }
        // The key joins id, kind and release date, so a dismissed reminder returns when the kind
        // changes or the date moves.
        std::string key = str(e, "id") + "|" + kind + "|" + str(e, "releaseDate");
        if (seen.is_object() && seen.contains(key)) continue;
        out.push_back({{"kind", kind}, {"id", str(e, "id")}, {"key", key}, {"text", sentence}, {"button", button}});
    }
    return out;
}

// Only 1–3 digits in the range 1–20 are accepted: "07" gives 7, while "25", "1000" or text give
// the default. The length check keeps stoi's input short.
int readWeekLimit(std::string_view stored) {
    std::string t = text::trim(stored);
    if (t.empty() || t.size() > 3 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return WEEK_LIMIT_DEFAULT;
    int n = std::stoi(t);
    return n >= 1 && n <= 20 ? n : WEEK_LIMIT_DEFAULT;
}

// Dated pre-orders are planned by week, along with published books whose date is on or after 28
// days before this week's Monday. Pre-orders without a date go to `undated`. The stable sort keeps
// index order for books on the same day.
Json releasePlan(const Json& entries, long today, int weekLimit) {
    const long thisMonday = mondayOf(today);
    struct Item {
        long day;
        const Json* entry;
    };
    std::vector<Item> dated;
    Json undated = Json::array();
    for (const Json& e : listOf(entries)) {
        if (!e.is_object() || model::isTrue(e, "deleted")) continue;
        const std::string status = str(e, "pubStatus");
        const auto day = dayOf(str(e, "releaseDate"));
        if (status == "preorder" && !day) {
            undated.push_back({{"id", str(e, "id")}, {"title", str(e, "title")}, {"kind", kindOf(e)}});
            continue;
        }
        if ((status == "preorder" && day) || (status == "published" && day && *day >= thisMonday - 28))
            dated.push_back({*day, &e});
    }
    std::stable_sort(dated.begin(), dated.end(), [](const Item& a, const Item& b) { return a.day < b.day; });
    std::map<long, std::pair<int, int>> counts;  // monday -> ebooks, prints
    Json weeks = Json::array();
    for (const Item& item : dated) {
        long monday = mondayOf(item.day);
        // The list is sorted by day, so a new week starts exactly when the Monday changes.
        if (weeks.empty() || weeks.back()["monday"] != isoDay(monday))
            weeks.push_back({{"monday", isoDay(monday)},
                             {"label", "Week of " + shortDate(monday) + (monday == thisMonday ? " · this week" : "")},
                             {"thisWeek", monday == thisMonday},
                             {"books", Json::array()}});
        const Json& e = *item.entry;
        const std::string kind = kindOf(e);
        auto& [ebooks, prints] = counts[monday];
        (kind == "print" ? prints : ebooks) += 1;
        const bool published = str(e, "pubStatus") == "published";
        Json book = {{"id", str(e, "id")}, {"title", str(e, "title")}, {"kind", kind},
                     {"author", authorOf(e)}, {"out", "out " + shortDate(item.day)}};
        std::string lang = str(e, "language", "en");
        if (languageName(lang) != "English") book["language"] = languageName(lang);
        if (published) book["state"] = "published";
        else book["state"] = "final file by " + shortDate(item.day - FINAL_FILE_DAYS) + (item.day < today ? " · already out" : "");
        weeks.back()["books"].push_back(book);
    }
    for (Json& week : weeks) {
        // `monday` was written by isoDay, so it parses back to the same key used in `counts`.
        auto [ebooks, prints] = counts[*dayOf(week["monday"].get<std::string>())];
        week["ebooks"] = ebooks;
        week["prints"] = prints;
        std::vector<std::string> overs;
        if (ebooks > weekLimit) overs.push_back(countOf(ebooks, "ebook"));
        if (prints > weekLimit) overs.push_back(countOf(prints, "print"));
        week["over"] = !overs.empty();
        // Example with a limit of 3: 5 ebooks and 4 prints give "More than KDP takes in one week
        // (3 of each kind): 5 ebooks and 4 prints."
        if (!overs.empty())
            week["warning"] = "More than KDP takes in one week (" + std::to_string(weekLimit) + " of each kind): " + overs[0] +
                              (overs.size() > 1 ? " and " + overs[1] : "") + ".";
    }
    Json free = Json::array();
    // Scans up to 26 weeks from this one and keeps at most 6 that have room for at least one kind.
    for (int w = 0; w < 26 && free.size() < 6; ++w) {
        long monday = thisMonday + 7L * w;
        auto it = counts.find(monday);
        int ebooks = it == counts.end() ? 0 : it->second.first;
        int prints = it == counts.end() ? 0 : it->second.second;
        int ebookRoom = std::max(0, weekLimit - ebooks), printRoom = std::max(0, weekLimit - prints);
        if (ebookRoom == 0 && printRoom == 0) continue;
        free.push_back("Week of " + shortDate(monday) + ": room for " + countOf(ebookRoom, "ebook") + " and " +
                       countOf(printRoom, "print"));
    }
    return {{"weeks", weeks}, {"undated", undated}, {"free", free}, {"limit", weekLimit}};
}

// Only non-deleted books without a series are guessed from their titles. `newTitle` is added only
// when the guess leaves a title of its own.
Json seriesSuggestions(const Json& entries) {
    Json out = Json::array();
    for (const Json& e : listOf(entries)) {
        if (!e.is_object() || model::isTrue(e, "deleted") || !text::trim(str(e, "seriesName")).empty()) continue;
        auto guess = import::seriesFromName(str(e, "title"));
        if (!guess) continue;
        Json s = {{"id", str(e, "id")}, {"title", str(e, "title")}, {"seriesName", guess->series},
                  {"seriesNumber", guess->number}};
        if (!guess->title.empty()) s["newTitle"] = guess->title;
        out.push_back(s);
    }
    return out;
}

// Sorting the ids makes the same set give the same key in any order, for example "series:a,b". An
// empty list gives "series:".
std::string seriesSuggestionKey(const Json& suggestions) {
    std::vector<std::string> ids;
    for (const Json& s : suggestions) ids.push_back(str(s, "id"));
    std::sort(ids.begin(), ids.end());
    std::string key = "series:";
    for (std::size_t i = 0; i < ids.size(); ++i) key += (i ? "," : "") + ids[i];
    return key;
}

}  // namespace orvelle::publish
