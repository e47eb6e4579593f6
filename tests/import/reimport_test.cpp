// Re-import: the matching of old and new chapters, and a whole re-import of
// an edited manuscript that keeps everything the author added in the book.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/zip.h"
#include "core/import/manuscript.h"
#include "core/import/reimport.h"
#include "core/import/scrivener.h"
#include "core/model/util.h"

namespace orvelle::import {
namespace {

using model::str;

// Builds a minimal element whose html is its title wrapped in a paragraph. With fromImport it is
// marked as imported and its importTitle equals the title, which is what the merge matches on.
// With false it stands for an element the author added in the book.
Json el(std::string id, std::string type, std::string title, bool fromImport = true) {
    Json e{{"id", id}, {"type", type}, {"title", title}, {"html", "<p>" + title + "</p>"}};
    if (fromImport) {
        e["fromImport"] = true;
        e["importTitle"] = title;
    }
    return e;
}

// Collects ids in element order, so a whole merge result can be compared as one list.
std::vector<std::string> ids(const Json& els) {
    std::vector<std::string> out;
    for (const Json& e : els) out.push_back(str(e, "id"));
    return out;
}

TEST(MergeReimport, MatchesOldAndNewElements) {
    struct Case {
        const char* name;
        Json olds;
        Json news;
        bool marked;
        std::vector<std::string> expected;  // ids in the merged order
        int skipped;
    };
    // Each case gives the old elements, the new ones, whether the book came from an import, the
    // expected order of ids and the count of skipped new elements. In the first case "ARRIVAL!"
    // still matches "Arrival", so the old ids a and b are kept in the file's order b, a, while the
    // unimported title page t and back matter z stay at the ends. In the fifth case the author's
    // own u sat after Storm, so it follows b wherever Storm lands, giving c, b, u, a.
    const std::vector<Case> cases = {
        {"same titles keep their ids",
         Json::array({el("t", "title", "", false), el("a", "chapter", "Arrival"), el("b", "chapter", "Storm"),
                       el("z", "about", "About", false)}),
         Json::array({el("n1", "chapter", "Storm"), el("n2", "chapter", "ARRIVAL!")}), true,
         {"t", "b", "a", "z"}, 0},
        {"retitled chapter by type and position",
         Json::array({el("a", "chapter", "Arrival"), el("b", "chapter", "Old"), el("c", "chapter", "Leaving")}),
         Json::array({el("n1", "chapter", "Arrival"), el("n2", "chapter", "New"), el("n3", "chapter", "Leaving")}), true,
         {"a", "b", "c"}, 0},
        {"untitled chapters by position among untitled ones",
         Json::array({el("a", "chapter", ""), el("p", "part", "One"), el("b", "chapter", ""), el("c", "chapter", "")}),
         Json::array({el("n1", "chapter", ""), el("n2", "part", "One"), el("n3", "chapter", ""), el("n4", "chapter", "")}),
         true, {"a", "p", "b", "c"}, 0},
        {"an added chapter is new, a removed one goes",
         Json::array({el("a", "chapter", "Arrival"), el("b", "prologue", "Prologue")}),
         Json::array({el("n0", "prologue", "Prologue"), el("n1", "chapter", "Arrival"), el("n2", "epilogue", "Epilogue")}),
         true, {"b", "a", "n2"}, 0},
        {"own chapter between imported ones stays after the same chapter",
         Json::array({el("a", "chapter", "Arrival"), el("b", "chapter", "Storm"), el("u", "chapter", "Mine", false),
                       el("c", "chapter", "Leaving")}),
         Json::array({el("n1", "chapter", "Leaving"), el("n2", "chapter", "Storm"), el("n3", "chapter", "Arrival")}),
         true, {"c", "b", "u", "a"}, 0},
        {"a copyright page the book has is not added again",
         Json::array({el("t", "title", "", false), el("cp", "copyright", "", false), el("a", "chapter", "Arrival")}),
         Json::array({el("n0", "copyright", ""), el("n1", "chapter", "Arrival")}), true, {"t", "cp", "a"}, 1},
        {"unimported book: its story elements are replaced",
         Json::array({el("t", "title", "", false), el("a", "chapter", "One", false), el("b", "chapter", "Two", false),
                       el("z", "about", "About", false)}),
         Json::array({el("n1", "chapter", "One"), el("n2", "chapter", "Two"), el("n3", "chapter", "Three")}), false,
         {"t", "a", "b", "n3", "z"}, 0},
        {"nothing from a file: new elements go before the back matter",
         Json::array({el("t", "title", "", false), el("z", "about", "About", false)}),
         Json::array({el("n1", "chapter", "One")}), true, {"t", "n1", "z"}, 0},
    };
    for (const Case& c : cases) {
        // The last argument says whether the old book was imported. In the unimported case it is
        // false: old chapters One and Two keep their ids a and b, and only Three comes in as the
        // new n3, placed before the about page.
        MergeResult r = mergeReimport(c.olds, c.news, c.marked);
        EXPECT_EQ(ids(r.elements), c.expected) << c.name;
        EXPECT_EQ(r.skipped, c.skipped) << c.name;
    }
}

TEST(MergeReimport, MatchedElementsKeepTheAuthorsFields) {
    Json old = el("a", "chapter", "Arrival");
    old["snapshots"] = Json::array({Json{{"id", "s1"}, {"at", 1}, {"name", ""}, {"html", "<p>x</p>"}}});
    old["synopsis"] = "They land.";
    old["status"] = "draft";
    old["headImage"] = Json{{"key", "k1"}};
    old["subtitle"] = "Old subtitle";
    Json fresh = el("n1", "chapter", "Arrival");
    fresh["subtitle"] = "From the file";
    fresh["html"] = "<p>New words.</p>";
    // The matched element keeps the old id and the fields set in the book (snapshots, synopsis,
    // status, head image). The subtitle and html come from the file.
    MergeResult r = mergeReimport(Json::array({old}), Json::array({fresh}), true);
    ASSERT_EQ(r.elements.size(), 1u);
    const Json& got = r.elements[0];
    EXPECT_EQ(got["id"], "a");
    EXPECT_EQ(got["snapshots"], old["snapshots"]);
    EXPECT_EQ(got["synopsis"], "They land.");
    EXPECT_EQ(got["status"], "draft");
    EXPECT_EQ(got["headImage"], old["headImage"]);
    EXPECT_EQ(got["subtitle"], "From the file");
    EXPECT_EQ(got["html"], "<p>New words.</p>");
    // matched counts pairs of old and new elements; here one.
    EXPECT_EQ(r.matched, 1);
}

// FIRST is the manuscript as first imported. SECOND changes "boat" to "ferry" in chapter 1,
// retitles chapter 3 and gives chapter 4 a new title and text, so one re-import covers matching by
// title and matching by position.
const char* const FIRST =
    "# Chapter 1: Arrival\n\nThe boat came in at dawn.\n\n"
    "# Chapter 2: The Storm\n\nRain fell for three days.\n\n"
    "# Chapter 3: Old Title\n\nThey waited in the inn.\n\n"
    "# Chapter 4: Leaving\n\nThey left at last.\n";
const char* const SECOND =
    "# Chapter 1: Arrival\n\nThe ferry came in at dawn.\n\n"
    "# Chapter 2: The Storm\n\nRain fell for three days.\n\n"
    "# Chapter 3: New Title\n\nThey waited in the inn.\n\n"
    "# Chapter 4: The Letter\n\nA letter came.\n";

// Converts FIRST, imports it as Markdown at time 1000 and returns the new book that the tests
// below edit and re-import.
Json importedBook() {
    auto conv = convertFile("harbour.md", FIRST);
    EXPECT_TRUE(conv);
    auto made = importManuscript(*conv, "harbour.md", "md", {.nowMs = 1000, .convert = {}});
    EXPECT_TRUE(made);
    return made->book;
}

// Returns the index of the first element with exactly this title, or -1. The tests use it both to
// find chapters and to show that a title is absent.
int indexOfTitle(const Json& book, const std::string& title) {
    for (std::size_t i = 0; i < book["elements"].size(); ++i)
        if (str(book["elements"][i], "title") == title) return static_cast<int>(i);
    return -1;
}

TEST(Reimport, KeepsWhatTheAuthorAdded) {
    Json book = importedBook();
    const int arrival = indexOfTitle(book, "Arrival");
    const int storm = indexOfTitle(book, "The Storm");
    const int old = indexOfTitle(book, "Old Title");
    ASSERT_GE(arrival, 0);
    ASSERT_GE(storm, 0);
    ASSERT_GE(old, 0);
    // The ids are read before any edit, so they can be checked after the re-import.
    const std::string arrivalId = str(book["elements"][arrival], "id");
    const std::string stormId = str(book["elements"][storm], "id");
    const std::string oldId = str(book["elements"][old], "id");
    // What the author did in Orvelle.
    book["elements"][storm]["synopsis"] = "The storm keeps them in.";
    book["elements"][storm]["status"] = "done";
    // Old Title gets a snapshot here; after the re-import it is called New Title and must still
    // carry the snapshot.
    book["elements"][old]["snapshots"] = Json::array({Json{{"id", "s1"}, {"at", 5}, {"name", "first"}, {"html", "<p>x</p>"}}});
    book["elements"][arrival]["headImage"] = Json{{"key", "k1"}, {"position", "top"}};
    Json mine{{"id", "mine"}, {"type", "chapter"}, {"title", "Interlude"},
              {"html", "<p>Written here.<sup class=\"noteref\" data-note=\"n1\"></sup></p>"}};
    // Inserting right after The Storm makes Interlude an element written between imported
    // chapters. It has no fromImport, so the merge keeps it after The Storm.
    book["elements"].insert(book["elements"].begin() + storm + 1, mine);
    // n1 is cited by Interlude's html and must survive; gone is cited nowhere and is expected to
    // be dropped.
    book["notes"]["n1"] = Json{{"kind", "foot"}, {"html", "A note of mine."}};
    book["notes"]["gone"] = Json{{"kind", "foot"}, {"html", "Cited nowhere."}};
    // Book-wide settings outside the elements, checked below to carry over unchanged.
    book["styleMods"] = Json{{"bodySize", 11}};
    book["print"] = Json{{"trim", "5x8"}};

    // No imported chapter's words or title were changed here, so the plan names no changed
    // chapters and offers the plain button.
    ReimportPlan plan = planReimport(book, "harbour.md");
    EXPECT_TRUE(plan.changedTitles.empty());
    EXPECT_EQ(plan.button, "Reimport");
    EXPECT_NE(plan.question.find("You haven\u2019t changed the words"), std::string::npos) << plan.question;

    // The folder part of the path is dropped, so importSource's name becomes "harbour v2.md". The
    // book has no comments, so nothing is asked.
    auto done = reimportBook(book, "/tmp/harbour v2.md", SECOND, {.nowMs = 2000, .dropOpenComments = false});
    ASSERT_TRUE(done) << done.error();
    ASSERT_TRUE(done->ask.empty());
    const Json& out = done->book;
    std::vector<std::string> titles;
    for (const Json& e : out["elements"]) titles.push_back(str(e, "title"));
    // Interlude stays after The Storm, and New Title takes Old Title's place, matched by type and
    // position.
    const std::vector<std::string> chapterOrder = {"Arrival", "The Storm", "Interlude", "New Title", "The Letter"};
    std::vector<std::string> got;
    for (const Json& e : out["elements"])
        if (str(e, "type") == "chapter") got.push_back(str(e, "title"));
    EXPECT_EQ(got, chapterOrder);

    const Json& a = out["elements"][indexOfTitle(out, "Arrival")];
    // The same id, the file's new words ("ferry") and the head image set in the book.
    EXPECT_EQ(str(a, "id"), arrivalId);
    EXPECT_NE(str(a, "html").find("ferry"), std::string::npos);
    EXPECT_EQ(a["headImage"]["key"], "k1");
    const Json& s = out["elements"][indexOfTitle(out, "The Storm")];
    EXPECT_EQ(str(s, "id"), stormId);
    EXPECT_EQ(str(s, "synopsis"), "The storm keeps them in.");
    const Json& n = out["elements"][indexOfTitle(out, "New Title")];
    // Matched by position despite its new title, so it keeps the old id and snapshot and records
    // the new importTitle.
    EXPECT_EQ(str(n, "id"), oldId);
    EXPECT_EQ(n["snapshots"][0]["name"], "first");
    EXPECT_EQ(str(n, "importTitle"), "New Title");
    // Notes are kept only where some element still cites them.
    EXPECT_TRUE(out["notes"].contains("n1"));
    EXPECT_FALSE(out["notes"].contains("gone"));
    EXPECT_EQ(out["styleMods"], book["styleMods"]);
    EXPECT_EQ(out["print"], book["print"]);
    EXPECT_EQ(out["importSource"]["name"], "harbour v2.md");
    // The 4 is the number of chapters in SECOND. The message ends with the History line here; the
    // next test shows it leaves that line out when changes made in the book were lost.
    EXPECT_EQ(done->message,
              "Reimported 4 chapters from harbour v2.md. The pages you added in Orvelle were kept, and the chapters kept "
              "their settings and snapshots. History has the version from before.");
    // The book given was not changed.
    EXPECT_EQ(indexOfTitle(book, "New Title"), -1);
}

TEST(Reimport, ChangesMadeHereAreNamedBeforeTheyAreLost) {
    Json book = importedBook();
    const int storm = indexOfTitle(book, "The Storm");
    // Both the new html and the retitling of Leaving to Going are edits made in the book that the
    // file's text would overwrite.
    book["elements"][storm]["html"] = "<p>Rain fell for a week.</p>";
    book["elements"][indexOfTitle(book, "Leaving")]["title"] = "Going";
    ReimportPlan plan = planReimport(book, "harbour.md");
    // Changed chapters are named by their current titles, in book order.
    EXPECT_EQ(plan.changedTitles, (std::vector<std::string>{"The Storm", "Going"}));
    EXPECT_EQ(plan.button, "Reimport Anyway");
    EXPECT_NE(plan.question.find("You changed the words or title of 2 chapters in Orvelle since the last import, and "
                                 "those changes are lost: \u201CThe Storm\u201D, \u201CGoing\u201D."),
              std::string::npos)
        << plan.question;
    auto done = reimportBook(book, "harbour.md", SECOND);
    ASSERT_TRUE(done);
    // When edits are lost, the message counts them and drops the History line.
    EXPECT_NE(done->message.find("Your Orvelle changes to 2 were replaced by the file\u2019s text."), std::string::npos);
    EXPECT_EQ(done->message.find("History has the version from before."), std::string::npos);
}

TEST(Reimport, OpenCommentsOnReplacedChaptersAskFirst) {
    Json book = importedBook();
    const std::string stormId = str(book["elements"][indexOfTitle(book, "The Storm")], "id");
    // c1 is open on The Storm and c2 is resolved. Only open comments count, hence "1 open comment"
    // and only c1's quote.
    book["comments"] = Json{{"c1", {{"text", "Too long?"}, {"el", stormId}, {"quote", "Rain fell"}, {"at", 1}}},
                            {"c2", {{"text", "Done"}, {"el", stormId}, {"quote", "x"}, {"resolved", true}}}};
    auto asked = reimportBook(book, "harbour.md", SECOND);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->ask, "1 open comment sits on the chapters being replaced (\u201CRain fell\u201D), and "
                          "\u201Charbour.md\u201D brings no comments. They stay with the old text in History.");
    // When it asks, the book comes back unchanged, so the caller can show the question and call
    // again.
    EXPECT_EQ(asked->book, book);
    // Passing dropOpenComments as the answer lets the same call go through.
    auto done = reimportBook(book, "harbour.md", SECOND, {.nowMs = 0, .dropOpenComments = true});
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->ask.empty());
    EXPECT_FALSE(done->message.empty());
}

