// The small interfaces the host logic stands on, so that it runs and is tested
// without a display, a session bus or a real Trash: the clock with its timers,
// the Trash, starting programs, opening an address, and the file manager.
// Implementations may be called from any thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/result.h"

namespace orvelle::host {

class Clock {
public:
    using TimerId = std::uint64_t;

    virtual ~Clock() = default;
    // Wall-clock time, whole seconds since 1970.
    virtual std::int64_t nowSeconds() = 0;
    // Runs fn once, delay from now, on a thread of the clock's choosing.
    virtual TimerId after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
    // When this returns the timer's function is neither running nor going to.
    virtual void cancel(TimerId id) = 0;
};

class Trash {
public:
    virtual ~Trash() = default;
    // Moves a file or a whole folder to the desktop's Trash; the failure is the
    // system's own description ("Permission denied").
    virtual Status moveToTrash(const std::string& path) = 0;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Starts argv[0] (looked up on PATH) with the given arguments and returns
    // without waiting for it; fails when the program cannot be started.
    virtual Status spawn(const std::vector<std::string>& argv) = 0;
};

class Launcher {
public:
    virtual ~Launcher() = default;
    // Opens an address (a web or mail link, a file:// folder) with the
    // desktop's default handler.
    virtual Status open(const std::string& address) = 0;
};

class FileManager {
public:
    virtual ~FileManager() = default;
    // Shows the file manager with the item at this absolute path selected.
    virtual Status showItem(const std::string& path) = 0;
};

}  // namespace orvelle::host
