// The orvelle command run as a user would, for the commands that set pages:
// skipped without the print fonts and hyphenation patterns, with the sample
// book written into a folder of the test's own.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orvelle::cli::testing {

namespace fs = std::filesystem;

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PrintCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The command finds its fonts and patterns beside itself, or in the
        // assets named by ORVELLE_ASSETS.
        fs::path bin(ORVELLE_BIN_DIR);
        if (!fs::exists(bin / "../assets/hyphenation/en-us.json"))
            GTEST_SKIP() << "no hyphenation patterns beside the program (scripts/assets-hyphenation)";
        if (!fs::exists(bin / "../assets/print/fonts/eb-garamond-regular.ttf")) {
            fs::path main = fs::path(ORVELLE_SOURCE_DIR) / "build/assets";
            if (!fs::exists(main / "print/fonts/eb-garamond-regular.ttf"))
                GTEST_SKIP() << "the library's print fonts are not fetched (scripts/assets)";
            setenv("ORVELLE_ASSETS", main.c_str(), 1);
        }
        dir = fs::temp_directory_path() /
              ("orvelle-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
               "-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        Outcome made = orvelle("sample -o " + (dir / "sample.json").string());
        ASSERT_EQ(made.code, 0) << made.err;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    Outcome orvelle(const std::string& args) {
        std::string cmd = std::string(ORVELLE_BIN_DIR) + "/orvelle " + args + " </dev/null >" + (dir / "out").string() +
                          " 2>" + (dir / "err").string();
        int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "out"), slurp(dir / "err")};
    }

    fs::path dir;
};

}  // namespace orvelle::cli::testing
