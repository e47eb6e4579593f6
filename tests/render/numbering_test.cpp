/*
 * Checks the numbering helpers. It covers how elements get chapter, part and volume numbers under
 * a book's numbering settings, where the ebook starts, number words and labels per language,
 * built-in and own terms, placeholder filling in titles, display titles, and how parts, volumes,
 * outline levels and edition inclusion are resolved. Most tests build a book with bookOf, which
 * gives each element an id from its position, so a "vol" of "e3" names the element at index 3.
 */
#include "core/render/numbering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvelle::render {
namespace {

using json::Json;

// A book of elements given as "type" or "type!" (unnumbered), ids e0, e1...
Json bookOf(const std::vector<std::string>& types, Json numbering = Json::object(), std::string language = "en") {
    // The title and author feed the placeholder tests. The numbering object is stored only when it
    // is non-empty, so default cases see no numbering key at all.
    Json book = {{"title", "Salt Roads"}, {"author", "Ada Vell"}, {"language", language}, {"elements", Json::array()}};
    if (!numbering.empty()) book["numbering"] = numbering;
    for (std::size_t i = 0; i < types.size(); ++i) {
        std::string type = types[i];
        Json el = {{"id", "e" + std::to_string(i)}};
        // A trailing "!" is stripped from the type and sets numbered to false, so "chapter!"
        // builds an unnumbered chapter.
        if (!type.empty() && type.back() == '!') {
            type.pop_back();
            el["numbered"] = false;
        }
        el["type"] = type;
        book["elements"].push_back(el);
    }
    return book;
}

// Wraps a number format as the style object that the label and title helpers read under "number".
Json styleNumber(const std::string& format) { return {{"number", format}}; }

TEST(Numbering, CountsChaptersPartsAndVolumes) {
    struct Case {
        std::string name;
        std::vector<std::string> types;
        Json numbering;
        std::vector<long> numbers;
    };
    // numbering gives each element a number, and 0 where none applies. Chapters count from
    // initial, which may be a number or numeric text; zero, negative, empty or unreadable values
    // read as 1. Parts keep their own count. With resetParts, each numbered part restarts chapters
    // at initial (3 and 4, then 3 again), while an unnumbered part gets 0 and leaves the count
    // alone. Every volume, numbered or not, restarts chapters and parts, but only numbered volumes
    // count, so after "volume!" the next volume is still 1.
    const std::vector<Case> cases = {
        {"plain chapters", {"title", "chapter", "chapter", "epilogue", "chapter"}, {}, {0, 1, 2, 0, 3}},
        {"initial", {"chapter", "chapter"}, {{"initial", 7}}, {7, 8}},
        {"initial as text", {"chapter", "chapter"}, {{"initial", "12"}}, {12, 13}},
        {"initial 0 reads as 1", {"chapter", "chapter"}, {{"initial", 0}}, {1, 2}},
        {"empty initial reads as 1", {"chapter"}, {{"initial", ""}}, {1}},
        {"unreadable initial reads as 1", {"chapter"}, {{"initial", "seven"}}, {1}},
        {"negative initial reads as 1", {"chapter"}, {{"initial", -4}}, {1}},
        {"unnumbered chapter", {"chapter", "chapter!", "chapter"}, {}, {1, 0, 2}},
        {"parts continue", {"part", "chapter", "chapter", "part", "chapter"}, {}, {1, 1, 2, 2, 3}},
        {"parts reset",
         {"part", "chapter", "chapter", "part", "chapter"},
         {{"resetParts", true}, {"initial", 3}},
         {1, 3, 4, 2, 3}},
        {"unnumbered part neither counts nor resets",
         {"part", "chapter", "part!", "chapter", "part", "chapter"},
         {{"resetParts", true}},
         {1, 1, 0, 2, 2, 1}},
        {"volumes restart chapters and parts",
         {"volume", "part", "chapter", "chapter", "volume", "part", "chapter"},
         {},
         {1, 1, 1, 2, 2, 1, 1}},
        {"unnumbered volume still restarts",
         {"chapter", "chapter", "volume!", "chapter", "volume", "chapter"},
         {{"initial", 5}},
         {5, 6, 0, 5, 1, 5}},
    };
    for (const Case& c : cases) {
        std::vector<long> got = numbering(bookOf(c.types, c.numbering));
        EXPECT_EQ(got, c.numbers) << c.name;
    }
}

// includeIn has no bearing on numbering: the print-only middle chapter still takes 2.
TEST(Numbering, EveryElementCountsWhateverItsEdition) {
    Json book = bookOf({"chapter", "chapter", "chapter"});
    book["elements"][1]["includeIn"] = "print";
    EXPECT_EQ(numbering(book), (std::vector<long>{1, 2, 3}));
}

TEST(Numbering, StartIndex) {
    // The start is the first chapter, or an earlier opening page such as a prologue or foreword
    // that the ebook includes. Failing that, it is the first element the ebook includes: the title
    // at 0, or index 1 past a print-only half title. An empty book gives 0.
    EXPECT_EQ(startIndex(bookOf({"title", "copyright", "chapter", "chapter"})), 2);
    EXPECT_EQ(startIndex(bookOf({"title", "prologue", "part", "chapter"})), 1);
    EXPECT_EQ(startIndex(bookOf({"title", "dedication", "epilogue"})), 0);
    // A print-only half title is not where the ebook starts.
    EXPECT_EQ(startIndex(bookOf({"halftitle", "dedication", "epilogue"})), 1);
    // An opening page after the first chapter does not count.
    EXPECT_EQ(startIndex(bookOf({"title", "chapter", "foreword"})), 1);
    EXPECT_EQ(startIndex(bookOf({})), 0);
    Json printOnly = bookOf({"title", "foreword", "chapter"});
    printOnly["elements"][1]["includeIn"] = "print";
    EXPECT_EQ(startIndex(printOnly), 2);
}

TEST(NumberWords, English) {
    struct Case {
        long n;
        std::string words;
    };
    // Words are capitalised, tens join with a hyphen and hundreds take no "and", so 105 is "One
    // Hundred Five". From 10000 on, digits are returned.
    const std::vector<Case> cases = {
        {0, "Zero"},
        {5, "Five"},
        {19, "Nineteen"},
        {20, "Twenty"},
        {21, "Twenty-One"},
        {99, "Ninety-Nine"},
        {100, "One Hundred"},
        {105, "One Hundred Five"},
        {342, "Three Hundred Forty-Two"},
        {2024, "Two Thousand Twenty-Four"},
        {9999, "Nine Thousand Nine Hundred Ninety-Nine"},
        {10000, "10000"},
    };
    for (const Case& c : cases) EXPECT_EQ(numberWord(c.n), c.words) << c.n;
}

TEST(NumberWords, OtherLanguages) {
    struct Case {
        std::string language;
        long n;
        std::string words;
    };
    // Outside English only 1 to 99 have words. French 80 takes a final s but 81 does not. Dutch 22
    // and 23 join with "ën" while 21 and 25 join with "en". Languages without a table (sv, pl)
    // give digits, and regional codes read their base language.
    const std::vector<Case> cases = {
        {"de", 1, "Eins"},
        {"de", 21, "Einundzwanzig"},
        {"de", 35, "Fünfunddreißig"},
        {"de", 90, "Neunzig"},
        {"fr", 17, "Dix-sept"},
        {"fr", 21, "Vingt et un"},
        {"fr", 70, "Soixante-dix"},
        {"fr", 71, "Soixante et onze"},
        {"fr", 72, "Soixante-douze"},
        {"fr", 80, "Quatre-vingts"},
        {"fr", 81, "Quatre-vingt-un"},
        {"fr", 90, "Quatre-vingt-dix"},
        {"fr", 91, "Quatre-vingt-onze"},
        {"es", 16, "Dieciséis"},
        {"es", 22, "Veintidós"},
        {"es", 31, "Treinta y uno"},
        {"es", 40, "Cuarenta"},
        {"it", 21, "Ventuno"},
        {"it", 23, "Ventitré"},
        {"it", 28, "Ventotto"},
        {"it", 30, "Trenta"},
        {"it", 34, "Trentaquattro"},
        {"nl", 21, "Eenentwintig"},
        {"nl", 22, "Tweeëntwintig"},
        {"nl", 23, "Drieëntwintig"},
        {"nl", 25, "Vijfentwintig"},
        {"pt", 21, "Vinte e um"},
        {"pt", 19, "Dezenove"},
        // Outside 1 to 99, and in languages without words: digits.
        {"de", 100, "100"},
        {"fr", 0, "0"},
        {"sv", 5, "5"},
        {"pl", 12, "12"},
        // Regional codes read their language's words.
        {"pt-BR", 21, "Vinte e um"},
        {"de-AT", 3, "Drei"},
        {"en-GB", 21, "Twenty-One"},
    };
    // Each case passes its language explicitly, so the empty book plays no part.
    for (const Case& c : cases) EXPECT_EQ(numberWordIn(Json::object(), c.n, c.language), c.words) << c.language << c.n;
    // Without a language the book's is used.
    EXPECT_EQ(numberWordIn(Json{{"language", "it"}}, 8), "Otto");
    // A book with no language reads English.
    EXPECT_EQ(numberWordIn(Json::object(), 8), "Eight");
}

TEST(Labels, ChapterFormats) {
    struct Case {
        std::string language;
        std::string format;
        long n;
        std::string label;
    };
    // "padded" pads to two digits but leaves 123 alone. An empty format reads as numeral, and
    // "none" or a zero number gives an empty label. Swedish, having no number words, gives digits
    // even for the word formats but still uses its own chapter word.
    const std::vector<Case> cases = {
        {"en", "numeral", 5, "5"},
        {"en", "word", 5, "Five"},
        {"en", "chapter-numeral", 5, "Chapter 5"},
        {"en", "chapter-word", 5, "Chapter Five"},
        {"en", "roman", 5, "V"},
        {"en", "chapter-roman", 14, "Chapter XIV"},
        {"en", "padded", 5, "05"},
        {"en", "padded", 123, "123"},
        {"en", "none", 5, ""},
        {"en", "", 5, "5"},
        {"en", "numeral", 0, ""},
        {"de", "chapter-word", 21, "Kapitel Einundzwanzig"},
        {"fr", "chapter-numeral", 3, "Chapitre 3"},
        {"sv", "word", 4, "4"},
        {"sv", "chapter-word", 4, "Kapitel 4"},
        {"fi", "chapter-roman", 2, "Luku II"},
        // A Brazilian book reads Portuguese throughout, words and numbers alike.
        {"pt-BR", "chapter-word", 21, "Capítulo Vinte e um"},
    };
    for (const Case& c : cases) {
        Json book = bookOf({"chapter"}, {}, c.language);
        EXPECT_EQ(chapterLabel(book, styleNumber(c.format), c.n), c.label) << c.language << " " << c.format << c.n;
    }
}

TEST(Labels, LongNonEnglishBooksUseDigitsForWords) {
    // With 120 chapters, a Spanish book gets digits for word formats while an English one keeps
    // words. A 99-chapter Spanish book still gets "Tres", so the switch lies above 99 chapters.
    std::vector<std::string> types(120, "chapter");
    Json spanish = bookOf(types, {}, "es");
    EXPECT_EQ(chapterLabel(spanish, styleNumber("word"), 3), "3");
    EXPECT_EQ(chapterLabel(spanish, styleNumber("chapter-word"), 31), "Capítulo 31");
    Json english = bookOf(types);
    EXPECT_EQ(chapterLabel(english, styleNumber("word"), 105), "One Hundred Five");
    std::vector<std::string> ninetyNine(99, "chapter");
    EXPECT_EQ(chapterLabel(bookOf(ninetyNine, {}, "es"), styleNumber("word"), 3), "Tres");
}

TEST(Labels, ChapterNamesPartsAndVolumes) {
    Json en = bookOf({"chapter"});
    // chapterName always carries the chapter word. Formats without one, such as "padded" and
    // "none", come out as "Chapter" plus the numeral, while word and roman forms are kept.
    EXPECT_EQ(chapterName(en, styleNumber("padded"), 5), "Chapter 5");
    EXPECT_EQ(chapterName(en, styleNumber("none"), 5), "Chapter 5");
    EXPECT_EQ(chapterName(en, styleNumber("chapter-word"), 5), "Chapter Five");
    EXPECT_EQ(chapterName(en, styleNumber("roman"), 5), "Chapter V");

    struct PartCase {
        std::string language;
        Json numbering;
        long n;
        std::string text;
    };
    // With no partStyle, exactly "en" gets words and other codes, including "en-US", get digits. A
    // named style overrides that, Polish falls back to digits for lack of words, and an unknown
    // style acts as no style.
    const std::vector<PartCase> parts = {
        {"en", Json::object(), 2, "Part Two"},
        {"en-US", Json::object(), 2, "Part 2"},  // the word default is for "en" exactly
        {"en", {{"partStyle", "roman"}}, 4, "Part IV"},
        {"en", {{"partStyle", "numeral"}}, 4, "Part 4"},
        {"de", Json::object(), 2, "Teil 2"},
        {"de", {{"partStyle", "word"}}, 2, "Teil Zwei"},
        {"fr", {{"partStyle", "roman"}}, 3, "Partie III"},
        {"pl", {{"partStyle", "word"}}, 3, "Część 3"},
        {"en", {{"partStyle", "bogus"}}, 3, "Part Three"},
    };
    for (const PartCase& c : parts)
        EXPECT_EQ(partNumberText(bookOf({"part"}, c.numbering, c.language), c.n), c.text) << c.language << c.numbering;

    // Volumes follow the same rule: words for "en" only, and digits for German and for "en-GB".
    EXPECT_EQ(volumeLabel(bookOf({"volume"}), 2), "Book Two");
    EXPECT_EQ(volumeLabel(bookOf({"volume"}, {}, "de"), 2), "Band 2");
    EXPECT_EQ(volumeLabel(bookOf({"volume"}, {}, "en-GB"), 2), "Book 2");
}

// Book words of every language, as the product's tables must give them.
TEST(BookWords, EveryLanguage) {
    struct Case {
        std::string language, chapter, contents, alsoby, credit, notes;
    };
    // The French "also by" entry has no author placeholder, unlike the others.
    const std::vector<Case> cases = {
        {"en", "Chapter", "Contents", "Also by {author}", "Formatted with Orvelle", "Notes"},
        {"sv", "Kapitel", "Innehåll", "Fler böcker av {author}", "Formgiven med Orvelle", "Noter"},
        {"da", "Kapitel", "Indhold", "Flere bøger af {author}", "Sat med Orvelle", "Noter"},
        {"no", "Kapittel", "Innhold", "Flere bøker av {author}", "Satt med Orvelle", "Noter"},
        {"fi", "Luku", "Sisällys", "Muita kirjoja: {author}", "Taitettu Orvelleilla", "Viitteet"},
        {"de", "Kapitel", "Inhalt", "Weitere Bücher von {author}", "Gestaltet mit Orvelle", "Anmerkungen"},
        {"nl", "Hoofdstuk", "Inhoud", "Ook van {author}", "Vormgegeven met Orvelle", "Noten"},
        {"fr", "Chapitre", "Table des matières", "Du même auteur", "Mis en page avec Orvelle", "Notes"},
        {"es", "Capítulo", "Índice", "Otros libros de {author}", "Maquetado con Orvelle", "Notas"},
        {"it", "Capitolo", "Indice", "Altri libri di {author}", "Impaginato con Orvelle", "Note"},
        {"pt", "Capítulo", "Índice", "Outros livros de {author}", "Paginado com Orvelle", "Notas"},
        {"pl", "Rozdział", "Spis treści", "Inne książki: {author}", "Złożono w Orvelle", "Przypisy"},
    };
    for (const Case& c : cases) {
        Json book = {{"language", c.language}};
        EXPECT_EQ(term(book, "chapter"), c.chapter) << c.language;
        EXPECT_EQ(term(book, "contents"), c.contents) << c.language;
        EXPECT_EQ(term(book, "alsoby"), c.alsoby) << c.language;
        EXPECT_EQ(bookWord(book, "credit"), c.credit) << c.language;
        EXPECT_EQ(term(book, "notes"), c.notes) << c.language;
    }
}

TEST(BookWords, OwnWordsFallbacksAndBylines) {
    // The book's own terms override the built-in table, but an empty own term falls back to it.
    // bookWord ignores own terms and may take another language. Languages without a table, such as
    // ja, read English, while pt-BR reads Portuguese.
    Json book = {{"language", "de"}, {"terms", {{"chapter", "Abschnitt"}, {"part", ""}}}};
    EXPECT_EQ(term(book, "chapter"), "Abschnitt");
    EXPECT_EQ(term(book, "part"), "Teil");  // an empty own word is no word
    EXPECT_EQ(bookWord(book, "chapter"), "Kapitel");
    EXPECT_EQ(bookWord(book, "chapter", "fr"), "Chapitre");
    EXPECT_EQ(term(Json{{"language", "ja"}}, "rights"), "All rights reserved.");
    EXPECT_EQ(term(Json{{"language", "pt-BR"}}, "chapter"), "Capítulo");
    EXPECT_EQ(term(Json::object(), "writes"), "writes books.");

    // Bylines are looked up by role code, in the book's language unless one is given. "aut" has no
    // byline and yields an empty string.
    EXPECT_EQ(bylineOf(book, "trl"), "Übersetzt von");
    EXPECT_EQ(bylineOf(book, "nrt", "fi"), "Lukija:");
    EXPECT_EQ(bylineOf(book, "ill", "nl-BE"), "Geïllustreerd door");
    EXPECT_EQ(bylineOf(book, "edt", "ja"), "Edited by");
    EXPECT_EQ(bylineOf(book, "aut"), "");

    EXPECT_EQ(titlePageWord(Json{{"language", "es"}}), "Portadilla");
    EXPECT_EQ(titlePageWord(Json{{"language", "ja"}}), "Title Page");
}

TEST(Titles, PlaceholdersAreFilledOnce) {
    Json book = {{"title", "Salt Roads"}, {"author", "Ada Vell"}, {"language", "es"}};
    // Each placeholder is replaced once, at its first place. A title equal to the English "Also by
    // {author}" is swapped for the book language's own phrase before filling, while "More by
    // {author}" is only filled. With no title or author, the words "this book" and "the Author"
    // are used.
    EXPECT_EQ(fillTitle(book, "Praise for {book}"), "Praise for Salt Roads");
    EXPECT_EQ(fillTitle(book, "{book} and {book}"), "Salt Roads and {book}");
    EXPECT_EQ(fillTitle(book, "Also by {author}"), "Otros libros de Ada Vell");
    EXPECT_EQ(fillTitle(book, "More by {author}"), "More by Ada Vell");
    EXPECT_EQ(fillTitle(book, "{contents}"), "Índice");
    EXPECT_EQ(fillTitle(Json{{"language", "fr"}}, "Also by {author}"), "Du même auteur");
    EXPECT_EQ(fillTitle(Json::object(), "{book} by {author}"), "this book by the Author");
}

TEST(Titles, DisplayTitles) {
    // An element's own title wins, but one of only spaces counts as none, so element 10 shows its
    // type name. Unnumbered chapters, parts and volumes show just their word, and unnumbered pages
    // show a name for their type; both follow the book language.
    Json book = bookOf({"chapter", "chapter!", "part", "part!", "volume", "volume!", "title", "copyright", "fullimage",
                        "chapter", "uncategorized"});
    book["elements"][9]["title"] = "The Harbour";
    book["elements"][10]["title"] = "  ";
    Json style = styleNumber("chapter-word");
    std::vector<long> n = numbering(book);
    const std::vector<std::string> want = {"Chapter One", "Chapter", "Part One", "Part", "Book One", "Book",
                                           "Title Page",  "Copyright", "Full Page Image", "The Harbour",
                                           "Uncategorized"};
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(displayTitle(book, style, book["elements"][i], n[i]), want[i]) << i;
    book["language"] = "it";
    EXPECT_EQ(displayTitle(book, style, book["elements"][6], 0), "Frontespizio");
    EXPECT_EQ(displayTitle(book, style, book["elements"][0], 1), "Capitolo Uno");
}

TEST(Structure, PartsVolumesAndOutline) {
    Json book = bookOf({"volume", "part", "chapter", "fullimage", "uncategorized", "epilogue", "chapter", "volume",
                        "chapter", "part", "chapter"});
    // Elements 1 to 6 name the first volume in vol. Element 8 claims it too, but the second volume
    // at index 7 stands between, so element 8 counts as in no volume.
    for (int i : {1, 2, 3, 4, 5, 6}) book["elements"][i]["vol"] = "e0";
    book["elements"][8]["vol"] = "e0";  // claims the first volume, but the second stands between
    book["elements"][10]["vol"] = "e7";
    // Element 1's part holds the chapter, full image and uncategorized page after it, but not the
    // epilogue or the chapter that follows. Outline levels are 0 for volumes and loose elements, 1
    // for a part or an element directly in a volume, and 2 inside a part.
    const std::vector<int> parts = {-1, -1, 1, 1, 1, -1, -1, -1, -1, -1, 9};
    const std::vector<int> vols = {-1, 0, 0, 0, 0, 0, 0, -1, -1, 7, 7};
    const std::vector<int> levels = {0, 1, 2, 2, 2, 1, 1, 0, 0, 1, 2};
    // This is set before the loop runs, so the second part belongs to the volume at index 7.
    book["elements"][9]["vol"] = "e7";
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(partIndexOf(book, i), parts[i]) << i;
        EXPECT_EQ(volIndexOf(book, i), vols[i]) << i;
        EXPECT_EQ(outlineLevel(book, i), levels[i]) << i;
    }
    // An out-of-range or negative index gives no part and level 0.
    EXPECT_EQ(partIndexOf(book, 99), -1);
    EXPECT_EQ(outlineLevel(book, -1), 0);
}

