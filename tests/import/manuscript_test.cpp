// Manuscripts becoming books: headings to elements, notes, title pages and
// dedications, the guesses from text and names, whole files through the
// dispatch, the corpus novels, and chapters added to an open book.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/import/convert.h"
#include "core/import/manuscript.h"
#include "core/model/book.h"
#include "core/model/util.h"

namespace orvelle::import {
namespace {

using model::str;

// Reads the whole file as raw bytes. A path that can't be opened gives an empty string, not an
// error, and the corpus test relies on that to skip itself.
std::string readPath(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Fixtures are found under the source tree through the ORVELLE_SOURCE_DIR macro, so the test
// doesn't depend on the working directory.
std::string fixture(const std::string& name) {
    return readPath(std::string(ORVELLE_SOURCE_DIR) + "/tests/import/fixtures/" + name);
}
// The corpus lives at a fixed absolute path outside the source tree. When it is absent, the result
// is empty.
std::string corpus(const std::string& name) { return readPath("/work/shared/corpus/" + name); }

TEST(ClassifyHeading, Shapes) {
    struct Case {
        const char* text;
        const char* type;
        const char* title;
        bool numbered;
    };
    // In these cases "Chapter N" gives an empty title and the text after a separator becomes the
    // title. "Chapter" with no number is unnumbered. "Acknowledgements" comes back spelled
    // "Acknowledgments". A heading with no recognised word, such as "The Storm", is a numbered
    // chapter titled with its whole text.
    const Case cases[] = {
        {"Chapter 1", "chapter", "", true},
        {"Chapter 1: Arrival", "chapter", "Arrival", true},
        {"Chapter :: Interlude", "chapter", "Interlude", false},
        {"Chapter::Interlude", "chapter", "Interlude", false},
        {"CHAPTER XII \u2014 The End.", "chapter", "The End.", true},
        {"Part Two", "part", "", true},
        {"Acknowledgements", "acknowledgments", "Acknowledgments", true},
        {"About the Author", "about", "About the Author", true},
        {"Notes on Contributors", "about", "Notes on Contributors", true},
        {"Prologue", "prologue", "Prologue", true},
        {"The Storm", "chapter", "The Storm", true},
    };
    for (const Case& c : cases) {
        HeadingClass h = classifyHeading(c.text);
        EXPECT_EQ(h.type, c.type) << c.text;
        EXPECT_EQ(h.title, c.title) << c.text;
        EXPECT_EQ(h.numbered, c.numbered) << c.text;
    }
}

// A flat view of one element, so tests can compare plain strings. `numbered` is true unless the
// element says false outright.
struct Brief {
    std::string type, title, html;
    bool numbered = true;
    std::string author;
};
// An element with no "numbered" key counts as numbered, because only an explicit false clears it.
std::vector<Brief> briefs(const json::Json& elements) {
    std::vector<Brief> out;
    for (const json::Json& el : elements)
        out.push_back({str(el, "type"), str(el, "title"), str(el, "html"), !model::isFalse(el, "numbered"),
                       str(el, "author")});
    return out;
}

TEST(SplitDocument, HeadingsToElements) {
    auto els = briefs(splitDocument(
        "<p>Opening words.</p><h1>Chapter 4</h1><h1>The Storm</h1><p>Rain.</p>"
        "<h1 data-type=\"epilogue\">Later</h1><p>Done.</p><h1 class=\"hidden-heading\">Chapter 5</h1>"
        "<p class=\"el-subtitle\">Sub</p><p>x</p><h1>Part One</h1><p></p><h1>Acknowledgements</h1><p>Thanks.</p>"));
    // There are seven sections (the opening text and six headings) but six elements. The bare
    // "Chapter 4" with nothing under it folds into the "The Storm" heading that follows it, and
    // that element takes the named title.
    ASSERT_EQ(els.size(), 6u);
    EXPECT_EQ(els[0].type, "chapter");
    EXPECT_EQ(els[0].title, "");
    EXPECT_EQ(els[0].html, "<p>Opening words.</p>");
    EXPECT_EQ(els[1].type, "chapter");
    EXPECT_EQ(els[1].title, "The Storm");
    EXPECT_TRUE(els[1].numbered);
    EXPECT_EQ(els[1].html, "<p>Rain.</p>");
    EXPECT_EQ(els[2].type, "epilogue");
    EXPECT_EQ(els[2].title, "Later");
    EXPECT_EQ(els[4].type, "part");
    EXPECT_EQ(els[5].type, "acknowledgments");
    // The hidden-heading class turns into showHeading false, and the el-subtitle paragraph right
    // after the heading becomes the element's subtitle, not part of its body.
    json::Json raw = splitDocument("<h1 class=\"hidden-heading\">Chapter 5</h1><p class=\"el-subtitle\">Sub</p><p>x</p>");
    EXPECT_TRUE(model::isFalse(raw[0], "showHeading"));
    EXPECT_EQ(str(raw[0], "subtitle"), "Sub");
    EXPECT_FALSE(raw[0].contains("html") && str(splitDocument("<h1>Part One</h1>")[0], "html") != "");
}

TEST(SplitDocument, AnthologyStoriesWithBylines) {
    // Under a part, each h2 is a story. The italic paragraph after the story's heading is taken as
    // its author, with or without "by", and the stories are unnumbered.
    auto els = briefs(splitDocument(
        "<h1>Part One</h1><h2>The Boat</h2><p><em>by Ann Lee</em></p><p>Story.</p>"
        "<h2>Night</h2><p><em>Jan van Berg</em></p><p>Other.</p>"));
    ASSERT_EQ(els.size(), 3u);
    EXPECT_EQ(els[0].type, "part");
    EXPECT_EQ(els[1].title, "The Boat");
    EXPECT_EQ(els[1].author, "Ann Lee");
    EXPECT_FALSE(els[1].numbered);
    EXPECT_EQ(els[2].author, "Jan van Berg");
    // Outside an anthology an italic line needs its "by" to be a by-line.
    auto plain = briefs(splitDocument("<h1>Chapter 1</h1><p><em>Ann Lee</em></p><p>Text.</p>"));
    EXPECT_EQ(plain[0].author, "");
}

TEST(SplitDocument, DedicationPage) {
    // The empty paragraph splits the opening text. The short line before it becomes a dedication,
    // listed as els[1], while the text after it stays the untitled opening at els[0], ahead of
    // "Chapter 1".
    auto els = briefs(splitDocument("<p>For my mother.</p><p></p><p>It began.</p><h1>Chapter 1</h1><p>x</p>"));
    ASSERT_EQ(els.size(), 3u);
    EXPECT_EQ(els[0].type, "chapter");
    EXPECT_EQ(els[0].html, "<p>It began.</p>");
    EXPECT_EQ(els[1].type, "dedication");
    EXPECT_EQ(els[1].title, "Dedication");
    EXPECT_EQ(els[1].html, "<p>For my mother.</p>");
    // With no empty paragraph, a short line opening with "To" is still a dedication. An ordinary
    // opening sentence stays a chapter.
    auto only = briefs(splitDocument("<p>To Sam</p><h1>Chapter 1</h1><p>x</p>"));
    EXPECT_EQ(only[0].type, "dedication");
    auto none = briefs(splitDocument("<p>Tomorrow came.</p><h1>Chapter 1</h1><p>x</p>"));
    EXPECT_EQ(none[0].type, "chapter");
}

// A titled section before the first "Chapter N" is front matter or an
// unnumbered opening, never chapter 1: the chapters keep their numbers.
TEST(SplitDocument, TitledSectionsBeforeChapterOneAreNotNumbered) {
    // Sixty words, so a section counts as long prose and not as a short dedication line.
    std::string prose = "<p>";
    for (int i = 0; i < 60; ++i) prose += "word ";
    prose += "</p>";
    struct Case {
        const char* heading;
        std::string body;
        const char* type;
        bool numbered;
    };
    const Case cases[] = {
        // A dedication letter opens with its salutation; a short one is a dedication whatever it says.
        {"To M. Talleyrand Perigord, Late Bishop of Autun", "<p>Sir:\u2014</p>" + prose, "dedication", true},
        {"For Anna", "<p>Who kept the light on.</p>", "dedication", true},
        {"In Memory of My Father", "<p>Dear Dad,</p>" + prose, "dedication", true},
        {"Introduction", prose, "introduction", true},
        {"Introduction to the Second Edition", prose, "introduction", true},
        {"Author\u2019s Preface", prose, "preface", true},
        {"A Foreword", prose, "foreword", true},
        {"The Night Before", prose, "chapter", false},
        // Prose under a heading that only starts like a dedication opens the story.
        {"To Begin With", prose, "chapter", false},
    };
    for (const Case& c : cases) {
        // Each case has its titled section followed by two numbered chapters, so there are always
        // three elements. The first keeps the heading as its title, and "Chapter 1" stays
        // numbered.
        json::Json els = splitDocument(std::string("<h1>") + c.heading + "</h1>" + c.body +
                                       "<h1>Chapter 1</h1><p>One.</p><h1>Chapter 2</h1><p>Two.</p>");
        ASSERT_EQ(els.size(), 3u) << c.heading;
        EXPECT_EQ(str(els[0], "type"), c.type) << c.heading;
        EXPECT_EQ(str(els[0], "title"), c.heading) << c.heading;
        EXPECT_EQ(!model::isFalse(els[0], "numbered"), c.numbered) << c.heading;
        EXPECT_EQ(str(els[1], "type"), "chapter");
        EXPECT_TRUE(!model::isFalse(els[1], "numbered"));
    }
    // A dedication with a heading of its own shows it and is listed; a long
    // one is set at the top of its page in plain text.
    json::Json letter = splitDocument("<h1>To the Reader</h1><p>Sir:\u2014</p><p>" + std::string(300, 'a') +
                                      " b c d e f g h i j k l m n o p q r s t u v w x y z a b c d e f g h i j k l m n"
                                      " o p q r s t u v w x y z</p><h1>Chapter 1</h1><p>x</p>");
    EXPECT_EQ(str(letter[0], "type"), "dedication");
    EXPECT_TRUE(model::isTrue(letter[0], "showHeading"));
    EXPECT_TRUE(model::isTrue(letter[0], "toc"));
    EXPECT_EQ(letter[0]["headOwn"], (json::Json{{"place", "top"}, {"text", "plain"}}));
    json::Json shortOne = splitDocument("<h1>For Anna</h1><p>With love.</p><h1>Chapter 1</h1><p>x</p>");
    EXPECT_FALSE(shortOne[0].contains("headOwn"));
    // Without numbered chapter headings, named headings are the chapters.
    json::Json named = splitDocument("<h1>To the Sea</h1><p>a</p><h1>The Storm</h1><p>b</p>");
    EXPECT_EQ(str(named[0], "type"), "chapter");
    EXPECT_TRUE(!model::isFalse(named[0], "numbered"));
    // After "Chapter 1" a heading that opens with "To" is a chapter's title.
    json::Json later = splitDocument("<h1>Chapter 1</h1><p>a</p><h1>To the Sea</h1><p>b</p>");
    EXPECT_EQ(str(later[1], "type"), "chapter");
}

TEST(ManuscriptElements, NotesTitlePageAndHashes) {
    ConvertResult conv;
    // The title paragraph sets the title. The by-line's "by " and final full stop are stripped to
    // give the author, and "Translated by" makes a contributor with the role "trl". The notes list
    // at the end is taken out of the text.
    conv.html =
        "<p class=\"doc-title\">Night Boats</p><p>by Ann Lee.</p><p>Translated by Bo Ek</p>"
        "<h1>Chapter 1</h1><p>Text<sup><a href=\"#footnote-1\" id=\"footnote-ref-1\">1</a></sup> and"
        "<sup><a href=\"#endnote-1\">1</a></sup>.</p>"
        "<ol><li id=\"footnote-1\"><p>Foot. <a href=\"#footnote-ref-1\">↑</a></p></li><li id=\"endnote-1\"><p>End.</p></li></ol>";
    Found found;
    // manuscriptElements writes the title, author and contributors back into `conv`, and the notes
    // into `found`. It returns only the elements.
    json::Json els = manuscriptElements(conv, found);
    ASSERT_EQ(els.size(), 1u);
    EXPECT_EQ(conv.title, "Night Boats");
    EXPECT_EQ(conv.author, "Ann Lee");
    ASSERT_EQ(conv.contributors.size(), 1u);
    EXPECT_EQ(conv.contributors[0].role, "trl");
    ASSERT_EQ(found.notes.size(), 2u);
    std::string html = str(els[0], "html");
    EXPECT_EQ(html.find("<ol"), std::string::npos) << html;
    int foot = 0, end = 0;
    for (const auto& [id, note] : found.notes.items()) {
        // Each note is linked from the text by its id in a data-note attribute. The note's own
        // back-link ("↑") is dropped from its html, which leaves "<p>Foot. </p>".
        EXPECT_NE(html.find("data-note=\"" + id + "\""), std::string::npos) << html;
        if (str(note, "kind") == "foot") {
            ++foot;
            EXPECT_EQ(str(note, "html"), "<p>Foot. </p>");
        } else {
            ++end;
        }
    }
    EXPECT_EQ(foot, 1);
    EXPECT_EQ(end, 1);
    EXPECT_TRUE(model::isTrue(els[0], "fromImport"));
    // importText is the hash of the element's plain text, so that later edits can be detected
    // against the imported wording.
    EXPECT_EQ(str(els[0], "importText"), hashText(importPlainText(html)));

    ConvertResult empty;
    // A chapter whose body is only whitespace gives no element at all, and an empty list.
    empty.html = "<h1>Chapter 1</h1><p> </p>";
    Found nothing;
    EXPECT_TRUE(manuscriptElements(empty, nothing).empty());
}

TEST(ManuscriptElements, HeadingPictures) {
    std::string pic = "data:image/png;base64,iVBORw0KGgo=";
    ConvertResult conv;
    conv.html = "<h1>Chapter 1</h1><p><img src=\"" + pic + "\" alt=\"Map\"></p><p>Text.</p><h1>Chapter 2</h1><p><img src=\"" +
                pic + "\"></p><p>More.</p>";
    Found found;
    // A picture as the first paragraph of a chapter is lifted out into headImage. The two
    // identical pictures share one entry in found.headImages, which takes its alt from the first,
    // and the picture's paragraph is removed from the body.
    json::Json els = manuscriptElements(conv, found);
    ASSERT_EQ(els.size(), 2u);
    ASSERT_EQ(found.headImages.size(), 1u);
    EXPECT_EQ(str(els[0], "headImage"), str(els[1], "headImage"));
    EXPECT_EQ(str(found.headImages[str(els[0], "headImage")], "alt"), "Map");
    EXPECT_EQ(str(els[0], "html"), "<p>Text.</p>");
}

TEST(HashText, MatchesThePageHash) {
    // The part after the colon is the text's length: "ab" has 2 characters and the fox sentence
    // has 43.
    EXPECT_EQ(hashText("ab"), "3ho2w:2");
    EXPECT_EQ(hashText("The quick brown fox jumps over the lazy dog"), "endqzi:43");
    // Tags are removed, &nbsp; becomes a space, and whitespace is collapsed and trimmed at both
    // ends, which leaves "a b c".
    EXPECT_EQ(importPlainText("<p>a&nbsp;<b>b</b></p>\n<p> c</p>"), "a b c");
}

TEST(Guesses, Language) {
    // Builds n copies, each followed by a space. Ten copies of a marker sentence give over a
    // hundred words, enough to guess from. Four words give "".
    auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s + " ";
        return out;
    };
    EXPECT_EQ(guessLanguage(repeat("the cat sat on the mat and it was happy with her", 10)), "en");
    EXPECT_EQ(guessLanguage(repeat("der Hund und die Katze sind nicht hier mit dem Ball", 10)), "de");
    EXPECT_EQ(guessLanguage(repeat("och hon sa att det var en bra dag för honom", 10)), "sv");
    // Danish and Norwegian share most marker words; their own words decide.
    EXPECT_EQ(guessLanguage(repeat("han kom hjem af skolen og det var en god dag for hun", 10)), "da");
    EXPECT_EQ(guessLanguage(repeat("han kom heim av skulen og det var ikkje ein god dag for ho", 10)), "no");
    EXPECT_EQ(guessLanguage("too few words here"), "");

    // A language word in the file name decides. languageCode drops the region, maps "nb" to "no",
    // knows a language's own name, and gives "" for a code it doesn't know.
    EXPECT_EQ(languageFromName("My Book - French edition.docx"), "fr");
    EXPECT_EQ(languageFromName("Boken svenska.docx"), "sv");
    EXPECT_EQ(languageFromName("Plain.docx"), "");
    EXPECT_EQ(languageCode("en-GB"), "en");
    EXPECT_EQ(languageCode("pt_BR"), "pt");
    EXPECT_EQ(languageCode("nb"), "no");
    EXPECT_EQ(languageCode("Deutsch"), "de");
    EXPECT_EQ(languageCode("xx"), "");
}

TEST(Guesses, TitlesSeriesAndEditions) {
    // Edition words and the extension are stripped and underscores become spaces. A name that is
    // only an edition word stays, and "print" inside a longer word is left alone.
    EXPECT_EQ(titleFromFileName("The_Long_Road - Large Print.docx"), "The Long Road");
    EXPECT_EQ(titleFromFileName("Night Boats (Paperback).docx"), "Night Boats");
    EXPECT_EQ(titleFromFileName("Le Livre - French ebook.epub"), "Le Livre");
    EXPECT_EQ(titleFromFileName("Print.docx"), "Print");
    EXPECT_EQ(titleFromFileName("Blueprint.docx"), "Blueprint");

    struct Case {
        const char* name;
        const char* series;
        const char* number;
        const char* title;
    };
    const Case cases[] = {
        {"The Long Road (Harbour Series, Book 2)", "Harbour Series", "2", "The Long Road"},
        {"Harbour Series Book Three - The Long Road.docx", "Harbour Series", "3", "The Long Road"},
        {"The Long Road - Harbour Series Book 2.docx", "Harbour Series", "2", "The Long Road"},
        {"Harbour #4 The Storm.md", "Harbour", "4", "The Storm"},
        {"Harbour 5: The Calm.txt", "Harbour", "5", "The Calm"},
    };
    for (const Case& c : cases) {
        auto s = seriesFromName(c.name);
        ASSERT_TRUE(s.has_value()) << c.name;
        EXPECT_EQ(s->series, c.series) << c.name;
        EXPECT_EQ(s->number, c.number) << c.name;
        EXPECT_EQ(s->title, c.title) << c.name;
    }
    // A number after "Chapter" or "Draft" is not a series number, and a plain title has no series.
    EXPECT_FALSE(seriesFromName("Chapter 3 - The Storm.docx").has_value());
    EXPECT_FALSE(seriesFromName("Draft 2: Notes.docx").has_value());
    EXPECT_FALSE(seriesFromName("Night Boats.docx").has_value());

    // The match ignores case and extra spaces and gives a canonical label, so "hard cover" becomes
    // "Hardcover". "print" inside "blueprint" doesn't count.
    EXPECT_EQ(editionFromNames({"The Long Road (Harbour Series, Book 2) - Large  Print"}), "Large Print");
    EXPECT_EQ(editionFromNames({"book_paperback"}), "Paperback");
    EXPECT_EQ(editionFromNames({"book hard cover"}), "Hardcover");
    EXPECT_EQ(editionFromNames({"book (print)"}), "Print");
    EXPECT_EQ(editionFromNames({"blueprint"}), "");
}

TEST(ImportFile, ManuscriptBecomesABook) {
    std::string md = "# Chapter 1: Arrival\n\nThe boat came in.\n\n# Chapter 2\n\nMorning.\n\n# Acknowledgements\n\nThanks.\n";
    ImportBatch batch;
    // nowMs is milliseconds since the epoch, so 1000 becomes the timestamp one second past 1970.
    auto books = importFile("The Long Road (Harbour Series, Book 2) - Large Print.md", md, &batch, {.nowMs = 1000, .convert = {}});
    ASSERT_TRUE(books.ok()) << books.error();
    ASSERT_EQ(books->size(), 1u);
    const json::Json& book = (*books)[0].book;
    EXPECT_EQ(str(book, "title"), "The Long Road");
    EXPECT_EQ(str(book, "seriesName"), "Harbour Series");
    EXPECT_EQ(str(book, "seriesNumber"), "2");
    EXPECT_EQ(str(book, "editionLabel"), "Large Print");
    EXPECT_EQ(str(book["importSource"], "at"), "1970-01-01T00:00:01.000Z");
    std::vector<std::string> types;
    for (const json::Json& el : book["elements"]) types.push_back(str(el, "type"));
    EXPECT_EQ(types, (std::vector<std::string>{"title", "copyright", "toc", "chapter", "chapter", "acknowledgments"}));
    EXPECT_EQ((*books)[0].message, "Imported 2 chapters and 1 other element from The Long Road (Harbour Series, Book 2) - Large Print.md");
    EXPECT_EQ(batch.done, std::vector<std::string>{"The Long Road"});
}

// The subtitle and the file's regional language come into the book.
TEST(ImportFile, SubtitleAndRegionalLanguageAreKept) {
    std::string text;
    // Thirty English sentences, enough for guessLanguage to settle on "en". A tag is kept only
    // when its language agrees with that guess.
    for (int i = 0; i < 30; ++i) text += "The cat sat on the mat and it was happy with her. ";
    struct Case {
        const char* name;
        std::string bytes;
        const char* subtitle;
        const char* language;
    };
    const Case cases[] = {
        {"a.md", "---\ntitle: Boats\nsubtitle: A Novel\nlang: en-GB\n---\n\n# Chapter 1\n\n" + text + "\n", "A Novel", "en-GB"},
        {"b.md", "---\nlang: en_us\n---\n\n# Chapter 1\n\n" + text + "\n", "", "en-US"},
        // A tag of another language than the text is written in is not kept.
        {"c.md", "---\nlang: de-AT\n---\n\n# Chapter 1\n\n" + text + "\n", "", "en"},
        {"d.html", "<html lang=\"en-GB\"><body><header id=\"title-block-header\"><h1 class=\"title\">Boats</h1>"
                   "<p class=\"subtitle\">A Novel</p></header><h1>Chapter 1</h1><p>" + text + "</p></body></html>",
         "A Novel", "en-GB"},
    };
    for (const Case& c : cases) {
        auto books = importFile(c.name, c.bytes, nullptr);
        ASSERT_TRUE(books.ok()) << c.name << ": " << books.error();
        const json::Json& book = (*books)[0].book;
        EXPECT_EQ(str(book, "subtitle"), c.subtitle) << c.name;
        EXPECT_EQ(str(book, "language"), c.language) << c.name;
    }
    // The tag is normalised as script in title case and region in capitals. It comes back "" when
    // it adds nothing to the base language or holds a character a tag can't have.
    EXPECT_EQ(regionalLanguage("sr_latn_rs", "sr"), "sr-Latn-RS");
    EXPECT_EQ(regionalLanguage("en", "en"), "");
    EXPECT_EQ(regionalLanguage("en-GB!", "en"), "");
}

TEST(ImportFile, ProblemsInTheAuthorsWords) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* sentence;
    };
    const Case cases[] = {
        {"a.docx", "", "\u201Ca.docx\u201D is empty: there\u2019s nothing in it to import."},
        {"a.pdf", "%PDF", "Orvelle can import Word (.docx), Vellum, EPUB, OpenDocument (.odt), RTF, Markdown, HTML and plain text files."},
        {"a.epub", "\x89PNG\r\n", "\u201Ca.epub\u201D is a picture, not a .epub file. To put a picture in a chapter, use the + button above the text and choose Image."},
        {"a.rtf", "garbage", "\u201Ca.rtf\u201D couldn\u2019t be read: it may be damaged or not finished saving. Open it in the program that made it, save it again, and try once more."},
        {"a.txt", "   \n\n", "No text found in that file."},
        {"Book.scrivx", "x", "\u201CBook.scrivx\u201D is a Scrivener project, or part of one. To bring the whole project in, choose Import \u25B8 Import Scrivener Project\u2026 and pick the .scriv project (no need to compress it)."},
    };
    // One batch collects a failure reason from every case, so the summary reports all six as added
    // nothing.
    ImportBatch batch;
    for (const Case& c : cases) {
        auto r = importFile(c.name, c.bytes, &batch);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error(), c.sentence) << c.name;
    }
    EXPECT_EQ(batch.reasons.size(), std::size(cases));
    json::Json report = importSummary(batch, std::size(cases), false);
    EXPECT_EQ(report["title"], "Added 0 to your Library");

    ImportBatch one;
    (void)importFile("a.pdf", "x", &one);
    json::Json alone = importSummary(one, 1, false);
    EXPECT_EQ(alone["title"], "Couldn\u2019t Import");
    ImportBatch good;
    // A batch with one success and the open flag set reports the book as opened and also in the
    // Library.
    good.done = {"Boats"};
    EXPECT_EQ(importSummary(good, 1, true)["text"], "Opened \u201CBoats\u201D. It\u2019s in your Library too.");
}

