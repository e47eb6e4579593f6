// Fonts the author adds: picking files and zips, the dialog's first guesses,
// saving, loading, removing, fonts carried by book files, and Google fonts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/base/base64.h"
#include "core/base/zip.h"
#include "core/model/store.h"
#include "core/render/fonts.h"
#include "fonts_fixture.h"

using namespace orvelle;
using namespace orvelle::render;
using namespace orvelle::testing;
using json::Json;
namespace fs = std::filesystem;

namespace {

// Fixed clock value, handed both to the store's clock and to each add call, so that addedAt fields
// can be compared exactly; the replacement step passes NOW + 1 for a second add.
constexpr std::int64_t NOW = 1797000000000;

// Builds in-memory font bytes through madeFont from a family name, a subfamily name, a weight, an
// italic flag and fsType; fsType is 0 unless a caller passes another value.
std::string font(const std::string& family, const std::string& sub, std::uint16_t weight, bool italic,
                 std::uint16_t fsType = 0) {
    return madeFont(family, sub, {4, weight, fsType, std::uint16_t(italic ? 1 : 0), 480});
}

// Makes a FontFile whose info is read back from its own generated bytes, so info always matches
// the bytes; family is always Quill, the subfamily is Italic or Regular by the flag, and
// weightName stays empty unless given.
FontFile file(const std::string& name, std::uint16_t weight, bool italic, std::string weightName = "") {
    FontFile f;
    f.name = name;
    f.bytes = font("Quill", italic ? "Italic" : "Regular", weight, italic);
    f.info = *readFontInfo(f.bytes);
    f.weightName = weightName;
    return f;
}

// Gives each test its own scratch directory and store, and clears the user-font registry on both
// sides, because fontById, famOf and FONT_LIB see fonts registered by earlier tests.
class AddedFonts : public ::testing::Test {
protected:
    fs::path dir;
    std::unique_ptr<model::Store> store;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id plus test name keeps concurrent runs and separate tests from sharing a
        // directory or database file.
        dir = fs::temp_directory_path() / ("orvelle-fonts-" + std::to_string(::getpid()) + "-" + info->name());
        // Clears leftovers from an earlier run that had the same pid and test name.
        fs::remove_all(dir);
        fs::create_directories(dir);
        auto opened = model::Store::open((dir / "store.sqlite").string(), [] { return NOW; });
        // A fatal failure here stops SetUp, and gtest then skips the test body, so store is never
        // used null.
        ASSERT_TRUE(opened) << opened.error();
        store = std::move(*opened);
        clearUserFonts();
    }
    void TearDown() override {
        // The registry is cleared before the store is released, and the store is released before
        // its directory is deleted, so the database file is closed when removed.
        clearUserFonts();
        store.reset();
        fs::remove_all(dir);
    }

    // Writes raw bytes under the test directory in binary mode so font bytes are not altered, and
    // returns the path for readPickedFonts.
    std::string write(const std::string& name, const std::string& bytes) {
        fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
};

// Collects file names in their given order so a whole pick can be compared in one assertion.
std::vector<std::string> names(const std::vector<FontFile>& files) {
    std::vector<std::string> out;
    for (const FontFile& f : files) out.push_back(f.name);
    return out;
}

}  // namespace

// Only real TTF/OTF content is kept, and files stay in input order; each rejected path gets its
// own reason in input order, joined by ", " after "Couldn’t use: ". notes.ttf shows the check
// looks at content, not the extension.
TEST_F(AddedFonts, PickedFilesAndTheirReasons) {
    std::vector<std::string> paths = {
        write("Quill-Regular.ttf", font("Quill", "Regular", 400, false)),
        write("Quill-LightItalic.otf", font("Quill", "Light Italic", 300, true)),
        write("Quill.woff2", "wOF2...."),
        write("Quill.rar", "Rar!"),
        write("notes.ttf", "just some text"),
        write("broken.zip", "PK but not really"),
        (dir / "gone.ttf").string(),
    };
    PickedFonts picked = readPickedFonts(paths);
    EXPECT_EQ(names(picked.files), (std::vector<std::string>{"Quill-Regular.ttf", "Quill-LightItalic.otf"}));
    // "Light Italic" at weight 300 yields "Light", so the slant word does not reach weightName.
    EXPECT_EQ(picked.files[0].weightName, "Regular");
    EXPECT_EQ(picked.files[1].weightName, "Light");
    EXPECT_EQ(picked.couldntUse,
              "Couldn’t use: Quill.woff2 (web font: use the .ttf or .otf version), Quill.rar (unpack it first, or "
              "use a .zip), notes.ttf (not a font), broken.zip (couldn’t open the zip), gone.ttf (couldn’t be read)");
}

