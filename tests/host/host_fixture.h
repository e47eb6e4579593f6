// Fakes for the host's platform interfaces and a fixture that builds a whole
// Host in a temporary home: HOME and the XDG folders point into a fresh
// folder for each test, so nothing touches the real home.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <variant>
#include <vector>

#include "core/commands/registry.h"
#include "host/dialogs.h"
#include "host/host.h"
#include "host/platform.h"
#include "host/trash.h"
#include "host/window_adapter.h"

namespace orvelle::host::testing {

namespace fs = std::filesystem;
using json::Json;

// Creates any missing parent folders first, so a test can write straight into a nested path. The
// stream truncates an existing file, and binary mode writes the bytes exactly as given.
inline void writeText(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the whole file as raw bytes. A file that can't be opened gives an empty string, because
// the stream yields nothing.
inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Sets the file's modification time (seconds since 1970).
inline void setModified(const std::string& path, std::int64_t seconds, long nanos = 0) {
    // The first entry is the access time and the second the modification time, so both are set to
    // the same moment. Flag 0 follows symbolic links, and AT_FDCWD resolves a relative path
    // against the current folder.
    timespec times[2] = {{static_cast<time_t>(seconds), nanos}, {static_cast<time_t>(seconds), nanos}};
    // A failed ASSERT only returns from this helper. The calling test goes on unless it checks for
    // a fatal failure.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // The old value is kept in an optional, so an unset variable is restored as unset rather than
    // as an empty string.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        ::setenv(name, value.c_str(), 1);
        // tzset makes the C library read TZ again, so local-time conversions follow the new zone
        // at once rather than at some later call.
        if (name_ == "TZ") ::tzset();
    }
    ~ScopedEnv() {
        if (saved_) ::setenv(name_.c_str(), saved_->c_str(), 1);
        else ::unsetenv(name_.c_str());
        if (name_ == "TZ") ::tzset();
    }
    // Copying is disabled so that only one object restores the variable.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> saved_;
};

// Time advances only when a test says so; timers fire in due order.
class FakeClock : public Clock {
public:
    // Wall-clock seconds for nowSeconds; a test may assign it directly. It is kept apart from
    // elapsedMs_, which alone orders the timers.
    std::int64_t now = 1'750'000'000;  // 2025-06-15

    std::int64_t nowSeconds() override { return now; }
    // Due times count from elapsedMs_, not from now. Ids start at 1 and only grow, so cancelling
    // an id that has fired or been cancelled just erases nothing.
    TimerId after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        timers_[++nextId_] = {elapsedMs_ + delay.count(), std::move(fn)};
        return nextId_;
    }
    void cancel(TimerId id) override { timers_.erase(id); }

    // Repeatedly fires the earliest timer due within the step; on equal due times the lowest id
    // wins, since the map runs in id order and the test is strict. Example: from 0, after(100) is
    // A and after(50) is B; advance(200) runs B at 50, and a C that B schedules with after(30) is
    // due at 80, so it runs before A.
    void advance(std::chrono::milliseconds step) {
        std::int64_t until = elapsedMs_ + step.count();
        for (;;) {
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it)
                if (it->second.due <= until && (next == timers_.end() || it->second.due < next->second.due)) next = it;
            if (next == timers_.end()) break;
            // The clock moves to the timer's due time before it runs, so timers scheduled inside
            // the callback are measured from that moment.
            elapsedMs_ = next->second.due;
            // The callback is moved out and the entry erased before the call, so a callback that
            // cancels or schedules timers cannot upset the search.
            auto fn = std::move(next->second.fn);
            timers_.erase(next);
            fn();
        }
        elapsedMs_ = until;
        // Only whole seconds of the step reach now. advance(1500) adds 1, and two calls of
        // advance(500) add nothing.
        now += step.count() / 1000;
    }
    std::size_t pending() const { return timers_.size(); }

private:
    struct Timer {
        std::int64_t due;
        std::function<void()> fn;
    };
    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 0;
    std::int64_t elapsedMs_ = 0;
};

