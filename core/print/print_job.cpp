/*
 * Ties the print model, emoji pictures, layout and PDF writer into whole-book jobs. layoutForBook
 * builds the model, adds the emoji pictures and lays the model out with the given faces. printPdf
 * and countPages both start from layoutForBook. printPdf then settles the bleed through pdfBleed
 * and writes the PDF, turning the writer's page counts into notes for the author.
 */
#include "core/print/print_job.h"

#include <cmath>
#include <mutex>

#include "core/model/store.h"
#include "core/print/pdf_writer.h"
#include "core/print/print_emoji.h"
#include "core/print/print_model.h"
#include "core/print/settings.h"
#include "core/print/shaping_faces.h"
#include "core/render/fonts.h"

namespace orvelle::print {

namespace {

using json::Json;

// Empty for a non-object record, a missing key or a value that isn't a string, so callers never
// test the kind themselves.
std::string textOf(const Json& record, const char* key) {
    if (!record.is_object()) return "";
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

FaceSet& bookFaces() {
    // Built once on first call: the variant lists come from the library source, the bytes from a
    // function that picks a store per family.
    static FaceSet faces([] {
        FontSource library = libraryFontSource();
        FontSource source;
        source.variants = library.variants;
        // Added fonts live in the store; it is opened only for them, so a
        // book in library fonts never touches it.
        source.bytes = [](std::string_view family, std::string_view variant) -> Result<std::string> {
            // Stays null for built-in fonts, so libraryFontSource is then asked without a store.
            std::shared_ptr<model::Store> store;
            if (auto entry = render::fontById(family); entry && entry->user)
                if (auto shared = model::sharedStore()) store = *shared;
            return libraryFontSource(store.get()).bytes(family, variant);
        };
        return source;
    }());
    return faces;
}

Result<std::unique_ptr<PrintJob>> layoutForBook(const json::Json& book, const json::Json& style, FaceSet& faces,
                                                std::optional<bool> bleed) {
    Json model = printModel(book, style);
    if (bleed) model["bleedAlways"] = *bleed;
    // Emoji print as pictures when the emoji set can be read; without it the
    // layout goes on and they print as the text fonts draw them.
    std::string mode = textOf(style, "emojiFont");
    // Any emojiFont other than "mono" means colour. A failed lookup leaves the pictures empty
    // instead of stopping the layout.
    auto emoji = printEmoji(model, mode == "mono" ? "mono" : "color");
    Json pictures = Json::object();
    if (emoji)
        for (auto& [key, address] : *emoji) pictures[key] = std::move(address);
    // Set on every call, even when empty.
    model["emoji"] = std::move(pictures);
    return layoutBook(std::move(model), faces);
}

double pdfBleed(const json::Json& book, const PrintJob& job, std::optional<bool> force) {
    // printPrefs works on this copy, so the caller's book is left as it was.
    Json copy = book;
    const Json settings = printPrefs(copy);
    // force wins; otherwise bleed when the settings say "always" or the finished layout needs it.
    // The measure is multiplied by 72, so 0.125 becomes 9 points.
    bool wanted = force ? *force : textOf(settings, "bleed") == "always" || (job.resources && job.resources->needsBleed);
    return wanted ? bleedIn(settings) * 72 : 0;
}

Result<PrintPdf> printPdf(const json::Json& book, const json::Json& style, FaceSet& faces, const PrintPdfOptions& options) {
    auto say = [&](const std::string& note) {
        if (options.progress) options.progress(note);
    };
    say("Laying out the paperback’s pages…");
    auto job = layoutForBook(book, style, faces, options.bleed);
    if (!job) return fail(job.error());
    const PrintLayout& layout = (*job)->layout;
    int total = static_cast<int>(layout.pages.size());
    // A PDF without pages would be refused by every printer, long after the
    // author thought the book was done.
    if (total == 0) return fail("There is nothing to print: no page of this book prints.");
    say("Writing the " + std::to_string(total) + " pages of the paperback…");
    PdfOptions pdf;
    pdf.bleed = pdfBleed(book, **job, options.bleed);
    // Title and author come from the model's book record; a model without one gives empty strings.
    const Json& about = (*job)->model.contains("book") ? (*job)->model["book"] : Json();
    pdf.title = textOf(about, "title");
    pdf.author = textOf(about, "author");
    pdf.language = textOf((*job)->model, "lang");
    if (options.progress)
        pdf.progress = [&](int done, int pages) { say(printWritingNote(std::min(done + 1, pages), pages)); };
    auto bytes = writePdf(layout, faces, pdf);
    if (!bytes) return fail(bytes.error());
    PrintPdf out;
    out.bytes = std::move(*bytes);
    out.pages = total;
    out.bleed = pdf.bleed;
    out.missing = layout.missing;
    out.warnings = (*job)->resources->warnings;
    return out;
}

Result<int> countPages(const json::Json& book, const json::Json& style, const json::Json& settings, FaceSet& faces) {
    Json copy = book;
    // The trial settings replace the book's print settings on a copy, leaving the caller's book
    // untouched.
    copy["print"] = settings;
    auto job = layoutForBook(copy, style, faces);
    if (!job) return fail(job.error());
    return static_cast<int>((*job)->layout.pages.size());
}

}  // namespace orvelle::print
