// orvelle serve [--port N] [--open]: the page and the whole command table for
// a browser on this computer, through the loopback web adapter.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <iostream>
#include <thread>

#include "cli/cli.h"
#include "core/commands/registry.h"
#include "host/file_manager.h"
#include "host/host.h"
#include "host/links.h"
#include "host/process_runner.h"
#include "host/system_clock.h"
#include "host/trash.h"
#include "host/web/browser_files.h"
#include "host/web/browser_windows.h"
#include "host/web/page_assets.h"
#include "host/web/server.h"

namespace orvelle::cli {

namespace {

const char* const HELP =
    "Usage: orvelle serve [--port N] [--open]\n"
    "\n"
    "Serves Orvelle's page on 127.0.0.1 for a browser on this computer, with the\n"
    "same commands as the desktop app. The address printed on start carries a\n"
    "secret token; only requests to that address are answered. Book windows open\n"
    "as browser windows (allow pop-ups for the address). Files to open come from\n"
    "the browser's file chooser and saved files arrive as downloads. Ctrl+C asks\n"
    "every open page to save, then stops.\n"
    "\n"
    "  --port N   listen on port N (default: any free port)\n"
    "  --open     open the address in the default browser\n";

}  // namespace

// Returns the code given to the windows' exit callback, or 0 when stopped by a signal. Bad
// arguments give EXIT_USAGE; a missing page root, a failed listen or a failed host start gives
// EXIT_FAILED.
int runServe(const std::vector<std::string>& args) {
    // 0 is kept as the default, which lets the server take any free port.
    std::uint16_t port = 0;
    bool open = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::cout << HELP;
            return 0;
        }
        if (a == "--open") {
            open = true;
        } else if (a == "--port") {
            if (i + 1 >= args.size()) return complain("--port needs a number.", EXIT_USAGE);
            const std::string& text = args[++i];
            // from_chars into a 16-bit value rejects three kinds of input: text that doesn't start
            // with digits, values above 65535 (out of range) and trailing characters. For "8080x"
            // parsing stops before the x, so end is not the string's end.
            auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
            if (error != std::errc() || end != text.data() + text.size())
                return complain("--port needs a number from 0 to 65535.", EXIT_USAGE);
        } else {
            return complain("orvelle serve has no option “" + a + "”; run orvelle serve --help.", EXIT_USAGE);
        }
    }
    auto root = host::web::findPageRoot("/proc/self/exe");
    if (!root) return complain(root.error(), EXIT_FAILED);

    // Ctrl+C and a session's TERM are taken by one thread of ours, so they
    // turn into the quit handshake instead of ending the process mid-save.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The signals are blocked here, before any other thread exists. Threads created later inherit
    // this mask, so SIGINT and SIGTERM stay pending until the signal thread's sigwait takes them,
    // instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    host::HostPaths paths = host::HostPaths::fromEnvironment();
    host::SystemClock clock;
    host::FreedesktopTrash trash(paths.dataHome, clock);
    host::SpawnRunner runner;
    host::CommandLauncher launcher(runner);
    host::DBusFileManager fileManager(launcher);
    host::web::BrowserWindows windows;
    host::web::BrowserFiles files(paths.tempFolder);
    host::Host host(paths, host::Platform{clock, trash, launcher, fileManager, files, windows});
    // This is set only after the host is built, because the window manager is reached through
    // host.windows().
    windows.setManager(&host.windows());

    commands::Registry registry;
    commands::registerEngineCommands(registry);
    host::registerHostCommands(registry, host);
    host::web::registerWebCommands(registry, files, host.chosenFiles());

    host::web::WebServer server(registry, windows, host::web::ServerOptions{*root, port, {}});
    // The server listens before the host starts, so a port that can't be used fails before the
    // host runs anything.
    if (auto listening = server.listen(); !listening) return complain(listening.error(), EXIT_FAILED);

    std::atomic<int> exitCode{0};
    // Stores the exit code and stops the server, which makes serve() below return. exitCode is
    // atomic because it is written here and read by the main thread after serve() returns.
    windows.setExit([&](int code) {
        exitCode = code;
        server.stop();
    });
    if (auto started = host.start({}); !started) return complain(started.error(), EXIT_FAILED);

    std::atomic<bool> finished{false};
    std::thread signals([&] {
        for (;;) {
            int signal = 0;
            // finished is checked after each wakeup. The SIGTERM the main thread sends once
            // serve() has returned therefore ends the loop rather than counting as a stop request.
            if (sigwait(&stopSignals, &signal) != 0 || finished) return;
            // Without a page there is nothing to save; with pages the host
            // asks each of them and ends when they answered or after 8 s.
            if (windows.streamCount() == 0 || host.windows().exitRequested()) {
                server.stop();
                return;
            }
        }
    });

    std::cout << "Orvelle is serving its page at " << server.address() << "\n"
              << "Press Ctrl+C to stop." << std::endl;
    // A browser that fails to open only prints the error; serving goes on.
    if (open)
        if (auto opened = launcher.open(server.address()); !opened) std::cerr << opened.error() << std::endl;
    // Blocks until server.stop() is called, either by the exit callback or by the signal thread.
    server.serve();
    // finished must be set before the SIGTERM is sent. The signal is still blocked in every
    // thread, so it only wakes sigwait. join then waits for the thread before the locals it
    // captures by reference go away.
    finished = true;
    pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    return exitCode;
}

}  // namespace orvelle::cli
