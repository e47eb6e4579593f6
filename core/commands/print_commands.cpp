// Commands of the Print Settings panel and the print model: each editing
// command takes the book, changes its print settings and gives the book back
// with what the panel shows next (a toast, the geometry), as the page owns the
// open book.
#include <future>
#include <list>
#include <mutex>

#include "core/base/base64.h"
#include "core/commands/engine.h"
#include "core/model/util.h"
#include "core/print/fit.h"
#include "core/print/fit_jobs.h"
#include "core/print/geometry.h"
#include "core/print/hyphen.h"
#include "core/print/page_picture.h"
#include "core/print/print_job.h"
#include "core/print/print_model.h"
#include "core/print/settings.h"
#include "core/render/numbering.h"
#include "core/render/styles.h"

namespace orvelle::commands {

namespace {

using json::Json;

// A non-array or missing "saved" reads as an empty array. The function-local static lets the
// returned reference outlive the call.
const Json& savedStyles(const Request& request) {
    static const Json none = Json::array();
    const Json* saved = optionalArg(request, "saved");
    return saved && saved->is_array() ? *saved : none;
}

Json styleFor(const Request& request, const Json& book) { return render::currentStyle(book, savedStyles(request)); }

// The panel's geometry JSON, plus a text summary made from the same Geometry.
Json panelState(const Json& book, const Json& style) {
    print::Geometry g = print::bookGeometry(book, style);
    Json out = print::geometryJson(g);
    out["summary"] = print::textSummary(g);
    return out;
}

// The book is copied into the reply and its geometry is worked out from it. The keys of extra
// (toast, settings, region, bleed) are then laid over those two.
Result<Reply> withBook(Json book, const Json& style, Json extra = Json::object()) {
    Json reply = {{"book", book}, {"geometry", panelState(book, style)}};
    for (auto& [key, value] : extra.items()) reply[key] = value;
    return Reply(std::move(reply));
}

bool marginKey(std::string_view key) {
    return key == "inside" || key == "outside" || key == "top" || key == "bottom";
}

// ---- print jobs: layouts, pages, the PDF, page counts and fitting ----

// A finished layout kept for the preview's page pictures; its lock covers
// painting and redrawing the running heads in place.
struct CachedLayout {
    // Held while a job's layout is read, painted or redecorated, because pool commands can reach
    // the same CachedLayout at once.
    std::mutex mutex;
    // The laid-out job. It is set once in layoutOf before the layout is shared, and the cache
    // entry owns it.
    std::unique_ptr<print::PrintJob> job;
};

// The last few layouts by book key (the book and its saved styles as they
// were laid out): the preview asks for pages of the layout it was told about,
// and a book laid out again unchanged is not set twice.
class LayoutCache {
public:
    // A hit moves its entry to the front, so the list stays ordered from most to least recently
    // used. The shared_ptr keeps a layout alive for a caller even if keep() evicts it meanwhile.
    std::shared_ptr<CachedLayout> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->first == key) {
                entries_.splice(entries_.begin(), entries_, it);
                return it->second;
            }
        return nullptr;
    }
    // An older entry with the same key is removed first, so a key appears at most once. After a
    // fifth distinct key, the least recently used entry falls off the back.
    void keep(const std::string& key, std::shared_ptr<CachedLayout> layout) {
        std::lock_guard lock(mutex_);
        entries_.remove_if([&](const auto& entry) { return entry.first == key; });
        entries_.emplace_front(key, std::move(layout));
        while (entries_.size() > KEPT) entries_.pop_back();
    }

private:
    static constexpr std::size_t KEPT = 4;
    std::mutex mutex_;
    // Pairs of (book key, layout), front first, guarded by mutex_.
    std::list<std::pair<std::string, std::shared_ptr<CachedLayout>>> entries_;
};

// One cache for the whole process, built on first use.
LayoutCache& layouts() {
    static LayoutCache cache;
    return cache;
}

// The latest note of each running job the page named ("job"), for it to
// show while the job runs.
class JobNotes {
public:
    // Notes for an unnamed job are dropped, so commands sent without a "job" leave nothing behind.
    void set(const std::string& job, const std::string& note) {
        if (job.empty()) return;
        std::lock_guard lock(mutex_);
        notes_[job] = note;
    }
    void clear(const std::string& job) {
        std::lock_guard lock(mutex_);
        notes_.erase(job);
    }
    // An unknown or finished job reads as "".
    std::string get(const std::string& job) {
        std::lock_guard lock(mutex_);
        auto it = notes_.find(job);
        return it == notes_.end() ? "" : it->second;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::string> notes_;
};

JobNotes& jobNotes() {
    static JobNotes notes;
    return notes;
}

// Lower-case hex without leading zeros. For example, 255 gives "ff" and 0 gives "0", because the
// do-while always writes one digit.
std::string hexOf(std::size_t value) {
    static const char* const DIGITS = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), DIGITS[value & 15]);
        value >>= 4;
    } while (value);
    return out;
}

