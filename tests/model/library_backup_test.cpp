// The library backup archive, and bringing books from outside into the
// library.
#include "core/base/zip.h"
#include "core/base/base64.h"
#include "core/model/book_file.h"
#include "core/model/library_backup.h"
#include "core/model/library_index.h"
#include "store_fixture.h"

using namespace orvelle;
using namespace orvelle::testing;

namespace {

// Lists the name and compression method of each entry in archive order. If the archive won't open,
// the test fails and the list is empty.
std::vector<std::pair<std::string, zip::Method>> layout(const std::string& archive) {
    std::vector<std::pair<std::string, zip::Method>> out;
    auto reader = zip::Reader::open(archive);
    EXPECT_TRUE(reader.ok());
    if (reader)
        for (const zip::EntryInfo& e : reader->entries()) out.emplace_back(e.name, e.method);
    return out;
}

// Reads one entry. A missing archive or entry fails the test and gives an empty string, so the
// caller can continue.
std::string entry(const std::string& archive, const std::string& name) {
    auto reader = zip::Reader::open(archive);
    // fail turns the message into an error Result, so both branches share one type.
    auto data = reader ? reader->read(name) : Result<std::string>(fail("no archive"));
    EXPECT_TRUE(data.ok()) << name;
    return data ? *data : std::string();
}

}  // namespace

TEST(LibraryBackup, EntryNamesAndFileName) {
    struct Case {
        Json book;
        std::string stem;
    } cases[] = {
        {{{"title", "Émile’s Book!"}, {"editionLabel", "Large Print"}, {"language", "fr"}}, "Emile-s-Book-Large-Print-fr"},
        {{{"title", "Plain"}, {"language", "en"}}, "Plain"},
        {{{"title", "  "}}, "book"},
        {{{"title", "Series"}, {"editionLabel", "!!"}}, "Series-book"},
    };
    // Stems join the title, the edition label and the language with hyphens. Accents are folded,
    // runs of punctuation become one hyphen, en is left out, and an empty part becomes book. For
    // example, Émile’s Book! with Large Print and fr gives Emile-s-Book-Large-Print-fr.
    for (const Case& c : cases) EXPECT_EQ(model::backupEntryStem(c.book), c.stem) << c.book.dump();
    // The file name carries the day of the given time T0.
    EXPECT_EQ(model::libraryBackupFileName(T0), "Orvelle-Library-2026-12-11.zip");
}

TEST(LibraryBackup, GuessingTheEditionFromTheFileName) {
    struct Case {
        const char* fileName;
        const char* subtitle;
        const char* label;
    } cases[] = {
        {"My Book LARGE  PRINT.orvelle", "", "Large Print"},
        {"my-book-largeprint.orvelle", "", "Large Print"},
        {"My Book.orvelle", "The Paperback", "Paperback"},
        {"My Book Hard Cover.orvelle", "", "Hardcover"},
        {"my_book_hardback.orvelle", "", "Hardcover"},
        {"My Book (print).orvelle", "", "Print"},
        {"Blueprints.orvelle", "", ""},
        {"print_copy.orvelle", "", ""},
        {"My Book.print", "", ""},
        {"My Book.orvelle", "", ""},
    };
    // The label is looked for in the name without its extension, then in the subtitle, ignoring
    // case and separators. Fragments such as Blueprints do not count, and the result takes a fixed
    // spelling such as Hardcover for hardback.
    for (const Case& c : cases) EXPECT_EQ(model::guessEditionLabel(c.fileName, c.subtitle), c.label) << c.fileName;
}

class LibraryBackupTest : public StoreTest {};

