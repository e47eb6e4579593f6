// EPUB packages of the sample book for every store, read back: the zip's
// first entry, the package document and navigation through pugixml, and
// Debian's epubcheck when it is installed.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <vector>
#include <sys/wait.h>

#include "core/base/ids.h"
#include "core/base/pool.h"
#include "core/base/zip.h"
#include "core/ebook/epub.h"
#include "core/ebook/platforms.h"
#include "core/model/book.h"
#include "tests/ebook/epubcheck.h"

using namespace orvelle;
using json::Json;
using ebook::testing::epubcheck;

namespace {

const std::string COVER =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAGCAIAAABrW6giAAAAEElEQVR4nGM4IScHRwyUcgDHCxhhZS03gwAAAABJRU5ErkJggg==";
const std::string PICTURE =
    "data:image/png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGOQkzsBRAwQCgAZ1gQRShBSHAAAAABJRU5ErkJggg==";

// The sample book with what it lacks for a full package: a cover, the same
// picture in two chapters, contributors, an ISBN and listing details.
Json richBook() {
    Json book = model::sampleBook();
    model::ensureDefaults(book);
    book["cover"] = COVER;
    book["coverAlt"] = "A lighthouse at dusk";
    // The hyphenated ISBN must appear in the package as a urn:isbn identifier made of digits only
    // (see PackageDocumentMetadata).
    book["isbn"] = "978-1-23456-789-7";
    book["publisher"] = "Harbour Press";
    // The role decides the element: "edt" gives a dc:contributor, and "aut" gives a second
    // dc:creator.
    book["contributors"] = Json::array({{{"name", "Ed Itor"}, {"role", "edt"}}, {{"name", "Co Writer"}, {"role", "aut"}}});
    // The categories hold a padded duplicate and an empty string. The package must list "Fiction"
    // once, drop the empty one, and then add the keywords as subjects.
    book["listing"] = {{"description", "<p>A <b>warm</b>\n story.</p>"},
                       {"categories", Json::array({"Fiction", " Fiction ", ""})},
                       {"keywords", Json::array({"baking", "sea"})}};
    // A full-page picture, drawn through an SVG wrapper in EPUB 3.
    Json map = {{"id", "map1"}, {"type", "fullimage"}, {"title", "The Harbour"}, {"image", PICTURE}, {"alt", "A map"}};
    // Inserting at begin() + 7 requires the sample book to have at least seven elements.
    book["elements"].insert(book["elements"].begin() + 7, map);
    // Post-increment makes only the first two chapters match (counts 0 and 1). Both get the same
    // picture, so de-duplication can be checked.
    int chapters = 0;
    for (Json& el : book["elements"])
        if (el["type"] == "chapter" && chapters++ < 2)
            el["html"] = el["html"].get<std::string>() + "<p><img src=\"" + PICTURE + "\" alt=\"Bread\"></p>";
    return book;
}

ebook::EpubOptions optionsFor(const std::string& platform) {
    ebook::EpubOptions o;
    o.platform = platform;
    // A fixed clock makes dcterms:modified, and with it the package bytes, the same on every run.
    // The byte-for-byte comparisons below depend on that.
    o.nowMs = 1765584000000;
    return o;
}

// Keeps the zip reader and the parsed package document together, so a test can parse once and
// still read other entries.
struct Package {
    zip::Reader zip;
    pugi::xml_document opf;
};

// Failures are recorded with EXPECT because gtest's ASSERT macros only work in functions that
// return void.
Package readPackage(const std::string& bytes) {
    auto reader = zip::Reader::open(bytes);
    EXPECT_TRUE(reader.ok()) << (reader.ok() ? "" : reader.error());
    Package p{std::move(*reader), {}};
    auto opf = p.zip.read("OEBPS/content.opf");
    EXPECT_TRUE(opf.ok());
    // pugixml's load_string returns a result that converts to false on a parse error, which
    // records a test failure.
    EXPECT_TRUE(p.opf.load_string(opf->c_str()));
    return p;
}

// A missing or unreadable entry comes back as an empty string, so callers can search or compare
// without checking the Result first.
std::string entry(const Package& p, const std::string& name) {
    auto r = p.zip.read(name);
    return r.ok() ? *r : std::string();
}

}  // namespace