// Pins weightName for each pair of subfamily and weight; for example Book at 350 gives Regular,
// Roman at 300 gives Light, an empty subfamily at 850 gives Black, and Condensed Oblique keeps
// Condensed while dropping Oblique.
TEST_F(AddedFonts, WeightNames) {
    struct Case {
        const char* subfamily;
        std::uint16_t weight;
        const char* name;
    } cases[] = {
        {"Regular", 400, "Regular"}, {"Italic", 400, "Regular"},      {"Book", 350, "Regular"},
        {"Roman", 300, "Light"},     {"Normal", 100, "Thin"},          {"", 850, "Black"},
        {"Light Italic", 300, "Light"}, {"Condensed Oblique", 400, "Condensed"}, {"Bold", 700, "Bold"},
    };
    std::vector<std::string> paths;
    // Files are named f0.ttf, f1.ttf and so on, so a failure maps back to its case, and every font
    // is upright Quill.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        paths.push_back(write("f" + std::to_string(i) + ".ttf", font("Quill", cases[i].subfamily, cases[i].weight, false)));
    PickedFonts picked = readPickedFonts(paths);
    // ASSERT rather than EXPECT, so the loop below never indexes past picked.files.
    ASSERT_EQ(picked.files.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(picked.files[i].weightName, cases[i].name) << cases[i].subfamily << " " << cases[i].weight;
}

// In quill.zip only the fonts under static/ are taken; the variable font beside it, the __MACOSX
// copy, the dot file and the licence text are all left out, and the uppercase .TTF still counts.
TEST_F(AddedFonts, ZipTakesTheStaticFolderOnly) {
    zip::Writer writer;
    ASSERT_TRUE(writer.add("Quill/Quill-VariableFont_wght.ttf", font("Quill", "Regular", 400, false)));
    ASSERT_TRUE(writer.add("Quill/static/Quill-Regular.ttf", font("Quill", "Regular", 400, false)));
    ASSERT_TRUE(writer.add("Quill/static/Quill-Bold.TTF", font("Quill", "Bold", 700, false)));
    ASSERT_TRUE(writer.add("__MACOSX/Quill/static/._Quill-Regular.ttf", "resource fork"));
    ASSERT_TRUE(writer.add("Quill/static/.hidden.ttf", "dot file"));
    ASSERT_TRUE(writer.add("Quill/OFL.txt", "licence"));
    auto bytes = writer.finish();
    ASSERT_TRUE(bytes);
    zip::Writer empty;
    ASSERT_TRUE(empty.add("readme.txt", "no fonts"));
    auto emptyBytes = empty.finish();
    ASSERT_TRUE(emptyBytes);
    // Without a static folder, every font of the zip counts.
    zip::Writer flat;
    ASSERT_TRUE(flat.add("A.otf", font("A", "Regular", 400, false, 0)));
    ASSERT_TRUE(flat.add("sub/A-Italic.ttf", font("A", "Italic", 400, true)));
    auto flatBytes = flat.finish();
    ASSERT_TRUE(flatBytes);

    // The three zips are read in one call; picked files keep zip order and entry order, and their
    // names are paths inside the zip.
    PickedFonts picked =
        readPickedFonts({write("quill.zip", *bytes), write("empty.zip", *emptyBytes), write("flat.zip", *flatBytes)});
    EXPECT_EQ(names(picked.files), (std::vector<std::string>{"Quill/static/Quill-Regular.ttf",
                                                              "Quill/static/Quill-Bold.TTF", "A.otf",
                                                              "sub/A-Italic.ttf"}));
    // Only empty.zip is reported; zips that gave fonts add no reason.
    EXPECT_EQ(picked.couldntUse, "Couldn’t use: empty.zip (no TTF or OTF fonts inside)");
}

// suggestRoles returns one role per file, index for index; for example, in the first case the
// upright 700 becomes bold, the 400 italic becomes italic, and the 300 becomes a font of its own.
TEST_F(AddedFonts, SuggestedRoles) {
    using K = FontFileRole::Kind;
    struct Expect {
        K kind;
        const char* variant;
    };
    struct Case {
        const char* what;
        std::vector<FontFile> files;
        std::vector<Expect> roles;
    } cases[] = {
        {"four styles and a light",
         {file("a", 700, false), file("b", 400, true), file("c", 300, false), file("d", 400, false),
          file("e", 700, true)},
         {{K::Variant, "bold"}, {K::Variant, "italic"}, {K::Own, ""}, {K::Variant, "regular"},
          {K::Variant, "bolditalic"}}},
        {"only a bold becomes the regular", {file("a", 700, false)}, {{K::Variant, "regular"}}},
        {"italics only: the first, nearest 400, is regular",
         {file("a", 300, true), file("b", 400, true)},
         {{K::Own, ""}, {K::Variant, "regular"}}},
        {"a second 400 is a font of its own",
         {file("a", 400, false), file("b", 400, false)},
         {{K::Variant, "regular"}, {K::Own, ""}}},
        {"no 400 or 700: the first of the nearest files is regular",
         {file("a", 600, false), file("b", 500, false), file("c", 800, false)},
         {{K::Variant, "regular"}, {K::Own, ""}, {K::Own, ""}}},
    };
    // Each failure message carries the case label and file index, so one table covers every
    // ordering rule.
    for (const Case& c : cases) {
        std::vector<FontFileRole> roles = suggestRoles(c.files);
        ASSERT_EQ(roles.size(), c.roles.size()) << c.what;
        for (std::size_t i = 0; i < roles.size(); ++i) {
            EXPECT_EQ(roles[i].kind, c.roles[i].kind) << c.what << " file " << i;
            EXPECT_EQ(roles[i].variant, c.roles[i].variant) << c.what << " file " << i;
        }
    }
}

TEST_F(AddedFonts, SuggestedNameAndCategory) {
    // Builds a one-file list where only name and family are set, to check which of the two the
    // family name is taken from.
    auto named = [](std::string family, std::string fileName) {
        FontFile f;
        f.name = fileName;
        f.info.family = family;
        return suggestFamilyName({f});
    };
    EXPECT_EQ(named("Quill Serif", "x.ttf"), "Quill Serif");
    // Style words such as Bold, Regular and SemiBold are dropped, camel case is split, and
    // underscores become spaces, so "Quill_Display_SemiBold" gives "Quill Display".
    EXPECT_EQ(named("Quill Bold", "x.ttf"), "Quill");
    EXPECT_EQ(named("QuillSans-Regular", "x.ttf"), "Quill Sans");
    EXPECT_EQ(named("Quill_Display_SemiBold", "x.ttf"), "Quill Display");
    // With an empty family, the file name is used without its directory and extension;
    // "dir/old_style.ttf" gives "old style", keeping its lower case.
    EXPECT_EQ(named("", "MyHand-Italic.otf"), "My Hand");
    EXPECT_EQ(named("", "dir/old_style.ttf"), "old style");
    EXPECT_EQ(suggestFamilyName({}), "");

    // Script words such as Script, Handwritten, Brush and Calligraphy give script; Sans, Grotesk
    // and Gothic give sans; a name with none of them falls back to serif.
    struct Case {
        const char* name;
        const char* cat;
    } cases[] = {{"Quill Script", "script"}, {"Handwritten", "script"}, {"Brush Up", "script"},
                 {"Calligraphy Pro", "script"}, {"Quill Sans", "sans"}, {"Neue Grotesk", "sans"},
                 {"Gothic A1", "sans"},        {"Quill", "serif"}};
    for (const Case& c : cases) EXPECT_EQ(suggestCategory(c.name), c.cat) << c.name;
}

// addFontsBlocker returns the message that disables the Add button, or nothing when the request
// can be added.
TEST_F(AddedFonts, AddButtonBlockers) {
    using K = FontFileRole::Kind;
    AddFontsRequest r;
    r.name = "Quill";
    r.rights = true;
    r.files = {file("a", 400, false), file("b", 400, true)};
    // Two italic roles and no regular gives the missing-Regular message.
    r.roles = {{K::Variant, "italic"}, {K::Variant, "italic"}};
    EXPECT_EQ(addFontsBlocker(r).value_or(""), "One file needs to be the Regular style");
    r.roles = {{K::Variant, "regular"}, {K::Variant, "regular"}};
    EXPECT_EQ(addFontsBlocker(r).value_or(""), "Two files have the same style");
    // Skip takes the second file out of the style check, so only the licence flag is left to
    // block.
    r.roles = {{K::Variant, "regular"}, {K::Skip, ""}};
    r.rights = false;
    EXPECT_EQ(addFontsBlocker(r).value_or(""), "Tick the licence box first");
    r.rights = true;
    r.name = "  ";
    // A name made only of spaces blocks; only the presence of a message is checked here, not its
    // text.
    EXPECT_TRUE(addFontsBlocker(r));
    r.name = "Quill";
    EXPECT_FALSE(addFontsBlocker(r));
}

// Variant roles become one font named r.name; Own files become extra fonts named from the request
// name plus their weight name.
TEST_F(AddedFonts, AddingMakesFontsWithTheirStyles) {
    using K = FontFileRole::Kind;
    AddFontsRequest r;
    r.name = "Quill";
    r.cat = "serif";
    r.rights = true;
    r.files = {file("r", 400, false), file("i", 400, true), file("b", 700, false), file("bi", 700, true),
               file("l", 300, false, "Light"), file("li", 300, true, "Light")};
    // Only the light regular file is marked no-embed, so only the Quill Light record should carry
    // restricted.
    r.files[4].info.noEmbed = true;
    r.roles = {{K::Variant, "regular"}, {K::Variant, "italic"}, {K::Variant, "bold"},
               {K::Variant, "bolditalic"}, {K::Own, ""}, {K::Own, ""}};
    // Both Own files share the weight name Light, so they make a single Quill Light font rather
    // than two, which is why exactly two records come back, main first.
    auto added = addFontFiles(*store, r, NOW);
    ASSERT_TRUE(added) << added.error();
    ASSERT_EQ(added->size(), 2u);
    const Json& main = (*added)[0];
    const Json& light = (*added)[1];
    EXPECT_EQ(main["name"], "Quill");
    EXPECT_EQ(light["name"], "Quill Light");
    EXPECT_TRUE(main["id"].get<std::string>().starts_with("user-"));
    // "user-" plus eight characters gives the 13-character id.
    EXPECT_EQ(main["id"].get<std::string>().size(), 13u);
    EXPECT_EQ(main["addedAt"], NOW);
    EXPECT_EQ(main["rights"], true);
    EXPECT_FALSE(main.contains("restricted"));
    EXPECT_EQ(light["restricted"], true);

    auto entry = fontById(main["id"].get<std::string>());
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->user);
    EXPECT_EQ(entry->source, "yours");
    // The serif category gives a Georgia, serif fallback stack; sans gives Arial, sans-serif
    // further down.
    EXPECT_EQ(entry->stack, "'Quill', Georgia, serif");
    EXPECT_EQ(entry->variants, (std::vector<std::string>{"regular", "italic", "bold", "bolditalic"}));
    EXPECT_DOUBLE_EQ(entry->xh.value_or(0), 0.48);
    EXPECT_DOUBLE_EQ(fontXHeight("'Quill', Georgia, serif").value_or(0), 0.48);
    // famOf maps the stack back to the new id, so text set in that stack resolves to the added
    // font.
    EXPECT_EQ(famOf("'Quill', Georgia, serif"), entry->id);
    // The light font borrows the main font's bold and bold italic.
    auto lightEntry = fontById(light["id"].get<std::string>());
    ASSERT_TRUE(lightEntry);
    EXPECT_EQ(lightEntry->variants, (std::vector<std::string>{"regular", "italic", "bold", "bolditalic"}));
    // The borrowed bold is stored under the light font's own id, byte for byte equal to the main
    // bold file.
    EXPECT_EQ(*store->userFontFile(light["id"].get<std::string>(), "bold"), r.files[2].bytes);
    EXPECT_EQ(*store->userFontFile(light["id"].get<std::string>(), "regular"), r.files[4].bytes);
    EXPECT_EQ(*fontFileBytes(entry->id, "bolditalic", store.get()), r.files[3].bytes);

    // The same name again (in other letters) replaces the font under its id.
    r.name = "QUILL";
    r.files.resize(1);
    r.roles.resize(1);
    auto again = addFontFiles(*store, r, NOW + 1);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ((*again)[0]["id"], main["id"]);
    EXPECT_EQ(store->userFonts()->size(), 2u);
    EXPECT_EQ(fontById(main["id"].get<std::string>())->variants, std::vector<std::string>{"regular"});
}