class FakeTrash : public Trash {
public:
    std::vector<std::string> moved;
    std::set<std::string> refuse;  // paths that fail to move
    Trash* real = nullptr;         // when set, items really go there

    Status moveToTrash(const std::string& path) override {
        // A refused path is checked first, so it never reaches the real trash and is not recorded.
        if (refuse.count(path)) return fail("Operation not permitted");
        // With a real trash set, its failure is returned as is and the path is not recorded. moved
        // therefore lists only successful moves.
        if (real)
            if (auto done = real->moveToTrash(path); !done) return done;
        moved.push_back(path);
        return ok();
    }
};

class FakeRunner : public ProcessRunner {
public:
    std::vector<std::vector<std::string>> started;
    std::set<std::string> missing;  // programs that cannot start
    Status spawn(const std::vector<std::string>& argv) override {
        // Every attempt is recorded, failing ones included, before the missing check. argv must
        // hold at least one element.
        started.push_back(argv);
        if (missing.count(argv[0])) return fail("Couldn’t start " + argv[0] + ": No such file or directory.");
        return ok();
    }
};

class FakeLauncher : public Launcher {
public:
    std::vector<std::string> opened;
    // Unlike FakeDialogs::failure, this is never cleared by a call: every open fails until the
    // test resets it.
    std::optional<std::string> failure;
    Status open(const std::string& address) override {
        // The address is recorded even when the open then fails.
        opened.push_back(address);
        if (failure) return fail(*failure);
        return ok();
    }
};

class FakeFileManager : public FileManager {
public:
    std::vector<std::string> shown;
    Status showItem(const std::string& path) override {
        shown.push_back(path);
        return ok();
    }
};

// Answers dialogs from queues the test fills (an empty answer is a cancel);
// records what was asked.
class FakeDialogs : public Dialogs {
public:
    // Answers are used in order, and each nullopt entry stands for a cancelled dialog.
    std::vector<std::optional<std::vector<std::string>>> openAnswers;
    std::vector<std::optional<std::string>> saveAnswers, folderAnswers;
    // The failure is consumed by whichever dialog comes next. That dialog takes no queued answer,
    // but its request is still recorded.
    std::optional<std::string> failure;  // the next dialog fails with this
    std::vector<OpenDialog> openAsked;
    std::vector<SaveDialog> saveAsked;
    std::vector<FolderDialog> folderAsked;

    Result<std::optional<std::vector<std::string>>> pickOpen(const OpenDialog& d) override {
        openAsked.push_back(d);
        if (auto f = takeFailure()) return fail(*f);
        return take(openAnswers, openTaken_);
    }
    Result<std::optional<std::string>> pickSave(const SaveDialog& d) override {
        saveAsked.push_back(d);
        if (auto f = takeFailure()) return fail(*f);
        return take(saveAnswers, saveTaken_);
    }
    Result<std::optional<std::string>> pickFolder(const FolderDialog& d) override {
        folderAsked.push_back(d);
        if (auto f = takeFailure()) return fail(*f);
        return take(folderAnswers, folderTaken_);
    }

private:
    std::optional<std::string> takeFailure() { return std::exchange(failure, std::nullopt); }
    // Reads through an index instead of popping, so the queue stays whole for inspection. Once it
    // runs out, a default T (an empty optional, a cancel) is returned.
    template <class T>
    static Result<T> take(const std::vector<T>& queue, std::size_t& taken) {
        if (taken >= queue.size()) return T();
        return queue[taken++];
    }
    // One index per dialog kind, so each queue is used independently.
    std::size_t openTaken_ = 0, saveTaken_ = 0, folderTaken_ = 0;
};

