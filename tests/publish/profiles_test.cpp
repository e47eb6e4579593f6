// Profiles and the back matter generated from them.
#include <gtest/gtest.h>

#include "core/base/json.h"
#include "core/publish/profiles.h"

namespace orvelle::publish {
namespace {

// The bio mixes a blank line, a newline and a carriage return. The About page expects all three to
// split paragraphs, giving three. The German bio sits under bios.
Json profile() {
    return Json{{"id", "pA"}, {"name", "Jane Quill"}, {"languages", {"en", "de"}}, {"bio", "Line one.\n\nLine two.\rThree"},
                {"bios", {{"de", "Deutsch."}}}, {"web", "https://jane.example/"}, {"news", "https://news.example/jane"},
                {"photo", ""}};
}

// An index entry owned by profile pA. The series fields are set only when non-empty, so standalone
// entries have no series keys at all.
Json entry(std::string id, std::string title, std::string series = "", std::string number = "") {
    Json e = {{"id", id}, {"title", title}, {"author", "Jane Quill"}, {"profileId", "pA"}, {"language", "en"}};
    if (!series.empty()) e["seriesName"] = series;
    if (!number.empty()) e["seriesNumber"] = number;
    return e;
}

// Turns an index entry into an open book by copying it and giving it an empty element list.
Json bookOf(const Json& e) {
    Json b = e;
    b["elements"] = Json::array();
    return b;
}

// An Also By element linked to pA. Keys in extra overwrite the defaults, so cases can set html or
// the alsoScope, alsoOrder, excludeCurrent and standaloneHead options.
Json alsoBy(Json extra = Json::object()) {
    Json el = {{"id", "e1"}, {"type", "alsoby"}, {"linked", {{"pid", "pA"}}}, {"html", ""}};
    for (auto it = extra.begin(); it != extra.end(); ++it) el[it.key()] = it.value();
    return el;
}

TEST(CleanProfile, KeepsOnlyWhatAProfileMayHold) {
    Json p = {{"name", "  Jane  "}, {"isNew", true}, {"auto", true}, {"languages", Json::array()},
              {"bios", {{"de", "x"}, {"en", "y"}}}, {"socials", {{{"service", "instagram"}, {"value", "@jq"}},
                                                                {{"service", "myspace"}, {"value", "jq"}},
                                                                {{"service", "x"}, {"value", " "}}}}};
    // In the cleaned result, the name is trimmed and isNew and auto are dropped. Empty languages
    // become ["en"]. Socials lose the unknown service and the blank value. A new id starting with
    // 'p' is assigned.
    auto clean = cleanProfile(p);
    ASSERT_TRUE(clean.ok());
    EXPECT_EQ((*clean)["name"], "Jane");
    EXPECT_FALSE(clean->contains("isNew"));
    EXPECT_FALSE(clean->contains("auto"));
    EXPECT_EQ((*clean)["languages"], Json::array({"en"}));
    EXPECT_FALSE(clean->contains("bios"));  // no other language ticked
    EXPECT_EQ((*clean)["socials"], Json::array({{{"service", "instagram"}, {"value", "@jq"}}}));
    EXPECT_EQ((*clean)["id"].get<std::string>()[0], 'p');

    // cleanProfile rejects a bad newsletter address with a message, while checkedProfile below
    // only blanks the field.
    auto script = cleanProfile(Json{{"name", "J"}, {"news", "javascript:alert(1)"}});
    ASSERT_FALSE(script.ok());
    EXPECT_EQ(script.error(), "The newsletter link must be a web address (https://…) or an email link (mailto:…).");

    auto unnamed = cleanProfile(Json{{"name", "   "}});
    ASSERT_FALSE(unnamed.ok());
    EXPECT_EQ(unnamed.error(), "Give the author a pen name.");
}

// Imported fields are blanked rather than refused. Web and newsletter keep https and mailto
// addresses. For the photo, only the JPEG data address among these cases survives: the PNG data
// address and the remote image are both cleared.
TEST(CheckedProfile, ImportedAddressesAndPhotosAreChecked) {
    struct Case {
        const char* field;
        const char* value;
        const char* kept;
    } cases[] = {
        {"web", "javascript:alert(1)", ""},
        {"web", "https://jane.example", "https://jane.example"},
        {"news", "mailto:jane@example.com", "mailto:jane@example.com"},
        {"news", "data:text/html,<script>", ""},
        {"photo", "data:image/png;base64,AAAA", ""},
        {"photo", "https://evil.example/p.jpg", ""},
        {"photo", "data:image/jpeg;base64,/9j/AA==", "data:image/jpeg;base64,/9j/AA=="},
    };
    for (const Case& c : cases) {
        Json p = checkedProfile(Json{{"name", "J"}, {c.field, c.value}});
        EXPECT_EQ(p[c.field], c.kept) << c.field << " " << c.value;
    }
}

TEST(LinkedHtml, AboutWritesBioLinksAndOnlySafeAddresses) {
    Json book = {{"language", "en"}, {"elements", Json::array()}};
    Json about = {{"type", "about"}};
    EXPECT_EQ(linkedHTML(about, profile(), book, Json::array()),
              "<p>Line one.</p><p>Line two.</p><p>Three</p>"
              "<p>Visit <a href=\"https://jane.example/\">jane.example</a></p>"
              "<p>Join the newsletter: <a href=\"https://news.example/jane\">sign up here</a></p>");

    book["language"] = "de";
    // For a German book the bio comes from bios["de"] rather than the main bio.
    EXPECT_EQ(linkedHTML(about, profile(), book, Json::array()).substr(0, 15), "<p>Deutsch.</p>");

    // A profile with no bio falls back to "<name> writes books." with the name HTML-escaped.
    // Neither the javascript: nor the ftp: address produces any href.
    Json bare = {{"id", "pA"}, {"name", "Jo <b>"}, {"web", "javascript:alert(1)"}, {"news", "ftp://x"}};
    book["language"] = "en";
    const std::string html = linkedHTML(about, bare, book, Json::array());
    EXPECT_EQ(html.find("href"), std::string::npos);
    EXPECT_EQ(html.find("javascript"), std::string::npos);
    EXPECT_NE(html.find("<p>Jo &lt;b&gt; writes books.</p>"), std::string::npos);

    Json withPhoto = profile();
    withPhoto["photo"] = "data:image/jpeg;base64,/9j/AA==";
    // A JPEG data photo adds an element marked data-kind="portrait".
    EXPECT_NE(linkedHTML(about, withPhoto, book, Json::array()).find("data-kind=\"portrait\""), std::string::npos);
}

TEST(LinkedHtml, NewsletterLinksOnlyAWebOrMailAddress) {
    Json book = {{"elements", Json::array()}};
    Json el = {{"type", "newsletter"}};
    Json p = profile();
    EXPECT_EQ(linkedHTML(el, p, book, Json::array()),
              "<p>Want to hear about new releases, free stories and behind-the-scenes news from Jane Quill?</p>"
              "<p><a href=\"https://news.example/jane\">Sign up for the newsletter</a></p>");
    // An empty address and both script schemes each give the Library hint and no link.
    for (const char* news : {"", "javascript:alert(1)", "vbscript:x"}) {
        p["news"] = news;
        const std::string html = linkedHTML(el, p, book, Json::array());
        EXPECT_EQ(html.find("href"), std::string::npos) << news;
        EXPECT_NE(html.find("Add a newsletter link to this author in the Library."), std::string::npos);
    }
}

// The titles an Also By page lists, in order, with the headings as "# name".
std::vector<std::string> listed(const std::string& html) {
    // The parser walks the HTML, each time taking whichever of <h2> or <em> comes first from the
    // current position. Headings get a "# " prefix, and the search resumes at the matching closing
    // tag. For example, "<h2>Tides</h2><em>Dawn</em>" gives "# Tides" then "Dawn".
    std::vector<std::string> out;
    std::size_t at = 0;
    while (true) {
        std::size_t h = html.find("<h2>", at), em = html.find("<em>", at);
        if (h == std::string::npos && em == std::string::npos) break;
        if (h != std::string::npos && (em == std::string::npos || h < em)) {
            std::size_t end = html.find("</h2>", h);
            out.push_back("# " + html.substr(h + 4, end - h - 4));
            at = end;
        } else {
            std::size_t end = html.find("</em>", em);
            out.push_back(html.substr(em + 4, end - em - 4));
            at = end;
        }
    }
    return out;
}

// b1 to b3 make the Tides series, b4 and b5 are standalone, and b6 is the only Airs book. b6's
// release date is 30 February and does not count. Entries of another profile and deleted entries
// never appear in any case.
TEST(LinkedHtml, AlsoByOrdersGroupsAndScopes) {
    Json index = Json::array({entry("b1", "Dawn", "Tides", "1"), entry("b2", "Dusk", "Tides", "2"),
                              entry("b3", "Noon", "Tides", "3"), entry("b4", "Alone"), entry("b5", "Apart"),
                              entry("b6", "Zephyr", "Airs", "1")});
    index[3]["releaseDate"] = "2024-01-01";
    index[4]["releaseDate"] = "2025-06-01";
    index[5]["releaseDate"] = "2023-02-30";  // not a day: does not count
    index[0]["releaseDate"] = "2022-01-01";
    Json other = entry("x1", "Elsewhere");
    other["profileId"] = "pB";
    other["author"] = "Someone";
    index.push_back(other);
    Json gone = entry("x2", "Deleted");
    gone["deleted"] = true;
    index.push_back(gone);

    struct Case {
        const char* name;
        const char* current;
        Json extra;
        std::vector<std::string> want;
    } cases[] = {
        {"all, series A to Z then standalone",
         "b2",
         Json::object(),
         {"# Airs", "Zephyr", "# Tides", "Dawn", "Dusk", "Noon", "# Standalone novels", "Alone", "Apart"}},
        {"newest first", "b2", {{"alsoOrder", "newest"}},
         {"# Tides", "Dawn", "Dusk", "Noon", "# Airs", "Zephyr", "# Standalone novels", "Apart", "Alone"}},
        {"leaving out the current book", "b2", {{"excludeCurrent", true}},
         {"# Airs", "Zephyr", "# Tides", "Dawn", "Noon", "# Standalone novels", "Alone", "Apart"}},
        {"series only", "b2", {{"alsoScope", "series"}}, {"# Tides", "Dawn", "Noon"}},
        {"next in series", "b1", {{"alsoScope", "next"}}, {"# Tides", "Dusk"}},
        {"next after the last book lists them all", "b3", {{"alsoScope", "next"}, {"excludeCurrent", true}},
         {"# Airs", "Zephyr", "# Tides", "Dawn", "Dusk", "# Standalone novels", "Alone", "Apart"}},
        {"next without a series lists them all", "b4", {{"alsoScope", "next"}, {"excludeCurrent", true}},
         {"# Airs", "Zephyr", "# Tides", "Dawn", "Dusk", "Noon", "# Standalone novels", "Apart"}},
        {"own standalone heading", "b4", {{"standaloneHead", "  More  "}},
         {"# Airs", "Zephyr", "# Tides", "Dawn", "Dusk", "Noon", "# More", "Alone", "Apart"}},
    };
    for (const Case& c : cases) {
        // Finds the index entry matching the case's current id. The open book is built from that
        // entry.
        const Json* current = nullptr;
        for (const Json& e : index)
            if (e["id"] == c.current) current = &e;
        EXPECT_EQ(listed(linkedHTML(alsoBy(c.extra), profile(), bookOf(*current), index)), c.want) << c.name;
    }
}

TEST(LinkedHtml, AlsoByKeepsOneBookPerTitleAndMatchingEditions) {
    // "DAWN " has the same title as "Dawn" once case and the trailing space are ignored, so only
    // one of them is listed.
    Json a = entry("b1", "Dawn");
    Json b = entry("b2", "DAWN ");
    b["storeIds"] = {{"kindle", {{"id", "B0ABC12345"}}}};
    Json print = entry("b3", "Dawn in Print");
    print["editionLabel"] = "Hard Cover";
    Json otherLanguage = entry("b4", "Morgen");
    otherLanguage["language"] = "de";
    Json off = entry("b5", "Hidden");
    off["alsoByOff"] = true;
    Json index = Json::array({a, b, print, otherLanguage, off});

    Json current = bookOf(entry("b9", "Current"));
    // For an ebook, the hard cover edition, the German book and the entry marked alsoByOff are all
    // left out. The open book "Current" is listed even though it is not in the index.
    std::string html = linkedHTML(alsoBy(), profile(), current, index);
    EXPECT_EQ(listed(html), (std::vector<std::string>{"Current", "DAWN "}));
    EXPECT_NE(html.find("B0ABC12345"), std::string::npos);  // the copy with store ids wins

    Json dawn = bookOf(a);
    EXPECT_EQ(listed(linkedHTML(alsoBy(), profile(), dawn, index)), std::vector<std::string>{"Dawn"});  // the open book wins

    // A paperback open book lists the print edition and itself, but not the ebook titles.
    Json printBook = bookOf(entry("b8", "Other Print"));
    printBook["editionLabel"] = "paperback";
    EXPECT_EQ(listed(linkedHTML(alsoBy(), profile(), printBook, index)),
              (std::vector<std::string>{"Dawn in Print", "Other Print"}));
}

TEST(LinkedHtml, AlsoByRemembersHandMadeStoreLinksAndShowsAHintWhenEmpty) {
    // The title holds markup so the test can check escaping. The stored link's data-ids are
    // matched to the entry through its escaped, lowercased title, so the hand-made Apple id 123456
    // carries over.
    Json index = Json::array({entry("b1", "Dawn <i>")});
    Json el = alsoBy({{"excludeCurrent", true},
                      {"html", "<p><a class=\"store-link\" data-ids=\"{&quot;apple&quot;:{&quot;id&quot;:&quot;123456&quot;}}\">"
                               "dawn &lt;i&gt;</a></p>"}});
    std::string html = linkedHTML(el, profile(), bookOf(entry("b2", "Current")), index);
    EXPECT_NE(html.find("123456"), std::string::npos);
    EXPECT_NE(html.find("Dawn &lt;i&gt;"), std::string::npos);

    // With the current book excluded and an empty index, nothing is left to list, so the page
    // shows the editor hint.
    EXPECT_EQ(linkedHTML(alsoBy({{"excludeCurrent", true}}), profile(), bookOf(entry("b2", "Current")), Json::array()),
              "<p class=\"editor-hint\"><em>Jane Quill’s other books appear here as you add them to the Library.</em></p>");
}

// The first refresh counts 3: the Also By page, the About page's html, and the socials copied onto
// the About element. The About page linked to a missing profile and the unlinked newsletter keep
// their html. A second run changes nothing.
TEST(RefreshLinked, RegeneratesLinkedPagesAndCountsChanges) {
    Json book = bookOf(entry("b1", "Dawn"));
    book["elements"] = Json::array({alsoBy({{"excludeCurrent", true}}),
                                    {{"id", "e2"}, {"type", "about"}, {"linked", {{"pid", "pA"}}}, {"html", "old"}},
                                    {{"id", "e3"}, {"type", "about"}, {"linked", {{"pid", "gone"}}}, {"html", "kept"}},
                                    {{"id", "e4"}, {"type", "newsletter"}, {"html", "own"}}});
    Json p = profile();
    p["socials"] = Json::array({{{"service", "bluesky"}, {"value", "jq"}}});
    Json profiles = Json::array({p});
    Json index = Json::array({entry("b1", "Dawn"), entry("b2", "Dusk")});
    EXPECT_EQ(refreshLinked(book, profiles, index), 3);  // two pages and the socials
    EXPECT_EQ(book["elements"][1]["socials"], p["socials"]);
    EXPECT_EQ(book["elements"][2]["html"], "kept");
    EXPECT_EQ(book["elements"][3]["html"], "own");
    EXPECT_EQ(refreshLinked(book, profiles, index), 0);
    index.push_back(entry("b3", "Noon"));
    // Naming "e2" counts no change even though a book was added. The next call without a target
    // picks up the Also By change.
    EXPECT_EQ(refreshLinked(book, profiles, index, "e2"), 0);
    EXPECT_EQ(refreshLinked(book, profiles, index), 1);
}

TEST(AutoBack, AsksBeforeReplacingTextAndLinksEveryPage) {
    Json book = bookOf(entry("b1", "Dawn"));
    book["elements"] = Json::array({{{"id", "e1"}, {"type", "about"}, {"title", "About Me"}, {"html", "<p>Mine</p>"}},
                                    {{"id", "e2"}, {"type", "alsoby"}, {"html", "<p><br></p>"}}});
    Json profiles = Json::array({profile()});
    // Without confirmation, autoBackOn only returns a question naming the page's title and leaves
    // the page unlinked. With confirmation, it links the pages to pA, fills in the bio and sets
    // excludeCurrent on Also By.
    AutoBackOutcome asked = autoBackOn(book, profiles, Json::array(), false);
    EXPECT_EQ(asked.question,
              "Replace the text of this page (About Me) with the version kept up to date from the Library?");
    EXPECT_FALSE(book["elements"][0].contains("linked"));

    AutoBackOutcome done = autoBackOn(book, profiles, Json::array(), true);
    EXPECT_TRUE(done.question.empty());
    EXPECT_EQ(book["elements"][0]["linked"]["pid"], "pA");
    EXPECT_EQ(book["elements"][1]["excludeCurrent"], true);
    EXPECT_NE(book["elements"][0]["html"].get<std::string>().find("Line one."), std::string::npos);

    // Turning it off records autoBack false and removes the links.
    autoBackOff(book);
    EXPECT_EQ(book["autoBack"], false);
    EXPECT_FALSE(book["elements"][0].contains("linked"));

    // An author with no matching profile gets a message instead of linked pages.
    Json stranger = bookOf(Json{{"author", "Nobody"}});
    EXPECT_EQ(autoBackOn(stranger, profiles, Json::array(), true).message,
              "Set this book’s author (Title Info) to an author in the Library to fill these pages in.");
}

TEST(MigrateProfiles, MakesOneProfilePerNewAuthorName) {
    Json index = Json::array({{{"author", "Ann"}, {"language", "fr"}}, {{"author", " ann "}},
                              {{"author", "Bo"}}, {{"author", "Jane Quill"}}, {{"author", ""}}});
    // "Ann" and " ann " become one profile after trimming and case folding. "Jane Quill" already
    // has one and the empty author is skipped, so the result is the existing profile plus Ann and
    // Bo. Ann's languages come out as the entry language "fr" followed by "en". Colours follow
    // PROFILE_COLORS in the order the profiles are created.
    Json out = migrateProfiles(Json::array({profile()}), index);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1]["name"], "Ann");
    EXPECT_EQ(out[1]["languages"], Json::array({"fr", "en"}));
    EXPECT_EQ(out[1]["color"], PROFILE_COLORS[0]);
    EXPECT_EQ(out[2]["name"], "Bo");
    EXPECT_EQ(out[2]["color"], PROFILE_COLORS[1]);
}

}  // namespace
}  // namespace orvelle::publish
