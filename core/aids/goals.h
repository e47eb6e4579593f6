// Writing goals: the words written each day, daily and book goals, the
// streak, milestones and their celebrations, and finished sprints. All of it
// lives in the book's `stats` record ({days, goals, sprints, cele}) and is
// saved with the book. Dates are the author's local dates as "YYYY-MM-DD",
// given by the page, which knows the time zone.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace orvelle::aids {

inline constexpr long GOAL_LIMIT = 10000000;
inline constexpr long SPRINTS_KEPT = 50;
// A change of at most this many words up counts as typing: only typing
// shows a celebration.
inline constexpr long TYPING_MOST = 250;

// A goal value: rounded, clamped to 0 … GOAL_LIMIT; anything not a number is 0.
long goalNum(const json::Json& value);

// The book's stats record, made on first use.
json::Json& statsOf(json::Json& book);

// Records the book total `total` for `today`: a new day starts from the last
// total of the latest earlier day (or from `total` on the first day).
void trackWords(json::Json& stats, const std::string& today, long total);
// Words written on a day: its last total less its start, never below 0.
long wordsOn(const json::Json& stats, const std::string& day);
// Days in a row at the daily goal, counting back from today (or yesterday
// when today is not there yet); 0 without a daily goal.
long streakOf(const json::Json& stats, const std::string& today);

struct Celebration {
    std::string icon, title, text;
    int rank = 0;  // the highest shows
};
struct MilestoneOutcome {
    std::optional<Celebration> show;
    bool recorded = false;  // a milestone was marked done (the book must be saved)
};
// The milestones reached as the total went from `before` to `total`; each is
// recorded once, and only typing shows one.
MilestoneOutcome checkMilestones(json::Json& stats, const std::string& today, long before, long total,
                                 const std::string& title);

// Keeps a finished sprint (the last SPRINTS_KEPT stay).
void recordSprint(json::Json& stats, const std::string& at, long minutes, long words);

// The previous local date of "YYYY-MM-DD" (calendar arithmetic, no clock).
std::string dayBefore(const std::string& day);

}  // namespace orvelle::aids