// Windows as plain records. A close (the user's button or requestClose) asks
// the manager, as a toolkit's delete event would.
class FakeWindows : public WindowAdapter {
public:
    struct Window {
        NewWindow made;
        bool visible = false, minimized = false, maximized = false, centred = false, focused = false;
        std::string title;
        double zoom = 1;
        // Empty until moveTo or setInnerSize, so geometry reports no position or size for a
        // freshly created window.
        std::optional<std::int64_t> x, y, w, h;
    };
    // Keyed by label; being a std::map, labels() lists them in sorted order.
    std::map<std::string, Window> windows;
    std::vector<std::pair<std::string, Json>> events;
    std::vector<Rect> screens{{0, 0, 1920, 1080}};
    // exitCode holds the last code passed; exits counts the calls, so a test can spot the process
    // being exited twice.
    std::optional<int> exitCode;
    int exits = 0;
    std::optional<std::string> createFailure;
    // Dereferenced without a check in userCloses, so it must be set before any close. HostTest
    // sets it.
    WindowManager* manager = nullptr;

    // The user presses the window's close button.
    void userCloses(const std::string& label) {
        // The record is erased only when the manager agrees. Otherwise the window stays as it was.
        if (manager->closeRequested(label)) windows.erase(label);
    }

    Status create(const NewWindow& w) override {
        if (createFailure) return fail(*createFailure);
        // operator[] reuses an existing record, so creating a label twice replaces made, visible
        // and title but keeps position, size, zoom and state flags.
        Window& window = windows[w.label];
        window.made = w;
        window.visible = w.visible;
        window.title = w.title;
        return ok();
    }
    std::vector<std::string> labels() override {
        std::vector<std::string> out;
        for (const auto& [label, w] : windows) out.push_back(label);
        return out;
    }
    bool exists(const std::string& label) override { return windows.count(label) > 0; }
    // exists is checked first because operator[] alone would insert a blank record.
    bool isVisible(const std::string& label) override { return exists(label) && windows[label].visible; }
    void present(const std::string& label) override {
        if (!exists(label)) return;
        Window& w = windows[label];
        w.minimized = false;
        w.visible = true;
        // Focus is exclusive: every other window loses it.
        for (auto& [other, o] : windows) o.focused = false;
        w.focused = true;
    }
    // These setters use operator[], so calling one for an unknown label creates a record that
    // exists then reports.
    void setTitle(const std::string& label, const std::string& title) override { windows[label].title = title; }
    void setZoom(const std::string& label, double factor) override { windows[label].zoom = factor; }
    void requestClose(const std::string& label) override {
        // Runs through the same path as the close button, so the manager's answer applies to both.
        if (exists(label)) userCloses(label);
    }
    // Erases without asking the manager.
    void destroy(const std::string& label) override { windows.erase(label); }
    void emit(std::string_view event, const Json& payload) override { events.emplace_back(std::string(event), payload); }
    std::vector<Rect> monitors() override { return screens; }
    // Reports only the fields WindowGeometry carries; visibility, focus and centring are left out.
    std::optional<WindowGeometry> geometry(const std::string& label) override {
        if (!exists(label)) return std::nullopt;
        const Window& w = windows[label];
        WindowGeometry g;
        g.minimized = w.minimized;
        g.maximized = w.maximized;
        g.x = w.x;
        g.y = w.y;
        g.width = w.w;
        g.height = w.h;
        return g;
    }
    void setInnerSize(const std::string& label, std::int64_t width, std::int64_t height) override {
        windows[label].w = width;
        windows[label].h = height;
    }
    void moveTo(const std::string& label, std::int64_t x, std::int64_t y) override {
        windows[label].x = x;
        windows[label].y = y;
        // Clears centred, so a test sees which positioning call came last.
        windows[label].centred = false;
    }
    void centre(const std::string& label) override { windows[label].centred = true; }
    void maximize(const std::string& label) override { windows[label].maximized = true; }
    void exitProcess(int code) override {
        exitCode = code;
        ++exits;
    }

    // Payloads of one event name, in the order they were emitted.
    std::vector<Json> eventsNamed(std::string_view name) const {
        std::vector<Json> out;
        for (const auto& [event, payload] : events)
            if (event == name) out.push_back(payload);
        return out;
    }
};

