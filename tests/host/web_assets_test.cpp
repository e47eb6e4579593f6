// The page's files as both adapters serve them: the page folder, the shared
// tables built into the program, and the print fonts and the interface's
// vendored font and icons of the assets folder, never anything outside those
// folders.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "host/web/page_assets.h"

namespace fs = std::filesystem;
using orvelle::host::web::readPageAsset;

TEST(WebAssets, FontsAndIconsComeFromTheAssetsFolderOnly) {
    // The process id in the folder name keeps runs in parallel from sharing a folder.
    fs::path base = fs::temp_directory_path() / ("orvelle-assets-" + std::to_string(::getpid()));
    fs::create_directories(base / "page");
    fs::create_directories(base / "assets/print/fonts");
    fs::create_directories(base / "assets/vendor/fonts");
    fs::create_directories(base / "assets/vendor/icons");
    std::ofstream(base / "page/index.html") << "<!DOCTYPE html>";
    std::ofstream(base / "assets/print/fonts/lora-regular.ttf") << "font bytes";
    std::ofstream(base / "assets/vendor/fonts/inter-latin-400-normal.woff2") << "woff2 bytes";
    std::ofstream(base / "assets/vendor/icons/book.svg") << "<svg/>";
    // A file in the assets folder but outside the served print/fonts and vendor subfolders, which
    // must never be handed out.
    std::ofstream(base / "assets/secret.txt") << "not for the page";
    ::setenv("ORVELLE_ASSETS", (base / "assets").c_str(), 1);
    const std::string page = (base / "page").string();

    struct Case {
        const char* path;
        const char* bytes;
        const char* mime;
    };
    // ORVELLE_ASSETS, set just before, points readPageAsset at this folder. The MIME type follows
    // the extension: .ttf gives font/ttf, .woff2 gives font/woff2 and .svg gives image/svg+xml.
    for (const Case& c : {Case{"assets/print/fonts/lora-regular.ttf", "font bytes", "font/ttf"},
                          Case{"assets/vendor/fonts/inter-latin-400-normal.woff2", "woff2 bytes", "font/woff2"},
                          Case{"assets/vendor/icons/book.svg", "<svg/>", "image/svg+xml"}}) {
        auto asset = readPageAsset(page, c.path);
        ASSERT_TRUE(asset) << c.path << ": " << asset.error();
        EXPECT_EQ(asset->bytes, c.bytes) << c.path;
        EXPECT_EQ(asset->mime, c.mime) << c.path;
    }

    // Each of these is refused: files that don't exist, ".." steps whether written plainly or
    // percent-encoded, and a file directly in assets.
    for (const char* path : {"assets/print/fonts/missing.ttf", "assets/print/fonts/../../secret.txt",
                             "assets/print/fonts/%2e%2e/%2e%2e/secret.txt", "assets/secret.txt",
                             "assets/vendor/icons/missing.svg", "assets/vendor/%2e%2e/secret.txt",
                             "assets/vendor/../secret.txt"})
        EXPECT_FALSE(readPageAsset(page, path)) << path;

    ::unsetenv("ORVELLE_ASSETS");
    // The variable is unset first, then the whole temporary tree is removed.
    fs::remove_all(base);
}
