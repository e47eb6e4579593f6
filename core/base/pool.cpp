// The pool keeps threads() - 1 workers; the thread that calls forEach works
// too, so a pool of one needs no worker at all. Each forEach is a batch with
// a shared counter of the next index: whoever is free takes the next one, and
// the caller waits until every index of its batch is finished.
#include "core/base/pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace orvelle {
namespace {

// Set while a thread runs a job of any pool: a job that asks for more
// parallel work gets it done in place instead of queueing behind itself.
thread_local bool insideJob = false;

struct Batch {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* job = nullptr;
    std::atomic<std::size_t> next{0};
    // Under the pool's mutex: indices finished, and workers still holding
    // the batch (it lives on its caller's stack until both settle).
    std::size_t finished = 0;
    unsigned users = 0;
    std::vector<std::exception_ptr> errors;
};

}  // namespace

struct TaskPool::Impl {
    std::mutex mutex;
    std::condition_variable_any wake;  // workers: a batch has work
    std::condition_variable done;      // callers: a batch finished
    std::deque<Batch*> batches;
    std::vector<std::jthread> workers;

    // Runs indices of `batch` until none is left. A worker (`user`) was
    // counted in batch.users when it took the batch and lets go of it here.
    void work(Batch& batch, bool user) {
        const bool outer = insideJob;
        insideJob = true;
        std::size_t ran = 0;
        for (std::size_t i = batch.next.fetch_add(1); i < batch.count; i = batch.next.fetch_add(1)) {
            try {
                (*batch.job)(i);
            } catch (...) {
                batch.errors[i] = std::current_exception();
            }
            ++ran;
        }
        insideJob = outer;
        std::lock_guard lock(mutex);
        batch.finished += ran;
        if (user) --batch.users;
        if (batch.finished == batch.count && batch.users == 0) done.notify_all();
    }

    void loop(std::stop_token stop) {
        while (true) {
            Batch* batch = nullptr;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, stop, [&] {
                    while (!batches.empty() && batches.front()->next.load() >= batches.front()->count)
                        batches.pop_front();
                    return !batches.empty();
                });
                if (stop.stop_requested()) return;
                batch = batches.front();
                ++batch->users;
            }
            work(*batch, true);
        }
    }
};

TaskPool::TaskPool(unsigned threads) : threads_(threads ? threads : defaultThreads()), impl_(std::make_unique<Impl>()) {
    for (unsigned i = 1; i < threads_; ++i)
        impl_->workers.emplace_back([impl = impl_.get()](std::stop_token stop) { impl->loop(stop); });
}

TaskPool::~TaskPool() {
    for (std::jthread& worker : impl_->workers) worker.request_stop();
    impl_->wake.notify_all();
    impl_->workers.clear();  // joins
}

void TaskPool::forEach(std::size_t count, const std::function<void(std::size_t)>& job) {
    if (count == 0) return;
    if (threads_ <= 1 || count == 1 || insideJob) {
        // In order on this thread; an exception still lets the rest run.
        std::exception_ptr first;
        for (std::size_t i = 0; i < count; ++i) {
            try {
                job(i);
            } catch (...) {
                if (!first) first = std::current_exception();
            }
        }
        if (first) std::rethrow_exception(first);
        return;
    }
    Batch batch;
    batch.count = count;
    batch.job = &job;
    batch.errors.resize(count);
    {
        std::lock_guard lock(impl_->mutex);
        impl_->batches.push_back(&batch);
    }
    impl_->wake.notify_all();
    impl_->work(batch, false);
    {
        std::unique_lock lock(impl_->mutex);
        impl_->done.wait(lock, [&] { return batch.finished == batch.count && batch.users == 0; });
        // Workers drop a spent batch lazily; this one must go before it dies.
        std::erase(impl_->batches, &batch);
    }
    for (const std::exception_ptr& error : batch.errors)
        if (error) std::rethrow_exception(error);
}

unsigned defaultThreads() {
    if (const char* env = std::getenv("ORVELLE_THREADS")) {
        char* end = nullptr;
        long n = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && n > 0) return static_cast<unsigned>(std::min(n, 256L));
    }
    unsigned hardware = std::thread::hardware_concurrency();
    return hardware ? hardware : 1;
}

TaskPool& sharedPool() {
    static TaskPool pool;
    return pool;
}

}  // namespace orvelle
