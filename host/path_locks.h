// One lock per file path, so that two writes of the same book (from two
// windows, or a save racing a move) never interleave their stamp check, store
// and backup, while writes of different books go on side by side.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace orvelle::host {

class PathLocks {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard();

    private:
        friend class PathLocks;
        Guard(PathLocks* owner, std::string key);
        PathLocks* owner_;
        std::string key_;
    };

    // Waits until no one else holds the path (compared component by component).
    [[nodiscard]] Guard lock(std::string_view path);

private:
    struct Entry {
        std::mutex mutex;
        int users = 0;
    };
    void release(const std::string& key);

    std::mutex mutex_;
    std::map<std::string, Entry> entries_;  // a node map: entries stay put while others come and go
};

}  // namespace orvelle::host
