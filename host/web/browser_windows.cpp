#include "host/web/browser_windows.h"

#include <utility>

#include "host/windows.h"

namespace orvelle::host::web {
namespace {

using json::Json;

// The window whose command this thread is running.
thread_local std::string currentCaller;

constexpr std::string_view OPEN_EVENT = "orvelle://web-open";
constexpr std::string_view FOCUS_EVENT = "orvelle://web-focus";
constexpr std::string_view TITLE_EVENT = "orvelle://web-title";
constexpr std::string_view ZOOM_EVENT = "orvelle://web-zoom";
constexpr std::string_view CLOSE_EVENT = "orvelle://web-close";
constexpr std::string_view DIALOG_EVENT = "orvelle://web-dialog";

Json filterJson(const FileFilter& filter) {
    Json out = Json::object();
    out["name"] = filter.name;
    out["extensions"] = filter.extensions;
    return out;
}

}  // namespace

std::string sseFrame(std::string_view event, const json::Json& payload) {
    Json message = Json::object();
    message["event"] = event;
    message["payload"] = payload;
    return "data: " + json::stringify(message) + "\n\n";
}

bool isWindowLabel(std::string_view label) { return label == LIBRARY_LABEL || isBookWindowLabel(label); }

BrowserWindows::BrowserWindows() { windows_[std::string(LIBRARY_LABEL)] = Window{}; }

void BrowserWindows::setManager(WindowManager* manager) {
    std::lock_guard hold(mutex_);
    manager_ = manager;
}

void BrowserWindows::setExit(std::function<void(int)> exit) {
    std::lock_guard hold(mutex_);
    exit_ = std::move(exit);
}

BrowserWindows::CallerScope::CallerScope(std::string label) : previous_(std::move(currentCaller)) {
    currentCaller = std::move(label);
}

BrowserWindows::CallerScope::~CallerScope() { currentCaller = std::move(previous_); }

std::uint64_t BrowserWindows::attachStream(const std::string& label, StreamSink sink) {
    std::lock_guard hold(mutex_);
    auto [window, fresh] = windows_.try_emplace(label);
    if (fresh || label == LIBRARY_LABEL) window->second.visible = true;
    std::uint64_t id = ++nextStream_;
    streams_[id] = Stream{label, std::move(sink)};
    return id;
}

void BrowserWindows::detachStream(std::uint64_t id) {
    std::string label;
    {
        std::lock_guard hold(mutex_);
        auto it = streams_.find(id);
        if (it == streams_.end()) return;
        label = it->second.label;
        streams_.erase(it);
        for (const auto& [other, stream] : streams_)
            if (stream.label == label) return;
        // The library window stays known while the server runs (its address
        // can be opened again); a book window without a page has gone.
        if (label != LIBRARY_LABEL) windows_.erase(label);
    }
    std::lock_guard hold(dialogMutex_);
    for (auto& [dialogId, dialog] : dialogs_)
        if (dialog.label == label && !dialog.answered) {
            dialog.answered = true;
            dialog.paths = nullptr;
        }
    dialogAnswered_.notify_all();
}

std::size_t BrowserWindows::streamCount() {
    std::lock_guard hold(mutex_);
    return streams_.size();
}

void BrowserWindows::send(const std::string& frame, const std::optional<std::string>& to) {
    std::vector<std::pair<std::uint64_t, StreamSink>> targets;
    {
        std::lock_guard hold(mutex_);
        for (const auto& [id, stream] : streams_)
            if (!to || stream.label == *to) targets.emplace_back(id, stream.sink);
    }
    for (auto& [id, sink] : targets)
        if (!sink(frame)) detachStream(id);
}

void BrowserWindows::sendTo(const std::string& label, std::string_view event, Json payload) {
    payload["to"] = label;
    send(sseFrame(event, payload), label);
}

bool BrowserWindows::answerDialog(std::uint64_t id, const json::Json& paths) {
    std::lock_guard hold(dialogMutex_);
    auto it = dialogs_.find(id);
    if (it == dialogs_.end() || it->second.answered) return false;
    it->second.answered = true;
    it->second.paths = paths;
    dialogAnswered_.notify_all();
    return true;
}

Status BrowserWindows::create(const NewWindow& window) {
    std::string opener = currentCaller.empty() ? std::string(LIBRARY_LABEL) : currentCaller;
    {
        std::lock_guard hold(mutex_);
        windows_[window.label] = Window{window.visible, window.title};
        if (window.label == LIBRARY_LABEL) return ok();
        bool openerHasPage = false;
        for (const auto& [id, stream] : streams_)
            if (stream.label == opener) openerHasPage = true;
        if (!openerHasPage) {
            windows_.erase(window.label);
            return fail("No Orvelle page is open in the browser to open the window from.");
        }
    }
    Json payload = Json::object();
    payload["label"] = window.label;
    payload["address"] = window.address;
    payload["title"] = window.title;
    payload["width"] = window.width;
    payload["height"] = window.height;
    sendTo(opener, OPEN_EVENT, std::move(payload));
    return ok();
}

std::vector<std::string> BrowserWindows::labels() {
    std::lock_guard hold(mutex_);
    std::vector<std::string> out;
    for (const auto& [label, window] : windows_) out.push_back(label);
    return out;
}

bool BrowserWindows::exists(const std::string& label) {
    std::lock_guard hold(mutex_);
    return windows_.count(label) > 0;
}

bool BrowserWindows::isVisible(const std::string& label) {
    std::lock_guard hold(mutex_);
    auto it = windows_.find(label);
    return it != windows_.end() && it->second.visible;
}

void BrowserWindows::present(const std::string& label) {
    {
        std::lock_guard hold(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return;
        it->second.visible = true;
    }
    sendTo(label, FOCUS_EVENT, Json::object());
}

void BrowserWindows::setTitle(const std::string& label, const std::string& title) {
    {
        std::lock_guard hold(mutex_);
        auto it = windows_.find(label);
        if (it == windows_.end()) return;
        it->second.title = title;
    }
    Json payload = Json::object();
    payload["title"] = title;
    sendTo(label, TITLE_EVENT, std::move(payload));
}

void BrowserWindows::setZoom(const std::string& label, double factor) {
    Json payload = Json::object();
    payload["factor"] = factor;
    sendTo(label, ZOOM_EVENT, std::move(payload));
}

void BrowserWindows::requestClose(const std::string& label) {
    WindowManager* manager = nullptr;
    {
        std::lock_guard hold(mutex_);
        manager = manager_;
    }
    if (manager && manager->closeRequested(label)) destroy(label);
}

void BrowserWindows::destroy(const std::string& label) {
    {
        std::lock_guard hold(mutex_);
        if (label != LIBRARY_LABEL) windows_.erase(label);
    }
    sendTo(label, CLOSE_EVENT, Json::object());
}

void BrowserWindows::emit(std::string_view event, const json::Json& payload) { send(sseFrame(event, payload), {}); }

std::vector<Rect> BrowserWindows::monitors() { return {}; }

std::optional<WindowGeometry> BrowserWindows::geometry(const std::string&) { return std::nullopt; }

void BrowserWindows::setInnerSize(const std::string&, std::int64_t, std::int64_t) {}

void BrowserWindows::moveTo(const std::string&, std::int64_t, std::int64_t) {}

void BrowserWindows::centre(const std::string&) {}

void BrowserWindows::maximize(const std::string&) {}

void BrowserWindows::exitProcess(int code) {
    std::function<void(int)> exit;
    {
        std::lock_guard hold(mutex_);
        exit = exit_;
    }
    if (exit) exit(code);
}

Result<std::optional<std::vector<std::string>>> BrowserWindows::ask(Json request) {
    std::string label = currentCaller.empty() ? std::string(LIBRARY_LABEL) : currentCaller;
    // The dialog is registered before the page is looked for: a page that
    // goes after the look cancels it, so the wait below always ends.
    std::uint64_t id = 0;
    {
        std::lock_guard hold(dialogMutex_);
        id = ++nextDialog_;
        dialogs_[id] = Dialog{label, false, nullptr};
    }
    bool hasPage = false;
    {
        std::lock_guard hold(mutex_);
        for (const auto& [streamId, stream] : streams_)
            if (stream.label == label) hasPage = true;
    }
    if (!hasPage) {
        std::lock_guard hold(dialogMutex_);
        dialogs_.erase(id);
        return fail("No Orvelle page is open in the browser to answer the dialog.");
    }
    request["id"] = id;
    sendTo(label, DIALOG_EVENT, std::move(request));
    Json paths;
    {
        std::unique_lock hold(dialogMutex_);
        dialogAnswered_.wait(hold, [&] { return dialogs_[id].answered; });
        paths = std::move(dialogs_[id].paths);
        dialogs_.erase(id);
    }
    if (!paths.is_array()) return std::optional<std::vector<std::string>>();
    std::vector<std::string> out;
    for (const Json& path : paths)
        if (path.is_string()) out.push_back(path.get<std::string>());
    if (out.empty()) return std::optional<std::vector<std::string>>();
    return std::optional<std::vector<std::string>>(std::move(out));
}

Result<std::optional<std::vector<std::string>>> BrowserWindows::pickOpen(const OpenDialog& dialog) {
    Json request = Json::object();
    request["kind"] = "open";
    request["folder"] = dialog.startFolder;
    request["filter"] = filterJson(dialog.filter);
    request["multiple"] = dialog.multiple;
    auto picked = ask(std::move(request));
    if (picked && *picked && !dialog.multiple) (*picked)->resize(1);
    return picked;
}

Result<std::optional<std::string>> BrowserWindows::pickSave(const SaveDialog& dialog) {
    Json request = Json::object();
    request["kind"] = "save";
    request["folder"] = dialog.startFolder;
    request["name"] = dialog.suggestedName;
    if (dialog.filter) request["filter"] = filterJson(*dialog.filter);
    auto picked = ask(std::move(request));
    if (!picked) return fail(picked.error());
    if (!*picked) return std::optional<std::string>();
    return std::optional<std::string>((**picked).front());
}

Result<std::optional<std::string>> BrowserWindows::pickFolder(const FolderDialog& dialog) {
    Json request = Json::object();
    request["kind"] = "folder";
    request["folder"] = dialog.startFolder;
    auto picked = ask(std::move(request));
    if (!picked) return fail(picked.error());
    if (!*picked) return std::optional<std::string>();
    return std::optional<std::string>((**picked).front());
}

}  // namespace orvelle::host::web
