// Store listing, publishing sheet, pre-order reminders, the release plan and
// series suggestions, on small library indexes with a fixed today.
#include <gtest/gtest.h>

#include "core/publish/listing.h"

namespace orvelle::publish {
namespace {

using json::Json;

// Dereferences dayOf's optional without a check, so it is only called with valid dates written in
// the tests; the result is a day number the date helpers accept.
long day(const char* iso) { return *dayOf(iso); }

TEST(Listing, DefaultsAndCounters) {
    // Starts with one over-long keyword, one non-string keyword and an ink value outside the known
    // choices.
    Json book = {{"elements", Json::array()},
                 {"listing", {{"keywords", {std::string(51, 'k'), 7}}, {"ink", "neon"}}}};
    // Fills missing or bad listing fields in place and returns a reference into book, so later
    // checks see the same object.
    Json& listing = ensureListing(book);
    EXPECT_EQ(listing["description"], "");
    // The keyword list is padded to seven entries, and the non-string 7 becomes an empty string.
    ASSERT_EQ(listing["keywords"].size(), 7u);
    // An over-long keyword stays whole: it is shown as over, never cut.
    EXPECT_EQ(listing["keywords"][0], std::string(51, 'k'));
    EXPECT_EQ(listing["keywords"][1], "");
    EXPECT_EQ(listing["categories"], (Json{"", "", ""}));
    EXPECT_EQ(listing["ebookPrice"], 4.99);
    EXPECT_EQ(listing["printPrice"], 14.99);
    // An unknown ink falls back to black.
    EXPECT_EQ(listing["ink"], "black");
    // Shown as count/limit with no spaces; 51 is over the limit of 50, while exactly 50 is not.
    Counter kw = keywordCounter(std::string(51, 'k'));
    EXPECT_EQ(kw.text, "51/50");
    EXPECT_TRUE(kw.over);
    EXPECT_FALSE(keywordCounter(std::string(50, 'k')).over);

    // The description limit is 4,000, markup included, and numbers are shown with thousands
    // separators: 4001 gives "4,001 / 4,000".
    Counter desc = descriptionCounter(std::string(4001, 'a'));
    EXPECT_EQ(desc.text, "4,001 / 4,000 characters, counting formatting codes");
    EXPECT_TRUE(desc.over);
    EXPECT_FALSE(descriptionCounter("<p>é</p>").over);

    // KDP defaults: the author owns the rights, the book is not explicit, and no AI translation is
    // used.
    Json& kdp = ensureKdp(book);
    EXPECT_EQ(kdp["rights"], "own");
    EXPECT_EQ(kdp["explicit"], "no");
    EXPECT_EQ(kdp["aiTranslation"], "none");
}

TEST(Listing, KeywordsAlreadyInTheTitle) {
    // Keywords are split into words, matched as whole words against the title and series name and
    // returned in lowercase in keyword order. "Nig" is only part of "Night", so it does not match.
    Json book = {{"title", "Night Tide"},
                 {"seriesName", "Harbour Lights"},
                 {"listing", {{"keywords", {"cozy harbour mystery", "tide", "LIGHTS and cake", "nights", "Nig"}}}}};
    // "cake" and "nights" are not in the title; "tide" is, though it is short.
    EXPECT_EQ(keywordsInTitle(book), (std::vector<std::string>{"harbour", "tide", "lights"}));
}

TEST(Listing, Dates) {
    EXPECT_EQ(isoDay(day("2026-12-15")), "2026-12-15");
    // Short dates give weekday, day and month; long dates spell out the weekday and month and add
    // the year.
    EXPECT_EQ(shortDate(day("2026-12-15")), "Tue, 15 Dec");
    EXPECT_EQ(longDate(day("2027-01-04")), "Monday, 4 January 2027");
    // mondayOf on a Sunday goes back six days, and on a Monday returns that same day.
    EXPECT_EQ(isoDay(mondayOf(day("2026-12-20"))), "2026-12-14");
    EXPECT_EQ(isoDay(mondayOf(day("2026-12-14"))), "2026-12-14");
    // Refused: a day the month lacks, a year before 1900, month 13, a two-digit year, a non-digit
    // and an empty string. The first day of 1900 and a leap day in a leap year are accepted.
    for (const char* bad : {"2026-02-30", "1899-12-31", "2026-13-01", "26-12-15", "2026-12-1x", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(dayOf(bad));
    }
    EXPECT_TRUE(dayOf("1900-01-01"));
    EXPECT_TRUE(dayOf("2028-02-29"));
}

// A pre-order index entry; an edition label such as "Paperback" makes the reminder call the book
// print, otherwise ebook.
Json preorder(const char* id, const char* title, const char* date, const char* edition = "") {
    return {{"id", id}, {"title", title}, {"pubStatus", "preorder"}, {"releaseDate", date}, {"editionLabel", edition}};
}

// The due reminder comes first and the release week takes over once it
// begins: next Monday seen on a Tuesday is six days away but not yet its
// release week, so it is "due".
TEST(Listing, PreorderReminders) {
    // kind picks the reminder type and text its wording. The final file is due three days before
    // release, so a Monday release is due the Friday before and a Sunday release the Thursday
    // before. A date already passed gives "past", a missing or impossible date gives "nodate", a
    // date far ahead gives nothing, and an entry without pre-order status gives nothing.
    struct Case {
        const char* name;
        const char* today;
        Json entry;
        std::string kind;  // empty for none
        std::string text;
    };
    const std::vector<Case> cases = {
        {"next Monday from a Tuesday", "2026-12-15", preorder("b1", "Dawn", "2026-12-21"), "due",
         "Final file for “Dawn” due at KDP by Fri, 18 Dec (out Mon, 21 Dec)."},
        {"the same book once its week begins", "2026-12-21", preorder("b1", "Dawn", "2026-12-21"), "soon",
         "Release week! “Dawn” (ebook) goes live today."},
        {"later in this week", "2026-12-15", preorder("b1", "Dawn", "2026-12-20", "Paperback"), "soon",
         "Release week! “Dawn” (print) goes live Sun, 20 Dec. Final file due at KDP by Thu, 17 Dec."},
        {"tomorrow", "2026-12-15", preorder("b1", "Dawn", "2026-12-16"), "soon",
         "Release week! “Dawn” (ebook) goes live tomorrow."},
        {"tomorrow across the week's end", "2026-12-20", preorder("b1", "Dawn", "2026-12-21"), "soon",
         "Release week! “Dawn” (ebook) goes live tomorrow."},
        {"already out", "2026-12-15", preorder("b1", "Dawn", "2026-12-10"), "past",
         "“Dawn” came out on Thu, 10 Dec. Mark it published?"},
        {"no date", "2026-12-15", preorder("b1", "Dawn", ""), "nodate", "“Dawn” is on pre-order without a release date."},
        {"a broken date", "2026-12-15", preorder("b1", "Dawn", "2026-02-30"), "nodate",
         "“Dawn” is on pre-order without a release date."},
        {"far away", "2026-12-15", preorder("b1", "Dawn", "2027-02-01"), "", ""},
        {"a draft", "2026-12-15", Json{{"id", "b1"}, {"title", "Dawn"}, {"releaseDate", "2026-12-16"}}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty seen object, so no reminder is hidden.
        Json found = releaseReminders(Json::array({c.entry}), day(c.today), Json::object());
        if (c.kind.empty()) {
            EXPECT_EQ(found, Json::array());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]["kind"], c.kind);
        EXPECT_EQ(found[0]["text"], c.text);
        // The key joins id, kind and release date; because the date is part of it, changing the
        // date makes a new key that has not been hidden.
        EXPECT_EQ(found[0]["key"], "b1|" + c.kind + "|" + c.entry["releaseDate"].get<std::string>());
    }
    // A hidden reminder comes back when the date changes.
    Json seen = {{"b1|due|2026-12-21", true}};
    // The hidden key matches, so nothing shows.
    EXPECT_EQ(releaseReminders(Json::array({preorder("b1", "Dawn", "2026-12-21")}), day("2026-12-15"), seen), Json::array());
    // One day later gives a different key, so the reminder shows again.
    EXPECT_EQ(releaseReminders(Json::array({preorder("b1", "Dawn", "2026-12-22")}), day("2026-12-15"), seen).size(), 1u);
}

TEST(Listing, ReleasePlanWarnsAtTheWeeklyLimit) {
    Json entries = Json::array({
        preorder("a", "One", "2026-12-21"),
        preorder("b", "Two", "2026-12-22"),
        preorder("c", "Three", "2026-12-23"),
        preorder("d", "Three in print", "2026-12-23", "Paperback"),
        preorder("e", "Someday", ""),
        {{"id", "f"}, {"title", "Old"}, {"pubStatus", "published"}, {"releaseDate", "2026-11-02"}},
        {{"id", "g"}, {"title", "Recent"}, {"pubStatus", "published"}, {"releaseDate", "2026-11-20"},
         {"language", "de"}, {"author", "Jane Roe"}},
    });
    // The weekly limit is 2 for each kind.
    Json plan = releasePlan(entries, day("2026-12-15"), 2);
    // Only weeks with dated books are listed: the recently published book's week and the pre-order
    // week. The older published book and the undated one add no week.
    ASSERT_EQ(plan["weeks"].size(), 2u);
    const Json& recent = plan["weeks"][0];
    EXPECT_EQ(recent["label"], "Week of Mon, 16 Nov");
    // The language code is shown as the language's name.
    EXPECT_EQ(recent["books"][0]["language"], "German");
    EXPECT_EQ(recent["books"][0]["author"], "Jane Roe");
    EXPECT_EQ(recent["books"][0]["state"], "published");
    EXPECT_FALSE(recent["over"].get<bool>());
    const Json& busy = plan["weeks"][1];
    EXPECT_EQ(busy["label"], "Week of Mon, 21 Dec");
    // Three ebooks (One, Two, Three) and one print (Three in print) in the same week.
    EXPECT_EQ(busy["ebooks"], 3);
    EXPECT_EQ(busy["prints"], 1);
    // Over because 3 ebooks exceed the limit of 2; the warning names only the kind that is over.
    EXPECT_TRUE(busy["over"].get<bool>());
    EXPECT_EQ(busy["warning"], "More than KDP takes in one week (2 of each kind): 3 ebooks.");
    EXPECT_EQ(busy["books"][0]["out"], "out Mon, 21 Dec");
    EXPECT_EQ(busy["books"][0]["state"], "final file by Fri, 18 Dec");
    // Pre-orders without a date are listed apart, with id, title and kind.
    EXPECT_EQ(plan["undated"], (Json{{{"id", "e"}, {"title", "Someday"}, {"kind", "ebook"}}}));
    // Six weeks from the current week onward. The busy week shows 0 ebooks rather than a negative
    // number, and a single print is written in the singular.
    ASSERT_EQ(plan["free"].size(), 6u);
    EXPECT_EQ(plan["free"][0], "Week of Mon, 14 Dec: room for 2 ebooks and 2 prints");
    EXPECT_EQ(plan["free"][1], "Week of Mon, 21 Dec: room for 0 ebooks and 1 print");

    // At the limit is not over it.
    EXPECT_FALSE(releasePlan(entries, day("2026-12-15"), 3)["weeks"][1]["over"].get<bool>());
    // Values 1 to 20 are used after trimming spaces; 0, 21, non-numbers, empty text and negatives
    // fall back to 2.
    for (auto [stored, limit] : std::vector<std::pair<const char*, int>>{
             {"5", 5}, {"20", 20}, {"1", 1}, {"0", 2}, {"21", 2}, {"abc", 2}, {"", 2}, {" 4 ", 4}, {"-3", 2}}) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(readWeekLimit(stored), limit);
    }
}

TEST(Listing, SeriesSuggestions) {
    Json entries = Json::array({
        {{"id", "b2"}, {"title", "Harbour Lights Book 2 - Night Tide"}},
        {{"id", "b1"}, {"title", "Chapter 3 - Dawn"}},
        {{"id", "b3"}, {"title", "Dawn Tide (Harbour Lights, Book 3)"}, {"seriesName", "Harbour Lights"}},
        {{"id", "b0"}, {"title", "Gull Bay #1: Storm"}, {"deleted", true}},
    });
    // Only b2 is suggested: "Chapter 3" is not a series pattern, b3 already has a series name and
    // b0 is deleted.
    Json found = seriesSuggestions(entries);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["id"], "b2");
    EXPECT_EQ(found[0]["seriesName"], "Harbour Lights");
    EXPECT_EQ(found[0]["seriesNumber"], "2");
    // The series prefix and book number are removed, leaving the rest as the new title.
    EXPECT_EQ(found[0]["newTitle"], "Night Tide");
    // Ids are sorted in the key, so the order of entries does not change it.
    EXPECT_EQ(seriesSuggestionKey(Json::array({{{"id", "z"}}, {{"id", "a"}}})), "series:a,z");
}

Json sheetBook() {
    // The contributor role "ill" is expected to appear on the sheet as Illustrator.
    return {{"title", "Night Tide"},
            {"subtitle", "A Harbour Mystery"},
            {"author", "Jane Q Roe"},
            {"seriesName", "Harbour Lights"},
            {"seriesNumber", "2"},
            {"publisher", "Gull Press"},
            {"pubStatus", "preorder"},
            {"releaseDate", "2027-01-04"},
            {"contributors", {{{"name", "Sam Hill"}, {"role", "ill"}}}},
            {"listing",
             {{"description", "<p>A <b>storm</b>.</p>"},
              {"keywords", {"cozy mystery", std::string(51, 'k')}},
              {"categories", {"Mystery › Cozy › Culinary", "Romance › Small Town"}},
              {"ebookPrice", 3.99}}},
            {"elements", Json::array()}};
}

// Returns the first row with the label across all sections, or null when none has it.
const Json* findRow(const Json& sheet, std::string_view label) {
    for (const Json& section : sheet["sections"])
        for (const Json& row : section["rows"])
            if (row["label"] == label) return &row;
    return nullptr;
}

TEST(Listing, KdpSheet) {
    Json sheet = publishingSheet(sheetBook(), "kdp");
    EXPECT_EQ(sheet["storeName"], "Amazon KDP");
    std::vector<std::string> titles;
    for (const Json& s : sheet["sections"]) titles.push_back(s["title"]);
    EXPECT_EQ(titles, (std::vector<std::string>{"Status", "Kindle eBook Details", "Kindle eBook Content",
                                                "Kindle eBook Pricing", "Paperback"}));
    struct Case {
        const char* label;
        const char* value;
    };
    // The author's three words split into first, middle and last name. A missing third category
    // shows an empty value, and the check at the end of the loop expects a copy field only on rows
    // with a value.
    for (const Case& c : std::vector<Case>{{"Status", "Pre-order"},
                                           {"Release date", "2027-01-04"},
                                           {"Book Title", "Night Tide"},
                                           {"Series number", "2"},
                                           {"Author: first name", "Jane"},
                                           {"Author: middle name", "Q"},
                                           {"Author: last name", "Roe"},
                                           {"Contributor (Illustrator)", "Sam Hill"},
                                           {"Publishing Rights", "I own the copyright and hold the publishing rights"},
                                           {"Primary marketplace", "United States (amazon.com)"},
                                           {"Category 1", "Mystery › Cozy › Culinary"},
                                           {"Category 3", ""},
                                           {"Keyword 1", "cozy mystery"},
                                           {"Release option", "Make it available for pre-order: Monday, 4 January 2027"},
                                           {"AI-generated text", "None"},
                                           {"List price (ebook)", "3.99"},
                                           {"Trim size", "5 × 8 in"},
                                           {"Interior ink", "Black & white"}}) {
        SCOPED_TRACE(c.label);
        const Json* row = findRow(sheet, c.label);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ((*row)["value"], c.value);
        EXPECT_EQ(row->contains("copy"), std::string(c.value) != "");
    }
    // For a Monday release, the final file is due the Friday before.
    EXPECT_EQ((*findRow(sheet, "Release date"))["note"], "Final file due at KDP by Friday, 1 January 2027");
    // The copy field holds the ISO date, not the long text shown in the value.
    EXPECT_EQ((*findRow(sheet, "Release option"))["copy"], "2027-01-04");
    // The note for the over-long keyword is its counter text.
    EXPECT_EQ((*findRow(sheet, "Keyword 2"))["note"], "51/50");
    EXPECT_TRUE((*findRow(sheet, "Keyword 2"))["over"].get<bool>());
    // The Description row's text is the description without tags.
    EXPECT_EQ((*findRow(sheet, "Description"))["text"], "A storm.");
    // One "label: value" line per row, with an em dash standing for an empty value.
    std::string text = sheetText(sheet);
    EXPECT_NE(text.find("Book Title: Night Tide\n"), std::string::npos);
    EXPECT_NE(text.find("Description: A storm.\n"), std::string::npos);
    EXPECT_NE(text.find("Category 3: —\n"), std::string::npos);
}

// Every store gets a sheet with the book's texts.
TEST(Listing, EveryStoreHasASheet) {
    const std::vector<std::pair<std::string, std::string>> stores = {
        {"kobo", "Kobo Writing Life"},       {"apple", "Apple Books"},   {"google", "Google Play Books"},
        {"d2d", "Draft2Digital"},            {"ingram", "IngramSpark"},  {"bn", "Barnes & Noble Press"},
        {"tolino", "tolino media"},          {"other", "Another store or my own shop"},
        {"nowhere", "Another store or my own shop"}};
    // An unknown store key such as "nowhere" gets the general sheet. On every store sheet keywords
    // are joined with ", ", categories with "; ", and the currency is USD.
    for (const auto& [key, name] : stores) {
        SCOPED_TRACE(key);
        Json sheet = publishingSheet(sheetBook(), key);
        EXPECT_EQ(sheet["storeName"], name);
        EXPECT_EQ((*findRow(sheet, "Title"))["value"], "Night Tide");
        EXPECT_EQ((*findRow(sheet, "Author"))["value"], "Jane Q Roe");
        EXPECT_EQ((*findRow(sheet, "Keywords"))["value"], "cozy mystery, " + std::string(51, 'k'));
        EXPECT_EQ((*findRow(sheet, "Categories"))["value"], "Mystery › Cozy › Culinary; Romance › Small Town");
        EXPECT_EQ((*findRow(sheet, "Ebook price"))["value"], "3.99");
        EXPECT_EQ((*findRow(sheet, "Currency"))["value"], "USD");
    }
}

}  // namespace
}  // namespace orvelle::publish
