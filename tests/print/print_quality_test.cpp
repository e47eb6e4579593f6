// The corpus books as a typographer reviews them: whole editions laid out in
// three styles, counting what a print reviewer would reject. Paragraphs
// leaving one line alone at a page's foot or head, justified lines whose
// spaces gape, facing pages whose text blocks end at different depths or
// whose baselines don't line up, and running heads and folios too near the
// trim. The PDF of the novel must read back as words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/import/manuscript.h"
#include "core/model/book.h"
#include "core/print/engine.h"
#include "core/print/print_job.h"
#include "core/print/shaping_faces.h"
#include "core/render/styles.h"
#include "tests/print/engine_text_fixture.h"
#include "tests/print/hyphen_dir.h"
#include "tests/print/pdf_fixture.h"

namespace orvelle::print {
namespace {

using json::Json;

const Json* corpusBook(const std::string& file) {
    static std::map<std::string, Json> books;
    auto found = books.find(file);
    if (found != books.end()) return &found->second;
    std::string path = std::string(ORVELLE_SOURCE_DIR) + "/../shared/corpus/" + file;
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string manuscript((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto imported = import::importFile(file, manuscript, nullptr);
    if (!imported || imported->empty()) return nullptr;
    Json book = imported->front().book;
    model::ensureDefaults(book);
    return &books.emplace(file, std::move(book)).first->second;
}

FaceSet& libraryFaces() {
    static FaceSet faces(libraryFontSource());
    return faces;
}

// What the review counts over one layout.
struct Review {
    int orphans = 0, widows = 0;
    int justified = 0, loose = 0;           // lines with inner spaces; those spaced over twice the normal
    int spreads = 0, unequalBottoms = 0;    // facing text pages whose blocks end at different depths
    int gridSpreads = 0, misaligned = 0;    // facing text pages whose baselines differ
    double headInk = 1e9;                   // least distance from the trim to a head's capitals
    double footBase = 1e9;                  // least distance from the trim to a foot's baseline
    double textEdge = 1e9;                  // least distance from the trim to a body baseline
};

bool bodyText(const DrawOp& op, const TextOp& t, double size) {
    return !op.deco && !op.fn && std::fabs(t.size - size) < 0.01;
}

Review review(const PrintJob& job) {
    Review r;
    const Engine& e = *job.engine;
    const std::vector<Page>& pages = job.layout.pages;

    for (const LinePart& part : e.lineParts) {
        if (!part.controlled || part.lines != 1 || (part.starts && part.ends)) continue;
        if (part.starts) ++r.orphans;
        if (part.ends) ++r.widows;
    }

    // Word spaces measured from the drawn text: the gap between a text
    // operation's end and the next one's start on the same line. A line is
    // a body-size baseline; smaller text (small capitals, note markers)
    // belongs to the line whose baseline it sits on or just above.
    for (const Page& page : pages) {
        std::map<long, std::vector<const TextOp*>> rows;
        for (const DrawOp& op : page.ops)
            if (const auto* t = std::get_if<TextOp>(&op.body); t && bodyText(op, *t, e.size))
                rows[std::lround(t->y * 100)];
        for (const DrawOp& op : page.ops) {
            const auto* t = std::get_if<TextOp>(&op.body);
            if (!t || op.deco || op.fn || t->size > e.size + 0.01) continue;
            auto row = rows.lower_bound(std::lround(t->y * 100) - 1);
            if (row != rows.end() && row->first - t->y * 100 < 0.6 * e.size * 100) row->second.push_back(t);
        }
        for (auto& [y, row] : rows) {
            if (row.empty()) continue;
            std::sort(row.begin(), row.end(), [](const TextOp* a, const TextOp* b) { return a->x < b->x; });
            const Face* face = e.res.faces->find(row.front()->face);
            if (!face || !face->font) continue;
            double sw = face->font->measure(" ", e.size);
            int spaces = 0;
            bool wide = false;
            for (std::size_t i = 1; i < row.size(); ++i) {
                // Text shaped as a book is (kerned, ligatures, small capitals)
                // carries its glyphs; the rest is drawn as measured plain.
                const TextOp& before = *row[i - 1];
                const Face* f = e.res.faces->find(before.face);
                double end = before.x + (before.run.empty() ? f->font->measure(before.text, before.size)
                                                            : static_cast<double>(before.run.advance) * before.size /
                                                                  f->font->unitsPerEm());
                double gap = row[i]->x - end;
                if (gap < 0.3 * sw) continue;
                ++spaces;
                if (gap > 2 * sw) wide = true;
            }
            if (spaces == 0) continue;
            ++r.justified;
            if (wide) ++r.loose;
        }
    }

    // Facing pages: a verso (odd index) and the recto after it. The block's
    // bottom is its last text or footnote baseline.
    auto bodyBaselines = [&](const Page& page) {
        std::vector<double> ys;
        for (const DrawOp& op : page.ops)
            if (const auto* t = std::get_if<TextOp>(&op.body); t && bodyText(op, *t, e.size)) ys.push_back(t->y);
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end(), [](double a, double b) { return std::fabs(a - b) < 0.01; }),
                 ys.end());
        return ys;
    };
    auto blockBottom = [&](const Page& page) {
        double bottom = 0;
        for (const DrawOp& op : page.ops)
            if (const auto* t = std::get_if<TextOp>(&op.body); t && !op.deco) bottom = std::max(bottom, t->y);
        return bottom;
    };
    // The phase of most of a page's baselines on a grid a leading apart.
    auto phase = [&](const std::vector<double>& ys) {
        std::map<long, int> votes;
        for (double y : ys) votes[std::lround(std::fmod(y - e.top, e.lead) * 10)]++;
        return std::max_element(votes.begin(), votes.end(), [](auto& a, auto& b) { return a.second < b.second; })
            ->first;
    };
    // A text spread is a verso and the recto after it, both of one element's
    // running text. A page that ends an element (the next is another
    // element's, blank or missing) ends where its text does, so a spread
    // holding one is not counted; a chapter's opening page is, since its
    // text runs to the foot like any other and the page facing it must end
    // level with it.
    auto endsElement = [&](std::size_t i) {
        return i + 1 >= pages.size() || pages[i + 1].el != pages[i].el || pages[i + 1].blank || pages[i + 1].first;
    };
    for (std::size_t v = 1; v + 1 < pages.size(); v += 2) {
        const Page& verso = pages[v];
        const Page& recto = pages[v + 1];
        if (verso.blank || recto.blank || verso.picture || recto.picture) continue;
        auto a = bodyBaselines(verso), b = bodyBaselines(recto);
        if (a.size() < 4 || b.size() < 4) continue;
        ++r.gridSpreads;
        if (phase(a) != phase(b)) ++r.misaligned;
        if (endsElement(v) || endsElement(v + 1)) continue;
        ++r.spreads;
        if (std::fabs(blockBottom(verso) - blockBottom(recto)) > 0.5) ++r.unequalBottoms;
    }

    // Heads are capitals and figures: their ink rises to the cap height.
    for (const Page& page : pages)
        for (const DrawOp& op : page.ops) {
            const auto* t = std::get_if<TextOp>(&op.body);
            if (!t) continue;
            if (op.deco && t->y < e.top) {
                const Face* face = e.res.faces->find(t->face);
                r.headInk = std::min(r.headInk, t->y - face->font->capHeight() * t->size);
            } else if (op.deco && t->y > e.bottom) {
                r.footBase = std::min(r.footBase, e.H - t->y);
            } else if (!op.deco && !op.fn && bodyText(op, *t, e.size)) {
                r.textEdge = std::min({r.textEdge, t->y, e.H - t->y});
            }
        }
    return r;
}

class Corpus : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::haveLibraryFonts()) GTEST_SKIP() << "the library's print fonts are not fetched (scripts/assets)";
        if (!testing::useFetchedPatterns()) GTEST_SKIP() << "no hyphenation patterns (scripts/assets-hyphenation)";
        if (!corpusBook("pride-and-prejudice.md")) GTEST_SKIP() << "the corpus is not beside the project";
    }

    std::unique_ptr<PrintJob> layout(const std::string& file, const std::string& style, bool bleed,
                                     bool even = false, const std::string& trim = "6x9") {
        Json book = *corpusBook(file);
        book["styleId"] = style;
        book["print"] = {{"trim", trim}};
        if (even) book["print"]["lineBreaks"] = "even";
        if (bleed) book["print"]["bleed"] = "always";
        auto job = layoutForBook(book, render::currentStyle(book, Json::array()), libraryFaces());
        EXPECT_TRUE(job) << (job ? "" : job.error());
        return job ? std::move(*job) : nullptr;
    }
};