TEST(Platforms, TableOrderAndLabels) {
    std::vector<std::string> want = {"kindle", "apple", "nook", "kobo", "google", "tolino", "ream", "direct", "generic"};
    // This order is the one that job lists, summaries and the loops in later tests follow.
    EXPECT_EQ(ebook::PLATFORM_ORDER(), want);
    EXPECT_EQ(ebook::platformInfo("google")->label, "Google Play");
    EXPECT_FALSE(ebook::platformInfo("kobo")->pageBreaks);
    EXPECT_TRUE(ebook::platformInfo("tolino")->linkOnly);
    // An unknown key gives a null pointer rather than an error.
    EXPECT_EQ(ebook::platformInfo("nowhere"), nullptr);
    // Labels are listed in table order, not input order. The last two are joined with "&" and the
    // others with commas; an empty list gives "None".
    EXPECT_EQ(ebook::platformSummary({}), "None");
    EXPECT_EQ(ebook::platformSummary({"kobo", "kindle"}), "Kindle & Kobo");
    EXPECT_EQ(ebook::platformSummary({"nook", "kobo", "kindle"}), "Kindle, Nook & Kobo");
}

TEST(Platforms, GenJobsNamesLabelsAndFolders) {
    ebook::GenRequest r;
    r.platforms = {"generic", "kobo", "kindle"};
    r.print = true;
    r.word = true;
    r.hasCover = true;
    r.genericEpub2 = true;
    r.base = "the-lighthouse-recipe";
    r.stamp = "-2026-12-13";
    // Expected order: the print job first, then each platform in table order with its ebook and,
    // because hasCover is set, a cover image, and the Word document last. The stamp follows the
    // platform label; for Word it follows the base.
    auto jobs = ebook::genJobs(r);
    struct Want {
        const char *kind, *label, *file, *folder;
    };
    std::vector<Want> want = {
        {"print", "Print PDF", "the-lighthouse-recipe-Print-2026-12-13.pdf", "Print"},
        {"epub", "Kindle ebook", "the-lighthouse-recipe-Kindle-2026-12-13.epub", "Kindle"},
        {"cover", "Kindle cover image", "the-lighthouse-recipe-Kindle-2026-12-13.jpg", "Kindle"},
        {"epub", "Kobo ebook (kepub)", "the-lighthouse-recipe-Kobo-2026-12-13.kepub.epub", "Kobo"},
        {"cover", "Kobo cover image", "the-lighthouse-recipe-Kobo-2026-12-13.jpg", "Kobo"},
        {"epub", "Generic ebook (EPUB 2)", "the-lighthouse-recipe-Generic-2026-12-13.epub", "Generic"},
        {"cover", "Generic cover image", "the-lighthouse-recipe-Generic-2026-12-13.jpg", "Generic"},
        {"docx", "Word document", "the-lighthouse-recipe-2026-12-13.docx", "Word"},
    };
    ASSERT_EQ(jobs.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(jobs[i].kind, want[i].kind);
        EXPECT_EQ(jobs[i].label, want[i].label);
        EXPECT_EQ(jobs[i].file, want[i].file);
        EXPECT_EQ(jobs[i].folder, want[i].folder);
    }
    // Resetting to defaults turns off print, Word, cover and stamp, so a lone platform yields only
    // its ebook, with no date suffix.
    r = {};
    r.platforms = {"apple"};
    r.base = "book";
    jobs = ebook::genJobs(r);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].file, "book-Apple.epub");
}

TEST(Platforms, ZipFolderName) {
    struct Case {
        const char *title, *subtitle;
        bool withSub;
        const char* want;
    } cases[] = {
        {"The Lighthouse", "A Novel", true, "The Lighthouse - A Novel"},
        {"The Lighthouse", "A Novel", false, "The Lighthouse"},
        {"What? Why: Because//Now", "", true, "What- Why- Because-Now"},
        {"..", "", true, "Book"},
        {"  ", "", true, "Book"},
        {"...", "", false, "Book"},
        {".hidden", "", false, "hidden"},
        {". .", "Sub", true, "- Sub"},
    };
    // The cases show that "?", ":" and "/" become "-", and that a run such as "//" becomes a
    // single dash. Leading dots are dropped. A title of only dots or spaces falls back to "Book",
    // unless a subtitle remains to stand after the dash.
    for (const Case& c : cases) EXPECT_EQ(ebook::zipFolderName(c.title, c.subtitle, c.withSub), c.want) << c.title;
}