TEST_F(LibraryBackupTest, EveryBookOfTheLibraryGoesIn) {
    // Two books share a title, so their entry names are told apart with a -2 suffix.
    Json one = save(book("Same Title"));
    Json two = book("Same Title");
    two["elements"][0]["html"] = "<p>Other words.</p>";
    two = save(two);
    Json french = book("Livre");
    french["language"] = "fr";
    french["editionLabel"] = "Paperback";
    // A book that uses a user font gets that font's files embedded, base64-encoded, in its packed
    // entry.
    french["fonts"] = {{"body", "user-f1"}};
    french = save(french);
    Json gone = save(book("Marked deleted"));
    ASSERT_TRUE(store->saveUserFont({{"id", "user-f1"}, {"name", "F"}, {"cat", "serif"}}, {{"regular", "FONT"}}).ok());
    ASSERT_TRUE(store->putMeta("profiles", Json::array({{{"id", "p1"}, {"name", "Ann"}}})).ok());
    Json index = *store->index();
    // A book marked deleted in the index is left out of the backup.
    for (Json& e : index)
        if (e["id"] == gone["id"]) e["deleted"] = true;
    // An entry whose book record is missing can't be read.
    index.push_back(model::indexEntryOf(Json{{"id", "bmissing"}, {"title", "Missing"}, {"elements", Json::array()}}, nullptr));
    ASSERT_TRUE(store->saveIndex(index, nullptr).ok());

    // The open book, with a change not yet stored, comes from memory.
    Json open = two;
    open["subtitle"] = "From memory";
    auto backup = model::writeLibraryBackup(*store, &open);
    ASSERT_TRUE(backup.ok()) << backup.error();
    // One, two and french are counted as books; gone is skipped; the missing record is counted as
    // unreadable.
    EXPECT_EQ(backup->books, 3);
    EXPECT_EQ(backup->unreadable, 1);
    EXPECT_EQ(backup->fileName, "Orvelle-Library-2026-12-11.zip");

    // Index order is newest save first.
    using M = zip::Method;
    // Every entry is stored uncompressed, and the authors list comes after the books.
    EXPECT_EQ(layout(backup->bytes), (std::vector<std::pair<std::string, zip::Method>>{
                                         {"Livre-Paperback-fr.orvelle", M::Store},
                                         {"Same-Title.orvelle", M::Store},
                                         {"Same-Title-2.orvelle", M::Store},
                                         {"Orvelle authors.json", M::Store}}));
    // Profiles are written as compact JSON.
    EXPECT_EQ(entry(backup->bytes, "Orvelle authors.json"), R"([{"id":"p1","name":"Ann"}])");
    auto inner = model::unpackBook(entry(backup->bytes, "Same-Title.orvelle"));
    ASSERT_TRUE(inner.ok());
    EXPECT_EQ((*inner)["subtitle"], "From memory");
    auto withFont = model::unpackBook(entry(backup->bytes, "Livre-Paperback-fr.orvelle"));
    ASSERT_TRUE(withFont.ok());
    EXPECT_EQ((*withFont)["userFonts"]["user-f1"]["files"]["regular"], base64Encode("FONT"));

    // planLibraryBackup reports the same counts as writeLibraryBackup but builds no archive bytes.
    auto plan = model::planLibraryBackup(*store, &open);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->books, 3);
    EXPECT_EQ(plan->unreadable, 1);
    EXPECT_TRUE(plan->bytes.empty());
}

TEST_F(LibraryBackupTest, RestoringIntoAnotherLibrary) {
    Json a = book("Alpha");
    a["profileId"] = "p1";
    a["fonts"] = {{"head", "user-f1"}};
    a = save(a);
    Json b = save(book("Beta"));
    ASSERT_TRUE(store->saveUserFont({{"id", "user-f1"}, {"name", "F"}, {"cat", "serif"}}, {{"regular", "FONT"}}).ok());
    ASSERT_TRUE(store->putMeta("profiles", Json::array({{{"id", "p1"}, {"name", "Ann"}}, {{"id", "p2"}, {"name", "Bo"}}})).ok());
    auto backup = model::writeLibraryBackup(*store);
    ASSERT_TRUE(backup.ok());

    // Another computer: a library with its own Beta, its own Bo, and a book
    // that happens to carry Alpha's id.
    store.reset();
    // Emptying the library directory and reopening the store stands for a different library on
    // another machine.
    std::filesystem::remove_all(dir / "library");
    store = open();
    Json theirBeta = book("Beta", "Their words.");
    theirBeta["profileId"] = "pX";
    theirBeta = save(theirBeta);
    Json squatter = book("Unrelated");
    // Reusing Alpha's id forces the restore to give Alpha a new id.
    squatter["id"] = a["id"];
    squatter = save(squatter);
    ASSERT_TRUE(store->putMeta("profiles", Json::array({{{"id", "pX"}, {"name", "bo"}}})).ok());

    // KeepLibrary leaves the library's existing Beta as it is and reports it as KeptLibrary.
    auto report = model::restoreLibraryBackup(*store, backup->bytes, model::Duplicates::KeepLibrary);
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report->profilesAdded, 1);  // Ann; Bo is here already under another id
    ASSERT_EQ(report->books.size(), 2u);
    std::map<std::string, model::ImportOutcome> byTitle;
    for (const auto& outcome : report->books) byTitle[outcome.title] = outcome;
    EXPECT_EQ(byTitle["Alpha"].kind, model::ImportOutcome::Kind::Added);
    EXPECT_NE(byTitle["Alpha"].id, a["id"]);  // the id was taken by another book
    EXPECT_EQ((**store->storedBook(a["id"].get<std::string>()))["title"], "Unrelated");
    EXPECT_EQ(byTitle["Beta"].kind, model::ImportOutcome::Kind::KeptLibrary);
    EXPECT_EQ(byTitle["Beta"].id, theirBeta["id"]);
    // The user font used by Alpha is restored with the books.
    EXPECT_EQ(**store->userFontFile("user-f1", "regular"), "FONT");
    // The three entries are their Beta, the squatter and the newly added Alpha.
    EXPECT_EQ(store->index()->size(), 3u);

    // Replacing keeps the library's text in its history and its author.
    clock += MINUTE;
    report = model::restoreLibraryBackup(*store, backup->bytes, model::Duplicates::Replace);
    ASSERT_TRUE(report.ok());
    std::string betaId = theirBeta["id"];
    Json replaced = **store->loadBook(betaId);
    // The text comes from the backup, but the library's profileId pX is kept, and the replaced
    // text is saved first as one version.
    EXPECT_EQ(replaced["elements"][0]["html"], "<p>Some words here.</p>");
    EXPECT_EQ(replaced["profileId"], "pX");
    Json versions = *store->versions(betaId);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0]["reason"], model::REASON_BEFORE_IMPORTING);
    EXPECT_NE(store->versionData(versions[0]["id"])->find("Their words."), std::string::npos);
    // Replacing updates books in place and adds no index entries.
    EXPECT_EQ(store->index()->size(), 3u);

    // Keeping both names the new copies apart.
    report = model::restoreLibraryBackup(*store, backup->bytes, model::Duplicates::KeepBoth);
    ASSERT_TRUE(report.ok());
    report = model::restoreLibraryBackup(*store, backup->bytes, model::Duplicates::KeepBoth);
    ASSERT_TRUE(report.ok());
    std::vector<std::string> copies;
    Json entries = *store->index();
    for (const Json& e : entries)
        if (e["title"] == "Beta") copies.push_back(e["copyName"]);
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<std::string>{"", "Beta (2)", "Beta (3)"}));
}

