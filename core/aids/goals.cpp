/*
 * Keeps the writing record inside the book's stats JSON: each day's start and last book total, the
 * goals, which milestones have been celebrated, and recent sprints. Dates given as "YYYY-MM-DD"
 * are turned into day numbers for arithmetic and back into strings again. trackWords must run
 * before the day's words are read, since wordsOn and streakOf only take differences of the stored
 * totals. checkMilestones then compares the old and new totals with the fixed milestone lists and
 * the goals, and marks each one in cele so it fires once; it shows the highest-ranked one only
 * when the change looks like typing.
 */
#include "core/aids/goals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvelle::aids {

using json::Json;

namespace {

// Book milestones are kept in ascending order, and each is recorded as "b" plus its number in
// cele.book.
const long BOOK_MILESTONES[] = {10000,  25000,  40000,  50000,  60000,  75000,  90000,
                                100000, 125000, 150000, 175000, 200000, 250000, 300000};
const long DAY_MILESTONES[] = {1000, 2500, 5000, 10000};
// Streak lengths that get the streak celebration instead of the plain daily one.
const long STREAK_MILESTONES[] = {3, 7, 14, 21, 30, 50, 75, 100, 150, 200, 365};

// Day lists of celebrations are kept this many days back.
constexpr int CELE_DAYS_KEPT = 7;

// Days since 1970-01-01 of a civil date, and back (Howard Hinnant's method).
long daysFromCivil(long y, unsigned m, unsigned d) {
    // Worked example: 1970-01-01 gives y = 1969, era = 4, yoe = 369, doy = 306 and doe = 135080;
    // then 4 × 146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// The inverse of daysFromCivil: -1 gives "1969-12-31". The buffer is large enough for any long
// year.
std::string civilFromDays(long z) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long y = static_cast<long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
    char out[40];
    std::snprintf(out, sizeof out, "%04ld-%02u-%02u", y, m, d);
    return out;
}

// Accepts only exactly ten characters that read as three numbers, with a month from 1 to 12 and a
// day from 1 to 31. Anything else gives nullopt.
std::optional<long> dayNumber(const std::string& day) {
    long y = 0;
    unsigned m = 0, d = 0;
    if (day.size() != 10 || std::sscanf(day.c_str(), "%4ld-%2u-%2u", &y, &m, &d) != 3 || m < 1 || m > 12 || d < 1 || d > 31)
        return std::nullopt;
    return daysFromCivil(y, m, d);
}

// A missing, non-numeric or non-finite field reads as 0, and fractions round to the nearest whole
// number.
long num(const Json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_number()) return 0;
    double v = it->get<double>();
    return std::isfinite(v) ? static_cast<long>(std::llround(v)) : 0;
}

// 50000 → "50,000", as the celebrations write their figures.
std::string grouped(long n) {
    // Worked example: 1234567 has seven digits, so commas go before index 1 and index 4, giving
    // "1,234,567".
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

// Whether `key` is in the list, adding it when not; answers whether it was new.
bool markOnce(Json& list, const std::string& key) {
    for (const auto& k : list)
        if (k == key) return false;
    list.push_back(key);
    return true;
}

// A value that is not an object is replaced by an empty object.
Json& objectIn(Json& record, const char* key) {
    if (!record.contains(key) || !record[key].is_object()) record[key] = Json::object();
    return record[key];
}

Json& listIn(Json& record, const std::string& key) {
    if (!record.contains(key) || !record[key].is_array()) record[key] = Json::array();
    return record[key];
}

}  // namespace

// NaN gives 0 and +∞ gives GOAL_LIMIT. The inner clamp keeps the value in range before llround:
// 2.5e7 gives 10,000,000 and -3 gives 0.
long goalNum(const Json& value) {
    if (!value.is_number()) return 0;
    double v = value.get<double>();
    if (!std::isfinite(v)) return v > 0 ? GOAL_LIMIT : 0;
    return std::clamp<long>(static_cast<long>(std::llround(std::clamp(v, -1.0, static_cast<double>(GOAL_LIMIT)))), 0, GOAL_LIMIT);
}

// Makes sure days, goals and sprints are present; cele is made later, by checkMilestones.
Json& statsOf(Json& book) {
    Json& stats = objectIn(book, "stats");
    objectIn(stats, "days");
    objectIn(stats, "goals");
    if (!stats.contains("sprints") || !stats["sprints"].is_array()) stats["sprints"] = Json::array();
    return stats;
}

// Gives an empty string for an unreadable day; streakOf stops its walk on that.
std::string dayBefore(const std::string& day) {
    auto n = dayNumber(day);
    return n ? civilFromDays(*n - 1) : std::string();
}

// A day already recorded only moves its last total, so its start stays fixed.
void trackWords(Json& stats, const std::string& today, long total) {
    Json& days = objectIn(stats, "days");
    if (days.contains(today) && days[today].is_object()) {
        days[today]["last"] = total;
        return;
    }
    // The latest recorded day before today gives the start.
    std::string latest;
    // Zero-padded "YYYY-MM-DD" keys sort as strings in date order, so plain string comparison
    // finds the latest earlier day.
    for (auto it = days.begin(); it != days.end(); ++it)
        if (it.key() < today && it.value().is_object() && it.key() > latest) latest = it.key();
    // With {"2024-03-01": {start 100, last 400}}, a first entry on 2024-03-04 with a total of 450
    // starts at 400, so 50 words count for that day. The days in between get no record.
    long start = latest.empty() ? total : num(days[latest], "last");
    days[today] = Json{{"start", start}, {"last", total}};
}

