// Our own ebooks read back: importing the EPUB this program made of a book
// gives back the same elements (types, titles, numbering, subtitles), the
// same blocks with the same text, and the same notes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/ebook/epub.h"
#include "core/import/convert.h"
#include "core/import/manuscript.h"
#include "core/model/book.h"
#include "core/model/util.h"
#include "core/render/blocks.h"

namespace orvelle::import {
namespace {

using json::Json;
using model::str;

std::string corpus(const std::string& name) {
    std::ifstream in("/work/shared/corpus/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One line per block: its type and its words, tags left out.
std::vector<std::string> blockLines(const std::string& html) {
    std::vector<std::string> out;
    for (const Json& b : render::toBlocks(html)) {
        std::string content = b.contains("html") ? str(b, "html") : "";
        if (b.contains("items"))
            for (const Json& item : b["items"]) content += " " + item.get<std::string>();
        out.push_back(str(b, "type") + ": " + importPlainText(content));
    }
    return out;
}

struct Element {
    std::string type, title, subtitle;
    bool numbered;
    std::vector<std::string> blocks;
    bool operator==(const Element&) const = default;
};

// The elements that came from the manuscript, but the copyright page: the
// first import writes its own, which the ebook then carries as the file's.
// Nor the notes page a manuscript titled "Notes": the ebook's notes come
// back as notes, and the import makes the page for them itself.
std::vector<Element> elementsOf(const Json& book) {
    std::vector<Element> out;
    for (const Json& el : book["elements"])
        if (model::isTrue(el, "fromImport") && str(el, "type") != "copyright" && str(el, "type") != "endnotes")
            out.push_back({str(el, "type"), str(el, "title"), str(el, "subtitle"), !model::isFalse(el, "numbered"),
                           blockLines(str(el, "html"))});
    return out;
}

// The notes' words in the order the text cites them.
std::vector<std::string> notesOf(const Json& book) {
    std::vector<std::string> out;
    for (const Json& el : book["elements"]) {
        std::string html = str(el, "html");
        for (std::size_t at = html.find("data-note=\""); at != std::string::npos; at = html.find("data-note=\"", at + 1)) {
            std::size_t start = at + 11;
            std::string id = html.substr(start, html.find('"', start) - start);
            if (book["notes"].contains(id)) out.push_back(importPlainText(str(book["notes"][id], "html")));
        }
    }
    return out;
}

Json readBack(const Json& book, const std::string& platform) {
    ebook::EpubOptions options;
    options.platform = platform;
    auto epub = ebook::buildEpub(book, options);
    EXPECT_TRUE(epub.ok()) << (epub.ok() ? "" : epub.error());
    if (!epub.ok()) return Json::object();
    auto books = importFile("book.epub", epub->bytes, nullptr);
    EXPECT_TRUE(books.ok()) << (books.ok() ? "" : books.error());
    return books.ok() ? (*books)[0].book : Json::object();
}

void expectSameBook(const Json& before, const Json& after, const std::string& name) {
    for (const char* key : {"title", "subtitle", "author", "language"})
        EXPECT_EQ(str(after, key), str(before, key)) << name << ": " << key;
    std::vector<Element> a = elementsOf(before), b = elementsOf(after);
    ASSERT_EQ(a.size(), b.size()) << name;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].type, a[i].type) << name << " element " << i;
        EXPECT_EQ(b[i].title, a[i].title) << name << " element " << i;
        EXPECT_EQ(b[i].subtitle, a[i].subtitle) << name << " element " << i;
        EXPECT_EQ(b[i].numbered, a[i].numbered) << name << " element " << i;
        EXPECT_EQ(b[i].blocks, a[i].blocks) << name << " element " << i;
    }
    EXPECT_EQ(notesOf(after), notesOf(before)) << name;
}

// The novels, and the two books from outside as their EPUBs and as the Word
// files made of them.
TEST(EpubRoundTrip, CorpusBooksComeBackWhole) {
    for (const char* name : {"pride-and-prejudice.md", "vindication-of-the-rights-of-woman.md",
                             "the-devils-dictionary.epub", "a-day-at-a-time.epub", "the-devils-dictionary.docx",
                             "a-day-at-a-time.docx"}) {
        std::string bytes = corpus(name);
        if (bytes.empty()) GTEST_SKIP() << "corpus not found";
        auto books = importFile(name, bytes, nullptr);
        ASSERT_TRUE(books.ok()) << books.error();
        const Json& book = (*books)[0].book;
        expectSameBook(book, readBack(book, "generic"), name);
    }
}

// A small book with what the novels lack: parts, chapter titles and
// subtitles, subheads, lists, scene breaks at the end of a chapter, and the
// EPUB 2 and Kobo forms of the file.
TEST(EpubRoundTrip, PartsTitlesSubheadsAndEveryFormat) {
    std::string md =
        "---\ntitle: Night Boats\nsubtitle: Stories\nauthor: Ann Lee\n---\n\n"
        "# Part One\n\n# Chapter 1: The Harbour\n\nThe boats came in *late*.[^1]\n\n## Before dawn\n\n"
        "- bread\n- salt\n\n> A letter, quoted.\n\n* * *\n\nAfter the break.\n\n"
        "# Chapter 2\n\n| Row, row,\n| row the boat\n\nThe end.\n\n# Acknowledgements\n\nThanks.\n\n"
        "[^1]: Nobody saw them.\n";
    auto books = importFile("Night Boats.md", md, nullptr);
    ASSERT_TRUE(books.ok()) << books.error();
    Json book = (*books)[0].book;
    for (Json& el : book["elements"])
        if (str(el, "title") == "The Harbour") el["subtitle"] = "Where it begins";
    for (const char* platform : {"generic", "apple", "kobo", "tolino"})
        expectSameBook(book, readBack(book, platform), platform);
}

}  // namespace
}  // namespace orvelle::import