TEST(Platforms, CoverInEbook) {
    Json book = {{"cover", COVER}, {"elements", Json::array()}};
    // By default the cover goes into the "apple" ebook but not into "ream" or "kindle".
    EXPECT_TRUE(ebook::coverInEbook(book, "apple"));
    EXPECT_FALSE(ebook::coverInEbook(book, "ream"));
    EXPECT_FALSE(ebook::coverInEbook(book, "kindle"));
    // kindleCover true does not make coverInEbook true for "kindle", epubCover false excludes
    // "apple", and "tolino" is still included.
    book["opts"] = {{"kindleCover", true}, {"epubCover", false}};
    EXPECT_FALSE(ebook::coverInEbook(book, "kindle"));
    EXPECT_FALSE(ebook::coverInEbook(book, "apple"));
    EXPECT_TRUE(ebook::coverInEbook(book, "tolino"));
    book.erase("cover");
    // Without a cover image the answer is false even for the platform that said true before.
    EXPECT_FALSE(ebook::coverInEbook(book, "tolino"));
}

TEST(Epub, EveryPlatformBuildsAValidPackage) {
    Json book = richBook();
    // With kindleCover set, every platform except "ream" is expected to carry cover.xhtml (checked
    // below).
    book["opts"] = {{"kindleCover", true}};
    for (const std::string& platform : ebook::PLATFORM_ORDER()) {
        for (const char* generic : {"epub3", "epub2"}) {
            // EPUB 2 is built only for the generic platform; every other platform is built once.
            if (std::string(generic) == "epub2" && platform != "generic") continue;
            SCOPED_TRACE(platform + " " + generic);
            auto options = optionsFor(platform);
            options.prefs.genericFormat = generic;
            auto built = ebook::buildEpub(book, options);
            ASSERT_TRUE(built.ok()) << built.error();
            Package p = readPackage(built->bytes);
            // The mimetype comes first, stored.
            ASSERT_FALSE(p.zip.entries().empty());
            // The EPUB container rules require "mimetype" to be the first entry, stored
            // uncompressed, holding exactly this media type.
            EXPECT_EQ(p.zip.entries()[0].name, "mimetype");
            EXPECT_EQ(p.zip.entries()[0].method, zip::Method::Store);
            EXPECT_EQ(entry(p, "mimetype"), "application/epub+zip");

            // Every manifest item is in the zip, every spine entry in the manifest.
            auto pkg = p.opf.child("package");
            std::set<std::string> ids;
            // Collecting the manifest ids first lets each spine itemref be checked against them.
            for (auto item : pkg.child("manifest").children("item")) {
                ids.insert(item.attribute("id").value());
                EXPECT_TRUE(p.zip.has(std::string("OEBPS/") + item.attribute("href").value()))
                    << item.attribute("href").value();
            }
            int spine = 0;
            for (auto ref : pkg.child("spine").children("itemref")) {
                EXPECT_TRUE(ids.count(ref.attribute("idref").value())) << ref.attribute("idref").value();
                ++spine;
            }
            // More than five spine pages shows the book's pages made it into reading order, not
            // just the title and contents.
            EXPECT_GT(spine, 5);
            // The full-page picture: an SVG page in EPUB 3, the plain figure in EPUB 2.
            std::string fullPage;
            for (const auto& e : p.zip.entries())
                if (e.name.ends_with("-fullimage.xhtml")) fullPage = entry(p, e.name);
            ASSERT_FALSE(fullPage.empty());
            // EPUB 3 wraps the full-page picture in an SVG image element that points at img-1.png.
            // The manifest's svg property must appear exactly when that wrapper does.
            bool svgPage = fullPage.find("<image width=\"2\" height=\"2\" xlink:href=\"images/img-1.png\"") != std::string::npos;
            EXPECT_EQ(svgPage, built->format != "epub2") << fullPage;
            EXPECT_EQ(entry(p, "OEBPS/content.opf").find("properties=\"svg\"") != std::string::npos, svgPage);
            bool epub3 = built->format != "epub2";
            EXPECT_EQ(std::string(pkg.attribute("version").value()), epub3 ? "3.0" : "2.0");
            EXPECT_EQ(p.zip.has("OEBPS/nav.xhtml"), epub3);
            EXPECT_EQ(p.zip.has("OEBPS/cover.xhtml"), platform != "ream");
            // Ream leaves the title and contents pages out, and nothing points at them.
            bool ream = platform == "ream";
            EXPECT_EQ(ids.count("el-001") && entry(p, "OEBPS/content.opf").find("-toc.xhtml") != std::string::npos,
                      !ream);

            // epubcheck gives nothing when the validator is not installed. Otherwise it gives the
            // exit status and the output, and the status must be 0.
            auto verdict = epubcheck(built->bytes, platform + "-" + generic);
            if (!verdict) {
                GTEST_LOG_(INFO) << "epubcheck is not installed; the packages were not validated.";
            } else {
                EXPECT_EQ(verdict->first, 0) << verdict->second;
            }
        }
    }
}

