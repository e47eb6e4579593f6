// The task pool: every job runs once, results keep the order they were asked
// in whatever the number of threads, work given from inside a job is done
// rather than waited on forever, and a failing job neither hides the others'
// results nor leaves the pool stuck.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/base/pool.h"

using orvelle::TaskPool;

TEST(TaskPool, EveryJobRunsOnceAndResultsKeepTheirOrder) {
    for (unsigned threads : {1u, 2u, 4u}) {
        TaskPool pool(threads);
        EXPECT_EQ(pool.threads(), threads);
        std::vector<std::atomic<int>> runs(257);
        // Uneven jobs, so later indices often finish before earlier ones.
        auto squares = pool.map<std::string>(runs.size(), [&](std::size_t i) {
            ++runs[i];
            if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            return std::to_string(i * i);
        });
        ASSERT_EQ(squares.size(), runs.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].load(), 1) << "job " << i << " with " << threads << " threads";
            EXPECT_EQ(squares[i], std::to_string(i * i));
        }
        EXPECT_TRUE(pool.map<int>(0, [](std::size_t) { return 1; }).empty());
    }
}

TEST(TaskPool, WorkGivenFromInsideAJobIsDone) {
    TaskPool pool(2);
    auto sums = pool.map<int>(6, [&](std::size_t i) {
        auto parts = pool.map<int>(i + 1, [](std::size_t k) { return static_cast<int>(k); });
        int sum = 0;
        for (int p : parts) sum += p;
        return sum;
    });
    EXPECT_EQ(sums, (std::vector<int>{0, 1, 3, 6, 10, 15}));
}

TEST(TaskPool, AFailingJobIsReportedAfterTheOthersRan) {
    for (unsigned threads : {1u, 3u}) {
        TaskPool pool(threads);
        std::atomic<int> ran{0};
        try {
            pool.forEach(20, [&](std::size_t i) {
                ++ran;
                if (i == 5 || i == 12) throw std::runtime_error("job " + std::to_string(i));
            });
            ADD_FAILURE() << "no exception with " << threads << " threads";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "job 5");  // the first by index
        }
        EXPECT_EQ(ran.load(), 20);
        // The pool still works afterwards.
        EXPECT_EQ(pool.map<int>(3, [](std::size_t i) { return static_cast<int>(i); }), (std::vector<int>{0, 1, 2}));
    }
}

TEST(TaskPool, SeveralCallersShareOnePool) {
    TaskPool pool(3);
    std::vector<std::vector<int>> got(4);
    {
        std::vector<std::jthread> callers;
        for (int c = 0; c < 4; ++c)
            callers.emplace_back([&, c] {
                got[c] = pool.map<int>(50, [c](std::size_t i) { return c * 1000 + static_cast<int>(i); });
            });
    }
    for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(got[c].size(), 50u);
        for (int i = 0; i < 50; ++i) EXPECT_EQ(got[c][i], c * 1000 + i);
    }
}
