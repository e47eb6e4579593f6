// Importing a folder: what counts as a book, notes and short files left out,
// one book in several formats proposed once.
#include <gtest/gtest.h>

#include <string>

#include "core/base/zip.h"
#include "core/import/folder.h"

namespace orvelle::import {
namespace {

std::string words(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "word ";
    return out;
}

TEST(Folder, CollectsBookFiles) {
    LooseFiles loose = collectLoose({"book.docx", "book.pdf", "book notes.docx", "book.epub", ".hidden/a.docx",
                                     "~$book.docx", "__MACOSX/book.docx", "Orvelle Backups/x.orvelle",
                                     "Draft.scriv/Files/a.rtf", "Draft.scriv/b.rtf", "sub/old.zip", "top.zip"});
    EXPECT_EQ(loose.files, (std::vector<std::string>{"book.docx", "book notes.docx", "book.epub", "top.zip"}));
    EXPECT_EQ(loose.other, 3);  // the PDF, the Scrivener project and the nested zip
}

TEST(Folder, NotesNames) {
    for (const char* name : {"Plot outline.docx", "characters.md", "book_to-do.txt", "Back Cover copy.docx",
                             "research/chapter.docx", "Scene list.txt"})
        EXPECT_TRUE(isNotesName(name)) << name;
    for (const char* name : {"Notebook.docx", "The Castaway.docx", "Plotters.docx"}) EXPECT_FALSE(isNotesName(name)) << name;
}

TEST(Folder, RoughWordsByKind) {
    EXPECT_EQ(roughWords("a.txt", "It's a well-known fact, 42 times."), 6u);
    EXPECT_EQ(roughWords("a.rtf", "{\\rtf1{\\*\\generator Hidden Words;}\\b Two words\\'e9\\par}"), 2u);
    EXPECT_EQ(roughWords("a.html", "<html><style>p{}</style><body><p>One two</p><script>x y z</script></body></html>"), 2u);
    zip::Writer w;
    ASSERT_TRUE(w.add("word/document.xml", "<w:document><w:p><w:t>One</w:t></w:p><w:p><w:t>two</w:t></w:p></w:document>").ok());
    EXPECT_EQ(roughWords("a.docx", *w.finish()), 2u);
    EXPECT_FALSE(roughWords("a.epub", "x").has_value());
    EXPECT_FALSE(roughWords("a.docx", "not a zip").has_value());
}

TEST(Folder, ProposesOneBookPerTitle) {
    std::vector<FolderFile> files = {{"book.docx", ""},  // unreadable as docx: no word count, so ticked
                                     {"book.txt", words(9000)},
                                     {"book notes.md", words(9000)},
                                     {"short.md", words(100)},
                                     {"gone.md", "", false},
                                     {"Harbour 2 - Tide.md", words(50)},
                                     {"Night Boats - Large Print.md", words(9000)}};
    std::vector<FolderRow> rows = sortFolder(files, {{"Night Boats", "en", "Large Print"}});
    auto row = [&](const std::string& rel) {
        for (const FolderRow& r : rows)
            if (r.rel == rel) return r;
        return FolderRow{};
    };
    EXPECT_TRUE(row("book.docx").ticked);
    EXPECT_EQ(row("book.txt").reason, "another copy of book.docx");
    EXPECT_EQ(row("book notes.md").reason, "looks like notes");
    EXPECT_EQ(row("short.md").reason, "only 100 words");
    EXPECT_EQ(row("gone.md").reason, "couldn\u2019t be read");
    EXPECT_TRUE(row("Harbour 2 - Tide.md").ticked);  // a numbered part of a series is a book however short
    EXPECT_EQ(row("Night Boats - Large Print.md").reason, "already in your Library");
    EXPECT_EQ(rows.front().rel, "book notes.md");  // no series sorts first, then by name
    EXPECT_EQ(rows.back().rel, "Harbour 2 - Tide.md");

    // Nothing but short pieces: they are what the author meant to bring in.
    std::vector<FolderRow> shorts = sortFolder({{"a.md", words(10)}, {"b.md", words(20)}, {"plot.md", words(5)}}, {});
    EXPECT_TRUE(shorts[0].ticked);
    EXPECT_TRUE(shorts[1].ticked);
    EXPECT_FALSE(shorts[2].ticked);
}

}  // namespace
}  // namespace orvelle::import