TEST(Reimport, Refusals) {
    Json book = importedBook();
    struct Case {
        const char* name;
        std::string bytes;
        std::string error;
    };
    // Book formats of this program and JSON get the general refusal. A docx that is not a zip and
    // an empty file can't be read. A file of only whitespace reads but holds no text.
    const std::string refusal =
        "Reimport takes a manuscript: Word, a zipped Scrivener project, EPUB, OpenDocument, RTF, Markdown, HTML or text.";
    const std::vector<Case> cases = {
        {"book.vellum", "x", refusal},
        {"book.orvelle", "x", refusal},
        {"book.json", "{}", refusal},
        {"broken.docx", "not a zip", "\u201Cbroken.docx\u201D couldn\u2019t be read."},
        {"empty.md", "", "\u201Cempty.md\u201D couldn\u2019t be read."},
        {"blank.md", "\n\n   \n", "No text found in that file."},
    };
    for (const Case& c : cases) {
        auto r = reimportBook(book, c.name, c.bytes);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
}

// A zipped Scrivener project: one folder per chapter, each holding an RTF document.
std::string scrivenerZip(const std::string& secondText) {
    // Builds one BinderItem element, adding a Children element only when kids is non-empty.
    auto item = [](const std::string& type, const std::string& title, const std::string& uuid, const std::string& kids) {
        return "<BinderItem UUID=\"" + uuid + "\" Type=\"" + type + "\"><Title>" + title + "</Title>" +
               (kids.empty() ? "" : "<Children>" + kids + "</Children>") + "</BinderItem>";
    };
    // Two chapter folders, each holding one Text whose UUID names its RTF file under Files/Data.
    const std::string draft = item("Folder", "Harbour", "C1", item("Text", "Dock", "S1", "")) +
                              item("Folder", "Open Water", "C2", item("Text", "Rain", "S2", ""));
    const std::string scrivx = "<?xml version=\"1.0\"?><ScrivenerProject><Binder>" +
                               item("DraftFolder", "Manuscript", "draft", draft) + "</Binder></ScrivenerProject>";
    zip::Writer w;
    EXPECT_TRUE(w.add("Boats.scriv/Boats.scrivx", scrivx));
    EXPECT_TRUE(w.add("Boats.scriv/Files/Data/S1/content.rtf", "{\\rtf1\\ansi The dock was quiet.\\par}"));
    EXPECT_TRUE(w.add("Boats.scriv/Files/Data/S2/content.rtf", "{\\rtf1\\ansi " + secondText + "\\par}"));
    return *w.finish();
}

TEST(Reimport, ZippedScrivenerProject) {
    // Imports with "Rain fell." for the second chapter. The re-import below uses the same binder
    // with longer text, so Open Water is matched by its title.
    auto made = importScrivener(scrivenerZip("Rain fell."), "Boats.zip");
    ASSERT_TRUE(made) << made.error();
    Json book = made->book;
    const int open = indexOfTitle(book, "Open Water");
    ASSERT_GE(open, 0);
    const std::string id = str(book["elements"][open], "id");
    // A status set in the book that the re-import must keep.
    book["elements"][open]["status"] = "done";
    auto done = reimportBook(book, "Boats.zip", scrivenerZip("Rain fell all night."));
    ASSERT_TRUE(done) << done.error();
    const Json& el = done->book["elements"][indexOfTitle(done->book, "Open Water")];
    EXPECT_EQ(str(el, "id"), id);
    EXPECT_EQ(str(el, "status"), "done");
    EXPECT_NE(str(el, "html").find("all night"), std::string::npos);
    // importSource records the Scrivener kind even though the file name ends in .zip.
    EXPECT_EQ(done->book["importSource"]["ext"], "scriv");
    // Bytes that don't form a zip fail with the couldn't-be-read error, not the manuscript
    // refusal.
    auto broken = reimportBook(book, "Boats.zip", "PK not really");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error(), "\u201CBoats.zip\u201D couldn\u2019t be read.");
}