long wordsOn(const Json& stats, const std::string& day) {
    auto days = stats.find("days");
    if (days == stats.end() || !days->is_object()) return 0;
    auto it = days->find(day);
    if (it == days->end() || !it->is_object()) return 0;
    // Deleting words gives 0 for the day, not a negative count.
    return std::max(0L, num(*it, "last") - num(*it, "start"));
}

long streakOf(const Json& stats, const std::string& today) {
    // With no daily goal, or a goal of 0, there is no streak.
    long goal = stats.contains("goals") && stats["goals"].is_object() ? goalNum(stats["goals"].value("daily", Json(0))) : 0;
    if (goal <= 0) return 0;
    std::string day = today;
    // A day that has not reached the goal yet starts the count from yesterday, so the streak is
    // not shown as broken during the day.
    if (wordsOn(stats, day) < goal) day = dayBefore(day);
    long n = 0;
    // The cap of 100000 bounds the walk.
    while (!day.empty() && wordsOn(stats, day) >= goal && n < 100000) {
        ++n;
        day = dayBefore(day);
    }
    return n;
}

MilestoneOutcome checkMilestones(Json& stats, const std::string& today, long before, long total, const std::string& title) {
    MilestoneOutcome out;
    // An unchanged total records nothing.
    if (total == before) return out;
    // Only a rise of 1 to TYPING_MOST words counts as typing. A bigger jump, such as a paste or an
    // import, still records milestones but shows nothing.
    const bool typing = total > before && total - before <= TYPING_MOST;
    Json& cele = objectIn(stats, "cele");
    // Records keep their fields in a list, so every field is made before a
    // reference into the record is taken.
    listIn(cele, "book");
    objectIn(cele, "days");
    Json& bookKeys = cele["book"];
    Json& dayLists = cele["days"];
    // Day lists older than a week are dropped.
    if (auto t = dayNumber(today)) {
        std::vector<std::string> old;
        for (auto it = dayLists.begin(); it != dayLists.end(); ++it) {
            auto n = dayNumber(it.key());
            if (!n || *n < *t - CELE_DAYS_KEPT) old.push_back(it.key());
        }
        for (const auto& k : old) dayLists.erase(k);
    }
    // Pruning comes before this, so no erase happens after todayKeys refers into dayLists.
    Json& todayKeys = listIn(dayLists, today);
    // Ranks: book goal 4, daily goal or streak 3, book milestone 2, day milestone 1. A tie keeps
    // the one offered first.
    auto offer = [&](Celebration c) {
        if (!typing) return;
        if (!out.show || c.rank > out.show->rank) out.show = std::move(c);
    };
    const std::string name = title.empty() ? "your book" : title;

    for (long m : BOOK_MILESTONES) {
        // Every milestone up to the total is marked, even one passed long before, so it is
        // recorded quietly when before has already reached it. From 49,900 to 50,050, b50000 is
        // new and below-before, so it is offered.
        if (m > total || !markOnce(bookKeys, "b" + std::to_string(m))) continue;
        out.recorded = true;
        if (before >= m) continue;
        std::string text = m == 50000    ? "That’s a whole NaNoWriMo novel. Keep going!"
                           : m == 100000 ? "A hundred thousand words. That’s an epic."
                           : m >= 75000  ? "That’s a full-length novel. Wonderful work."
                                         : "Your book is really taking shape.";
        offer({"📚", grouped(m) + " words in " + name + "!", text, 2});
    }
    const Json goals = stats.contains("goals") && stats["goals"].is_object() ? stats["goals"] : Json::object();
    long bookGoal = goalNum(goals.value("total", Json(0)));
    // The key includes the goal's value, so setting a new goal allows a new celebration.
    if (bookGoal > 0 && total >= bookGoal && markOnce(bookKeys, "goal" + std::to_string(bookGoal))) {
        out.recorded = true;
        if (before < bookGoal)
            offer({"🏆", "You reached your book goal!", grouped(bookGoal) + " words. Time to celebrate, then on to the next draft.", 4});
    }
    long daily = goalNum(goals.value("daily", Json(0)));
    long today_words = wordsOn(stats, today);
    // The daily goal is marked at most once per day, in today's list.
    if (daily > 0 && today_words >= daily && markOnce(todayKeys, "daily")) {
        out.recorded = true;
        // The streak is counted after today has reached the goal, so today is part of it.
        long streak = streakOf(stats, today);
        if (std::find(std::begin(STREAK_MILESTONES), std::end(STREAK_MILESTONES), streak) != std::end(STREAK_MILESTONES))
            offer({"🔥", std::to_string(streak) + " days in a row!",
                   "You’ve hit your daily goal " + std::to_string(streak) + " days running. That’s how books get written.", 3});
        else
            offer({"✅", "Daily goal reached!", grouped(today_words) + " words today. Anything more is a bonus.", 3});
    }
    for (long m : DAY_MILESTONES) {
        if (m > today_words || !markOnce(todayKeys, "t" + std::to_string(m))) continue;
        out.recorded = true;
        offer({"🎉", grouped(m) + " words today!", m >= 5000 ? "What a day. Remember to stretch." : "That’s a great writing session.", 1});
    }
    // An empty list for today is removed, so the record does not fill with empty days.
    if (todayKeys.empty()) dayLists.erase(today);
    return out;
}

void recordSprint(Json& stats, const std::string& at, long minutes, long words) {
    Json& sprints = listIn(stats, "sprints");
    // Negative minutes or words are stored as 0.
    sprints.push_back(Json{{"at", at}, {"minutes", std::max(0L, minutes)}, {"words", std::max(0L, words)}});
    while (static_cast<long>(sprints.size()) > SPRINTS_KEPT) sprints.erase(sprints.begin());
}

}  // namespace orvelle::aids