// What a book holds, counted the way a reader sees it.
struct Shape {
    int numbered = 0;        // numbered chapters
    int quotes = 0;          // quotation blocks in the text
    int verse = 0;           // verse blocks, in the text and the notes
    int breaks = 0;          // scene breaks
    std::size_t notes = 0;
    std::vector<std::string> front;  // types before the first chapter, after the title page
};
int occurrences(const std::string& s, const std::string& what) {
    int n = 0;
    // The search restarts one byte after each match, so overlapping matches are each counted.
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}
Shape shapeOf(const json::Json& book) {
    Shape out;
    // `body` turns true at the first chapter and stays true. Everything before it except the title
    // page goes into `front`.
    bool body = false;
    for (const json::Json& el : book["elements"]) {
        std::string type = str(el, "type"), html = str(el, "html");
        if (type == "chapter") body = true;
        if (!body && type != "title") out.front.push_back(type);
        if (type == "chapter" && !model::isFalse(el, "numbered")) ++out.numbered;
        // "<blockquote>" doesn't match a verse block's opening tag, so quotations and verse are
        // counted apart. Verse inside notes is counted as well, on the next loop.
        out.quotes += occurrences(html, "<blockquote>");
        out.verse += occurrences(html, "<blockquote class=\"verse\">");
        out.breaks += occurrences(html, "<hr");
    }
    for (const auto& [id, note] : book["notes"].items()) out.verse += occurrences(str(note, "html"), "<blockquote class=\"verse\">");
    out.notes = book["notes"].size();
    return out;
}

