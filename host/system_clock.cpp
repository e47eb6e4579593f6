/*
 * Runs timers on one worker thread started in the constructor. after stores the callback under its
 * due time and a fresh id, then wakes the thread. run sleeps until the earliest due time, takes
 * that entry out and calls it with the mutex released. cancel removes a pending timer; if that
 * timer is running, it waits on finished_ until the call ends. The one exception is a call from
 * the timer thread itself.
 */
#include "host/system_clock.h"

namespace orvelle::host {

SystemClock::SystemClock() : thread_([this] { run(); }) {}

SystemClock::~SystemClock() {
    {
        std::lock_guard hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::int64_t SystemClock::nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Clock::TimerId SystemClock::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    TimerId id;
    {
        std::lock_guard hold(mutex_);
        id = ++nextId_;
        timers_.emplace(std::make_pair(std::chrono::steady_clock::now() + delay, id), std::move(fn));
    }
    wake_.notify_all();
    return id;
}

void SystemClock::cancel(TimerId id) {
    std::unique_lock hold(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->first.second == id) {
            timers_.erase(it);
            return;
        }
    }
    // A timer cancelling itself from inside its own function must not wait for itself.
    if (std::this_thread::get_id() == thread_.get_id()) return;
    finished_.wait(hold, [&] { return running_ != id; });
}

void SystemClock::run() {
    std::unique_lock hold(mutex_);
    while (!stopping_) {
        if (timers_.empty()) {
            wake_.wait(hold);
            continue;
        }
        auto due = timers_.begin()->first.first;
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(hold, due);
            continue;
        }
        // Extracting before unlocking means a cancel during the call finds nothing to erase and
        // waits on running_ instead.
        auto node = timers_.extract(timers_.begin());
        running_ = node.key().second;
        hold.unlock();
        node.mapped()();
        hold.lock();
        running_ = 0;
        finished_.notify_all();
    }
}

}  // namespace orvelle::host