// The key is the book id, a colon, and the hex hash of the stringified book and saved styles
// joined by a newline, such as "abc:9f3e…". Any change to either gives a new key, which forces a
// fresh layout.
std::string bookKey(const Json& book, const Request& request) {
    std::string all = json::stringify(book);
    all += '\n';
    all += json::stringify(savedStyles(request));
    return model::str(book, "id") + ":" + hexOf(std::hash<std::string>{}(all));
}

// printPrefs is applied to a copy, so the caller's book is left as passed. The trim falls back to
// "5x8".
Json layoutSummary(const std::string& key, const Json& book, const Json& style, const print::PrintJob& job) {
    const print::PrintLayout& layout = job.layout;
    Json copy = book;
    const Json settings = print::printPrefs(copy);
    print::Trim trim = print::trimOf(model::str(settings, "trim", "5x8"));
    const Json& els = book["elements"];
    const std::vector<long> numbers = render::numbering(book);
    Json elements = Json::array();
    const Json& printed = job.model.contains("elements") ? job.model["elements"] : Json::array();
    // Walks the elements of the print model. Each title comes from the book element at that index,
    // with its chapter number; an index outside the book leaves the title empty. A missing id in
    // the page labels gives label "".
    for (const Json& p : printed) {
        if (!p.is_object()) continue;
        int index = p.value("index", -1);
        std::string title;
        if (index >= 0 && static_cast<std::size_t>(index) < els.size())
            title = render::displayTitle(book, style, els[static_cast<std::size_t>(index)],
                                         static_cast<std::size_t>(index) < numbers.size() ? numbers[index] : 0);
        std::string id = model::str(p, "id");
        auto label = layout.labels.find(id);
        elements.push_back({{"id", id},
                            {"title", title},
                            {"startPage", p.value("startPage", -1)},
                            {"label", label == layout.labels.end() ? "" : label->second}});
    }
    Json pages = Json::array();
    for (const print::Page& page : layout.pages)
        pages.push_back({{"label", page.label}, {"el", page.el}, {"blank", page.blank}, {"first", page.first}});
    Json labels = Json::object();
    for (const auto& [id, label] : layout.labels) labels[id] = label;
    // needsBleed is false and warnings is empty when the job carries no resources.
    return Json{{"key", key},
                {"pageCount", layout.pages.size()},
                {"pages", pages},
                {"labels", labels},
                {"trim", {{"w", trim.w}, {"h", trim.h}, {"text", print::trimText(trim, print::usesMillimetres(settings))}}},
                {"W", layout.W},
                {"H", layout.H},
                {"needsBleed", job.resources && job.resources->needsBleed},
                {"elements", elements},
                {"missing", layout.missing},
                {"warnings", job.resources ? Json(job.resources->warnings) : Json::array()}};
}

// The book's layout from the cache, or laid out now and kept.
Result<std::pair<std::string, std::shared_ptr<CachedLayout>>> layoutOf(const Request& request, bool required) {
    // A still-kept "key" is enough on its own, and no book is read. The page-picture path depends
    // on this.
    if (const Json* key = optionalArg(request, "key"); key && key->is_string())
        if (auto found = layouts().find(key->get<std::string>())) return std::make_pair(key->get<std::string>(), found);
    // Without a book, a required layout fails with a message asking for a new layout. Otherwise
    // control falls through, and bookArg reports its own error.
    if (!optionalArg(request, "book")) {
        if (required) return fail("That print layout is no longer kept; lay the book out again.");
    }
    auto book = bookArg(request);
    if (!book) return fail(book.error());
    std::string key = bookKey(*book, request);
    // Laying out the same unchanged book again reuses the kept layout through its computed key.
    if (auto found = layouts().find(key)) return std::make_pair(key, found);
    auto job = print::layoutForBook(*book, styleFor(request, *book), print::bookFaces());
    if (!job) return fail(job.error());
    auto kept = std::make_shared<CachedLayout>();
    kept->job = std::move(*job);
    layouts().keep(key, kept);
    return std::make_pair(key, kept);
}

