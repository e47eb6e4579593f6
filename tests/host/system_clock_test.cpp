// The real clock's timers: run once, cancelled ones never.
#include <gtest/gtest.h>

#include <future>

#include "host/system_clock.h"

using namespace orvelle::host;

TEST(SystemClock, TimersRunOnceAndCancelledOnesNever) {
    std::promise<int> ran;
    bool cancelledRan = false;
    {
        SystemClock clock;
        EXPECT_GT(clock.nowSeconds(), 1'700'000'000);
        auto later = clock.after(std::chrono::hours(1), [&] { cancelledRan = true; });
        clock.after(std::chrono::milliseconds(0), [&] { ran.set_value(1); });
        EXPECT_EQ(ran.get_future().get(), 1);
        clock.cancel(later);
        clock.cancel(later);  // twice is harmless
        clock.after(std::chrono::hours(1), [&] { cancelledRan = true; });
    }  // ends with a timer still waiting, without running it
    EXPECT_FALSE(cancelledRan);
}
