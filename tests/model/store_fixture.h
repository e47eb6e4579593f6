// A library store in a folder of its own, with a clock the test moves.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "core/model/store.h"
#include "helpers.h"

namespace orvelle::testing {

// 2026-12-11 14:40 UTC: late enough in the day that a few hours of saves stay
// on the same day.
constexpr std::int64_t T0 = 1797000000000;
constexpr std::int64_t MINUTE = 60000;
constexpr std::int64_t DAY = 86400000;

class StoreTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::int64_t clock = T0;
    std::unique_ptr<model::Store> store;

    void SetUp() override {
        // Calendar days are local days; the tests count them in UTC.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("orvelle-store-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        store = open();
    }

    void TearDown() override {
        store.reset();
        std::filesystem::remove_all(dir);
    }

    std::string path() const { return (dir / "library" / "vamel.sqlite").string(); }

    std::unique_ptr<model::Store> open() {
        auto opened = model::Store::open(path(), [this] { return clock; });
        EXPECT_TRUE(opened.ok()) << opened.error();
        return opened ? std::move(*opened) : nullptr;
    }

    // Closes the store and opens the file again, as after a restart.
    void restart() {
        store.reset();
        store = open();
    }

    // A book of one chapter holding `words`.
    static Json book(const std::string& title, const std::string& words = "Some words here.") {
        Json b = bookOf({el("chapter", "c1", {{"title", "One"}, {"html", "<p>" + words + "</p>"}})});
        b["title"] = title;
        return b;
    }

    // Saves as a window that has seen everything, and gives back the saved book.
    Json save(Json b, model::VersionClock versionClock = {}) {
        auto saved = store->saveBook(std::move(b), INT64_MAX / 2, versionClock);
        EXPECT_TRUE(saved.ok()) << saved.error();
        EXPECT_FALSE(saved->tookOver);
        return saved->book;
    }
};

}  // namespace orvelle::testing
