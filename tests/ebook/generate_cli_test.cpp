// orvelle generate, run as the author runs it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "core/base/ids.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

Outcome run(const std::string& command) {
    Outcome r;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) r.out += buffer;
    int status = pipe ? pclose(pipe) : -1;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

TEST(GenerateCommand, WritesEachStoresFileUnderItsNameAndTheZip) {
    const std::string program = std::string(ORVELLE_BIN_DIR) + "/orvelle";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "orvelle is not built; the command was not run.";
    auto dir = std::filesystem::temp_directory_path() / ("orvelle-generate-" + orvelle::uid());
    std::filesystem::create_directories(dir);
    std::string book = (dir / "sample.orvelle").string();
    ASSERT_EQ(run(program + " sample -o '" + book + "'").status, 0);

    Outcome ok = run(program + " generate '" + book + "' --platform kobo,generic --epub2 --zip -o '" + dir.string() + "'");
    EXPECT_EQ(ok.status, 0) << ok.out;
    for (const char* name : {"The-Lighthouse-Recipe-Kobo.kepub.epub", "The-Lighthouse-Recipe-Generic.epub",
                             "The-Lighthouse-Recipe-Generated.zip"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
        EXPECT_NE(ok.out.find((dir / name).string()), std::string::npos) << ok.out;
    }

    Outcome bad = run(program + " generate '" + book + "' --platform scroll -o '" + dir.string() + "'");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("Orvelle doesn’t know the store platform “scroll”"), std::string::npos) << bad.out;
    Outcome missing = run(program + " generate '" + (dir / "none.orvelle").string() + "'");
    EXPECT_EQ(missing.status, 2);
    std::filesystem::remove_all(dir);
}
