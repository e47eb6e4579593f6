// orvelle call NAME [ARGS.json | -] [--out FILE]
#include <iostream>
#include <variant>

#include "cli/cli.h"
#include "core/commands/registry.h"

namespace orvelle::cli {

namespace {

// Printed with exit 0 as soon as -h or --help is met while reading the arguments; an unknown
// option met earlier returns first.
const char* const HELP =
    "Usage: orvelle call NAME [ARGS.json | -] [--out FILE]\n"
    "\n"
    "Runs the command NAME of the command table with the JSON object in ARGS.json\n"
    "(or on standard input with '-'; no arguments means {}). The reply JSON goes to\n"
    "standard output; a reply of raw bytes goes to FILE with --out. A command that\n"
    "fails prints its sentence on standard error and exits with 1.\n"
    "\n"
    "  --out FILE   write a raw reply to FILE\n"
    "  --list       list the commands\n";

}  // namespace

int runCall(const std::vector<std::string>& args) {
    std::string name, argsPath, outPath;
    bool list = false;
    // Bare words fill name first and then argsPath; a third one is refused. "-" is one character,
    // so it passes the option test and becomes argsPath, which readFile reads from standard input.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << HELP;
            return 0;
        }
        if (a == "--list") list = true;
        else if (a == "--out") {
            if (i + 1 >= args.size()) return complain("--out needs a file name.", EXIT_USAGE);
            outPath = args[++i];
        } else if (a.size() > 1 && a[0] == '-' ) {
            return complain("orvelle call has no option “" + a + "”; run orvelle call --help.", EXIT_USAGE);
        } else if (name.empty()) name = a;
        else if (argsPath.empty()) argsPath = a;
        else return complain("orvelle call takes one command and one arguments file.", EXIT_USAGE);
    }
    commands::Registry registry;
    commands::registerEngineCommands(registry);
    // --list is answered once the table is filled and before a name is required, so it works
    // without a command name.
    if (list) {
        for (const std::string& n : registry.names()) std::cout << n << "\n";
        return 0;
    }
    if (name.empty()) return complain("Name the command to run; orvelle call --list shows them.", EXIT_USAGE);

    commands::Request request;
    // Without an arguments file, request.args keeps whatever value Request starts with.
    if (!argsPath.empty()) {
        auto text = readFile(argsPath);
        if (!text) return complain("Orvelle couldn’t read “" + argsPath + "”.", EXIT_USAGE);
        auto parsed = json::parse(*text);
        if (!parsed) return complain(parsed.error(), EXIT_USAGE);
        // Valid JSON that is not an object, such as [1], is refused with the usage exit code, not
        // the failure one.
        if (!parsed->is_object()) return complain("The arguments must be a JSON object.", EXIT_USAGE);
        request.args = std::move(*parsed);
    }
    auto reply = registry.call(name, request);
    if (!reply) return complain(reply.error(), EXIT_FAILED);

    // A raw-bytes reply is written unchanged to standard output when there is no --out, and
    // through the atomic writer otherwise.
    if (auto* bytes = std::get_if<commands::Bytes>(&*reply)) {
        if (outPath.empty()) {
            std::cout.write(bytes->data.data(), static_cast<std::streamsize>(bytes->data.size()));
            return 0;
        }
        if (auto written = writeFileAtomic(outPath, bytes->data); !written) return complain(written.error(), EXIT_FAILED);
        return 0;
    }
    // A JSON reply is compact text ending in a newline; --out sends that same text to the file
    // instead of standard output.
    std::string text = json::stringify(std::get<json::Json>(*reply)) + "\n";
    if (!outPath.empty()) {
        if (auto written = writeFileAtomic(outPath, text); !written) return complain(written.error(), EXIT_FAILED);
        return 0;
    }
    std::cout << text;
    return 0;
}

}  // namespace orvelle::cli
