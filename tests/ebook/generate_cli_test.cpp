// orvelle generate, run as the author runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/base/ids.h"
#include "core/base/json.h"
#include "core/base/zip.h"
#include "tests/ebook/damaged_pictures.h"

namespace {

// Outcome: holds a shell command's exit code and everything it printed. The status stays -1 unless
// the command exited normally.
struct Outcome {
    int status = -1;
    std::string out;
};

// Runs the command through the shell with " 2>&1" appended, so `out` holds standard output and
// error in the order they were written. The text is read in chunks of at most 4096 bytes until end
// of stream. Callers that wrap their command in parentheses with ">/dev/null" inside get standard
// error alone, because the appended redirection applies to the whole group.
Outcome run(const std::string& command) {
    Outcome r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) r.out += buffer;
    // pclose returns the wait status of the shell. When popen failed there is no pipe to close, so
    // -1 is passed on instead.
    int status = pipe ? pclose(pipe) : -1;
    // Only a normal exit yields its exit code. A shell killed by a signal reports -1, which no
    // expected status equals.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

TEST(GenerateCommand, WritesEachStoresFileUnderItsNameAndTheZip) {
    const std::string program = std::string(ORVELLE_BIN_DIR) + "/orvelle";
    // A missing binary skips the test instead of failing it, so the rest of the suite still runs
    // in builds without the program.
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "orvelle is not built; the command was not run.";
    // A fresh folder per run, named with a new uid, keeps concurrent test runs from writing over
    // each other's files.
    auto dir = std::filesystem::temp_directory_path() / ("orvelle-generate-" + orvelle::uid());
    std::filesystem::create_directories(dir);
    std::string book = (dir / "sample.orvelle").string();
    // Every later run generates from this sample book, so the expected file names start from its
    // title, "The-Lighthouse-Recipe".
    ASSERT_EQ(run(program + " sample -o '" + book + "'").status, 0);

    // Two stores plus --zip should give three files: one per store, and the zip named with
    // "Generated".
    Outcome ok = run(program + " generate '" + book + "' --platform kobo,generic --epub2 --zip -o '" + dir.string() + "'");
    EXPECT_EQ(ok.status, 0) << ok.out;
    for (const char* name : {"The-Lighthouse-Recipe-Kobo.kepub.epub", "The-Lighthouse-Recipe-Generic.epub",
                             "The-Lighthouse-Recipe-Generated.zip"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
        // The command must also print each written path, not only write the file.
        EXPECT_NE(ok.out.find((dir / name).string()), std::string::npos) << ok.out;
    }

    // An unknown platform must end with exit code 2 and a sentence that quotes the name given.
    Outcome bad = run(program + " generate '" + book + "' --platform scroll -o '" + dir.string() + "'");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("Orvelle doesn’t know the store platform “scroll”"), std::string::npos) << bad.out;
    // A book path that doesn't exist also exits with 2, even with no platform or output folder
    // given.
    Outcome missing = run(program + " generate '" + (dir / "none.orvelle").string() + "'");
    EXPECT_EQ(missing.status, 2);
    std::filesystem::remove_all(dir);
}

// What the author should know about a file that was written goes to standard
// error after the file's label, and the files are still written (exit 0).
TEST(GenerateCommand, WarningsFollowEachFilesLabelOnStandardError) {
    const std::string program = std::string(ORVELLE_BIN_DIR) + "/orvelle";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "orvelle is not built; the command was not run.";
    auto dir = std::filesystem::temp_directory_path() / ("orvelle-generate-" + orvelle::uid());
    std::filesystem::create_directories(dir);
    // The second damaged-picture address goes into chapter two, so a picture warning is expected
    // for that chapter.
    const std::string damaged = orvelle::ebook::testing::damagedPictures()[1].address;
    // The empty author should produce the no-author warning. Chapter two's empty title makes the
    // messages call it "Chapter 2" (element 2).
    orvelle::json::Json book = {
        {"title", "Harbour Lights"},
        {"author", ""},
        {"elements",
         orvelle::json::Json::array(
             {{{"id", "c1"}, {"type", "chapter"}, {"title", "The Lamp"}, {"html", "<p>The lamp.</p>"}},
              {{"id", "c2"},
               {"type", "chapter"},
               {"title", ""},
               {"html", "<p>The tide.</p><p><img src=\"" + damaged + "\" alt=\"\"></p>"}}})}};
    // The book is written as plain JSON, so the generate command also accepts a .json book.
    std::ofstream(dir / "book.json") << orvelle::json::stringify(book);

    // Standard error alone: the printed paths are not mixed in.
    Outcome r = run("(" + program + " generate '" + (dir / "book.json").string() + "' --platform kobo --print -o '" +
                    dir.string() + "' >/dev/null)");
    // The same picture sentence is expected once per file written, each time after that file's
    // label.
    const std::string picture = "A picture in “Chapter 2” (element 2) couldn’t be read, so it was left out.\n";
    EXPECT_NE(r.out.find("Kobo ebook (kepub): This book has no author: stores need one.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Kobo ebook (kepub): " + picture), std::string::npos) << r.out;
    // Whether the print PDF exists decides which outcome is checked. The ebook must be written
    // either way.
    const bool printed = std::filesystem::exists(dir / "Harbour-Lights-Print.pdf");
    if (printed) {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Print PDF: " + picture), std::string::npos) << r.out;
    } else {
        // A build without the fetched assets beside it (the sanitizer build)
        // can write only the ebook; that failure is the assets', not the
        // picture's, and it reads as one sentence.
        const bool assetsMissing = r.out.find("missing print/fonts/") != std::string::npos ||
                                   r.out.find("hyphenation patterns") != std::string::npos;
        // Either phrase counts as the assets being the reason for the missing PDF.
        EXPECT_TRUE(assetsMissing) << r.out;
        // ".. Try again" would show the assets message joined to another sentence with a doubled
        // full stop.
        EXPECT_EQ(r.out.find(".. Try again"), std::string::npos) << r.out;
        GTEST_LOG_(INFO) << "no print PDF (fonts not fetched?): " << r.out;
    }
    // Checked outside both branches: a failed PDF never stops the ebook from being written.
    EXPECT_TRUE(std::filesystem::exists(dir / "Harbour-Lights-Kobo.kepub.epub"));
    std::filesystem::remove_all(dir);
}

// --epub2 reaches the generic file however it comes to be written; asking
// for it with no store named writes it, and a run that names stores without
// it says why nothing changed.
TEST(GenerateCommand, Epub2AppliesToTheGenericFileWheneverItIsWritten) {
    const std::string program = std::string(ORVELLE_BIN_DIR) + "/orvelle";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "orvelle is not built; the command was not run.";
    auto dir = std::filesystem::temp_directory_path() / ("orvelle-generate-" + orvelle::uid());
    std::filesystem::create_directories(dir);
    std::string book = (dir / "sample.orvelle").string();
    ASSERT_EQ(run(program + " sample -o '" + book + "'").status, 0);
    // The generic file is deleted before each case, so a file left by an earlier case can't answer
    // for the current one.
    const std::string generic = (dir / "The-Lighthouse-Recipe-Generic.epub").string();
    // Reads content.opf straight out of the generic file. The result is "2" if the version="2.0"
    // attribute is found, "none" if unzip printed nothing, and "3" otherwise.
    auto version = [&] {
        Outcome unzip = run("unzip -p '" + generic + "' OEBPS/content.opf");
        return unzip.out.find("version=\"2.0\"") != std::string::npos ? "2" : unzip.out.empty() ? "none" : "3";
    };
    struct Case {
        const char* args;
        const char* version;
        const char* note;
    };
    // Each case gives the arguments, the version expected from the generic file, and a sentence
    // the output must hold (empty means no check). The last case names a store without the generic
    // file, so --epub2 has nothing to change.
    const Case cases[] = {
        {"--epub2", "2", ""},
        {"--platform all --epub2", "2", ""},
        {"--platform generic", "3", ""},
        {"--platform kobo --epub2", "none", "--epub2 changes only the generic file"},
    };
    // Checked before any case runs, since `version` can't tell anything without unzip.
    if (run("command -v unzip").status != 0) GTEST_SKIP() << "unzip is not installed";
    for (const Case& c : cases) {
        std::filesystem::remove(generic);
        Outcome r = run(program + " generate '" + book + "' " + c.args + " -o '" + dir.string() + "'");
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.out;
        EXPECT_EQ(std::string(version()), c.version) << c.args;
        // A note is only checked when it is non-empty.
        if (*c.note) {
            EXPECT_NE(r.out.find(c.note), std::string::npos) << r.out;
        }
    }
    Outcome help = run(program + " generate --help");
    // The help text must describe --epub2 in the same words and column layout as shown here.
    EXPECT_NE(help.out.find("--epub2          write the generic file as EPUB 2 for older stores, whenever"),
              std::string::npos) << help.out;
    std::filesystem::remove_all(dir);
}

namespace {

// A file's text with the run's own moment and any new identifier blotted
// out: two runs of one book differ in those and nothing else.
std::string withoutMoments(std::string text) {
    // True only if n decimal digits start at `at`. The bounds check makes a match near the end of
    // the text return false instead of reading past it.
    auto digitsAt = [&](std::size_t at, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            if (at + k >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at + k]))) return false;
        return true;
    };
    // Same as digitsAt, for hexadecimal digits.
    auto hexAt = [&](std::size_t at, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k)
            if (at + k >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[at + k]))) return false;
        return true;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // A timestamp starts with four digits, a dash, two digits, a dash, two digits and "T".
        // That whole prefix is replaced by "TIME".
        if (digitsAt(i, 4) && text.compare(i + 4, 1, "-") == 0 && digitsAt(i + 5, 2) && text.compare(i + 7, 1, "-") == 0 &&
            digitsAt(i + 8, 2) && text.compare(i + 10, 1, "T") == 0) {
            out += "TIME";
            i += 11;
            // The time part after "T" is swallowed too, so a tail such as "12:30:05.123Z" vanishes
            // into the same "TIME".
            while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ':' ||
                                       text[i] == '.' || text[i] == 'Z'))
                ++i;
        } else if (hexAt(i, 8) && text.compare(i + 8, 1, "-") == 0 && hexAt(i + 9, 4) && hexAt(i + 14, 4) &&
                   hexAt(i + 19, 4) && hexAt(i + 24, 12)) {
            // Eight hex digits and a dash, then hex groups at offsets 9, 14, 19 and 24, make the
            // 36-character identifier layout. All 36 characters are replaced with "UUID".
            out += "UUID";
            i += 36;
        } else {
            // Anything that starts neither pattern is copied one character at a time.
            out += text[i++];
        }
    }
    return out;
}

