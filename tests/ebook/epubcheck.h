// Debian's epubcheck on a package, for the tests that validate what the EPUB
// builder writes.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <utility>

#include "core/base/ids.h"

namespace orvelle::ebook::testing {

// epubcheck's exit status and report, or nothing when it isn't installed.
inline std::optional<std::pair<int, std::string>> epubcheck(const std::string& bytes, const std::string& name) {
    if (std::system("command -v epubcheck >/dev/null 2>&1") != 0) return std::nullopt;
    // Debian installs the program as a jar, which runs directly only where
    // the kernel knows jars; java runs it everywhere.
    std::error_code error;
    auto program = std::filesystem::canonical("/usr/bin/epubcheck", error);
    std::string run = !error && program.extension() == ".jar" && std::system("command -v java >/dev/null 2>&1") == 0
                          ? "java -jar '" + program.string() + "'"
                          : std::string("epubcheck");
    auto dir = std::filesystem::temp_directory_path() / ("orvelle-epub-" + uid());
    std::filesystem::create_directories(dir);
    auto file = dir / (name + ".epub");
    std::ofstream(file, std::ios::binary) << bytes;
    std::string command = run + " '" + file.string() + "' 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
    int status = pipe ? pclose(pipe) : -1;
    std::filesystem::remove_all(dir);
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
}

}  // namespace orvelle::ebook::testing
