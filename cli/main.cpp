// orvelle: the engine's jobs without a window, on the same command table as
// the desktop app.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace {

const char* const USAGE =
    "Usage: orvelle COMMAND [OPTIONS]\n"
    "\n"
    "Orvelle writes and formats books. Commands:\n"
    "  call NAME [ARGS.json | -] [--out FILE]   run one command of the command table\n"
    "  sample [-o FILE]                         write the sample book\n"
    "  info FILE [--json]                       show a book's title, author and elements\n"
    "  backup-library [-o FILE.zip]             write every book of the library into one archive\n"
    "  restore-library FILE.zip                 bring a library backup into the library\n"
    "\n"
    "Run 'orvelle COMMAND --help' for the options of a command.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(USAGE, args.empty() ? stderr : stdout);
        return args.empty() ? orvelle::cli::EXIT_USAGE : 0;
    }
    std::string command = args[0];
    args.erase(args.begin());
    if (command == "call") return orvelle::cli::runCall(args);
    if (command == "sample") return orvelle::cli::runSample(args);
    if (command == "info") return orvelle::cli::runInfo(args);
    if (command == "backup-library") return orvelle::cli::runBackupLibrary(args);
    if (command == "restore-library") return orvelle::cli::runRestoreLibrary(args);
    return orvelle::cli::complain("orvelle has no command “" + command + "”; run orvelle --help to see them.",
                                  orvelle::cli::EXIT_USAGE);
}
