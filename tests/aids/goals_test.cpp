// Writing goals: the day's record, streaks, milestones and when they show,
// sprints kept, goal values.
#include <gtest/gtest.h>

#include "core/aids/goals.h"
#include "core/commands/registry.h"

namespace orvelle::aids {
namespace {

using json::Json;

Json freshStats() {
    Json book = Json::object();
    return statsOf(book);
}

// Expected values trace goalNum: 1500.4 rounds down and 1500.5 rounds up to 1501; negatives fall
// to 0; a numeric string such as "800" is not parsed and gives 0, as null does; 2e7 is capped at
// GOAL_LIMIT, and GOAL_LIMIT itself passes through unchanged.
TEST(Goals, GoalValuesAreRoundedAndClamped) {
    struct Case {
        Json value;
        long want;
    };
    const Case cases[] = {{Json(1500.4), 1500}, {Json(1500.5), 1501}, {Json(-20), 0},          {Json("800"), 0},
                          {Json(nullptr), 0},    {Json(2e7), GOAL_LIMIT}, {Json(GOAL_LIMIT), GOAL_LIMIT}};
    for (const auto& c : cases) EXPECT_EQ(goalNum(c.value), c.want) << c.value.dump();
}

// dayBefore works only on zero-padded YYYY-MM-DD text. 2024 is a leap year, so 1 March steps back
// to 29 February. Unpadded or non-date input gives an empty string rather than a guess.
TEST(Goals, DaysBeforeCrossMonthsYearsAndLeapDays) {
    EXPECT_EQ(dayBefore("2026-03-01"), "2026-02-28");
    EXPECT_EQ(dayBefore("2024-03-01"), "2024-02-29");
    EXPECT_EQ(dayBefore("2026-01-01"), "2025-12-31");
    EXPECT_EQ(dayBefore("2026-1-1"), "");
    EXPECT_EQ(dayBefore("not a day"), "");
}

// With no earlier day recorded, the first total seen becomes the day's start, so 80000 counts as 0
// and 80500 as 500. On 03-12 the start is taken from 03-10, the latest earlier day, because 03-11
// has no entry.
TEST(Goals, TheFirstDayStartsFromTheBooksTotalAndLaterDaysFromTheLastOne) {
    Json stats = freshStats();
    // Opening an old book of 80,000 words writes nothing today.
    trackWords(stats, "2026-03-10", 80000);
    EXPECT_EQ(wordsOn(stats, "2026-03-10"), 0);
    trackWords(stats, "2026-03-10", 80500);
    EXPECT_EQ(wordsOn(stats, "2026-03-10"), 500);
    // Two days later: the start is the last total of the latest day before.
    trackWords(stats, "2026-03-12", 80700);
    EXPECT_EQ(stats["days"]["2026-03-12"], (Json{{"start", 80500}, {"last", 80700}}));
    // Cutting words never counts below nothing.
    trackWords(stats, "2026-03-12", 80000);
    EXPECT_EQ(wordsOn(stats, "2026-03-12"), 0);
}

// With a daily goal of 500, 03-08 and 03-09 (600 each) meet it and 03-07 (100) does not. Today's
// 100 is not yet counted, which gives a streak of 2. Once today reaches 500 (1800 − 1300) the
// streak becomes 3. With no daily goal, streakOf gives 0.
TEST(Goals, TheStreakCountsBackFromYesterdayUntilTodayIsMet) {
    Json stats = freshStats();
    stats["goals"]["daily"] = 500;
    stats["days"]["2026-03-07"] = {{"start", 0}, {"last", 100}};
    stats["days"]["2026-03-08"] = {{"start", 100}, {"last", 700}};
    stats["days"]["2026-03-09"] = {{"start", 700}, {"last", 1300}};
    stats["days"]["2026-03-10"] = {{"start", 1300}, {"last", 1400}};
    EXPECT_EQ(streakOf(stats, "2026-03-10"), 2);
    stats["days"]["2026-03-10"]["last"] = 1800;
    EXPECT_EQ(streakOf(stats, "2026-03-10"), 3);
    stats["goals"].erase("daily");
    EXPECT_EQ(streakOf(stats, "2026-03-10"), 0);
}

TEST(Goals, APasteRecordsItsWordsButItsMilestonesNeverShow) {
    Json stats = freshStats();
    trackWords(stats, "2026-03-10", 9900);
    // 300 words pasted cross 10,000 in the book and 300 today: recorded, not shown.
    trackWords(stats, "2026-03-10", 10200);
    // checkMilestones takes the day, the totals before and after the change, and the book title. A
    // 300-word jump between before and total is treated as a paste: the crossed milestones are
    // marked as recorded but nothing is returned to show.
    auto pasted = checkMilestones(stats, "2026-03-10", 9900, 10200, "Tide");
    EXPECT_FALSE(pasted.show);
    EXPECT_TRUE(pasted.recorded);
    EXPECT_EQ(wordsOn(stats, "2026-03-10"), 300);
    // Typing on past it later does not bring the 10,000 back.
    trackWords(stats, "2026-03-10", 10210);
    EXPECT_FALSE(checkMilestones(stats, "2026-03-10", 10200, 10210, "Tide").show);
}

// Tracking starts at 48900, so today's count reaches 1150 and crosses both the daily goal and the
// 1000-word mark. The book crosses 50,000, which is also its total goal.
TEST(Goals, TypingShowsTheHighestMilestoneOnce) {
    Json stats = freshStats();
    stats["goals"]["daily"] = 1000;
    stats["goals"]["total"] = 50000;
    trackWords(stats, "2026-03-10", 48900);
    // Typing across 50,000 words, the book goal and 1,000 words today: the
    // book goal ranks highest.
    trackWords(stats, "2026-03-10", 50050);
    auto typed = checkMilestones(stats, "2026-03-10", 49900, 50050, "");
    ASSERT_TRUE(typed.show);
    EXPECT_EQ(typed.show->icon, "🏆");
    EXPECT_EQ(typed.show->text, "50,000 words. Time to celebrate, then on to the next draft.");
    // Every book mark at or below the new total is stored, not only the one crossed, so the lower
    // ones can never fire later. The goal mark is stored under its own key.
    EXPECT_EQ(stats["cele"]["book"], Json::array({"b10000", "b25000", "b40000", "b50000", "goal50000"}));
    EXPECT_EQ(stats["cele"]["days"]["2026-03-10"], Json::array({"daily", "t1000"}));
    // Ten more words cross nothing new, and everything already stored stays quiet.
    EXPECT_FALSE(checkMilestones(stats, "2026-03-10", 50050, 50060, "").show);

    // A book milestone on its own, with the book's title.
    Json other = freshStats();
    // Only 20 words are typed across 75,000, which is small enough to count as typing. The title
    // text uses the book name passed in.
    trackWords(other, "2026-03-10", 74990);
    trackWords(other, "2026-03-10", 75010);
    auto novel = checkMilestones(other, "2026-03-10", 74990, 75010, "Tide");
    ASSERT_TRUE(novel.show);
    EXPECT_EQ(novel.show->title, "75,000 words in Tide!");
    EXPECT_EQ(novel.show->text, "That’s a full-length novel. Wonderful work.");
}

// Today's 120 words meet the goal of 100 after two qualifying days, so the streak reaches 3. The
// streak milestone is the one shown, ahead of the daily goal that is met at the same time.
TEST(Goals, AStreakMilestoneCelebratesTheDaysInARow) {
    Json stats = freshStats();
    stats["goals"]["daily"] = 100;
    stats["days"]["2026-03-08"] = {{"start", 0}, {"last", 200}};
    stats["days"]["2026-03-09"] = {{"start", 200}, {"last", 400}};
    trackWords(stats, "2026-03-10", 400);
    trackWords(stats, "2026-03-10", 520);
    auto shown = checkMilestones(stats, "2026-03-10", 400, 520, "");
    ASSERT_TRUE(shown.show);
    EXPECT_EQ(shown.show->icon, "🔥");
    EXPECT_EQ(shown.show->title, "3 days in a row!");
}

// Day records in the celebration state are pruned when milestones are checked. 03-01, nine days
// before 03-10, is removed, while 03-03, seven days before, is kept.
TEST(Goals, CelebratedDaysOlderThanAWeekAreDropped) {
    Json stats = freshStats();
    stats["cele"] = {{"book", Json::array()},
                     {"days", {{"2026-03-01", Json::array({"t1000"})}, {"2026-03-03", Json::array({"t1000"})}}}};
    trackWords(stats, "2026-03-10", 100);
    trackWords(stats, "2026-03-10", 110);
    checkMilestones(stats, "2026-03-10", 100, 110, "");
    EXPECT_FALSE(stats["cele"]["days"].contains("2026-03-01"));
    EXPECT_TRUE(stats["cele"]["days"].contains("2026-03-03"));
}

TEST(Goals, OnlyTheLastFiftySprintsStay) {
    Json stats = freshStats();
    // Each sprint's word count is its loop index, so after 53 calls the oldest three (0–2) have
    // been dropped and the list runs from 3 to 52.
    for (int i = 0; i < 53; ++i) recordSprint(stats, "2026-03-10T10:" + std::to_string(i) + ":00Z", 25, i);
    ASSERT_EQ(stats["sprints"].size(), 50u);
    EXPECT_EQ(stats["sprints"][0]["words"], 3);
    EXPECT_EQ(stats["sprints"][49]["words"], 52);
    // Negative minutes and words are stored as 0. The new sprint is appended at the end after the
    // oldest one is trimmed.
    recordSprint(stats, "2026-03-10T12:00:00Z", -3, -10);
    EXPECT_EQ(stats["sprints"][49], (Json{{"at", "2026-03-10T12:00:00Z"}, {"minutes", 0}, {"words", 0}}));
}

// The commands as the page calls them: goals as typed, the day's record with
// whether the book must be saved, the chart's days.
TEST(GoalsCommands, GoalsAsTypedTrackingAndTheChartsDays) {
    commands::Registry registry;
    commands::registerEngineCommands(registry);
    // Each call runs a registered engine command with the given arguments. A failure is passed on
    // as fail(...), and otherwise the JSON alternative of the reply is taken.
    auto call = [&](const char* name, Json args) -> Result<Json> {
        commands::Request request;
        request.args = std::move(args);
        auto reply = registry.call(name, request);
        if (!reply) return fail(reply.error());
        return std::get<Json>(*reply);
    };
    struct Case {
        Json args;
        Json goals;
        const char* message;
    };
    // Each case checks the stored goals and the user message. Rounding gives no message. A
    // negative goal is removed from the goals rather than set to 0, and it carries a message. An
    // over-limit goal is capped and also carries a message.
    const Case cases[] = {
        {{{"daily", 750.4}}, {{"daily", 750}}, ""},
        {{{"daily", -5}}, Json::object(), "A goal can’t be less than nothing, so this one is off."},
        {{{"total", 2e8}}, {{"total", GOAL_LIMIT}}, "A goal can be up to 10,000,000 words, so it’s set to that."},
        {{{"deadline", "2026-05-01"}}, {{"deadline", "2026-05-01"}}, ""},
    };
    for (const auto& c : cases) {
        auto reply = call("ov_goals_set", c.args);
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ((*reply)["stats"]["goals"], c.goals) << c.args.dump();
        EXPECT_EQ((*reply)["message"], c.message);
    }
    // A deadline that is not a YYYY-MM-DD string rejects the whole call.
    auto badDeadline = call("ov_goals_set", {{"deadline", "soon"}});
    ASSERT_FALSE(badDeadline.ok());
    EXPECT_EQ(badDeadline.error(), "The deadline must be a date.");

    // The first count of a book records its day and asks for a save; typing
    // that reaches no milestone does not.
    auto first = call("ov_goals_track", {{"today", "2026-03-10"}, {"before", 900}, {"total", 900}});
    // With no stats passed in, the command starts from fresh stats. A first total of 900 becomes
    // the day's start and still reports save as false.
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ((*first)["save"], false);
    auto typed = call("ov_goals_track", {{"stats", (*first)["stats"]}, {"today", "2026-03-10"}, {"before", 900}, {"total", 950}});
    ASSERT_TRUE(typed.ok());
    EXPECT_EQ((*typed)["save"], false);
    EXPECT_EQ((*typed)["show"], nullptr);
    // This 1000-word jump lifts today to 1050 and crosses the 1000-word mark. The new mark must be
    // stored, so save is true, but as a paste it is never shown.
    auto crossed = call("ov_goals_track", {{"stats", (*typed)["stats"]}, {"today", "2026-03-10"}, {"before", 950}, {"total", 1950}});
    ASSERT_TRUE(crossed.ok());
    EXPECT_EQ((*crossed)["save"], true);  // a paste: recorded, never shown
    EXPECT_EQ((*crossed)["show"], nullptr);
    // A day written in another date format is refused.
    EXPECT_FALSE(call("ov_goals_track", {{"today", "10/03/2026"}}).ok());

    // Today's count is 1950 − 900 = 1050. The chart covers 14 days ending today, so it starts 13
    // days earlier on 2026-02-25.
    auto summary = call("ov_goals_summary", {{"stats", (*crossed)["stats"]}, {"today", "2026-03-10"}});
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ((*summary)["today"], 1050);
    ASSERT_EQ((*summary)["days"].size(), 14u);
    EXPECT_EQ((*summary)["days"][0]["day"], "2026-02-25");
    EXPECT_EQ((*summary)["days"][13], (Json{{"day", "2026-03-10"}, {"words", 1050}}));
}

}  // namespace
}  // namespace orvelle::aids
