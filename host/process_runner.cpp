#include "host/process_runner.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "host/file_paths.h"

extern char** environ;

namespace orvelle::host {

Status SpawnRunner::spawn(const std::vector<std::string>& argv) {
    if (argv.empty()) return fail("Couldn’t start a program without a name.");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // glibc's posix_spawnp reports a program that cannot be executed as its
    // own result, so a missing launcher fails here and the next one is tried.
    int error = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
    if (error != 0) return fail("Couldn’t start " + argv[0] + ": " + systemError(error) + ".");
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return ok();
}

}  // namespace orvelle::host