TEST_F(LibraryBackupTest, BrokenBooksAndArchivesThatAreNotBackups) {
    // packBook is given no user fonts and the fixture time.
    auto good = model::packBook(book("Good"), {}, T0);
    ASSERT_TRUE(good.ok());
    zip::Writer writer;
    // A book inside a folder is still found, the extension matches regardless of case, the
    // __MACOSX entry is ignored, and an unparseable authors file adds no profiles without failing
    // the restore.
    ASSERT_TRUE(writer.add("folder/Good.orvelle", *good, zip::Method::Store).ok());
    ASSERT_TRUE(writer.add("Broken.ORVELLE", "PK\x03\x04 not really", zip::Method::Store).ok());
    ASSERT_TRUE(writer.add("NotABook.orvelle", "[1, 2, 3]", zip::Method::Store).ok());
    ASSERT_TRUE(writer.add("__MACOSX/._Good.orvelle", "resource fork", zip::Method::Store).ok());
    ASSERT_TRUE(writer.add("Orvelle authors.json", "not json", zip::Method::Store).ok());
    auto archive = writer.finish();
    ASSERT_TRUE(archive.ok());
    EXPECT_TRUE(model::isLibraryBackup(*archive));

    auto report = model::restoreLibraryBackup(*store, *archive, model::Duplicates::KeepLibrary);
    ASSERT_TRUE(report.ok()) << report.error();
    ASSERT_EQ(report->books.size(), 1u);
    EXPECT_EQ(report->books[0].title, "Good");
    // Each unreadable entry is reported by name while the good book is still restored.
    EXPECT_EQ(report->failed, (std::vector<std::string>{"Broken.ORVELLE couldn’t be read.",
                                                        "NotABook.orvelle couldn’t be read."}));
    EXPECT_EQ(report->profilesAdded, 0);

    // readLibraryBackup lists three book entries under their base names, the two broken ones
    // included, but not the __MACOSX entry.
    auto contents = model::readLibraryBackup(*archive);
    ASSERT_TRUE(contents.ok());
    ASSERT_EQ(contents->books.size(), 3u);
    EXPECT_EQ(contents->books[0].name, "Good.orvelle");

    zip::Writer other;
    ASSERT_TRUE(other.add("chapter.docx", "x").ok());
    auto notBackup = other.finish();
    EXPECT_FALSE(model::isLibraryBackup(*notBackup));
    // A zip without book entries and bytes that are not a zip are both refused with a message.
    for (const std::string& bytes : {*notBackup, std::string("not a zip at all")}) {
        auto refused = model::restoreLibraryBackup(*store, bytes, model::Duplicates::KeepLibrary);
        ASSERT_FALSE(refused.ok());
        EXPECT_FALSE(refused.error().empty());
    }
    EXPECT_EQ(model::restoreLibraryBackup(*store, *notBackup, model::Duplicates::KeepLibrary).error(),
              "That archive holds no Orvelle books.");
    // The index holds only the good book, so the refused restores added nothing.
    EXPECT_EQ(store->index()->size(), 1u);
}
