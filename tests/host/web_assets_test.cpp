// The page's files as both adapters serve them: the page folder, the shared
// tables built into the program, and the print fonts of the assets folder,
// never anything outside those folders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "host/web/page_assets.h"

namespace fs = std::filesystem;
using orvelle::host::web::readPageAsset;

TEST(WebAssets, PrintFontsComeFromTheAssetsFolderOnly) {
    fs::path base = fs::temp_directory_path() / ("orvelle-assets-" + std::to_string(::getpid()));
    fs::create_directories(base / "page");
    fs::create_directories(base / "assets/print/fonts");
    std::ofstream(base / "page/index.html") << "<!DOCTYPE html>";
    std::ofstream(base / "assets/print/fonts/lora-regular.ttf") << "font bytes";
    std::ofstream(base / "assets/secret.txt") << "not for the page";
    ::setenv("ORVELLE_ASSETS", (base / "assets").c_str(), 1);
    const std::string page = (base / "page").string();

    auto font = readPageAsset(page, "assets/print/fonts/lora-regular.ttf");
    ASSERT_TRUE(font) << font.error();
    EXPECT_EQ(font->bytes, "font bytes");
    EXPECT_EQ(font->mime, "font/ttf");

    for (const char* path : {"assets/print/fonts/missing.ttf", "assets/print/fonts/../../secret.txt",
                             "assets/print/fonts/%2e%2e/%2e%2e/secret.txt", "assets/secret.txt"})
        EXPECT_FALSE(readPageAsset(page, path)) << path;

    ::unsetenv("ORVELLE_ASSETS");
    fs::remove_all(base);
}
