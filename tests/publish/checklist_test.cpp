// Check Before Publishing: a clean book gives nothing to fix, and each
// planted problem gives exactly its own finding; the corpus novel as an
// author would import it; the rules the checks are made of.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "core/base/base64.h"
#include "core/commands/registry.h"
#include "core/import/manuscript.h"
#include "core/publish/checklist.h"

namespace orvelle::publish {
namespace {

using json::Json;

// A grey PNG of the given size, made by hand so the test needs no encoder.
std::string greyPng(int width, int height) {
    // Each PNG scanline starts with a filter byte of 0 (none), followed by one grey byte per
    // pixel, so the buffer holds (width + 1) × height bytes.
    std::string raw;
    raw.reserve(static_cast<std::size_t>((width + 1) * height));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(static_cast<std::size_t>(width), '\x80');
    }
    // compressBound gives the largest zlib output this input can need; compress2 writes the real
    // length back into size, and the string is cut to it. Level 1 is zlib's fastest setting.
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 1);
    packed.resize(size);
    // PNG stores lengths, dimensions and CRCs as four big-endian bytes each.
    auto be = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // A chunk is its data length, then type and data, then a CRC-32 taken over type and data
    // together, not over the length.
    auto chunk = [&](const std::string& type, const std::string& data) {
        std::string body = type + data;
        auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
        return be(static_cast<std::uint32_t>(data.size())) + body + be(crc);
    };
    std::string header = be(static_cast<std::uint32_t>(width)) + be(static_cast<std::uint32_t>(height));
    // The five bytes are bit depth, colour type 0, then compression, filter and interlace methods,
    // all 0.
    header += std::string{8, 0, 0, 0, 0};  // 8-bit greyscale
    // Signature, header, one data chunk and the empty end chunk: the least a PNG reader accepts.
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) + chunk("IEND", "");
}

// Wraps the PNG as a base64 data URL, the form the cover and img src values take in these books.
std::string pngAddress(int width, int height) { return "data:image/png;base64," + base64Encode(greyPng(width, height)); }

// Nothing to fix: a cover big enough for every use, a copyright page by the
// author with a year, a chapter, a description, store links with every store.
Json cleanBook() {
    // Built once and reused, since every test starts from this book and the 2000 × 3000 image
    // would otherwise be compressed on each call.
    static const std::string cover = pngAddress(2000, 3000);
    return Json{{"title", "Night Tide"},
                {"author", "Jane Roe"},
                {"cover", cover},
                {"platforms", {"kindle", "kobo"}},
                {"listing", {{"description", "<p>A harbour town keeps its secrets.</p>"}}},
                {"elements",
                 {{{"id", "ecopy"}, {"type", "copyright"}, {"title", "Copyright"},
                   {"html", "<p>Copyright © 2024 Jane Roe</p><p>All rights reserved.</p>"}},
                  {{"id", "eone"}, {"type", "chapter"}, {"title", "Arrival"}, {"html", "<p>The boat came in late.</p>"}},
                  {{"id", "elast"}, {"type", "epilogue"}, {"title", "After"}, {"html", "<p>They stayed.</p>"}}}}};
}

// Checks as of 2026, with the letters a print layout found missing.
ChecklistOptions in2026(std::optional<std::vector<std::string>> missing = std::nullopt) {
    // year fixes the date the checks compare against; missing, when given, stands for the letters
    // a print layout could not draw, so a case can plant them without laying out the book.
    ChecklistOptions options;
    options.year = 2026;
    options.missing = std::move(missing);
    return options;
}

// Returns a reference so a case edits the element inside the book; an unknown id throws, failing
// the test instead of quietly editing nothing.
Json& element(Json& book, std::string_view id) {
    for (Json& el : book["elements"])
        if (el["id"] == id) return el;
    throw std::runtime_error("no element " + std::string(id));
}

// Comparing texts alone keeps failure output readable while still checking the order of the
// findings.
std::vector<std::string> texts(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const Finding& f : findings) out.push_back(f.text);
    return out;
}

TEST(Checklist, CleanBookHasNothingToFix) {
    auto findings = publishIssues(cleanBook(), in2026());
    EXPECT_EQ(texts(findings), std::vector<std::string>{});
    EXPECT_EQ(checklistHeadline(findings), "Nothing to fix that Orvelle can see.");
}

