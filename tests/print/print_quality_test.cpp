// The corpus books as a typographer reviews them: whole editions laid out in
// three styles, counting what a print reviewer would reject. Paragraphs
// leaving one line alone at a page's foot or head, justified lines whose
// spaces gape, facing pages whose text blocks end at different depths or
// whose baselines don't line up, and running heads and folios too near the
// trim. The PDF of the novel must read back as words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
#include "core/print/page_picture.h"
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
    int farApart = 0;                       // those more than a line apart
    int gridSpreads = 0, misaligned = 0;    // facing text pages whose baselines differ
    double headInk = 1e9;                   // least distance from the trim to a head's capitals
    double footBase = 1e9;                  // least distance from the trim to a foot's baseline
    double textEdge = 1e9;                  // least distance from the trim to a body baseline
    // Pages inside a chapter (neither its opening nor its last page) whose
    // text stops two or more lines above the foot: every such page in
    // `shortPages`, those no rule excuses in `shortMid`.
    struct ShortPage {
        std::size_t page = 0;
        int lines = 0;
        bool excused = false;
    };
    std::vector<ShortPage> shortPages;
    int shortMid = 0;
    int midPages = 0;
    // The widest justified word space, in normal spaces, and its line.
    double widestSpace = 0;
    std::string widestLine;
    std::size_t widestPage = 0;
    // The narrowest word space, in normal spaces, and how many lines have
    // one under 0.85.
    double narrowestSpace = 1e9;
    int tight = 0;
    // Lines ending in a hyphen after a letter, the longest run of them, and
    // rectos whose last line does (the reader turns the leaf mid-word).
    int lines = 0, hyphenated = 0, hyphenRun = 0, splitRectos = 0;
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
        const std::size_t pageNo = static_cast<std::size_t>(&page - pages.data()) + 1;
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
            double widest = 0, narrowest = 1e9;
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
                widest = std::max(widest, gap / sw);
                narrowest = std::min(narrowest, gap / sw);
            }
            // Letter-spaced capitals are drawn a character at a time, their
            // word spaces widened on purpose.
            const auto single = std::count_if(row.begin(), row.end(), [](const TextOp* t) { return t->text.size() == 1; });
            if (spaces == 0 || 2 * static_cast<std::size_t>(single) > row.size()) continue;
            r.narrowestSpace = std::min(r.narrowestSpace, narrowest);
            if (narrowest < 0.85) ++r.tight;
            if (widest > r.widestSpace) {
                r.widestSpace = widest;
                r.widestLine = "page " + std::to_string(pageNo) + ": ";
                r.widestPage = pageNo;
                for (const TextOp* t : row) r.widestLine += t->text + " ";
            }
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
        if (std::fabs(blockBottom(verso) - blockBottom(recto)) > e.lead + 0.5) ++r.farApart;
    }

    // Line ends: the last piece of text on each body line.
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::map<long, const TextOp*> ends;
        for (const DrawOp& op : pages[i].ops)
            if (const auto* t = std::get_if<TextOp>(&op.body); t && bodyText(op, *t, e.size)) {
                const TextOp*& end = ends[std::lround(t->y * 100)];
                if (!end || t->x > end->x) end = t;
            }
        int run = 0;
        bool lastSplit = false;
        for (const auto& [y, t] : ends) {
            ++r.lines;
            const std::string& s = t->text;
            lastSplit = s.size() >= 2 && s.back() == '-' && std::isalpha(static_cast<unsigned char>(s[s.size() - 2]));
            run = lastSplit ? run + 1 : 0;
            if (lastSplit) ++r.hyphenated;
            r.hyphenRun = std::max(r.hyphenRun, run);
        }
        if (lastSplit && i % 2 == 0 && !pages[i].blank && !endsElement(i)) ++r.splitRectos;
    }

    // Pages inside a chapter run to the foot. One line short is what keeping
    // a paragraph's first or last line company costs; two are excused where
    // the page carries footnotes or the next page opens with something that
    // can't be split (a paragraph of three lines, a heading, a picture, a
    // table).
    const int fullLines = static_cast<int>(std::floor((e.bottom + (1 - 0.78) * e.lead - e.top + 0.5) / e.lead));
    const double full = e.top + (fullLines - 1 + 0.78) * e.lead;
    auto opensWithBody = [&](const Page& page) {
        const TextOp* head = nullptr;
        for (const DrawOp& op : page.ops)
            if (const auto* t = std::get_if<TextOp>(&op.body); t && !op.deco && !op.fn && (!head || t->y < head->y))
                head = t;
        bool picture = std::any_of(page.ops.begin(), page.ops.end(), [&](const DrawOp& op) {
            const auto* img = std::get_if<ImageOp>(&op.body);
            return img && !op.deco && head && img->y < head->y;
        });
        return head && !picture && std::fabs(head->size - e.size) < 0.01 && head->y < e.top + e.lead;
    };
    for (std::size_t i = 0; i + 1 < pages.size(); ++i) {
        const Page& page = pages[i];
        if (page.blank || page.picture || page.first || page.el < 0 || endsElement(i)) continue;
        ++r.midPages;
        // A scene-break ornament or a picture at the foot fills the page
        // as text would.
        double bottom = blockBottom(page);
        for (const DrawOp& op : page.ops)
            if (const auto* img = std::get_if<ImageOp>(&op.body); img && !op.deco && img->y + img->h <= e.bottom + e.lead)
                bottom = std::max(bottom, img->y + img->h);
        const int shortBy = static_cast<int>(std::floor((full - bottom) / e.lead + 0.01));
        if (shortBy < 2) continue;
        const bool notes = std::any_of(page.ops.begin(), page.ops.end(), [](const DrawOp& op) { return op.fn; });
        // A paragraph of three lines at the next page's head could only
        // have split here leaving one of them alone.
        auto firstPart = std::find_if(e.lineParts.begin(), e.lineParts.end(),
                                      [&](const LinePart& part) { return part.page == static_cast<int>(i) + 1; });
        const bool unsplittable = firstPart != e.lineParts.end() && firstPart->starts && firstPart->ends &&
                                  firstPart->controlled && firstPart->lines <= 3;
        const bool excused = shortBy == 2 && (notes || unsplittable || !opensWithBody(pages[i + 1]));
        r.shortPages.push_back({i, shortBy, excused});
        if (!excused) ++r.shortMid;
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

// Pictures of the spreads holding the shortest pages, for a person to look
// at: build/print-quality/EDITION-pN.png.
void savePictures(const PrintJob& job, const Review& r, const std::string& edition) {
    std::vector<Review::ShortPage> worst = r.shortPages;
    std::stable_sort(worst.begin(), worst.end(), [](const auto& a, const auto& b) { return a.lines > b.lines; });
    if (worst.size() > 2) worst.resize(2);
    // And the page with the widest word space.
    if (r.widestPage > 0) worst.push_back({r.widestPage - 1, 0, false});
    const auto folder = std::filesystem::path(ORVELLE_BIN_DIR).parent_path() / "print-quality";
    std::filesystem::create_directories(folder);
    PagePictureOptions options;
    options.scale = 0.75;
    for (const Review::ShortPage& p : worst) {
        const std::size_t verso = p.page % 2 == 1 ? p.page : p.page - 1;
        for (std::size_t i : {verso, verso + 1}) {
            if (i >= job.layout.pages.size()) continue;
            auto png = pagePicture(job.layout, static_cast<int>(i), libraryFaces(), options);
            if (!png) continue;
            std::ofstream(folder / (edition + "-p" + std::to_string(i + 1) + ".png"), std::ios::binary) << *png;
        }
    }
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
    std::map<std::string, double> firstFitLoose, firstFitHyphens;
    std::filesystem::remove_all(std::filesystem::path(ORVELLE_BIN_DIR).parent_path() / "print-quality");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " in " + c.style + " at " + c.trim + (c.bleed ? " with bleed" : "") +
                     (c.even ? ", even spacing" : ""));
        auto job = layout(c.file, c.style, c.bleed, c.even, c.trim);
        ASSERT_TRUE(job);
        Review r = review(*job);
        std::printf("%s, %s at %s%s%s: %zu pages; loose lines %.1f %% (%d of %d); unequal bottoms %d of %d spreads; "
                    "misaligned baselines %d of %d; head ink %.1f pt, folio %.1f pt from the trim; "
                    "%d of %d mid-chapter pages short by 2+ lines (%zu with the excused); widest space %.2f, "
                    "narrowest %.2f, %.1f %% of lines tight; %.1f %% hyphenated (%d in a row at most), "
                    "%d rectos ending mid-word\n",
                    c.file.c_str(), c.style.c_str(), c.trim.c_str(), c.bleed ? " with bleed" : "",
                    c.even ? ", even spacing" : "",
                    job->layout.pages.size(),
                    100.0 * r.loose / std::max(1, r.justified), r.loose, r.justified, r.unequalBottoms, r.spreads,
                    r.misaligned, r.gridSpreads, r.headInk, r.footBase, r.shortMid, r.midPages, r.shortPages.size(),
                    r.widestSpace, r.narrowestSpace, 100.0 * r.tight / std::max(1, r.justified),
                    100.0 * r.hyphenated / std::max(1, r.lines), r.hyphenRun, r.splitRectos);
        for (const Review::ShortPage& p : r.shortPages)
            std::printf("  page %zu short by %d%s\n", p.page + 1, p.lines, p.excused ? " (excused)" : "");
        std::printf("  widest: %s\n", r.widestLine.c_str());
        savePictures(*job, r, c.file + "-" + c.style + "-" + c.trim + (c.even ? "-even" : "-first"));
        const double loose = static_cast<double>(r.loose) / std::max(1, r.justified);
        const std::string edition = c.file + " " + c.style + " " + c.trim;
        const double hyphenated = static_cast<double>(r.hyphenated) / std::max(1, r.lines);
        if (!c.even) {
            firstFitLoose[edition] = loose;
            firstFitHyphens[edition] = hyphenated;
        } else {
            // Even spacing halves the gaping lines at least, and keeps them
            // under one in a hundred; weighing a split word against looser
            // spaces, it splits fewer than filling line by line does.
            ASSERT_TRUE(firstFitLoose.count(edition));
            EXPECT_LT(loose, 0.6 * firstFitLoose[edition]);
            EXPECT_LT(loose, 0.01);
            EXPECT_LT(hyphenated, firstFitHyphens[edition]);
        }
        // Never three split words in a row down the edge of the text (a
        // compound broken at its own hyphen counts), and never a leaf turned
        // in the middle of a word.
        EXPECT_LE(r.hyphenRun, 2);
        EXPECT_EQ(r.splitRectos, 0);
        EXPECT_EQ(r.orphans, 0);
        EXPECT_EQ(r.widows, 0);
        EXPECT_GT(r.justified, 1000);
        ASSERT_GT(r.gridSpreads, 50);
        EXPECT_LT(r.misaligned, 0.05 * r.gridSpreads);
        // Pages inside a chapter run to the foot: a line short where a
        // paragraph may not leave one line alone, and never the half-empty
        // page that holding pages level used to make. Two short is left
        // where no paragraph on the page would run a line longer and what
        // comes next cannot split (excused above); beyond that, one page in
        // a hundred at most, where a footnote's first lines must start with
        // their reference or a line kept with a short paragraph goes over
        // with it. Facing pages end level where
        // holding one a line short does it; never by emptying a page, so
        // some stay a line apart.
        ASSERT_GT(r.midPages, 100);
        for (const Review::ShortPage& p : r.shortPages) EXPECT_LE(p.lines, 3) << "page " << p.page + 1;
        EXPECT_LE(r.shortMid, 0.01 * r.midPages);
        ASSERT_GT(r.spreads, 50);
        EXPECT_LT(r.unequalBottoms, 0.3 * r.spreads);
        EXPECT_LE(r.farApart, 0.08 * r.spreads);
        // Even spacing never leaves a line gaping for its neighbours' sake:
        // only a word too long to move or split spreads a line this far.
        if (c.even) EXPECT_LT(r.widestSpace, 4.5) << r.widestLine;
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
