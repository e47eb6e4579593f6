// Print jobs over a whole book, shared by the commands and the orvelle
// command: the book's layout (print model, emoji pictures, the passes), the
// print PDF with its progress notes, and the page count the fitter and the
// background count need.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "core/print/engine.h"

namespace orvelle::print {

class FaceSet;

// The faces of this process: library fonts, and added fonts from the store,
// each family loaded once and shared by every layout.
FaceSet& bookFaces();

// The print model of the book with its resolved style, with the emoji
// pictures the book uses, laid out.
// `bleed` says whether the PDF will bleed when the caller already knows
// (running heads keep further from the trim when it does).
Result<std::unique_ptr<PrintJob>> layoutForBook(const json::Json& book, const json::Json& style, FaceSet& faces,
                                                std::optional<bool> bleed = std::nullopt);

// Points of bleed the PDF of a finished layout carries: the book's bleed
// when its settings always want one or the layout reaches into it, else 0.
// `force` overrides the choice either way.
double pdfBleed(const json::Json& book, const PrintJob& job, std::optional<bool> force = std::nullopt);

struct PrintPdfOptions {
    std::optional<bool> bleed;
    // The notes the author sees while the job runs ("Writing page 3 of 200
    // of the paperback…").
    std::function<void(const std::string& note)> progress;
};

struct PrintPdf {
    std::string bytes;
    int pages = 0;
    double bleed = 0;
    std::vector<std::string> missing;  // characters printed as boxes
    // Sentences for the author about what was left out (pictures that
    // couldn't be read); the PDF is complete without it.
    std::vector<std::string> warnings;
};

// The book's print PDF, laid out afresh.
Result<PrintPdf> printPdf(const json::Json& book, const json::Json& style, FaceSet& faces,
                          const PrintPdfOptions& options = {});

// The page count of a fresh layout of the book with other print settings
// (the fitter's counter).
Result<int> countPages(const json::Json& book, const json::Json& style, const json::Json& settings, FaceSet& faces);

}  // namespace orvelle::print
