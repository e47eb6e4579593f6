/*
 * Tests the page-count fitter by handing it CountPages functions. It checks the accepted range of
 * targets and whether a target is reached, approached or left unchanged within the font and margin
 * limits. It also checks the messages and progress notes, counting failures, stop requests, the
 * candidate value lists and the bisecting nearest-count search. FakeLayout derives a count from
 * the settings' geometry, so changes to size, leading or margins move the count predictably. The
 * JobRunner tests show that a newer job cancels the running one, drops any job still waiting, and
 * discards progress from superseded jobs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/print/fit.h"
#include "core/print/fit_jobs.h"

namespace orvelle::print {
namespace {

using json::Json;

// Starts from the print preferences of an empty book and overrides only the given keys.
Json freshSettings(Json changes = Json::object()) {
    Json book = Json::object();
    Json settings = printPrefs(book);
    for (const auto& [key, value] : changes.items()) settings[key] = value;
    return settings;
}

// A stand-in for the typesetter: the pages a book of `area` square points of
// 11-on-14 text needs at the settings' size, leading and text block.
struct FakeLayout {
    // 250 pages at the defaults: a 261 × 475.2 pt text block.
    double area = 249.5 * 261 * 475.2;
    int calls = 0;
    std::vector<Json> seen;
    int operator()(const Json& settings) {
        ++calls;
        seen.push_back(settings);
        Geometry g = printGeometry(settings, BodyFont{});
        double width = (g.trim.w - g.margins.inside - g.margins.outside) * 72;
        double height = (g.trim.h - g.margins.top - g.margins.bottom) * 72;
        // Pages grow with font size over 11 and leading over 14, and shrink as the text block's
        // area in square points grows. At the defaults this gives 249.5, rounded up to 250.
        double scale = (g.fontSize / 11) * (g.leading / 14);
        return static_cast<int>(std::ceil(area * scale / (width * height)));
    }
};

// Captures the FakeLayout by reference, so its calls and seen settings stay visible to the test.
// The layout must outlive the returned function.
CountPages counter(FakeLayout& layout) {
    return [&layout](const Json& settings) -> Result<int> { return layout(settings); };
}

TEST(Fit, TargetsOutsidePrinterLimitsAreRefused) {
    FakeLayout layout;
    // Each of these targets fails before any page is counted, and both bounds, 24 and 828, are
    // accepted.
    for (int target : {23, 829, 0, -5}) {
        auto fit = fitPageCount(freshSettings(), target, BodyFont{}, counter(layout));
        ASSERT_FALSE(fit.ok());
        EXPECT_EQ(fit.error(), "A number of pages between 24 and 828, please (KDP’s paperback limits).");
    }
    EXPECT_EQ(layout.calls, 0);
    EXPECT_TRUE(fitPageCount(freshSettings(), 24, BodyFont{}, counter(layout)).ok());
    EXPECT_TRUE(fitPageCount(freshSettings(), 828, BodyFont{}, counter(layout)).ok());
}

TEST(Fit, ReachesAReachableTargetAndSaysWhatChanged) {
    FakeLayout layout;
    // A 297 pt wide block gives 250 pages with the 0.375 in inside margin. Reaching 232 then needs
    // the 0.5 in gutter, and the change text begins with the font size.
    layout.area = 249.5 * 297 * 475.2;
    Json start = freshSettings({{"inside", 0.375}});
    int before = layout(start);
    ASSERT_EQ(before, 250);
    std::vector<std::string> notes;
    auto fit = fitPageCount(start, 232, BodyFont{}, counter(layout),
                            [&](const std::string& note) { notes.push_back(note); });
    ASSERT_TRUE(fit.ok()) << fit.error();
    EXPECT_EQ(fit->kind, FitOutcome::Kind::Reached);
    EXPECT_EQ(fit->before, 250);
    EXPECT_EQ(fit->pages, 232);
    EXPECT_EQ(layout(fit->settings), 232);
    EXPECT_EQ(fit->settings["aimPages"], 232);
    // 232 pages need the 0.5 in gutter.
    EXPECT_EQ(fit->settings["inside"], 0.5);
    EXPECT_EQ(fit->change.substr(0, 5), "Font ");
    EXPECT_NE(fit->change.find("inside margin 0.5 in"), std::string::npos) << fit->change;
    EXPECT_EQ(fit->announcement, fit->change + ": 232 pages. Undo puts it back.");
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front(), "Fitting: font size (1)…");
}

TEST(Fit, WidensTheInsideMarginForTheTargetFirst) {
    // A 310-page book fitted to 300: the inside margin becomes 0.5 in before
    // anything else is tried.
    FakeLayout layout;
    layout.area = 309.5 * 297 * 475.2;
    Json start = freshSettings({{"inside", 0.375}});
    ASSERT_EQ(layout(start), 310);
    layout.seen.clear();
    auto fit = fitPageCount(start, 300, BodyFont{}, counter(layout));
    ASSERT_TRUE(fit.ok()) << fit.error();
    // seen records every settings object that was counted. The first two therefore show the
    // starting margin and then the widened gutter.
    ASSERT_GE(layout.seen.size(), 2u);
    EXPECT_EQ(layout.seen[0]["inside"], 0.375);
    EXPECT_EQ(layout.seen[1]["inside"], 0.5);
    EXPECT_EQ(fit->pages, 300);
    EXPECT_GE(fit->settings["inside"].get<double>(), 0.5);
}

TEST(Fit, TheKeptCountGetsTheGutterItNeeds) {
    // Target 300 from far above: the best the limits allow stays above 300
    // and above 500, so the gutter must be that of the count kept, not of the
    // target.
    FakeLayout layout;
    // Four times the default book is far above 300 pages, so the limits stop short and the outcome
    // is Closer. The message quotes the starting count.
    layout.area *= 4;
    Json start = freshSettings({{"inside", 0.375}});
    int before = layout(start);
    auto fit = fitPageCount(start, 300, BodyFont{}, counter(layout));
    ASSERT_TRUE(fit.ok()) << fit.error();
    ASSERT_EQ(fit->kind, FitOutcome::Kind::Closer);
    EXPECT_GT(fit->pages, 300);
    Geometry g = printGeometry(fit->settings, BodyFont{});
    EXPECT_GE(g.margins.inside, insideNeedFor(fit->pages));
    EXPECT_EQ(layout(fit->settings), fit->pages);
    EXPECT_EQ(fit->message, pagesText(fit->pages) +
                                " is as close as Orvelle gets to 300 while the text stays between 9 and 13 pt and the "
                                "margins stay within what printers accept (" +
                                std::to_string(before) + " now). Keep these settings? " +
                                fit->change + ".");
}

TEST(Fit, NothingCloserLeavesTheSettingsAlone) {
    // Every layout gives 180 pages whatever the settings.
    int calls = 0;
    // This counter ignores the settings, so no candidate changes the count. The outcome is
    // Unchanged, and the settings returned are the start plus aimPages.
    CountPages flat = [&](const Json&) -> Result<int> {
        ++calls;
        return 180;
    };
    Json start = freshSettings({{"outside", 0.6}});
    auto fit = fitPageCount(start, 150, BodyFont{}, flat);
    ASSERT_TRUE(fit.ok()) << fit.error();
    EXPECT_EQ(fit->kind, FitOutcome::Kind::Unchanged);
    EXPECT_EQ(fit->message,
              "180 pages is as close as Orvelle gets to 150 within the limits (font between 9 and 13 pt, margins "
              "printers accept), so nothing was changed.");
    Json expected = start;
    expected["aimPages"] = 150;
    EXPECT_EQ(fit->settings, expected);
    EXPECT_EQ(fit->announcement, "");
    EXPECT_GT(calls, 4);
}

TEST(Fit, FailuresAndStops) {
    int calls = 0;
    CountPages failing = [&](const Json&) -> Result<int> {
        // The third count fails, and the fitter stops and wraps the counter's message in its own
        // instead of carrying on.
        if (++calls == 3) return fail("The font “x” is missing.");
        return 200;
    };
    auto fit = fitPageCount(freshSettings(), 100, BodyFont{}, failing);
    ASSERT_FALSE(fit.ok());
    EXPECT_EQ(fit.error(), "The pages couldn’t be counted: The font “x” is missing.");

    FakeLayout layout;
    int checks = 0;
    // The stop check turns true on its third call, and only two layouts were counted before the
    // fit ended.
    auto stopped = fitPageCount(freshSettings(), 100, BodyFont{}, counter(layout), {}, [&] { return ++checks > 2; });
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error(), "The fit was stopped.");
    EXPECT_EQ(layout.calls, 2);
}

TEST(Fit, CandidateLists) {
    // Candidates run from the first bound to the second, both included. With 0.01 steps from 0.25
    // to 1 that makes 76 values, and exact equality at 0.26 and 1 shows no drift builds up. A
    // first bound above the second gives none.
    EXPECT_EQ(fitCandidates(-5, 4, 1), (std::vector<double>{-5, -4, -3, -2, -1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(fitCandidates(-0.5, 0.25, 0.25), (std::vector<double>{-0.5, -0.25, 0, 0.25}));
    auto margins = fitCandidates(0.25, 1, 0.01);
    EXPECT_EQ(margins.size(), 76u);
    EXPECT_EQ(margins[1], 0.26);
    EXPECT_EQ(margins.back(), 1);
    EXPECT_TRUE(fitCandidates(1, 0.5, 0.25).empty());
}

// nearestPages bisects values whose counts rise and returns the index and count nearest the
// target. On a tie, such as 115 between 110 and 120, it keeps the lower one; targets beyond either
// end take that end.
TEST(Fit, NearestPagesBisectsAndPrefersTheLowerEndOnTies) {
    struct Case {
        std::vector<int> counts;  // the count of each value, rising
        int target;
        int index;
        int pages;
    };
    const Case cases[] = {
        {{100, 110, 120, 130, 140}, 120, 2, 120},
        {{100, 110, 120, 130, 140}, 116, 2, 120},
        {{100, 110, 120, 130, 140}, 115, 1, 110},  // a tie: the lower end
        {{100, 110, 120, 130, 140}, 90, 0, 100},
        {{100, 110, 120, 130, 140}, 200, 4, 140},
        {{100, 100, 100, 101, 101, 101}, 101, 3, 101},
        {{150}, 120, 0, 150},
    };
    for (const auto& c : cases) {
        std::vector<double> values;
        // The values are the indices themselves, so the counting function can look up its count
        // directly.
        for (std::size_t i = 0; i < c.counts.size(); ++i) values.push_back(static_cast<double>(i));
        int calls = 0;
        auto nearest = nearestPages(
            values,
            [&](double v) -> Result<int> {
                ++calls;
                return c.counts[static_cast<std::size_t>(v)];
            },
            c.target);
        ASSERT_TRUE(nearest.ok());
        EXPECT_EQ(nearest->index, c.index) << c.target;
        EXPECT_EQ(nearest->pages, c.pages) << c.target;
        // Each value is counted at most once.
        EXPECT_LE(calls, static_cast<int>(c.counts.size()));
    }
}

// The first job spins until cancelled; starting the second cancels it, and the third replaces the
// second before it runs. Only notes from a current job are kept, so the note sent after cancelling
// is dropped. Just "first" and "third" arrive, each tagged with the generation that start
// returned.
TEST(FitJobs, NewestJobWinsAndOldProgressIsDropped) {
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::string>> notes;
    JobRunner runner([&](std::uint64_t generation, const std::string& note) {
        std::lock_guard lock(mutex);
        notes.emplace_back(generation, note);
    });
    std::atomic<bool> firstStarted{false};
    std::atomic<bool> firstSawCancel{false};
    std::atomic<bool> secondRan{false};
    std::atomic<bool> thirdRan{false};
    auto first = runner.start([&](const JobRunner::Job& job) {
        firstStarted = true;
        job.progress("first");
        while (!job.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        firstSawCancel = true;
        job.progress("first, too late");
    });
    while (!firstStarted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The second is superseded by the third before it ever runs.
    runner.start([&](const JobRunner::Job&) { secondRan = true; });
    auto third = runner.start([&](const JobRunner::Job& job) {
        thirdRan = true;
        job.progress("third");
    });
    runner.waitIdle();
    EXPECT_TRUE(firstSawCancel);
    EXPECT_FALSE(secondRan);
    EXPECT_TRUE(thirdRan);
    EXPECT_FALSE(runner.busy());
    std::lock_guard lock(mutex);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], std::make_pair(first, std::string("first")));
    EXPECT_EQ(notes[1], std::make_pair(third, std::string("third")));
}

TEST(FitJobs, CancelStopsTheRunningFitAndTheRunnerCanBeDestroyedBusy) {
    std::atomic<bool> started{false};
    std::string error;
    {
        JobRunner runner;
        runner.start([&](const JobRunner::Job& job) {
            started = true;
            CountPages slow = [&](const Json&) -> Result<int> {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return 300;
            };
            // The fit's stop check reads job.cancelled, so cancelling the runner mid-fit makes
            // fitPageCount return its stopped error.
            auto fit = fitPageCount(freshSettings(), 100, BodyFont{}, slow, {}, [&] { return job.cancelled(); });
            error = fit.ok() ? "" : fit.error();
        });
        while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        runner.cancel();
        runner.waitIdle();
    }
    EXPECT_EQ(error, "The fit was stopped.");
}

}  // namespace
}  // namespace orvelle::print