TEST(Checklist, EachPlantedProblemIsFoundAlone) {
    struct Case {
        const char* name;
        std::function<void(Json&)> plant;
        std::vector<std::string> expected;
        std::optional<std::vector<std::string>> missing = std::nullopt;
    };
    // Each case starts from a fresh clean book, plants one change and lists every finding that
    // change must cause, in order; an empty list means it must cause none.
    const std::vector<Case> cases = {
        {"no cover", [](Json& b) { b.erase("cover"); }, {"There’s no cover yet. Stores need one for the ebook."}},
        {"no cover on a print edition",
         [](Json& b) {
             // With an edition label the same missing cover is reported in the print wording, as
             // one finding, not two.
             b.erase("cover");
             b["editionLabel"] = "Paperback";
         },
         {"There’s no front cover yet. The print cover template and the ebooks are made from it."}},
        {"no copyright page",
         [](Json& b) { b["elements"].erase(0); },
         {"The book has no copyright page."}},
        {"copyright names someone else",
         [](Json& b) { element(b, "ecopy")["html"] = "<p>© 2019 Harbour Trust. All rights reserved.</p>"; },
         {"The copyright page names “Harbour Trust”, but the author in Title Info is Jane Roe."}},
        {"publisher missing from the copyright page",
         [](Json& b) { b["publisher"] = "Gull Press"; },
         {"The publisher (Gull Press) isn’t on the copyright page."}},
        {"copyright page without a year",
         [](Json& b) { element(b, "ecopy")["html"] = "<p>Copyright © Jane Roe. All rights reserved.</p>"; },
         {"The copyright page has no year."}},
        {"empty page",
         [](Json& b) { element(b, "elast")["html"] = "<p> </p>"; },
         {"“After” is empty."}},
        {"empty pages that are linked or reused are not reported",
         [](Json& b) {
             // Pages that are linked or reused from another book take their text from elsewhere,
             // so being empty here is no finding.
             b["elements"].push_back({{"id", "eabout"}, {"type", "about"}, {"html", ""}, {"linked", {{"pid", "p1"}}}});
             b["elements"].push_back(
                 {{"id", "ereuse"}, {"type", "epilogue"}, {"html", ""}, {"reuse", {{"book", "b2"}}}});
         },
         {}},
        {"store link with no store",
         [](Json& b) {
             element(b, "elast")["html"] = "<p>Read <a class=\"store-link\" data-ids=\"{}\">Dawn Tide</a>.</p>";
         },
         {"“After” has 1 store link with no store chosen: click the link to add its store IDs."}},
        {"store link missing one of the book's stores",
         [](Json& b) {
             element(b, "elast")["html"] =
                 "<p>Read <a class=\"store-link\" data-ids=\"{&quot;kindle&quot;:{&quot;id&quot;:&quot;B0D1QZ8Z2Y&quot;}}\">"
                 "Dawn Tide</a>.</p>";
         },
         {"A store link on “After” has no link for Kobo: in that ebook it is plain words. Click the link to add them."}},
        {"invalid ebook ISBN",
         [](Json& b) { b["isbn"] = "978-0-306-40615-8"; },
         {"The ebook ISBN (978-0-306-40615-8) isn’t a valid ISBN: an ISBN has 13 digits (or 10, the old kind), and "
          "the last one must match the others. Check it against the one your ISBN agency gave you."}},
        {"invalid paperback ISBN",
         [](Json& b) { b["kdp"] = {{"printIsbn", "0-8044-2957-1"}}; },
         {"The paperback ISBN (0-8044-2957-1) isn’t a valid ISBN: an ISBN has 13 digits (or 10, the old kind), and "
          "the last one must match the others. Check it against the one your ISBN agency gave you."}},
        {"valid ISBNs pass",
         [](Json& b) {
             // These differ from the invalid ones above only in the check digit; the 10-digit one
             // ends in X.
             b["isbn"] = "978-0-306-40615-7";
             b["kdp"] = {{"printIsbn", "0-8044-2957-X"}};
         },
         {}},
        {"a 20-page paperback",
         [](Json& b) {
             // Page counts are checked only when printEnabled is set: 20 is below the 24-page KDP
             // minimum the message names, and 24 passes.
             b["printEnabled"] = true;
             b["printPageCount"] = 20;
         },
         {"The paperback has 20 pages. KDP prints paperbacks of 24 pages or more, and IngramSpark of 18 or more."}},
        {"a 24-page paperback is fine",
         [](Json& b) {
             b["printEnabled"] = true;
             b["printPageCount"] = 24;
         },
         {}},
        {"a page count for an ebook only is not checked", [](Json& b) { b["printPageCount"] = 20; }, {}},
        {"a paperback over the maximum",
         [](Json& b) {
             // 1,204 is over 828, and the number is shown with a thousands separator.
             b["printEnabled"] = true;
             b["printPageCount"] = 1204;
             b["print"] = {{"chapterBegin", "any"}};
         },
         {"The paperback has 1,204 pages, but KDP prints paperbacks of at most 828. To make it fit: a slightly "
          "smaller text size or a larger trim size in Print Settings, or chapters that start on any page rather than "
          "a new or right-hand one."}},
        {"letters the print fonts lack",
         [](Json& b) { b["printEnabled"] = true; },
         {"The paperback can’t print 6 letters in this book, like “א” “ב” “ג” “ד” “ה”: they show as boxes (□) in the "
          "print preview and the PDF. Orvelle’s print fonts have Latin, Greek and Cyrillic letters, but not yet "
          "Hebrew, Arabic, Chinese, Japanese or Korean. The ebooks show them, as the reader’s own fonts do."},
         std::vector<std::string>{"א", "ב", "ג", "ד", "ה", "ו"}},
        {"pictures without a description, a blank one counting as none",
         [](Json& b) {
             element(b, "elast")["html"] = "<p>They stayed.</p><figure class=\"image\"><img src=\"" + pngAddress(10, 10) +
                                           "\" alt=\"   \"></figure><img class=\"ornament\" src=\"x.png\">";
         },
         {"A picture on “After” has no description for readers who can’t see it. Add one in the picture’s ⚙ › Image "
          "Properties."}},
        // Within the default margins of a 5 × 8 in page: 3.627 × 6.6 in.
        {"a full-page picture too small to print sharply",
         [](Json& b) {
             // The existing margins leave 3.627 × 6.6 in; at 300 dpi that is 3.627 × 300 = 1,088
             // by 6.6 × 300 = 1,980 px, far above 300 × 400.
             b["printEnabled"] = true;
             b["elements"].push_back({{"id", "efull"}, {"type", "fullimage"}, {"title", "Map"},
                                      {"alt", "A map of the harbour"}, {"image", pngAddress(300, 400)}});
         },
         {"The picture on “Map” is 300 × 400 px; about 1,088 × 1,980 are needed to print sharply at this size."}},
        {"open comments and tracked changes",
         [](Json& b) {
             // c2 is resolved, so two of three comments stay open, and the one ins element counts
             // as one tracked change.
             b["comments"] = {{{"id", "c1"}}, {{"id", "c2"}, {"resolved", true}}, {{"id", "c3"}}};
             element(b, "eone")["html"] = "<p>The boat <ins class=\"tc\">came</ins> in late.</p>";
         },
         {"2 open comments and 1 tracked change left. Comments never print; tracked changes print as if accepted."}},
        {"no store description",
         [](Json& b) { b["listing"]["description"] = "  "; },
         {"No store description written yet (the text readers see on the store page)."}},
        {"tolino refuses a small square cover",
         [](Json& b) {
             // A square 1200 × 1200 cover breaks two tolino rules, so two findings come in order:
             // shape first, then width.
             b["platforms"] = {"kindle", "kobo", "tolino"};
             b["cover"] = pngAddress(1200, 1200);
         },
         {"tolino needs a portrait cover (taller than it is wide). Square or wide covers are refused.",
          "tolino needs a cover at least 1600 pixels wide; yours is 1200. 1600 × 2400 is a good size."}},
    };
    // SCOPED_TRACE tags any failure with the case's name, since all cases share one EXPECT line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json book = cleanBook();
        c.plant(book);
        EXPECT_EQ(texts(publishIssues(book, in2026(c.missing))), c.expected);
    }
}

