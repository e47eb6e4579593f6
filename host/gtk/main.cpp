// orvelle-desktop: the host on GTK 3 and WebKitGTK. Book files named on the
// command line are opened as books.
//
// For the desktop tests, ORVELLE_DESKTOP_TEST_SCRIPT may name a script that
// runs at the end of every window's document; it can then report through the
// command ov_test_log {line}, which prints the line on standard output and
// exists only while that variable is set.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/commands/registry.h"
#include "host/file_manager.h"
#include "host/gtk/colour_scheme.h"
#include "host/gtk/gtk_dialogs.h"
#include "host/gtk/gtk_windows.h"
#include "host/gtk/main_thread.h"
#include "host/gtk/page_scheme.h"
#include "host/host.h"
#include "host/links.h"
#include "host/process_runner.h"
#include "host/system_clock.h"
#include "host/trash.h"
#include "host/web/page_assets.h"

namespace {

using namespace orvelle;

std::string readWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where the web view keeps the page's storage (key-value storage, the local
// database): beside the host's other data, never moved once users have
// books in it.
WebKitWebContext* makeContext(const host::HostPaths& paths) {
    std::string data = paths.dataHome + "/" + std::string(host::APP_ID) + "/web";
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + std::string(host::APP_ID) + "/web";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

struct SignalTarget {
    host::Host* host;
};

gboolean onStopSignal(gpointer data) {
    // The session (or a terminal) asks us to end: every page saves first.
    auto* target = static_cast<SignalTarget*>(data);
    if (target->host->windows().exitRequested()) gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    host::gtk::mainThreadId() = std::this_thread::get_id();
    g_set_prgname("orvelle");
    g_set_application_name(std::string(host::PRODUCT_NAME).c_str());
    // Answered before any window: the installer and scripts ask it without a display.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("orvelle-desktop %s\n", std::string(host::APP_VERSION).c_str());
        return 0;
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("Orvelle couldn’t open a window: no display is available.\n", stderr);
        return 1;
    }
    auto root = host::web::findPageRoot("/proc/self/exe");
    if (!root) {
        std::fprintf(stderr, "%s\n", root.error().c_str());
        return 1;
    }
    std::string testScript;
    const char* testScriptPath = std::getenv("ORVELLE_DESKTOP_TEST_SCRIPT");
    if (testScriptPath && *testScriptPath) testScript = readWhole(testScriptPath);

    // The pages' "Match My Computer" follows the desktop's light or dark
    // choice through GTK's setting.
    host::gtk::followDesktopColourScheme();
    host::HostPaths paths = host::HostPaths::fromEnvironment();
    WebKitWebContext* context = makeContext(paths);
    host::SystemClock clock;
    host::FreedesktopTrash trash(paths.dataHome, clock);
    host::SpawnRunner runner;
    host::CommandLauncher launcher(runner);
    host::DBusFileManager fileManager(launcher);
    host::gtk::GtkDialogs dialogs;
    host::gtk::GtkWindows windows(context, testScript);
    host::Host host(paths, host::Platform{clock, trash, launcher, fileManager, dialogs, windows});
    windows.setManager(&host.windows());
    int exitCode = 0;
    windows.setExit([&exitCode](int code) {
        exitCode = code;
        gtk_main_quit();
    });

    commands::Registry registry;
    commands::registerEngineCommands(registry);
    host::registerHostCommands(registry, host);
    if (testScriptPath && *testScriptPath)
        registry.add("ov_test_log", commands::Thread::Window, [](const commands::Request& r) -> Result<commands::Reply> {
            auto line = commands::requireArg(r, "line");
            if (!line) return fail(line.error());
            std::cout << (*line)->get<std::string>() << std::endl;
            return commands::Reply(json::Json(nullptr));
        });

    host::gtk::PageScheme scheme(registry, windows, *root);
    scheme.registerOn(context);

    SignalTarget target{&host};
    g_unix_signal_add(SIGINT, onStopSignal, &target);
    g_unix_signal_add(SIGTERM, onStopSignal, &target);
    g_unix_signal_add(SIGHUP, onStopSignal, &target);

    std::vector<std::string> args(argv + 1, argv + argc);
    if (auto started = host.start(args); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    gtk_main();
    // Everything that must reach the disk was written by the final exit
    // before the loop stopped. Tearing down now could wait forever on timer
    // and task threads that need a main loop which no longer runs.
    std::fflush(nullptr);
    ::_exit(exitCode);
}