TEST_F(Corpus, EditionsAReviewerWouldSign) {
    struct Case {
        std::string file, style;
        bool bleed, even;
        std::string trim = "6x9";
    };
    // Each book in each style, first fit and then even spacing; one style at
    // 5 × 8 in as well.
    const Case cases[] = {
        {"pride-and-prejudice.md", "longitude", false, false},
        {"pride-and-prejudice.md", "longitude", true, true},
        {"pride-and-prejudice.md", "harbor", true, false},
        {"pride-and-prejudice.md", "harbor", false, true},
        {"pride-and-prejudice.md", "lantern", false, false},
        {"pride-and-prejudice.md", "lantern", true, true},
        {"vindication-of-the-rights-of-woman.md", "longitude", true, false},
        {"vindication-of-the-rights-of-woman.md", "longitude", false, true},
        {"vindication-of-the-rights-of-woman.md", "harbor", false, false},
        {"vindication-of-the-rights-of-woman.md", "harbor", true, true},
        {"vindication-of-the-rights-of-woman.md", "lantern", true, false},
        {"vindication-of-the-rights-of-woman.md", "lantern", false, true},
        {"pride-and-prejudice.md", "harbor", false, false, "5x8"},
        {"pride-and-prejudice.md", "harbor", true, true, "5x8"},
    };
    // The share of gaping lines by book and style, first fit's to compare.
    std::map<std::string, double> firstFitLoose;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " in " + c.style + " at " + c.trim + (c.bleed ? " with bleed" : "") +
                     (c.even ? ", even spacing" : ""));
        auto job = layout(c.file, c.style, c.bleed, c.even, c.trim);
        ASSERT_TRUE(job);
        Review r = review(*job);
        std::printf("%s, %s at %s%s%s: %zu pages; loose lines %.1f %% (%d of %d); unequal bottoms %d of %d spreads; "
                    "misaligned baselines %d of %d; head ink %.1f pt, folio %.1f pt from the trim\n",
                    c.file.c_str(), c.style.c_str(), c.trim.c_str(), c.bleed ? " with bleed" : "",
                    c.even ? ", even spacing" : "",
                    job->layout.pages.size(),
                    100.0 * r.loose / std::max(1, r.justified), r.loose, r.justified, r.unequalBottoms, r.spreads,
                    r.misaligned, r.gridSpreads, r.headInk, r.footBase);
        const double loose = static_cast<double>(r.loose) / std::max(1, r.justified);
        const std::string edition = c.file + " " + c.style + " " + c.trim;
        if (!c.even) {
            firstFitLoose[edition] = loose;
        } else {
            // Even spacing halves the gaping lines at least, and keeps them
            // under one in a hundred.
            ASSERT_TRUE(firstFitLoose.count(edition));
            EXPECT_LT(loose, 0.6 * firstFitLoose[edition]);
            EXPECT_LT(loose, 0.01);
        }
        EXPECT_EQ(r.orphans, 0);
        EXPECT_EQ(r.widows, 0);
        EXPECT_GT(r.justified, 1000);
        ASSERT_GT(r.gridSpreads, 50);
        EXPECT_LT(r.misaligned, 0.05 * r.gridSpreads);
        // Facing pages end level: a page that runs short has a facing page
        // short by as many lines.
        ASSERT_GT(r.spreads, 50);
        EXPECT_LT(r.unequalBottoms, 0.05 * r.spreads);
        // Print services ask for 0.375 in inside the trim with bleed, 0.25 in
        // without, for anything that must not be cut.
        const double safe = (c.bleed ? 0.375 : 0.25) * 72 - 0.01;
        EXPECT_GE(r.headInk, safe);
        EXPECT_GE(r.footBase, safe);
        EXPECT_GE(r.textEdge, safe);
    }
}