TEST(Structure, Inclusion) {
    Json book = bookOf({"halftitle", "toc", "chapter", "volume", "chapter", "chapter", "endnotes", "fullimage",
                        "fullimage", "copyright"});
    // A volume's includeIn decides for its members. Element 5 asks for print but sits in the
    // ebook-only volume, so it reads as ebook, and element 4 inherits ebook as well.
    book["elements"][2]["includeIn"] = "print";
    book["elements"][3]["includeIn"] = "ebook";
    book["elements"][4]["vol"] = "e3";
    book["elements"][5]["vol"] = "e3";
    book["elements"][5]["includeIn"] = "print";  // the volume's edition wins
    book["elements"][8]["image"] = "data:image/png;base64,AA==";
    book["elements"][9]["includeIn"] = "all";

    // Without includeIn, a half title is print-only, a contents page is ebook-only, and endnotes
    // and full images are "all". An endnotes page with no endnotes, and a full image with no
    // image, appear in neither edition; the full image given an image at index 8 appears in both.
    const std::vector<std::string> include = {"print", "ebook", "print", "ebook", "ebook",
                                              "ebook", "all",   "all",   "all",   "all"};
    const std::vector<bool> ebook = {false, true, false, true, true, true, false, false, true, true};
    const std::vector<bool> print = {true, false, true, false, false, false, false, false, true, true};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(includeOf(book, i), include[i]) << i;
        EXPECT_EQ(inEbook(book, i), ebook[i]) << i;
        EXPECT_EQ(inPrint(book, i), print[i]) << i;
    }
    // Endnotes stop being an empty page once the book has an endnote.
    book["notes"] = {{"n1", {{"kind", "foot"}, {"html", "x"}}}};
    // The book has only a footnote so far, so the endnotes page is still empty.
    EXPECT_TRUE(emptyPage(book, book["elements"][6]));
    book["notes"]["n2"] = {{"kind", "end"}, {"html", "y"}};
    EXPECT_FALSE(emptyPage(book, book["elements"][6]));
    EXPECT_TRUE(inEbook(book, 6));
}

TEST(Structure, ShowsHeading) {
    EXPECT_TRUE(showsHeading(Json{{"type", "chapter"}}));
    EXPECT_FALSE(showsHeading(Json{{"type", "copyright"}}));
    EXPECT_FALSE(showsHeading(Json{{"type", "chapter"}, {"showHeading", false}}));
    EXPECT_TRUE(showsHeading(Json{{"type", "dedication"}, {"showHeading", true}}));
    EXPECT_FALSE(showsHeading(Json{{"type", "nonsense"}}));
}

}  // namespace
}  // namespace orvelle::render
