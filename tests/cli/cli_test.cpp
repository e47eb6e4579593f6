// Runs the orvelle command as a user would and checks what it prints and how
// it exits.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/import/convert.h"
#include "tests/import/docx_fixture.h"

namespace fs = std::filesystem;
using orvelle::json::Json;

namespace {

// The exit status is -1 when the process did not exit normally. out and err hold the two streams
// byte for byte, so tests can compare whole messages, including their final newline.
struct Run {
    int code;
    std::string out;
    std::string err;
};

// Runs `orvelle ARGS` through the shell, with standard input from `input`.
Run runOrvelle(const std::string& args, const std::string& input) {
    // The folder is named by process id alone, so every call in one test process uses the same
    // folder and removes it at the end. Calls must therefore run one after another. The input is
    // written to a file and redirected, so the command sees end of file right after it; empty
    // input gives an empty standard input.
    fs::path dir = fs::temp_directory_path() / ("orvelle-cli-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "in") << input;
    // The args go into the shell unquoted. A path with spaces or quotes has to be single-quoted by
    // the test, as the later tests do.
    std::string cmd = std::string(ORVELLE_BIN_DIR) + "/orvelle " + args + " <" + (dir / "in").string() + " >" +
                      (dir / "out").string() + " 2>" + (dir / "err").string();
    int status = std::system(cmd.c_str());
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // Both files are read in binary mode, so the curly quotes and newlines in messages are
    // compared exactly as the command wrote them.
    Run r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"), slurp(dir / "err")};
    fs::remove_all(dir);
    return r;
}

// The fixture's folder has a different name from runOrvelle's, because runOrvelle removes its own
// folder after every call; files made here survive across several commands in one test.
class Cli : public ::testing::Test {
protected:
    // Inside a test body the names would otherwise find testing::Test::Run()
    // and the namespace orvelle.
    using Run = ::Run;
    static Run orvelle(const std::string& args, const std::string& input = "") { return runOrvelle(args, input); }
    fs::path dir = fs::temp_directory_path() / ("orvelle-cli-files-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
    // Writes in binary and returns the full path. Writing an existing name replaces its contents,
    // which the damaged-file test uses to cut a book in place.
    std::string file(const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    }
};

}  // namespace

// sample with -o writes only the file and prints nothing. info --json then reports the sample's
// metadata and its 16 elements, each carrying an id, type, title and word count.
TEST_F(Cli, SampleThenInfo) {
    std::string path = (dir / "sample.json").string();
    Run made = orvelle("sample -o " + path);
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_TRUE(made.out.empty());

    Run info = orvelle("info " + path + " --json");
    ASSERT_EQ(info.code, 0) << info.err;
    auto parsed = orvelle::json::parse(info.out);
    ASSERT_TRUE(parsed.ok());
    const Json& j = *parsed;
    EXPECT_EQ(j["title"], "The Lighthouse Recipe");
    EXPECT_EQ(j["author"], "Sample Author");
    EXPECT_EQ(j["language"], "en");
    EXPECT_EQ(j["edition"], "ebook");
    // The size is asserted, not just expected, so the indexing of elements 0 and 8 below never
    // runs on a shorter list.
    ASSERT_EQ(j["elements"].size(), 16u);
    for (const Json& e : j["elements"]) {
        for (const char* key : {"id", "type", "title", "words"}) EXPECT_TRUE(e.contains(key)) << key;
    }
    EXPECT_EQ(j["elements"][0]["words"], 0);        // a generated page has no words of its own
    EXPECT_GT(j["elements"][8]["words"].get<int>(), 40);

    // Without --json, info prints a text report whose labels are padded, so the title starts in a
    // fixed column after "Title:".
    Run text = orvelle("info " + path);
    ASSERT_EQ(text.code, 0);
    EXPECT_NE(text.out.find("Title:    The Lighthouse Recipe"), std::string::npos);
    EXPECT_NE(text.out.find("The Keeper’s Kitchen"), std::string::npos);
}

// call runs a named command from the command table. An argument file of "-" means standard input,
// no argument file means no arguments, and --out sends the reply to a file instead of standard
// output.
TEST_F(Cli, CallReadsArgumentsFromAFileOrStandardInput) {
    Run sample = orvelle("call ov_sample_book");
    ASSERT_EQ(sample.code, 0) << sample.err;
    auto book = orvelle::json::parse(sample.out);
    ASSERT_TRUE(book.ok());
    EXPECT_EQ((*book)["title"], "The Lighthouse Recipe");

    Run viaStdin = orvelle("call ov_new_element -", R"({"type": "toc"})");
    ASSERT_EQ(viaStdin.code, 0) << viaStdin.err;
    // The reply is compact JSON, so the key and value appear with no space between them.
    EXPECT_NE(viaStdin.out.find("\"chaptersInParts\":true"), std::string::npos);

    std::string args = file("args.json", R"({"book": {"title": "Old", "chapters": [{"id": "c", "title": "One"}]}})");
    std::string out = (dir / "reply.json").string();
    Run toFile = orvelle("call ov_migrate " + args + " --out " + out);
    ASSERT_EQ(toFile.code, 0) << toFile.err;
    std::ifstream in(out);
    std::string reply((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(reply.find("\"id\":\"c\""), std::string::npos);
}

// A status of 1 means the command ran but the content failed, for example an unknown command name
// or a book it cannot read. A status of 2 means the invocation or its input could not be used. In
// every case standard output stays empty.
TEST_F(Cli, FailuresAndMistakes) {
    struct Case {
        std::string args;
        std::string input;
        int code;
        std::string err;
    } cases[] = {
        {"call ov_nothing", "", 1, "Orvelle doesn’t know the command “ov_nothing”.\n"},
        {"call ov_migrate -", R"({"book": {"title": 1}})", 1, "That book couldn’t be read.\n"},
        {"call ov_migrate -", "{not json", 2, ""},
        {"call ov_migrate -", "[1]", 2, "The arguments must be a JSON object.\n"},
        {"call ov_migrate /no/such/file.json", "", 2, "Orvelle couldn’t read “/no/such/file.json”.\n"},
        {"call --frobnicate", "", 2, "orvelle call has no option “--frobnicate”; run orvelle call --help.\n"},
        {"info /no/such/book.json", "", 2, "Orvelle couldn’t read “/no/such/book.json”.\n"},
        {"info --json", "", 2, "Name the book file to show; run orvelle info --help.\n"},
        {"info - --wide", "", 2, "orvelle info has no option “--wide”; run orvelle info --help.\n"},
        {"info -", R"({"title": "no elements"})", 1, "That book couldn’t be read.\n"},
        {"sample -o", "", 2, "-o needs a file name.\n"},
        {"sample --pretty", "", 2, "orvelle sample has no option “--pretty”; run orvelle sample --help.\n"},
        {"publish", "", 2, "orvelle has no command “publish”; run orvelle --help to see them.\n"},
    };
    // Cases with an empty expected message, such as malformed JSON, are checked only for a single
    // line on standard error, since the wording there is not fixed by the table.
    for (const Case& c : cases) {
        Run r = orvelle(c.args, c.input);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_TRUE(r.out.empty()) << c.args << ": " << r.out;
        if (!c.err.empty()) EXPECT_EQ(r.err, c.err) << c.args;
        else EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
    }
}

// Help for each command exits with 0 and prints the usage text on standard output, not on standard
// error.
TEST_F(Cli, HelpForEveryCommand) {
    for (const char* args : {"--help", "call --help", "sample --help", "info --help"}) {
        Run r = orvelle(args);
        EXPECT_EQ(r.code, 0) << args;
        EXPECT_NE(r.out.find("Usage: orvelle"), std::string::npos) << args;
    }
}

// The parent folder does not exist, so the write fails with 1. The check that the folder is still
// absent shows the command did not create folders on the way.
TEST_F(Cli, AFailedWriteLeavesNothingBehind) {
    Run r = orvelle("sample -o " + (dir / "missing-folder" / "book.json").string());
    EXPECT_EQ(r.code, 1);
    EXPECT_FALSE(fs::exists(dir / "missing-folder"));
}

// The extension decides what sample writes: a .orvelle name gets a packed file whose first two
// bytes are "PK", and a .json name gets plain JSON.
TEST_F(Cli, BookFilesByTheirExtension) {
    std::string bookFile = (dir / "sample.orvelle").string();
    std::string jsonFile = (dir / "sample.json").string();
    ASSERT_EQ(orvelle("sample -o " + bookFile).code, 0);
    ASSERT_EQ(orvelle("sample -o " + jsonFile).code, 0);
    std::ifstream in(bookFile, std::ios::binary);
    std::string head(2, '\0');
    in.read(head.data(), 2);
    EXPECT_EQ(head, "PK");

    // The same book both ways: packed by the command table from the JSON file.
    std::ifstream json(jsonFile);
    std::string sample((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
    std::string packed = (dir / "packed.orvelle").string();
    // ov_pack_book expects the book under a "book" key. Running info on the packed file and on the
    // JSON gives identical JSON, so packing loses nothing that info reports.
    Run pack = orvelle("call ov_pack_book - --out " + packed, "{\"book\": " + sample + "}");
    ASSERT_EQ(pack.code, 0) << pack.err;
    Run fromFile = orvelle("info " + packed + " --json");
    Run fromJson = orvelle("info " + jsonFile + " --json");
    ASSERT_EQ(fromFile.code, 0) << fromFile.err;
    EXPECT_EQ(fromFile.out, fromJson.out);

    // A .orvelle file that holds JSON is still read; one without a book is not.
    std::string plain = file("plain.orvelle", R"({"title": "Plain", "elements": []})");
    Run read = orvelle("info " + plain);
    EXPECT_EQ(read.code, 0) << read.err;
    EXPECT_NE(read.out.find("Title:    Plain"), std::string::npos);
    struct Case {
        std::string name, content, err;
    } cases[] = {
        {"nobook.orvelle", std::string("PK\x05\x06", 4) + std::string(18, '\0'), "This .orvelle file has no book in it.\n"},
        {"cut.orvelle", "PK\x03\x04 cut short", "“cut.orvelle” is damaged and can’t be opened.\n"},
        {"list.orvelle", "[1, 2]", "That file is not a book.\n"},
    };
    for (const Case& c : cases) {
        Run r = orvelle("info " + file(c.name, c.content));
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

// A damaged book file is named, and its backup copies pointed to, by every
// command that reads a book.
TEST_F(Cli, ADamagedBookFileIsNamedWithItsBackups) {
    // A good packed book is made and copied into a backups folder beside it, under the book's
    // name. The original is then overwritten with its first half, so it is damaged while the
    // backup stays whole.
    Run made = orvelle("sample -o " + (dir / "Harbour.orvelle").string());
    ASSERT_EQ(made.code, 0) << made.err;
    std::ifstream in(dir / "Harbour.orvelle", std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::create_directories(dir / "Orvelle Backups" / "Harbour");
    fs::copy_file(dir / "Harbour.orvelle", dir / "Orvelle Backups" / "Harbour" / "Harbour 2026-12-01 14.30.orvelle");
    std::string cut = file("Harbour.orvelle", whole.substr(0, whole.size() / 2));
    // The message names the file by its file name only, not its full path, and points to the
    // backups folder.
    const std::string said =
        "“Harbour.orvelle” is damaged and can’t be opened. Its backup copies are in the “Orvelle Backups” folder "
        "beside it.\n";
    // Both the command that shows a book and the one that generates files must stop with the same
    // sentence and print nothing on standard output.
    for (const std::string& command : {"info " + cut, "generate " + cut + " --platform generic -o " + dir.string()}) {
        Run r = orvelle(command);
        EXPECT_EQ(r.code, 1) << command;
        EXPECT_EQ(r.err, said) << command;
        EXPECT_TRUE(r.out.empty()) << command;
    }
}

// XDG_DATA_HOME is set in the test's own process, so every orvelle child run through the shell
// inherits it; saving a book creates the library and its desktop entry under that folder. The
// backup is then restored into a second, empty data folder.
TEST_F(Cli, BackUpTheLibraryAndRestoreItElsewhere) {
    std::string here = (dir / "data-here").string(), there = (dir / "data-there").string();
    ::setenv("XDG_DATA_HOME", here.c_str(), 1);
    Run sample = orvelle("call ov_sample_book");
    ASSERT_EQ(sample.code, 0);
    Run saved = orvelle("call ov_store_save_book -", "{\"book\": " + sample.out + "}");
    ASSERT_EQ(saved.code, 0) << saved.err;
    EXPECT_TRUE(fs::exists(fs::path(here) / "app.orvelle.desktop"));

    std::string archive = (dir / "library.zip").string();
    Run backup = orvelle("backup-library -o " + archive);
    ASSERT_EQ(backup.code, 0) << backup.err;
    EXPECT_EQ(backup.out, "Saved 1 book in " + archive +
                              ". On another computer, bring it in with orvelle restore-library.\n");

    ::setenv("XDG_DATA_HOME", there.c_str(), 1);
    Run restore = orvelle("restore-library " + archive);
    EXPECT_EQ(restore.code, 0) << restore.err;
    EXPECT_EQ(restore.out, "Added “The Lighthouse Recipe”\nAdded 1 book to your Library.\n");
    // Restoring the same backup again keeps the book already there and adds none. --keep-both then
    // adds a copy, so the index holds two entries, and the test expects entry 0 to be the copy
    // named with "(2)".
    Run again = orvelle("restore-library " + archive);
    EXPECT_EQ(again.out, "Kept the one in the Library: “The Lighthouse Recipe”\nAdded 0 books to your Library.\n");
    Run both = orvelle("restore-library --keep-both " + archive);
    EXPECT_EQ(both.code, 0);
    Run index = orvelle("call ov_store_index");
    auto entries = orvelle::json::parse(index.out);
    ASSERT_TRUE(entries.ok()) << index.out;
    ASSERT_EQ(entries->size(), 2u);
    EXPECT_EQ((*entries)[0]["copyName"], "The Lighthouse Recipe (2)");
    ::unsetenv("XDG_DATA_HOME");
}

// Points the library at the scratch folder for these commands. Usage mistakes exit with 2, while a
// readable file that is not a zip archive exits with 1.
TEST_F(Cli, LibraryBackupMistakes) {
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    struct Case {
        std::string args;
        int code;
        std::string err;
    } cases[] = {
        {"restore-library", 2, "Name the library backup to restore; run orvelle restore-library --help.\n"},
        {"restore-library /no/such/backup.zip", 2, "Orvelle couldn’t read “/no/such/backup.zip”.\n"},
        {"restore-library " + file("notes.txt", "just text"), 1, "That file isn’t a zip archive.\n"},
        {"restore-library --merge x.zip", 2, "orvelle restore-library has no option “--merge”; run orvelle restore-library --help.\n"},
        {"backup-library -o", 2, "-o needs a file name.\n"},
        {"backup-library --all", 2, "orvelle backup-library has no option “--all”; run orvelle backup-library --help.\n"},
    };
    for (const Case& c : cases) {
        Run r = orvelle(c.args);
        EXPECT_EQ(r.code, c.code) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    for (const char* args : {"backup-library --help", "restore-library --help"}) {
        Run r = orvelle(args);
        EXPECT_EQ(r.code, 0) << args;
        EXPECT_NE(r.out.find("Usage: orvelle"), std::string::npos) << args;
    }
    ::unsetenv("XDG_DATA_HOME");
}

// A manuscript that unpacks to more text than a book could hold is refused
// in one sentence, and the other files still come in.
TEST_F(Cli, ImportRefusesAManuscriptTooLargeAndGoesOn) {
    // The body repeats one short paragraph until its size is strictly above MAX_MANUSCRIPT_TEXT;
    // the loop uses <=, so the result ends above the limit, not at it. Reserving the limit plus 1
    // MiB up front avoids repeated reallocation while the body grows.
    orvelle::import::testing::DocxParts parts;
    const std::string paragraph = "<w:p><w:r><w:t>The tide came in over the harbour wall.</w:t></w:r></w:p>";
    parts.body.reserve(orvelle::import::MAX_MANUSCRIPT_TEXT + (1u << 20));
    while (parts.body.size() <= orvelle::import::MAX_MANUSCRIPT_TEXT) parts.body += paragraph;
    std::string bomb = file("Tides.docx", orvelle::import::testing::makeDocx(parts));
    std::string good = file("Harbour.md", "# Chapter 1\n\nThe boat.\n\n# Chapter 2\n\nThe sea.\n");
    fs::create_directories(dir / "books");

    // The status is 1 because one file failed. The other file is still converted, so the books
    // folder ends with exactly one .orvelle file, and standard output names it.
    Run r = orvelle("import '" + bomb + "' '" + good + "' -d '" + (dir / "books").string() + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "This manuscript is too large to import: it holds more than 64 MB of text.\n");
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(dir / "books")) written.push_back(e.path().filename().string());
    ASSERT_EQ(written.size(), 1u) << r.out;
    EXPECT_TRUE(written[0].ends_with(".orvelle")) << written[0];
    EXPECT_NE(r.out.find("Harbour"), std::string::npos) << r.out;
}

// A book written under a name without the book extension is read back as
// what it is by every command that takes a book.
TEST_F(Cli, ABookFileUnderAnotherNameIsReadBack) {
    // The book is written under a .book name by -o, and info still reads it. The text report lists
    // the chapter line with its word count, here 2 words.
    std::string md = file("Harbour.md", "# Chapter 1\n\nThe boat.\n\n# Chapter 2\n\nThe sea.\n");
    const std::string out = (dir / "harbour.book").string();
    Run written = orvelle("import '" + md + "' -o '" + out + "'");
    ASSERT_EQ(written.code, 0) << written.err;
    Run info = orvelle("info '" + out + "'");
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_NE(info.out.find("Title:    Harbour"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("chapter         —  (2 words)"), std::string::npos) << info.out;
}

// Files are converted side by side but written in the order named: books of
// one title take their numbered names in that order, and what is printed
// is what one thread prints, a failure in its place.
TEST_F(Cli, ImportOfSeveralFilesKeepsTheirOrderOnAnyNumberOfThreads) {
    // All five files are named Harbour.md, in folders part1 to part5, so they share a title. File
    // n holds 10·n "boat" words in one chapter.
    std::vector<std::string> files;
    for (int n = 1; n <= 5; ++n) {
        // The title comes from the file's name: one name in five folders.
        fs::create_directories(dir / ("part" + std::to_string(n)));
        files.push_back(file("part" + std::to_string(n) + "/Harbour.md", [n] {
            std::string text = "# Harbour\n\n## Chapter 1\n\n";
            for (int w = 0; w < n * 10; ++w) text += "boat ";
            return text + "\n";
        }()));
    }
    // A missing file goes in third place, so the failure sits between good files. It must be
    // reported on standard error, while the files around it still convert.
    files.insert(files.begin() + 2, (dir / "missing.md").string());
    std::string names;
    for (const std::string& f : files) names += " '" + f + "'";
    std::vector<Run> runs;
    for (const char* threads : {"1", "3"}) {
        const fs::path books = dir / (std::string("books") + threads);
        fs::create_directories(books);
        // The variable is set in the test process so the child inherits it. It is unset right
        // after, so the next run and later tests start without it.
        setenv("ORVELLE_THREADS", threads, 1);
        Run r = orvelle("import" + names + " -d '" + books.string() + "'");
        unsetenv("ORVELLE_THREADS");
        EXPECT_EQ(r.code, 1) << threads << " threads";
        EXPECT_EQ(r.err, "Orvelle couldn’t read “" + (dir / "missing.md").string() + "”.\n");
        // The n-th file has 10 n words more than a blank book, and takes the
        // n-th name.
        std::vector<long> words;
        for (int n = 1; n <= 5; ++n) {
            // The first book of the title gets the plain name and later ones get a number. For
            // example, n = 3 gives Harbour-3.orvelle.
            const std::string name = n == 1 ? "Harbour.orvelle" : "Harbour-" + std::to_string(n) + ".orvelle";
            Run info = orvelle("info '" + (books / name).string() + "' --json");
            auto parsed = orvelle::json::parse(info.out);
            ASSERT_TRUE(parsed.ok()) << name << ": " << info.err;
            long total = 0;
            for (const Json& el : (*parsed)["elements"]) total += el["words"].get<long>();
            words.push_back(total);
        }
        // Totals include the words of the generated pages, but those cancel out in each
        // difference. File 2 minus file 1 is 20 − 10 = 10 only if the names were given out in the
        // order the files were named.
        for (int n = 1; n < 5; ++n) EXPECT_EQ(words[n] - words[n - 1], 10) << threads << " threads, file " << n + 1;
        std::string out = r.out;
        // The two runs write into books1 and books3, so every occurrence of the folder path is
        // replaced by "DIR" before the outputs are compared.
        for (std::size_t at; (at = out.find(books.string())) != std::string::npos;) out.replace(at, books.string().size(), "DIR");
        runs.push_back({r.code, out, r.err});
    }
    EXPECT_EQ(runs[0].out, runs[1].out);
}

// Every file the command writes goes through the desktop's writer: a link
// stays a link to the new contents, the file keeps its permissions, a
// read-only file is refused, and what a killed write left behind is cleared.
TEST_F(Cli, WritesKeepLinksAndPermissionsAndRefuseReadOnlyFiles) {
    // Each case sets the file's mode, whether the command is given a symbolic link to it, and the
    // exit status expected from writing through that name.
    struct Case {
        const char* name;
        fs::perms mode;
        bool link;
        int code;
    } cases[] = {
        {"a private file", fs::perms::owner_read | fs::perms::owner_write, false, 0},
        {"through a link", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, true, 0},
        {"a read-only file", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, false, 1},
    };
    for (const Case& k : cases) {
        fs::path folder = dir / k.name;
        fs::create_directories(folder);
        fs::path real = folder / "book.json";
        // The file starts as "old", so a refused write can be told apart from a written one by its
        // first three bytes.
        std::ofstream(real) << "old";
        fs::permissions(real, k.mode);
        fs::path named = real;
        if (k.link) {
            named = folder / "link.json";
            fs::create_symlink(real, named);
        }
        // What a write killed long ago left beside the book.
        fs::path leftover = folder / ".book.json.k1ll3d.saving";
        std::ofstream(leftover) << "half";
        fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));

        Run r = orvelle("sample -o '" + named.string() + "'");
        EXPECT_EQ(r.code, k.code) << k.name << ": " << r.err;
        // Masking with perms::all compares only the permission bits. The mode must match exactly,
        // so the new contents kept the old file's mode rather than getting a fresh default.
        EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, k.mode) << k.name;
        std::ifstream in(real);
        std::string head(3, '\0');
        in.read(head.data(), 3);
        if (k.code == 0) {
            // Sample JSON begins with "{\n ", so this shows the real file, reached through the
            // link when there is one, holds the new contents.
            EXPECT_EQ(head, "{\n ") << k.name;
            EXPECT_EQ(fs::is_symlink(named), k.link) << k.name;
            std::vector<std::string> names;
            for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            const std::vector<std::string> expected =
                k.link ? std::vector<std::string>{"book.json", "link.json"} : std::vector<std::string>{"book.json"};
            // The sorted listing must be just the book, plus the link in the link case. That shows
            // the leftover was cleared and no temporary file remained.
            EXPECT_EQ(names, expected) << k.name;
        } else {
            EXPECT_EQ(head, "old") << k.name;
            EXPECT_EQ(r.err, "Orvelle couldn’t write “" + named.string() +
                                 "”: the file is read-only, so it was left as it was.\n");
        }
    }
}

// A folder named to import: a Scrivener project is imported as the desktop
// imports the folder it packs; any other folder gets a sentence, and the
// other files still come in.
TEST_F(Cli, ImportOfFolders) {
    // A .scriv project folder: the .scrivx binder lists one text item, A1, whose content is the
    // RTF under Files/Data/A1.
    fs::path project = dir / "Sea Stories.scriv";
    fs::create_directories(project / "Files/Data/A1");
    std::ofstream(project / "Sea Stories.scrivx")
        << "<ScrivenerProject><Binder><BinderItem UUID=\"D\" Type=\"DraftFolder\"><Children>"
           "<BinderItem UUID=\"A1\" Type=\"Text\"><Title>The Crossing</Title></BinderItem>"
           "</Children></BinderItem></Binder></ScrivenerProject>";
    std::ofstream(project / "Files/Data/A1/content.rtf") << "{\\rtf1\\ansi The ferry left at dawn.\\par}";
    fs::create_directories(dir / "notes");
    std::string good = file("Harbour.md", "# Chapter 1\n\nThe boat.\n");
    fs::create_directories(dir / "books");

    // The project is named with a trailing slash and is still recognised as a project. The plain
    // folder is refused with one sentence and exit status 1, and the project and the Markdown file
    // become the two books in the folder.
    Run r = orvelle("import '" + project.string() + "/' '" + (dir / "notes").string() + "' '" + good + "' -d '" +
                    (dir / "books").string() + "'");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "“" + (dir / "notes").string() +
                         "” is a folder. Name the manuscripts in it to import them; of folders, only Scrivener "
                         "(.scriv) projects and Vellum (.vellum) books are imported whole.\n");
    EXPECT_NE(r.out.find("Sea Stories"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Harbour"), std::string::npos) << r.out;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "books"), fs::directory_iterator()), 2);

    // Commands that read one file answer a folder with their usual sentence.
    Run info = orvelle("info '" + (dir / "notes").string() + "'");
    EXPECT_EQ(info.code, 2);
    EXPECT_EQ(info.err, "Orvelle couldn’t read “" + (dir / "notes").string() + "”.\n");
}