// The corpus novel through Word: a changed paragraph, a removed chapter and
// an added one, with the author's notes, snapshots and planning fields kept.
std::string corpus(const std::string& name) {
    // A file that can't be opened leaves the stream empty, so this returns an empty string, which
    // the test takes as a missing corpus and skips.
    std::ifstream in("/work/shared/corpus/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Reimport, CorpusNovelAfterEditingItsWordFile) {
    const std::string docx = corpus("pride-and-prejudice.docx");
    if (docx.empty()) GTEST_SKIP() << "corpus not available";
    auto conv = convertFile("pride-and-prejudice.docx", docx);
    ASSERT_TRUE(conv);
    auto made = importManuscript(*conv, "pride-and-prejudice.docx", "docx");
    ASSERT_TRUE(made);
    Json book = made->book;

    // Edit the Word file: change one paragraph's words, and move the last
    // chapter's heading text so one chapter disappears and another comes in.
    auto reader = zip::Reader::open(std::string(docx));
    ASSERT_TRUE(reader);
    std::string xml;
    {
        auto part = reader->read("word/document.xml");
        ASSERT_TRUE(part);
        xml = *part;
    }
    const std::string famous = "It is a truth universally acknowledged";
    const std::size_t at = xml.find(famous);
    ASSERT_NE(at, std::string::npos);
    // Changes the first sentence's wording, so chapter one's new html can be checked for "widely
    // acknowledged".
    xml.replace(at, famous.size(), "It is a truth widely acknowledged");
    // Builds a Word paragraph in the Heading1 style, in the exact form the chapter headings are
    // searched for.
    auto heading = [](const std::string& text) {
        return "<w:p><w:pPr><w:pStyle w:val=\"Heading1\" /></w:pPr><w:r><w:t xml:space=\"preserve\">" + text +
               "</w:t></w:r></w:p>";
    };
    // Chapter 5 loses its heading (its text joins chapter 4); a new chapter
    // comes in before chapter 10.
    const std::size_t five = xml.find(heading("Chapter 5"));
    ASSERT_NE(five, std::string::npos);
    // Removing this heading merges chapter 5 into chapter 4. Inserting Interlude below adds one
    // chapter, so the count of imported chapters ends where it began.
    xml.erase(five, heading("Chapter 5").size());
    const std::size_t ten = xml.find(heading("Chapter 10"));
    ASSERT_NE(ten, std::string::npos);
    xml.insert(ten, heading("Interlude") + "<w:p><w:r><w:t>A new chapter written in Word.</w:t></w:r></w:p>");

    std::vector<int> chapters;
    for (std::size_t i = 0; i < book["elements"].size(); ++i)
        if (str(book["elements"][i], "type") == "chapter") chapters.push_back(static_cast<int>(i));
    // More than ten chapters are needed so the first two chapters and the edits near chapters 5
    // and 10 all exist.
    ASSERT_GT(chapters.size(), 10u);
    Json& first = book["elements"][chapters[0]];
    Json& second = book["elements"][chapters[1]];
    first["synopsis"] = "Mrs Bennet hears of Netherfield.";
    second["snapshots"] = Json::array({Json{{"id", "s1"}, {"at", 5}, {"name", "mine"}, {"html", "<p>x</p>"}}});
    const std::string firstId = str(first, "id"), firstTitle = str(first, "title"), secondId = str(second, "id");
    // This note is cited only by the added element, so it survives only if that element does.
    book["notes"]["mine"] = Json{{"kind", "foot"}, {"html", "Mine."}};
    Json added{{"id", "mine-el"}, {"type", "chapter"}, {"title", "Reader's Guide"},
               {"html", "<p>See<sup class=\"noteref\" data-note=\"mine\"></sup>.</p>"}};
    // Placed right after the second chapter; after the re-import it must still follow that
    // chapter.
    book["elements"].insert(book["elements"].begin() + chapters[1] + 1, added);
    const std::size_t before = chapters.size();

    // Rebuilds the docx with every entry copied as it was, except document.xml, which gets the
    // edited text.
    zip::Writer w;
    for (const zip::EntryInfo& entry : reader->entries()) {
        const std::string& name = entry.name;
        if (name == "word/document.xml") {
            ASSERT_TRUE(w.add(name, xml));
            continue;
        }
        auto bytes = reader->read(name);
        ASSERT_TRUE(bytes);
        ASSERT_TRUE(w.add(name, *bytes));
    }
    auto edited = w.finish();
    ASSERT_TRUE(edited);

    auto done = reimportBook(book, "pride-and-prejudice.docx", *edited);
    ASSERT_TRUE(done) << done.error();
    const Json& out = done->book;
    int firstAt = -1;
    // Finds chapter one by its kept id, since its index may have shifted.
    for (std::size_t i = 0; i < out["elements"].size(); ++i)
        if (str(out["elements"][i], "id") == firstId) firstAt = static_cast<int>(i);
    ASSERT_GE(firstAt, 0);
    const Json& firstNow = out["elements"][firstAt];
    EXPECT_EQ(str(firstNow, "type"), "chapter");
    EXPECT_EQ(str(firstNow, "title"), firstTitle);
    EXPECT_EQ(str(firstNow, "synopsis"), "Mrs Bennet hears of Netherfield.");
    EXPECT_NE(str(firstNow, "html").find("widely acknowledged"), std::string::npos);
    int mine = -1, chaptersNow = 0;
    for (std::size_t i = 0; i < out["elements"].size(); ++i) {
        if (str(out["elements"][i], "id") == "mine-el") mine = static_cast<int>(i);
        // Elements without fromImport, such as mine-el, are not counted, so chaptersNow counts
        // only chapters from the file.
        if (model::isTrue(out["elements"][i], "fromImport") && str(out["elements"][i], "type") == "chapter") ++chaptersNow;
    }
    ASSERT_GE(mine, 1);
    EXPECT_EQ(str(out["elements"][mine - 1], "id"), secondId);
    EXPECT_EQ(out["elements"][mine - 1]["snapshots"][0]["name"], "mine");
    EXPECT_TRUE(out["notes"].contains("mine"));
    // One chapter gone and one added leaves the count where it was.
    EXPECT_EQ(static_cast<std::size_t>(chaptersNow), before);
    EXPECT_GE(indexOfTitle(out, "Interlude"), 0);
}

}  // namespace
}  // namespace orvelle::import