// HOME, XDG_CONFIG_HOME and XDG_DATA_HOME in a fresh folder, restored afterwards.
class TempHome {
public:
    TempHome() {
        std::string pattern = (fs::temp_directory_path() / "orvelle-host-XXXXXX").string();
        // mkdtemp replaces the Xs in the buffer itself and returns null on failure. The string's
        // data is writable, so pattern ends up holding the created folder.
        root_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
        if (root_.empty()) throw std::runtime_error("no temporary folder");
        // The old values are saved before anything is overwritten. An unset variable is saved as
        // nullopt so the destructor unsets it again.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv("HOME", (root_ + "/home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ + "/home/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ + "/home/.local/share").c_str(), 1);
        // Only home is created. Code that writes under .config or .local/share has to create those
        // folders, as writeText does.
        fs::create_directories(root_ + "/home");
    }
    ~TempHome() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        std::error_code ignored;
        // The error_code overload is used so that a failed cleanup cannot throw from the
        // destructor.
        fs::remove_all(root_, ignored);
    }
    const std::string& root() const { return root_; }
    std::string home() const { return root_ + "/home"; }
    std::string config() const { return root_ + "/home/.config/app.orvelle.desktop"; }
    std::string trashFiles() const { return root_ + "/home/.local/share/Trash/files"; }
    std::string defaultBooks() const { return root_ + "/home/Documents/Orvelle Books"; }

private:
    std::string root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

// A whole host on fakes, with its commands in a table.
class HostTest : public ::testing::Test {
protected:
    // Members are built in declaration order. home is first, so both calls to fromEnvironment
    // already see the temporary folders, and realTrash gets a clock that is already built.
    HostTest()
        : realTrash(HostPaths::fromEnvironment().dataHome, clock),
          host(HostPaths::fromEnvironment(), Platform{clock, trash, launcher, fileManager, dialogs, windows}) {
        // Moves through the fake then also reach the freedesktop trash in the temporary data
        // folder.
        trash.real = &realTrash;
        // Lets window closes in the fake consult the host's own window manager.
        windows.manager = &host.windows();
        registerHostCommands(registry, host);
    }

    // A command's JSON answer, called from a window.
    Result<Json> call(const std::string& name, Json args = Json::object(), const std::string& caller = "main") {
        commands::Request request;
        request.args = std::move(args);
        request.headers[std::string(CALLER_HEADER)] = caller;
        auto reply = registry.call(name, request);
        if (!reply) return fail(reply.error());
        if (auto* json = std::get_if<Json>(&*reply)) return *json;
        return fail("The command answered bytes.");
    }

    // Sets no caller header, unlike call.
    Result<std::string> callBytes(const std::string& name, Json args) {
        commands::Request request;
        request.args = std::move(args);
        auto reply = registry.call(name, request);
        if (!reply) return fail(reply.error());
        if (auto* bytes = std::get_if<commands::Bytes>(&*reply)) return bytes->data;
        return fail("The command answered JSON.");
    }

    Result<Json> write(const std::string& body, std::map<std::string, std::string> headers) {
        commands::Request request;
        request.body = body;
        request.headers = std::move(headers);
        // The body travels raw and the headers carry its parameters. std::get throws if the
        // command answers bytes.
        auto reply = registry.call("ov_write", request);
        if (!reply) return fail(reply.error());
        return std::get<Json>(*reply);
    }

    // A book path in the default books folder, which may always be written.
    std::string book(const std::string& name) const { return home.defaultBooks() + "/" + name; }

    // Declared first on purpose: every later member depends on the environment that TempHome sets.
    TempHome home;
    FakeClock clock;
    FreedesktopTrash realTrash;
    FakeTrash trash;
    FakeLauncher launcher;
    FakeFileManager fileManager;
    FakeDialogs dialogs;
    FakeWindows windows;
    Host host;
    commands::Registry registry;
};

}  // namespace orvelle::host::testing
