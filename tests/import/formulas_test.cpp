// Formulas come in as the text one would type for them, and the import check
// says they did instead of keeping quiet.
#include <gtest/gtest.h>

#include <string>

#include "core/import/import_check.h"
#include "core/import/manuscript.h"
#include "core/model/util.h"
#include "tests/import/docx_fixture.h"
#include "tests/import/imported_fixture.h"

namespace orvelle::import {
namespace {

using json::Json;
using namespace testing;

// Wraps text in one OMML math run, the unit that holds typed characters inside a Word formula. The
// cases below build each formula from this helper and e().
std::string r(const std::string& t) { return "<m:r><m:t>" + t + "</m:t></m:r>"; }
// Wraps content in an OMML base element. sSup, sSub and rad expect this as the argument before
// their script or degree.
std::string e(const std::string& inner) { return "<m:e>" + inner + "</m:e>"; }

// Imports one file with a fixed clock value, so the result does not depend on the time. A failed
// import fails the test and shows the file name and the error. The helper then returns an empty
// object, so the text checks fail on a value instead of indexing a missing book.
Json importBook(const std::string& name, const std::string& bytes) {
    ImportOptions options;
    options.nowMs = 1;
    auto books = importFile(name, bytes, nullptr, options);
    EXPECT_TRUE(books.ok()) << name << ": " << (books.ok() ? "" : books.error());
    return books.ok() && !books->empty() ? (*books)[0].book : Json::object();
}

std::string firstText(const Json& book) {
    const Json own = manuscriptOnly(book);
    return own["elements"].empty() ? "" : model::str(own["elements"][0], "html");
}

TEST(Formulas, WordAndMathMLFormulasReadAsTypedText) {
    struct Case {
        const char* name;
        std::string omml;    // inside m:oMath
        std::string mathml;  // inside <math>
        const char* text;
    };
    // Each case is one formula written twice, as Word OMML and as MathML, with one expected typed
    // text for both. A sum in a fraction gets brackets, so a+b over c reads (a+b)/c. A bare 1 over
    // a root stays 1/√(x) because the root already brackets itself. 10 to the 12 reads 10^12,
    // since a run of digits is one unit.
    const Case cases[] = {
        {"power", "<m:sSup>" + e(r("x")) + "<m:sup>" + r("2") + "</m:sup></m:sSup>" + r("+1"),
         "<msup><mi>x</mi><mn>2</mn></msup><mo>+</mo><mn>1</mn>", "x^2+1"},
        {"fraction of sums", "<m:f><m:fPr/><m:num>" + r("a+b") + "</m:num><m:den>" + r("c") + "</m:den></m:f>",
         "<mfrac><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow><mi>c</mi></mfrac>", "(a+b)/c"},
        {"index and root", "<m:sSub>" + e(r("H")) + "<m:sub>" + r("2") + "</m:sub></m:sSub><m:rad><m:radPr/><m:deg/>" +
                               e(r("y")) + "</m:rad>",
         "<msub><mi>H</mi><mn>2</mn></msub><msqrt><mi>y</mi></msqrt>", "H_2\u221A(y)"},
        {"a root is bracketed already", "<m:f><m:num>" + r("1") + "</m:num><m:den><m:rad><m:deg/>" + e(r("x")) +
                                            "</m:rad></m:den></m:f>",
         "<mfrac><mn>1</mn><msqrt><mi>x</mi></msqrt></mfrac>", "1/\u221A(x)"},
        {"many digits need no brackets", "<m:sSup>" + e(r("10")) + "<m:sup>" + r("12") + "</m:sup></m:sSup>",
         "<msup><mn>10</mn><mn>12</mn></msup>", "10^12"},
    };
    for (const Case& c : cases) {
        DocxParts parts;
        // The formula sits between two ordinary runs whose edge spaces are preserved. The expected
        // html therefore also checks that "So " and " holds." keep their spaces around the typed
        // text.
        parts.body = "<w:p><w:r><w:t xml:space=\"preserve\">So </w:t></w:r><m:oMath>" + c.omml +
                     "</m:oMath><w:r><w:t xml:space=\"preserve\"> holds.</w:t></w:r></w:p>";
        const Json word = importBook("f.docx", makeDocx(parts));
        EXPECT_EQ(firstText(word), "<p>So " + std::string(c.text) + " holds.</p>") << c.name;

        // The same sentence as an HTML page with an inline math element must give exactly the same
        // paragraph as the Word version.
        const Json page = importBook("f.html", "<html><body><p>So <math>" + c.mathml + "</math> holds.</p></body></html>");
        EXPECT_EQ(firstText(page), "<p>So " + std::string(c.text) + " holds.</p>") << c.name;
    }
    // A MathML formula's own text version wins.
    const Json alt = importBook("a.html", "<html><body><p>So <math alttext=\"E = mc^2\"><mi>E</mi></math>.</p></body></html>");
    // The formula's only child is the identifier E. Getting the whole "E = mc^2" shows that the
    // alttext was read in place of the children.
    EXPECT_EQ(firstText(alt), "<p>So E = mc^2.</p>");
}

TEST(Formulas, TheImportCheckNamesThem) {
    // Keeps the text of each finding whose key is "import-note" and ignores every other kind of
    // finding.
    auto findingsOf = [](const Json& book) {
        std::vector<std::string> out;
        const Json check = importFindings(book);
        for (const Json& f : check["findings"])
            if (model::str(f, "key") == "import-note") out.push_back(model::str(f, "text"));
        return out;
    };
    // Two formulas in one paragraph should give one note with the count and plural wording. A
    // single formula switches to "A formula … it reads right", and a page without formulas gets no
    // import note.
    const std::string two = "<p><math><mi>a</mi></math> and <math><mi>b</mi></math></p>";
    EXPECT_EQ(findingsOf(importBook("t.html", "<html><body>" + two + "</body></html>")),
              std::vector<std::string>{
                  "2 formulas came in as plain text (like a/b and x^2): check that they read right."});
    EXPECT_EQ(findingsOf(importBook("o.html", "<html><body><p><math><mi>a</mi></math></p></body></html>")),
              std::vector<std::string>{"A formula came in as plain text (like a/b and x^2): check that it reads right."});
    EXPECT_TRUE(findingsOf(importBook("n.html", "<html><body><p>No formulas.</p></body></html>")).empty());
}

}  // namespace
}  // namespace orvelle::import
