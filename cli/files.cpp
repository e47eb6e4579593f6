#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "cli/cli.h"
#include "host/atomic_write.h"

namespace orvelle::cli {

int complain(const std::string& sentence, int code) {
    std::cerr << sentence << "\n";
    return code;
}

std::optional<std::string> readFile(const std::string& path) {
    if (path == "-") {
        std::ostringstream all;
        all << std::cin.rdbuf();
        return all.str();
    }
    // A folder opens like a file but fails on the first read, with an
    // exception from the stream; it is simply not a file we can read.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return std::nullopt;
    try {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
        return bytes;
    } catch (const std::ios_base::failure&) {
        return std::nullopt;
    }
}

Status writeFileAtomic(const std::string& path, std::string_view bytes) {
    auto couldnt = [&](const std::string& why) {
        return fail("Orvelle couldn\u2019t write \u201C" + path + "\u201D: " + why + ".");
    };
    // A link is written through, so it stays a link to the new contents.
    std::string target = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real) return couldnt("it is a link to a file that isn\u2019t there");
        target = real.get();
    }
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return couldnt("that isn\u2019t a file");
    std::error_code error;
    std::string full = std::filesystem::absolute(target, error).string();
    if (error) return couldnt(error.message());
    if (auto failure = host::replaceFile(full, bytes)) {
        if (failure->step == host::ReplaceFailure::Step::ReadOnly)
            return couldnt("the file is read-only, so it was left as it was");
        return couldnt(failure->reason);
    }
    return ok();
}

}  // namespace orvelle::cli