// The corpus novels come through whole in every format we have of them: a
// dedication letter and an introduction before "Chapter 1" are their own
// types and leave the chapter numbers alone; quotations, verse (line blocks,
// quoted or not), scene breaks and notes all arrive. A quotation that holds
// only verse is the verse block.
TEST(ImportFile, CorpusNovels) {
    struct Case {
        const char* stem;
        const char* title;
        const char* subtitle;
        const char* author;
        Shape shape;
    };
    // Shape fields in order: numbered chapters, quotations, verse, scene breaks, notes and the
    // front matter types. Each novel must give the same shape from all three formats.
    const Case cases[] = {
        {"pride-and-prejudice", "Pride and Prejudice", "", "Jane Austen", {61, 17, 1, 6, 0, {"copyright", "toc"}}},
        {"vindication-of-the-rights-of-woman", "A Vindication of the Rights of Woman",
         "With Strictures on Political and Moral Subjects", "Mary Wollstonecraft",
         {13, 2, 11, 2, 37, {"copyright", "dedication", "toc", "introduction"}}},
    };
    for (const Case& c : cases)
        for (const char* ext : {".md", ".html", ".docx"}) {
            std::string name = std::string(c.stem) + ext;
            std::string bytes = corpus(name);
            // GTEST_SKIP ends the whole test, so a missing file skips the remaining formats and
            // novels too.
            if (bytes.empty()) GTEST_SKIP() << "corpus not found";
            auto books = importFile(name, bytes, nullptr);
            ASSERT_TRUE(books.ok()) << name << ": " << books.error();
            const json::Json& book = (*books)[0].book;
            EXPECT_EQ(str(book, "title"), c.title) << name;
            EXPECT_EQ(str(book, "subtitle"), c.subtitle) << name;
            EXPECT_EQ(str(book, "author"), c.author) << name;
            EXPECT_EQ(str(book, "language"), "en-GB") << name;
            Shape shape = shapeOf(book);
            EXPECT_EQ(shape.numbered, c.shape.numbered) << name;
            EXPECT_EQ(shape.quotes, c.shape.quotes) << name;
            EXPECT_EQ(shape.verse, c.shape.verse) << name;
            EXPECT_EQ(shape.breaks, c.shape.breaks) << name;
            EXPECT_EQ(shape.notes, c.shape.notes) << name;
            EXPECT_EQ(shape.front, c.shape.front) << name;
        }
}