// The PDF's text reads back as the words: small capitals (scaled, or the
// font's own with even spacing), ligatures, a drop capital and letter-spaced
// heads carry the text they stand for.
TEST_F(Corpus, TheNovelReadsBackAsWords) {
    if (!testing::haveTool("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
    for (bool even : {false, true}) {
        SCOPED_TRACE(even ? "even spacing" : "first fit");
        Json book = *corpusBook("pride-and-prejudice.md");
        book["styleId"] = "longitude";
        book["print"] = {{"trim", "6x9"}};
        if (even) book["print"]["lineBreaks"] = "even";
        auto pdf = printPdf(book, render::currentStyle(book, Json::array()), libraryFaces());
        ASSERT_TRUE(pdf) << pdf.error();
        auto path =
            std::filesystem::temp_directory_path() / ("orvelle-quality-" + std::to_string(::getpid()) + ".pdf");
        std::ofstream(path, std::ios::binary) << pdf->bytes;
        std::string text;
        for (char ch : testing::run("pdftotext " + path.string() + " -")) text += ch == '\n' ? ' ' : ch;
        std::filesystem::remove(path);
        EXPECT_NE(text.find("Jane Austen"), std::string::npos);
        EXPECT_NE(text.find("It is a truth universally acknowledged"), std::string::npos);
        // Words drawn with ligatures read as their letters, never as the
        // ligature characters (U+FB00…).
        std::size_t firsts = 0;
        for (std::size_t at = text.find("first"); at != std::string::npos; at = text.find("first", at + 1)) ++firsts;
        EXPECT_GT(firsts, 100u);
        EXPECT_EQ(text.find("\xEF\xAC"), std::string::npos);
        EXPECT_EQ(text.find("J ANE"), std::string::npos);
    }
}

}  // namespace
}  // namespace orvelle::print