// Findings carry the place a jump needs: the element's id for pages, the
// tab of Title Info for the cover.
TEST(Checklist, FindingsSayWhereTheyAreFixed) {
    // Two plants give two findings, the cover first and the page second; fix is the button label
    // and run the action it sends.
    Json book = cleanBook();
    book.erase("cover");
    element(book, "elast")["html"] = "";
    auto findings = publishIssues(book, in2026());
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].fix, "Add Cover");
    EXPECT_EQ(findings[0].run, (Json{{"action", "titleInfo"}, {"tab", "cover"}}));
    EXPECT_EQ(findings[1].fix, "Open");
    EXPECT_EQ(findings[1].run, (Json{{"action", "open"}, {"element", "elast"}}));
    EXPECT_EQ(checklistHeadline(findings), "2 things to look at before you upload:");
    // findingsJson adds the check name of each finding, here empty for the blank page.
    Json listed = findingsJson(findings);
    EXPECT_EQ(listed[1]["check"], "empty");
    EXPECT_EQ(listed[1]["run"]["element"], "elast");
}

// A portrait's share of the column comes from its size; numbers outside 1–4
// print at the nearest size rather than reading past the table.
TEST(Checklist, PortraitSizeNumbersAreClamped) {
    // Named sizes give 2, 3 and 4; empty, unknown words and nan give 2; numbers are rounded (2.6
    // gives 3) and held to 1–4, so 0 and -2 give 1 and 9 and 1e308 give 4.
    struct Case {
        const char* dataSize;
        int number;
    };
    for (const Case& c : std::vector<Case>{{"small", 2}, {"medium", 3}, {"large", 4}, {"", 2}, {"huge", 2},
                                           {"1", 1}, {"3", 3}, {"0", 1}, {"-2", 1}, {"9", 4}, {"2.6", 3},
                                           {"1e308", 4}, {"nan", 2}}) {
        SCOPED_TRACE(c.dataSize);
        EXPECT_EQ(figureSizeNumber(c.dataSize), c.number);
    }
    // A portrait sized 9 is checked as a full-column picture, not skipped: the
    // default 5 × 8 in trim leaves a column of 3.627 in, 1,088 px at 300 dpi.
    Json book = cleanBook();
    book["printEnabled"] = true;
    element(book, "elast")["html"] = "<figure class=\"image\" data-kind=\"portrait\" data-size=\"9\"><img alt=\"Jane\" src=\"" +
                                     pngAddress(400, 500) + "\"></figure>";
    // 400 px over a 3.627 in column is about 110 dpi; the width is shown rounded to 3.6 in and the
    // target is 3.627 × 300 = 1,088 px.
    EXPECT_EQ(texts(publishIssues(book, in2026())),
              std::vector<std::string>{"The photo on “After” is 400 px wide. In the paperback it prints about 3.6 in "
                                       "wide, so it may look soft: 1,088 px or more prints sharply."});
}

