// Runs long print work (a page-count fit, dozens of layouts) on one worker
// thread, latest wins: starting a job supersedes the running one, which sees
// cancelled() at its next check, and any job still waiting, which never runs.
// Progress of a superseded job is dropped, so the panel only ever shows the
// newest job's notes.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvelle::print {

class JobRunner {
public:
    class Job {
    public:
        std::uint64_t generation() const { return generation_; }
        bool cancelled() const;
        void progress(const std::string& note) const;

    private:
        friend class JobRunner;
        Job(JobRunner& runner, std::uint64_t generation) : runner_(runner), generation_(generation) {}
        JobRunner& runner_;
        std::uint64_t generation_;
    };
    using Work = std::function<void(const Job&)>;
    // Receives the notes of the current job (on the worker thread).
    using ProgressSink = std::function<void(std::uint64_t generation, const std::string& note)>;

    explicit JobRunner(ProgressSink sink = {});
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Queues the work as the newest job and gives its generation.
    std::uint64_t start(Work work);
    // Supersedes every job without starting another.
    void cancel();
    // True while a job runs or waits.
    bool busy() const;
    // Blocks until no job runs or waits.
    void waitIdle();
    std::uint64_t generation() const;

private:
    void loop();

    ProgressSink sink_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::uint64_t generation_ = 0;
    Work pending_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace orvelle::print