TEST(AddChapters, GoAfterTheSelectedElement) {
    json::Json book = model::blankBook();
    // blankBook's element 3 is named here. The "about" element is pushed to index 4, so inserting
    // two chapters after index 3 puts them at 4 and 5 and moves "about" to 6.
    book["elements"][3]["title"] = "First";
    book["elements"].push_back(model::newElement("about"));
    std::string md = "# Chapter 1\n\nOne.[^1]\n\n# Chapter 2\n\nTwo.\n\n[^1]: A note.\n";
    auto added = addChaptersFromFile(book, 3, "more.md", md);
    ASSERT_TRUE(added.ok()) << added.error();
    EXPECT_EQ(added->at, 4);
    EXPECT_EQ(added->count, 2);
    EXPECT_EQ(added->message, "Added 2 chapters from \u201Cmore.md\u201D after \u201CFirst\u201D.");
    EXPECT_EQ(str(added->book["elements"][4], "type"), "chapter");
    EXPECT_EQ(str(added->book["elements"][6], "type"), "about");
    EXPECT_EQ(added->book["notes"].size(), 1u);

    // An index of -1 adds at the end of the body, before the back matter, which again gives 4
    // here. The message then names no element.
    auto atEnd = addChaptersFromFile(book, -1, "more.md", md);
    ASSERT_TRUE(atEnd.ok());
    EXPECT_EQ(atEnd->at, 4);  // before the back matter
    EXPECT_EQ(atEnd->message, "Added 2 chapters from \u201Cmore.md\u201D.");

    // EPUB is refused here, though a whole book can be imported from one.
    EXPECT_EQ(addChaptersFromFile(book, 3, "x.epub", "x").error(),
              "Chapters can be added from Word (.docx), OpenDocument, RTF, Markdown, HTML or text files.");
    EXPECT_EQ(addChaptersFromFile(book, 3, "x.rtf", "nope").error(),
              "\u201Cx.rtf\u201D couldn\u2019t be read. Open it in the program that made it, save it again, and try once more.");
    EXPECT_EQ(addChaptersFromFile(book, 3, "x.txt", "\n").error(), "No text found in that file.");
}