TEST_F(AddedFonts, LibraryNamesAreRefused) {
    AddFontsRequest r;
    // The name is trimmed and matched against the built-in library without regard to case; the
    // refusal leaves the store empty.
    r.name = " eb garamond ";
    r.rights = true;
    r.files = {file("r", 400, false)};
    r.roles = {{FontFileRole::Kind::Variant, "regular"}};
    auto added = addFontFiles(*store, r, NOW);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error(),
              "EB Garamond comes with Orvelle already, so there’s no need to add it. To add your own version anyway, "
              "give it another name.");
    EXPECT_TRUE(store->userFonts()->empty());
    r.rights = false;
    r.name = "Quill";
    // addFontFiles repeats the licence check itself; its message ends with a full stop, unlike the
    // button blocker's.
    EXPECT_EQ(addFontFiles(*store, r, NOW).error(), "Tick the licence box first.");
}

TEST_F(AddedFonts, LoadingRemovingAndMissingFiles) {
    std::string regular = font("Quill", "Regular", 400, false);
    // Saves straight through the store, skipping addFontFiles, so loadUserFonts is tested on raw
    // records.
    ASSERT_TRUE(store->saveUserFont({{"id", "user-aaaaaaaa"}, {"name", "Quill"}, {"cat", "sans"}},
                                    {{"regular", regular}, {"italic", font("Quill", "Italic", 400, true)}}));
    // A record whose regular file is gone stays out of the library.
    ASSERT_TRUE(store->saveUserFont({{"id", "user-bbbbbbbb"}, {"name", "Half"}, {"cat", "serif"}},
                                    {{"italic", regular}}));
    auto loaded = loadUserFonts(*store);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ((*loaded)[0].id, "user-aaaaaaaa");
    // The sans category gives the Arial, sans-serif fallback.
    EXPECT_EQ((*loaded)[0].stack, "'Quill', Arial, sans-serif");
    // FONT_LIB's count is pinned at 99 with this one user font loaded.
    EXPECT_EQ(FONT_LIB().size(), 99u);
    EXPECT_FALSE(fontById("user-bbbbbbbb"));
    // Asking an added font for a style it lacks gives its closest one.
    EXPECT_EQ(*fontFileBytes("user-aaaaaaaa", "bold", store.get()), regular);
    // Without a store, a user font's bytes cannot be read, so the result is empty.
    EXPECT_FALSE(fontFileBytes("user-aaaaaaaa", "regular", nullptr));

    // Removal clears both the registry and the stored files; the Half record is untouched, so one
    // record remains.
    ASSERT_TRUE(removeUserFont(*store, "user-aaaaaaaa"));
    EXPECT_FALSE(fontById("user-aaaaaaaa"));
    // Once Quill is gone, famOf falls back to "eb-garamond" for the now unknown stack.
    EXPECT_EQ(famOf("'Quill', Arial, sans-serif"), "eb-garamond");
    EXPECT_EQ(store->userFonts()->size(), 1u);
    EXPECT_FALSE(*store->userFontFile("user-aaaaaaaa", "regular"));
}