// The description is markup: its references are text, escaped once in the
// package (a store shows "&amp;amp;" as it stands), in EPUB 3 and EPUB 2.
TEST(Epub, DescriptionIsEscapedOnce) {
    struct Case {
        const char* html;
        const char* text;
    };
    // Each case expects its references decoded once. &nbsp; becomes a space, paragraphs are joined
    // by a space, the numeric reference becomes an em dash, and a double-escaped &amp;amp; keeps
    // one layer.
    const Case cases[] = {
        {"<p>Salt &amp; pepper</p>", "Salt & pepper"},
        {"<p>One&nbsp;two</p><p>three</p>", "One two three"},
        {"<p>&lt;b&gt; is a tag; &quot;quoted&quot; &#8212; dash</p>", "<b> is a tag; \"quoted\" \u2014 dash"},
        {"Fish &amp;amp; chips", "Fish &amp; chips"},
    };
    for (const Case& c : cases)
        for (const char* platform : {"apple", "generic"}) {
            Json book = richBook();
            book["listing"]["description"] = c.html;
            ebook::EpubOptions options = optionsFor(platform);
            if (std::string(platform) == "generic") options.prefs.genericFormat = "epub2";
            auto built = ebook::buildEpub(book, options);
            ASSERT_TRUE(built.ok()) << built.error();
            Package p = readPackage(built->bytes);
            EXPECT_EQ(std::string(p.opf.child("package").child("metadata").child("dc:description").text().get()), c.text)
                << c.html << " " << platform;
        }
}

