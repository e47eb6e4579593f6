// Atomic stores and the per-path lock.
#include "tests/host/host_fixture.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "host/atomic_write.h"
#include "host/path_locks.h"

using namespace orvelle;
using namespace orvelle::host;
using namespace orvelle::host::testing;

TEST(AtomicWrite, APlantedLinkAtTheOldTemporaryNameIsNotFollowed) {
    TempHome home;
    std::string folder = home.root() + "/Books";
    std::string victim = home.root() + "/victim.txt";
    writeText(victim, "keep me");
    fs::create_directories(folder);
    fs::create_symlink(victim, folder + "/.Dune.orvelle.saving");
    ASSERT_TRUE(storeAtomically(folder + "/Dune.orvelle", "book"));
    EXPECT_EQ(readText(victim), "keep me");
    EXPECT_EQ(readText(folder + "/Dune.orvelle"), "book");
    // Nothing of ours is left beside the book.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"Dune.orvelle", ".Dune.orvelle.saving"}));
}

TEST(AtomicWrite, ReplacesAndCreates) {
    TempHome home;
    std::string path = home.root() + "/a/b/c/file.bin";
    ASSERT_TRUE(storeAtomically(path, std::string("one\0two", 7)));
    EXPECT_EQ(readText(path), std::string("one\0two", 7));
    ASSERT_TRUE(storeAtomically(path, "three"));
    EXPECT_EQ(readText(path), "three");
    EXPECT_EQ(std::distance(fs::directory_iterator(home.root() + "/a/b/c"), fs::directory_iterator()), 1);
}

TEST(PathLocks, OneHolderAtATimePerPath) {
    PathLocks locks;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> otherInside{0};
    std::vector<std::thread> threads;
    // Spellings of one path share the lock; another path goes on meanwhile.
    const char* spellings[] = {"/books/Dune.orvelle", "/books//Dune.orvelle", "/books/./Dune.orvelle"};
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                auto guard = locks.lock(spellings[t % 3]);
                if (inside.fetch_add(1) != 0) overlapped = true;
                std::this_thread::yield();
                inside.fetch_sub(1);
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
            auto guard = locks.lock("/books/Other.orvelle");
            otherInside.fetch_add(1);
        }
    });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(otherInside, 300);
}

TEST_F(HostTest, ConcurrentWritesOfOneBookTakeTurns) {
    // Each writer expects the stamp it read last. With the check and the store
    // under one lock, a stamp lets at most one write through: the next writer's
    // check already sees the new file. Every body has its own length, so every
    // version has its own stamp even within one tick of the file clock.
    std::string path = book("Shared.orvelle");
    ASSERT_TRUE(write("start", {{"x-path", path}}));
    std::mutex mutex;
    std::vector<std::string> passed;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                commands::Request stampRequest;
                stampRequest.args = {{"path", path}};
                std::string stamp = std::get<Json>(*registry.call("ov_stamp", stampRequest)).get<std::string>();
                commands::Request request;
                request.body = std::string(static_cast<std::size_t>(1000 + t * 100 + i), 'a' + t);
                request.headers = {{"x-path", path}, {"x-expect", stamp}};
                auto reply = registry.call("ov_write", request);
                std::lock_guard hold(mutex);
                if (reply) passed.push_back(stamp);
                else EXPECT_EQ(reply.error().rfind("changed elsewhere:", 0), 0u) << reply.error();
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(passed.empty());
    std::set<std::string> distinct(passed.begin(), passed.end());
    EXPECT_EQ(distinct.size(), passed.size());
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(home.defaultBooks())) names.insert(entry.path().filename());
    EXPECT_EQ(names, std::set<std::string>{"Shared.orvelle"});
}