// KINDS is indexed by the enum value of outcome.kind, so its order must follow that enum's.
Json fitJson(const print::FitOutcome& outcome) {
    static const char* const KINDS[] = {"reached", "closer", "unchanged"};
    return Json{{"kind", KINDS[static_cast<int>(outcome.kind)]},
                {"before", outcome.before},
                {"pages", outcome.pages},
                {"settings", outcome.settings},
                {"unchanged", outcome.unchanged},
                {"change", outcome.change},
                {"message", outcome.message},
                {"announcement", outcome.announcement}};
}

// Fits run one at a time on their own thread; a newer fit stops the older
// one at its next count.
print::JobRunner& fitRunner() {
    static print::JobRunner runner;
    return runner;
}

// Last page count and the key it was counted under, both by book id and both under one mutex.
struct PageCounts {
    std::mutex mutex;
    std::map<std::string, int> counts;  // by book id
    std::map<std::string, std::string> keys;
};

PageCounts& pageCounts() {
    static PageCounts counts;
    return counts;
}

void registerPrintJobCommands(Registry& r) {
    // A book is required here even when the key hits, since the titles and trim come from it. The
    // layout lock is held while the summary is built.
    r.add("ov_print_layout", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        auto found = layoutOf(request, false);
        if (!found) return fail(found.error());
        std::lock_guard lock(found->second->mutex);
        return Reply(layoutSummary(found->first, *book, styleFor(request, *book), *found->second->job));
    });
    r.add("ov_print_page", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto found = layoutOf(request, true);
        if (!found) return fail(found.error());
        const Json* index = optionalArg(request, "index");
        // Index is required and must be an integer. Scale, when given, must be in (0, 8], and the
        // negated test also rejects NaN. Bleed, when given, must be 0–36 points.
        if (!index || !index->is_number_integer()) return fail("Say which page to show, counting from 0.");
        print::PagePictureOptions options;
        if (const Json* scale = optionalArg(request, "scale")) {
            if (!scale->is_number() || !(scale->get<double>() > 0) || scale->get<double>() > 8)
                return fail("A page scale is a number above 0 and at most 8.");
            options.scale = scale->get<double>();
        }
        if (const Json* bleed = optionalArg(request, "bleed")) {
            if (!bleed->is_number() || bleed->get<double>() < 0 || bleed->get<double>() > 36)
                return fail("The bleed to show is 0 to 36 points.");
            options.bleed = bleed->get<double>();
        }
        std::lock_guard lock(found->second->mutex);
        // Painted under the layout's lock, so no redecorate changes the running heads mid-picture.
        auto png = print::pagePicture(found->second->job->layout, index->get<int>(), print::bookFaces(), options);
        if (!png) return fail(png.error());
        return Reply(Bytes{std::move(*png), "image/png"});
    });
    r.add("ov_print_redecorate", Thread::Pool, [](const Request& request) -> Result<Reply> {
        const Json* key = optionalArg(request, "key");
        // A key that is missing or no longer kept answers redrawn false rather than an error.
        auto found = key && key->is_string() ? layouts().find(key->get<std::string>()) : nullptr;
        if (!found) return Reply(Json{{"redrawn", false}});
        const Json* header = optionalArg(request, "header");
        std::lock_guard lock(found->mutex);
        // A missing header passes a null Json to hfSettings.
        bool redrawn = print::redecorate(*found->job, print::hfSettings(header ? *header : Json()));
        return Reply(Json{{"redrawn", redrawn}});
    });
    r.add("ov_print_pdf", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        print::PrintPdfOptions options;
        if (const Json* bleed = optionalArg(request, "bleed")) {
            if (!bleed->is_boolean()) return fail("Bleed is on (true) or off (false).");
            options.bleed = bleed->get<bool>();
        }
        std::string job = model::str(request.args, "job");
        // The callback captures job by reference; this holds because printPdf returns before the
        // handler does. Notes are cleared after either outcome.
        options.progress = [&](const std::string& note) { jobNotes().set(job, note); };
        auto pdf = print::printPdf(*book, styleFor(request, *book), print::bookFaces(), options);
        jobNotes().clear(job);
        if (!pdf) return fail(pdf.error());
        // JSON rather than bare bytes, so the sentences for the author (a
        // picture left out) travel with the file, as they do for an EPUB.
        return Reply(Json{{"pdf", base64Encode(pdf->bytes)}, {"pages", pdf->pages}, {"warnings", pdf->warnings}});
    });
    // The page polls this on the window thread while ov_print_pdf or ov_fit_page_count runs on the
    // pool.
    r.add("ov_print_progress", Thread::Window, [](const Request& request) -> Result<Reply> {
        return Reply(Json{{"note", jobNotes().get(model::str(request.args, "job"))}});
    });
    r.add("ov_print_page_count", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // Counted again only when the book, its saved time or its settings
        // changed since the last count.
        Json copy = *book;
        std::string id = model::str(*book, "id");
        // The key is made of id, savedAt and the print settings. Only when one of them differs for
        // this id is the book counted again.
        std::string key = id + "|" + json::stringify(book->value("savedAt", Json())) + "|" +
                          json::stringify(print::printPrefs(copy));
        {
            std::lock_guard lock(pageCounts().mutex);
            auto known = pageCounts().keys.find(id);
            if (known != pageCounts().keys.end() && known->second == key)
                return Reply(Json{{"pages", pageCounts().counts[id]}, {"changed", false}});
        }
        Json style = styleFor(request, *book);
        // Counted outside the lock, so other books' counts are not held up meanwhile.
        auto pages = print::countPages(*book, style, print::printPrefs(copy), print::bookFaces());
        if (!pages) return fail(pages.error());
        std::lock_guard lock(pageCounts().mutex);
        pageCounts().keys[id] = key;
        pageCounts().counts[id] = *pages;
        // A missing printPageCount reads as -1. "changed" reports whether the fresh count differs
        // from the count stored in the book.
        int before = book->value("printPageCount", -1);
        return Reply(Json{{"pages", *pages}, {"changed", before != *pages}});
    });
    r.add("ov_fit_page_count", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const Json* target = optionalArg(request, "target");
        if (!target || !target->is_number()) return fail("A number of pages between 24 and 828, please (KDP’s paperback limits).");
        // The target is rounded: 199.6 asks for 200 pages.
        int pages = static_cast<int>(std::lround(target->get<double>()));
        Json style = styleFor(request, *book);
        Json settings = print::printPrefs(*book);
        print::BodyFont body = print::bodyFontOf(*book, style);
        std::string job = model::str(request.args, "job");
        // The promise is shared with the runner's job, which owns copies of the book, style,
        // settings and body font. The handler then blocks on the future.
        auto promise = std::make_shared<std::promise<Result<print::FitOutcome>>>();
        auto future = promise->get_future();
        fitRunner().start([promise, book = *book, style, settings, body, pages, job](const print::JobRunner::Job& run) {
            auto count = [&](const Json& tried) { return print::countPages(book, style, tried, print::bookFaces()); };
            auto note = [&](const std::string& text) {
                // Once cancelled, a fit writes no more progress notes.
                if (!run.cancelled()) jobNotes().set(job, text);
            };
            promise->set_value(
                print::fitPageCount(settings, pages, body, count, note, [&] { return run.cancelled(); }));
        });
        // Kept when future.get() throws future_error, which happens when the promise is dropped
        // without a value.
        Result<print::FitOutcome> outcome = fail("The fit was stopped.");
        try {
            outcome = future.get();
        } catch (const std::future_error&) {
            // A newer fit replaced this one before it began.
        }
        jobNotes().clear(job);
        if (!outcome) return fail(outcome.error());
        return Reply(fitJson(*outcome));
    });
}

}  // namespace

