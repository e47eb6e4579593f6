/*
 * Runs one job at a time on a single worker thread, with a generation counter as the only
 * cancellation signal: start and cancel raise it under the mutex and replace or drop the waiting
 * work, and a running job is cancelled once the counter has moved past the generation it was
 * given. The loop takes the waiting work, runs it with the lock released, then wakes waitIdle only
 * when nothing new waits.
 */
#include "core/print/fit_jobs.h"

#include <utility>

namespace orvelle::print {

bool JobRunner::Job::cancelled() const { return runner_.generation() != generation_; }

void JobRunner::Job::progress(const std::string& note) const {
    if (runner_.sink_ && !cancelled()) runner_.sink_(generation_, note);
}

JobRunner::JobRunner(ProgressSink sink) : sink_(std::move(sink)) { worker_ = std::thread([this] { loop(); }); }

// Raising the generation makes a running job see cancelled; join then waits for that job to
// return.
JobRunner::~JobRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++generation_;
        pending_ = nullptr;
    }
    wake_.notify_all();
    worker_.join();
}

std::uint64_t JobRunner::start(Work work) {
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = ++generation_;
        pending_ = std::move(work);
    }
    wake_.notify_all();
    return generation;
}

void JobRunner::cancel() {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        pending_ = nullptr;
    }
    idle_.notify_all();
}

bool JobRunner::busy() const {
    std::lock_guard lock(mutex_);
    return running_ || pending_ != nullptr;
}

void JobRunner::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !running_ && pending_ == nullptr; });
}

std::uint64_t JobRunner::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void JobRunner::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_ != nullptr; });
        if (stopping_) return;
        Work work = std::move(pending_);
        pending_ = nullptr;
        Job job(*this, generation_);
        running_ = true;
        lock.unlock();
        work(job);
        lock.lock();
        running_ = false;
        if (pending_ == nullptr) idle_.notify_all();
    }
}

}  // namespace orvelle::print