TEST(ImportFile, PandocFixturesAgree) {
    for (const char* name : {"text_manuscript.md", "text_manuscript.rtf", "text_manuscript.epub"}) {
        auto books = importFile(name, fixture(name), nullptr);
        ASSERT_TRUE(books.ok()) << name << ": " << books.error();
        const json::Json& book = (*books)[0].book;
        std::vector<std::string> titles;
        for (const json::Json& el : book["elements"])
            if (model::isTrue(el, "fromImport")) titles.push_back(str(el, "type") + ":" + str(el, "title"));
        // pandoc's RTF has no information group: its title and author are two
        // plain lines with no "by", which stay an untitled opening chapter.
        bool rtf = std::string(name).ends_with(".rtf");
        // The RTF's leading title and author lines make an extra untitled chapter. It is dropped
        // before the shared comparison, and the author check below skips RTF.
        if (rtf && !titles.empty() && titles.front() == "chapter:") titles.erase(titles.begin());
        EXPECT_EQ(titles, (std::vector<std::string>{"chapter:Arrival", "chapter:", "acknowledgments:Acknowledgments"}))
            << name;
        EXPECT_EQ(book["notes"].size(), 1u) << name;
        if (!rtf) {
            EXPECT_EQ(str(book, "author"), "Ann Lee") << name;
        }
    }
}

}  // namespace
}  // namespace orvelle::import