TEST(Epub, PackageDocumentMetadata) {
    auto built = ebook::buildEpub(richBook(), optionsFor("apple"));
    ASSERT_TRUE(built.ok()) << built.error();
    Package p = readPackage(built->bytes);
    auto meta = p.opf.child("package").child("metadata");
    // The ISBN identifier is found by its id and carries the digits only, after the urn:isbn
    // prefix.
    EXPECT_EQ(std::string(meta.find_child_by_attribute("dc:identifier", "id", "isbn").text().get()),
              "urn:isbn:9781234567897");
    EXPECT_EQ(std::string(meta.child("dc:title").text().get()), "The Lighthouse Recipe");
    EXPECT_EQ(std::string(meta.find_child_by_attribute("dc:creator", "id", "creator").text().get()), "Sample Author");
    EXPECT_EQ(std::string(meta.find_child_by_attribute("dc:contributor", "id", "contrib0").text().get()), "Ed Itor");
    EXPECT_EQ(std::string(meta.find_child_by_attribute("dc:creator", "id", "contrib1").text().get()), "Co Writer");
    // Tags and the newline are dropped, and the runs of spaces around them collapse to single
    // spaces.
    EXPECT_EQ(std::string(meta.child("dc:description").text().get()), "A warm story.");
    std::vector<std::string> subjects;
    for (auto s : meta.children("dc:subject")) subjects.push_back(s.text().get());
    // Categories are trimmed, de-duplicated and emptied of blanks, then the keywords follow in
    // their given order.
    EXPECT_EQ(subjects, (std::vector<std::string>{"Fiction", "baking", "sea"}));
    // The modified time comes from nowMs, written to the second with a trailing Z.
    EXPECT_EQ(std::string(meta.find_child_by_attribute("meta", "property", "dcterms:modified").text().get()),
              "2025-12-13T00:00:00Z");
    // richBook sets no series, so this collection name comes from the sample book's own data.
    EXPECT_EQ(std::string(meta.find_child_by_attribute("meta", "property", "belongs-to-collection").text().get()),
              "Harbour Bakes");
    // The platform label is written as the content attribute of a named meta element, not as
    // element text.
    EXPECT_EQ(std::string(meta.find_child_by_attribute("meta", "name", "orvelle-target-platform")
                              .attribute("content")
                              .value()),
              "Apple Books");
    // The pictures have descriptions.
    std::string opf = entry(p, "OEBPS/content.opf");
    // The accessibility metadata declares alternative text, with a summary sentence saying every
    // picture is described.
    EXPECT_NE(opf.find(">alternativeText<"), std::string::npos);
    EXPECT_NE(opf.find("Every picture has a text description."), std::string::npos);

    // The navigation lists every page and its landmarks.
    pugi::xml_document nav;
    ASSERT_TRUE(nav.load_string(entry(p, "OEBPS/nav.xhtml").c_str()));
    // pugixml's XPath matches elements by their prefixed names, so local-name() is needed for the
    // unprefixed XHTML elements. epub:type is matched as a literal attribute name.
    auto landmarks = nav.select_nodes("//*[local-name()='nav'][@epub:type='landmarks']//*[local-name()='a']");
    std::vector<std::string> labels;
    for (auto a : landmarks) labels.push_back(a.node().text().get());
    // Landmarks must appear in this order: cover page, contents page, then the start of the text.
    EXPECT_EQ(labels, (std::vector<std::string>{"Cover", "Contents", "Start"}));
    EXPECT_GT(nav.select_nodes("//*[local-name()='nav'][@id='toc']//*[local-name()='li']").size(), 10u);
}

TEST(Epub, SeriesOfABonusBookHiddenInEveryFormat) {
    Json book = richBook();
    // With bonusFor set, the series name must not appear anywhere in the package, in either
    // format.
    book["bonusFor"] = "other-book";
    for (const char* format : {"epub3", "epub2"}) {
        auto options = optionsFor("generic");
        options.prefs.genericFormat = format;
        auto built = ebook::buildEpub(book, options);
        ASSERT_TRUE(built.ok());
        EXPECT_EQ(entry(readPackage(built->bytes), "OEBPS/content.opf").find("Harbour Bakes"), std::string::npos)
            << format;
    }
}

TEST(Epub, IdentifierMadeOnceAndReturnedAsAChange) {
    Json book = richBook();
    book.erase("uuid");
    const Json before = book;
    // A missing identifier makes the builder create one and report it under changes.
    auto first = ebook::buildEpub(book, optionsFor("generic"));
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(book, before);  // the caller's book is not edited
    ASSERT_TRUE(first->changes.contains("uuid"));
    std::string uuid = first->changes["uuid"];
    // The new identifier must be a version 4 UUID. Written back into the book, it is reused by the
    // next build, which then reports no change.
    EXPECT_TRUE(isUuidV4(uuid));
    book["uuid"] = uuid;
    auto second = ebook::buildEpub(book, optionsFor("kindle"));
    ASSERT_TRUE(second.ok());
    EXPECT_FALSE(second->changes.contains("uuid"));
    // Both packages carry the same identifier as a urn:uuid, whatever their platform.
    for (const auto* built : {&*first, &*second}) {
        Package p = readPackage(built->bytes);
        EXPECT_EQ(std::string(p.opf.child("package").child("metadata").child("dc:identifier").text().get()),
                  "urn:uuid:" + uuid);
    }
    // An upper-case or otherwise foreign identifier is replaced.
    book["uuid"] = "ABCDEF01-2345-4678-89AB-CDEF01234567";
    auto third = ebook::buildEpub(book, optionsFor("generic"));
    ASSERT_TRUE(third.ok());
    EXPECT_TRUE(third->changes.contains("uuid"));
}