TEST_F(AddedFonts, OtfFilesKeepTheirKind) {
    // The "OTTO" tag makes OpenType-CFF bytes, which should be reported with the otf extension.
    std::string otf = madeFont("Slab", "Regular", {}, "OTTO");
    // The free saveUserFont also registers the font, so fontById finds it with no separate load.
    ASSERT_TRUE(saveUserFont(*store, {{"id", "user-cccccccc"}, {"name", "Slab"}, {"cat", "serif"}}, {{"regular", otf}}));
    EXPECT_EQ(FONT_EXT("user-cccccccc"), "otf");
    EXPECT_EQ(fontById("user-cccccccc")->toJson()["user"], true);
}

TEST_F(AddedFonts, FontsCarriedByABookFile) {
    // Book files carry font files as base64 text, keyed by variant.
    std::string regular = base64Encode(font("Quill", "Regular", 400, false));
    Json carried = {
        {"quill<1>", {{"name", "Qu'ill;{}"}, {"cat", "handwriting"}, {"files", {{"regular", regular}}}}},
        {"italic-only", {{"name", "Slanted"}, {"cat", "sans"}, {"files", {{"italic", regular}}}}},
    };
    // The id "quill<1>" becomes "quill1", the name "Qu'ill;{}" becomes "Quill", and the unknown
    // category handwriting falls back to serif; the italic-only entry is dropped for lacking a
    // regular file.
    auto installed = installBackupFonts(*store, carried);
    ASSERT_TRUE(installed) << installed.error();
    ASSERT_EQ(installed->size(), 1u);
    const Json& record = (*installed)[0];
    EXPECT_EQ(record["id"], "quill1");
    EXPECT_EQ(record["name"], "Quill");
    EXPECT_EQ(record["cat"], "serif");
    EXPECT_EQ(record["fromBackup"], true);
    auto entry = fontById("quill1");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->stack, "'Quill', Georgia, serif");
    // Already here: not installed again.
    EXPECT_TRUE(installBackupFonts(*store, carried)->empty());
}