// Reads the whole file as raw bytes. A file that can't be opened gives an empty string.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Several books in one run: each into a folder named after its file, the
// paths and messages of each book together in the order named, and the files
// the same on one thread as on several.
TEST(GenerateCommand, SeveralBooksEachIntoItsFolderTheSameOnAnyNumberOfThreads) {
    const std::string program = std::string(ORVELLE_BIN_DIR) + "/orvelle";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "orvelle is not built; the command was not run.";
    auto dir = std::filesystem::temp_directory_path() / ("orvelle-generate-" + orvelle::uid());
    // Both books share the file name "harbour.orvelle" in different folders. This forces the
    // second output folder to be named "harbour 2".
    std::filesystem::create_directories(dir / "other");
    const std::string first = (dir / "harbour.orvelle").string(), second = (dir / "other" / "harbour.orvelle").string();
    ASSERT_EQ(run(program + " sample -o '" + first + "'").status, 0);
    ASSERT_EQ(run(program + " sample -o '" + second + "'").status, 0);
    // The missing book sits between the two real ones, so its failure must not stop the book named
    // after it.
    const std::string missing = (dir / "missing.orvelle").string();

    std::vector<std::string> outputs;
    // The same run is made with one thread and with four, each into its own output folder.
    for (const char* threads : {"1", "4"}) {
        const auto out = dir / (std::string("out") + threads);
        // Standard error is dropped here, so `out` holds only the printed paths.
        Outcome r = run("ORVELLE_THREADS=" + std::string(threads) + " " + program + " generate '" + first + "' '" +
                        missing + "' '" + second + "' --platform all --docx -o '" + out.string() + "' 2>/dev/null");
        // The missing book makes the run exit with 2 even though both real books are written.
        EXPECT_EQ(r.status, 2) << r.out;  // the missing book's
        const std::string a = (out / "harbour" / "The-Lighthouse-Recipe-Kindle.epub").string();
        const std::string b = (out / "harbour 2" / "The-Lighthouse-Recipe-Kindle.epub").string();
        ASSERT_NE(r.out.find(a), std::string::npos) << r.out;
        ASSERT_NE(r.out.find(b), std::string::npos) << r.out;
        // The first book's paths must print before the second's, however the threads finish.
        EXPECT_LT(r.out.find(a), r.out.find(b));
        EXPECT_TRUE(std::filesystem::exists(out / "harbour 2" / "The-Lighthouse-Recipe.docx"));
        std::string shown = r.out;
        // The output folder's path is replaced by "OUT", so the two runs' printed texts can be
        // compared directly.
        for (std::size_t at; (at = shown.find(out.string())) != std::string::npos;) shown.replace(at, out.string().size(), "OUT");
        outputs.push_back(shown);
    }
    // Identical text means the same paths in the same order on one thread and on four.
    EXPECT_EQ(outputs[0], outputs[1]);
    std::size_t compared = 0;
    // Each file under out1 is paired with the file at the same relative path under out4.
    for (const auto& file : std::filesystem::recursive_directory_iterator(dir / "out1")) {
        if (!file.is_regular_file()) continue;
        const auto twin = dir / "out4" / std::filesystem::relative(file.path(), dir / "out1");
        const std::string ext = file.path().extension().string();
        if (ext != ".epub" && ext != ".docx") {
            // Files that aren't EPUB or Word files are compared byte for byte.
            EXPECT_TRUE(slurp(file.path()) == slurp(twin)) << twin;  // the cover pictures
            continue;
        }
        // EPUB and Word files are compared entry by entry after timestamps and identifiers are
        // masked, since those can differ between runs.
        auto one = orvelle::zip::Reader::open(slurp(file.path())), several = orvelle::zip::Reader::open(slurp(twin));
        ASSERT_TRUE(one.ok() && several.ok()) << twin;
        ASSERT_EQ(one->entries().size(), several->entries().size()) << twin;
        for (const auto& entry : one->entries()) {
            auto a = one->read(entry.name), b = several->read(entry.name);
            ASSERT_TRUE(a.ok() && b.ok()) << twin << " " << entry.name;
            EXPECT_TRUE(withoutMoments(*a) == withoutMoments(*b)) << twin << " " << entry.name;
        }
        ++compared;
    }
    // Counting only out1 files also proves the walk reached every EPUB and Word file: 2 books × 10
    // = 20.
    EXPECT_EQ(compared, 2u * 10u);  // nine stores and the Word file, for each book

    // Each book's messages start with its path, the reading failures too.
    const std::string broken = (dir / "broken.orvelle").string();
    { std::ofstream(broken) << "not a book"; }
    Outcome messages = run("(" + program + " generate '" + first + "' '" + missing + "' '" + broken +
                           "' --platform kobo -o '" + (dir / "out").string() + "' >/dev/null)");
    // The messages for the missing book and for the unreadable one must each start with that
    // book's path, followed by ": ".
    EXPECT_NE(messages.out.find(missing + ": "), std::string::npos) << messages.out;
    EXPECT_NE(messages.out.find(broken + ": "), std::string::npos) << messages.out;
    Outcome help = run(program + " generate --help");
    // The help must mention that several books are generated at once.
    EXPECT_NE(help.out.find("Several books are generated side by side"), std::string::npos) << help.out;
    std::filesystem::remove_all(dir);
}
