// Commands of the publishing checklist and the store listing: the findings
// for the open book, the Amazon page read into a listing record, the
// publishing sheet, pre-order reminders, the release plan and series
// suggestions over the library index.
#include "core/commands/engine.h"
#include "core/publish/checklist.h"
#include "core/publish/listing.h"
#include "core/publish/listing_parse.h"
#include "core/model/util.h"
#include "core/render/markup.h"

namespace orvelle::commands {

namespace {

using json::Json;

Result<std::string> textArg(const Request& request, std::string_view name) {
    auto value = requireArg(request, name);
    if (!value) return fail(value.error());
    if (!(*value)->is_string()) return fail("The argument “" + std::string(name) + "” must be text.");
    return (*value)->get<std::string>();
}

// The library's books as the library index lists them.
Json entriesArg(const Request& request) {
    const Json* entries = optionalArg(request, "entries");
    return entries && entries->is_array() ? *entries : Json::array();
}

// The page's own today ("YYYY-MM-DD" in the author's time zone).
Result<long> todayArg(const Request& request) {
    auto today = textArg(request, "today");
    if (!today) return fail(today.error());
    auto day = publish::dayOf(*today);
    if (!day) return fail("The argument “today” must be a date.");
    return *day;
}

}  // namespace

void registerChecklistCommands(Registry& r) {
    // {book, printing?, missing?} -> {findings, count, headline}. `printing`
    // is what the export dialog includes while it is open; `missing` the
    // characters the window's print layout drew as boxes.
    r.add("ov_publish_issues", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        publish::ChecklistOptions options;
        if (const Json* printing = optionalArg(request, "printing"); printing && printing->is_boolean())
            options.printing = printing->get<bool>();
        if (const Json* missing = optionalArg(request, "missing"); missing && missing->is_array()) {
            std::vector<std::string> letters;
            for (const Json& c : *missing)
                if (c.is_string()) letters.push_back(c.get<std::string>());
            options.missing = std::move(letters);
        }
        // Without the letters of a layout the window already has, a printed
        // book is laid out here.
        publish::addPrintLayout(*book, options);
        auto findings = publish::publishIssues(*book, options);
        return Reply(Json{{"findings", publish::findingsJson(findings)},
                          {"count", publish::blockingCount(findings)},
                          {"headline", publish::checklistHeadline(findings)}});
    });

    r.add("ov_parse_amazon_listing", Thread::Pool, [](const Request& request) -> Result<Reply> {
        auto page = textArg(request, "html");
        if (!page) return fail(page.error());
        return Reply(publish::parseAmazonListing(*page));
    });
    r.add("ov_asin_from_input", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto typed = textArg(request, "text");
        if (!typed) return fail(typed.error());
        auto asin = publish::asinFromInput(*typed);
        if (!asin) return fail(asin.error());
        return Reply(Json(*asin));
    });
    r.add("ov_kdp_html", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto html = textArg(request, "html");
        if (!html) return fail(html.error());
        std::string kdp = publish::kdpHTML(*html);
        auto counter = publish::descriptionCounter(kdp);
        return Reply(Json{{"html", kdp}, {"counter", counter.text}, {"over", counter.over}});
    });
    r.add("ov_read_price", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto typed = textArg(request, "text");
        if (!typed) return fail(typed.error());
        auto price = publish::readTypedPrice(*typed);
        return Reply(price ? Json(*price) : Json(nullptr));
    });
    // {book} -> {listing, kdp, keywordsInTitle, counter}: the listing with
    // its defaults, for the listing dialog to edit.
    r.add("ov_listing_state", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        // Copies: making `kdp` moves the book's other members.
        const Json listing = publish::ensureListing(*book);
        const Json kdp = publish::ensureKdp(*book);
        Json counters = Json::array();
        for (const Json& k : listing["keywords"]) {
            auto c = publish::keywordCounter(k.get<std::string>());
            counters.push_back({{"text", c.text}, {"over", c.over}});
        }
        auto counter = publish::descriptionCounter(listing["description"].get<std::string>());
        const publish::AmazonStore* store = publish::amazonStore(render::amazonStoreOf(*book));
        if (!store) store = publish::amazonStore("com");
        return Reply(Json{{"listing", listing}, {"kdp", kdp}, {"keywordsInTitle", publish::keywordsInTitle(*book)},
                          {"keywordCounters", counters}, {"counter", counter.text}, {"over", counter.over},
                          {"amazonStore", store->code}, {"amazonDomain", store->host.substr(4)}});
    });
    r.add("ov_publishing_sheet", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto book = bookArg(request);
        if (!book) return fail(book.error());
        const Json* store = optionalArg(request, "store");
        std::string key = store && store->is_string() ? store->get<std::string>() : model::str(*book, "pubStore", "kdp");
        Json sheet = publish::publishingSheet(*book, key);
        return Reply(Json{{"sheet", sheet}, {"text", publish::sheetText(sheet)}});
    });
    r.add("ov_release_reminders", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto today = todayArg(request);
        if (!today) return fail(today.error());
        const Json* seen = optionalArg(request, "seen");
        return Reply(publish::releaseReminders(entriesArg(request), *today, seen ? *seen : Json::object()));
    });
    r.add("ov_release_plan", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto today = todayArg(request);
        if (!today) return fail(today.error());
        const Json* limit = optionalArg(request, "limit");
        std::string stored = limit && limit->is_string()   ? limit->get<std::string>()
                             : limit && limit->is_number() ? json::formatNumber(limit->get<double>())
                                                           : "";
        return Reply(publish::releasePlan(entriesArg(request), *today, publish::readWeekLimit(stored)));
    });
    r.add("ov_series_suggestions", Thread::Window, [](const Request& request) -> Result<Reply> {
        Json suggestions = publish::seriesSuggestions(entriesArg(request));
        return Reply(Json{{"suggestions", suggestions}, {"key", publish::seriesSuggestionKey(suggestions)}});
    });
}

}  // namespace orvelle::commands