TEST_F(AddedFonts, GoogleFonts) {
    // Variants with empty paths are dropped, as is No Files with its empty regular path, leaving
    // Quill Sans with two paths and Ghost with one.
    auto catalogue = parseGoogleCatalogue(R"({"base": "https://fonts.example/", "fonts": [
        {"family": "Quill Sans", "category": "sans", "regular": "q/r.ttf", "italic": "", "bold": "q/b.ttf", "bolditalic": ""},
        {"family": "Ghost", "category": "display", "regular": "g/r.ttf"},
        {"family": "No Files", "category": "serif", "regular": ""}]})");
    ASSERT_TRUE(catalogue) << catalogue.error();
    ASSERT_EQ(catalogue->fonts.size(), 2u);
    EXPECT_EQ(catalogue->fonts[0].paths.size(), 2u);

    std::vector<std::string> asked;
    // The download is injected; this fake records each URL, serves HTML for Ghost's folder, and
    // gives every Quill Sans file weight 400.
    Download serve = [&](const std::string& url) -> Result<std::string> {
        asked.push_back(url);
        if (url.find("/g/") != std::string::npos) return std::string("<html>Not found</html>");
        return font("Quill Sans", url.ends_with("b.ttf") ? "Bold" : "Regular", 400, false);
    };
    auto added = addGoogleFont(*store, *catalogue, "Quill Sans", serve, NOW);
    ASSERT_TRUE(added) << added.error();
    // Each URL is the catalogue base plus the variant path, with bold fetched before regular.
    EXPECT_EQ(asked, (std::vector<std::string>{"https://fonts.example/q/b.ttf", "https://fonts.example/q/r.ttf"}));
    EXPECT_EQ((*added)["id"], "g-quill-sans");
    EXPECT_EQ((*added)["source"], "google");
    auto entry = fontById("g-quill-sans");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->source, "google");
    // Variants follow the catalogue keys: the bold file was served at weight 400 yet still counts
    // as bold.
    EXPECT_EQ(entry->variants, (std::vector<std::string>{"regular", "bold"}));

    auto ghost = addGoogleFont(*store, *catalogue, "Ghost", serve, NOW);
    ASSERT_FALSE(ghost);
    // A download that is not a font, and a failed download below, give the same message and
    // register nothing.
    EXPECT_EQ(ghost.error(), "Ghost couldn’t be downloaded. Check the internet connection and try again.");
    Download offline = [](const std::string&) -> Result<std::string> { return fail("Could not resolve host"); };
    EXPECT_EQ(addGoogleFont(*store, *catalogue, "Quill Sans", offline, NOW).error(),
              "Quill Sans couldn’t be downloaded. Check the internet connection and try again.");
    EXPECT_FALSE(fontById("g-ghost"));

    // Empty text, a bare array, a non-https base and a missing base all give the same
    // CATALOGUE_UNREADABLE error.
    for (const char* bad : {"", "[]", R"({"base": "http://plain.example/", "fonts": []})", R"({"fonts": []})"})
        EXPECT_EQ(parseGoogleCatalogue(bad).error(), CATALOGUE_UNREADABLE) << bad;
}

// Ids are lower-cased with "g-" in front, and each run of other characters becomes one hyphen;
// "Ubuntu  Sans -- Mono" gives "g-ubuntu-sans-mono", and a trailing "!" leaves a trailing hyphen.
TEST(GoogleFontIds, FamilyToId) {
    struct Case {
        const char* family;
        const char* id;
    } cases[] = {{"Playfair Display SC", "g-playfair-display-sc"},
                 {"M PLUS 1p", "g-m-plus-1p"},
                 {"Ubuntu  Sans -- Mono", "g-ubuntu-sans-mono"},
                 {"Fira Code!", "g-fira-code-"},
                 {"Crème Brûlée", "g-cr-me-br-l-e"}};
    for (const Case& c : cases) EXPECT_EQ(googleFontId(c.family), c.id) << c.family;
}

// The catalogue scripts/assets generated, as the Google fonts dialog reads it.
TEST(GoogleCatalogue, ShippedCatalogue) {
    auto catalogue = googleCatalogue();
    // Skips when no shipped catalogue is found, rather than failing.
    if (!catalogue) GTEST_SKIP() << NO_FONTS;
    EXPECT_EQ(catalogue->base, "https://fonts.gstatic.com/s/");
    EXPECT_GT(catalogue->fonts.size(), 1500u);
    std::set<std::string> ids;
    for (const GoogleFont& f : catalogue->fonts) {
        EXPECT_TRUE(f.category == "serif" || f.category == "sans" || f.category == "display" || f.category == "script")
            << f.family;
        EXPECT_TRUE(f.paths.contains("regular")) << f.family;
        // Every path in every family must end in .ttf or .otf, because only those are accepted as
        // fonts.
        for (const auto& [variant, path] : f.paths) EXPECT_TRUE(path.ends_with(".ttf") || path.ends_with(".otf")) << f.family << " " << variant;
        ids.insert(googleFontId(f.family));
    }
    // Ids must not collide, since two families mapping to one id would share a single font entry.
    EXPECT_EQ(ids.size(), catalogue->fonts.size());
    auto lora = std::find_if(catalogue->fonts.begin(), catalogue->fonts.end(),
                             [](const GoogleFont& f) { return f.family == "Lora"; });
    ASSERT_NE(lora, catalogue->fonts.end());
    // Lora is pinned to four variant paths and the serif category.
    EXPECT_EQ(lora->paths.size(), 4u);
    EXPECT_EQ(lora->category, "serif");
}
