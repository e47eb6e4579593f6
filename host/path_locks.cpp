/*
 * Gives each normalized path its own mutex, created on the first lock and erased when its last
 * user releases it. Guard is the move-only handle whose destructor releases the path, and a
 * moved-from Guard releases nothing.
 */
#include "host/path_locks.h"

#include <utility>

#include "host/file_paths.h"

namespace orvelle::host {

PathLocks::Guard::Guard(PathLocks* owner, std::string key) : owner_(owner), key_(std::move(key)) {}

PathLocks::Guard::Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)) {}

PathLocks::Guard::~Guard() {
    if (owner_) owner_->release(key_);
}

PathLocks::Guard PathLocks::lock(std::string_view path) {
    std::string key = normalPath(path);
    Entry* entry;
    {
        std::lock_guard hold(mutex_);
        entry = &entries_[key];
        ++entry->users;
    }
    // This is taken only after the map lock is dropped, so a wait on one path never blocks locking
    // other paths; the users count keeps the entry in the map while it waits.
    entry->mutex.lock();
    return Guard(this, std::move(key));
}

void PathLocks::release(const std::string& key) {
    std::lock_guard hold(mutex_);
    auto it = entries_.find(key);
    it->second.mutex.unlock();
    if (--it->second.users == 0) entries_.erase(it);
}

}  // namespace orvelle::host
