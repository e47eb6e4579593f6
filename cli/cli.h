// Shared pieces of the orvelle command's subcommands.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace orvelle::cli {

// Exit codes: a command that failed, and a command line or file we couldn't use.
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// Prints the sentence on standard error and returns the exit code.
int complain(const std::string& sentence, int code);

// The whole file ("-" is standard input), or nothing when it can't be read.
std::optional<std::string> readFile(const std::string& path);
// Writes through a temporary file beside the target and renames it into place,
// so a failed write never leaves half a file. False when it couldn't.
bool writeFileAtomic(const std::string& path, const std::string& bytes);

int runCall(const std::vector<std::string>& args);
int runSample(const std::vector<std::string>& args);
int runInfo(const std::vector<std::string>& args);
int runBackupLibrary(const std::vector<std::string>& args);
int runRestoreLibrary(const std::vector<std::string>& args);

}  // namespace orvelle::cli
