// Scrivener projects: binders written here with their RTF documents and
// synopses, read from a zip and from a folder, through manuscript import.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/base/zip.h"
#include "core/import/scrivener.h"
#include "core/model/util.h"

namespace orvelle::import {
namespace {

using model::str;

// Wraps body in a minimal RTF document.
std::string rtf(const std::string& body) { return "{\\rtf1\\ansi " + body + "}"; }

// A binder item: type, title, UUID, optional status and label ids, compile flag, children.
struct Item {
    // The type is the binder type (Folder, Text and so on); the uuid also names the document's
    // folder under Files/Data.
    std::string type, title, uuid;
    // Ids looked up in the status and label tables that scrivx writes; an empty id leaves the
    // element out.
    std::string status, label;
    // false writes IncludeInCompile no, which keeps the item out of the book.
    bool compile = true;
    std::vector<Item> children;
};

// Always writes a MetaData element, even an empty one, and nests children recursively inside
// Children.
std::string itemXML(const Item& it) {
    std::string x = "<BinderItem UUID=\"" + it.uuid + "\" Type=\"" + it.type + "\"><Title>" + it.title + "</Title>";
    x += "<MetaData>";
    if (!it.compile) x += "<IncludeInCompile>no</IncludeInCompile>";
    if (!it.status.empty()) x += "<StatusID>" + it.status + "</StatusID>";
    if (!it.label.empty()) x += "<LabelID>" + it.label + "</LabelID>";
    x += "</MetaData>";
    if (!it.children.empty()) {
        x += "<Children>";
        for (const Item& c : it.children) x += itemXML(c);
        x += "</Children>";
    }
    return x + "</BinderItem>";
}

// Wraps the draft items in a DraftFolder and adds a Research folder with one text that import must
// skip, then the label and status tables. props goes just before the closing tag, for project
// properties.
std::string scrivx(const std::vector<Item>& draft, const std::string& props = "") {
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ScrivenerProject><Binder>";
    x += itemXML({"DraftFolder", "Manuscript", "draft", "", "", true, draft});
    x += itemXML({"ResearchFolder", "Research", "research", "", "", true,
                  {{"Text", "Notes", "research-notes", "", "", true, {}}}});
    x += "</Binder><LabelSettings><Labels><Label ID=\"-1\">No Label</Label><Label ID=\"1\" Color=\"0.9 0.1 0.1\">Hot</Label>"
         "<Label ID=\"2\" Color=\"0.2 0.3 0.8\">Cool</Label><Label ID=\"3\" Color=\"0.5 0.5 0.5\">None</Label></Labels>"
         "</LabelSettings><StatusSettings><StatusItems><Status ID=\"0\">To Do</Status><Status ID=\"1\">First Draft</Status>"
         "<Status ID=\"2\">Revised Draft</Status><Status ID=\"3\">Done</Status></StatusItems></StatusSettings>";
    x += props + "</ScrivenerProject>";
    return x;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// A failed add only records a test failure; finish is dereferenced as the zip bytes.
std::string zipOf(const Files& files) {
    zip::Writer w;
    for (auto& [name, bytes] : files) EXPECT_TRUE(w.add(name, bytes).ok());
    return *w.finish();
}

// Two parts of chapter folders holding scenes, a compile-excluded scene, an
// excluded chapter, and a document in a research folder that stays out.
Files novel(const std::string& folder = "Night Boats.scriv/") {
    Item s1{"Text", "Dock", "S1", "1", "1", true, {}};
    Item s2{"Text", "Boat", "S2", "3", "", true, {}};
    // Left out of compile, so its text must not reach the book.
    Item cut{"Text", "Cut scene", "CUT", "", "", false, {}};
    Item s3{"Text", "Storm", "S3", "", "", true, {}};
    Item ch1{"Folder", "The Harbour", "C1", "2", "2", true, {s1, cut, s2}};
    Item ch2{"Folder", "Open Water", "C2", "", "", true, {s3}};
    // The whole chapter is excluded, together with its text X1.
    Item gone{"Folder", "Deleted Chapter", "C9", "", "", false, {{"Text", "x", "X1", "", "", true, {}}}};
    Item p1{"Folder", "Part One", "P1", "0", "", true, {ch1, gone}};
    Item p2{"Folder", "Part Two", "P2", "", "", true, {ch2}};
    std::string f = folder;
    // Synopses sit beside content as synopsis.txt. C2's synopsis belongs to the chapter folder
    // itself, while The Harbour's is built from its scenes. The __MACOSX entry is junk that must
    // be ignored.
    return {
        {f + "Night Boats.scrivx", scrivx({p1, p2}, "<ProjectProperties><ProjectTitle>Night Boats</ProjectTitle>"
                                                    "<FullName>Jane Doe</FullName></ProjectProperties>")},
        {f + "Files/Data/S1/content.rtf", rtf("The dock was quiet.{\\footnote First note.}\\par")},
        {f + "Files/Data/S1/synopsis.txt", "Arrival at the dock."},
        {f + "Files/Data/S2/content.rtf", rtf("\\outlinelevel0 Chapter 9\\par\\pard The boat waited.{\\footnote Second note.}\\par")},
        {f + "Files/Data/S2/synopsis.txt", "They board."},
        {f + "Files/Data/CUT/content.rtf", rtf("This scene was cut.\\par")},
        {f + "Files/Data/S3/content.rtf", rtf("Rain.\\par")},
        {f + "Files/Data/C2/synopsis.txt", "The crossing."},
        {f + "Files/Data/X1/content.rtf", rtf("Deleted words.\\par")},
        {f + "Files/Data/research-notes/content.rtf", rtf("Research words.\\par")},
        {"__MACOSX/" + f + "._Night Boats.scrivx", "junk"},
    };
}

const Json* byTitle(const Json& book, const std::string& title) {
    for (const Json& el : book["elements"])
        if (str(el, "title") == title) return &el;
    return nullptr;
}

TEST(ScrivConv, PartsChaptersAndScenes) {
    // packageFromZip reads the archive into files; scrivConv then finds the binder and builds one
    // HTML text with one metadata entry per part or chapter.
    auto files = packageFromZip(zipOf(novel()));
    ASSERT_TRUE(files.ok());
    auto record = scrivConv(*files, "Night Boats.zip");
    ASSERT_TRUE(record.ok()) << record.error();
    const ConvertResult& conv = record->conv;
    EXPECT_EQ(conv.title, "Night Boats");
    EXPECT_EQ(conv.author, "Jane Doe");
    // The name of the package folder is reported, not the zip's.
    EXPECT_EQ(record->fileName, "Night Boats.scriv");
    // Part One, The Harbour, Part Two, Open Water.
    ASSERT_EQ(conv.meta.size(), 4u);
    EXPECT_EQ(conv.meta[0], (Json{{"synopsis", ""}, {"status", "todo"}, {"label", ""}}));
    EXPECT_EQ(conv.meta[1], (Json{{"synopsis", "Dock: Arrival at the dock.\nBoat: They board."},
                                  {"status", "revised"},
                                  {"label", "blue"}}));
    EXPECT_EQ(conv.meta[3]["synopsis"], "The crossing.");
    // Lower-case "cut" could come only from the cut scene's text, and Deleted and Research only
    // from excluded items.
    EXPECT_EQ(conv.html.find("cut"), std::string::npos);
    EXPECT_EQ(conv.html.find("Deleted"), std::string::npos);
    EXPECT_EQ(conv.html.find("Research"), std::string::npos);
    // Each document's notes keep names of their own.
    EXPECT_NE(conv.html.find("id=\"footnote-d1-1\""), std::string::npos);
    EXPECT_NE(conv.html.find("id=\"footnote-d2-1\""), std::string::npos);
}

TEST(ScrivConv, ImportsAsABook) {
    auto files = packageFromZip(zipOf(novel()));
    ASSERT_TRUE(files.ok());
    // The same conversion runs, then the result is built into a book.
    auto made = importScrivener(*files, "Night Boats.zip");
    ASSERT_TRUE(made.ok()) << made.error();
    const Json& book = made->book;
    EXPECT_EQ(str(book, "title"), "Night Boats");
    EXPECT_EQ(str(book, "author"), "Jane Doe");
    EXPECT_EQ(book["importSource"]["ext"], "scriv");
    std::vector<std::string> bodyTypes;
    for (const Json& el : book["elements"])
        if (str(el, "type") == "part" || str(el, "type") == "chapter")
            bodyTypes.push_back(str(el, "type") + ":" + str(el, "title"));
    // "Part One" reads as part one, numbered, without a title of its own.
    EXPECT_EQ(bodyTypes, (std::vector<std::string>{"part:", "chapter:The Harbour", "part:", "chapter:Open Water"}));
    const Json* harbour = byTitle(book, "The Harbour");
    ASSERT_NE(harbour, nullptr);
    std::string html = str(*harbour, "html");
    // Scenes between scene breaks; a heading inside a scene stays a subhead.
    EXPECT_NE(html.find("The dock was quiet."), std::string::npos);
    // Scenes within a chapter are separated by a horizontal rule.
    EXPECT_NE(html.find("<hr>"), std::string::npos);
    // The level-0 outline heading inside scene Boat becomes an h2, not a new chapter.
    EXPECT_NE(html.find("Chapter 9</h2>"), std::string::npos);
    EXPECT_LT(html.find("The dock was quiet."), html.find("The boat waited."));
    EXPECT_EQ(str(*harbour, "status"), "revised");
    EXPECT_EQ(str(*harbour, "label"), "blue");
    EXPECT_EQ(str(*harbour, "synopsis"), "Dock: Arrival at the dock.\nBoat: They board.");
    for (const Json& el : book["elements"])
        if (str(el, "type") == "part") {
            EXPECT_EQ(str(el, "status"), "todo");  // the first part's
            break;
        }
    EXPECT_EQ(str(*byTitle(book, "Open Water"), "synopsis"), "The crossing.");
    // Each document's footnote becomes a note of its own, two distinct ones here.
    ASSERT_EQ(book["notes"].size(), 2u);
    std::vector<std::string> notes;
    for (const auto& [id, n] : book["notes"].items()) notes.push_back(str(n, "html"));
    EXPECT_NE(notes[0], notes[1]);
}

TEST(ScrivConv, OlderProjectsAndFolders) {
    // Files/Docs/ID.rtf, the project at the top of the package, read from a folder.
    namespace fs = std::filesystem;
    // The process id keeps this folder apart from other test runs.
    fs::path dir = fs::temp_directory_path() / ("scriv-test-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Files/Docs");
    // Writes a file relative to the temporary project folder.
    auto write = [&](const std::string& rel, const std::string& bytes) {
        std::ofstream(dir / rel, std::ios::binary) << bytes;
    };
    // Older binders use an ID attribute and keep each document as Files/Docs/ID.rtf with
    // ID_synopsis.txt beside it.
    write("project.scrivx",
          "<ScrivenerProject><Binder><BinderItem ID=\"0\" Type=\"DraftFolder\"><Children>"
          "<BinderItem ID=\"7\" Type=\"Text\"><Title>Only Chapter</Title></BinderItem>"
          "<BinderItem ID=\"../../etc/passwd\" Type=\"Text\"><Title>Sneaky</Title></BinderItem>"
          "</Children></BinderItem></Binder></ScrivenerProject>");
    write("Files/Docs/7.rtf", rtf("Old words.\\par"));
    write("Files/Docs/7_synopsis.txt", "Old synopsis.");
    auto files = packageFromFolder(dir.string());
    ASSERT_TRUE(files.ok()) << files.error();
    auto record = scrivConv(*files, "my_old-project.scriv");
    // The folder is removed before any assertion can end the test early.
    fs::remove_all(dir);
    ASSERT_TRUE(record.ok()) << record.error();
    // With no project title, the title comes from the given name, with underscores and dashes
    // turned into spaces and the extension dropped.
    EXPECT_EQ(record->conv.title, "my old project");
    EXPECT_EQ(record->fileName, "my_old-project.scriv");
    EXPECT_NE(record->conv.html.find("Old words."), std::string::npos);
    EXPECT_EQ(record->conv.meta[0]["synopsis"], "Old synopsis.");
    // The item whose ID holds path steps still appears, by its title, as a heading.
    EXPECT_NE(record->conv.html.find("<h1>Sneaky</h1>"), std::string::npos);
}

TEST(ScrivConv, Failures) {
    // Zips the files, converts them and returns "ok" or the error text.
    auto conv = [](const Files& f) {
        auto files = packageFromZip(zipOf(f));
        EXPECT_TRUE(files.ok());
        auto r = scrivConv(*files, "x.zip");
        return r.ok() ? std::string("ok") : r.error();
    };
    // A .scrivx under __MACOSX doesn't count.
    EXPECT_EQ(conv({{"a.rtf", rtf("x")}, {"__MACOSX/p.scrivx", "x"}}),
              "That doesn\u2019t look like a Scrivener project: there\u2019s no .scrivx file in it.");
    EXPECT_EQ(conv({{"p.scriv/p.scrivx", "<ScrivenerProject><Binder></Binder></ScrivenerProject>"}}),
              "No Draft (Manuscript) folder was found in that Scrivener project.");
    // XML that can't be parsed gives the same error as a binder without a draft.
    EXPECT_EQ(conv({{"p.scriv/p.scrivx", "not xml <"}}),
              "No Draft (Manuscript) folder was found in that Scrivener project.");
    // A draft whose only item is excluded from compile counts as empty.
    EXPECT_EQ(conv({{"p.scriv/p.scrivx", scrivx({{"Text", "Cut", "C", "", "", false, {}}})}}),
              "The Draft folder in that project is empty.");
    // A string that is no zip reads as a package with no .scrivx.
    EXPECT_EQ(importScrivener(std::string("not a zip"), "x.scriv").error(),
              "That doesn\u2019t look like a Scrivener project: there\u2019s no .scrivx file in it.");
}

TEST(ScrivConv, TextAfterAPartKeepsTheChaptersFields) {
    Item ch{"Text", "Alone", "A1", "3", "", true, {}};
    // The part has a text of its own (P1's content) before its chapter folder. The chapter must
    // still get its own status 1, read as draft, not its scene's status 3.
    Item part{"Folder", "Part One", "P1", "", "", true, {{"Folder", "Chapter Folder", "F1", "1", "", true, {ch}}}};
    auto files = packageFromZip(zipOf({{"b.scriv/b.scrivx", scrivx({part})},
                                      {"b.scriv/Files/Data/P1/content.rtf", rtf("A word about the part.\\par")},
                                      {"b.scriv/Files/Data/A1/content.rtf", rtf("Scene.\\par")}}));
    ASSERT_TRUE(files.ok());
    auto made = importScrivener(*files, "b.zip");
    ASSERT_TRUE(made.ok()) << made.error();
    const Json* chapter = byTitle(made->book, "Chapter Folder");
    ASSERT_NE(chapter, nullptr);
    EXPECT_EQ(str(*chapter, "status"), "draft");
}

// Synopses and the binder are text like the documents and share their
// limit; a binder may name one synopsis any number of times, and each time
// counts.
TEST(ScrivConv, SynopsesAndTheBinderCountAgainstTheTextLimit) {
    ConvertOptions options;
    // The limit is 8192 bytes, which the error reports as 8 KB.
    options.maxText = 8192;
    const std::string TOO_MUCH = "This manuscript is too large to import: it holds more than 8 KB of text.";
    auto items = [](int n) {
        std::vector<Item> out;
        // Every item has UUID S, so all of them name the same document and synopsis.
        for (int i = 0; i < n; ++i) out.push_back({"Text", "Scene", "S", "", "", true, {}});
        return out;
    };
    struct Case {
        const char* name;
        std::string binder;
        std::string synopsis;
        const char* error;  // "" when it reads
    } cases[] = {
        {"ten items naming one synopsis", scrivx(items(10)), std::string(200, 's'), ""},
        {"sixty items naming it", scrivx(items(60)), std::string(200, 's'), TOO_MUCH.c_str()},
        {"one synopsis over the limit", scrivx(items(1)), std::string(9000, 's'), TOO_MUCH.c_str()},
        {"a binder over the limit",
         scrivx(items(1), "<ProjectProperties><ProjectTitle>" + std::string(9000, 't') + "</ProjectTitle></ProjectProperties>"),
         "", TOO_MUCH.c_str()},
    };
    // Ten items naming a 200-character synopsis count 2000 and read; sixty count 12000 and fail.
    // One synopsis of 9000 fails by itself, and so does a binder pushed past 8192 by a
    // 9000-character project title.
    for (const Case& k : cases) {
        auto files = packageFromZip(zipOf({{"p.scriv/p.scrivx", k.binder},
                                           {"p.scriv/Files/Data/S/content.rtf", rtf("Words.\\par")},
                                           {"p.scriv/Files/Data/S/synopsis.txt", k.synopsis}}));
        ASSERT_TRUE(files.ok()) << k.name;
        auto record = scrivConv(*files, "p.zip", options);
        // An empty error string means the case must read.
        if (*k.error) {
            ASSERT_FALSE(record.ok()) << k.name;
            EXPECT_EQ(record.error(), k.error) << k.name;
        } else {
            EXPECT_TRUE(record.ok()) << k.name << ": " << record.error();
        }
    }
}

}  // namespace
}  // namespace orvelle::import