// Every store's file made together, sharing what they have in common, is
// byte for byte the file made for that store alone, whether the stores are
// packaged on one thread or several. The book carries what makes stores
// differ: a store link only Kindle resolves, a paragraph only for Kobo, an
// emoji, pictures each store fits to its own limits.
TEST(Epub, StoresBuiltTogetherMatchEachBuiltAlone) {
    Json book = richBook();
    // A fixed identifier keeps every build from making its own, which would make the bytes differ.
    book["uuid"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // Only the first chapter gets the store link, the paragraph marked for one store and the
    // emoji.
    for (Json& el : book["elements"])
        if (el["type"] == "chapter") {
            el["html"] = el["html"].get<std::string>() +
                         "<p>Buy <a class=\"store-link\" data-ids='{\"kindle\":{\"id\":\"B01\"}}'>the next one</a> 😀</p>"
                         "<p data-include=\"kobo\">Only on Kobo.</p>";
            break;
        }
    std::vector<ebook::EpubOptions> stores;
    // The list holds every table platform, plus generic in EPUB 2 and "kindle" with small
    // pictures, so two platforms appear twice with different prefs.
    for (const std::string& platform : ebook::PLATFORM_ORDER()) stores.push_back(optionsFor(platform));
    stores.push_back(optionsFor("generic"));
    stores.back().prefs.genericFormat = "epub2";
    stores.push_back(optionsFor("kindle"));
    stores.back().prefs.kindleImages = "small";

    orvelle::TaskPool one(1), several(4);
    // Each file is built separately through buildEpub. The pool only runs those independent calls
    // side by side, and map returns results by index.
    auto alone = several.map<Result<ebook::EpubFile>>(stores.size(), [&](std::size_t k) {
        return ebook::buildEpub(book, stores[k]);
    });
    // buildEpubs is run on four threads and on one. Both must return one result per store, in the
    // order of the stores.
    auto together = ebook::buildEpubs(book, stores, several);
    auto inOrder = ebook::buildEpubs(book, stores, one);
    ASSERT_EQ(together.size(), stores.size());
    ASSERT_EQ(inOrder.size(), stores.size());
    std::set<std::string> distinct;
    for (std::size_t k = 0; k < stores.size(); ++k) {
        const std::string what = stores[k].platform + " " + stores[k].prefs.genericFormat + " " +
                                 stores[k].prefs.kindleImages;
        ASSERT_TRUE(alone[k].ok() && together[k].ok() && inOrder[k].ok()) << what;
        EXPECT_TRUE(together[k]->bytes == alone[k]->bytes) << what;
        EXPECT_TRUE(inOrder[k]->bytes == alone[k]->bytes) << what;
        EXPECT_EQ(together[k]->warnings, alone[k]->warnings) << what;
        EXPECT_EQ(together[k]->format, alone[k]->format) << what;
        distinct.insert(together[k]->bytes);
    }
    // Every store's file differs from the others somewhere, but for the small
    // Kindle pictures: pictures this small are already small enough.
    EXPECT_EQ(distinct.size(), stores.size() - 1);
    // Index 0 is "kindle" because PLATFORM_ORDER starts with it.
    const Package kindle = readPackage(together[0]->bytes);
    bool linked = false;
    for (const zip::EntryInfo& e : kindle.zip.entries())
        if (e.name.ends_with("-chapter.xhtml") && entry(kindle, e.name).find("the next one</a>") != std::string::npos)
            linked = true;
    EXPECT_TRUE(linked) << "the store link resolves in the Kindle file";
}

// A book without an identifier gets one for the whole run: every file of it
// carries the same, and each says so in its changes.
TEST(Epub, StoresBuiltTogetherShareOneNewIdentifier) {
    Json book = richBook();
    book.erase("uuid");
    // Called without a pool. The book has no identifier, so one must be made for the run and
    // shared.
    auto files = ebook::buildEpubs(book, {optionsFor("kindle"), optionsFor("kobo"), optionsFor("generic")});
    ASSERT_EQ(files.size(), 3u);
    std::set<std::string> identifiers;
    for (const auto& file : files) {
        ASSERT_TRUE(file.ok());
        ASSERT_TRUE(file->changes.contains("uuid"));
        identifiers.insert(file->changes["uuid"].get<std::string>());
        Package p = readPackage(file->bytes);
        // substr(9) strips the 9-character "urn:uuid:" prefix. With the changes value from each
        // file also in the set, one distinct string means all six agree.
        identifiers.insert(
            std::string(p.opf.child("package").child("metadata").child("dc:identifier").text().get()).substr(9));
    }
    EXPECT_EQ(identifiers.size(), 1u);
    // The unknown platform fails in its own slot only, and the other store in the same run still
    // builds.
    auto mixed = ebook::buildEpubs(book, {optionsFor("scroll"), optionsFor("generic")});
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_FALSE(mixed[0].ok());
    EXPECT_TRUE(mixed[1].ok()) << "an unknown store fails alone";
    // An empty object cannot be read as a book, and the failure is reported in the result slot
    // with this message.
    auto broken = ebook::buildEpubs(Json::object(), {optionsFor("generic")});
    ASSERT_FALSE(broken.front().ok());
    EXPECT_EQ(broken.front().error(), "That book couldn’t be read.");
}

TEST(Epub, SamePictureStoredOnceAndCoverReusedWhenLimitsMatch) {
    Json book = richBook();
    // With kindleCover on, the "kindle" build carries the cover, so the epilogue's copy of it can
    // reuse that file.
    book["opts"] = {{"kindleCover", true}};
    // The cover is also used inside the book.
    for (Json& el : book["elements"])
        if (el["type"] == "epilogue") el["html"] = "<p><img src=\"" + COVER + "\" alt=\"Cover\"></p>";
    struct Case {
        const char* platform;
        bool coverReused;
    } cases[] = {{"kindle", true}, {"apple", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        auto built = ebook::buildEpub(book, optionsFor(c.platform));
        ASSERT_TRUE(built.ok());
        Package p = readPackage(built->bytes);
        std::vector<std::string> images;
        for (const auto& e : p.zip.entries())
            if (e.name.starts_with("OEBPS/images/img-")) images.push_back(e.name);
        // Only files named img- are counted. PICTURE is stored once however many pages use it. The
        // epilogue's cover adds a second file only where the cover file cannot be reused.
        EXPECT_EQ(images.size(), c.coverReused ? 1u : 2u);
        std::string allPages;
        for (const auto& e : p.zip.entries())
            if (e.name.ends_with(".xhtml")) allPages += entry(p, e.name);
        // No data URI is left in any page, because each picture is written out as a file and
        // referenced by path.
        EXPECT_EQ(allPages.find("data:image/png"), std::string::npos);
        EXPECT_NE(allPages.find("src=\"images/img-1.png\""), std::string::npos);
        // The epilogue's picture: the cover file itself, or its own copy.
        EXPECT_EQ(allPages.find("src=\"images/img-2.png\"") == std::string::npos, c.coverReused);
    }
}

TEST(Epub, UnknownPlatformAndBrokenBookFail) {
    auto built = ebook::buildEpub(richBook(), optionsFor("scroll"));
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error(), "Orvelle doesn’t know the store platform “scroll”.");
    auto broken = ebook::buildEpub(Json::object({{"elements", "nope"}}), optionsFor("generic"));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error(), "That book couldn’t be read.");
}

// Where the ornament is a PNG file it is listed as image/png, and where it is an SVG as
// image/svg+xml. The manifest item keeps the id "ornament" in both cases.
TEST(Epub, KindleGetsTheOrnamentAsAPicture) {
    struct Case {
        const char *platform, *file, *type;
    } cases[] = {{"kindle", "OEBPS/images/ornament.png", "image/png"},
                 {"apple", "OEBPS/images/ornament.svg", "image/svg+xml"}};
    for (const Case& c : cases) {
        auto built = ebook::buildEpub(richBook(), optionsFor(c.platform));
        ASSERT_TRUE(built.ok());
        Package p = readPackage(built->bytes);
        EXPECT_TRUE(p.zip.has(c.file)) << c.platform;
        auto item = p.opf.child("package").child("manifest").find_child_by_attribute("item", "id", "ornament");
        EXPECT_STREQ(item.attribute("media-type").value(), c.type) << c.platform;
    }
}