void registerPrintCommands(Registry& r) {
    // The trims table, with the runner's list of popular trims beside it.
    r.add("ov_trims", Thread::Window, [](const Request&) -> Result<Reply> {
        Json rows = Json::array();
        for (const auto& t : print::allTrims())
            rows.push_back({{"id", t.id}, {"w", t.w}, {"h", t.h}, {"label", t.label}, {"large", t.large}});
        return Reply(Json{{"trims", rows}, {"popular", print::popularTrims()}});
    });
    r.add("ov_print_prefs", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        Json settings = print::printPrefs(*book);
        Json style = styleFor(request, *book);
        return withBook(std::move(*book), style, {{"settings", settings}});
    });
    r.add("ov_hf_settings", Thread::Window, [](const Request& request) -> Result<Reply> {
        const Json* header = optionalArg(request, "header");
        Json settings = print::hfSettings(header ? *header : Json());
        // The normalised header settings, plus the preset they match.
        return Reply(Json{{"header", settings}, {"preset", print::hfPresetOf(settings)}});
    });
    r.add("ov_set_print_margin", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        std::string key = model::str(request.args, "key");
        if (!marginKey(key)) return fail("A margin is inside, outside, top or bottom.");
        Json& settings = print::printPrefs(*book);
        Json style = styleFor(request, *book);
        const Json* step = optionalArg(request, "step");
        // Only the sign of "step" counts: a negative value steps down, and 0 or any positive value
        // steps up. A step gives no toast.
        if (step) {
            if (!step->is_number()) return fail("A margin step is up or down.");
            print::stepMargin(settings, key, step->get<double>() < 0 ? -1 : 1, print::bodyFontOf(*book, style));
            return withBook(std::move(*book), style);
        }
        // Without a step, the margin is set from "text", and the toast or error from that parse is
        // returned.
        auto toast = print::setMarginText(settings, key, model::str(request.args, "text"));
        if (!toast) return fail(toast.error());
        return withBook(std::move(*book), style, {{"toast", *toast}});
    });
    r.add("ov_choose_trim", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        Json style = styleFor(request, *book);
        Json& settings = print::printPrefs(*book);
        std::string toast =
            print::chooseTrim(settings, print::trimOf(model::str(request.args, "trim")).id, print::bodyFontOf(*book, style));
        return withBook(std::move(*book), style, {{"toast", toast}});
    });
    r.add("ov_set_bleed", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        Json& settings = print::printPrefs(*book);
        // A given "region" takes precedence over "text". The reply carries the region and bleed in
        // force after the change.
        if (const Json* region = optionalArg(request, "region")) {
            std::string name = region->is_string() ? region->get<std::string>() : "";
            if (name != "kdp" && name != "3mm" && name != "custom") return fail("A bleed region is kdp, 3mm or custom.");
            print::setBleedRegion(settings, name);
        } else {
            auto set = print::setBleedText(settings, model::str(request.args, "text"));
            if (!set) return fail(set.error());
        }
        Json style = styleFor(request, *book);
        std::string region = print::bleedRegion(settings);
        double bleed = print::bleedIn(settings);
        return withBook(std::move(*book), style, {{"region", region}, {"bleed", bleed}});
    });
    r.add("ov_lead_adj_for", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const Json* wanted = optionalArg(request, "leading");
        if (!wanted || !wanted->is_number()) return fail("The line spacing needs a number of points.");
        Json style = styleFor(request, *book);
        Json& settings = print::printPrefs(*book);
        auto choice = print::leadAdjFor(settings, print::bodyFontOf(*book, style), wanted->get<double>());
        // When leadAdjFor offers no choice, the book goes back with no toast, and leadAdj is left
        // unset.
        if (!choice) return withBook(std::move(*book), style);
        settings["leadAdj"] = choice->leadAdj;
        return withBook(std::move(*book), style, {{"toast", choice->toast}});
    });
    r.add("ov_print_model", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        return Reply(print::printModel(*book, styleFor(request, *book)));
    });
    r.add("ov_print_job_info", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // The file name carries the given "stamp". The folder is always "Print".
        return Reply(Json{{"label", print::printJobLabel(*book)},
                          {"fileName", print::printFileName(*book, model::str(request.args, "stamp"))},
                          {"folder", "Print"}});
    });
    r.add("ov_hyphen_points", Thread::Pool, [](const Request& request) -> Result<Reply> {
        // A hyphenator is loaded for "lang" on each call. A failure to load fails the command.
        auto hyphenator = print::loadHyphenator(model::str(request.args, "lang"));
        if (!hyphenator) return fail(hyphenator.error());
        // Many words at once ("words") give one list of points per word.
        if (const Json* words = optionalArg(request, "words")) {
            if (!words->is_array()) return fail("The words must be a list.");
            Json out = Json::array();
            // A non-string word gives an empty list, so the output stays aligned index by index
            // with the input.
            for (const Json& word : *words)
                out.push_back(word.is_string() ? print::hyphenPoints(hyphenator->get(), word.get<std::string>())
                                               : std::vector<int>());
            return Reply(std::move(out));
        }
        // Without "words", the single "word" is hyphenated, "" when absent.
        return Reply(Json(print::hyphenPoints(hyphenator->get(), model::str(request.args, "word"))));
    });
    // The job commands are registered last, after the panel commands.
    registerPrintJobCommands(r);
}

}  // namespace orvelle::commands
