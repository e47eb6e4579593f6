// The real clock: the system's wall-clock time, and timers run one after
// another on one thread of their own (the close and quit watchdogs).
#pragma once
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "host/platform.h"

namespace orvelle::host {

class SystemClock : public Clock {
public:
    SystemClock();
    ~SystemClock() override;

    std::int64_t nowSeconds() override;
    TimerId after(std::chrono::milliseconds delay, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    // Due time and id, so timers due at the same moment run in the order made.
    std::map<std::pair<std::chrono::steady_clock::time_point, TimerId>, std::function<void()>> timers_;
    TimerId nextId_ = 0;
    TimerId running_ = 0;  // 0: none
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace orvelle::host