TEST(Checklist, IsbnRule) {
    struct Case {
        const char* value;
        bool valid;
    };
    // Spaces and hyphens both pass as separators; a 10-digit ISBN may end in X of either case, but
    // X in the first place fails, as do 11 digits and the empty string.
    for (const Case& c : std::vector<Case>{{"978-0-306-40615-7", true},
                                           {"978 0 306 40615 7", true},
                                           {"978-0-306-40615-8", false},
                                           {"0-8044-2957-X", true},
                                           {"0-8044-2957-x", true},
                                           {"0-8044-2957-5", false},
                                           {"X-8044-2957-0", false},
                                           {"97803064061", false},
                                           {"", false}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(validIsbn(c.value), c.valid);
    }
}

TEST(Checklist, CopyrightHolder) {
    struct Case {
        const char* text;
        const char* holder;
    };
    for (const Case& c : std::vector<Case>{{"Copyright © 2024 Jane Roe. All rights reserved.", "Jane Roe"},
                                           {"(c) 1999 Gull Press, London", "Gull Press"},
                                           {"© ©2020 Ann Lee all rights reserved", "Ann Lee"},
                                           {"COPYRIGHT Sam Hill\nSecond line", "Sam Hill"},
                                           {"All rights reserved.", ""},
                                           {"No mark at all", ""}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(copyrightHolder(c.text), c.holder);
    }
}

// The corpus novel as File › Import makes it: its copyright page names the
// author with a year, so only the cover and the description are missing.
TEST(Checklist, CorpusNovel) {
    // ORVELLE_SOURCE_DIR locates the source tree; the novel sits in a shared corpus beside it, and
    // the test skips when it is absent.
    std::ifstream in(std::string(ORVELLE_SOURCE_DIR) + "/../shared/corpus/pride-and-prejudice.docx", std::ios::binary);
    if (!in) GTEST_SKIP() << "the corpus novel isn't beside the project";
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // importFile can yield several books; only the first is checked.
    auto books = import::importFile("pride-and-prejudice.docx", bytes, nullptr);
    ASSERT_TRUE(books && !books->empty());
    EXPECT_EQ(texts(publishIssues(books->front().book, in2026())),
              (std::vector<std::string>{"There’s no cover yet. Stores need one for the ebook.",
                                        "No store description written yet (the text readers see on the store page)."}));
}

// Without a layout from the window, a printed book is laid out for the
// letters its fonts lack and its page count; an ebook is not.
TEST(Checklist, LaysOutAPrintedBookWithoutALayout) {
    Json book = cleanBook();
    element(book, "elast")["html"] = "<p>שלום, they said.</p>";
    ChecklistOptions ebook;
    // The ebook case runs on a copy and must leave missing unset and write no page count into the
    // book.
    Json copy = book;
    addPrintLayout(copy, ebook);
    EXPECT_FALSE(ebook.missing);
    EXPECT_FALSE(copy.contains("printPageCount"));

    book["printEnabled"] = true;
    ChecklistOptions printed;
    printed.year = 2026;
    addPrintLayout(book, printed);
    // When the layout leaves missing unset, the print fonts are taken to be absent here and the
    // rest is skipped.
    if (!printed.missing) GTEST_SKIP() << "the print fonts aren't built here";
    // שלום has four distinct letters, listed once each and here in code point order rather than as
    // written.
    EXPECT_EQ(*printed.missing, (std::vector<std::string>{"ו", "ל", "ם", "ש"}));
    ASSERT_TRUE(book["printPageCount"].is_number());
    // The page-count finding's number depends on the layout, so only its opening words are
    // checked, then the letters finding.
    auto found = texts(publishIssues(book, printed));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].rfind("The paperback has ", 0), 0u) << found[0];
    EXPECT_EQ(found[1].rfind("The paperback can’t print 4 letters in this book, like “ו” “ל” “ם” “ש”", 0), 0u) << found[1];
}

