// A small pool of worker threads for independent pieces of work: the stores
// of one ebook run, the books of one generate run, the files of a folder.
// Results come back in the order the work was given, whichever thread did it,
// so a run's output does not depend on how many threads there were.
//
// A pool of one thread runs everything on the caller's thread, which is what
// ORVELLE_THREADS=1 asks for: the reference run the threaded output is
// compared with, and the easy one to debug.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace orvelle {

class TaskPool {
public:
    // `threads` 0 sizes the pool to the machine (defaultThreads).
    explicit TaskPool(unsigned threads = 0);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    unsigned threads() const { return threads_; }

    // Runs job(0) .. job(count - 1), at most threads() at a time, and returns
    // when all are done. The caller's thread takes part. A job that throws
    // stops no other job; the first exception (by index) is rethrown here.
    void forEach(std::size_t count, const std::function<void(std::size_t)>& job);

    // The results of job(0) .. job(count - 1), in index order.
    template <typename T, typename Job>
    std::vector<T> map(std::size_t count, Job&& job) {
        std::vector<std::optional<T>> slots(count);
        forEach(count, [&](std::size_t i) { slots[i].emplace(job(i)); });
        std::vector<T> out;
        out.reserve(count);
        for (auto& slot : slots) out.push_back(std::move(*slot));
        return out;
    }

private:
    struct Impl;
    unsigned threads_;
    std::unique_ptr<Impl> impl_;
};

// The number of threads a pool gets by default: ORVELLE_THREADS when it is a
// positive number, else the machine's hardware threads (at least 1).
unsigned defaultThreads();

// One pool for the whole process, sized by defaultThreads. Jobs given to it
// from inside one of its own jobs run on the calling thread, so nesting never
// waits on itself.
TaskPool& sharedPool();

}  // namespace orvelle
