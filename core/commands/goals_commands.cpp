// Commands of the writing goals: the page sends the book's `stats` record
// with the author's local date and gets it back changed, so the rules live
// here once and the page only keeps time.
#include "core/aids/goals.h"
#include "core/commands/engine.h"
#include "core/model/util.h"

namespace orvelle::commands {

namespace {

using json::Json;

long longArg(const Request& request, const char* name) {
    const Json* v = optionalArg(request, name);
    return v && v->is_number() ? static_cast<long>(v->get<double>()) : 0;
}

Result<std::string> dayArg(const Request& request, const char* name = "today") {
    const Json* v = optionalArg(request, name);
    if (!v || !v->is_string() || aids::dayBefore(v->get<std::string>()).empty())
        return fail("The date must be written year-month-day.");
    return v->get<std::string>();
}

// The stats record as sent, made whole.
Json statsArg(const Request& request) {
    Json book = Json::object();
    if (const Json* s = optionalArg(request, "stats"); s && s->is_object()) book["stats"] = *s;
    return aids::statsOf(book);
}

Json celebrationJson(const std::optional<aids::Celebration>& c) {
    if (!c) return nullptr;
    return Json{{"icon", c->icon}, {"title", c->title}, {"text", c->text}, {"rank", c->rank}};
}

}  // namespace

void registerGoalsCommands(Registry& r) {
    // {stats, today, before, total, title} → {stats, show, save}: the day's
    // record, the celebration to show (or null) and whether the book must be
    // saved for what was recorded.
    r.add("ov_goals_track", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto today = dayArg(request);
        if (!today) return fail(today.error());
        Json stats = statsArg(request);
        long before = longArg(request, "before"), total = longArg(request, "total");
        aids::trackWords(stats, *today, total);
        auto outcome = aids::checkMilestones(stats, *today, before, total, model::str(request.args, "title"));
        bool typing = total > before && total - before <= aids::TYPING_MOST;
        bool save = outcome.show.has_value() || outcome.recorded || (total != before && !typing);
        return Reply(Json{{"stats", std::move(stats)}, {"show", celebrationJson(outcome.show)}, {"save", save}});
    });
    // {stats, at, minutes, words} → {stats}.
    r.add("ov_goals_sprint", Thread::Window, [](const Request& request) -> Result<Reply> {
        Json stats = statsArg(request);
        aids::recordSprint(stats, model::str(request.args, "at"), longArg(request, "minutes"), longArg(request, "words"));
        return Reply(Json{{"stats", std::move(stats)}});
    });
    // {stats, daily?, total?, deadline?} → {stats, message}: goals as typed,
    // normalised, with what the author is told about a value set otherwise.
    r.add("ov_goals_set", Thread::Window, [](const Request& request) -> Result<Reply> {
        Json stats = statsArg(request);
        Json& goals = stats["goals"];
        std::string message;
        for (const char* key : {"daily", "total"}) {
            const Json* v = optionalArg(request, key);
            if (!v) continue;
            double typed = v->is_number() ? v->get<double>() : 0;
            long n = aids::goalNum(*v);
            if (typed < 0) message = "A goal can’t be less than nothing, so this one is off.";
            else if (typed > aids::GOAL_LIMIT) message = "A goal can be up to 10,000,000 words, so it’s set to that.";
            if (n > 0) goals[key] = n;
            else goals.erase(key);
        }
        if (const Json* d = optionalArg(request, "deadline"); d && d->is_string()) {
            std::string day = d->get<std::string>();
            if (day.empty()) goals.erase("deadline");
            else if (aids::dayBefore(day).empty()) return fail("The deadline must be a date.");
            else goals["deadline"] = day;
        }
        return Reply(Json{{"stats", std::move(stats)}, {"message", message}});
    });
    // {stats, today} → {today, streak, days: [{day, words}] for the last 14
    // days, oldest first}.
    r.add("ov_goals_summary", Thread::Window, [](const Request& request) -> Result<Reply> {
        auto today = dayArg(request);
        if (!today) return fail(today.error());
        Json stats = statsArg(request);
        std::vector<std::string> days{*today};
        while (days.size() < 14) days.push_back(aids::dayBefore(days.back()));
        Json list = Json::array();
        for (auto it = days.rbegin(); it != days.rend(); ++it) list.push_back(Json{{"day", *it}, {"words", aids::wordsOn(stats, *it)}});
        return Reply(Json{{"today", aids::wordsOn(stats, *today)}, {"streak", aids::streakOf(stats, *today)}, {"days", std::move(list)}});
    });
}

}  // namespace orvelle::commands