// What the page calls: the findings with their headline, and the fetch box's
// reading of a pasted link that isn't Amazon's, in its own words.
TEST(Checklist, Commands) {
    commands::Registry registry;
    commands::registerEngineCommands(registry);
    commands::Request request;
    Json book = cleanBook();
    book.erase("cover");
    // printing false asks for the checks without a print layout, so only the missing cover is
    // found.
    request.args = {{"book", book}, {"printing", false}};
    auto reply = registry.call("ov_publish_issues", request);
    ASSERT_TRUE(reply) << reply.error();
    const Json& answer = std::get<Json>(*reply);
    // With one finding the headline uses the singular form.
    EXPECT_EQ(answer["count"], 1);
    EXPECT_EQ(answer["headline"], "1 thing to look at before you upload:");
    EXPECT_EQ(answer["findings"][0]["fix"], "Add Cover");

    // The listing dialog's state of a book that has a listing but no KDP
    // details yet.
    request.args = {{"book", cleanBook()}};
    reply = registry.call("ov_listing_state", request);
    ASSERT_TRUE(reply) << reply.error();
    const Json& state = std::get<Json>(*reply);
    EXPECT_EQ(state["listing"]["description"], "<p>A harbour town keeps its secrets.</p>");
    // cleanBook's listing holds only a description, yet the state comes back with seven keywords,
    // a rights value of own and the com store.
    EXPECT_EQ(state["listing"]["keywords"].size(), 7u);
    EXPECT_EQ(state["kdp"]["rights"], "own");
    EXPECT_EQ(state["amazonStore"], "com");
    EXPECT_EQ(state["amazonDomain"], "amazon.com");

    // A link from a site other than Amazon is refused with the prompt text, not parsed for an id.
    request.args = {{"text", "https://www.goodreads.com/book/show/1"}};
    reply = registry.call("ov_asin_from_input", request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "Type the book’s ASIN (10 letters and numbers) or paste its Amazon link.");
}

}  // namespace
}  // namespace orvelle::publish
